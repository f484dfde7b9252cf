// The real frame loop with a connection to the world server double: when the client quits,
// the dropped connection's logout still reaches the server before the run returns.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "engine/engine.hpp"
#include "engine/world_net.hpp"
#include "support/fake_engine.hpp"
#include "support/world_server_double.hpp"

namespace tarnwick {
namespace {

constexpr const char* kExitApp = R"lua(-- view/app.lua: connects at the first step, quits later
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

function M.step()
  steps = steps + 1
  local f = frame()
  if steps == 1 then f.world = util.array({ plan.connect }) end
  if steps >= plan.quitAt then f.quit = true end
  return f
end

function M.input() return frame() end
function M.receiveWorld() end

return M
)lua";

TEST(WorldConnectionExit, QuitSendsTheLogoutBeforeTheRunEnds) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    testing::WorldServerDouble server;
    std::vector<protocol::ClientMessage> received;
    std::atomic<bool> accepted{false};
    // Joined on every way out of the test, also after a failed assertion.
    std::jthread serve([&] {
        if (!server.accept(true, std::chrono::seconds(10))) return;
        accepted = true;
        while (auto m = server.next_message(std::chrono::seconds(10))) {
            received.push_back(*m);
            if (std::holds_alternative<protocol::LogoutMessage>(*m)) break;
        }
    });

    const JsonValue connect(JsonObject{{"op", "connect"},
                                       {"host", "127.0.0.1"},
                                       {"port", JsonValue(static_cast<unsigned>(server.port()))},
                                       {"ticket", "t"},
                                       {"fingerprint", server.fingerprint()}});
    const JsonValue map(JsonObject{{"plan", JsonValue(JsonObject{{"connect", connect}, {"quitAt", 30}})}});
    EngineServices s = testing::fake_engine_services(testing::modules_with_app(kExitApp), map);
    // Hold the frames until the server has the connection, so the quit finds it running.
    s.draw_frame = [&](SDL_Renderer*, const TextureSet&, SoftwareDraw&, SDL_Texture*, const Frame&,
                       const Layout&) -> std::expected<void, Error> {
        for (int i = 0; i < 500 && !accepted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

}  // namespace
}  // namespace tarnwick
