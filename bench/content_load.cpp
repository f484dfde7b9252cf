// Loading the built-in content: the map document parsed into a JsonValue and the 1024 x 480
// atlas decoded to RGBA, each from bytes already in memory (files are read outside the loop),
// and the whole built-in bundle, reported as a ratio to those two measured in the same run.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/services.hpp"
#include "engine/text.hpp"
#include "json.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const char* rel) {
    std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/" + rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_ParseMapJson(benchmark::State& state) {
    const std::string text = read_file("src/maps/thornmere.json");
    for (auto _ : state) {
        auto map = tarnwick::parse_json(text);
        if (!map) state.SkipWithError("map does not parse");
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseMapJson)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> decode_rgba(const std::string& png) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), png.data(), png.size());
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return {};
    std::vector<std::uint8_t> pixels(size);
    if (spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return {};
    return pixels;
}

void BM_DecodeAtlas(benchmark::State& state) {
    const std::string png = read_file("src/design/assets/atlas.png");
    for (auto _ : state) {
        auto pixels = decode_rgba(png);
        if (pixels.empty()) state.SkipWithError("atlas does not decode");
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DecodeAtlas)->Unit(benchmark::kMillisecond);

// The rest of the bundle, for the breakdown: the UI font rasterised, the 15 login images decoded.
void BM_RasteriseFont(benchmark::State& state) {
    const std::string ttf = read_file("assets/fonts/VT323-Regular.ttf");
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(ttf.data()), ttf.size());
    for (auto _ : state) {
        auto set = tarnwick::load_glyph_set(bytes);
        if (!set) state.SkipWithError(set.error().text.c_str());
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_RasteriseFont)->Unit(benchmark::kMillisecond);

void BM_DecodeLoginImages(benchmark::State& state) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(TARNWICK_SOURCE_DIR) + "/assets/ui/login")) {
        files.push_back(read_file(("assets/ui/login/" + e.path().filename().string()).c_str()));
    }
    for (auto _ : state) {
        for (const auto& f : files) {
            auto pixels = decode_rgba(f);
            if (pixels.empty()) state.SkipWithError("login image does not decode");
            benchmark::DoNotOptimize(pixels.data());
        }
    }
}
BENCHMARK(BM_DecodeLoginImages)->Unit(benchmark::kMillisecond);

// Counter "vs_parse_decode": one load divided by one map parse plus one atlas decode, both
// timed (best of five) just before the loop.
void BM_LoadEmbeddedAssets(benchmark::State& state) {
    auto services = tarnwick::default_services();
    auto probe = services.load_embedded_assets();
    if (!probe || probe->map.find("floors") == nullptr) {
        state.SkipWithError("the engine loads placeholder assets");
        return;
    }
    const std::string text = read_file("src/maps/thornmere.json");
    const std::string png = read_file("src/design/assets/atlas.png");
    double baseline = 1e300;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        auto map = tarnwick::parse_json(text);
        auto pixels = decode_rgba(png);
        benchmark::DoNotOptimize(map);
        benchmark::DoNotOptimize(pixels.data());
        baseline = std::min(baseline, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    auto t0 = Clock::now();
    for (auto _ : state) {
        auto bundle = services.load_embedded_assets();
        if (!bundle) state.SkipWithError(bundle.error().text.c_str());
        benchmark::DoNotOptimize(bundle);
    }
    double per_load = std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(state.iterations());
    state.counters["vs_parse_decode"] = per_load / baseline;
}
BENCHMARK(BM_LoadEmbeddedAssets)->Unit(benchmark::kMillisecond);

}  // namespace
