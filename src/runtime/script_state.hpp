// Direct access to a host's Lua state, for src/runtime and for the tests, benchmarks and fuzz
// targets of the data boundary itself. Everything else drives a host through script_host.hpp
// and script_driver.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "json.hpp"
#include "runtime/deferred_collection.hpp"
#include "runtime/error.hpp"
#include "runtime/script_host.hpp"

struct lua_State;

namespace tarnwick {

// What a host's allocator has handed out since its creation, and its heap now.
struct ScriptMemory {
    std::uint64_t allocated_bytes = 0;  // new blocks in full, grown blocks by their growth
    std::uint64_t allocations = 0;      // blocks handed out or grown
    std::size_t heap_bytes = 0;         // in use now, as the collector counts it
    std::size_t pool_bytes = 0;         // held in the block pool's pages, in use or not
};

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
    static ScriptMemory memory(const ScriptRuntime& runtime);
    static void full_collection(ScriptRuntime& runtime);
    static CollectorPacing collector_pacing(const ScriptRuntime& runtime);
    static void pace_collector(ScriptRuntime& runtime, CollectorPacing pacing);
};

// For measuring the host: its allocation so far and heap now.
inline ScriptMemory script_memory(const ScriptRuntime& runtime) { return ScriptAccess::memory(runtime); }

// The host's collector pacing, and another one for comparing settings in a benchmark.
inline CollectorPacing collector_pacing(const ScriptRuntime& runtime) { return ScriptAccess::collector_pacing(runtime); }
inline void pace_collector(ScriptRuntime& runtime, CollectorPacing pacing) {
    ScriptAccess::pace_collector(runtime, pacing);
}
// A full collection cycle: what is left afterwards is live.
inline void full_collection(ScriptRuntime& runtime) { ScriptAccess::full_collection(runtime); }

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
