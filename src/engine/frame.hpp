// The Frame: what the application script returns from every call, decoded into typed
// records and checked against the limits the draw pass and the loop rely on.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/error.hpp"
#include "json.hpp"

namespace tarnwick {

// Corners top-left, top-right, bottom-left, bottom-right, (u, v) each, V from the top.
using Uv = std::array<float, 8>;
// Red, green, blue, alpha on the 0..255 scale.
using Color = std::array<float, 4>;

struct SpriteCommand {
    float x = 0, y = 0, w = 0, h = 0;
    Uv uv{};
    Color color{};

    bool operator==(const SpriteCommand&) const = default;
};
struct RectCommand {
    float x = 0, y = 0, w = 0, h = 0;
    Color color{};

    bool operator==(const RectCommand&) const = default;
};
struct ImageCommand {
    std::string image;
    float x = 0, y = 0, w = 0, h = 0;
    Uv uv{};
    Color color{};

    bool operator==(const ImageCommand&) const = default;
};
struct TextCommand {
    std::string text;
    float x = 0, y = 0;
    Color color{};
    float scale = 1.0f;
    std::optional<std::string> font;  // "ui": the glyph atlas; anything else: block font

    bool uses_glyph_atlas() const { return font && *font == "ui"; }
    bool operator==(const TextCommand&) const = default;
};
using Command = std::variant<SpriteCommand, RectCommand, ImageCommand, TextCommand>;

struct UiLayer {
    float width = 0, height = 0;  // UI points
    std::vector<Command> commands;
    std::vector<Command> backdrop;

    bool operator==(const UiLayer&) const = default;
};

struct WorldRect {
    float x = 0, y = 0, w = 0, h = 0;  // window pixels
    float scale = 1;                   // window pixels per world pixel
    bool integer = false;

    bool operator==(const WorldRect&) const = default;
};

struct FrameLayout {
    float ui_scale = 1;
    WorldRect world;

    bool operator==(const FrameLayout&) const = default;
};

struct Lightmap {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom

    bool operator==(const Lightmap&) const = default;
};

struct Frame {
    std::uint32_t width = 0, height = 0;
    std::vector<Command> commands;
    std::vector<Command> overlay;
    std::optional<Lightmap> lightmap;
    std::optional<std::string> title;
    std::optional<UiLayer> ui;
    std::optional<FrameLayout> layout;
    std::optional<std::string> mode;
    bool text_input = false;
    std::vector<JsonValue> requests;
    std::optional<std::string> open_url;
    std::vector<JsonValue> world;
    std::optional<JsonValue> save_settings;
    bool quit = false;
    bool restart = false;

    bool operator==(const Frame&) const = default;
};

// A JSON number as a 32-bit float: IEEE narrowing, round to nearest, overflow to infinity.
// Past the midpoint between FLT_MAX and 2^128 the result is infinite, and the cast itself
// would be undefined there.
inline float narrow_to_f32(double d) {
    constexpr double kOverflow = 0x1.ffffffp127;
    if (d >= kOverflow) return std::numeric_limits<float>::infinity();
    if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Shapes and types only; the error text is the whole message.
std::expected<Frame, Error> frame_from_json(const JsonValue& value);
std::expected<Command, Error> command_from_json(const JsonValue& value);

// The numeric limits, in a fixed order; the first failure's message.
std::expected<void, Error> validate_frame(const Frame& frame);

}  // namespace tarnwick
