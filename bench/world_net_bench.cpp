// World connection speed over loopback TLS: state frames per second against the same frames
// decoded and merged in process, the reported latency, and how soon a queued message reaches
// the server.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <vector>

#include "engine/world_net.hpp"
#include "state.h"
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
    JsonValue world;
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

}  // namespace
