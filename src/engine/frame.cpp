/*
 * Decodes a parsed JSON value into a typed Frame, then in a separate step checks its numbers
 * against fixed limits. frame_from_json gives the root to read_record, which matches an object's
 * keys or an array's positions to a layout struct; the layout calls the scalar and list readers,
 * or read_record again for a nested record. The first failure stops the work and travels up
 * unchanged as an Error holding the whole message. Decoding checks shapes and integer ranges only,
 * so infinities and absurd sizes get through it: validate_frame has to pass before the numbers are
 * relied on.
 */
#include "engine/frame.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>

namespace tarnwick {
namespace {

// narrow_to_f32 returns infinities on overflow and the checks below count on NaN failing
// comparisons; both need this float format.
static_assert(std::numeric_limits<float>::is_iec559, "narrowing relies on IEEE 754 floats");

using Status = std::expected<void, Error>;

// ---- messages ----

void append_float(std::string& out, double d) {
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // double.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    const std::string_view text(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
    out += text;
    // A whole number gets ".0" so that it still reads as floating point: 3.0 prints as "3" and
    // becomes "3.0". The 'e' spares exponents such as "1e+30", and the 'n' spares "nan" and "inf".
    if (text.find_first_of(".en") == std::string_view::npos) out += ".0";
}

// Works byte by byte; the unsigned loop variable keeps bytes from 0x80 up out of the control
// range, so multi-byte UTF-8 text is copied unchanged.
void append_quoted(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// How a found value is written in a message.
void append_found(std::string& out, const JsonValue& v) {
    // Scalars show their value, but arrays and objects only their kind, so a large container does
    // not flood the message. Each std::get relies on kind() agreeing with the stored alternative.
    switch (v.kind()) {
        case JsonKind::Null: out += "null"; break;
        case JsonKind::Bool: out += *v.get_bool() ? "boolean `true`" : "boolean `false`"; break;
        case JsonKind::Int: out += "integer `" + std::to_string(std::get<std::int64_t>(v.storage())) + "`"; break;
        case JsonKind::Uint: out += "integer `" + std::to_string(std::get<std::uint64_t>(v.storage())) + "`"; break;
        case JsonKind::Double:
            out += "floating point `";
            append_float(out, std::get<double>(v.storage()));
            out += "`";
            break;
        case JsonKind::String:
            out += "string ";
            append_quoted(out, *v.get_string());
            break;
        case JsonKind::Array: out += "sequence"; break;
        case JsonKind::Object: out += "map"; break;
    }
}

// For a value of the wrong kind: the string "a" where a float belongs gives: invalid type: string
// "a", expected f32.
std::unexpected<Error> invalid_type(const JsonValue& v, std::string_view wanted) {
    std::string text = "invalid type: ";
    append_found(text, v);
    text += ", expected ";
    text += wanted;
    return std::unexpected(Error{std::move(text)});
}

// For an integer that does not fit the target: 300 read as a byte gives "invalid value: integer
// `300`, expected u8".
std::unexpected<Error> invalid_value(const JsonValue& v, std::string_view wanted) {
    std::string text = "invalid value: ";
    append_found(text, v);
    text += ", expected ";
    text += wanted;
    return std::unexpected(Error{std::move(text)});
}

std::unexpected<Error> invalid_length(std::size_t n, std::string_view wanted) {
    return std::unexpected(Error{"invalid length " + std::to_string(n) + ", expected " + std::string(wanted)});
}

std::unexpected<Error> missing_field(std::string_view name) {
    return std::unexpected(Error{"missing field `" + std::string(name) + "`"});
}

// ---- scalars ----

Status read_f32(const JsonValue& v, float& out) {
    // Integers pass through double on their way to float, so any JSON number is accepted.
    // Magnitude is no error here: 1e39 turns into infinity and is left for validate_frame to
    // refuse.
    switch (v.kind()) {
        case JsonKind::Double: out = narrow_to_f32(std::get<double>(v.storage())); return {};
        case JsonKind::Uint: out = narrow_to_f32(static_cast<double>(std::get<std::uint64_t>(v.storage()))); return {};
        case JsonKind::Int: out = narrow_to_f32(static_cast<double>(std::get<std::int64_t>(v.storage()))); return {};
        default: return invalid_type(v, "f32");
    }
}

// Accepts only numbers held as Uint. An Int is refused whatever its value, as an invalid value; a
// floating point number is a type error even when whole, so 5.0 is not taken for 5.
template <class T>
Status read_unsigned(const JsonValue& v, T& out, std::string_view wanted) {
    if (v.kind() == JsonKind::Uint) {
        const std::uint64_t u = std::get<std::uint64_t>(v.storage());
        // The comparison runs in 64 bits before the cast, so 256 read as a byte is refused and
        // does not wrap to 0.
        if (u > std::numeric_limits<T>::max()) return invalid_value(v, wanted);
        out = static_cast<T>(u);
        return {};
    }
    if (v.kind() == JsonKind::Int) return invalid_value(v, wanted);
    return invalid_type(v, wanted);
}

// No coercion: 0, 1 and null are type errors, so a flag has to be left out of an object to keep
// its default.
Status read_bool(const JsonValue& v, bool& out) {
    if (auto b = v.get_bool()) {
        out = *b;
        return {};
    }
    return invalid_type(v, "a boolean");
}

Status read_string(const JsonValue& v, std::string& out) {
    if (const std::string* s = v.get_string()) {
        out = *s;
        return {};
    }
    return invalid_type(v, "a string");
}

// Texts and records in optional fields: null counts as absent.
Status read_opt_string(const JsonValue& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        // The reset matters when a key is repeated: a later null clears the text an earlier member
        // stored.
        out.reset();
        return {};
    }
    // emplace() creates an empty string for the reader to fill. After a failure the optional stays
    // engaged, so callers must drop the record on error.
    return read_string(v, out.emplace());
}

// Reads the elements that fit before judging the length, so a bad element is reported ahead of a
// wrong count. For N = 4, three good numbers give "invalid length 3, expected an array of length
// 4" and five give "invalid length 5, expected 4 elements in sequence".
template <std::size_t N>
Status read_floats(const JsonValue& v, std::array<float, N>& out) {
    // Any N other than 8 is worded as 4; another array length needs its own texts here.
    static constexpr std::string_view kWanted = N == 8 ? "an array of length 8" : "an array of length 4";
    static constexpr std::string_view kInSequence = N == 8 ? "8 elements in sequence" : "4 elements in sequence";
    const JsonArray* a = v.get_array();
    if (!a) return invalid_type(v, kWanted);
    const std::size_t n = a->size() < N ? a->size() : N;
    for (std::size_t i = 0; i < n; ++i) {
        if (auto r = read_f32((*a)[i], out[i]); !r) return r;
    }
    if (a->size() < N) return invalid_length(a->size(), kWanted);
    if (a->size() > N) return invalid_length(a->size(), kInSequence);
    return {};
}

// Copies the elements undecoded, so their content is checked neither here nor in validate_frame.
// Null is refused; an empty array is fine.
Status read_json_list(const JsonValue& v, std::vector<JsonValue>& out) {
    const JsonArray* a = v.get_array();
    if (!a) return invalid_type(v, "a sequence");
    out.assign(a->begin(), a->end());
    return {};
}

Status read_commands(const JsonValue& v, std::vector<Command>& out) {
    const JsonArray* a = v.get_array();
    if (!a) return invalid_type(v, "a sequence");
    // Clearing first makes a repeated key replace the earlier list rather than extend it.
    out.clear();
    out.reserve(a->size());
    for (const JsonValue& item : *a) {
        auto c = command_from_json(item);
        // One bad command fails the whole list, and the message does not say which position it
        // had.
        if (!c) return std::unexpected(std::move(c.error()));
        out.push_back(std::move(*c));
    }
    return {};
}

// Sizes the output first and fills it in place. Whether the count suits the lightmap's width and
// height is checked later, in validate_frame.
Status read_bytes(const JsonValue& v, std::vector<std::uint8_t>& out) {
    const JsonArray* a = v.get_array();
    if (!a) return invalid_type(v, "a sequence");
    out.resize(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
        if (auto r = read_unsigned((*a)[i], out[i], "u8"); !r) return r;
    }
    return {};
}

// ---- records ----
//
// A record layout names its fields in declared order (the array form fills them in that
// order), how many of the leading fields an array must reach, which fields an object must
// hold, and how one field is read.

template <class Fields, class Rec>
Status read_record(const JsonValue& v, Rec& out) {
    constexpr std::size_t kCount = Fields::names.size();
    if (const JsonObject* obj = v.get_object()) {
        // One bit per field index, so a layout can have no more fields than unsigned has bits;
        // Frame, the largest, has 16.
        unsigned seen = 0;
        for (const JsonMember& m : *obj) {
            // A key that matches no name is skipped silently, and a repeated key is read again,
            // with the last value winning.
            for (std::size_t i = 0; i < kCount; ++i) {
                if (m.key == Fields::names[i]) {
                    if (auto r = Fields::read(out, i, m.value); !r) return r;
                    seen |= 1u << i;
                    break;
                }
            }
        }
        // Runs after all members are read, so a bad value is reported before a missing field. Of
        // several missing fields the first in declared order is named.
        for (std::size_t i = 0; i < kCount; ++i) {
            if ((Fields::required >> i & 1u) && !(seen >> i & 1u)) return missing_field(Fields::names[i]);
        }
        return {};
    }
    if (const JsonArray* a = v.get_array()) {
        // Array elements have no names: position i is field i. Surplus elements are not read, only
        // counted below.
        const std::size_t n = a->size() < kCount ? a->size() : kCount;
        for (std::size_t i = 0; i < n; ++i) {
            if (auto r = Fields::read(out, i, (*a)[i]); !r) return r;
        }
        // A short array may still leave out trailing fields. A WorldRect of 5 elements passes and
        // keeps `integer` false; one of 4 fails with "invalid length 4, expected struct WorldRect
        // with 6 elements".
        if (a->size() < Fields::array_prefix) return invalid_length(a->size(), Fields::with_elements);
        if (a->size() > kCount) return invalid_length(a->size(), "fewer elements in array");
        return {};
    }
    return invalid_type(v, Fields::name);
}

// Null means no record. Otherwise the record starts from its member defaults, which stay in place
// for optional fields the input leaves out.
template <class Fields, class Rec>
Status read_opt_record(const JsonValue& v, std::optional<Rec>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    return read_record<Fields>(v, out.emplace());
}

// In each layout the position in `names`, the bit in `required` and the index in `read` mean the
// same field, so adding or moving one changes all three together.
struct WorldRectFields {
    static constexpr std::string_view name = "struct WorldRect";
    static constexpr std::string_view with_elements = "struct WorldRect with 6 elements";
    static constexpr std::array<std::string_view, 6> names = {"x", "y", "w", "h", "scale", "integer"};
    // Bit 0 is x, the lowest digit on the right; the clear bit 5 makes `integer` optional.
    static constexpr unsigned required = 0b011111;
    static constexpr std::size_t array_prefix = 5;
    static Status read(WorldRect& r, std::size_t field, const JsonValue& v) {
        switch (field) {
            case 0: return read_f32(v, r.x);
            case 1: return read_f32(v, r.y);
            case 2: return read_f32(v, r.w);
            case 3: return read_f32(v, r.h);
            case 4: return read_f32(v, r.scale);
            default: return read_bool(v, r.integer);
        }
    }
};

// Both fields are required in either form; `world` may itself be an object or an array, as it goes
// back through read_record.
struct FrameLayoutFields {
    static constexpr std::string_view name = "struct FrameLayout";
    static constexpr std::string_view with_elements = "struct FrameLayout with 2 elements";
    static constexpr std::array<std::string_view, 2> names = {"uiScale", "world"};
    static constexpr unsigned required = 0b11;
    static constexpr std::size_t array_prefix = 2;
    static Status read(FrameLayout& r, std::size_t field, const JsonValue& v) {
        if (field == 0) return read_f32(v, r.ui_scale);
        return read_record<WorldRectFields>(v, r.world);
    }
};

// `backdrop` may be left out, which leaves it empty, but an explicit null is an error because
// read_commands wants an array.
struct UiLayerFields {
    static constexpr std::string_view name = "struct UiLayer";
    static constexpr std::string_view with_elements = "struct UiLayer with 4 elements";
    static constexpr std::array<std::string_view, 4> names = {"width", "height", "commands", "backdrop"};
    static constexpr unsigned required = 0b0111;
    static constexpr std::size_t array_prefix = 3;
    static Status read(UiLayer& r, std::size_t field, const JsonValue& v) {
        switch (field) {
            case 0: return read_f32(v, r.width);
            case 1: return read_f32(v, r.height);
            case 2: return read_commands(v, r.commands);
            default: return read_commands(v, r.backdrop);
        }
    }
};

// Only types and integer ranges are settled here; a zero width or a pixel count that does not
// match still decodes.
struct LightmapFields {
    static constexpr std::string_view name = "struct Lightmap";
    static constexpr std::string_view with_elements = "struct Lightmap with 3 elements";
    static constexpr std::array<std::string_view, 3> names = {"width", "height", "pixels"};
    static constexpr unsigned required = 0b111;
    static constexpr std::size_t array_prefix = 3;
    static Status read(Lightmap& r, std::size_t field, const JsonValue& v) {
        switch (field) {
            case 0: return read_unsigned(v, r.width, "u32");
            case 1: return read_unsigned(v, r.height, "u32");
            default: return read_bytes(v, r.pixels);
        }
    }
};

// ---- commands ----

enum class Kind { sprite, rect, image, text };

// Fields of every variant, in declared order; text's `scale` and `font` are optional.
constexpr std::array<std::string_view, 6> kSpriteFields = {"x", "y", "w", "h", "uv", "color"};
constexpr std::array<std::string_view, 5> kRectFields = {"x", "y", "w", "h", "color"};
constexpr std::array<std::string_view, 7> kImageFields = {"image", "x", "y", "w", "h", "uv", "color"};
// Optional names have to come last: read_variant takes a count of leading required fields, which
// is 4 for text.
constexpr std::array<std::string_view, 6> kTextFields = {"text", "x", "y", "color", "scale", "font"};

// The object half of read_record, with a leading count in place of a bit mask. The members include
// "kind", which matches no field name and is passed over like any unknown key.
template <class Rec, std::size_t N, class ReadField>
Status read_variant(const JsonObject& obj, const std::array<std::string_view, N>& fields, std::size_t required,
                    Rec& out, ReadField&& read_field) {
    unsigned seen = 0;
    for (const JsonMember& m : obj) {
        for (std::size_t i = 0; i < N; ++i) {
            if (m.key == fields[i]) {
                if (auto r = read_field(out, i, m.value); !r) return r;
                seen |= 1u << i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < required; ++i) {
        if (!(seen >> i & 1u)) return missing_field(fields[i]);
    }
    return {};
}

}  // namespace

// Takes the object form only, unlike the records above. The kind has to be found first, wherever
// it stands among the members, because it decides which field table the second pass uses.
std::expected<Command, Error> command_from_json(const JsonValue& value) {
    constexpr std::string_view kWanted = "internally tagged enum Command";
    const JsonObject* obj = value.get_object();
    if (!obj) return invalid_type(value, kWanted);
    // A command has a handful of members; scanning them beats the binary search here.
    const JsonValue* kind_value = nullptr;
    for (const JsonMember& m : *obj) {
        if (m.key.size() == 4 && m.key == "kind") {
            kind_value = &m.value;
            break;
        }
    }
    if (!kind_value) return missing_field("kind");
    const std::string* kind = kind_value->get_string();
    // A kind that is present but not a string is a type error, distinct from the missing field
    // above.
    if (!kind) return invalid_type(*kind_value, "variant identifier");

    if (*kind == "sprite") {
        SpriteCommand c;
        // The lambda's index is the position in kSpriteFields, so the table and the switch must
        // keep the same order. All six fields are required.
        auto r = read_variant(*obj, kSpriteFields, 6, c, [](SpriteCommand& c, std::size_t i, const JsonValue& v) -> Status {
            switch (i) {
                case 0: return read_f32(v, c.x);
                case 1: return read_f32(v, c.y);
                case 2: return read_f32(v, c.w);
                case 3: return read_f32(v, c.h);
                case 4: return read_floats(v, c.uv);
                default: return read_floats(v, c.color);
            }
        });
        if (!r) return std::unexpected(std::move(r.error()));
        return c;
    }
    if (*kind == "rect") {
        RectCommand c;
        auto r = read_variant(*obj, kRectFields, 5, c, [](RectCommand& c, std::size_t i, const JsonValue& v) -> Status {
            switch (i) {
                case 0: return read_f32(v, c.x);
                case 1: return read_f32(v, c.y);
                case 2: return read_f32(v, c.w);
                case 3: return read_f32(v, c.h);
                default: return read_floats(v, c.color);
            }
        });
        if (!r) return std::unexpected(std::move(r.error()));
        return c;
    }
    if (*kind == "image") {
        ImageCommand c;
        // The image name takes index 0, which moves the geometry one place up from the sprite's
        // numbering.
        auto r = read_variant(*obj, kImageFields, 7, c, [](ImageCommand& c, std::size_t i, const JsonValue& v) -> Status {
            switch (i) {
                case 0: return read_string(v, c.image);
                case 1: return read_f32(v, c.x);
                case 2: return read_f32(v, c.y);
                case 3: return read_f32(v, c.w);
                case 4: return read_f32(v, c.h);
                case 5: return read_floats(v, c.uv);
                default: return read_floats(v, c.color);
            }
        });
        if (!r) return std::unexpected(std::move(r.error()));
        return c;
    }
    if (*kind == "text") {
        TextCommand c;
        // With only the first 4 required, an omitted scale stays 1.0 and an omitted font stays
        // empty. A null font also counts as absent, but a null scale is an error, since read_f32
        // takes numbers only.
        auto r = read_variant(*obj, kTextFields, 4, c, [](TextCommand& c, std::size_t i, const JsonValue& v) -> Status {
            switch (i) {
                case 0: return read_string(v, c.text);
                case 1: return read_f32(v, c.x);
                case 2: return read_f32(v, c.y);
                case 3: return read_floats(v, c.color);
                case 4: return read_f32(v, c.scale);
                default: return read_opt_string(v, c.font);
            }
        });
        if (!r) return std::unexpected(std::move(r.error()));
        return c;
    }
    // An unknown kind is an error, not a command to skip, so it fails the whole frame.
    return std::unexpected(
        Error{"unknown variant `" + *kind + "`, expected one of `sprite`, `rect`, `image`, `text`"});
}

namespace {

// Field order of the Frame as declared (the array form fills fields in this order).
enum FrameField : std::size_t {
    // f_count must stay last: it gives the size of the name table.
    f_width, f_height, f_commands, f_overlay, f_lightmap, f_title, f_ui, f_layout, f_mode,
    f_text_input, f_requests, f_open_url, f_world, f_save_settings, f_quit, f_restart, f_count
};
// Has to follow FrameField entry for entry. A name left out would still compile, shifting the
// later ones and leaving an empty name at the end.
constexpr std::array<std::string_view, f_count> kFrameFields = {
    "width", "height", "commands", "overlay", "lightmap", "title", "ui", "layout", "mode",
    "textInput", "requests", "openUrl", "world", "saveSettings", "quit", "restart"};

Status read_frame_field(Frame& f, std::size_t field, const JsonValue& v) {
    // Null is accepted for the optional members only; the lists, sizes and flags refuse it. In the
    // array form null is therefore the way to skip a lightmap or title that stands before a wanted
    // field.
    switch (field) {
        case f_width: return read_unsigned(v, f.width, "u32");
        case f_height: return read_unsigned(v, f.height, "u32");
        case f_commands: return read_commands(v, f.commands);
        case f_overlay: return read_commands(v, f.overlay);
        case f_lightmap: return read_opt_record<LightmapFields>(v, f.lightmap);
        case f_title: return read_opt_string(v, f.title);
        case f_ui: return read_opt_record<UiLayerFields>(v, f.ui);
        case f_layout: return read_opt_record<FrameLayoutFields>(v, f.layout);
        case f_mode: return read_opt_string(v, f.mode);
        case f_text_input: return read_bool(v, f.text_input);
        case f_requests: return read_json_list(v, f.requests);
        case f_open_url: return read_opt_string(v, f.open_url);
        case f_world: return read_json_list(v, f.world);
        case f_save_settings:
            // The settings are kept as raw JSON of any shape; null means there is nothing to save.
            if (v.is_null()) f.save_settings.reset();
            else f.save_settings = v;
            return {};
        case f_quit: return read_bool(v, f.quit);
        default: return read_bool(v, f.restart);
    }
}

struct FrameRecordFields {
    static constexpr std::string_view name = "struct Frame";
    static constexpr std::string_view with_elements = "struct Frame with 16 elements";
    static constexpr auto names = kFrameFields;
    // The object form needs just these three, while the array form must reach the lightmap: [640,
    // 480, []] fails as too short, but [640, 480, [], [], null] passes.
    static constexpr unsigned required = (1u << f_width) | (1u << f_height) | (1u << f_commands);
    // An array must reach the light buffer, the fifth field.
    static constexpr std::size_t array_prefix = f_lightmap + 1;
    static Status read(Frame& f, std::size_t field, const JsonValue& v) { return read_frame_field(f, field, v); }
};

// ---- validation ----

// Written as comparisons, combined without branches: -0 passes `v >= 0`, a negative
// subnormal does not, and NaN fails every comparison. The values vary from command to
// command, so short-circuit branches would mispredict.
bool finite(float v) { return std::isfinite(v); }
bool unit(float v) { return (v >= 0.0f) & (v <= 1.0f); }
// Fractions are allowed: 254.5 passes, 255.5 does not.
bool channel(float v) { return (v >= 0.0f) & (v <= 255.0f); }
// The upper bound is there to refuse infinity, which would pass the first comparison; zero sizes
// are fine.
bool size_ok(float v) { return (v >= 0.0f) & (v <= std::numeric_limits<float>::max()); }

bool color_ok(const Color& c) { return channel(c[0]) & channel(c[1]) & channel(c[2]) & channel(c[3]); }
bool uv_ok(const Uv& uv) {
    // Goes through all eight values without an early exit, for the same reason as the unbranched
    // comparisons above.
    bool ok = true;
    for (float v : uv) ok &= unit(v);
    return ok;
}

constexpr std::string_view kBadUv = "UV inválida no frame Lua";
constexpr std::string_view kBadTextScale = "Escala de fonte inválida no frame Lua";
constexpr std::string_view kBadCommand = "Comando de desenho inválido no frame Lua";

std::unexpected<Error> fail(std::string_view message) { return std::unexpected(Error{std::string(message)}); }

// Stops at the first bad command. Positions need only be finite, so drawing partly or wholly off
// the frame is allowed.
Status check_commands(std::span<const Command> commands) {
    for (const Command& command : commands) {
        if (const auto* c = std::get_if<SpriteCommand>(&command)) {
            // The UV check comes first, so a sprite with both a bad UV and a bad colour reports
            // the UV.
            if (!uv_ok(c->uv)) return fail(kBadUv);
            if (!(finite(c->x) & finite(c->y) & size_ok(c->w) & size_ok(c->h))) return fail(kBadCommand);
            if (!color_ok(c->color)) return fail(kBadCommand);
        } else if (const auto* c = std::get_if<RectCommand>(&command)) {
            if (!(finite(c->x) & finite(c->y) & size_ok(c->w) & size_ok(c->h))) return fail(kBadCommand);
            if (!color_ok(c->color)) return fail(kBadCommand);
        } else if (const auto* c = std::get_if<ImageCommand>(&command)) {
            if (!uv_ok(c->uv)) return fail(kBadUv);
            if (!(finite(c->x) & finite(c->y) & size_ok(c->w) & size_ok(c->h))) return fail(kBadCommand);
            if (!color_ok(c->color)) return fail(kBadCommand);
        } else {
            // The three tests above leave only text. A new alternative in Command needs its own
            // branch, or std::get throws here.
            const auto& t = std::get<TextCommand>(command);
            // Accepts scales above 0 up to and including 16; unlike a sprite's size, zero is
            // refused.
            if (!finite(t.scale) || !(t.scale > 0.0f) || t.scale > 16.0f) return fail(kBadTextScale);
            if (!(finite(t.x) & finite(t.y))) return fail(kBadCommand);
            if (!color_ok(t.color)) return fail(kBadCommand);
        }
    }
    return {};
}

// Bounds both the frame and its lightmap, which keeps the byte count computed in validate_frame
// small.
bool frame_size_ok(std::uint32_t v) { return v >= 1 && v <= 4096; }
bool ui_size_ok(float v) { return finite(v) && v > 0.0f && v <= 16384.0f; }

}  // namespace

std::expected<Frame, Error> frame_from_json(const JsonValue& value) {
    // Starts from the member defaults; if reading fails, the half-filled frame is dropped and only
    // the error leaves.
    Frame frame;
    if (auto r = read_record<FrameRecordFields>(value, frame); !r) return std::unexpected(std::move(r.error()));
    return frame;
}

// The order decides which message wins: frame size, interface size, layout, the command lists,
// then the lightmap. Texts, requests, world entries and saved settings are not looked at.
std::expected<void, Error> validate_frame(const Frame& frame) {
    if (!frame_size_ok(frame.width) || !frame_size_ok(frame.height)) return fail("Dimensões inválidas no frame Lua");
    if (frame.ui && (!ui_size_ok(frame.ui->width) || !ui_size_ok(frame.ui->height))) {
        return fail("Camada de interface inválida no frame Lua");
    }
    if (frame.layout) {
        const FrameLayout& l = *frame.layout;
        const WorldRect& w = l.world;
        // The world rectangle may start at negative coordinates, but needs a positive size and a
        // scale above 0 up to 64.
        const bool ok = finite(l.ui_scale) && finite(w.x) && finite(w.y) && finite(w.w) && finite(w.h) &&
                        finite(w.scale) && l.ui_scale >= 1.0f && l.ui_scale <= 16.0f && w.w > 0.0f &&
                        w.h > 0.0f && w.scale > 0.0f && w.scale <= 64.0f;
        if (!ok) return fail("Layout inválido no frame Lua");
    }
    if (auto r = check_commands(frame.commands); !r) return r;
    if (auto r = check_commands(frame.overlay); !r) return r;
    if (frame.ui) {
        if (auto r = check_commands(frame.ui->commands); !r) return r;
        if (auto r = check_commands(frame.ui->backdrop); !r) return r;
    }
    if (frame.lightmap) {
        const Lightmap& l = *frame.lightmap;
        if (!frame_size_ok(l.width) || !frame_size_ok(l.height)) return fail("Buffer de luz inválido no frame Lua");
        // The cast makes the product 64-bit. Four bytes per pixel must match exactly: 2 by 3 needs
        // 24 bytes, and 23 or 25 are refused.
        const std::uint64_t bytes = static_cast<std::uint64_t>(l.width) * l.height * 4;
        if (l.pixels.size() != bytes) return fail("Buffer de luz inválido no frame Lua");
    }
    return {};
}

}  // namespace tarnwick
