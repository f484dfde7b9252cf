// Protocol library speed: state decode + merge against nlohmann::json's from_msgpack of the
// same bytes, compiled-map reading, frame cutting over one large read, and frame encoding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// Set only when the header is found. Without it the file still builds, and BM_StateDecodeMerge
// leaves out the comparison counters.
#define HAVE_NLOHMANN 1
#endif

#include "frame.h"
#include "kmap.h"
#include "msgpack.h"
#include "state.h"
// The test writers, compiled in: benchmark targets link only the project libraries.
#include "support/kmap_writer.cpp"
#include "support/world_codec.cpp"

namespace {

using namespace tarnwick::protocol;
using Clock = std::chrono::steady_clock;

// A realm state of about 64 KiB: ~700 creatures plus the player.
JsonValue make_state() {
    // The fixed seed gives the same state, and so the same bytes, on each run, which keeps timings
    // comparable.
    std::mt19937 rng(7);
    static const char* kinds[] = {"rat", "wolf", "skeleton", "giant_spider", "orc"};
    static const char* names[] = {"Rato", "Lobo", "Esqueleto", "Aranha", "Orc"};
    JsonArray creatures;
    for (int i = 0; i < 700; ++i) {
        JsonObject c;
        c.set("id", "creature-" + std::to_string(i));
        // One draw picks both kind and name, so the two lists must stay in the same order and five
        // long.
        const unsigned k = rng() % 5;
        c.set("kind", kinds[k]);
        c.set("name", names[k]);
        c.set("x", static_cast<int>(rng() % 200));
        c.set("y", static_cast<int>(rng() % 200));
        c.set("z", 7);
        c.set("hp", static_cast<int>(rng() % 300));
        c.set("maxHp", 300);
        c.set("dir", static_cast<int>(rng() % 8));
        // The one fractional number in a record; it cannot be packed as an integer, so the
        // decoder's floating-point path is exercised too.
        c.set("speed", 1.25);
        c.set("moving", rng() % 2 == 0);
        creatures.push_back(JsonValue(std::move(c)));
    }
    JsonObject player;
    player.set("id", "player");
    player.set("x", 100);
    player.set("y", 100);
    player.set("z", 7);
    JsonObject root;
    root.set("creatures", JsonValue(std::move(creatures)));
    root.set("player", JsonValue(std::move(player)));
    root.set("tick", 123456);
    root.set("events", JsonValue::array());
    return JsonValue(std::move(root));
}

const Bytes& state_bytes() {
    // Encoded once, on first use. The benchmarks ask for it before their loops, so neither
    // building nor encoding the state is timed.
    static const Bytes bytes = encode_msgpack_value(make_state()).value();
    return bytes;
}

// Mean wall time of `calls` runs of f, which must be at least one. f has to keep its own result
// from being optimized away, since nothing is returned from it here.
template <class F>
double seconds_per_call(F&& f, int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

void BM_StateDecodeMerge(benchmark::State& state) {
    const Bytes& bytes = state_bytes();
    auto ours = [&] {
        // A fresh value each time, so the merge has to bring in the whole state; merging over the
        // last result would measure a patch that changes nothing.
        JsonValue world;
        merge_patch(world, decode_msgpack_value(bytes).value());
        benchmark::DoNotOptimize(world);
    };
    double spent = 0;
    for (auto _ : state) {
        // Timed by hand beside the library's clock, because the ratio below needs the mean as a
        // number.
        const auto start = Clock::now();
        ours();
        spent += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double per_call = spent / static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes.size());
#ifdef HAVE_NLOHMANN
    // Runs after the loop, so it adds nothing to the reported time. The baseline only decodes,
    // while ours also merges: 900 us against 600 us would show as a ratio of 1.5.
    const double baseline = seconds_per_call(
        [&] { benchmark::DoNotOptimize(nlohmann::json::from_msgpack(bytes)); }, 200);
    state.counters["nlohmann_us"] = baseline * 1e6;
    state.counters["ratio_to_nlohmann"] = per_call / baseline;
#endif
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_StateDecodeMerge)->Unit(benchmark::kMicrosecond);

// The copy handed to the scripts after every merge.
void BM_StateDeepCopy(benchmark::State& state) {
    JsonValue world;
    // Decoded and merged once outside the loop. What is timed is the copy and, as it goes out of
    // scope in each round, its destruction.
    merge_patch(world, decode_msgpack_value(state_bytes()).value());
    for (auto _ : state) {
        JsonValue copy = world;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StateDeepCopy)->Unit(benchmark::kMicrosecond);

// The whole step of the world connection: frame bytes to the scripts' copy.
void BM_StateFrameApply(benchmark::State& state) {
    // The braces make one byte of value zero, not a buffer of length zero. The packed state
    // follows it, and decode_state_frame is given both.
    Bytes frame{0};
    frame.insert(frame.end(), state_bytes().begin(), state_bytes().end());
    for (auto _ : state) {
        // Starts empty each round, so the frame is applied in full and not over an equal state.
        WorldState world;
        auto copy = apply_state_delta(world, decode_state_frame(frame).value());
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StateFrameApply)->Unit(benchmark::kMicrosecond);

// 256 x 256 tiles on three floors.
const Bytes& big_map() {
    // Built by a lambda that runs once. BM_ReadCompiledMap asks for the file before its loop, so
    // writing it is not timed.
    static const Bytes file = [] {
        static const char* grounds[] = {"grass", "stone", "sand", "water", "dirt"};
        JsonArray floors;
        for (int z = 6; z <= 8; ++z) {
            JsonArray tiles;
            // 256 x 256, the tiles of one floor, so the array does not grow while it is filled.
            tiles.reserve(65536);
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < 256; ++x) {
                    JsonObject t;
                    t.set("x", x);
                    t.set("y", y);
                    // A step in x moves the index by 2 and a step in y by 3, modulo 5, so no two
                    // adjoining tiles share a ground and the file has no long runs. Tile (1, 2) on
                    // floor 6 gives 19 % 5 = 4, dirt.
                    t.set("ground", grounds[(x * 7 + y * 3 + z) % 5]);
                    // Every fifth diagonal gets a variant from 1 to 3: x + y = 10 gives 10 % 3 + 1
                    // = 2.
                    if ((x + y) % 5 == 0) t.set("groundVariant", (x + y) % 3 + 1);
                    // 17 is prime, so this holds where x or y is a multiple of it, row and column
                    // 0 included: 7,936 of a floor's 65,536 tiles carry an item.
                    if ((x * y) % 17 == 0) {
                        JsonObject item;
                        item.set("id", "torch");
                        t.set("items", JsonValue(JsonArray{JsonValue(std::move(item))}));
                    }
                    tiles.push_back(JsonValue(std::move(t)));
                }
            }
            JsonObject floor;
            floor.set("z", z);
            floor.set("tiles", JsonValue(std::move(tiles)));
            floors.push_back(JsonValue(std::move(floor)));
        }
        JsonObject doc;
        doc.set("format", "tarnwick.map");
        doc.set("version", 2);
        doc.set("floors", JsonValue(std::move(floors)));
        return tarnwick::testing::kmap_file(JsonValue(std::move(doc)));
    }();
    return file;
}

void BM_ReadCompiledMap(benchmark::State& state) {
    const Bytes& file = big_map();
    for (auto _ : state) {
        auto map = read_compiled_map(file);
        if (!map) state.SkipWithError(map.error().c_str());
        benchmark::DoNotOptimize(map);
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_ReadCompiledMap)->Unit(benchmark::kMillisecond);

// One 64 KiB read holding `frames` frames, cut and decoded.
void BM_FrameReadDecode(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const std::size_t chunk_size = 65536;
    // The division drops the remainder: 10,000 frames get 6 bytes each, so that chunk holds 60,000
    // bytes, not 65,536. The byte rate uses the chunk's real size.
    const std::size_t per_frame = chunk_size / frames;  // bytes per frame, length prefix included
    Bytes chunk;
    for (std::size_t i = 0; i < frames; ++i) {
        // What is left for the body once the framing is taken off: 100 frames give 655 - 2 - 1 - 2
        // = 650, and 1,000 give 65 - 2 - 1 - 1 = 61. The arithmetic is unsigned, so above 16,384
        // frames, with under 4 bytes each, it would wrap to a huge size.
        const std::size_t body = per_frame - 2 - 1 - (per_frame - 3 >= 128 ? 2 : 1);
        Bytes f = tarnwick::testing::server_frame(StateMessage{Bytes(body, 0)});
        chunk.insert(chunk.end(), f.begin(), f.end());
    }
    std::size_t taken = 0;
    for (auto _ : state) {
        // A new reader per round, so no bytes left from the round before can shift the cuts.
        auto reader = new_frame_reader(65535);
        reader.append(chunk);
        // An empty result means no whole frame is left and ends the loop; value() is for the outer
        // result, which carries an error.
        while (auto f = take_frame(reader).value()) {
            benchmark::DoNotOptimize(decode_frame_payload(*f));
            ++taken;
        }
    }
    // Counts the frames really cut over all rounds; the library divides the sum by the measured
    // time.
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_FrameReadDecode)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_EncodeFrame(benchmark::State& state) {
    // The command's payload is encoded here, once, so the loop times only putting it in a frame.
    const ClientMessage messages[] = {PingMessage{123456}, InputMessage{1, -1},
                                      CommandMessage{encode_command_payload(
                                          JsonValue(JsonObject{{"type", "walk"}, {"x", 12}, {"y", 40}}))
                                                         .value()}};
    std::size_t n = 0;
    for (auto _ : state) {
        // n both rotates through the three kinds of message and counts the frames for the rate,
        // which is therefore an average over the mix.
        auto f = encode_frame(messages[n++ % 3]);
        benchmark::DoNotOptimize(f);
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeFrame);

}  // namespace
