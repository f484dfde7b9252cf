/*
 * Prepares what a benchmark needs before its timed loop and calls into script hosts during it. A
 * fixture is built in a fixed order: parse the catalog, create the runtime, register the script
 * read from the source tree, load the JSON arguments, run setup, and only then hand the runtime
 * over. Failures travel up as error text until ready() skips the benchmark with it, whereas the
 * driver class reports to stderr and aborts the process.
 */
#include "script_bench.hpp"

#include <SDL3/SDL.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/assets.hpp"
#include "engine/draw.hpp"

namespace tarnwick::bench {

namespace {

TexturePtr static_texture(SDL_Renderer* renderer, const RgbaImage& image, SDL_ScaleMode scale) {
    TexturePtr t(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                   static_cast<int>(image.width), static_cast<int>(image.height)));
    // The pitch is four bytes per pixel, so a 256-pixel-wide image has rows of 1024 bytes. If the
    // upload fails, the texture just made is released on return and the caller gets null.
    if (!t || !SDL_UpdateTexture(t.get(), nullptr, image.pixels.data(), static_cast<int>(image.width) * 4)) return {};
    SDL_SetTextureScaleMode(t.get(), scale);
    SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_BLEND);
    return t;
}

}  // namespace

TextureSet bundle_textures(SDL_Renderer* renderer, const AssetBundle& bundle) {
    TextureSet textures;
    textures.atlas = static_texture(renderer, bundle.atlas, SDL_SCALEMODE_NEAREST);
    // Glyphs are sampled linearly, whereas the atlas and UI images use nearest sampling, which
    // keeps pixel edges hard when scaled.
    textures.glyph_atlas = static_texture(
        renderer, RgbaImage{bundle.font.width, bundle.font.height, bundle.font.pixels}, SDL_SCALEMODE_LINEAR);
    textures.glyphs = bundle.font;
    textures.atlas_image = bundle.atlas;
    for (const UiImage& ui : bundle.ui_images) {
        textures.images.push_back({ui.name, static_texture(renderer, ui.image, SDL_SCALEMODE_NEAREST)});
    }
    return textures;
}

std::optional<int> whole(std::string_view text) {
    int v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // "12" gives 12. "12x" stops before the x, so r.ptr falls short of the end; "-3" parses but
    // fails the sign test; empty text and 3000000000 fail in from_chars.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0) return std::nullopt;
    return v;
}

std::optional<std::string> read_source(std::string_view relative) {
    std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/" + std::string(relative), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file inserts nothing and sets only the stream's failbit, so the result is an empty
    // string and not nullopt.
    out << in.rdbuf();
    return out.str();
}

std::expected<JsonValue, std::string> read_source_json(std::string_view relative) {
    auto text = read_source(relative);
    if (!text) return std::unexpected(std::string(relative) + " missing");
    auto value = parse_json(*text);
    if (!value) return std::unexpected(std::string(relative) + ": " + protocol::json_error_text(value.error()));
    return std::move(*value);
}

std::expected<ScriptRuntime, std::string> host_with_module(std::string_view module, std::string_view relative,
                                                           ScriptAllocator allocator) {
    auto catalog = parse_json(embedded_data_catalog());
    if (!catalog) return std::unexpected(protocol::json_error_text(catalog.error()));
    auto runtime = create_runtime(std::move(*catalog), embedded_modules(), allocator);
    if (!runtime) return std::unexpected(runtime.error().text);
    // Read at run time, unlike the embedded modules above, so an edited bench script takes effect
    // without a rebuild.
    auto script = read_source(relative);
    if (!script) return std::unexpected(std::string(relative) + " missing");
    if (auto r = runtime->register_module(std::string(module), *script); !r) return std::unexpected(r.error().text);
    return std::move(*runtime);
}

bool ScriptFixture::ready(benchmark::State& state) const {
    if (runtime) return true;
    state.SkipWithError(error.c_str());
    return false;
}

ScriptFixture set_up_fixture(std::string_view module, std::string_view script,
                             std::initializer_list<std::string_view> json_files) {
    ScriptFixture f;
    auto runtime = host_with_module(module, script);
    if (!runtime) {
        f.error = runtime.error();
        return f;
    }
    std::vector<JsonValue> args;
    for (std::string_view file : json_files) {
        auto value = read_source_json(file);
        if (!value) {
            f.error = value.error();
            return f;
        }
        args.push_back(std::move(*value));
    }
    if (auto r = runtime->call_module_function(module, "setup", args); !r) {
        f.error = r.error().text;
        return f;
    }
    // Moved in last: runtime holds a value only if setup succeeded, which is what ready() tests.
    f.runtime = std::move(*runtime);
    return f;
}

bool call_function(ScriptRuntime& rt, std::string_view module, const char* fn, std::vector<JsonValue> args,
                   std::string& error, JsonValue* out) {
    auto r = rt.call_module_function(module, fn, args);
    if (!r) {
        error = r.error().text;
        return false;
    }
    // On failure *out keeps its old value; on success error is left alone.
    if (out) *out = std::move(*r);
    return true;
}

void report_bound(benchmark::State& state, const char* unit_name, double value, double bound, bool at_least) {
    state.counters[unit_name] = value;
    state.counters[std::string("bound_") + unit_name] = bound;
    // A value equal to the bound passes in both directions: 500 against 500 gives 1. A missed
    // bound only shows in the counter here; the benchmark is not skipped.
    state.counters["ok"] = (at_least ? value >= bound : value <= bound) ? 1 : 0;
}

// The chunk is kept as the bench-only module `name`: required once here, its functions
// called through the host like any module's.
LuaDriver::LuaDriver(std::string_view source, const char* name) : name_(name) {
    auto runtime = create_runtime_with_catalog();
    if (!runtime) {
        std::fprintf(stderr, "%s: %s\n", name, runtime.error().text.c_str());
        std::abort();
    }
    runtime_.emplace(std::move(*runtime));
    auto done = runtime_->register_module(name_, std::string(source));
    // Requiring happens only after a successful registration, so done holds the first error of the
    // two.
    if (done) done = runtime_->require_core_module(name_);
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", name, done.error().text.c_str());
        std::abort();
    }
}

void LuaDriver::run(const char* function) {
    auto done = runtime_->call_module_function(name_, function, {});
    if (!done) {
        std::fprintf(stderr, "%s: %s failed: %s\n", name_.c_str(), function, done.error().text.c_str());
        std::abort();
    }
}

}  // namespace tarnwick::bench
