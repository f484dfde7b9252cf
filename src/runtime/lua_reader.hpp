// Reading script values off the stack with the data boundary's refusals: shared by
// lua_to_json and the direct frame reader. Runtime-internal.
#pragma once

// Lua is built as C++ here: include its C headers directly, not lua.hpp.
#include <lua.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"

namespace tarnwick::detail {

inline constexpr const char* kDepthMessage = "Dados Lua excedem a profundidade permitida";
inline constexpr const char* kNotDataMessage = "A fronteira aceita dados, não funções ou objetos do host";
inline constexpr const char* kNonFiniteMessage = "Número Lua não finito na fronteira de dados";
inline constexpr const char* kCycleMessage = "Referência cíclica nos dados Lua";
inline constexpr const char* kKeyMessage = "Chave Lua não serializável";
inline constexpr const char* kUtf8Message = "error converting Lua string to text: invalid UTF-8";

// Thrown instead of a refusal by a reader that declines: the caller then takes the
// reference conversion, which gives the refusal in its own order.
struct Declined {};

// True when the table at idx has keys exactly 1..n, n > 0 (raw iteration).
bool keys_are_a_sequence(lua_State* L, int idx);

class LuaReader {
public:
    enum class Mode { raise, decline };

    LuaReader(lua_State* L, Mode mode) : L_(L), mode_(mode) {}

    lua_State* state() const { return L_; }

    // Raises the host error, or throws Declined.
    [[noreturn]] void refuse(const char* message);

    // Whether the table at idx is array- or object-marked. Read through the metatable with
    // ordinary access; a metatable without a metatable of its own cannot run code, so its
    // two markers are read once per call and remembered by identity. Any other metatable is
    // read every time (and a declining reader declines), and what was remembered is
    // forgotten, because the code it ran may have changed anything.
    bool array_marked(int idx) { return marked(idx, true); }
    bool object_marked(int idx) { return marked(idx, false); }

    // Room for n more stack slots, or the refusal (raise: the interpreter's own error).
    void reserve_stack(int n);

    // Whether lua_to_json makes an array of the table at idx: array-marked, or keys exactly
    // 1..n without an object mark.
    bool converts_to_array(int idx) {
        return array_marked(idx) || (keys_are_a_sequence(L_, idx) && !object_marked(idx));
    }

    // The string at idx (a Lua string), refused when it is not UTF-8.
    std::string_view checked_string(int idx) {
        std::size_t len = 0;
        const char* s = lua_tolstring(L_, idx, &len);
        // Most keys and texts are short ASCII; the full check only when a byte is not.
        std::size_t i = 0;
        while (i < len && static_cast<unsigned char>(s[i]) < 0x80) ++i;
        if (i < len && !valid_utf8(s + i, len - i)) refuse(kUtf8Message);
        return {s, len};
    }

    // The number at idx as a long long or a finite double, refused when non-finite.
    double finite_float(int idx) {
        double d = lua_tonumber(L_, idx);
        if (!std::isfinite(d)) refuse(kNonFiniteMessage);
        return d;
    }

    // The path from the root to the table being read: a table met again on it is a cycle.
    void enter(int idx) {
        const void* id = lua_topointer(L_, idx);
        for (const void* p : path_) {
            if (p == id) refuse(kCycleMessage);
        }
        path_.push_back(id);
    }
    void leave() { path_.pop_back(); }

    // A key's text (strings must be UTF-8; integers in decimal; finite floats in plain
    // decimal); refused for any other key.
    std::string key_text(int idx);
    // The same refusals as key_text without building the text.
    void check_key(int idx);

    // The refusals of lua_to_json for the value at idx (at depth), building nothing.
    void check(int idx, int depth);

private:
    static bool valid_utf8(const char* s, std::size_t len);
    bool marked(int idx, bool array);
    void check_table(int idx, int depth);

    struct Marks {
        const void* metatable;
        bool array, object;
    };

    lua_State* L_;
    Mode mode_;
    std::vector<const void*> path_;
    std::vector<Marks> marks_;
};

// Converts the value at idx to a JsonValue with a reader's refusals: lua_to_json's walk.
JsonValue convert_value(LuaReader& reader, int idx, int depth);

}  // namespace tarnwick::detail
