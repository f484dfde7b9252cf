local test = require("test")
local util = require("core.util")
local mapmodel = require("support.mapmodel")

local CLOSE = 60000

local function world()
  local format = mapmodel.load(test)
  return format.worldFromMap(mapmodel.grid({ "tt", "gg" }, 7, {
    ["0,1"] = { items = util.array({ "crate", "pack-floor-grate" }) },
    ["1,1"] = { passage = "closed" },
  }))
end

return {
  ["passage timeline"] = function()
    local w = world()
    local a, b = w.get(0, 0, 7), w.get(1, 0, 7)
    local grate = w.get(0, 1, 7)
    local oldGrate = grate.items[2]
    -- Each step: an action and what it answers.
    local steps = {
      { "open the ground", function() return w.openPassage(a, -1.0) end, true },
      { "open twice", function() return w.openPassage(a) end, false },
      { "crate is no passage", function() return w.openPassage(grate, 0) end, false },
      { "fractional index", function() return w.openPassage(grate, 0.5) end, false },
      { "negative fractional index", function() return w.openPassage(b, -0.5) end, false },
      { "text index", function() return w.openPassage(b, "-1") end, false },
      { "index past the stack", function() return w.openPassage(grate, 2) end, false },
      { "open the item", function() return w.openPassage(grate, 1) end, true },
      { "the old item object stays closed", function() return oldGrate.open end, nil },
      { "the stack holds an open copy", function() return grate.items[2].open end, true },
      { "update 0", function() return w.updatePassages(0) end, 0 },
      { "one ms short", function() return w.updatePassages(CLOSE - 1) end, 0 },
      { "the last ms closes both", function() return w.updatePassages(1) end, 2 },
      { "ground closed", function() return a.open end, false },
      { "item closed", function() return grate.items[2].open end, false },
      { "reopen", function() return w.openPassage(a) end, true },
      { "half way", function() return w.updatePassages(CLOSE / 2) end, 0 },
      { "closed and reopened", function() a.open = false; return w.openPassage(a) end, true },
      { "the first timer no longer counts", function() return w.updatePassages(CLOSE / 2) end, 0 },
      { "full delay from the reopening", function() return w.updatePassages(CLOSE / 2) end, 1 },
      { "open b", function() return w.openPassage(b) end, true },
      { "a use fixes the passage", function() b.passage = "open"; return w.updatePassages(CLOSE) end, 0 },
      { "it stays open", function() return b.open end, true },
      { "fixed passages never open", function() b.passage = "closed"; b.open = false; return w.openPassage(b) end, false },
      { "open a again", function() return w.openPassage(a) end, true },
      { "put replaces the tile", function() w.put(0, 0, 7, { ground = "pack-floor-dirt-hole", open = true }); return w.updatePassages(CLOSE) end, 0 },
      { "the new tile is untouched", function() return w.get(0, 0, 7).open end, true },
    }
    for _, s in ipairs(steps) do test.eq(s[2](), s[3], s[1]) end
  end,

  ["bad elapsed times change nothing"] = function()
    local w = world()
    local a = w.get(0, 0, 7)
    w.openPassage(a)
    for _, bad in ipairs({ -1, math.huge, -math.huge, 0 / 0, "5", false }) do
      test.fails(function() w.updatePassages(bad) end, "Tempo de passagem inválido")
    end
    test.fails(function() w.updatePassages() end, "Tempo de passagem inválido")
    test.eq(w.updatePassages(CLOSE - 1), 0, "no bad call counted down")
    test.eq(w.updatePassages(1), 1)
  end,

  ["passages found open are re-armed"] = function()
    local format = mapmodel.load(test)
    local w = format.worldFromMap(test.fixtureJson("fixtures/mapmodel/small.json"))
    local trapdoor, grate = w.get(2, 2, 7), w.get(0, 2, 7)
    test.eq({ trapdoor.open, grate.items[2].open }, { true, true })
    test.eq(w.updatePassages(CLOSE), 2)
    test.eq({ trapdoor.open, grate.items[2].open }, { false, false })
    local decay = require("core.map.passage_decay").createPassageDecay()
    local tile = { x = 0, y = 0, z = 7, ground = "pack-trapdoor-closed", open = true, items = util.array({}) }
    decay.track(tile)
    decay.track(tile)
    test.eq(decay.update(CLOSE, { get = function() return tile end }), 1, "tracked once")
  end,
}
