// Start-up to the first presented frame: the real engine with the built-in services,
// window on the dummy driver, quitting right after the first draw.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "engine/engine.hpp"

namespace {

using namespace tarnwick;

void BM_StartToFirstFrame(benchmark::State& state) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::setenv("TARNWICK_CONFIG_DIR", "/nonexistent/tarnwick-bench", 0);
    for (auto _ : state) {
        EngineServices s = default_services();
        const auto start = std::chrono::steady_clock::now();
        double first = 0;
        // The built-in draw is copied out before the member is replaced, so the wrapper calls it
        // and not itself.
        auto draw = s.draw_frame;
        s.draw_frame = [&](SDL_Renderer* r, const TextureSet& t, SoftwareDraw& sw, SDL_Texture* l, const Frame& f,
                           const Layout& lay) {
            auto result = draw(r, t, sw, l, f, lay);
            // Zero marks that no frame has been timed yet, so frames drawn before the loop handles
            // the quit neither overwrite the time nor push a second quit. The clock is read after
            // the inner draw returns, so that draw is included.
            if (first == 0) {
                first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                SDL_Event quit{};
                quit.type = SDL_EVENT_QUIT;
                SDL_PushEvent(&quit);
            }
            return result;
        };
        auto r = run_engine(s, TARNWICK_SOURCE_DIR, true, std::nullopt);
        if (!r) {
            state.SkipWithError(r.error().text.c_str());
            return;
        }
        state.SetIterationTime(first);
    }
}
// Manual time keeps engine shutdown and the making of the services out of the result.
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
