#include "runtime/data_boundary.hpp"

#include "runtime/lua_reader.hpp"

#include "key_order.h"

// Lua is built as C++ here: include its C headers directly, not lua.hpp.
#include <lauxlib.h>
#include <lua.h>

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tarnwick {

namespace {

// Registry key of the metatable that marks host errors.
const char kHostErrorKey = 0;

using detail::LuaReader;

// lua_to_json's walk: numbers, strings and booleans become values in place; tables become
// arrays or objects by their markers and keys.
class ToJson {
    // Calls f with the number at idx as a long long or a finite double.
    template <class F>
    decltype(auto) with_number(int idx, F&& f) {
        if (lua_isinteger(L_, idx)) return f(static_cast<long long>(lua_tointeger(L_, idx)));
        return f(r_.finite_float(idx));
    }

    // Appends the conversion of the value at idx (at depth) to out, building numbers in
    // place: they are most of a frame's values.
    template <class Out, class... Key>
    void append(Out& out, int idx, int depth, Key&&... key) {
        if (depth <= MAX_DATA_DEPTH && lua_type(L_, idx) == LUA_TNUMBER) {
            with_number(idx, [&](auto n) { out.emplace_back(std::forward<Key>(key)..., n); });
        } else {
            out.emplace_back(std::forward<Key>(key)..., convert(idx, depth));
        }
    }

public:
    explicit ToJson(LuaReader& reader) : r_(reader), L_(reader.state()) {}

    JsonValue convert(int idx, int depth) {
        if (depth > MAX_DATA_DEPTH) r_.refuse(detail::kDepthMessage);
        switch (lua_type(L_, idx)) {
            case LUA_TNIL: return JsonValue();
            case LUA_TBOOLEAN: return JsonValue(static_cast<bool>(lua_toboolean(L_, idx)));
            case LUA_TLIGHTUSERDATA:
                if (lua_touserdata(L_, idx) == nullptr) return JsonValue();
                r_.refuse(detail::kNotDataMessage);
            case LUA_TNUMBER: return with_number(idx, [](auto n) { return JsonValue(n); });
            case LUA_TSTRING: return JsonValue(std::string(r_.checked_string(idx)));
            case LUA_TTABLE: return table(idx, depth);
            default: r_.refuse(detail::kNotDataMessage);
        }
    }

private:
    JsonValue table(int idx, int depth) {
        idx = lua_absindex(L_, idx);
        r_.enter(idx);
        r_.reserve_stack(6);
        JsonValue out = r_.array_marked(idx) ? array(idx, depth) : unmarked(idx, depth);
        r_.leave();
        return out;
    }

    JsonValue array(int idx, int depth) {
        lua_Unsigned m = lua_rawlen(L_, idx);
        JsonArray items;
        items.reserve(static_cast<std::size_t>(m));
        for (lua_Unsigned i = 1; i <= m; ++i) {
            lua_rawgeti(L_, idx, static_cast<lua_Integer>(i));
            append(items, -1, depth + 1);
            lua_pop(L_, 1);
        }
        return JsonValue(std::move(items));
    }

    JsonValue unmarked(int idx, int depth) {
        if (detail::keys_are_a_sequence(L_, idx) && !r_.object_marked(idx)) return array(idx, depth);
        // Members gather in a buffer kept per depth, then move once, in key order, into a
        // vector of the exact size.
        std::vector<JsonMember>& gathered = level(depth);
        gathered.clear();
        lua_pushnil(L_);
        while (lua_next(L_, idx)) {
            std::string key = r_.key_text(-2);
            append(gathered, -1, depth + 1, std::move(key));
            lua_pop(L_, 1);
        }
        const std::vector<std::uint32_t>& order = key_order(gathered);
        std::vector<JsonMember> members;
        members.reserve(order.size());
        for (std::uint32_t i : order) members.push_back(std::move(gathered[i]));
        gathered.clear();
        return JsonValue(JsonObject::from_members(std::move(members)));
    }

    std::vector<JsonMember>& level(int depth) {
        if (levels_.size() <= static_cast<std::size_t>(depth)) levels_.resize(static_cast<std::size_t>(depth) + 1);
        return levels_[static_cast<std::size_t>(depth)];
    }

    // The positions of the members in key byte order, a repeated key keeping only its last
    // one. Tables of one shape come in runs (the commands of a frame), so the last few key
    // sequences and their orders are remembered for the call.
    const std::vector<std::uint32_t>& key_order(const std::vector<JsonMember>& m) {
        for (const Shape& shape : shapes_) {
            if (shape.keys.size() != m.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < m.size() && same; ++i) same = shape.keys[i] == m[i].key;
            if (same) return shape.order;
        }
        Shape& shape = shapes_.size() < kShapes ? shapes_.emplace_back() : shapes_[next_shape_++ % kShapes];
        shape.keys.clear();
        for (const JsonMember& member : m) shape.keys.push_back(member.key);
        std::vector<std::uint32_t>& order = shape.order;
        order.resize(m.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        auto key_of = [&](std::uint32_t i) -> const std::string& { return m[i].key; };
        protocol::sort_by_key(order, key_of);
        protocol::keep_last_of_equal_keys(order, key_of);
        return order;
    }

    struct Shape {
        std::vector<std::string> keys;  // in iteration order
        std::vector<std::uint32_t> order;
    };
    static constexpr std::size_t kShapes = 8;

    LuaReader& r_;
    lua_State* L_;
    std::deque<std::vector<JsonMember>> levels_;  // grows without moving the buffers in use
    std::vector<Shape> shapes_;
    std::size_t next_shape_ = 0;
};

}  // namespace

namespace detail {

void LuaReader::refuse(const char* message) {
    if (mode_ == Mode::decline) throw Declined{};
    raise_host_error(L_, message);
}

void LuaReader::reserve_stack(int n) {
    if (mode_ == Mode::raise) luaL_checkstack(L_, n, "data boundary");
    else if (!lua_checkstack(L_, n)) throw Declined{};
}

bool LuaReader::valid_utf8(const char* s, std::size_t len) { return simdjson::validate_utf8(s, len); }

bool LuaReader::marked(int idx, bool array) {
    if (!lua_getmetatable(L_, idx)) return false;
    const void* mt = lua_topointer(L_, -1);
    for (const Marks& m : marks_) {
        if (m.metatable == mt) {
            lua_pop(L_, 1);
            return array ? m.array : m.object;
        }
    }
    if (!lua_getmetatable(L_, -1)) {
        // No metamethods can answer: these are the raw fields, fixed while no code runs.
        Marks m{mt, lua_getfield(L_, -1, "__json_array") != LUA_TNIL && lua_toboolean(L_, -1), false};
        m.object = lua_getfield(L_, -2, "__json_object") != LUA_TNIL && lua_toboolean(L_, -1);
        lua_pop(L_, 3);
        marks_.push_back(m);
        return array ? m.array : m.object;
    }
    lua_pop(L_, 1);
    if (mode_ == Mode::decline) {
        lua_pop(L_, 1);
        throw Declined{};
    }
    // Ordinary access may run a metamethod, which may change any table: nothing seen before
    // is trusted afterwards.
    lua_getfield(L_, -1, array ? "__json_array" : "__json_object");
    const bool yes = lua_toboolean(L_, -1);
    lua_pop(L_, 2);
    marks_.clear();
    return yes;
}

std::string LuaReader::key_text(int idx) {
    switch (lua_type(L_, idx)) {
        case LUA_TSTRING: return std::string(checked_string(idx));
        case LUA_TNUMBER: {
            char buf[512];
            if (lua_isinteger(L_, idx)) {
                auto r = std::to_chars(buf, buf + sizeof buf, lua_tointeger(L_, idx));
                return std::string(buf, r.ptr);
            }
            double d = lua_tonumber(L_, idx);
            if (!std::isfinite(d)) refuse(kKeyMessage);
            // Plain decimal, fewest digits that read back (1e-7 -> 0.0000001).
            auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
            return std::string(buf, r.ptr);
        }
        default: refuse(kKeyMessage);
    }
}

void LuaReader::check_key(int idx) {
    switch (lua_type(L_, idx)) {
        case LUA_TSTRING: checked_string(idx); return;
        case LUA_TNUMBER:
            if (!lua_isinteger(L_, idx) && !std::isfinite(lua_tonumber(L_, idx))) refuse(kKeyMessage);
            return;
        default: refuse(kKeyMessage);
    }
}

void LuaReader::check(int idx, int depth) {
    if (depth > MAX_DATA_DEPTH) refuse(kDepthMessage);
    switch (lua_type(L_, idx)) {
        case LUA_TNIL:
        case LUA_TBOOLEAN: return;
        case LUA_TLIGHTUSERDATA:
            if (lua_touserdata(L_, idx) != nullptr) refuse(kNotDataMessage);
            return;
        case LUA_TNUMBER:
            if (!lua_isinteger(L_, idx)) finite_float(idx);
            return;
        case LUA_TSTRING: checked_string(idx); return;
        case LUA_TTABLE: check_table(lua_absindex(L_, idx), depth); return;
        default: refuse(kNotDataMessage);
    }
}

void LuaReader::check_table(int idx, int depth) {
    enter(idx);
    reserve_stack(6);
    if (array_marked(idx)) {
        const lua_Unsigned m = lua_rawlen(L_, idx);
        for (lua_Unsigned i = 1; i <= m; ++i) {
            lua_rawgeti(L_, idx, static_cast<lua_Integer>(i));
            check(-1, depth + 1);
            lua_pop(L_, 1);
        }
    } else {
        // As an array or as an object, every value is converted; as an array every key is an
        // integer, so checking every key as an object's loses nothing.
        lua_pushnil(L_);
        while (lua_next(L_, idx)) {
            check_key(-2);
            check(-1, depth + 1);
            lua_pop(L_, 1);
        }
    }
    leave();
}

bool keys_are_a_sequence(lua_State* L, int idx) {
    // Keys exactly 1..n; the first key that is not a positive integer settles it.
    lua_Integer count = 0;
    lua_Integer max_key = 0;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        lua_pop(L, 1);
        ++count;
        lua_Integer k = 0;
        if (!lua_isinteger(L, -1) || (k = lua_tointeger(L, -1)) < 1) {
            lua_pop(L, 1);
            return false;
        }
        max_key = std::max(max_key, k);
    }
    return count > 0 && max_key == count;
}

JsonValue convert_value(LuaReader& reader, int idx, int depth) {
    ToJson conv(reader);
    return conv.convert(lua_absindex(reader.state(), idx), depth);
}

}  // namespace detail

namespace {

// json_to_lua's walk. The two marker names sit in stack slots for the whole call, so each
// table's own metatable is built with raw sets and no name lookups.
class ToLua {
public:
    explicit ToLua(lua_State* L) : L_(L) {
        luaL_checkstack(L_, 6, "data boundary");
        lua_pushliteral(L_, "__json_array");
        array_key_ = lua_gettop(L_);
        lua_pushliteral(L_, "__json_object");
        object_key_ = lua_gettop(L_);
    }

    // Pushes the value in place of the two names.
    void push_result(const JsonValue& v) {
        push(v);
        lua_copy(L_, -1, array_key_);
        lua_settop(L_, array_key_);
    }

private:
    void mark(int key) {
        lua_createtable(L_, 0, 1);
        lua_pushvalue(L_, key);
        lua_pushboolean(L_, 1);
        lua_rawset(L_, -3);
        lua_setmetatable(L_, -2);
    }

    void push(const JsonValue& v) {
        switch (v.kind()) {
            case JsonKind::Null: lua_pushnil(L_); return;
            case JsonKind::Bool: lua_pushboolean(L_, *v.get_bool()); return;
            case JsonKind::Int: lua_pushinteger(L_, std::get<std::int64_t>(v.storage())); return;
            case JsonKind::Uint: {
                std::uint64_t u = std::get<std::uint64_t>(v.storage());
                if (u <= static_cast<std::uint64_t>(LUA_MAXINTEGER)) lua_pushinteger(L_, static_cast<lua_Integer>(u));
                else lua_pushnumber(L_, static_cast<lua_Number>(u));
                return;
            }
            case JsonKind::Double: lua_pushnumber(L_, std::get<double>(v.storage())); return;
            case JsonKind::String: {
                const std::string& s = *v.get_string();
                lua_pushlstring(L_, s.data(), s.size());
                return;
            }
            case JsonKind::Array: {
                luaL_checkstack(L_, 4, "data boundary");
                const JsonArray& a = *v.get_array();
                lua_createtable(L_, static_cast<int>(std::min<std::size_t>(a.size(), INT32_MAX)), 0);
                lua_Integer i = 0;
                for (const JsonValue& item : a) {
                    ++i;
                    if (item.is_null()) continue;  // a hole at its index
                    push(item);
                    lua_rawseti(L_, -2, i);
                }
                mark(array_key_);
                return;
            }
            case JsonKind::Object: {
                luaL_checkstack(L_, 4, "data boundary");
                const JsonObject& o = *v.get_object();
                lua_createtable(L_, 0, static_cast<int>(std::min<std::size_t>(o.size(), INT32_MAX)));
                for (const JsonMember& m : o) {
                    if (m.value.is_null()) continue;  // the key stays absent
                    lua_pushlstring(L_, m.key.data(), m.key.size());
                    push(m.value);
                    lua_rawset(L_, -3);
                }
                mark(object_key_);
                return;
            }
        }
    }

    lua_State* L_;
    int array_key_ = 0;
    int object_key_ = 0;
};

}  // namespace

JsonValue lua_to_json(lua_State* L, int idx) {
    LuaReader reader(L, LuaReader::Mode::raise);
    return detail::convert_value(reader, idx, 0);
}

void json_to_lua(lua_State* L, const JsonValue& v) { ToLua(L).push_result(v); }

void raise_host_error(lua_State* L, std::string_view message) {
    lua_createtable(L, 1, 0);
    lua_pushlstring(L, message.data(), message.size());
    lua_rawseti(L, -2, 1);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kHostErrorKey) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kHostErrorKey);
    }
    lua_setmetatable(L, -2);
    lua_error(L);
    // lua_error does not return; the Lua build is C++, so this unwinds with an exception.
    std::abort();
}

const char* host_error_message(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return nullptr;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kHostErrorKey);
    bool ours = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    if (!ours) return nullptr;
    lua_rawgeti(L, idx, 1);
    const char* s = lua_tostring(L, -1);
    lua_pop(L, 1);  // the string stays alive: the error table holds it
    return s;
}

}  // namespace tarnwick
