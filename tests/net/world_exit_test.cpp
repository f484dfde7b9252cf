// The real frame loop with a connection to the world server double: when the client quits,
// the dropped connection's logout still reaches the server before the run returns; and after
// a flood of ordinary deltas over a large state, the scripts never work through a backlog of
// stale states, every delta's events reach them in order, and the close reaches them in the
// first take after the connection read it.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>

#include "engine/engine.hpp"
#include "engine/world_net.hpp"
#include "support/fake_engine.hpp"
#include "support/test_env.hpp"
#include "support/world_codec.h"
#include "support/world_server_double.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// The start of each test's view.app: empty frames, the boot map's plan kept by load.
constexpr const char* kAppStart = R"lua(
local util = require("core.util")
local M = {}
local plan, steps = {}, 0

local function frame()
  return { width = 240, height = 176, commands = util.array() }
end

function M.load(boot)
  plan = boot.map.plan
  return frame()
end

function M.input() return frame() end
)lua";

// Connects at the first step, quits once the welcome has come (so the connection thread is in
// its loop, waiting for bytes).
constexpr const char* kExitApp = R"lua(
local welcomed = false

function M.step()
  steps = steps + 1
  local f = frame()
  if steps == 1 then f.world = util.array({ plan.connect }) end
  if welcomed or steps >= plan.quitAt then f.quit = true end
  return f
end

function M.receiveWorld(events)
  for _, e in ipairs(events) do
    if e.event == "welcome" then welcomed = true end
  end
end

return M
)lua";

// Services over `app` (after kAppStart) whose boot map carries the plan: connect to `server`
// at the first step, quit at step `quit_at` at the latest.
EngineServices services_for(const std::string& app, const testing::WorldServerDouble& server, int quit_at) {
    static std::deque<std::string> sources;  // outlive the runtimes, which keep them by pointer
    sources.push_back(std::string("-- view/app.lua") + kAppStart + app);
    const JsonValue connect(JsonObject{{"op", "connect"},
                                       {"host", "127.0.0.1"},
                                       {"port", JsonValue(static_cast<unsigned>(server.port()))},
                                       {"ticket", "t"},
                                       {"fingerprint", server.fingerprint()}});
    const JsonValue map(JsonObject{{"plan", JsonValue(JsonObject{{"connect", connect}, {"quitAt", quit_at}})}});
    return testing::fake_engine_services(testing::modules_with_app(sources.back().c_str()), map);
}

TEST(WorldConnectionExit, QuitSendsTheLogoutBeforeTheRunEnds) {
    if (!std::getenv("SDL_VIDEODRIVER")) testing::set_env("SDL_VIDEODRIVER", "dummy");
    testing::WorldServerDouble server;
    std::vector<protocol::ClientMessage> received;
    std::atomic<bool> gave_up{false};
    // Joined on every way out of the test, also after a failed assertion.
    std::jthread serve([&] {
        if (!server.accept(true, std::chrono::seconds(30))) {
            gave_up = true;
            return;
        }
        bool welcomed = false;
        while (auto m = server.next_message(std::chrono::seconds(30))) {
            received.push_back(*m);
            if (!welcomed) server.send(protocol::WelcomeMessage{1, 0, 0});
            welcomed = true;
            if (std::holds_alternative<protocol::LogoutMessage>(*m)) return;
        }
        gave_up = true;
    });

    EngineServices s = services_for(kExitApp, server, 1 << 30);
    // The run's own second may pass before a busy machine runs the connection thread; the
    // claim is that the run waits for the logout, so the wait gets a bound that cannot run out.
    s.logout_wait = std::chrono::minutes(2);
    // Reads that wait long keep the thread from seeing the dropped handle before the run ends,
    // unless the run waits for it.
    s.start_world_connection = [](const ConnectParams& p, const std::string& digest) {
        WorldTimings t;
        t.read = std::chrono::milliseconds(500);
        return start_world_connection(p, digest_from_hex(digest), t);
    };
    s.draw_frame = [&](SDL_Renderer*, const TextureSet&, SoftwareDraw&, SDL_Texture*, const Frame&,
                       const Layout&) -> std::expected<void, Error> {
        if (gave_up) return std::unexpected(Error{"the server gave up"});
        return {};
    };

    auto run = run_engine(s, "/nonexistent", true, std::nullopt);
    ASSERT_TRUE(run) << run.error().text;
    EXPECT_FALSE(*run);
    // The loop waited for the connection thread, which ends only after its logout.
    EXPECT_TRUE(wait_for_world_threads(std::chrono::milliseconds(0)));
    // The logout left before run_engine returned; the server thread only has to read it.
    serve.join();
    ASSERT_GE(received.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<protocol::HelloMessage>(received.front()));
    EXPECT_TRUE(std::holds_alternative<protocol::LogoutMessage>(received.back()));
}

// Connects at the first step; counts the states of each receiveWorld call and checks that the
// deltas' events (the integers 1, 2, ...) arrive in order; shows what it saw in the title and
// quits once the world has closed.
constexpr const char* kFloodApp = R"lua(
local states, most, nextEvent, ordered, closed = 0, 0, 1, true, false

function M.step()
  steps = steps + 1
  local f = frame()
  if steps == 1 then f.world = util.array({ plan.connect }) end
  f.title = string.format("states=%d most=%d events=%d ordered=%s closed=%s", states, most, nextEvent - 1,
    tostring(ordered), tostring(closed))
  if closed or steps >= plan.quitAt then f.quit = true end
  return f
end

function M.receiveWorld(events)
  local here = 0
  for _, e in ipairs(events) do
    if e.event == "state" then
      here = here + 1
      states = states + 1
      for _, n in ipairs(e.state.events) do
        if n ~= nextEvent then ordered = false end
        nextEvent = n + 1
      end
    elseif e.event == "closed" then
      closed = true
    end
  end
  if here > most then most = here end
end

return M
)lua";

// A state about as large as the late crowded fight's (some 32 KB of MessagePack): 500 creatures.
JsonValue large_state() {
    JsonArray creatures;
    for (int i = 0; i < 500; ++i) {
        creatures.push_back(JsonValue(JsonObject{{"id", "creature-" + std::to_string(i)}, {"kind", "wolf"},
                                                 {"x", i % 50}, {"y", i / 3}, {"z", 7}, {"health", 100 + i},
                                                 {"maxHealth", 200}, {"dir", i % 8}}));
    }
    return JsonValue(JsonObject{{"creatures", JsonValue(std::move(creatures))}, {"tick", 0}});
}

int title_number(const std::string& title, const std::string& key) {
    const std::size_t at = title.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(title.c_str() + at + key.size() + 1);
}

// The loop is held while the connection reads the flood and the close: the connection gets
// through them without the loop taking anything, and the loop's next take hands the close to
// the script, behind at most one state that waited unread and the one holding every later
// delta's events.
TEST(WorldFlood, ACloseAfterAFloodOfDeltasReachesTheScriptAtOnce) {
    if (!std::getenv("SDL_VIDEODRIVER")) testing::set_env("SDL_VIDEODRIVER", "dummy");
    constexpr int kDeltas = 100;
    testing::WorldServerDouble server;
    std::atomic<int> first_state_at{-1};
    std::atomic<bool> flooded{false}, gave_up{false}, stop{false};
    // Joined on every way out of the test, also after a failed assertion.
    std::jthread serve([&] {
        if (!server.accept(true, 30s) || !server.next_message(30s)) {
            gave_up = true;
            return;
        }
        server.send(protocol::WelcomeMessage{1, 0, 0});
        server.send(protocol::StateMessage{testing::state_frame(large_state(), 1)});
        // The flood starts once the script holds the first state.
        for (int i = 0; i < 6000 && first_state_at < 0 && !stop; ++i) std::this_thread::sleep_for(10ms);
        protocol::Bytes flood;
        for (int i = 1; i <= kDeltas; ++i) {
            const JsonValue delta(JsonObject{{"tick", i}, {"events", JsonValue(JsonArray{JsonValue(i)})}});
            const protocol::Bytes frame = testing::server_frame(protocol::StateMessage{testing::state_frame(delta, 0)});
            flood.insert(flood.end(), frame.begin(), frame.end());
        }
        server.send_bytes(flood);
        server.send(protocol::ClosedMessage{0, "Fim da enxurrada"});
        flooded = true;
        (void)server.wait_closed(30s);
    });

    // The script quits once the world has closed; the frames stop sooner only on a failure.
    EngineServices s = services_for(kFloodApp, server, 1 << 30);
    std::string title;
    int frames = 0, closed_at = -1, read_at = -1;
    s.draw_frame = [&](SDL_Renderer*, const TextureSet&, SoftwareDraw&, SDL_Texture*, const Frame& frame,
                       const Layout&) -> std::expected<void, Error> {
        const int n = ++frames;
        title = frame.title.value_or("");
        if (first_state_at < 0 && title_number(title, "states") > 0) first_state_at = n;
        if (closed_at < 0 && title.find("closed=true") != std::string::npos) closed_at = n;
        if (gave_up) return std::unexpected(Error{"the server gave up waiting for the client"});
        if (flooded && read_at < 0) {
            // The connection thread ends right after queueing its "closed" event.
            if (!wait_for_world_threads(60s)) return std::unexpected(Error{"the connection waits for the loop"});
            read_at = n;
        }
        if (!flooded) std::this_thread::sleep_for(1ms);  // spares the machine; nothing counts on it
        return {};
    };

    auto run = run_engine(s, "/nonexistent", true, std::nullopt);
    stop = true;
    ASSERT_TRUE(run) << run.error().text << ": " << title;
    ASSERT_GE(read_at, 0) << title;
    ASSERT_GE(closed_at, 0) << title;
    EXPECT_LE(closed_at, read_at + 1) << "the close waited behind the flood: " << title;
    EXPECT_LE(title_number(title, "most"), 2) << "a backlog of states in one call: " << title;
    EXPECT_EQ(title_number(title, "events"), kDeltas) << title;
    EXPECT_NE(title.find("ordered=true"), std::string::npos) << title;
}

}  // namespace
}  // namespace tarnwick
