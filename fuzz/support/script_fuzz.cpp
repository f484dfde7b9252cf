#include "script_fuzz.hpp"

#include <lauxlib.h>
#include <lua.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick::fuzz {

void fail(std::string_view target, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(target.size()), target.data(),
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

ScriptRuntime& host() {
    static std::optional<ScriptRuntime> runtime = [] {
        auto created = create_runtime_with_catalog();
        if (!created) fail("script host", created.error().text);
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

std::string call_chunk(lua_State* L, std::string_view source, const char* name, int nargs, int nresults) {
    if (luaL_loadbufferx(L, source.data(), source.size(), name, "t") != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        return message ? message : "chunk does not load";
    }
    lua_insert(L, -nargs - 1);
    if (lua_pcall(L, nargs, nresults, 0) != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        return message ? message : "script error";
    }
    return {};
}

}  // namespace tarnwick::fuzz
