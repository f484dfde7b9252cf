// Direct access to a host's Lua state, for src/runtime and for the tests, benchmarks and fuzz
// targets of the data boundary itself. Everything else drives a host through script_host.hpp
// and script_driver.hpp.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "json.hpp"
#include "runtime/error.hpp"
#include "runtime/script_host.hpp"

struct lua_State;

namespace tarnwick {

// Native code run inside a host's protected call.
using ProtectedFn = void (*)(lua_State* L, void* ud);
// Offered a call's first result at the top of the stack; true when it took the result.
using ResultTaker = bool (*)(lua_State* L, void* ud);

struct ScriptAccess {
    static lua_State* state(const ScriptRuntime& runtime);
    static std::expected<void, Error> protected_call(ScriptRuntime& runtime, ProtectedFn fn, void* ud);
    static std::expected<JsonValue, Error> call_module_function(ScriptRuntime& runtime, std::string_view module,
                                                                std::string_view function,
                                                                std::span<const JsonValue> arguments,
                                                                ResultTaker take, void* ud);
    // Adds the module `name` whose preload loader push_loader(L, ud) pushes;
    // "Módulo já registrado: " + name when it exists.
    static std::expected<void, Error> add_module(ScriptRuntime& runtime, std::string name, ProtectedFn push_loader,
                                                 void* ud);
};

// The host's state, for checks of its stack.
inline lua_State* script_state(const ScriptRuntime& runtime) { return ScriptAccess::state(runtime); }

// Runs fn(L, ud) inside a protected call with the host's message handler; the stack is
// restored afterwards.
inline std::expected<void, Error> protected_call(ScriptRuntime& runtime, ProtectedFn fn, void* ud) {
    return ScriptAccess::protected_call(runtime, fn, ud);
}

// call_module_function with its first result offered to take(L, ud) first, inside the
// protected call; when take answers true the result is not converted and the call gives null.
inline std::expected<JsonValue, Error> call_module_function(ScriptRuntime& runtime, std::string_view module,
                                                            std::string_view function,
                                                            std::span<const JsonValue> arguments, ResultTaker take,
                                                            void* ud) {
    return ScriptAccess::call_module_function(runtime, module, function, arguments, take, ud);
}

}  // namespace tarnwick
