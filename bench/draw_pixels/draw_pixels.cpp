// draw_pixels: frame_hash's fixed run of view.app drawn by the software renderer (dummy video
// driver) in one window size, every frame's pixels read back and hashed, so that a change to
// the draw pass can show it changed no pixel.
//
//   draw_pixels --size WxH [--frames N] [--write FILE]   hashes (one line a frame, then "combined")
//   draw_pixels --size WxH [--frames N] --compare FILE   the frames whose pixels differ
//   draw_pixels --size WxH [--frames N] --dump K FILE    frame K as a binary PPM
//   draw_pixels --diff A.ppm B.ppm                       how many pixels differ, where, and by how much
//   --plain                                              without the software renderer's shortcuts
#include <SDL3/SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets.hpp"
#include "engine/draw.hpp"
#include "engine/software_draw.hpp"
#include "engine/engine.hpp"
#include "engine/layout.hpp"
#include "hex_text.h"
#include "sha256.h"
#include "state.h"
#include "support/script_bench.hpp"

namespace {

using namespace tarnwick;
using bench::whole;

// The script module that drives the run. Every call below except the one that loads view.app goes
// to it.
constexpr const char* kModule = "bench.frame_hash";

// The zero size means --size was not given, which parse accepts only together with --diff. Empty
// strings and an empty dump likewise mean that the option is absent.
struct Options {
    int width = 0, height = 0;
    int frames = 600;
    bool plain = false;
    std::string write, compare, dump_file;
    std::optional<int> dump;
    std::string diff_a, diff_b;
};

// Reads the flags in one pass, consuming each flag's values by advancing i. An unknown flag, or
// one whose values are cut off by the end of the line, falls through to the last branch and
// rejects the whole command line, so main prints the usage.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--size" && has_value) {
            std::string_view v = argv[++i];
            const auto x = v.find('x');
            auto w = whole(v.substr(0, x));
            // For "960x704", x is 3 and the halves are "960" and "704". With no 'x', x + 1 would
            // wrap round to 0 and "960" would pass as 960 by 960, hence the separate npos case.
            auto h = x == std::string_view::npos ? std::nullopt : whole(v.substr(x + 1));
            if (!w || !h || *w < 1 || *h < 1) return std::nullopt;
            o.width = *w;
            o.height = *h;
        } else if (a == "--frames" && has_value) {
            auto n = whole(argv[++i]);
            if (!n || *n < 1) return std::nullopt;
            o.frames = *n;
        } else if (a == "--plain") {
            o.plain = true;
        } else if (a == "--write" && has_value) {
            o.write = argv[++i];
        } else if (a == "--compare" && has_value) {
            o.compare = argv[++i];
        } else if (a == "--dump" && i + 2 < argc) {
            // A frame number that does not parse leaves dump empty, which would read as no dump
            // wanted, so it is rejected once both values are consumed.
            o.dump = whole(argv[++i]);
            o.dump_file = argv[++i];
            if (!o.dump) return std::nullopt;
        } else if (a == "--diff" && i + 2 < argc) {
            o.diff_a = argv[++i];
            o.diff_b = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    if (o.diff_a.empty() && o.width == 0) return std::nullopt;
    return o;
}

// RGB rows, top first.
struct Image {
    // The pixels are packed at three bytes each with no padding between rows, so rgb holds width *
    // height * 3 bytes. The PPM format and the hash both rely on that.
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Writes a text header followed by the raw pixels. A path that cannot be opened leaves the stream
// failed, so the result is false without a separate check.
bool write_ppm(const std::string& path, const Image& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
    return static_cast<bool>(out);
}

std::optional<Image> read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Image image;
    int depth = 0;
    if (!(in >> magic >> image.width >> image.height >> depth) || magic != "P6" || depth != 255) return std::nullopt;
    // Extraction stops right after "255" and leaves the one whitespace byte that ends the header.
    // Unless it is taken here, every channel would be read one byte late.
    in.get();
    image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    // A file with fewer pixel bytes than its header promises fails here. Bytes after the last
    // pixel are ignored.
    if (!in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()))) {
        return std::nullopt;
    }
    return image;
}

// Returns the process exit code: 0 when the images are equal, 1 when any pixel differs, 2 when
// either cannot be read or the sizes are not the same.
int diff(const std::string& a_path, const std::string& b_path) {
    auto a = read_ppm(a_path), b = read_ppm(b_path);
    if (!a || !b || a->width != b->width || a->height != b->height) {
        std::cerr << "draw_pixels: two PPM images of one size wanted\n";
        return 2;
    }
    long differing = 0;
    // The bounding box starts inside out, so the first differing pixel sets all four edges through
    // min and max. The box is printed only if such a pixel was found.
    int max_delta = 0, x0 = a->width, y0 = a->height, x1 = -1, y1 = -1;
    for (int y = 0; y < a->height; ++y) {
        for (int x = 0; x < a->width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(a->width) + x) * 3;
            int delta = 0;
            // A pixel's delta is its largest channel difference, not the sum: (10, 20, 30) against
            // (12, 20, 25) gives 5. The bytes are promoted to int, so the subtraction can go below
            // zero before abs.
            for (int c = 0; c < 3; ++c) delta = std::max(delta, std::abs(a->rgb[i + c] - b->rgb[i + c]));
            if (delta == 0) continue;
            ++differing;
            max_delta = std::max(max_delta, delta);
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    std::cout << differing << " pixels differ";
    if (differing > 0) {
        std::cout << ", within x " << x0 << ".." << x1 << " y " << y0 << ".." << y1 << ", by at most " << max_delta
                  << " in a channel";
    }
    std::cout << "\n";
    return differing == 0 ? 0 : 1;
}

// Reads the lines that --write produces. An unreadable file gives an empty list, which main
// reports as an error.
std::vector<std::string> read_hashes(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first, hash;
        fields >> first >> hash;
        // A hash is kept only if its frame number is the next one expected, so the list index is
        // the frame number. After frames 0 and 1, a line for frame 3 is dropped because the list
        // holds two hashes.
        if (auto n = whole(first); n && static_cast<std::size_t>(*n) == out.size()) out.push_back(hash);
    }
    return out;
}

// The window's pixels as RGB.
std::optional<Image> read_back(SDL_Renderer* renderer) {
    SDL_Surface* raw = SDL_RenderReadPixels(renderer, nullptr);
    if (!raw) return std::nullopt;
    // The conversion makes a new surface, so the raw one can be freed before the result is
    // checked. Fixing the format to RGB24 keeps the hash independent of the renderer's own pixel
    // layout.
    SDL_Surface* rgb = SDL_ConvertSurface(raw, SDL_PIXELFORMAT_RGB24);
    SDL_DestroySurface(raw);
    if (!rgb) return std::nullopt;
    Image image{rgb->w, rgb->h, {}};
    image.rgb.resize(static_cast<std::size_t>(rgb->w) * static_cast<std::size_t>(rgb->h) * 3);
    for (int y = 0; y < rgb->h; ++y) {
        // A surface row may be longer than its pixels, so rows are stepped by pitch and copied by
        // width. Padding bytes therefore never reach the hash.
        const auto* row = static_cast<const std::uint8_t*>(rgb->pixels) + static_cast<std::size_t>(y) * rgb->pitch;
        std::copy(row, row + static_cast<std::size_t>(rgb->w) * 3,
                  image.rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rgb->w * 3));
    }
    SDL_DestroySurface(rgb);
    return image;
}

int fail(std::string_view what) {
    std::cerr << "draw_pixels: " << what << "\n";
    return 2;
}

}  // namespace

// Exit code 2 means the run could not be done and 1 means that pixels differ, so a calling script
// can tell a changed picture from a broken setup.
int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) {
        std::cerr << "usage: draw_pixels --size WxH [--frames N] [--plain]\n"
                     "                   [--write FILE | --compare FILE | --dump K FILE]\n"
                     "       draw_pixels --diff A.ppm B.ppm\n";
        return 2;
    }
    // Comparing two image files needs neither the script host nor SDL, so it ends here before
    // either is started.
    if (!options->diff_a.empty()) return diff(options->diff_a, options->diff_b);
    std::vector<std::string> recorded;
    if (!options->compare.empty()) {
        recorded = read_hashes(options->compare);
        // An empty list must stop the run: further down it means that no comparison was asked for,
        // and the run would end with exit code 0.
        if (recorded.empty()) return fail("cannot read " + options->compare);
    }

    auto runtime = bench::host_with_module(kModule, "bench/frame_hash/frame_hash.lua");
    if (!runtime) return fail(runtime.error());
    auto fight = bench::read_source("bench/app_frame_bench.lua");
    if (!fight) return fail("bench/app_frame_bench.lua missing");
    if (auto r = runtime->register_module("bench.app_frame", *fight); !r) return fail(r.error().text);
    auto bundle = load_embedded_assets();
    if (!bundle) return fail(bundle.error().text);

    // SDL reads this hint when video starts, so it has to come before SDL_Init.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    if (!SDL_Init(SDL_INIT_VIDEO)) return fail(SDL_GetError());
    SDL_Window* window = SDL_CreateWindow("draw pixels", options->width, options->height, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, "software") : nullptr;
    if (!renderer) return fail(SDL_GetError());
    int exit_code = 0;
    {
        // The inner block makes the textures go out of scope before SDL_DestroyRenderer, while the
        // renderer they belong to still exists.
        TextureSet textures = bench::bundle_textures(renderer, *bundle);
        TexturePtr light;
        Batcher batcher;
        SoftwareDraw software;
        // Recording with --plain --write and then running --compare without --plain shows whether
        // the shortcuts themselves change any pixel.
        software.shortcuts.set_all(!options->plain);

        // A script error ends the process with code 2, so callers can use the result without
        // checking it.
        auto call = [&](std::string_view module, std::string_view fn, std::vector<JsonValue> args) {
            auto r = runtime->call_module_function(module, fn, args);
            if (!r) {
                std::cerr << "draw_pixels: " << module << "." << fn << ": " << r.error().text << "\n";
                std::exit(2);
            }
            return std::move(*r);
        };
        std::ofstream out;
        if (!options->write.empty()) {
            out.open(options->write);
            if (!out) return fail("cannot write " + options->write);
        }
        // Takes in the raw digest of each frame in order, so it changes if any frame changes or if
        // two different frames swap places.
        protocol::Sha256 combined;
        std::optional<Frame> latest;
        // The value returned by load is drawn as frame 0. Later frames come from advance.
        JsonValue value = call("view.app", "load", {boot_payload(*bundle, true, JsonValue())});
        runtime->defer_collection();
        call(kModule, "window", {JsonValue(options->width), JsonValue(options->height)});
        // The script has the last word on the length of the run; the requested number is used only
        // if start returns no integer. The loop includes both ends, so a length of 600 draws 601
        // frames.
        const int frames = static_cast<int>(
            call(kModule, "start", {JsonValue(options->frames)}).get_int64().value_or(options->frames));
        int differing = 0;
        for (int i = 0; i <= frames; ++i) {
            if (i > 0) value = call(kModule, "advance", {JsonValue(i)});
            runtime->collect_between_calls(kCollectionSlice);
            auto frame = frame_from_json(value);
            if (!frame) return fail(frame.error().text);
            if (auto valid = validate_frame(*frame); !valid) return fail(valid.error().text);
            const std::optional<Lightmap>& lightmap = frame->lightmap;
            // The light texture is kept from frame to frame and made again only when the
            // lightmap's size no longer matches.
            if (lightmap && !texture_matches_size(light.get(), lightmap->width, lightmap->height)) {
                light.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                                              static_cast<int>(frame->lightmap->width),
                                              static_cast<int>(frame->lightmap->height)));
                SDL_SetTextureScaleMode(light.get(), SDL_SCALEMODE_LINEAR);
                // MOD multiplies the colours already drawn by the light, and the linear scaling
                // set above smooths the texture's pixels when it is stretched.
                SDL_SetTextureBlendMode(light.get(), SDL_BLENDMODE_MOD);
            }
            const Layout layout =
                compute_layout(frame->layout, options->width, options->height, frame->width, frame->height);
            if (auto drawn = render_frame(renderer, textures, light.get(), *frame, layout, batcher, &software); !drawn) {
                return fail(drawn.error().text);
            }
            // SDL wants pixels read after drawing and before any present, so they are taken
            // straight after render_frame.
            auto image = read_back(renderer);
            if (!image) return fail(SDL_GetError());
            const protocol::Digest digest = protocol::sha256(image->rgb);
            combined.update(digest.data(), digest.size());
            const std::string hex = protocol::hex_lower(digest);
            if (out) out << i << " " << hex << "\n";
            // The run stops at the dumped frame, so the combined hash covers only frames 0 to K.
            // That is why the total is not printed in this mode.
            if (options->dump && *options->dump == i) {
                if (!write_ppm(options->dump_file, *image)) return fail("cannot write " + options->dump_file);
                std::cout << "frame " << i << " written to " << options->dump_file << "\n";
                break;
            }
            if (!recorded.empty()) {
                // A frame beyond the end of the recording counts as differing: 301 recorded hashes
                // against 601 frames give at least 300 differences.
                const bool missing = static_cast<std::size_t>(i) >= recorded.size();
                if (missing || recorded[static_cast<std::size_t>(i)] != hex) {
                    const JsonValue phase = call(kModule, "phase", {JsonValue(i)});
                    std::cout << "frame " << i << " (" << (phase.get_string() ? *phase.get_string() : "?")
                              << ") differs\n";
                    ++differing;
                }
            }
        }
        const std::string total = protocol::hex_lower(combined.finish());
        if (out) out << "combined " << total << "\n";
        if (!options->dump) std::cout << "frames " << frames + 1 << " combined " << total << "\n";
        if (!recorded.empty()) {
            std::cout << differing << " frames differ from " << options->compare << "\n";
            if (differing > 0) exit_code = 1;
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return exit_code;
}
