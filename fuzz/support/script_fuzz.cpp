#include "script_fuzz.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <variant>
#include <sstream>
#include <vector>

#include "runtime/frame_reader.hpp"
#include "runtime/script_driver.hpp"

#ifdef TARNWICK_LIBFUZZER
#include <lua.h>

#include "runtime/script_state.hpp"

// libFuzzer reads this section after every input as extra coverage and clears it before the next.
extern "C" {
__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t tarnwick_script_lines[1 << 16];
}
#endif

namespace tarnwick::fuzz {

void fail(std::string_view target, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(target.size()), target.data(),
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

namespace {

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// fuzz.fixtures.json(path): a JSON fixture below tests/, parsed.
std::expected<JsonValue, std::string> fixture_json(std::span<const JsonValue> args) {
    const std::string* path = args.empty() ? nullptr : args[0].get_string();
    if (path == nullptr || path->empty() || path->front() == '/' || path->find("..") != std::string::npos)
        return std::unexpected("fixture: caminho relativo a tests/ esperado");
    auto text = read_text(std::string(TARNWICK_TESTS_DIR) + "/" + *path);
    if (!text) return std::unexpected("fixture: " + *path + " missing");
    auto value = protocol::parse_json(*text);
    if (!value) return std::unexpected("fixture: " + protocol::json_error_text(value.error()));
    return std::move(*value);
}

#ifdef TARNWICK_LIBFUZZER
// The chunk's part of a line's hash, kept per activation record: lua_getinfo on every line
// costs more than the rest of the hook, so the first line run in a frame hashes its chunk and
// the frame's further lines reuse it. A call event clears the record's slot, since a call (or
// tail call) is the only way another function comes to run in it.
struct Activation {
    const void* record = nullptr;
    std::uint32_t chunk = 0;
};
Activation activations[1 << 12];

__attribute__((no_sanitize("coverage"))) std::uint32_t chunk_hash(const char* source) {
    std::uint32_t h = 2166136261u;
    // Chunk names are short; a chunk loaded under its own text is told apart by its start.
    for (const char* p = source; *p != '\0' && p - source < 96; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return h;
}

// One saturating counter per (chunk name, line), found by hash: libFuzzer turns the counts
// into features by their size class, so a line run once and one run in a loop differ. Not
// instrumented itself: it runs on every line and its own branches say nothing about the input.
__attribute__((no_sanitize("coverage"))) void count_line(lua_State* L, lua_Debug* ar) {
    const void* record = ar->i_ci;
    Activation& slot = activations[(reinterpret_cast<std::uintptr_t>(record) >> 4) % std::size(activations)];
    if (ar->event != LUA_HOOKLINE) {
        if (slot.record == record) slot.record = nullptr;
        return;
    }
    if (slot.record != record) {
        if (lua_getinfo(L, "S", ar) == 0 || ar->source == nullptr) return;
        slot = {record, chunk_hash(ar->source)};
    }
    std::uint32_t h = (slot.chunk ^ static_cast<std::uint32_t>(ar->currentline)) * 16777619u;
    std::uint8_t& counter = tarnwick_script_lines[(h ^ (h >> 16)) % sizeof tarnwick_script_lines];
    if (counter != 255) ++counter;
}
#endif

}  // namespace

int depth(const JsonValue& value) {
    int most = 0;
    if (const JsonArray* list = value.get_array()) {
        for (const auto& item : *list) most = std::max(most, depth(item));
    } else if (const JsonObject* object = value.get_object()) {
        for (const auto& member : *object) most = std::max(most, depth(member.value));
    } else {
        return 0;
    }
    return most + 1;
}

JsonValue fixture(std::string_view path) {
    const JsonValue arg(path);
    auto value = fixture_json(std::span<const JsonValue>(&arg, 1));
    if (!value) fail("fixture", value.error());
    return std::move(*value);
}

void watch_lines([[maybe_unused]] ScriptRuntime& runtime) {
#ifdef TARNWICK_LIBFUZZER
    const char* off = std::getenv("TARNWICK_FUZZ_LINES");
    if (off != nullptr && std::string_view(off) == "0") return;
    lua_sethook(script_state(runtime), count_line, LUA_MASKCALL | LUA_MASKLINE, 0);
#endif
}

namespace {

// fuzz/lua/<file>.lua of the source tree as text; aborts when it cannot be read.
std::string script_source(std::string_view file) {
    std::string path = std::string(TARNWICK_SOURCE_DIR) + "/fuzz/lua/" + std::string(file) + ".lua";
    auto text = read_text(path);
    if (!text) fail("script host", path + " missing");
    return std::move(*text);
}

}  // namespace

ScriptRuntime& host() {
    static std::optional<ScriptRuntime> runtime = [] {
        auto created = create_runtime_with_catalog();
        if (!created) fail("script host", created.error().text);
        watch_lines(*created);
        if (auto r = register_native_module(*created, "fuzz.fixtures", {{"json", fixture_json}}); !r)
            fail("script host", r.error().text);
        if (auto r = created->register_module("fuzz.helpers", script_source("helpers")); !r)
            fail("script host", r.error().text);
        return std::optional<ScriptRuntime>(std::move(*created));
    }();
    return *runtime;
}

ScriptRuntime& host(std::string_view name, std::string_view source) {
    static std::set<std::string, std::less<>> registered;
    ScriptRuntime& runtime = host();
    if (!registered.contains(name)) {
        if (auto r = runtime.register_module(std::string(name), std::string(source)); !r) fail(name, r.error().text);
        registered.emplace(name);
    }
    return runtime;
}

JsonValue call(std::string_view module, std::string_view function, JsonValue argument) {
    std::vector<JsonValue> args{std::move(argument)};
    auto result = host().call_module_function(module, function, args);
    if (!result) fail(module, result.error().text);
    return std::move(*result);
}

Frame call_frame(std::string_view target, std::string_view module, std::string_view function, JsonValue argument) {
    const JsonValue args[] = {std::move(argument)};
    auto result = call_frame_function(host(), module, function, args);
    if (!result) fail(module, result.error().text);
    Frame frame;
    if (Frame* direct = std::get_if<Frame>(&*result)) {
        frame = std::move(*direct);
    } else {
        auto decoded = frame_from_json(std::get<JsonValue>(*result));
        if (!decoded) fail(target, "frame_from_json: " + decoded.error().text);
        frame = std::move(*decoded);
    }
    if (auto ok = validate_frame(frame); !ok) fail(target, "validate_frame: " + ok.error().text);
    return frame;
}

ScriptRuntime& host_script(std::string_view file) {
    static std::set<std::string, std::less<>> registered;
    ScriptRuntime& runtime = host();
    if (!registered.contains(file)) {
        std::string name = "fuzz." + std::string(file);
        if (auto r = runtime.register_module(name, script_source(file)); !r) fail(name, r.error().text);
        registered.emplace(file);
    }
    return runtime;
}

void run_json_input(std::string_view file, const std::uint8_t* data, std::size_t size) {
    auto parsed = protocol::parse_json(as_text(data, size));
    // The host refuses a null argument before any script runs.
    if (!parsed || parsed->is_null()) return;
    host_script(file);
    call("fuzz." + std::string(file), "run", std::move(*parsed));
}

std::expected<std::string, Error> run_chunk(std::string_view source, const char* name, const JsonValue& argument,
                                            bool result_crosses) {
    return tarnwick::run_chunk(host(), source, name, argument, result_crosses);
}

std::expected<std::string, Error> run_chunk(std::string_view source, const char* name, std::string_view bytes) {
    return tarnwick::run_chunk(host(), source, name, JsonValue(bytes));
}

void run_json_chunk(std::string_view target, std::string_view source, const std::uint8_t* data, std::size_t size,
                    std::size_t max_size) {
    if (size > max_size) return;
    auto value = protocol::parse_json(as_text(data, size));
    if (!value) return;
    std::string name = "=" + std::string(target);
    auto error = run_chunk(source, name.c_str(), *value);
    if (error && !error->empty()) fail(target, *error);
}

}  // namespace tarnwick::fuzz
