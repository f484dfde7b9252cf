// An account worker that could not start: every request is answered at once with its error,
// through the real frame loop, so the script never waits for a reply.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/engine.hpp"
#include "engine/net.hpp"
#include "support/fake_engine.hpp"
#include "support/test_env.hpp"

namespace tarnwick {
namespace {

constexpr const char* kAskApp = R"lua(-- view/app.lua: asks once, saves the reply it gets and quits
local util = require("core.util")
local M = {}
local steps, reply = 0, nil

local function frame()
  return { width = 240, height = 176, commands = util.array() }
end

function M.load() return frame() end

function M.step()
  steps = steps + 1
  local f = frame()
  if steps == 1 then
    f.requests = util.array({ { id = 7, method = "GET", path = "/v1/characters" } })
  end
  if reply then
    f.saveSettings = { reply = reply }
    f.quit = true
  end
  if steps > 50 then f.quit = true end
  return f
end

function M.input(event)
  if event.type == "response" then reply = event end
  return frame()
end

function M.receiveWorld() end

return M
)lua";

TEST(ApiWorkerStartFailure, EachRequestIsAnsweredWithTheError) {
    if (!std::getenv("SDL_VIDEODRIVER")) testing::set_env("SDL_VIDEODRIVER", "dummy");
    EngineServices s = testing::fake_engine_services(testing::modules_with_app(kAskApp), JsonValue::object());
    std::optional<JsonValue> saved;
    s.save_settings = [&](SettingsStore&, std::optional<JsonValue> v, bool) {
        if (v) saved = std::move(v);
        return SettingsSaved{};
    };
    s.start_api_worker = [](const std::string&) {
        // What start_api_worker hands back when the thread cannot be made.
        NetWorker link;
        link.refuse = refuse_with("Resource temporarily unavailable");
        return link;
    };

    auto run = run_engine(s, "/nonexistent", true, std::nullopt);
    ASSERT_TRUE(run) << run.error().text;
    ASSERT_TRUE(saved);
    const JsonValue* reply = saved->find("reply");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, JsonValue(JsonObject{{"type", "response"},
                                           {"id", 7},
                                           {"error", "Resource temporarily unavailable"}}));
}

}  // namespace
}  // namespace tarnwick
