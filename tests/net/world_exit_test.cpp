// The real frame loop with a connection to the world server double: when the client quits,
// the dropped connection's logout still reaches the server before the run returns.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "engine/engine.hpp"
#include "engine/world_net.hpp"
#include "runtime/embedded.hpp"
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

    std::vector<EmbeddedFile> modules(embedded_modules().begin(), embedded_modules().end());
    std::erase_if(modules, [](const EmbeddedFile& m) { return std::string_view(m.name) == "view.app"; });
    modules.push_back({"view.app", kExitApp, std::char_traits<char>::length(kExitApp)});
    std::sort(modules.begin(), modules.end(),
              [](const EmbeddedFile& a, const EmbeddedFile& b) { return std::string_view(a.name) < b.name; });

    const JsonValue connect(JsonObject{{"op", "connect"},
                                       {"host", "127.0.0.1"},
                                       {"port", JsonValue(static_cast<unsigned>(server.port()))},
                                       {"ticket", "t"},
                                       {"fingerprint", server.fingerprint()}});
    EngineServices s = default_services();
    s.project_holds_atlas = [](const std::filesystem::path&) { return false; };
    s.load_embedded_assets = [&]() -> std::expected<AssetBundle, Error> {
        AssetBundle b;
        b.map = JsonValue(JsonObject{{"plan", JsonValue(JsonObject{{"connect", connect}, {"quitAt", 30}})}});
        b.entities = JsonValue::object();
        b.atlas_index = JsonValue::object();
        b.atlas = RgbaImage{1, 1, {255, 255, 255, 255}};
        b.font.width = b.font.height = 1;
        b.font.pixels = {0, 0, 0, 0};
        return b;
    };
    s.create_runtime = [&] { return create_runtime(*protocol::parse_json(R"({"catalog":{}})"), modules); };
    s.load_settings = [] { return JsonValue(); };
    s.save_settings = [](const JsonValue&) {};
    // Hold the frames until the server has the connection, so the quit finds it running.
    s.draw_frame = [&](SDL_Renderer*, const TextureSet&, SDL_Texture*, const Frame&,
                       const Layout&) -> std::expected<void, Error> {
        for (int i = 0; i < 500 && !accepted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return {};
    };
    s.start_api_worker = [](const std::string&) {
        auto [req_tx, req_rx] = make_channel<JsonValue>();
        auto [rep_tx, rep_rx] = make_channel<JsonValue>();
        return NetWorker{std::move(req_tx), std::move(rep_rx)};
    };
    s.start_updater = [](const std::filesystem::path&, const std::string&) {
        auto [st_tx, st_rx] = make_channel<JsonValue>();
        auto [tok_tx, tok_rx] = make_channel<std::optional<std::string>>();
        return UpdaterHandle{std::move(st_rx), std::move(tok_tx)};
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
