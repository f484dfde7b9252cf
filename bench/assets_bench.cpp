// Loading the asset bundle: from the built-in copies, from a project folder holding the
// same files, and the atlas image alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/assets.hpp"
#include "runtime/embedded.hpp"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

// Creates the parent folders first, because opening an ofstream does not create them. The
// temporary stream closes at the end of its statement, so the bytes are flushed before a loader
// opens the file.
void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A project folder written from the built-in copies, so both loaders read the same bytes.
const fs::path& project() {
    // Filled once, on the first call; later calls and repetitions reuse the same folder.
    static const fs::path dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, hence the named, writable string rather than a
        // temporary.
        fs::path p = ::mkdtemp(tmpl.data());
        write(p / kMapPath, embedded_data_map());
        write(p / kEntitiesPath, embedded_data_entities());
        write(p / kAtlasIndexPath, embedded_data_atlas_index());
        write(p / kAtlasImagePath, embedded_data_atlas_png());
        write(p / kFontPath, embedded_data_font());
        for (const EmbeddedFile& f : embedded_login_images()) {
            write(p / kLoginImagesPath / (std::string(f.name) + ".png"), f.text());
        }
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(project(), ec);
        });
        return p;
    }();
    return dir;
}


void BM_LoadEmbeddedAssets(benchmark::State& state) {
    for (auto _ : state) {
        auto b = load_embedded_assets();
        if (!b) state.SkipWithError(b.error().text.c_str());
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_LoadEmbeddedAssets)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadProjectAssets(benchmark::State& state) {
    // Called before the timed loop, so writing the folder does not count towards the load time.
    const fs::path& p = project();
    // Answers nullopt for every name, so this lookup passes no environment setting to the loader.
    const EnvLookup no_env = [](const char*) { return std::optional<std::string>(); };
    for (auto _ : state) {
        auto b = load_project_assets(p, no_env);
        if (!b) state.SkipWithError(b.error().text.c_str());
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_LoadProjectAssets)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Both loaders side by side in one run: the project load per embedded load (goal <= 1.25).
void BM_ProjectPerEmbedded(benchmark::State& state) {
    const fs::path& p = project();
    const EnvLookup no_env = [](const char*) { return std::optional<std::string>(); };
    double embedded = 0, from_project = 0;
    for (auto _ : state) {
        // Both loads run in each iteration, so a change in machine speed weighs on both. Each
        // result is a temporary destroyed before the next clock reading, so its cleanup counts
        // towards its own load.
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(load_embedded_assets());
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(load_project_assets(p, no_env));
        auto t2 = std::chrono::steady_clock::now();
        embedded += std::chrono::duration<double>(t1 - t0).count();
        from_project += std::chrono::duration<double>(t2 - t1).count();
    }
    // A ratio of summed times, so the iteration count cancels out: 0.20 s embedded and 0.24 s from
    // the project give 1.2.
    state.counters["project_per_embedded"] = from_project / embedded;
}
// The reported time per iteration covers both loads together; the comparison is in the counter.
BENCHMARK(BM_ProjectPerEmbedded)->Unit(benchmark::kMillisecond);

void BM_DecodeAtlasPng(benchmark::State& state) {
    const std::string_view png = embedded_data_atlas_png();
    // Views the embedded bytes without copying them, so the loop times only the decode and the
    // release of its result.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    for (auto _ : state) benchmark::DoNotOptimize(decode_png_bytes(bytes));
}
BENCHMARK(BM_DecodeAtlasPng)->Unit(benchmark::kMillisecond);

}  // namespace
