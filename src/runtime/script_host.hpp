// The script host: one sandboxed Lua 5.4 state with the embedded modules and `core.assets`,
// and calls into it with JsonValue arguments and result.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "json.hpp"
#include "runtime/embedded.hpp"
#include "runtime/error.hpp"

namespace tarnwick {

// Same shape as lua_Alloc; tests pass a bounded one.
using ScriptAllocFn = void* (*)(void* ud, void* ptr, std::size_t old_size, std::size_t new_size);
struct ScriptAllocator {
    ScriptAllocFn fn = nullptr;  // nullptr: the default allocator
    void* ud = nullptr;
};

class ScriptRuntime {
public:
    ScriptRuntime(ScriptRuntime&&) noexcept;
    ScriptRuntime& operator=(ScriptRuntime&&) noexcept;
    ~ScriptRuntime();

    // Adds one module as a preload loader; "Módulo já registrado: " + name when it exists.
    std::expected<void, Error> register_module(std::string name, std::string source);
    // Requires a registered module; its value must be a table.
    std::expected<void, Error> require_core_module(std::string_view name);
    // Calls module.function(arguments...) and converts its first result (null when none).
    std::expected<JsonValue, Error> call_module_function(std::string_view module, std::string_view function,
                                                         std::span<const JsonValue> arguments);

    // From here on the collector does no work inside calls; collect_between_calls does it, a
    // slice at a time, between them (the frame loop, once a frame). A call whose heap runs
    // away gets the automatic collector at its own pacing until the next slice holds it again.
    void defer_collection();
    // Collects for about `budget`, nothing while the heap is below the size at which the next
    // cycle begins; while the heap is past the runaway mark the slice goes on past the budget
    // until the heap is back under the mark or the cycle ends. Answers whether a cycle ended.
    // The script allocator's reserve of empty pages is settled after it (BlockPool::settle).
    bool collect_between_calls(std::chrono::nanoseconds budget);

    struct Impl;

private:
    friend struct ScriptAccess;  // runtime/script_state.hpp
    explicit ScriptRuntime(std::unique_ptr<Impl> impl);
    friend std::expected<ScriptRuntime, Error> create_runtime(JsonValue, std::span<const EmbeddedFile>,
                                                              ScriptAllocator);
    std::unique_ptr<Impl> impl_;
};

// The host over the built-in catalog and every embedded module.
std::expected<ScriptRuntime, Error> create_runtime_with_catalog();

// The host over the given catalog and modules; the allocator is a test seam.
std::expected<ScriptRuntime, Error> create_runtime(JsonValue catalog,
                                                   std::span<const EmbeddedFile> modules = embedded_modules(),
                                                   ScriptAllocator allocator = {});

// The display text of an error raised by the host itself ("runtime error: " + message).
std::string runtime_error_text(std::string_view message);

}  // namespace tarnwick
