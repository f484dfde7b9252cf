// Script test runner.
//   runner --list <file>       prints the case names of a test file, one a line, sorted
//   runner <file> [case]       runs one case (or every case), each in a fresh script host
// A test file returns {["case name"] = function() ... end}; see tests/lua/test.lua.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/data_boundary.hpp"
#include "runtime/script_host.hpp"

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

const fs::path kTestsDir = TARNWICK_TESTS_DIR;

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

struct Runner {
    std::string test_module;  // the file's module name, e.g. "tests/lua/spine/util_test.lua"
    std::string test_source;
    std::string api_source;
    std::vector<std::pair<std::string, std::string>> support;  // name, source
    std::vector<std::unique_ptr<ScriptRuntime>> hosts;         // test.host() hosts of this case
};

Runner* g_runner = nullptr;

[[noreturn]] void raise_text(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    lua_error(L);
    std::abort();
}

// A path below tests/, without ".." or a root.
fs::path fixture_path(lua_State* L) {
    std::string rel = luaL_checkstring(L, 1);
    fs::path p(rel);
    if (p.is_absolute() || rel.empty()) raise_text(L, "fixture: caminho relativo a tests/ esperado: " + rel);
    for (const auto& part : p) {
        if (part == "..") raise_text(L, "fixture: caminho fora de tests/: " + rel);
    }
    return kTestsDir / p;
}

int native_fixture(lua_State* L) {
    std::string error;
    auto text = read_file(fixture_path(L), error);
    if (!text) raise_text(L, "fixture: " + error);
    lua_pushlstring(L, text->data(), text->size());
    return 1;
}

int native_fixture_json(lua_State* L) {
    std::string error;
    auto text = read_file(fixture_path(L), error);
    if (!text) raise_text(L, "fixture: " + error);
    auto value = protocol::parse_json(*text);
    if (!value) raise_text(L, "fixture: " + protocol::json_error_text(value.error()));
    json_to_lua(L, *value);
    return 1;
}

int native_to_json(lua_State* L) {
    luaL_checkany(L, 1);
    std::string text = protocol::write_json(lua_to_json(L, 1));
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int native_host(lua_State* L) {
    std::expected<ScriptRuntime, Error> host =
        lua_isnoneornil(L, 1) ? create_runtime_with_catalog() : create_runtime(lua_to_json(L, 1));
    if (!host) raise_text(L, host.error().text);
    g_runner->hosts.push_back(std::make_unique<ScriptRuntime>(std::move(*host)));
    lua_pushinteger(L, static_cast<lua_Integer>(g_runner->hosts.size()));
    return 1;
}

int native_call(lua_State* L) {
    lua_Integer handle = luaL_checkinteger(L, 1);
    if (handle < 1 || handle > static_cast<lua_Integer>(g_runner->hosts.size())) raise_text(L, "host desconhecido");
    std::string module = luaL_checkstring(L, 2);
    std::string function = luaL_checkstring(L, 3);
    std::vector<JsonValue> args;
    for (int i = 4; i <= lua_gettop(L); ++i) args.push_back(lua_to_json(L, i));
    auto result = g_runner->hosts[static_cast<std::size_t>(handle - 1)]->call_module_function(module, function, args);
    if (!result) raise_text(L, result.error().text);
    json_to_lua(L, *result);
    return 1;
}

int test_module_loader(lua_State* L) {
    lua_settop(L, 0);
    const std::string& src = g_runner->api_source;
    if (luaL_loadbufferx(L, src.data(), src.size(), "=tests/lua/test.lua", "t") != LUA_OK) lua_error(L);
    const luaL_Reg fns[] = {{"fixture", native_fixture}, {"fixtureJson", native_fixture_json},
                            {"toJson", native_to_json},  {"host", native_host},
                            {"call", native_call},       {nullptr, nullptr}};
    luaL_newlib(L, fns);
    lua_call(L, 1, 1);
    return 1;
}

void install_test_module(lua_State* L, void*) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, test_module_loader);
    lua_setfield(L, -2, "test");
    lua_pop(L, 2);
}

std::expected<ScriptRuntime, Error> fresh_host() {
    auto host = create_runtime_with_catalog();
    if (!host) return host;
    for (const auto& [name, source] : g_runner->support) {
        if (auto r = host->register_module(name, source); !r) return std::unexpected(r.error());
    }
    if (auto r = host->register_module(g_runner->test_module, g_runner->test_source); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = host->protected_call(install_test_module, nullptr); !r) return std::unexpected(r.error());
    return host;
}

struct CaseArgs {
    std::string name;                 // empty: list the cases
    std::vector<std::string> names;   // filled when listing
    bool found = false;
};

void run_in_state(lua_State* L, void* ud) {
    auto* a = static_cast<CaseArgs*>(ud);
    lua_getglobal(L, "require");
    lua_pushstring(L, g_runner->test_module.c_str());
    lua_call(L, 1, 1);
    if (!lua_istable(L, -1)) raise_text(L, "o arquivo de teste deve devolver uma tabela de casos");
    if (a->name.empty()) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) a->names.emplace_back(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        return;
    }
    lua_getfield(L, -1, a->name.c_str());
    if (!lua_isfunction(L, -1)) return;
    a->found = true;
    lua_call(L, 0, 0);
}

std::string module_name_of(const fs::path& file) {
    fs::path root = kTestsDir.parent_path();
    std::error_code ec;
    fs::path rel = fs::relative(fs::weakly_canonical(file, ec), fs::weakly_canonical(root, ec), ec);
    if (ec || rel.empty() || *rel.begin() == "..") return file.filename().string();
    return rel.generic_string();
}

bool load_support(std::string& error) {
    fs::path dir = kTestsDir / "lua" / "support";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return true;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().extension() == ".lua") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        auto source = read_file(f, error);
        if (!source) return false;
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

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool list = !args.empty() && args[0] == "--list";
    if (list) args.erase(args.begin());
    if (args.empty() || args.size() > 2 || (list && args.size() != 1)) return usage();

    Runner runner;
    g_runner = &runner;
    std::string error;
    fs::path file = args[0];
    auto source = read_file(file, error);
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
        auto host = fresh_host();
        if (!host) {
            std::fprintf(stderr, "runner: %s\n", host.error().text.c_str());
            return 1;
        }
        CaseArgs listing;
        if (auto r = host->protected_call(run_in_state, &listing); !r) {
            std::fprintf(stderr, "runner: %s\n", r.error().text.c_str());
            return 1;
        }
        names = std::move(listing.names);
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
        runner.hosts.clear();
        auto host = fresh_host();
        std::expected<void, Error> r = host ? std::expected<void, Error>{} : std::unexpected(host.error());
        if (r) {
            CaseArgs run{name, {}, false};
            r = host->protected_call(run_in_state, &run);
        }
        runner.hosts.clear();
        if (r) {
            std::printf("ok    %s\n", name.c_str());
        } else {
            ++failed;
            std::printf("FAIL  %s\n%s\n", name.c_str(), r.error().text.c_str());
        }
    }
    std::printf("%zu cases, %d failed\n", names.size(), failed);
    return failed == 0 && !names.empty() ? 0 : 1;
}
