// The direct frame reader against the reference path (lua_to_json, frame_from_json,
// validate_frame) on one script value: the same Frame, field by field, or the same error.
//
// Input: "J" followed by JSON text, which crosses json_to_lua into the host; or a program of
// byte codes that builds the value on the Lua stack (tables marked, unmarked and behind a
// metamethod, holes, odd keys, cycles, host objects, non-finite numbers, bad UTF-8, frames of
// every command kind with a light buffer).
#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

#include "engine/frame.hpp"
#include "json.hpp"
#include "runtime/data_boundary.hpp"
#include "runtime/frame_reader.hpp"
#include "runtime/script_state.hpp"
#include "support/script_fuzz.hpp"

namespace {

using namespace tarnwick;

// Leaves one Lua value in the module's value field, stored by set_value_from_json or by build, and
// then has M.get return it to two readers. reference turns the result into JSON before decoding
// it; fast takes whatever call_frame_function gives, a finished Frame or a JSON value it still has
// to decode. Both end in validate_frame, so their results can be compared directly. The value has
// to be stored before either reader runs, and neither reader changes the field.
constexpr const char* kModule = "fuzz.frame_path";
// The array and object metatables are taken from tables that core.util made, so a table that build
// marks carries the same metatable as one marked by a script.
constexpr const char* kSource = R"lua(
local util = require("core.util")
local M = {}
function M.get() return M.value end
M.array = getmetatable(util.array({}))
M.object = getmetatable(util.object({}))
-- Markers answered by a metamethod of the metatable: ordinary access still marks.
M.inherited = setmetatable({}, { __index = { __json_array = true } })
M.answering = setmetatable({}, { __index = function(_, k) return k == "__json_array" end })
M.other = { __name = "other" }
M.fn = print
return M
)lua";

// Things a program can push by number.
constexpr double kFloats[] = {0.0, -0.0, 1.0, 2.5, 0.5, 1.5, 16.0, 240.5, 255.0, 255.5, -1.0, 1e-7, 1e300,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), 3.4028235677973366e38, 4096.0, 16384.5};
// Mostly keys and values that push_frame also uses, so random programs often hit real fields. "1"
// and "2" are string keys that look like array positions; "\xff" and "\xc3" are invalid UTF-8, the
// second being a lead byte with nothing after it.
constexpr const char* kStrings[] = {
    "width", "height", "commands", "overlay", "lightmap", "title", "ui", "layout", "mode", "textInput",
    "requests", "openUrl", "world", "saveSettings", "quit", "restart", "kind", "x", "y", "w", "h", "uv",
    "color", "image", "text", "scale", "font", "sprite", "rect", "backdrop", "uiScale", "integer", "pixels",
    "circle", "role", "1", "2", "é", "\xff", "\xc3", "", "game"};
constexpr const char* kMetatables[] = {"array", "object", "inherited", "answering", "other"};

// Counted above the module table, not from the bottom of the Lua stack.
constexpr int kMaxStack = 48;
// One byte can build a whole frame with a light buffer, so the number of operations needs its own
// bound.
constexpr std::size_t kMaxSteps = 20000;

struct Program {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool more() const { return at < size; }
    // Past the end it gives 0, so an operation cut short still finishes with zero operands; more()
    // is what ends the program.
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

void push_module_field(lua_State* L, int module, const char* name) { lua_getfield(L, module, name); }

// A frame of every command kind, with a layout, a UI layer and a light buffer of w x h.
void push_frame(lua_State* L, int module, int commands, int light_w, int light_h) {
    // These helpers work on the table at the top of the stack. The field_ ones push a value and
    // store it at once, leaving the stack as it was; marked, floats and list leave a new table on
    // top for the caller to store.
    auto marked = [&](int narr) {
        lua_createtable(L, narr, 0);
        push_module_field(L, module, "array");
        lua_setmetatable(L, -2);
    };
    auto floats = [&](std::initializer_list<double> values) {
        marked(static_cast<int>(values.size()));
        int i = 0;
        for (double v : values) {
            lua_pushnumber(L, v);
            lua_rawseti(L, -2, ++i);
        }
    };
    auto field_number = [&](const char* k, double v) {
        lua_pushnumber(L, v);
        lua_setfield(L, -2, k);
    };
    auto field_integer = [&](const char* k, lua_Integer v) {
        lua_pushinteger(L, v);
        lua_setfield(L, -2, k);
    };
    auto field_string = [&](const char* k, const char* v) {
        lua_pushstring(L, v);
        lua_setfield(L, -2, k);
    };
    // Kinds rotate from first_kind: list(3, 1) gives a rect, an image and a text.
    auto list = [&](int n, int first_kind) {
        marked(n);
        for (int i = 0; i < n; ++i) {
            lua_createtable(L, 0, 8);
            const int kind = (first_kind + i) % 4;
            field_string("kind", kind == 0 ? "sprite" : kind == 1 ? "rect" : kind == 2 ? "image" : "text");
            // Integers and floats are mixed on purpose within a command, here x and y, below w and
            // h, so both Lua number forms reach the readers.
            field_integer("x", i);
            field_number("y", i * 0.5);
            if (kind != 3) {
                field_integer("w", 16);
                field_number("h", 16.0);
            }
            if (kind == 0 || kind == 2) {
                floats({0, 0, 1, 0, 0, 1, 1, 1});
                lua_setfield(L, -2, "uv");
            }
            floats({255, 128, 0.5, 255});
            lua_setfield(L, -2, "color");
            if (kind == 2) field_string("image", "brand");
            if (kind == 3) {
                field_string("text", "Olá");
                // The position decides which extras a text gets: i = 3 has a font and no scale, i
                // = 2 a scale and no font.
                if (i % 2) field_string("font", "ui");
                if (i % 3) field_number("scale", 2.0);
            }
            field_string("role", "ground");
            field_integer("floor", 7);
            lua_rawseti(L, -2, i + 1);
        }
    };
    lua_createtable(L, 0, 12);
    field_integer("width", 240);
    field_integer("height", 176);
    list(commands, 0);
    lua_setfield(L, -2, "commands");
    list(commands / 2, 1);
    lua_setfield(L, -2, "overlay");
    field_string("title", "Tarnwick");
    field_string("mode", "game");
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "textInput");
    // The ui table, and layout after it, is built on top of the unfinished frame. Until the
    // setfield that stores it, field_ calls write to this inner table and not to the frame.
    lua_createtable(L, 0, 4);
    field_number("width", 480);
    field_number("height", 352);
    list(commands, 2);
    lua_setfield(L, -2, "commands");
    list(commands / 3, 3);
    lua_setfield(L, -2, "backdrop");
    lua_setfield(L, -2, "ui");
    lua_createtable(L, 0, 2);
    field_number("uiScale", 2);
    lua_createtable(L, 0, 6);
    field_number("x", 0);
    field_number("y", 0);
    field_number("w", 960);
    field_number("h", 704);
    field_integer("scale", 4);
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "integer");
    lua_setfield(L, -2, "world");
    lua_setfield(L, -2, "layout");
    if (light_w > 0) {
        lua_createtable(L, 0, 3);
        field_integer("width", light_w);
        field_integer("height", light_h);
        // Four numbers per pixel: 3 x 2 gives 24 entries, 60 x 44 gives 10560.
        marked(light_w * light_h * 4);
        for (int i = 0; i < light_w * light_h * 4; ++i) {
            // Stays within 0 to 255 while varying from entry to entry: i = 6 gives 222, i = 7
            // gives 259 % 256 = 3.
            lua_pushinteger(L, (i * 37) % 256);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "pixels");
        lua_setfield(L, -2, "lightmap");
    }
    marked(1);
    lua_createtable(L, 0, 2);
    field_string("method", "GET");
    field_string("path", "/v1/worlds");
    lua_rawseti(L, -2, 1);
    lua_setfield(L, -2, "requests");
    lua_createtable(L, 0, 1);
    field_integer("volume", 3);
    lua_setfield(L, -2, "saveSettings");
}

// Runs the program, leaving one value (the top of the stack when it ends) as M.value.
void build(lua_State* L, void* ud) {
    auto& p = *static_cast<Program*>(ud);
    lua_getglobal(L, "require");
    lua_pushstring(L, kModule);
    lua_call(L, 1, 1);
    const int module = lua_gettop(L);
    // Lua guarantees only 20 free slots to a C function, fewer than a program may use. The call
    // raises an error when the stack cannot grow, and the input is then skipped.
    luaL_checkstack(L, kMaxStack + 16, "program");
    auto depth = [&] { return lua_gettop(L) - module; };
    auto is_table = [&](int idx) { return lua_type(L, idx) == LUA_TTABLE; };
    for (std::size_t steps = 0; p.more() && steps < kMaxSteps; ++steps) {
        // Room for the largest op (a frame) above a full stack.
        if (depth() >= kMaxStack) lua_settop(L, module + kMaxStack / 2);
        // Operations 0 to 22 have their own case and 23 is the default; a byte of 24 acts like 0
        // again.
        switch (p.byte() % 24) {
            case 0: lua_pushnil(L); break;
            case 1: lua_pushboolean(L, p.byte() & 1); break;
            case 2: lua_pushinteger(L, static_cast<int>(p.byte()) - 64); break;
            case 3: {
                // The first byte is the highest. Values from 2^63 up become negative in the cast,
                // so the full integer range can occur.
                std::uint64_t u = 0;
                for (int i = 0; i < 8; ++i) u = u << 8 | p.byte();
                lua_pushinteger(L, static_cast<lua_Integer>(u));
                break;
            }
            case 4: {
                std::uint64_t u = 0;
                for (int i = 0; i < 8; ++i) u = u << 8 | p.byte();
                double d;
                // The bits are taken as they are, so NaN payloads, infinities and subnormals can
                // all appear.
                std::memcpy(&d, &u, sizeof d);
                lua_pushnumber(L, d);
                break;
            }
            case 5: lua_pushnumber(L, kFloats[p.byte() % std::size(kFloats)]); break;
            case 6: lua_pushstring(L, kStrings[p.byte() % std::size(kStrings)]); break;
            case 7: {
                const std::size_t n = p.byte() % 16;
                std::string s;
                for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(p.byte());
                // The length is passed along, so a zero byte stays inside the string;
                // lua_pushstring would stop at it.
                lua_pushlstring(L, s.data(), s.size());
                break;
            }
            case 8: lua_createtable(L, 0, 0); break;
            case 9: push_module_field(L, module, "fn"); break;
            case 10: lua_pushlightuserdata(L, (p.byte() & 1) ? &p : nullptr); break;
            case 11: {
                // A copy of a value below: a table placed twice, or inside itself.
                const int n = depth();
                // With n = 3, a byte of 7 picks offset 7 % 3 = 1, the second value. For a table
                // only the reference is copied, so later edits show through both places. The test
                // on n also avoids a modulo by zero.
                if (n > 0) lua_pushvalue(L, module + 1 + p.byte() % n);
                break;
            }
            case 12:
            case 13: {
                // t[k] = v with t, k, v on top; keys that cannot be set are dropped.
                if (depth() < 3 || !is_table(-3)) break;
                const int kt = lua_type(L, -2);
                // lua_rawset raises an error on a nil or NaN key, which would end the whole
                // program. Dropping the pair keeps it going, and both branches leave the table on
                // top.
                const bool bad_key = kt == LUA_TNIL || (kt == LUA_TNUMBER && std::isnan(lua_tonumber(L, -2)));
                if (bad_key) {
                    lua_pop(L, 2);
                } else {
                    lua_rawset(L, -3);
                }
                break;
            }
            case 14: {
                // t[#t + 1] = v, or t[i] = v at a chosen index (holes).
                if (depth() < 2 || !is_table(-2)) break;
                const std::uint8_t at = p.byte();
                // Bytes below 200 append; 200 to 255 choose index 1 to 56. On an empty table 205
                // stores at index 6 and leaves 1 to 5 unset.
                const lua_Integer i = at < 200 ? static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1 : at - 199;
                lua_rawseti(L, -2, i);
                break;
            }
            case 15: {
                if (depth() < 1 || !is_table(-1)) break;
                // Replaces any metatable set earlier, and the change is seen wherever this same
                // table is referenced.
                push_module_field(L, module, kMetatables[p.byte() % std::size(kMetatables)]);
                lua_setmetatable(L, -2);
                break;
            }
            case 16: {
                // Nested one-element arrays around the top: depths about 128/129.
                if (depth() < 1) break;
                const int n = 120 + p.byte() % 12;
                for (int i = 0; i < n; ++i) {
                    lua_createtable(L, 1, 0);
                    // Moves the new table under the value, so that the value can be stored into
                    // it. The wrapper ends up in the value's old stack position, which means
                    // wrapping the first value also changes what is finally stored.
                    lua_insert(L, -2);
                    lua_rawseti(L, -2, 1);
                }
                break;
            }
            case 17: {
                // A shape of 0x45 is 69: 69 % 9 = 6 commands, and bit 0x40 adds a 3 x 2 light
                // buffer.
                const std::uint8_t shape = p.byte();
                push_frame(L, module, shape % 9, (shape & 0x40) ? 3 : 0, (shape & 0x40) ? 2 : 0);
                break;
            }
            case 18: {
                // t[k] of the table below the key: edit something nested.
                if (depth() < 2 || !is_table(-2)) break;
                const int kt = lua_type(L, -1);
                if (kt == LUA_TNIL) break;
                // Replaces the key with t[k], nil when absent, and keeps the table below it. A
                // nested table found this way is shared, so edits to it also change the outer
                // value.
                lua_rawget(L, -2);
                break;
            }
            case 19: push_frame(L, module, 2, 60, 44); break;
            case 20:
                // Popping at depth 1 drops the first value, and the next push takes its place as
                // the result.
                if (depth() > 0) lua_pop(L, 1);
                break;
            case 21:
                // Swaps the top two; at depth 2 this changes which value gets stored at the end.
                if (depth() > 1) lua_insert(L, -2);
                break;
            case 22:
                // The length can then serve as the key for case 18, which fetches the last
                // element.
                if (depth() > 0 && is_table(-1)) lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, -1)));
                break;
            default:
                // Multiples of 4 from -8 to 1012.
                lua_pushinteger(L, static_cast<int>(p.byte()) * 4 - 8);
                break;
        }
    }
    // The value is the first thing pushed: edits reach it through copies above it.
    if (depth() == 0) lua_pushnil(L);
    // The nil pushed for an empty stack sits at this index too, so it is valid in both cases.
    lua_pushvalue(L, module + 1);
    lua_setfield(L, module, "value");
}

// Runs under protected_call with ud pointing at the parsed JsonValue. The store relies on
// json_to_lua leaving one value on top, directly above the module table.
void set_value_from_json(lua_State* L, void* ud) {
    lua_getglobal(L, "require");
    lua_pushstring(L, kModule);
    lua_call(L, 1, 1);
    json_to_lua(L, *static_cast<const JsonValue*>(ud));
    lua_setfield(L, -2, "value");
}

// Stops at the first error, from the call, the decoding or the validation in that order; fast has
// to arrive at the same text.
std::expected<Frame, Error> reference(ScriptRuntime& rt) {
    auto v = rt.call_module_function(kModule, "get", {});
    if (!v) return std::unexpected(v.error());
    auto frame = frame_from_json(*v);
    if (!frame) return frame;
    if (auto ok = validate_frame(*frame); !ok) return std::unexpected(ok.error());
    return frame;
}

// Sets direct to true when call_frame_function built the Frame itself, and to false when a
// JsonValue still has to be decoded. A failed call leaves direct untouched, so the caller has to
// initialise it.
std::expected<Frame, Error> fast(ScriptRuntime& rt, bool& direct) {
    auto r = call_frame_function(rt, kModule, "get", {});
    if (!r) return std::unexpected(r.error());
    direct = std::holds_alternative<Frame>(*r);
    auto frame = direct ? std::expected<Frame, Error>(std::move(std::get<Frame>(*r)))
                        : frame_from_json(std::get<JsonValue>(*r));
    if (!frame) return frame;
    if (auto ok = validate_frame(*frame); !ok) return std::unexpected(ok.error());
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ScriptRuntime& rt = fuzz::host(kModule, kSource);
    // 'J' is 74, which as an operation would be 74 % 24 = 2. Other bytes, such as 2 or 26, still
    // select that one, so no program is lost to the prefix.
    if (size > 0 && data[0] == 'J') {
        auto json = protocol::parse_json(fuzz::as_text(data + 1, size - 1));
        if (!json) return 0;
        // JSON that parsed is expected to cross into Lua, so an error is reported here, while a
        // program that raises an error is just skipped.
        if (auto r = protected_call(rt, set_value_from_json, &*json); !r) fuzz::fail("frame_path", r.error().text);
    } else {
        // An empty input comes here as well: no operation runs and the stored value is nil.
        Program program{data, size};
        if (auto r = protected_call(rt, build, &program); !r) return 0;
    }
    bool direct = false;
    auto want = reference(rt);
    auto got = fast(rt, direct);
    // Settles acceptance first, so that below there are either two errors or two frames to
    // compare.
    if (want.has_value() != got.has_value()) {
        fuzz::fail("frame_path", want ? "the fast path failed: " + got.error().text
                                      : "the fast path took a frame the reference refuses: " + want.error().text);
    }
    if (!want) {
        if (want.error().text != got.error().text) {
            fuzz::fail("frame_path", "errors differ: " + want.error().text + " / " + got.error().text);
        }
    } else if (!(*want == *got)) {
        fuzz::fail("frame_path", direct ? "the direct reader's frame differs" : "the frames differ");
    }
    return 0;
}
