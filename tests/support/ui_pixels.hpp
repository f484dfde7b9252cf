// The pixel harness of UI and scene tests: a script host with the test support modules, a
// software renderer on the dummy video driver holding the built-in atlas, glyph atlas and UI
// images, and the path a frame takes in the client (boundary, frame_from_json, validate_frame,
// render_frame), read back with SDL_RenderReadPixels.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/draw.hpp"
#include "engine/software_draw.hpp"
#include "engine/error.hpp"
#include "engine/frame.hpp"
#include "json.hpp"
#include "runtime/script_host.hpp"

namespace tarnwick::test {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

// A read-back window image, RGBA rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    Rgba at(int x, int y) const;
    // Whether any pixel in [x0, x1) x [y0, y1) differs from `background` by more than 1 in a channel.
    bool lit(int x0, int y0, int x1, int y1, Rgba background) const;
};

// Channels within 1 of each other (the renderer's rounding).
bool near(Rgba got, Rgba want);

// What one scene produced: the script's result, its decoded frame and the pixels.
struct UiShot {
    JsonValue result;
    Frame frame;
    Picture image;
};

class UiPixels {
public:
    // A window of width x height physical pixels. The host gets every tests/lua/support module
    // (as "support.<name>") and ui_probe's setup with the built-in font metrics and atlas index.
    static std::expected<std::unique_ptr<UiPixels>, Error> create(int width, int height);
    ~UiPixels();
    UiPixels(const UiPixels&) = delete;
    UiPixels& operator=(const UiPixels&) = delete;

    // module.function(arguments...) must answer a Frame table; it is decoded, validated,
    // drawn with its own layout (else the fallback) and read back.
    std::expected<UiShot, Error> call(std::string_view module, std::string_view function,
                                      std::span<const JsonValue> arguments);
    // A named scene of support.ui_probe: scene(options), options.name naming it.
    std::expected<UiShot, Error> scene(const JsonValue& options);
    // Draws a decoded frame as the client would.
    std::expected<Picture, Error> render(const Frame& frame);

    ScriptRuntime& host() { return *host_; }
    // The atlas texture's scale mode, as the last draw pass left it.
    SDL_ScaleMode atlas_scale_mode() const;
    const JsonValue& font_metrics() const { return font_metrics_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The background the draw pass clears to.
    static constexpr Rgba kBackground{14, 16, 20, 255};

private:
    UiPixels() = default;

    int width_ = 0, height_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    TextureSet textures_;
    SoftwareDraw software_;
    Batcher batcher_;
    std::unique_ptr<ScriptRuntime> host_;
    JsonValue font_metrics_;
};

// A JSON file below tests/ ("fixtures/uikit/items.json").
std::expected<JsonValue, Error> fixture_json(std::string_view relative);

// Parses JSON text; the error names the text's start.
std::expected<JsonValue, Error> json_text(std::string_view text);

// The options object of `options_json` with `key` set to the JSON file below tests/
// (item scenes take {"items": fixtures/uikit/items.json}).
std::expected<JsonValue, Error> with_fixture(std::string_view options_json, std::string key,
                                             std::string_view relative);

// What the renderer has drawn so far.
std::expected<Picture, Error> read_pixels(SDL_Renderer* renderer);

// Writes an image as an 8-bit RGBA PNG, creating the folder.
std::expected<void, Error> write_png(const std::string& path, const Picture& image);

}  // namespace tarnwick::test
