// Loading the built-in content: the map document parsed into a JsonValue and the 1024 x 480
// atlas decoded to RGBA, each from bytes already in memory (files are read outside the loop).
#include <benchmark/benchmark.h>
#include <spng.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "json.hpp"

namespace {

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

void BM_DecodeAtlas(benchmark::State& state) {
    const std::string png = read_file("src/design/assets/atlas.png");
    for (auto _ : state) {
        std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
        spng_set_png_buffer(ctx.get(), png.data(), png.size());
        std::size_t size = 0;
        if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) state.SkipWithError("atlas header");
        std::vector<std::uint8_t> pixels(size);
        if (spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) state.SkipWithError("atlas data");
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DecodeAtlas)->Unit(benchmark::kMillisecond);

}  // namespace
