// Script test runner.
//   runner --list <file>       prints the case names of a test file, one a line, sorted
//   runner <file> [case]       runs one case (or every case), each in a fresh script host
// A test file returns {["case name"] = function() ... end}; see tests/lua/test.lua.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/process.hpp"
#include "runtime/script_driver.hpp"
#include "runtime/script_host.hpp"

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

// Base for fixture paths, the support folder and test.lua; its parent is the root from which
// module names are taken.
const fs::path kTestsDir = TARNWICK_TESTS_DIR;

// Binary mode hands the bytes over with their line endings unchanged. On a failed open the path
// and the system's reason go into error; a successful read leaves error as it was.
std::optional<std::string> read_file(const fs::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sources are loaded once by main and kept as text, because every case registers them again in a
// new host.
struct Runner {
    std::string test_module;  // the file's module name, e.g. "tests/lua/spine/util_test.lua"
    std::string test_source;
    std::string api_source;
    std::vector<std::pair<std::string, std::string>> support;  // name, source
    // Handle n is hosts[n - 1]. Entries are only appended while a case runs, so a handle holds
    // until main clears the list.
    std::vector<std::unique_ptr<ScriptRuntime>> hosts;         // test.host() hosts of this case
};

// The native functions receive nothing but their JSON arguments, so they reach the run's state
// through this pointer. It must be set before load_support or fresh_host is called.
Runner* g_runner = nullptr;

using Natives = std::expected<JsonValue, std::string>;

// A path below tests/, without ".." or a root.
std::expected<fs::path, std::string> fixture_path(std::span<const JsonValue> args) {
    const std::string* rel = args.empty() ? nullptr : args[0].get_string();
    if (rel == nullptr) return std::unexpected("fixture: caminho relativo a tests/ esperado");
    fs::path p(*rel);
    // Joining an absolute path with operator/ would drop kTestsDir altogether, and an empty one
    // would name the tests folder itself.
    if (p.is_absolute() || rel->empty()) return std::unexpected("fixture: caminho relativo a tests/ esperado: " + *rel);
    // Compares whole components: "lua/a..b.json" passes, while "lua/../x.json" is refused even
    // though it would stay below tests/.
    for (const auto& part : p) {
        if (part == "..") return std::unexpected("fixture: caminho fora de tests/: " + *rel);
    }
    return kTestsDir / p;
}

std::expected<std::string, std::string> fixture_text(std::span<const JsonValue> args) {
    auto path = fixture_path(args);
    if (!path) return std::unexpected(path.error());
    std::string error;
    auto text = read_file(*path, error);
    if (!text) return std::unexpected("fixture: " + error);
    return std::move(*text);
}

Natives native_fixture(std::span<const JsonValue> args) {
    auto text = fixture_text(args);
    if (!text) return std::unexpected(text.error());
    return JsonValue(std::move(*text));
}

// Parses on the C++ side, so a script gets the decoded value; a missing file and malformed JSON
// both come back as an error text.
Natives native_fixture_json(std::span<const JsonValue> args) {
    auto text = fixture_text(args);
    if (!text) return std::unexpected(text.error());
    auto value = protocol::parse_json(*text);
    if (!value) return std::unexpected("fixture: " + protocol::json_error_text(value.error()));
    return std::move(*value);
}

Natives native_to_json(std::span<const JsonValue> args) {
    if (args.empty()) return std::unexpected("bad argument #1 to 'toJson' (value expected)");
    return JsonValue(protocol::write_json(args[0]));
}

// Without an argument, or with null, the new host gets the catalog as the case's own host does;
// otherwise the first argument is passed to create_runtime.
Natives native_host(std::span<const JsonValue> args) {
    std::expected<ScriptRuntime, Error> host =
        args.empty() || args[0].is_null() ? create_runtime_with_catalog() : create_runtime(args[0]);
    if (!host) return std::unexpected(host.error().text);
    // The pointer keeps a runtime at the same address when the vector grows. The size after the
    // append is the handle, so a case's first host is 1.
    g_runner->hosts.push_back(std::make_unique<ScriptRuntime>(std::move(*host)));
    return JsonValue(g_runner->hosts.size());
}

// Arguments are handle, module, function, then whatever the function itself takes.
Natives native_call(std::span<const JsonValue> args) {
    auto handle = args.empty() ? std::nullopt : args[0].get_uint64();
    // Zero has to be refused here, since *handle - 1 would wrap around to a huge index.
    if (!handle || *handle < 1 || *handle > g_runner->hosts.size()) return std::unexpected("host desconhecido");
    const std::string* module = args.size() > 1 ? args[1].get_string() : nullptr;
    const std::string* function = args.size() > 2 ? args[2].get_string() : nullptr;
    if (!module || !function) return std::unexpected("call: módulo e função esperados");
    // Both names being present means at least three arguments, so subspan(3) is in range; with
    // exactly three it is empty.
    auto result = g_runner->hosts[*handle - 1]->call_module_function(*module, *function, args.subspan(3));
    if (!result) return std::unexpected(result.error().text);
    return std::move(*result);
}

// Lists a test file's cases and runs one, inside the case's host.
constexpr const char* kCasesModule = "runner.cases";
// names skips entries that are not functions under string keys. pairs gives no fixed order, so
// main sorts the result. An error raised in a case leaves run uncaught and reaches main as the
// failed result of call_module_function.
constexpr const char* kCasesSource = R"lua(
local M = {}
function M.names(module)
  local cases = require(module)
  if type(cases) ~= "table" then error("o arquivo de teste deve devolver uma tabela de casos", 0) end
  local names = {}
  for k, v in pairs(cases) do
    if type(k) == "string" and type(v) == "function" then names[#names + 1] = k end
  end
  return names
end
function M.run(module, name)
  require(module)[name]()
end
return M
)lua";

// Builds the host for the listing and for each case, so module state changed by one case is not
// seen by the next. The first registration that fails ends the build with its error.
std::expected<ScriptRuntime, Error> fresh_host() {
    auto host = create_runtime_with_catalog();
    if (!host) return host;
    for (const auto& [name, source] : g_runner->support) {
        if (auto r = host->register_module(name, source); !r) return std::unexpected(r.error());
    }
    // The explicit std::string conversions give the three pairs one type, which the braced list
    // needs.
    for (const auto& [name, source] : {std::pair{g_runner->test_module, g_runner->test_source},
                                       std::pair{std::string("test"), g_runner->api_source},
                                       std::pair{std::string(kCasesModule), std::string(kCasesSource)}}) {
        if (auto r = host->register_module(name, source); !r) return std::unexpected(r.error());
    }
    auto natives = register_native_module(*host, "test.native",
                                          {{"fixture", native_fixture},
                                           {"fixtureJson", native_fixture_json},
                                           {"toJson", native_to_json},
                                           {"host", native_host},
                                           {"call", native_call}});
    if (!natives) return std::unexpected(natives.error());
    return host;
}

// With tests in /src/tests, the file /src/tests/lua/a_test.lua becomes "tests/lua/a_test.lua". A
// file outside the root, whose relative path starts with "..", goes by its bare file name.
std::string module_name_of(const fs::path& file) {
    fs::path root = kTestsDir.parent_path();
    std::error_code ec;
    fs::path rel = fs::relative(fs::weakly_canonical(file, ec), fs::weakly_canonical(root, ec), ec);
    if (ec || rel.empty() || *rel.begin() == "..") return file.filename().string();
    return rel.generic_string();
}

// A missing support folder counts as success with no modules; an unreadable file stops the load
// with its reason in error.
bool load_support(std::string& error) {
    fs::path dir = kTestsDir / "lua" / "support";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return true;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().extension() == ".lua") files.push_back(e.path());
    }
    // Directory iteration has no specified order; sorting makes registration the same on every
    // run.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        auto source = read_file(f, error);
        if (!source) return false;
        // support/ui/probe.lua becomes "support.ui.probe".
        std::string name = "support." + fs::relative(f, dir).replace_extension().generic_string();
        std::replace(name.begin(), name.end(), '/', '.');
        g_runner->support.emplace_back(std::move(name), std::move(*source));
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: runner --list <file> | runner <file> [case]\n");
    return 2;
}

}  // namespace

// Exit status is 2 for wrong usage, 1 for a load error, an unknown case, a failed case or a file
// without cases, and 0 otherwise.
int main(int argc, char** argv) {
    // Case names are UTF-8 ("Fúria"); on Windows the code-page argv would lose them.
    std::vector<std::string> args = tarnwick::program_arguments(argc, argv);
    bool list = !args.empty() && args[0] == "--list";
    if (list) args.erase(args.begin());
    if (args.empty() || args.size() > 2 || (list && args.size() != 1)) return usage();

    Runner runner;
    g_runner = &runner;
    std::string error;
    fs::path file = args[0];
    auto source = read_file(file, error);
    // Skipped when the test file could not be read, so error still holds that first reason.
    auto api = source ? read_file(kTestsDir / "lua" / "test.lua", error) : std::nullopt;
    if (!source || !api || !load_support(error)) {
        std::fprintf(stderr, "runner: %s\n", error.c_str());
        return 1;
    }
    runner.test_module = module_name_of(file);
    runner.test_source = std::move(*source);
    runner.api_source = std::move(*api);

    std::vector<std::string> names;
    {
        // This host is gone at the end of the block, before any case starts.
        auto host = fresh_host();
        if (!host) {
            std::fprintf(stderr, "runner: %s\n", host.error().text.c_str());
            return 1;
        }
        const std::vector<JsonValue> module{JsonValue(runner.test_module)};
        auto listed = host->call_module_function(kCasesModule, "names", module);
        if (!listed) {
            std::fprintf(stderr, "runner: %s\n", listed.error().text.c_str());
            return 1;
        }
        if (const JsonArray* list = listed->get_array()) {
            // names returns string keys only, so the dereference holds.
            for (const JsonValue& n : *list) names.push_back(*n.get_string());
        }
        std::sort(names.begin(), names.end());
    }
    if (list) {
        for (const auto& n : names) std::printf("%s\n", n.c_str());
        return 0;
    }
    if (args.size() == 2) {
        if (std::find(names.begin(), names.end(), args[1]) == names.end()) {
            std::fprintf(stderr, "runner: no case named \"%s\"\n", args[1].c_str());
            return 1;
        }
        names = {args[1]};
    }

    int failed = 0;
    for (const auto& name : names) {
        // Loading the test file for the listing may already have made hosts; dropping them lets
        // the first case's handles start at 1.
        runner.hosts.clear();
        auto host = fresh_host();
        const std::vector<JsonValue> which{JsonValue(runner.test_module), JsonValue(name)};
        // A host that cannot be built counts as a failure of this case, and the loop goes on to
        // the next.
        std::expected<JsonValue, Error> r =
            host ? host->call_module_function(kCasesModule, "run", which) : std::unexpected(host.error());
        runner.hosts.clear();
        if (r) {
            std::printf("ok    %s\n", name.c_str());
        } else {
            ++failed;
            std::printf("FAIL  %s\n%s\n", name.c_str(), r.error().text.c_str());
        }
    }
    std::printf("%zu cases, %d failed\n", names.size(), failed);
    // With no cases the summary reads "0 cases, 0 failed", yet the status is 1, so an empty file
    // does not pass.
    return failed == 0 && !names.empty() ? 0 : 1;
}
