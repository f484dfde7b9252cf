/*
 * Owns a Lua state from creation to close, and registers modules in it and calls their functions.
 * create_runtime builds the state over a counting allocator, reduces its libraries, puts each
 * module's loader in package.preload and then requires core.catalog. Loading and calling go
 * through run_protected, which takes a function with a pointer to its argument struct and turns a
 * raised error into an Error. The state holds raw pointers into Impl (allocation, catalog,
 * modules), so Impl stays at one heap address while ScriptRuntime moves.
 */
#include "runtime/script_host.hpp"
#include "runtime/script_state.hpp"

// Lua is built as C++ here: include its C headers directly, not lua.hpp.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <vector>

#include "runtime/block_pool.hpp"
#include "runtime/data_boundary.hpp"
#include "runtime/deferred_collection.hpp"
#include "runtime/frame_reader.hpp"

namespace tarnwick {

namespace {

// Lua's own incremental pacing (pause 200, step multiplier 100), stated here so that
// benchmarks compare other pacings with it. A slower multiplier spreads a cycle over more
// frames but lets the heap run far ahead of the collector: at 1 the fight's peak heap went
// from 43 to 69 MB, and past 1 GB after a burst of garbage.
constexpr CollectorPacing kCollectorPacing{200, 100, 13};

constexpr const char* kNullArgumentMessage = "Argumento null não é ausência; omita parâmetros opcionais";

// Held by unique_ptr because the loader keeps its raw address and source may view owned: moving a
// short string would move its characters and leave the view behind.
struct Module {
    std::string name;
    std::string owned;  // empty when the source is embedded
    std::string_view source;
};

// The allocator the state was given, with what went through it counted.
struct Allocation {
    ScriptAllocator inner;
    BlockPool pool;  // when no allocator was given
    HeapTally tally;
    // Constructed from tally, which therefore has to be declared before it.
    DeferredCollection collection{tally};
};

}  // namespace

struct ScriptRuntime::Impl {
    Allocation allocation;
    lua_State* L = nullptr;
    JsonValue catalog;
    std::set<std::string, std::less<>> modules;
    std::vector<std::unique_ptr<Module>> sources;

    // The body runs before the members are destroyed, so lua_close can still free its blocks
    // through allocation and run finalizers.
    ~Impl() {
        if (L) lua_close(L);
    }
};

namespace {

// Forwards to the given allocator or the pool, then updates the tally. Growing a block from 100 to
// 160 bytes adds 60 to live and to bytes and 1 to blocks; shrinking it back takes 60 from live and
// leaves the other two, which count growth alone. A failed request (null block, new_size above 0)
// changes nothing, since the old block still stands.
void* counting_alloc(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) {
    auto* a = static_cast<Allocation*>(ud);
    void* block = a->inner.fn ? a->inner.fn(a->inner.ud, ptr, old_size, new_size)
                              : a->pool.resize(ptr, old_size, new_size);
    // Lua passes a type tag, not a size, as old_size of a new block.
    const std::size_t old_bytes = ptr ? old_size : 0;
    HeapTally& t = a->tally;
    if (new_size == 0) {
        t.live -= old_bytes;
        a->collection.freed();
    } else if (block) {
        t.live += new_size - old_bytes;
        if (new_size > old_bytes) {
            t.bytes += new_size - old_bytes;
            ++t.blocks;
        }
        a->collection.grew();
    }
    return block;
}

std::size_t heap_bytes(lua_State* L) {
    // LUA_GCCOUNT gives whole KiB and LUA_GCCOUNTB the remaining bytes: 3 and 512 make 3584.
    return static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT)) * 1024 + static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB));
}

// Reached when an error is raised with no protected call around it. There is nowhere to return to,
// so it prints the message and ends the process.
int panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    std::fprintf(stderr, "Tarnwick: runtime error: %s\n", msg ? msg : "(panic)");
    std::abort();
}

// Message handler: host errors pass unchanged; script errors gain a traceback.
int message_handler(lua_State* L) {
    if (host_error_message(L, 1)) return 1;
    const char* msg = lua_tostring(L, 1);
    if (msg == nullptr) {
        // An error object's __tostring is used only if it yields a string; otherwise the message
        // names the object's type.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Lua runs the handler before it unwinds, so the failing calls are still on the stack to be
    // listed. Level 1 leaves out the handler itself.
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// Native code inside protected calls lets Lua's own unwinding pass: it catches only
// std::exception, and raises it as a host error once outside the handler.
template <class F>
void guarded(lua_State* L, F&& body) {
    // Declared outside the try because the text of what() belongs to the exception, which is gone
    // by the time the host error is raised.
    std::string failure;
    try {
        body();
        return;
    } catch (const std::bad_alloc&) {
        failure = "not enough memory";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    raise_host_error(L, failure);
}

struct Protected {
    ProtectedFn fn;
    void* ud;
};

int protected_trampoline(lua_State* L) {
    auto* p = static_cast<Protected*>(lua_touserdata(L, 1));
    // With the pointer removed, fn starts on an empty stack. What fn leaves there is dropped by
    // the return of 0, so results travel through ud.
    lua_remove(L, 1);
    p->fn(L, p->ud);
    return 0;
}

std::expected<void, Error> run_protected(lua_State* L, ProtectedFn fn, void* ud) {
    int base = lua_gettop(L);
    // Room for the handler, the trampoline and the pointer. This part runs unprotected, so it uses
    // calls that do not raise: lua_checkstack reports failure, and light C functions and light
    // userdata need no allocation.
    if (!lua_checkstack(L, 3)) return make_error(runtime_error_text("not enough memory"));
    Protected p{fn, ud};
    lua_pushcfunction(L, message_handler);
    lua_pushcfunction(L, protected_trampoline);
    lua_pushlightuserdata(L, &p);
    // The handler lies just above the old top: with base 0 it is at 1, the trampoline at 2 and the
    // pointer at 3.
    int status = lua_pcall(L, 1, 0, base + 1);
    if (status == LUA_OK) {
        lua_settop(L, base);
        return {};
    }
    std::string text;
    // The text is copied before lua_settop drops the error value that owns the characters.
    if (const char* host = host_error_message(L, -1)) text = host;
    else if (const char* msg = lua_tostring(L, -1)) text = msg;
    else text = "(error object is not a string)";
    lua_settop(L, base);
    return make_error(runtime_error_text(text));
}

// ---- loaders ----

int embedded_module_loader(lua_State* L) {
    auto* m = static_cast<const Module*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Drops the arguments that require passes, so the chunk runs with none.
    lua_settop(L, 0);
    // "=" makes the module name itself the chunk name, so messages read "core.util:12: ...".
    std::string chunk = "=" + m->name;
    // The source is compiled here, at the first require. Registering a module with a syntax error
    // therefore succeeds, and the error appears when it is required. Mode "t" refuses precompiled
    // chunks.
    if (luaL_loadbufferx(L, m->source.data(), m->source.size(), chunk.c_str(), "t") != LUA_OK) {
        lua_error(L);
    }
    lua_call(L, 0, 1);
    return 1;
}

int assets_module_loader(lua_State* L) {
    auto* catalog = static_cast<const JsonValue*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_settop(L, 0);
    // The catalog becomes Lua tables when core.assets is first required; require then keeps that
    // result for later callers.
    guarded(L, [&] { json_to_lua(L, *catalog); });
    return 1;
}

void set_preload(lua_State* L, const char* name) {
    // value on top of the stack
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    // The stack now reads value, package, preload. The copy is consumed by lua_setfield, and the
    // final pop removes all three, so the caller's value is consumed too.
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, name);
    lua_pop(L, 3);
}

// require(name), leaving its first result on the stack; it must be a table.
void require_table(lua_State* L, std::string_view name) {
    lua_getglobal(L, "require");
    lua_pushlstring(L, name.data(), name.size());
    lua_call(L, 1, 1);
    // A module that returns nothing makes require give true, which ends here as "error converting
    // Lua boolean to table".
    if (!lua_istable(L, -1)) {
        std::string msg = std::string("error converting Lua ") + luaL_typename(L, -1) + " to table";
        raise_host_error(L, msg);
    }
}

struct SetupArgs {
    ScriptRuntime::Impl* impl;
};

void setup_state(lua_State* L, void* ud) {
    auto* impl = static_cast<SetupArgs*>(ud)->impl;
    // 1. Only the base, table, string, utf8, math and package libraries.
    const luaL_Reg libs[] = {{LUA_GNAME, luaopen_base},        {LUA_LOADLIBNAME, luaopen_package},
                             {LUA_TABLIBNAME, luaopen_table},  {LUA_STRLIBNAME, luaopen_string},
                             {LUA_UTF8LIBNAME, luaopen_utf8},  {LUA_MATHLIBNAME, luaopen_math}};
    for (const auto& lib : libs) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    // 2. The preload searcher alone.
    lua_getglobal(L, "package");
    // Builds a new searchers table and copies entry 1, the preload searcher, from the old one.
    // require reads package.searchers at each search, so after the swap a module is found only
    // through package.preload.
    lua_createtable(L, 1, 0);
    lua_getfield(L, -2, "searchers");
    lua_rawgeti(L, -1, 1);
    lua_rawseti(L, -3, 1);
    lua_pop(L, 1);
    lua_setfield(L, -2, "searchers");
    // 3. No paths, no native libraries.
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pop(L, 1);
    // 4. No loading of code from files or strings.
    for (const char* name : {"dofile", "loadfile", "load"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    // 5. core.assets over the parsed catalog.
    lua_pushlightuserdata(L, &impl->catalog);
    lua_pushcclosure(L, assets_module_loader, 1);
    set_preload(L, "core.assets");
    // The names the frame reader matches, interned once.
    prepare_frame_reader(L);
}

struct RegisterArgs {
    ScriptRuntime::Impl* impl;
    Module* module;
};

void register_in_state(lua_State* L, void* ud) {
    auto* a = static_cast<RegisterArgs*>(ud);
    lua_pushlightuserdata(L, a->module);
    lua_pushcclosure(L, embedded_module_loader, 1);
    set_preload(L, a->module->name.c_str());
}

std::expected<void, Error> refuse_registered(const ScriptRuntime::Impl& impl, const std::string& name) {
    if (impl.modules.contains(name)) return make_error(runtime_error_text("Módulo já registrado: " + name));
    return {};
}

std::expected<void, Error> register_impl(ScriptRuntime::Impl& impl, std::string name, std::string_view source,
                                         std::string owned) {
    if (auto r = refuse_registered(impl, name); !r) return r;
    auto module = std::make_unique<Module>(Module{std::move(name), std::move(owned), source});
    // The view is set after owned has reached its final place inside the Module. For an embedded
    // module owned is empty and the view passed in stays.
    if (!module->owned.empty()) module->source = module->owned;
    RegisterArgs args{&impl, module.get()};
    if (auto r = run_protected(impl.L, register_in_state, &args); !r) return r;
    // Recorded only once the state has accepted the loader, so a failed registration leaves the
    // name free. sources then keeps the Module alive for the loader's raw pointer.
    impl.modules.insert(module->name);
    impl.sources.push_back(std::move(module));
    return {};
}

struct RequireArgs {
    std::string_view name;
};

void require_in_state(lua_State* L, void* ud) { require_table(L, static_cast<RequireArgs*>(ud)->name); }

// Lives on the caller's C++ stack for the length of the call. result stays null when take accepts
// the value.
struct CallArgs {
    std::string_view module;
    std::string_view function;
    std::span<const JsonValue> arguments;
    ResultTaker take;
    void* take_ud;
    JsonValue result;
};

void call_in_state(lua_State* L, void* ud) {
    auto* a = static_cast<CallArgs*>(ud);
    require_table(L, a->module);
    lua_pushlstring(L, a->function.data(), a->function.size());
    // Ordinary access, so a module table's __index is honoured when looking up the function.
    lua_gettable(L, -2);
    if (!lua_isfunction(L, -1)) {
        raise_host_error(L, std::string("error converting Lua ") + luaL_typename(L, -1) + " to function");
    }
    luaL_checkstack(L, static_cast<int>(std::min<std::size_t>(a->arguments.size(), 1000)) + 4, "arguments");
    for (const JsonValue& arg : a->arguments) {
        // Each argument is converted under guarded, so a C++ exception becomes a host error
        // instead of passing through Lua's frames.
        guarded(L, [&] { json_to_lua(L, arg); });
    }
    lua_call(L, static_cast<int>(a->arguments.size()), 1);
    // take sees the result first, on top of the stack. When it is absent or returns false, the
    // same value is converted to a JsonValue.
    if (a->take && a->take(L, a->take_ud)) return;
    guarded(L, [&] { a->result = lua_to_json(L, -1); });
}

}  // namespace

std::string runtime_error_text(std::string_view message) { return "runtime error: " + std::string(message); }

// These members are defined here because unique_ptr needs the complete Impl to destroy it, and
// Impl is complete only in this source.
ScriptRuntime::ScriptRuntime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ScriptRuntime::ScriptRuntime(ScriptRuntime&&) noexcept = default;
ScriptRuntime& ScriptRuntime::operator=(ScriptRuntime&&) noexcept = default;
ScriptRuntime::~ScriptRuntime() = default;

lua_State* ScriptAccess::state(const ScriptRuntime& runtime) { return runtime.impl_->L; }

std::expected<void, Error> ScriptAccess::protected_call(ScriptRuntime& runtime, ProtectedFn fn, void* ud) {
    return run_protected(runtime.impl_->L, fn, ud);
}

namespace {

struct AddModule {
    const std::string* name;
    ProtectedFn push_loader;
    void* ud;
};

void add_in_state(lua_State* L, void* ud) {
    auto* a = static_cast<AddModule*>(ud);
    // push_loader must leave exactly the loader on top, which set_preload then consumes.
    a->push_loader(L, a->ud);
    set_preload(L, a->name->c_str());
}

}  // namespace

std::expected<void, Error> ScriptAccess::add_module(ScriptRuntime& runtime, std::string name, ProtectedFn push_loader,
                                                    void* ud) {
    ScriptRuntime::Impl& impl = *runtime.impl_;
    if (auto r = refuse_registered(impl, name); !r) return r;
    AddModule args{&name, push_loader, ud};
    if (auto r = run_protected(impl.L, add_in_state, &args); !r) return r;
    // The name is moved only now, because args pointed to it during the protected call.
    impl.modules.insert(std::move(name));
    return {};
}

ScriptMemory ScriptAccess::memory(const ScriptRuntime& runtime) {
    const ScriptRuntime::Impl& impl = *runtime.impl_;
    return {impl.allocation.tally.bytes, impl.allocation.tally.blocks, heap_bytes(impl.L),
            impl.allocation.pool.page_bytes()};
}

void ScriptRuntime::defer_collection() { impl_->allocation.collection.defer(); }

bool ScriptRuntime::collect_between_calls(std::chrono::nanoseconds budget) {
    Allocation& a = impl_->allocation;
    const bool ended = a.collection.collect(budget);
    // The pool serves blocks only when no allocator was given, so it is settled only then, and
    // told whether the collection ended.
    if (!a.inner.fn) a.pool.settle(ended);
    return ended;
}

void ScriptAccess::full_collection(ScriptRuntime& runtime) { lua_gc(runtime.impl_->L, LUA_GCCOLLECT); }

CollectorPacing ScriptAccess::collector_pacing(const ScriptRuntime& runtime) {
    return runtime.impl_->allocation.collection.pacing();
}

void ScriptAccess::pace_collector(ScriptRuntime& runtime, CollectorPacing pacing) {
    runtime.impl_->allocation.collection.pace(pacing);
}

std::expected<void, Error> ScriptRuntime::register_module(std::string name, std::string source) {
    std::string_view view;
    // An empty owned source still needs a valid view.
    return register_impl(*impl_, std::move(name), view, std::move(source));
}

std::expected<void, Error> ScriptRuntime::require_core_module(std::string_view name) {
    // Checked before entering Lua, so an unknown name gets this message instead of require's list
    // of failed searches.
    if (!impl_->modules.contains(name)) {
        return make_error(runtime_error_text("Módulo do núcleo não registrado: " + std::string(name)));
    }
    RequireArgs args{name};
    return run_protected(impl_->L, require_in_state, &args);
}

std::expected<JsonValue, Error> ScriptRuntime::call_module_function(std::string_view module,
                                                                    std::string_view function,
                                                                    std::span<const JsonValue> arguments) {
    return ScriptAccess::call_module_function(*this, module, function, arguments, nullptr, nullptr);
}

std::expected<JsonValue, Error> ScriptAccess::call_module_function(ScriptRuntime& runtime, std::string_view module,
                                                                   std::string_view function,
                                                                   std::span<const JsonValue> arguments,
                                                                   ResultTaker take, void* ud) {
    // Null arguments are refused before any script runs. This looks at the arguments themselves,
    // not at nulls nested inside them.
    for (const JsonValue& arg : arguments) {
        if (arg.is_null()) return make_error(runtime_error_text(kNullArgumentMessage));
    }
    if (!runtime.impl_->modules.contains(module)) {
        return make_error(runtime_error_text("Módulo do núcleo não registrado: " + std::string(module)));
    }
    CallArgs args{module, function, arguments, take, ud, JsonValue()};
    if (auto r = run_protected(runtime.impl_->L, call_in_state, &args); !r) return std::unexpected(r.error());
    return std::move(args.result);
}

std::expected<ScriptRuntime, Error> create_runtime(JsonValue catalog, std::span<const EmbeddedFile> modules,
                                                   ScriptAllocator allocator) {
    // Allocated before the state because lua_newstate is given the address of allocation. On each
    // early return below, its destructor closes the state if there is one.
    auto impl = std::make_unique<ScriptRuntime::Impl>();
    impl->catalog = std::move(catalog);
    impl->allocation.inner = allocator;
    impl->L = lua_newstate(counting_alloc, &impl->allocation);
    if (impl->L == nullptr) return make_error(runtime_error_text("not enough memory"));
    impl->allocation.collection.attach(impl->L, kCollectorPacing);
    lua_atpanic(impl->L, panic);
    SetupArgs setup{impl.get()};
    if (auto r = run_protected(impl->L, setup_state, &setup); !r) return std::unexpected(r.error());
    // setup_state put this loader in preload directly, so its name is recorded by hand; a later
    // module of that name is then refused as already registered.
    impl->modules.insert("core.assets");
    // Registration compiles and runs nothing, so modules may require one another whatever their
    // order in the list.
    for (const EmbeddedFile& m : modules) {
        if (auto r = register_impl(*impl, m.name, m.text(), {}); !r) return std::unexpected(r.error());
    }
    ScriptRuntime runtime(std::move(impl));
    // The first script code to run. A list without core.catalog, or an error while it loads, makes
    // creation fail.
    if (auto r = runtime.require_core_module("core.catalog"); !r) return std::unexpected(r.error());
    return runtime;
}

std::expected<ScriptRuntime, Error> create_runtime_with_catalog() {
    // Parsed before any state exists, so a malformed catalog returns its JSON error text without
    // starting Lua.
    auto catalog = protocol::parse_json(embedded_data_catalog());
    if (!catalog) return make_error(protocol::json_error_text(catalog.error()));
    return create_runtime(std::move(*catalog));
}

}  // namespace tarnwick
