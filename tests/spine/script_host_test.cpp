/*
 * These tests drive an embedded Lua runtime from C++ and check what scripts may do and what
 * crosses between Lua tables and JSON values. Most of them build a runtime from the embedded core
 * modules plus one Lua test module, call a function of that module by name, and compare the
 * returned value or error text. Script faults, refused data and exhausted memory must come back as
 * error values, after which the same runtime has to remain usable. The helpers hold no shared
 * state, so each test owns its runtime and, where memory is limited, the byte counter behind it.
 */
#include "runtime/script_host.hpp"

#include <gtest/gtest.h>
#include <lua.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/data_boundary.hpp"
#include "runtime/script_state.hpp"

namespace tarnwick {
namespace {

constexpr const char* kProbe = R"lua(-- t/probe.lua: test module
local util = require("core.util")
local M = {}

function M.sandbox()
  local function has(name) return pcall(require, name) end
  return {
    load = type(load), loadfile = type(loadfile), dofile = type(dofile),
    loadlib = type(package.loadlib), path = package.path, cpath = package.cpath,
    searchers = #package.searchers, dump = type(string.dump),
    coroutine = type(coroutine), io = type(io), os = type(os), debug = type(debug),
    requireIo = has("io"), requireOs = has("os"), requireDebug = has("debug"),
    requireString = require("string") == string,
    requireMissing = select(2, pcall(require, "no.such.module")),
  }
end

function M.echo(...) return ... end
function M.two() return 1, 2 end
function M.nothing() end
M.number = 5
function M.boom() error("boom") end
function M.raiseTable() error({}) end
function M.sneak() package.preload["x.sneaky"] = function() return { f = function() return 1 end } end end
function M.hog() local t = {} for i = 1, 1e7 do t[i] = tostring(i) end return #t end

local function nest(n)
  local v = 1
  for _ = 1, n do v = { v } end
  return v
end
local selfish = {}
selfish.me = selfish
local shared = { 1 }
local holed = util.array({ "a", nil, "c" })

local cases = {
  empty = function() return {} end,
  emptyArray = function() return util.array() end,
  emptyObject = function() return util.object() end,
  list = function() return { 1, 2, 3 } end,
  sparse = function() return { [1] = "a", [3] = "b" } end,
  mixed = function() return { 10, 20, x = 1 } end,
  objectMarkedList = function() return util.object({ 1, 2 }) end,
  arrayMarkedWithExtra = function() local t = util.array({ 1, 2 }) t.x = 3 return t end,
  holed = function() return holed end,
  integer = function() return 2 end,
  float = function() return 2.0 end,
  nan = function() return 0 / 0 end,
  inf = function() return { x = 1 / 0 } end,
  infKey = function() return { [1 / 0] = 1 } end,
  boolKey = function() return { [true] = 1 } end,
  floatKeys = function() return { [1.5] = "a", [1e-7] = "b", [2.0] = "c" } end,
  sameText = function() local t = { [1] = "int" } t["x"] = 0 return t end,
  cycle = function() return { selfish } end,
  twice = function() return { a = shared, b = shared } end,
  func = function() return { f = print } end,
  depth128 = function() return nest(128) end,
  depth129 = function() return nest(129) end,
  badUtf8 = function() return "\xff" end,
  badUtf8Key = function() return { ["\xff"] = 1 } end,
  big = function() return math.maxinteger end,
  negative = function() return -5 end,
}
function M.make(name) return cases[name]() end

return M
)lua";

std::vector<EmbeddedFile> modules_with_probe() {
    std::vector<EmbeddedFile> mods(embedded_modules().begin(), embedded_modules().end());
    // The length is found by scanning for the terminating zero. That works because the raw string
    // holds "\xff" as four ordinary characters, which Lua turns into a byte later.
    mods.push_back({"t.probe", kProbe, std::char_traits<char>::length(kProbe)});
    return mods;
}

// The result of the parse is dereferenced unchecked, so the literal has to remain valid JSON.
JsonValue placeholder_catalog() {
    return *protocol::parse_json(
        R"({"catalog":{"grounds":{},"walls":{},"doodads":{},"creatures":{}},"order":{},"borderTables":[],"tokens":{}})");
}

// The module list is destroyed on return, so every test using the runtime also relies on it
// keeping no reference to that vector.
ScriptRuntime probe_runtime(ScriptAllocator alloc = {}) {
    auto mods = modules_with_probe();
    auto rt = create_runtime(placeholder_catalog(), mods, alloc);
    if (!rt) ADD_FAILURE() << rt.error().text;
    return std::move(*rt);
}

std::expected<JsonValue, Error> call(ScriptRuntime& rt, const char* fn, std::vector<JsonValue> args = {}) {
    return rt.call_module_function("t.probe", fn, args);
}

// Folding both outcomes into one string lets a case table hold values and errors in the same
// column. The two cannot be confused, since no JSON text begins with the bare word error.
std::string json(const std::expected<JsonValue, Error>& v) {
    return v ? protocol::write_json(*v) : "error: " + v.error().text;
}

// The script reports type names rather than the globals themselves, because a nil field would
// simply not exist in the returned table. string.dump stays available: producing bytecode is
// allowed, and RefusesBytecode covers loading it.
TEST(ScriptHost, SandboxClosesEveryWayToLoadCode) {
    auto rt = probe_runtime();
    auto r = call(rt, "sandbox");
    ASSERT_TRUE(r) << r.error().text;
    const JsonValue& s = *r;
    struct Want {
        const char* key;
        JsonValue want;
    };
    const Want wants[] = {
        {"load", "nil"},        {"loadfile", "nil"},     {"dofile", "nil"},      {"loadlib", "nil"},
        {"path", ""},           {"cpath", ""},           {"searchers", 1},       {"dump", "function"},
        {"coroutine", "nil"},   {"io", "nil"},           {"os", "nil"},          {"debug", "nil"},
        {"requireIo", false},   {"requireOs", false},    {"requireDebug", false}, {"requireString", true},
    };
    for (const auto& w : wants) {
        // find gives a null pointer for an absent key, so this must stop the test before the next
        // line dereferences it.
        ASSERT_NE(s.find(w.key), nullptr) << w.key;
        EXPECT_EQ(*s.find(w.key), w.want) << w.key;
    }
    EXPECT_NE(s.find("requireMissing")->get_string()->find("module 'no.such.module' not found"), std::string::npos);
}

// Lua recognises a binary chunk by its first byte, the escape character, so these five bytes are
// enough and no complete chunk is needed. Registration accepts them; the refusal comes when the
// module is required.
TEST(ScriptHost, RefusesBytecode) {
    auto rt = probe_runtime();
    std::string bytecode = "\x1bLua\x54";
    ASSERT_TRUE(rt.register_module("t.bytecode", bytecode));
    auto r = rt.require_core_module("t.bytecode");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("binary chunk"), std::string::npos) << r.error().text;
}

// The cases also fix the order of checks: calling module "nope" with arguments 1 and null reports
// the null argument, not the unknown module. A null inside an object is treated differently from a
// null argument, as the member is dropped and the call goes on.
TEST(ScriptHost, CallsAndTheirErrors) {
    auto rt = probe_runtime();
    struct Case {
        const char* name;
        const char* module;
        const char* fn;
        std::vector<JsonValue> args;
        std::string want;  // JSON text, or "error: " + the text's start
    };
    const Case cases[] = {
        {"first of two results", "t.probe", "two", {}, "1"},
        {"no result is null", "t.probe", "nothing", {}, "null"},
        {"null member is absent", "t.probe", "echo", {*protocol::parse_json(R"({"a":null,"b":1})")}, R"({"b":1})"},
        {"null argument refused", "t.probe", "echo", {JsonValue()},
         "error: runtime error: Argumento null não é ausência; omita parâmetros opcionais"},
        {"null argument refused before unknown module", "nope", "x", {1, JsonValue()},
         "error: runtime error: Argumento null não é ausência"},
        {"unregistered module", "no.such", "f", {}, "error: runtime error: Módulo do núcleo não registrado: no.such"},
        {"field that is a number", "t.probe", "number", {}, "error: runtime error: error converting Lua number to function"},
        {"missing field", "t.probe", "absent", {}, "error: runtime error: error converting Lua nil to function"},
        {"script error names module and line", "t.probe", "boom", {}, "error: runtime error: t.probe:22: boom\nstack traceback:"},
        {"non-string error value", "t.probe", "raiseTable", {}, "error: runtime error: (error object is a table value)"},
    };
    for (const auto& c : cases) {
        std::string got = json(rt.call_module_function(c.module, c.fn, c.args));
        // Errors are compared by their beginning only, since a script error is followed by a stack
        // traceback whose text is not fixed here.
        if (c.want.starts_with("error: ")) EXPECT_TRUE(got.starts_with(c.want)) << c.name << ": " << got;
        else EXPECT_EQ(got, c.want) << c.name;
    }
}

// sneak succeeds inside Lua by writing to package.preload, yet the host still answers that
// x.sneaky is not registered. Names already taken are refused too, for core modules as well as for
// the probe.
TEST(ScriptHost, RegistrationIsTheOnlyWayIn) {
    auto rt = probe_runtime();
    ASSERT_TRUE(call(rt, "sneak"));
    auto r = rt.call_module_function("x.sneaky", "f", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "runtime error: Módulo do núcleo não registrado: x.sneaky");
    for (const char* name : {"t.probe", "core.assets", "core.util"}) {
        auto again = rt.register_module(name, "return {}");
        ASSERT_FALSE(again) << name;
        EXPECT_EQ(again.error().text, std::string("runtime error: Módulo já registrado: ") + name);
    }
    // Registering does not check what the chunk returns; a module that yields 5 instead of a table
    // fails only when it is required.
    auto not_table = rt.register_module("t.number", "return 5");
    ASSERT_TRUE(not_table);
    auto req = rt.require_core_module("t.number");
    ASSERT_FALSE(req);
    EXPECT_EQ(req.error().text, "runtime error: error converting Lua number to table");
}

TEST(ScriptHost, ModuleFaultsEndCreation) {
    std::vector<EmbeddedFile> mods(embedded_modules().begin(), embedded_modules().end());
    for (auto& m : mods) {
        // The entry is replaced in place, so the list keeps its order and length. The size must
        // match the source text, which is 17 bytes.
        if (std::string_view(m.name) == "core.catalog") m = {"core.catalog", "error('quebrado')", 17};
    }
    auto rt = create_runtime(placeholder_catalog(), mods);
    ASSERT_FALSE(rt);
    EXPECT_TRUE(rt.error().text.starts_with("runtime error: core.catalog:1: quebrado")) << rt.error().text;
}

TEST(ScriptHost, BuiltInCatalogReachesCoreAssets) {
    auto rt = create_runtime_with_catalog();
    ASSERT_TRUE(rt) << rt.error().text;
    // The script returns two booleans and a count instead of the catalog itself, so the expected
    // JSON stays short.
    ASSERT_TRUE(rt->register_module("t.assets", "local a = require('core.assets') return {keys = function() "
                                                 "return {a.catalog ~= nil, a.order ~= nil, #a.borderTables} end}"));
    auto r = rt->call_module_function("t.assets", "keys", {});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(protocol::write_json(*r), "[true,true,256]");
}

// used counts the bytes currently held through bounded_alloc, and limit may be changed while a
// runtime is alive. The object must outlive that runtime, whose destruction still frees memory
// through it.
struct Budget {
    std::size_t used = 0;
    std::size_t limit = SIZE_MAX;
};

void* bounded_alloc(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) {
    auto* b = static_cast<Budget*>(ud);
    // For a new block Lua passes a null pointer and uses old_size for the kind of object, so
    // counting it as bytes would corrupt the total.
    const std::size_t old_bytes = ptr ? old_size : 0;
    if (new_size == 0) {
        b->used -= old_bytes;
        std::free(ptr);
        return nullptr;
    }
    // Only growth is held to the limit. With used at 100 and limit at 110, growing a block from 40
    // to 60 bytes would give 120 and is refused, leaving the old block and the count as they were.
    if (new_size > old_bytes && b->used - old_bytes + new_size > b->limit) return nullptr;
    void* p = std::realloc(ptr, new_size);
    // A failed realloc leaves the old block allocated, so the count changes only on success.
    if (p) b->used = b->used - old_bytes + new_size;
    return p;
}

TEST(ScriptHost, OutOfMemoryIsAnErrorNotAPanic) {
    Budget budget;
    std::size_t creation = 0;
    {
        auto rt = probe_runtime({bounded_alloc, &budget});
        creation = budget.used;
        // The limit sits 4 MiB above what the finished runtime holds, far too little for the ten
        // million strings hog tries to keep. Repeating the call shows that one failure does not
        // spoil the next.
        budget.limit = budget.used + (4u << 20);
        for (int i = 0; i < 3; ++i) {
            auto r = call(rt, "hog");
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text, "runtime error: not enough memory");
            EXPECT_EQ(lua_gettop(script_state(rt)), 0);
        }
        budget.limit = SIZE_MAX;
        EXPECT_EQ(json(call(rt, "two")), "1");
    }
    // Too little memory to even build the state or load the modules.
    for (std::size_t limit : {std::size_t{1000}, creation / 4, creation / 2}) {
        Budget small;
        // creation is what a complete runtime still held, so a quarter or half of it cannot
        // suffice to build one.
        small.limit = limit;
        auto mods = modules_with_probe();
        auto rt = create_runtime(placeholder_catalog(), mods, {bounded_alloc, &small});
        ASSERT_FALSE(rt) << limit;
        EXPECT_NE(rt.error().text.find("not enough memory"), std::string::npos) << rt.error().text;
    }
}

TEST(ScriptHost, StackStaysBalancedOverManyCalls) {
    auto rt = probe_runtime();
    const std::vector<JsonValue> arg{JsonValue(JsonObject{{"x", 1}})};
    // The four branches leave by different routes: a normal result, an error raised in the script,
    // a result that cannot be converted, and a field that is not a function. The stack is checked
    // after each call, so i modulo 4 in a failure message tells which route left something behind.
    for (int i = 0; i < 10000; ++i) {
        switch (i % 4) {
            case 0: ASSERT_TRUE(rt.call_module_function("t.probe", "echo", arg)); break;
            case 1: ASSERT_FALSE(rt.call_module_function("t.probe", "boom", {})); break;
            case 2: ASSERT_FALSE(rt.call_module_function("t.probe", "make", std::vector<JsonValue>{"cycle"})); break;
            case 3: ASSERT_FALSE(rt.call_module_function("t.probe", "number", {})); break;
        }
        ASSERT_EQ(lua_gettop(script_state(rt)), 0) << i;
    }
}

TEST(DataBoundary, ScriptValuesToJson) {
    auto rt = probe_runtime();
    struct Case {
        const char* make;
        std::string want;
    };
    // Unmarked tables become arrays only when their keys run from 1 without gaps; an empty one
    // becomes an object. A mark overrides this, and an array mark drops the extra key x. The float
    // 2.0 keeps its fraction as a value but gives "2" as a key, because Lua stores whole float
    // keys as integers. A table reached twice is fine, while one that contains itself is refused.
    // Nesting is accepted to 128 levels and refused at 129.
    const Case cases[] = {
        {"empty", "{}"},
        {"emptyArray", "[]"},
        {"emptyObject", "{}"},
        {"list", "[1,2,3]"},
        {"sparse", R"({"1":"a","3":"b"})"},
        {"mixed", R"({"1":10,"2":20,"x":1})"},
        {"objectMarkedList", R"({"1":1,"2":2})"},
        {"arrayMarkedWithExtra", "[1,2]"},
        {"holed", R"(["a",null,"c"])"},
        {"integer", "2"},
        {"float", "2.0"},
        {"floatKeys", R"({"0.0000001":"b","1.5":"a","2":"c"})"},
        {"twice", R"({"a":[1],"b":[1]})"},
        {"big", "9223372036854775807"},
        {"negative", "-5"},
        {"depth128", std::string(128, '[') + "1" + std::string(128, ']')},
        {"nan", "error: runtime error: Número Lua não finito na fronteira de dados"},
        {"inf", "error: runtime error: Número Lua não finito na fronteira de dados"},
        {"infKey", "error: runtime error: Chave Lua não serializável"},
        {"boolKey", "error: runtime error: Chave Lua não serializável"},
        {"cycle", "error: runtime error: Referência cíclica nos dados Lua"},
        {"func", "error: runtime error: A fronteira aceita dados, não funções ou objetos do host"},
        {"depth129", "error: runtime error: Dados Lua excedem a profundidade permitida"},
        {"badUtf8", "error: runtime error: error converting Lua string"},
        {"badUtf8Key", "error: runtime error: error converting Lua string"},
    };
    for (const auto& c : cases) {
        std::string got = json(call(rt, "make", {c.make}));
        if (c.want.starts_with("error: ")) {
            EXPECT_TRUE(got.starts_with(c.want)) << c.make << ": " << got;
            // Boundary errors must carry no traceback, unlike the one raised by boom.
            EXPECT_EQ(got.find("stack traceback"), std::string::npos) << c.make;
        } else {
            EXPECT_EQ(got, c.want) << c.make;
        }
    }
}

TEST(DataBoundary, JsonSurvivesTheRoundTrip) {
    auto rt = probe_runtime();
    struct Case {
        std::string in;
        std::string want;
    };
    // Empty arrays and empty objects must stay distinct although both are empty tables in Lua, and
    // the key "1" must not turn its object into an array. 18446744073709551615 exceeds a signed
    // 64-bit integer and returns as a rounded float, while -9223372036854775808 still fits and
    // stays exact.
    const Case cases[] = {
        {"[[],{},[1,2],{\"1\":\"one\"}]", "[[],{},[1,2],{\"1\":\"one\"}]"},
        {"[1,null,3]", "[1,null,3]"},
        {"[18446744073709551615]", "[1.8446744073709552e+19]"},
        {"[-9223372036854775808,1.5,\"é\"]", "[-9223372036854775808,1.5,\"é\"]"},
        {std::string(128, '[') + std::string(128, ']'), std::string(128, '[') + std::string(128, ']')},
    };
    for (const auto& c : cases) {
        auto v = protocol::parse_json(c.in);
        ASSERT_TRUE(v) << c.in;
        EXPECT_EQ(json(call(rt, "echo", {*v})), c.want);
    }
}

}  // namespace
}  // namespace tarnwick
