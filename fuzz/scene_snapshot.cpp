// A world state from outside (a JSON object {snapshot, presentation?, floorChange?}) goes
// through motion, effects and the floor transition into view.scene's build on a small fixture
// world; the frame must cross the boundary, decode and pass validate_frame.
#include <cstdint>
#include <string>

#include "engine/frame.hpp"
#include "json.hpp"
#include "runtime/embedded.hpp"
#include "support/script_fuzz.hpp"

using namespace tarnwick;

namespace {

constexpr const char* kModule = "fuzz.scene_snapshot";

// The 20 x 20 fixture on floors 7 and 8 is built on the first run and shared by later ones, while
// transition, effects and motion are created anew each time. A clockMs that is not finite counts
// as 0. With clockMs 1000 the transition is first updated at 900, a floor change begins at 950 and
// the second update at 1000 sees it 50 ms old. Presentation fields then overwrite that update's
// result, so the camera is checked only afterwards; effect commands are added only for a finite
// camera and when the input gave no effects. A scan of true withholds the tile index from build.
constexpr const char* kDriver = R"lua(
local util = require("core.util")
local format = require("core.map.format")
local scene = require("view.scene")
local geometry = require("view.geometry")
local effects = require("view.effects")
local motion = require("view.motion")
local floor_transition = require("view.floor_transition")
local information = require("view.information")
local M = {}

local world
local function fixture()
  if world then return world end
  local seven, eight = {}, {}
  for y = 0, 19 do
    for x = 0, 19 do
      local t = { x = x, y = y, ground = (x + y) % 7 == 0 and "lava" or "grass" }
      if x == 12 and y == 12 then t.ground = "stairs-down" end
      if x == 6 and y == 9 then t.items = { "campfire" } end
      if x == 8 and y == 8 then t.items = { "table", "candle-lit" } end
      if x == 9 and (y >= 3 and y <= 5) then t.items = { { wall = "stone" } } end
      seven[#seven + 1] = t
      eight[#eight + 1] = { x = x, y = y, ground = (x == 12 and y == 12) and "stairs-up" or "cave",
        items = (x % 5 == 0 and y % 5 == 0) and { "torch-lit" } or nil }
    end
  end
  local map = { format = "tarnwick.map", version = 2, name = "fuzz", start = { x = 10, y = 10, z = 7, dir = 4 },
    floors = { { z = 7, tiles = seven }, { z = 8, tiles = eight } } }
  local built = format.worldFromMap(map)
  local tiles = built.values()
  world = { tiles = tiles, index = scene.index(tiles) }
  return world
end

local function tableOr(v, default)
  if type(v) == "table" then return v end
  return default
end

function M.run(input)
  local w = fixture()
  input = tableOr(input, {})
  local state = tableOr(input.snapshot, {})
  local catalog = M.catalog
  local clock = util.finite(state.clockMs) and state.clockMs or 0
  local tr = floor_transition.createFloorTransition(state.level, { linearWalk = true })
  local fx = effects.create(catalog)
  local glide = motion.create()
  tr.update(state.player, state.visibility, clock - 100)
  local change = tableOr(input.floorChange, nil)
  if change then tr.beginFloorChange(change.from, change.to, clock - 50, change.passage) end
  fx.consume(state.events, clock, state.player)
  fx.update(clock)
  glide.apply(state)
  local p = tr.update(state.player, state.visibility, clock)
  for k, v in pairs(tableOr(input.presentation, {})) do p[k] = v end
  local camera = type(p.camera) == "table" and util.finite(p.camera.x) and util.finite(p.camera.y)
    and util.finite(p.camera.z) and geometry.pixelCamera(p.camera) or nil
  if camera and p.effects == nil then p.effects = fx.commands(camera, clock, p.playerPose) end
  information.configure(tableOr(input.settings, {}))
  local indexed = input.scan ~= true and w.index or nil
  local frame = scene.build(w.tiles, state, catalog, p, indexed)
  return { width = frame.width, height = frame.height, commands = frame.commands, lightmap = frame.lightmap }
end

function M.keep(catalog) M.catalog = catalog return true end
return M
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once per process, on the first input. The catalog handed to keep stays in the module's
    // table, where every later run reads it, so this has to finish before the first call of run.
    static const bool ready = [] {
        ScriptRuntime& h = fuzz::host(kModule, kDriver);
        auto index = protocol::parse_json(embedded_data_atlas_index());
        if (!index) fuzz::fail("scene_snapshot", "atlas index");
        const JsonValue args[] = {std::move(*index)};
        if (auto r = h.call_module_function(kModule, "keep", args); !r) fuzz::fail("scene_snapshot", r.error().text);
        return true;
    }();
    (void)ready;
    // Exactly 1048576 bytes still pass; only longer inputs are dropped before parsing.
    if (size > 1 << 20) return 0;
    auto input = protocol::parse_json(fuzz::as_text(data, size));
    // Text that does not parse, and any top-level value other than an object, ends the input
    // quietly. Fields inside the object may still have any type, and the driver replaces several
    // that are not tables with defaults.
    if (!input || input->get_object() == nullptr) return 0;
    // A script error inside run, or a result that cannot cross back, aborts within call, so the
    // value below always comes from a completed run.
    JsonValue result = fuzz::call(kModule, "run", std::move(*input));
    auto frame = frame_from_json(result);
    if (!frame) fuzz::fail("scene_snapshot", "frame_from_json: " + frame.error().text);
    // Decoding checks that the frame can be read, and this checks the decoded frame itself.
    // Dereferencing it relies on the line above having aborted on a failed decode.
    if (auto ok = validate_frame(*frame); !ok) fuzz::fail("scene_snapshot", "validate_frame: " + ok.error().text);
    return 0;
}
