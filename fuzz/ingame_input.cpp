// An online game fed by the input: a JSON array whose objects of type "pointer", "key",
// "wheel" or "text" become input events in the loop's shapes (any ids, coordinates, key names,
// texts, wheel steps), "step" steps with the given intent, and anything else becomes the
// events of a world state. view.app must not raise and the step's Frame must decode and pass
// validation.
#include <cstdint>

#include "engine/frame.hpp"
#include "json.hpp"
#include "runtime/embedded.hpp"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr const char* kModule = "fuzz.ingame_input";

constexpr const char* kDriver = R"lua(
local util = require("core.util")
local app = require("view.app")
local M = {}

local WINDOW = { width = 960, height = 704, density = 1 }
local PHASES = { "down", "up", "move", "cancel" }
local BUTTONS = { "left", "right", "middle", "touch" }
local boot

local function num(v, default)
  if type(v) == "number" and v == v and v > -1e300 and v < 1e300 then return v end
  return default
end

local function pick(list, v)
  return list[math.floor(num(v, 0)) % #list + 1]
end

-- Logs in, enters the first character and answers every request on the way.
local function enter()
  local pending = {}
  local function keep(frame)
    for _, r in ipairs(frame.requests or {}) do pending[#pending + 1] = r end
    return frame
  end
  local function answer(path, body)
    for i, r in ipairs(pending) do
      if r.path == path then
        table.remove(pending, i)
        keep(app.input({ type = "response", id = r.id, status = 200, body = body }))
        return
      end
    end
    error("no request for " .. path, 0)
  end
  keep(app.load(boot))
  keep(app.step({ elapsedMs = 16, intent = { dx = 0, dy = 0 }, window = WINDOW }))
  keep(app.input({ type = "text", text = "ana" }))
  keep(app.input({ type = "key", key = "tab" }))
  keep(app.input({ type = "text", text = "segredo" }))
  keep(app.input({ type = "key", key = "enter" }))
  answer("/v1/sessions", { token = "tok" })
  answer("/v1/characters", util.array({ { id = 1, name = "Heroi", level = 3, world = "Brisa", lastPlayed = "ontem" } }))
  answer("/v1/worlds", util.array({ { name = "Brisa" } }))
  keep(app.step({ elapsedMs = 16, intent = { dx = 0, dy = 0 }, window = WINDOW }))
  keep(app.input({ type = "key", key = "enter" }))
  answer("/v1/tickets", { ticket = "t", character = "Heroi",
    world = { name = "Brisa", host = "127.0.0.1", port = 7173, fingerprint = "ab" } })
end

local clock = 0

local function state(events)
  clock = clock + 50
  local list = type(events) == "table" and events or { events }
  app.receiveWorld({ { type = "world", event = "state", state = { clockMs = clock,
    player = { x = 5, y = 5, z = 7, health = 10, maxHealth = 10 }, events = list } } })
end

local INPUTS = {
  pointer = function(e)
    return { type = "pointer", phase = pick(PHASES, e.phase), id = math.floor(num(e.id, 0)) % 1000001,
      button = pick(BUTTONS, e.button), x = num(e.x, 0), y = num(e.y, 0), ctrl = e.ctrl == true }
  end,
  key = function(e) return { type = "key", key = type(e.key) == "string" and e.key or "escape" } end,
  wheel = function(e) return { type = "wheel", x = num(e.x, 0), y = num(e.y, 0), dy = num(e.dy, 0) } end,
  text = function(e) return { type = "text", text = type(e.text) == "string" and e.text or "" } end,
}

function M.keep(catalog, map)
  boot = { catalog = catalog, map = map, offline = false, siteUrl = "https://example.invalid" }
  return true
end

function M.run(input)
  enter()
  state({})
  for _, item in ipairs(type(input) == "table" and input or {}) do
    local kind = type(item) == "table" and item.type
    if INPUTS[kind] then
      app.input(INPUTS[kind](item))
    elseif kind == "step" then
      app.step({ elapsedMs = num(item.ms, 16), intent = { dx = math.floor(num(item.dx, 0)) % 3 - 1,
        dy = math.floor(num(item.dy, 0)) % 3 - 1 }, window = WINDOW })
    else
      state(item)
    end
  end
  return app.step({ elapsedMs = 16, intent = { dx = 0, dy = 0 }, window = WINDOW })
end

return M
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        ScriptRuntime& h = fuzz::host(kModule, kDriver);
        auto index = protocol::parse_json(embedded_data_atlas_index());
        auto map = protocol::parse_json(embedded_data_map());
        if (!index || !map) fuzz::fail("ingame_input", "built-in data");
        const JsonValue args[] = {std::move(*index), std::move(*map)};
        if (auto r = h.call_module_function(kModule, "keep", args); !r) fuzz::fail("ingame_input", r.error().text);
        return true;
    }();
    (void)ready;
    if (size > 1 << 16) return 0;
    auto input = protocol::parse_json(fuzz::as_text(data, size));
    if (!input) return 0;
    JsonValue result = fuzz::call(kModule, "run", std::move(*input));
    auto frame = frame_from_json(result);
    if (!frame) fuzz::fail("ingame_input", "frame_from_json: " + frame.error().text);
    if (auto ok = validate_frame(*frame); !ok) fuzz::fail("ingame_input", "validate_frame: " + ok.error().text);
    return 0;
}
