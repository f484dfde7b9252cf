// Decoding and validating a busy frame: the per-call cost of the frame contract.
#include <benchmark/benchmark.h>

#include "engine/frame.hpp"

namespace {

using namespace tarnwick;

JsonValue numbers(std::initializer_list<double> values) {
    JsonArray out;
    for (double v : values) out.emplace_back(v);
    return JsonValue(std::move(out));
}

// The channels stay in r, g, b, a order as a plain four-element array, the form that every "color"
// member below uses.
JsonValue colour(int r, int g, int b, int a) { return JsonValue(JsonArray{r, g, b, a}); }

// 3,000 world sprites carrying the members the scene adds, 1,500 mixed UI commands and a
// 60 x 44 light buffer, shaped like the scripts' frames.
JsonValue busy_frame() {
    JsonArray world;
    for (int i = 0; i < 3000; ++i) {
        // Walks a 64 by 64 grid of texture cells. The division by 64 is done in integers before
        // the remainder, so i = 130 gives column 2 and row 2, and u = v = 0.03125.
        const double u = (i % 64) / 64.0, v = (i / 64 % 64) / 64.0;
        // Positions fill 15 columns by 11 rows of 16-unit tiles: i = 16 lands at x = 8, y = 16.5.
        // After 165 sprites the grid starts again, so 3,000 sprites stack about 18 deep. The
        // offsets bring in negative and fractional coordinates. The uv corners run top left, top
        // right, bottom left, bottom right.
        world.emplace_back(JsonObject{{"kind", "sprite"},
                                      {"x", (i % 15) * 16.0 - 8},
                                      {"y", (i / 15 % 11) * 16.0 + 0.5},
                                      {"w", 16},
                                      {"h", 16},
                                      {"uv", numbers({u, v, u + 1 / 64.0, v, u, v + 1 / 64.0, u + 1 / 64.0, v + 1 / 64.0})},
                                      {"color", colour(255, 255, 255, 255)},
                                      {"sprite", "ground_grass_1"},
                                      {"role", i % 3 ? "item" : "ground"},
                                      {"floor", 7}});
    }
    JsonArray ui;
    for (int i = 0; i < 1500; ++i) {
        // Forty commands to a row, with i / 40 in integers: i = 85 gives x = 60, y = 18. The last
        // row starts at y = 333, so each command begins inside the 480 by 352 UI.
        const double x = (i % 40) * 12.0, y = (i / 40) * 9.0;
        // The four kinds take turns, giving 375 of each, so neighbouring commands always differ in
        // kind.
        switch (i % 4) {
            case 0:
                ui.emplace_back(JsonObject{{"kind", "rect"}, {"x", x}, {"y", y}, {"w", 10}, {"h", 8},
                                           {"color", colour(20, 22, 30, 230)}});
                break;
            case 1:
                ui.emplace_back(JsonObject{{"kind", "text"}, {"text", "Vida 120/120"}, {"x", x}, {"y", y},
                                           {"color", colour(240, 220, 160, 255)}, {"font", "ui"}, {"scale", 1.25},
                                           {"shadow", true}});
                break;
            case 2:
                ui.emplace_back(JsonObject{{"kind", "sprite"}, {"x", x}, {"y", y}, {"w", 16}, {"h", 16},
                                           {"uv", numbers({0.5, 0.25, 0.515625, 0.25, 0.5, 0.265625, 0.515625, 0.265625})},
                                           {"color", colour(255, 255, 255, 255)}, {"sprite", "potion"}});
                break;
            default:
                ui.emplace_back(JsonObject{{"kind", "image"}, {"image", "background"}, {"x", x}, {"y", y},
                                           {"w", 8}, {"h", 8}, {"uv", numbers({0, 0, 1, 0, 0, 1, 1, 1})},
                                           {"color", colour(255, 255, 255, 128)}});
        }
    }
    JsonArray pixels;
    // The buffer is 10,560 separate JSON numbers, so room is reserved to avoid regrowing the
    // array.
    pixels.reserve(60 * 44 * 4);
    // Every fourth value is an opaque alpha and the others vary: i = 37 is a colour channel with
    // 259 % 256 = 3.
    for (int i = 0; i < 60 * 44 * 4; ++i) pixels.emplace_back(i % 4 == 3 ? 255 : (i * 7) % 256);
    // The sizes agree with one another: 240 by 176 at scale 4 and 480 by 352 at UI scale 2 both
    // make 960 by 704. A change to one needs the others changed with it.
    return JsonValue(JsonObject{
        {"width", 240},
        {"height", 176},
        {"commands", JsonValue(std::move(world))},
        {"overlay", JsonValue::array()},
        {"lightmap", JsonValue(JsonObject{{"width", 60}, {"height", 44}, {"pixels", JsonValue(std::move(pixels))}})},
        {"title", "Tarnwick"},
        {"ui", JsonValue(JsonObject{{"width", 480}, {"height", 352}, {"commands", JsonValue(std::move(ui))},
                                    {"backdrop", JsonValue::array()}})},
        {"layout", JsonValue(JsonObject{{"uiScale", 2},
                                        {"world", JsonValue(JsonObject{{"x", 0}, {"y", 0}, {"w", 960}, {"h", 704},
                                                                       {"scale", 4}, {"integer", true}})}})},
        {"mode", "game"},
        {"textInput", false},
        {"requests", JsonValue::array()},
        {"world", JsonValue::array()},
    });
}

void BM_DecodeValidateBusyFrame(benchmark::State& state) {
    // Built once outside the loop and only read inside it, so the timing covers decoding and
    // validation but not making the document.
    const JsonValue value = busy_frame();
    for (auto _ : state) {
        auto frame = frame_from_json(value);
        if (!frame) {
            state.SkipWithError(frame.error().text.c_str());
            break;
        }
        auto valid = validate_frame(*frame);
        if (!valid) {
            state.SkipWithError(valid.error().text.c_str());
            break;
        }
        // Keeps the decoded commands observable, so the compiler cannot drop the work as unused.
        benchmark::DoNotOptimize(frame->commands.data());
    }
    // The 3,000 world sprites plus the 1,500 UI commands, written by hand, so it must follow any
    // change to the loops in busy_frame.
    state.counters["commands"] = 4500;
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeValidateBusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
