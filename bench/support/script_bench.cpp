#include "script_bench.hpp"

#include <lauxlib.h>
#include <lua.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnwick::bench {

std::optional<std::string> read_source(std::string_view relative) {
    std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/" + std::string(relative), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::expected<JsonValue, std::string> read_source_json(std::string_view relative) {
    auto text = read_source(relative);
    if (!text) return std::unexpected(std::string(relative) + " missing");
    auto value = parse_json(*text);
    if (!value) return std::unexpected(std::string(relative) + ": " + protocol::json_error_text(value.error()));
    return std::move(*value);
}

std::expected<ScriptRuntime, std::string> host_with_module(std::string_view module, std::string_view relative) {
    auto runtime = create_runtime_with_catalog();
    if (!runtime) return std::unexpected(runtime.error().text);
    auto script = read_source(relative);
    if (!script) return std::unexpected(std::string(relative) + " missing");
    if (auto r = runtime->register_module(std::string(module), *script); !r) return std::unexpected(r.error().text);
    return std::move(*runtime);
}

bool ScriptFixture::ready(benchmark::State& state) const {
    if (runtime) return true;
    state.SkipWithError(error.c_str());
    return false;
}

void report_bound(benchmark::State& state, const char* unit_name, double value, double bound, bool at_least) {
    state.counters[unit_name] = value;
    state.counters[std::string("bound_") + unit_name] = bound;
    state.counters["ok"] = (at_least ? value >= bound : value <= bound) ? 1 : 0;
}

namespace {

struct Load {
    std::string_view source;
    const char* name;
    int ref = LUA_NOREF;
    std::string error;
};

void load_driver(lua_State* L, void* ud) {
    auto* load = static_cast<Load*>(ud);
    std::string chunk = "=" + std::string(load->name);
    if (luaL_loadbufferx(L, load->source.data(), load->source.size(), chunk.c_str(), "t") != LUA_OK ||
        lua_pcall(L, 0, 1, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        load->error = message ? message : "driver does not load";
        return;
    }
    load->ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

struct Call {
    int ref;
    const char* function;
    std::string error;
};

void call_driver(lua_State* L, void* ud) {
    auto* c = static_cast<Call*>(ud);
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->ref);
    lua_getfield(L, -1, c->function);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        c->error = message ? message : "driver call failed";
    }
}

}  // namespace

LuaDriver::LuaDriver(std::string_view source, const char* name) : name_(name) {
    auto runtime = create_runtime_with_catalog();
    if (!runtime) {
        std::fprintf(stderr, "%s: %s\n", name, runtime.error().text.c_str());
        std::abort();
    }
    runtime_.emplace(std::move(*runtime));
    Load load{source, name};
    auto done = runtime_->protected_call(load_driver, &load);
    if (!done || !load.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", name, done ? load.error.c_str() : done.error().text.c_str());
        std::abort();
    }
    table_ref_ = load.ref;
}

void LuaDriver::run(const char* function) {
    Call c{table_ref_, function, {}};
    auto done = runtime_->protected_call(call_driver, &c);
    if (!done || !c.error.empty()) {
        std::fprintf(stderr, "%s: %s failed: %s\n", name_.c_str(), function,
                     done ? c.error.c_str() : done.error().text.c_str());
        std::abort();
    }
}

}  // namespace tarnwick::bench
