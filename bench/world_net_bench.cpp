// World connection speed over loopback TLS: state frames per second against the same frames
// decoded and merged in process, the reported latency, how soon a queued message reaches the
// server, and how soon a close behind a flood of deltas reaches the loop; and the merge and
// hand-over of each delta of a real fight, against a copy of the whole state per delta.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <vector>

#include "engine/world_net.hpp"
#include "msgpack.h"
#include "state.h"
#include "support/script_bench.hpp"
// The test doubles, compiled in: benchmark targets link only the project libraries.
#include "support/world_codec.cpp"
#include "support/world_server_double.cpp"

namespace {

using namespace tarnwick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// About 8 KiB of MessagePack.
JsonValue delta_8k() {
    JsonArray creatures;
    for (int i = 0; i < 150; ++i) {
        creatures.push_back(JsonValue(JsonObject{{"id", "creature-" + std::to_string(i)}, {"kind", "wolf"},
                                                 {"x", i % 50}, {"y", i / 3}, {"z", 7}, {"hp", 100 + i},
                                                 {"maxHp", 200}, {"dir", i % 8}}));
    }
    return JsonValue(JsonObject{{"creatures", JsonValue(std::move(creatures))}, {"tick", 77},
                                {"events", JsonValue::array()}});
}

struct Connected {
    testing::WorldServerDouble server;
    WorldConnection link;
    bool ok = false;

    explicit Connected(std::chrono::milliseconds ping_interval) {
        ::signal(SIGPIPE, SIG_IGN);  // as in the client
        ConnectParams p;
        p.port = server.port();
        p.fingerprint = server.fingerprint();
        WorldTimings t;
        t.ping_interval = ping_interval;
        link = start_world_connection(p, protocol::Digest{}, t);
        ok = server.accept() && server.next_message().has_value();
    }
};

bool wait_event(WorldConnection& link, const char* name, JsonValue* out = nullptr) {
    for (;;) {
        auto e = link.event_receiver.recv_for(5s);
        if (!e) return false;
        const JsonValue* kind = e->find("event");
        if (kind && kind->is_string() && *kind->get_string() == name) {
            if (out) *out = std::move(*e);
            return true;
        }
        if (kind && kind->is_string() && *kind->get_string() == "closed") return false;
    }
}

void BM_StateFramesLoopback(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const protocol::Bytes frame_body = testing::state_frame(delta_8k(), format);
    const protocol::Bytes frame = testing::server_frame(protocol::StateMessage{frame_body});
    Connected c(3600s);
    if (!c.ok) {
        state.SkipWithError("no connection");
        return;
    }
    // Batches of frames in flight, as a server streaming states would send them.
    constexpr int kBatch = 16;
    protocol::Bytes batch;
    for (int i = 0; i < kBatch; ++i) batch.insert(batch.end(), frame.begin(), frame.end());
    for (auto _ : state) {
        c.server.send_bytes(batch);
        for (int i = 0; i < kBatch; ++i) {
            if (!wait_event(c.link, "state")) {
                state.SkipWithError("no state event");
                return;
            }
        }
    }
    state.counters["states_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate);
    // The same frames decoded and merged in process.
    const auto start = Clock::now();
    const int n = 2000;
    protocol::WorldState world;
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(protocol::apply_state_delta(world, protocol::decode_state_frame(frame_body).value()));
    const double in_process = n / std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["in_process_per_s"] = in_process;
    state.counters["delta_bytes"] = static_cast<double>(frame_body.size());
}
BENCHMARK(BM_StateFramesLoopback)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LatencyOverhead(benchmark::State& state) {
    Connected c(20ms);
    if (!c.ok) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> latency_ms, receipt_ms;
    for (auto _ : state) {
        // One ping answered at once: the reported round trip.
        auto ping = c.server.next_message();
        if (!ping) break;
        if (auto* p = std::get_if<protocol::PingMessage>(&*ping)) {
            c.server.send(protocol::PongMessage{p->counter});
            JsonValue e;
            if (!wait_event(c.link, "latency", &e)) break;
            if (const JsonValue* ms = e.find("ms")) latency_ms.push_back(static_cast<double>(*ms->get_uint64()));
        }
        // One queued message: from the send to the server's receipt.
        const auto sent = Clock::now();
        c.link.command_sender.send(protocol::InputMessage{1, 0});
        for (;;) {
            auto m = c.server.next_message();
            if (!m) break;
            if (std::holds_alternative<protocol::InputMessage>(*m)) break;
            if (auto* p = std::get_if<protocol::PingMessage>(&*m)) c.server.send(protocol::PongMessage{p->counter});
        }
        receipt_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    if (!latency_ms.empty()) {
        double sum = 0;
        for (double v : latency_ms) sum += v;
        state.counters["latency_mean_ms"] = sum / static_cast<double>(latency_ms.size());
    }
    if (!receipt_ms.empty()) {
        std::sort(receipt_ms.begin(), receipt_ms.end());
        state.counters["send_receipt_median_ms"] = receipt_ms[receipt_ms.size() / 2];
    }
}
BENCHMARK(BM_LatencyOverhead)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// A state about as large as the late crowded fight's (some 32 KB of MessagePack).
JsonValue crowd_state() {
    JsonArray creatures;
    for (int i = 0; i < 500; ++i) {
        creatures.push_back(JsonValue(JsonObject{{"id", "creature-" + std::to_string(i)}, {"kind", "wolf"},
                                                 {"x", i % 50}, {"y", i / 3}, {"z", 7}, {"health", 100 + i},
                                                 {"maxHealth", 200}, {"dir", i % 8}}));
    }
    return JsonValue(JsonObject{{"creatures", JsonValue(std::move(creatures))}, {"tick", 0}});
}

// Seconds from the server's close, sent behind `deltas` small deltas over a large state, until
// its "closed" event reaches a loop that takes every event as it comes; negative on a failure.
double close_seconds(int deltas) {
    Connected c(3600s);
    if (!c.ok) return -1;
    c.server.send(protocol::StateMessage{testing::state_frame(crowd_state(), 1)});
    if (!wait_event(c.link, "state")) return -1;
    protocol::Bytes flood;
    for (int i = 1; i <= deltas; ++i) {
        const JsonValue delta(JsonObject{{"tick", i}, {"events", JsonValue(JsonArray{JsonValue(i)})}});
        const protocol::Bytes frame = testing::server_frame(protocol::StateMessage{testing::state_frame(delta, 0)});
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    const protocol::Bytes close = testing::server_frame(protocol::ClosedMessage{0, "Fim da enxurrada"});
    flood.insert(flood.end(), close.begin(), close.end());
    const auto sent = Clock::now();
    c.server.send_bytes(flood);
    for (;;) {
        auto e = c.link.event_receiver.recv_for(5s);
        if (!e) return -1;
        const JsonValue* kind = e->find("event");
        if (kind && kind->is_string() && *kind->get_string() == "closed") break;
    }
    return std::chrono::duration<double>(Clock::now() - sent).count();
}

// A close behind a flood of 100 deltas against a close alone (the baseline), each over a fresh
// connection holding a large state: the flood costs the close only its own frames' handling.
void BM_CloseAfterFlood(benchmark::State& state) {
    std::vector<double> plain_ms, flood_ms;
    for (auto _ : state) {
        const double plain = close_seconds(0);
        const double flood = close_seconds(100);
        if (plain < 0 || flood < 0) {
            state.SkipWithError("no close");
            return;
        }
        plain_ms.push_back(plain * 1e3);
        flood_ms.push_back(flood * 1e3);
        state.SetIterationTime(flood);
    }
    std::sort(plain_ms.begin(), plain_ms.end());
    std::sort(flood_ms.begin(), flood_ms.end());
    const double plain = plain_ms[plain_ms.size() / 2], flood = flood_ms[flood_ms.size() / 2];
    state.counters["plain_close_median_ms"] = plain;
    state.counters["flood_close_median_ms"] = flood;
    state.counters["flood_vs_plain"] = flood / plain;
}
BENCHMARK(BM_CloseAfterFlood)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- merge and hand-over per delta ----

constexpr int kFightDeltas = 64;

// The late crowded fight (corpses and stains piled up) as its world server sends it: the first
// view as frame bytes, and the deltas of the next frames.
struct FightFrames {
    JsonValue first;
    std::vector<protocol::Bytes> deltas;
    std::string error;
};

protocol::Bytes state_message_frame(const JsonValue& delta) {
    return testing::server_frame(protocol::StateMessage{testing::state_frame(delta, 0)});
}

const FightFrames& fight_frames() {
    static const FightFrames f = [] {
        FightFrames out;
        constexpr const char* kModule = "bench.realm_step";
        auto fixture = bench::set_up_fixture(kModule, "bench/realm_step_bench.lua", {"src/maps/thornmere.json"});
        if (!fixture.runtime) {
            out.error = fixture.error;
            return out;
        }
        JsonValue previous;
        for (int i = 0; i <= kFightDeltas; ++i) {
            JsonValue view;
            if (!bench::call_function(*fixture.runtime, kModule, "lateSentView", {}, out.error, &view)) return out;
            if (i == 0) out.first = view;
            else out.deltas.push_back(state_message_frame(testing::merge_diff(previous, view)));
            previous = std::move(view);
        }
        return out;
    }();
    return f;
}

// `first` with `times - 1` copies of its lasting members under keys of their own; the deltas
// still apply unchanged.
JsonValue scaled(const JsonValue& first, int times) {
    JsonValue lasting = first;
    lasting.get_object()->erase("events");
    lasting.get_object()->erase("tiles");
    JsonObject out = *first.get_object();
    for (int i = 1; i < times; ++i) out.set("copy" + std::to_string(i), lasting);
    return JsonValue(std::move(out));
}

// The hand-over as it was: every delta merged, then the whole state copied into the channel.
class CopyPerDelta {
public:
    explicit CopyPerDelta(Sender<JsonValue> events) : events_(std::move(events)) {}

    void on_bytes(protocol::ByteView bytes) {
        reader_.append(bytes);
        while (auto frame = protocol::take_frame(reader_).value()) {
            auto message = protocol::decode_frame_payload(*frame).value();
            JsonValue delta = protocol::decode_state_frame(std::get<protocol::StateMessage>(message).frame).value();
            protocol::merge_patch(state_, std::move(delta));
            JsonObject& s = *state_.get_object();
            JsonValue events = take(s, "events");
            JsonValue tiles = take(s, "tiles");
            JsonValue copy = state_;
            copy.get_object()->set("events", events.is_array() ? std::move(events) : JsonValue::array());
            copy.get_object()->set("tiles", tiles.is_array() ? std::move(tiles) : JsonValue::array());
            (void)events_.send(JsonValue(JsonObject{{"type", "world"}, {"event", "state"}, {"state", std::move(copy)}}));
        }
    }
    void hand_over() {}

private:
    static JsonValue take(JsonObject& o, std::string_view key) {
        JsonValue out;
        if (JsonValue* v = o.find(key)) {
            out = std::move(*v);
            o.erase(key);
        }
        return out;
    }

    Sender<JsonValue> events_;
    protocol::FrameReader reader_ = protocol::new_frame_reader(protocol::kMaxFramePayload);
    JsonValue state_;
};

class HeldState {
public:
    explicit HeldState(Sender<JsonValue> events) : in_(std::move(events)) {}
    void on_bytes(protocol::ByteView bytes) { (void)in_.on_bytes(bytes, Clock::now()); }
    void hand_over() { (void)in_.hand_over(); }

private:
    WorldIncoming in_;
};

// Seconds for the fight's deltas through one path, the loop taking what waits (and dropping
// it) after every `per_read` deltas, as a frame would; the first state is merged and taken
// before the clock starts.
template <class Path>
double hand_over_seconds(const protocol::Bytes& first, const std::vector<protocol::Bytes>& deltas, int per_read) {
    auto [events, loop] = make_channel<JsonValue>();
    Path path(std::move(events));
    path.on_bytes(first);
    while (loop.try_recv()) {}
    const auto start = Clock::now();
    for (std::size_t i = 0; i < deltas.size(); ++i) {
        if (i % static_cast<std::size_t>(per_read) == 0) {
            while (loop.try_recv()) {}
            path.hand_over();  // the connection thread's next turn
        }
        path.on_bytes(deltas[i]);
    }
    while (loop.try_recv()) {}
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Merge and hand-over of one delta of the real fight, at its size (1) and ten times it (10),
// with the loop reading after every delta (1: states come slower than frames) or after every
// eight (8: a backlog); the copy per delta as it was is the baseline.
void BM_MergeAndHandOverPerDelta(benchmark::State& state) {
    const FightFrames& fight = fight_frames();
    if (!fight.error.empty()) {
        state.SkipWithError(fight.error.c_str());
        return;
    }
    const JsonValue first = scaled(fight.first, static_cast<int>(state.range(0)));
    // Deflated, so that ten times the state still fits one frame.
    const protocol::Bytes first_frame = testing::server_frame(protocol::StateMessage{testing::state_frame(first, 1)});
    const int per_read = static_cast<int>(state.range(1));
    double before = 0, after = 0;
    for (auto _ : state) {
        const double held = hand_over_seconds<HeldState>(first_frame, fight.deltas, per_read);
        before += hand_over_seconds<CopyPerDelta>(first_frame, fight.deltas, per_read);
        after += held;
        state.SetIterationTime(held);
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(fight.deltas.size());
    double delta_bytes = 0;
    for (const protocol::Bytes& d : fight.deltas) delta_bytes += static_cast<double>(d.size());
    state.counters["state_kb"] = static_cast<double>(protocol::msgpack_size(first)) / 1024.0;
    state.counters["delta_bytes"] = delta_bytes / static_cast<double>(fight.deltas.size());
    state.counters["before_us"] = before / n * 1e6;
    state.counters["after_us"] = after / n * 1e6;
    state.counters["after_vs_before"] = after / before;
}
BENCHMARK(BM_MergeAndHandOverPerDelta)
    ->ArgsProduct({{1, 10}, {1, 8}})
    ->ArgNames({"size", "per_read"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
