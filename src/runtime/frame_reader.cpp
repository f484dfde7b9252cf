#include "runtime/frame_reader.hpp"

// Lua is built as C++ here: include its C headers directly, not lua.hpp.
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include "runtime/data_boundary.hpp"
#include "runtime/lua_reader.hpp"
#include "runtime/script_state.hpp"

namespace tarnwick {

namespace {

using detail::Declined;
using detail::LuaReader;

// Every name the reader matches, as interned Lua strings compared by identity.
enum Key : int {
    k_width, k_height, k_commands, k_overlay, k_lightmap, k_title, k_ui, k_layout, k_mode, k_text_input,
    k_requests, k_open_url, k_world, k_save_settings, k_quit, k_restart,
    k_kind, k_x, k_y, k_w, k_h, k_uv, k_color, k_image, k_text, k_scale, k_font,
    k_sprite, k_rect, k_backdrop, k_ui_scale, k_integer, k_pixels,
    k_count
};
constexpr std::array<const char*, k_count> kKeyNames = {
    "width", "height", "commands", "overlay", "lightmap", "title", "ui", "layout", "mode", "textInput",
    "requests", "openUrl", "world", "saveSettings", "quit", "restart",
    "kind", "x", "y", "w", "h", "uv", "color", "image", "text", "scale", "font",
    "sprite", "rect", "backdrop", "uiScale", "integer", "pixels"};

// The members each record reads, in the order they are tried.
constexpr Key kFrameKeys[] = {k_commands, k_width, k_height, k_ui, k_layout, k_lightmap, k_title, k_mode,
                              k_text_input, k_overlay, k_requests, k_world, k_open_url, k_save_settings,
                              k_quit, k_restart};
constexpr Key kCommandKeys[] = {k_x, k_y, k_w, k_h, k_uv, k_color, k_kind, k_text, k_scale, k_font, k_image};
constexpr Key kUiKeys[] = {k_width, k_height, k_commands, k_backdrop};
constexpr Key kLayoutKeys[] = {k_ui_scale, k_world};
constexpr Key kWorldRectKeys[] = {k_x, k_y, k_w, k_h, k_scale, k_integer};
constexpr Key kLightmapKeys[] = {k_width, k_height, k_pixels};

// Registry key of the userdata holding the names' identities (its user value anchors them).
const char kFrameKeysKey = 0;

struct FrameKeys {
    const void* id[k_count];
};

template <std::size_t N>
constexpr unsigned bit_of(const Key (&fields)[N], Key k) {
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i] == k) return 1u << i;
    }
    return 0;
}

class FrameReader {
public:
    FrameReader(lua_State* L, const FrameKeys& keys) : r_(L, LuaReader::Mode::decline), L_(L), keys_(keys) {}

    Frame read(int idx) {
        Frame f;
        unsigned seen = record(idx, 0, kFrameKeys, [&](Key k, int v, int d) {
            switch (k) {
                case k_width: f.width = u32(v); return;
                case k_height: f.height = u32(v); return;
                case k_commands: commands(v, d, f.commands); return;
                case k_overlay: commands(v, d, f.overlay); return;
                case k_lightmap: lightmap(v, d, f.lightmap.emplace()); return;
                case k_title: f.title = string(v); return;
                case k_ui: ui(v, d, f.ui.emplace()); return;
                case k_layout: layout(v, d, f.layout.emplace()); return;
                case k_mode: f.mode = string(v); return;
                case k_text_input: f.text_input = boolean(v); return;
                case k_requests: json_list(v, d, f.requests); return;
                case k_open_url: f.open_url = string(v); return;
                case k_world: json_list(v, d, f.world); return;
                case k_save_settings: {
                    JsonValue s = detail::convert_value(r_, v, d);
                    if (!s.is_null()) f.save_settings = std::move(s);
                    return;
                }
                case k_quit: f.quit = boolean(v); return;
                default: f.restart = boolean(v); return;
            }
        });
        require(seen, bit_of(kFrameKeys, k_width) | bit_of(kFrameKeys, k_height) | bit_of(kFrameKeys, k_commands));
        return f;
    }

private:
    [[noreturn]] static void decline() { throw Declined{}; }
    static void require(unsigned seen, unsigned required) {
        if ((seen & required) != required) decline();
    }

    // Visits the members of the record (an object-form table) at idx, at depth: on_field(key,
    // value index, value depth) for the names in `fields`, the boundary's checks for every
    // other member. Gives the bits of the fields seen.
    template <std::size_t N, class OnField>
    unsigned record(int idx, int depth, const Key (&fields)[N], OnField&& on_field) {
        if (lua_type(L_, idx) != LUA_TTABLE) decline();
        // Enough for the members' own lists of numbers as well.
        r_.reserve_stack(kRecordSlots);
        return members(idx, lua_gettop(L_), depth, fields, on_field);
    }

    // record's walk of the table at idx, for a caller that knows the stack's top and has
    // made the room.
    template <std::size_t N, class OnField>
    unsigned members(int idx, int top, int depth, const Key (&fields)[N], OnField&& on_field) {
        r_.enter(idx);
        // The array form fills fields by position; the reference path reads it.
        if (r_.array_marked(idx)) decline();
        unsigned seen = 0;
        const int value = top + 2;
        lua_pushnil(L_);
        while (lua_next(L_, idx)) {
            const void* id = lua_topointer(L_, -2);
            std::size_t i = 0;
            while (i < N && keys_.id[fields[i]] != id) ++i;
            // Only a string is one of the names (a light userdata may hold any address).
            if (i < N && lua_type(L_, -2) != LUA_TSTRING) i = N;
            if (i < N) {
                on_field(fields[i], value, depth + 1);
                seen |= 1u << i;
            } else {
                r_.check_key(-2);
                r_.check(value, depth + 1);
            }
            lua_settop(L_, value - 1);
        }
        r_.leave();
        return seen;
    }

    // Enters the list at idx (a table lua_to_json makes an array of) and gives its length.
    lua_Unsigned open_list(int idx) {
        if (lua_type(L_, idx) != LUA_TTABLE) decline();
        r_.enter(idx);
        r_.reserve_stack(kBatch + 4);
        if (!r_.converts_to_array(idx)) decline();
        return lua_rawlen(L_, idx);
    }

    // Any number: an integer converts to the double lua_to_json would build, and an integer
    // is always finite as a double.
    float number(int idx) { return narrow_to_f32(r_.finite_float(idx)); }
    float f32(int idx) {
        if (lua_type(L_, idx) != LUA_TNUMBER) decline();
        return number(idx);
    }
    std::uint32_t u32(int idx) {
        if (!lua_isinteger(L_, idx)) decline();
        const lua_Integer v = lua_tointeger(L_, idx);
        if (v < 0 || v > static_cast<lua_Integer>(std::numeric_limits<std::uint32_t>::max())) decline();
        return static_cast<std::uint32_t>(v);
    }
    bool boolean(int idx) {
        if (lua_type(L_, idx) != LUA_TBOOLEAN) decline();
        return lua_toboolean(L_, idx);
    }
    std::string string(int idx) {
        if (lua_type(L_, idx) != LUA_TSTRING) decline();
        return std::string(r_.checked_string(idx));
    }

    // Exactly N numbers (uv, color), on the stack room of the record that holds them.
    // Drawers share these lists between commands, and no script code runs while a frame is
    // read, so a list read once gives the same numbers again: they are remembered by the
    // table's identity. Its place on the path needs no new look: a table of exactly N
    // numbers can neither be nor hold a frame, a record or a command list, so a frame in
    // which it closes a cycle is declined at one of those.
    template <std::size_t N>
    void floats(int idx, std::array<float, N>& out) {
        static_assert(N + 2 <= kRecordSlots && N <= kRememberedFloats);
        const void* id = lua_topointer(L_, idx);
        Remembered& slot = remembered_[slot_of(id)];
        if (slot.table == id && slot.count == N) {
            std::copy_n(slot.values.begin(), N, out.begin());
            return;
        }
        r_.enter(idx);
        if (!r_.converts_to_array(idx) || lua_rawlen(L_, idx) != N) decline();
        for (std::size_t i = 0; i < N; ++i) {
            if (lua_rawgeti(L_, idx, static_cast<lua_Integer>(i + 1)) != LUA_TNUMBER) decline();
        }
        for (std::size_t i = 0; i < N; ++i) out[i] = number(-static_cast<int>(N - i));
        lua_pop(L_, static_cast<int>(N));
        r_.leave();
        slot.table = id;
        slot.count = N;
        std::copy_n(out.begin(), N, slot.values.begin());
    }

    void commands(int idx, int depth, std::vector<Command>& out) {
        const lua_Unsigned m = open_list(idx);
        out.clear();
        out.reserve(static_cast<std::size_t>(m));
        // Each command in the slot above the list, within the room open_list made.
        static_assert(1 + kRecordSlots <= kBatch + 4);
        const int slot = lua_gettop(L_) + 1;
        for (lua_Unsigned i = 1; i <= m; ++i) {
            if (lua_rawgeti(L_, idx, static_cast<lua_Integer>(i)) != LUA_TTABLE) decline();
            command(slot, depth + 1, out);
            lua_settop(L_, slot - 1);
        }
        r_.leave();
    }

    void command(int idx, int depth, std::vector<Command>& out) {
        enum Bit : unsigned { x = 1, y = 2, w = 4, h = 8, uv = 16, color = 32, kind = 64, text = 128, scale = 256,
                              font = 512, image = 1024 };
        static_assert(bit_of(kCommandKeys, k_image) == image && bit_of(kCommandKeys, k_x) == x);
        float fx = 0, fy = 0, fw = 0, fh = 0, fscale = 1.0f;
        Uv fuv{};
        Color fcolor{};
        std::string_view ftext, fimage;
        std::optional<std::string_view> ffont;
        Key fkind = k_count;
        // A member that one variant reads and this one may ignore: checked, and only an
        // error when the variant turns out to need it.
        unsigned odd = 0;
        auto f32_or_odd = [&](int v, int d, float& out, unsigned bit) {
            if (lua_type(L_, v) == LUA_TNUMBER) {
                out = number(v);
            } else {
                r_.check(v, d);
                odd |= bit;
            }
        };
        auto string_or_odd = [&](int v, int d, std::string_view& out, unsigned bit) {
            if (lua_type(L_, v) == LUA_TSTRING) {
                out = r_.checked_string(v);
            } else {
                r_.check(v, d);
                odd |= bit;
            }
        };
        auto floats_or_odd = [&](int v, int d, auto& out, unsigned bit) {
            if (lua_type(L_, v) == LUA_TTABLE) {
                floats(v, out);
            } else {
                r_.check(v, d);
                odd |= bit;
            }
        };
        const unsigned seen = members(idx, idx, depth, kCommandKeys, [&](Key k, int v, int d) {
            switch (k) {
                case k_x: f32_or_odd(v, d, fx, x); return;
                case k_y: f32_or_odd(v, d, fy, y); return;
                case k_w: f32_or_odd(v, d, fw, w); return;
                case k_h: f32_or_odd(v, d, fh, h); return;
                case k_scale: f32_or_odd(v, d, fscale, scale); return;
                case k_uv: floats_or_odd(v, d, fuv, uv); return;
                case k_color: floats_or_odd(v, d, fcolor, color); return;
                case k_kind: {
                    if (lua_type(L_, v) != LUA_TSTRING) decline();
                    const void* id = lua_topointer(L_, v);
                    for (Key known : {k_sprite, k_rect, k_image, k_text}) {
                        if (keys_.id[known] == id) fkind = known;
                    }
                    if (fkind == k_count) decline();
                    return;
                }
                case k_text: string_or_odd(v, d, ftext, text); return;
                case k_image: string_or_odd(v, d, fimage, image); return;
                default:
                    if (lua_type(L_, v) == LUA_TSTRING) {
                        ffont = r_.checked_string(v);
                    } else {
                        r_.check(v, d);
                        odd |= font;
                    }
                    return;
            }
        });
        auto need = [&](unsigned bits) {
            if ((seen & bits) != bits || (odd & bits) != 0) decline();
        };
        need(kind);
        switch (fkind) {
            case k_sprite:
                need(x | y | w | h | uv | color);
                out.emplace_back(SpriteCommand{fx, fy, fw, fh, fuv, fcolor});
                return;
            case k_rect:
                need(x | y | w | h | color);
                out.emplace_back(RectCommand{fx, fy, fw, fh, fcolor});
                return;
            case k_image:
                need(image | x | y | w | h | uv | color);
                out.emplace_back(ImageCommand{std::string(fimage), fx, fy, fw, fh, fuv, fcolor});
                return;
            default: {
                need(text | x | y | color);
                if (odd & (scale | font)) decline();
                TextCommand t{std::string(ftext), fx, fy, fcolor, fscale, std::nullopt};
                if (ffont) t.font.emplace(*ffont);
                out.emplace_back(std::move(t));
                return;
            }
        }
    }

    void ui(int idx, int depth, UiLayer& out) {
        unsigned seen = record(idx, depth, kUiKeys, [&](Key k, int v, int d) {
            switch (k) {
                case k_width: out.width = f32(v); return;
                case k_height: out.height = f32(v); return;
                case k_commands: commands(v, d, out.commands); return;
                default: commands(v, d, out.backdrop); return;
            }
        });
        require(seen, 0b0111);
    }

    void layout(int idx, int depth, FrameLayout& out) {
        unsigned seen = record(idx, depth, kLayoutKeys, [&](Key k, int v, int d) {
            if (k == k_ui_scale) out.ui_scale = f32(v);
            else world_rect(v, d, out.world);
        });
        require(seen, 0b11);
    }

    void world_rect(int idx, int depth, WorldRect& out) {
        unsigned seen = record(idx, depth, kWorldRectKeys, [&](Key k, int v, int) {
            switch (k) {
                case k_x: out.x = f32(v); return;
                case k_y: out.y = f32(v); return;
                case k_w: out.w = f32(v); return;
                case k_h: out.h = f32(v); return;
                case k_scale: out.scale = f32(v); return;
                default: out.integer = boolean(v); return;
            }
        });
        require(seen, 0b011111);
    }

    void lightmap(int idx, int depth, Lightmap& out) {
        unsigned seen = record(idx, depth, kLightmapKeys, [&](Key k, int v, int) {
            switch (k) {
                case k_width: out.width = u32(v); return;
                case k_height: out.height = u32(v); return;
                default: bytes(v, out.pixels); return;
            }
        });
        require(seen, 0b111);
    }

    // Integers 0..255, read in batches so the stack is reset once per batch.
    void bytes(int idx, std::vector<std::uint8_t>& out) {
        const lua_Unsigned m = open_list(idx);
        out.resize(static_cast<std::size_t>(m));
        for (lua_Unsigned i = 0; i < m;) {
            const int n = static_cast<int>(std::min<lua_Unsigned>(kBatch, m - i));
            for (int j = 1; j <= n; ++j) lua_rawgeti(L_, idx, static_cast<lua_Integer>(i) + j);
            for (int j = -n; j < 0; ++j, ++i) {
                lua_Integer v = 0;
                if (!lua_isinteger(L_, j) || (v = lua_tointeger(L_, j)) < 0 || v > 255) decline();
                out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
            }
            lua_pop(L_, n);
        }
        r_.leave();
    }

    // A list of JSON values passed on unchanged (requests, world operations).
    void json_list(int idx, int depth, std::vector<JsonValue>& out) {
        JsonValue v = detail::convert_value(r_, idx, depth);
        JsonArray* items = v.get_array();
        if (!items) decline();
        out = std::move(*items);
    }

    static constexpr int kBatch = 32;
    static constexpr int kRecordSlots = 12;
    static constexpr std::size_t kRememberedLists = 256;
    static constexpr std::size_t kRememberedFloats = 8;

    // The slot of a table's address: the top bits of a multiplicative hash, as the
    // allocator may place tables at any regular stride.
    static std::size_t slot_of(const void* table) {
        static_assert(kRememberedLists == 256);
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 56);
    }

    // A list of numbers floats has read, by the table's address.
    struct Remembered {
        const void* table = nullptr;
        std::size_t count = 0;
        std::array<float, kRememberedFloats> values{};
    };

    LuaReader r_;
    lua_State* L_;
    const FrameKeys& keys_;
    std::array<Remembered, kRememberedLists> remembered_{};
};

struct FrameCall {
    std::optional<Frame> frame;
};

bool take_frame(lua_State* L, void* ud) {
    auto* call = static_cast<FrameCall*>(ud);
    call->frame = read_frame(L, -1);
    return call->frame.has_value();
}

}  // namespace

std::optional<Frame> read_frame(lua_State* L, int idx) {
    const int top = lua_gettop(L);
    idx = lua_absindex(L, idx);
    if (!lua_checkstack(L, 4)) return std::nullopt;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kFrameKeysKey);
    const auto* keys = static_cast<const FrameKeys*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (keys == nullptr) return std::nullopt;
    try {
        FrameReader reader(L, *keys);
        Frame frame = reader.read(idx);
        lua_settop(L, top);
        return frame;
    } catch (const Declined&) {
    } catch (const std::exception&) {
        // Out of native memory, for one: the reference path meets it in its own way.
    }
    lua_settop(L, top);
    return std::nullopt;
}

void prepare_frame_reader(lua_State* L) {
    luaL_checkstack(L, 4, "frame reader");
    auto* keys = static_cast<FrameKeys*>(lua_newuserdatauv(L, sizeof(FrameKeys), 1));
    lua_createtable(L, k_count, 0);
    for (int i = 0; i < k_count; ++i) {
        lua_pushstring(L, kKeyNames[static_cast<std::size_t>(i)]);
        keys->id[i] = lua_topointer(L, -1);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setiuservalue(L, -2, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kFrameKeysKey);
}

std::expected<std::variant<Frame, JsonValue>, Error> call_frame_function(ScriptRuntime& runtime,
                                                                         std::string_view module,
                                                                         std::string_view function,
                                                                         std::span<const JsonValue> arguments) {
    FrameCall call;
    auto result = call_module_function(runtime, module, function, arguments, take_frame, &call);
    if (!result) return std::unexpected(std::move(result.error()));
    if (call.frame) return std::move(*call.frame);
    return std::move(*result);
}

}  // namespace tarnwick
