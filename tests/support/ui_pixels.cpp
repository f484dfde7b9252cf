/*
 * Runs script functions, draws the frames they return and hands back the pixels. UiPixels::create
 * builds the window, renderer, textures and script host once, and these are shared by later calls.
 * A scene goes through call, which decodes and validates the script's result before render draws
 * it and read_pixels copies the picture out. Each step returns its error at once, so a failed
 * stage never reaches the next one. The JSON helpers prepare scene options, and write_png saves a
 * picture to disk.
 */
#include "support/ui_pixels.hpp"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets.hpp"
#include "engine/layout.hpp"
#include "engine/text.hpp"

namespace tarnwick::test {
namespace fs = std::filesystem;

namespace {

// Build this right after the failing call, since a later SDL call may replace the message.
Error sdl_error(std::string_view what) { return Error{std::string(what) + ": " + SDL_GetError()}; }

std::expected<TexturePtr, Error> static_texture(SDL_Renderer* renderer, const std::uint8_t* pixels,
                                                std::uint32_t width, std::uint32_t height, SDL_ScaleMode scale) {
    TexturePtr t(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                   static_cast<int>(width), static_cast<int>(height)));
    if (!t) return std::unexpected(sdl_error("SDL_CreateTexture"));
    // The pitch is in bytes: rows are tightly packed at four bytes a pixel, so a texture 16 wide
    // has a pitch of 64.
    if (!SDL_UpdateTexture(t.get(), nullptr, pixels, static_cast<int>(width) * 4)) {
        return std::unexpected(sdl_error("SDL_UpdateTexture"));
    }
    SDL_SetTextureScaleMode(t.get(), scale);
    SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
    return t;
}

// Every tests/lua/support/*.lua as "support.<name>", as the script test runner registers them.
std::expected<void, Error> register_support(ScriptRuntime& host) {
    const fs::path dir = fs::path(TARNWICK_TESTS_DIR) / "lua" / "support";
    std::vector<fs::path> files;
    std::error_code ec;
    // A folder that cannot be opened sets ec and leaves the loop empty; the check after it reports
    // this.
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        if (e.is_regular_file() && e.path().extension() == ".lua") files.push_back(e.path());
    }
    if (ec) return std::unexpected(Error{dir.string() + ": " + ec.message()});
    // Directory order is unspecified, so sorting keeps the registration order the same from run to
    // run.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // The path below the folder becomes a dotted name: a/b.lua gives support.a/b here and
        // support.a.b after the replace.
        std::string name = "support." + fs::relative(f, dir).replace_extension().generic_string();
        std::replace(name.begin(), name.end(), '/', '.');
        if (auto r = host.register_module(name, text.str()); !r) return std::unexpected(r.error());
    }
    return {};
}

}  // namespace

Rgba Picture::at(int x, int y) const {
    // Outside the picture the answer is all zeros, alpha included, rather than a read past the
    // buffer.
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    // Four bytes a pixel: with width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool near(Rgba got, Rgba want) {
    // Alpha is not compared. Against a wanted 14, 13 to 15 pass and 16 does not.
    return std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1;
}

bool Picture::lit(int x0, int y0, int x1, int y1, Rgba background) const {
    // The rectangle is clipped to the picture, so one that is empty or lies wholly outside is
    // never lit.
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
            if (!near(at(x, y), background)) return true;
        }
    }
    return false;
}

std::expected<std::unique_ptr<UiPixels>, Error> UiPixels::create(int width, int height) {
    // The dummy driver needs no display; the tests' environment sets it too.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    if (!SDL_Init(SDL_INIT_VIDEO)) return std::unexpected(sdl_error("SDL_Init"));
    // From here an early return destroys out, whose destructor frees whatever was made so far. The
    // constructor is private, so make_unique cannot be used.
    std::unique_ptr<UiPixels> out(new UiPixels());
    out->width_ = width;
    out->height_ = height;
    out->window_ = SDL_CreateWindow("ui pixels", width, height, 0);
    if (!out->window_) return std::unexpected(sdl_error("SDL_CreateWindow"));
    out->renderer_ = SDL_CreateRenderer(out->window_, "software");
    if (!out->renderer_) return std::unexpected(sdl_error("SDL_CreateRenderer"));

    auto bundle = load_embedded_assets();
    if (!bundle) return std::unexpected(bundle.error());
    auto atlas = static_texture(out->renderer_, bundle->atlas.pixels.data(), bundle->atlas.width,
                                bundle->atlas.height, SDL_SCALEMODE_NEAREST);
    if (!atlas) return std::unexpected(atlas.error());
    out->textures_.atlas = std::move(*atlas);
    // Glyphs are filtered linearly when scaled, while the atlas and the UI images start with
    // nearest sampling and hard pixel edges.
    auto glyphs = static_texture(out->renderer_, bundle->font.pixels.data(), bundle->font.width,
                                 bundle->font.height, SDL_SCALEMODE_LINEAR);
    if (!glyphs) return std::unexpected(glyphs.error());
    out->textures_.glyph_atlas = std::move(*glyphs);
    // The metrics must be taken before the next line moves the font out of the bundle.
    out->font_metrics_ = font_metrics_json(bundle->font);
    out->textures_.glyphs = std::move(bundle->font);
    for (tarnwick::UiImage& image : bundle->ui_images) {
        auto t = static_texture(out->renderer_, image.image.pixels.data(), image.image.width, image.image.height,
                                SDL_SCALEMODE_NEAREST);
        if (!t) return std::unexpected(t.error());
        out->textures_.images.push_back(UiImageTexture{std::move(image.name), std::move(*t)});
    }

    auto host = create_runtime_with_catalog();
    if (!host) return std::unexpected(host.error());
    out->host_ = std::make_unique<ScriptRuntime>(std::move(*host));
    // Must come before the setup call below, which finds support.ui_probe by its registered name.
    if (auto r = register_support(*out->host_); !r) return std::unexpected(r.error());
    // The metrics are copied, since font_metrics() still hands them out later; the atlas index is
    // not needed again and moves.
    JsonObject boot{{"font", out->font_metrics_}, {"catalog", std::move(bundle->atlas_index)}};
    const JsonValue args[] = {JsonValue(std::move(boot))};
    if (auto r = out->host_->call_module_function("support.ui_probe", "setup", args); !r) {
        return std::unexpected(r.error());
    }
    return out;
}

UiPixels::~UiPixels() {
    // Members are destroyed only after this body has run, so the textures are let go here, while
    // their renderer still exists. The renderer in turn goes before its window.
    software_ = SoftwareDraw{};
    textures_ = TextureSet{};
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

std::expected<Picture, Error> UiPixels::render(const Frame& frame) {
    // Worked out anew for each frame, from the window's size and the frame's own, so frames of
    // different sizes can share one UiPixels.
    const Layout layout = compute_layout(frame.layout, width_, height_, frame.width, frame.height);
    // A light buffer gets its texture as the main loop makes it.
    TexturePtr light;
    if (frame.lightmap) {
        // Sized to this frame's light map and freed on return. No pixels are put into it here;
        // render_frame receives it together with the frame.
        light.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                      static_cast<int>(frame.lightmap->width), static_cast<int>(frame.lightmap->height)));
        // Linear scaling smooths the steps between light cells, and MOD multiplies the colours
        // already drawn by the light.
        if (!light || !SDL_SetTextureScaleMode(light.get(), SDL_SCALEMODE_LINEAR) ||
            !SDL_SetTextureBlendMode(light.get(), SDL_BLENDMODE_MOD)) {
            return std::unexpected(sdl_error("light texture"));
        }
    }
    // The batcher and software state are members and carry over from one draw to the next.
    if (auto r = render_frame(renderer_, textures_, light.get(), frame, layout, batcher_, &software_); !r) {
        return std::unexpected(r.error());
    }
    return read_pixels(renderer_);
}

SDL_ScaleMode UiPixels::atlas_scale_mode() const {
    SDL_ScaleMode mode = SDL_SCALEMODE_INVALID;
    SDL_GetTextureScaleMode(textures_.atlas.get(), &mode);
    return mode;
}

std::expected<UiShot, Error> UiPixels::call(std::string_view module, std::string_view function,
                                            std::span<const JsonValue> arguments) {
    auto result = host_->call_module_function(module, function, arguments);
    if (!result) return std::unexpected(result.error());
    auto frame = frame_from_json(*result);
    if (!frame) return std::unexpected(frame.error());
    // Decoding alone is not enough to draw: a frame that fails validation stops here, before the
    // renderer is touched.
    if (auto v = validate_frame(*frame); !v) return std::unexpected(v.error());
    auto image = render(*frame);
    if (!image) return std::unexpected(image.error());
    // The frame can move out only now, because render still needed it.
    return UiShot{std::move(*result), std::move(*frame), std::move(*image)};
}

std::expected<UiShot, Error> UiPixels::scene(const JsonValue& options) {
    // A span of one views the caller's value in place, without building an array.
    return call("support.ui_probe", "scene", std::span<const JsonValue>(&options, 1));
}

std::expected<JsonValue, Error> fixture_json(std::string_view relative) {
    const fs::path path = fs::path(TARNWICK_TESTS_DIR) / relative;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(Error{path.string() + ": não abre"});
    std::ostringstream text;
    text << in.rdbuf();
    auto value = protocol::parse_json(text.str());
    if (!value) return std::unexpected(Error{path.string() + ": " + protocol::json_error_text(value.error())});
    return std::move(*value);
}

std::expected<JsonValue, Error> json_text(std::string_view text) {
    auto value = protocol::parse_json(text);
    if (!value) {
        // Quotes at most the first 40 bytes, which keeps the message short for a long document.
        return std::unexpected(Error{std::string(text.substr(0, 40)) + ": " + protocol::json_error_text(value.error())});
    }
    return std::move(*value);
}

// With {"name":"bag"} and the key "items", the result is that object plus an "items" member
// holding the parsed file. A failure in either input is returned as it came.
std::expected<JsonValue, Error> with_fixture(std::string_view options_json, std::string key,
                                             std::string_view relative) {
    auto options = json_text(options_json);
    if (!options) return options;
    auto fixture = fixture_json(relative);
    if (!fixture) return fixture;
    // Null when the text is valid JSON but no object, such as []. The pointer looks into options,
    // so setting the key changes the value returned below.
    JsonObject* object = options->get_object();
    if (!object) return std::unexpected(Error{"opções devem ser um objeto"});
    object->set(std::move(key), std::move(*fixture));
    return options;
}

std::expected<Picture, Error> read_pixels(SDL_Renderer* renderer) {
    // Call this before presenting, since SDL does not promise what the back buffer holds
    // afterwards. The surface belongs to the caller and must be destroyed.
    SDL_Surface* raw = SDL_RenderReadPixels(renderer, nullptr);
    if (!raw) return std::unexpected(sdl_error("SDL_RenderReadPixels"));
    // RGBA32 means the bytes R, G, B, A in memory on either byte order, which is what Picture::at
    // reads.
    SDL_Surface* rgba = SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGBA32);
    // Freed before the result is checked, so the failing path releases it too.
    SDL_DestroySurface(raw);
    if (!rgba) return std::unexpected(sdl_error("SDL_ConvertSurface"));
    Picture out;
    out.width = rgba->w;
    out.height = rgba->h;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        // Surface rows may be padded, so rows are copied one by one: at width 3 and pitch 16, 12
        // bytes are kept and 4 skipped.
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch;
        std::copy_n(row, static_cast<std::size_t>(out.width) * 4,
                    out.pixels.data() + static_cast<std::size_t>(y) * out.width * 4);
    }
    SDL_DestroySurface(rgba);
    return out;
}

std::expected<void, Error> write_png(const std::string& path, const Picture& image) {
    std::error_code ec;
    // A folder that already exists is no error.
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return std::unexpected(Error{path + ": " + ec.message()});
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx) return std::unexpected(Error{path + ": spng_ctx_new"});
    // Must be set before encoding, so that the encoder keeps the PNG in memory for
    // spng_get_png_buffer.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Zeroed, so compression, filter and interlace stay at 0, the last meaning not interlaced.
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(image.width);
    ihdr.height = static_cast<std::uint32_t>(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int r = spng_set_ihdr(ctx.get(), &ihdr); r) return std::unexpected(Error{path + ": " + spng_strerror(r)});
    // SPNG_FMT_PNG takes pixels in the header's own format, so the buffer must be exactly width x
    // height x 4 bytes. Finalizing also writes the end chunk.
    if (int r = spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE);
        r) {
        return std::unexpected(Error{path + ": " + spng_strerror(r)});
    }
    std::size_t size = 0;
    int error = 0;
    // Ownership of the buffer passes to the caller, so it is released with free, separately from
    // the context.
    std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &size, &error), std::free);
    if (!png || error) return std::unexpected(Error{path + ": " + spng_strerror(error)});
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(png.get()), static_cast<std::streamsize>(size));
    // A stream that did not open fails the write as well, so this check reports both.
    if (!out) return std::unexpected(Error{path + ": escrita falhou"});
    return {};
}

}  // namespace tarnwick::test
