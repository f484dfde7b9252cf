// An account worker that could not start: every request is answered at once with its error,
// through the real frame loop, so the script never waits for a reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/engine.hpp"
#include "engine/net.hpp"
#include "runtime/embedded.hpp"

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
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    std::vector<EmbeddedFile> modules(embedded_modules().begin(), embedded_modules().end());
    std::erase_if(modules, [](const EmbeddedFile& m) { return std::string_view(m.name) == "view.app"; });
    modules.push_back({"view.app", kAskApp, std::char_traits<char>::length(kAskApp)});
    std::sort(modules.begin(), modules.end(),
              [](const EmbeddedFile& a, const EmbeddedFile& b) { return std::string_view(a.name) < b.name; });

    EngineServices s = default_services();
    s.project_holds_atlas = [](const std::filesystem::path&) { return false; };
    s.load_embedded_assets = [&]() -> std::expected<AssetBundle, Error> {
        AssetBundle b;
        b.map = JsonValue::object();
        b.entities = JsonValue::object();
        b.atlas_index = JsonValue::object();
        b.atlas = RgbaImage{1, 1, {255, 255, 255, 255}};
        b.font.width = b.font.height = 1;
        b.font.pixels = {0, 0, 0, 0};
        return b;
    };
    s.create_runtime = [&] { return create_runtime(*protocol::parse_json(R"({"catalog":{}})"), modules); };
    s.load_settings = [] { return JsonValue(); };
    std::optional<JsonValue> saved;
    s.save_settings = [&](const JsonValue& v) { saved = v; };
    s.start_api_worker = [](const std::string&) {
        // What start_api_worker hands back when the thread cannot be made.
        NetWorker link;
        link.refuse = refuse_with("Resource temporarily unavailable");
        return link;
    };
    s.start_updater = [](const std::filesystem::path&, const std::string&) {
        auto [st_tx, st_rx] = make_channel<JsonValue>();
        auto [tok_tx, tok_rx] = make_channel<std::optional<std::string>>();
        return UpdaterHandle{std::move(st_rx), std::move(tok_tx)};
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
