/*
 * Places native functions in a host's Lua state and runs loose text chunks there, both inside the
 * host's protected call. A registered module becomes a preload entry that returns one table of
 * closures, each holding its function in a userdata that the collector destroys. Arguments and
 * results cross through lua_to_json and json_to_lua. A chunk's own failure comes back as text in
 * Chunk, while a refusal of its argument or result comes back as the host's Error.
 */
#include "runtime/script_driver.hpp"

// Lua is built as C++ here: include its C headers directly, not lua.hpp.
#include <lauxlib.h>
#include <lua.h>

#include <exception>
#include <new>

#include "runtime/data_boundary.hpp"
#include "runtime/script_state.hpp"

namespace tarnwick {

namespace {

constexpr const char* kNativeMetatable = "tarnwick.native";

int collect_native(lua_State* L) {
    static_cast<NativeFunction*>(lua_touserdata(L, 1))->~NativeFunction();
    return 0;
}

int call_native(lua_State* L) {
    auto* fn = static_cast<NativeFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::expected<JsonValue, std::string> result;
    {
        std::vector<JsonValue> args;
        // The conversion stands outside the try, which turns just the native function's own
        // exceptions into script error text.
        for (int i = 1, n = lua_gettop(L); i <= n; ++i) args.push_back(lua_to_json(L, i));
        try {
            result = (*fn)(args);
        } catch (const std::exception& e) {
            result = std::unexpected(std::string(e.what()));
        }
    }
    if (!result) {
        lua_pushlstring(L, result.error().data(), result.error().size());
        lua_error(L);
    }
    json_to_lua(L, *result);
    return 1;
}

int return_upvalue(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

using Functions = std::vector<std::pair<std::string, NativeFunction>>;

// Pushes the module's loader: a closure giving the table of native functions.
void push_native_loader(lua_State* L, void* ud) {
    auto& functions = *static_cast<Functions*>(ud);
    lua_createtable(L, 0, static_cast<int>(functions.size()));
    // Lua marks a userdata for finalization when its metatable is set, and only if __gc is already
    // there, so the field is filled before the loop. A second module in the same state finds the
    // metatable by name and skips this.
    if (luaL_newmetatable(L, kNativeMetatable)) {
        lua_pushcfunction(L, collect_native);
        lua_setfield(L, -2, "__gc");
    }
    lua_pop(L, 1);
    for (auto& [name, fn] : functions) {
        void* slot = lua_newuserdatauv(L, sizeof(NativeFunction), 0);
        // The function is moved out of the caller's vector. The metatable is set after
        // construction, so the collector cannot destroy raw memory.
        new (slot) NativeFunction(std::move(fn));
        luaL_setmetatable(L, kNativeMetatable);
        lua_pushcclosure(L, call_native, 1);
        lua_setfield(L, -2, name.c_str());
    }
    lua_pushcclosure(L, return_upvalue, 1);
}

struct Chunk {
    std::string_view source;
    std::string chunk_name;
    const JsonValue* argument;
    bool result_crosses;
    std::string error;
};

void run_chunk_in_state(lua_State* L, void* ud) {
    auto* chunk = static_cast<Chunk*>(ud);
    json_to_lua(L, *chunk->argument);
    if (luaL_loadbufferx(L, chunk->source.data(), chunk->source.size(), chunk->chunk_name.c_str(), "t") != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        chunk->error = message ? message : "chunk does not load";
        return;
    }
    // The argument was pushed first; this puts the chunk below it, as lua_pcall expects.
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        chunk->error = message ? message : "script error";
        return;
    }
    // Raises a host error (and so fails the protected call) when the result cannot cross.
    if (chunk->result_crosses) lua_to_json(L, -1);
}

}  // namespace

std::expected<void, Error> register_native_module(ScriptRuntime& runtime, std::string name, Functions functions) {
    return ScriptAccess::add_module(runtime, std::move(name), push_native_loader, &functions);
}

std::expected<std::string, Error> run_chunk(ScriptRuntime& runtime, std::string_view source,
                                            std::string_view chunk_name, const JsonValue& argument,
                                            bool result_crosses) {
    Chunk chunk{source, std::string(chunk_name), &argument, result_crosses, {}};
    if (auto done = protected_call(runtime, run_chunk_in_state, &chunk); !done) return std::unexpected(done.error());
    return std::move(chunk.error);
}

}  // namespace tarnwick
