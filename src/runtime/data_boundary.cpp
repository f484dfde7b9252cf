#include "runtime/data_boundary.hpp"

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

constexpr const char* kDepthMessage = "Dados Lua excedem a profundidade permitida";
constexpr const char* kNotDataMessage = "A fronteira aceita dados, não funções ou objetos do host";
constexpr const char* kNonFiniteMessage = "Número Lua não finito na fronteira de dados";
constexpr const char* kCycleMessage = "Referência cíclica nos dados Lua";
constexpr const char* kKeyMessage = "Chave Lua não serializável";
constexpr const char* kUtf8Message = "error converting Lua string to text: invalid UTF-8";

// True when the metatable of the table at idx has a true `field` (ordinary access).
bool marked(lua_State* L, int idx, const char* field) {
    if (!lua_getmetatable(L, idx)) return false;
    lua_getfield(L, -1, field);
    bool yes = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return yes;
}

class ToJson {
    // Calls f with the number at idx as a long long or a finite double.
    template <class F>
    decltype(auto) with_number(int idx, F&& f) {
        if (lua_isinteger(L_, idx)) return f(static_cast<long long>(lua_tointeger(L_, idx)));
        double d = lua_tonumber(L_, idx);
        if (!std::isfinite(d)) raise_host_error(L_, kNonFiniteMessage);
        return f(d);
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
    explicit ToJson(lua_State* L) : L_(L) {}

    JsonValue convert(int idx, int depth) {
        if (depth > MAX_DATA_DEPTH) raise_host_error(L_, kDepthMessage);
        switch (lua_type(L_, idx)) {
            case LUA_TNIL: return JsonValue();
            case LUA_TBOOLEAN: return JsonValue(static_cast<bool>(lua_toboolean(L_, idx)));
            case LUA_TLIGHTUSERDATA:
                if (lua_touserdata(L_, idx) == nullptr) return JsonValue();
                raise_host_error(L_, kNotDataMessage);
            case LUA_TNUMBER: return with_number(idx, [](auto n) { return JsonValue(n); });
            case LUA_TSTRING: return JsonValue(std::string(checked_string(idx)));
            case LUA_TTABLE: return table(idx, depth);
            default: raise_host_error(L_, kNotDataMessage);
        }
    }

private:
    std::string_view checked_string(int idx) {
        std::size_t len = 0;
        const char* s = lua_tolstring(L_, idx, &len);
        // Most keys and texts are short ASCII; the full check only when a byte is not.
        std::size_t i = 0;
        while (i < len && static_cast<unsigned char>(s[i]) < 0x80) ++i;
        if (i < len && !simdjson::validate_utf8(s + i, len - i)) raise_host_error(L_, kUtf8Message);
        return {s, len};
    }

    JsonValue table(int idx, int depth) {
        idx = lua_absindex(L_, idx);
        const void* id = lua_topointer(L_, idx);
        if (std::find(path_.begin(), path_.end(), id) != path_.end()) raise_host_error(L_, kCycleMessage);
        luaL_checkstack(L_, 6, "data boundary");
        path_.push_back(id);
        JsonValue out = marked(L_, idx, "__json_array") ? array(idx, depth) : unmarked(idx, depth);
        path_.pop_back();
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
        // Keys exactly 1..n make an array unless the table is object-marked; the first key
        // that is not a positive integer settles it as an object.
        lua_Integer count = 0;
        lua_Integer max_key = 0;
        bool all_positive_integers = true;
        lua_pushnil(L_);
        while (lua_next(L_, idx)) {
            lua_pop(L_, 1);
            ++count;
            lua_Integer k = 0;
            if (!lua_isinteger(L_, -1) || (k = lua_tointeger(L_, -1)) < 1) {
                all_positive_integers = false;
                lua_pop(L_, 1);
                break;
            }
            max_key = std::max(max_key, k);
        }
        if (count > 0 && all_positive_integers && max_key == count && !marked(L_, idx, "__json_object")) {
            return array(idx, depth);
        }
        // Members gather in a buffer kept per depth, then move once, in key order, into a
        // vector of the exact size.
        std::vector<JsonMember>& gathered = level(depth);
        gathered.clear();
        lua_pushnil(L_);
        while (lua_next(L_, idx)) {
            std::string key = key_text(-2);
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
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return m[a].key < m[b].key; });
        std::size_t out = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i + 1 < order.size() && m[order[i]].key == m[order[i + 1]].key) continue;  // a later one replaces it
            order[out++] = order[i];
        }
        order.resize(out);
        return order;
    }

    std::string key_text(int idx) {
        switch (lua_type(L_, idx)) {
            case LUA_TSTRING: return std::string(checked_string(idx));
            case LUA_TNUMBER: {
                char buf[512];
                if (lua_isinteger(L_, idx)) {
                    auto r = std::to_chars(buf, buf + sizeof buf, lua_tointeger(L_, idx));
                    return std::string(buf, r.ptr);
                }
                double d = lua_tonumber(L_, idx);
                if (!std::isfinite(d)) raise_host_error(L_, kKeyMessage);
                // Plain decimal, fewest digits that read back (1e-7 -> 0.0000001).
                auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
                return std::string(buf, r.ptr);
            }
            default: raise_host_error(L_, kKeyMessage);
        }
    }

    struct Shape {
        std::vector<std::string> keys;  // in iteration order
        std::vector<std::uint32_t> order;
    };
    static constexpr std::size_t kShapes = 8;

    lua_State* L_;
    std::vector<const void*> path_;
    std::deque<std::vector<JsonMember>> levels_;  // grows without moving the buffers in use
    std::vector<Shape> shapes_;
    std::size_t next_shape_ = 0;
};

void set_marker(lua_State* L, const char* field) {
    lua_createtable(L, 0, 1);
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, field);
    lua_setmetatable(L, -2);
}

void push_value(lua_State* L, const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::Null: lua_pushnil(L); return;
        case JsonKind::Bool: lua_pushboolean(L, *v.get_bool()); return;
        case JsonKind::Int: lua_pushinteger(L, std::get<std::int64_t>(v.storage())); return;
        case JsonKind::Uint: {
            std::uint64_t u = std::get<std::uint64_t>(v.storage());
            if (u <= static_cast<std::uint64_t>(LUA_MAXINTEGER)) lua_pushinteger(L, static_cast<lua_Integer>(u));
            else lua_pushnumber(L, static_cast<lua_Number>(u));
            return;
        }
        case JsonKind::Double: lua_pushnumber(L, std::get<double>(v.storage())); return;
        case JsonKind::String: {
            const std::string& s = *v.get_string();
            lua_pushlstring(L, s.data(), s.size());
            return;
        }
        case JsonKind::Array: {
            luaL_checkstack(L, 4, "data boundary");
            const JsonArray& a = *v.get_array();
            lua_createtable(L, static_cast<int>(std::min<std::size_t>(a.size(), INT32_MAX)), 0);
            lua_Integer i = 0;
            for (const JsonValue& item : a) {
                ++i;
                if (item.is_null()) continue;  // a hole at its index
                push_value(L, item);
                lua_rawseti(L, -2, i);
            }
            set_marker(L, "__json_array");
            return;
        }
        case JsonKind::Object: {
            luaL_checkstack(L, 4, "data boundary");
            const JsonObject& o = *v.get_object();
            lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(o.size(), INT32_MAX)));
            for (const JsonMember& m : o) {
                if (m.value.is_null()) continue;  // the key stays absent
                lua_pushlstring(L, m.key.data(), m.key.size());
                push_value(L, m.value);
                lua_rawset(L, -3);
            }
            set_marker(L, "__json_object");
            return;
        }
    }
}

}  // namespace

JsonValue lua_to_json(lua_State* L, int idx) {
    ToJson conv(L);
    return conv.convert(lua_absindex(L, idx), 0);
}

void json_to_lua(lua_State* L, const JsonValue& v) { push_value(L, v); }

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
