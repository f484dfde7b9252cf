local test = require("test")
local util = require("core.util")
local mapmodel = require("support.mapmodel")

local A = util.array

local function doc()
  mapmodel.load(test)
  return require("core.map.codec.document")
end

return {
  ["floor-change items become the ground"] = function()
    local d = doc()
    local cases = {
      { "hole item", { x = 1, y = 2, ground = "pack-floor-dirt-a", items = A({ "pack-floor-dirt-hole" }) },
        { x = 1, y = 2, ground = "pack-floor-dirt-hole", baseGround = "pack-floor-dirt-a" } },
      { "top-most of two pieces", { x = 0, y = 0, ground = "grass", items = A({ { id = "stairs-up", exit = { dx = 1, dy = 0 } },
        "crate", { id = "pack-floor-dirt-hole", rotation = 2, open = false } }) },
        { x = 0, y = 0, ground = "pack-floor-dirt-hole", baseGround = "grass", rotation = 2, open = false,
          exit = { dx = 1, dy = 0 }, items = { "crate" } } },
      { "the kept piece's exit wins", { x = 0, y = 0, ground = "grass", items = A({ { id = "stairs-up", exit = { dx = 1, dy = 0 } },
        { id = "pack-floor-dirt-hole", exit = { dx = 0, dy = 1 } } }) },
        { x = 0, y = 0, ground = "pack-floor-dirt-hole", baseGround = "grass", exit = { dx = 0, dy = 1 } } },
      { "tile exit kept", { x = 0, y = 0, ground = "grass", exitUp = { dx = 2, dy = 2 },
        items = A({ { id = "stairs-up", exitUp = { dx = 1, dy = 0 } }, "pack-floor-dirt-hole" }) },
        { x = 0, y = 0, ground = "pack-floor-dirt-hole", baseGround = "grass", exitUp = { dx = 2, dy = 2 } } },
      { "variant past the piece's art dropped", { x = 0, y = 0, ground = "grass", groundVariant = 1, items = A({ "stairs-up" }) },
        { x = 0, y = 0, ground = "stairs-up", baseGround = "grass" } },
      { "variant within the piece's art kept", { x = 0, y = 0, ground = "grass", groundVariant = 0, items = A({ "stairs-up" }) },
        { x = 0, y = 0, ground = "stairs-up", baseGround = "grass", groundVariant = 0 } },
      { "no ground loses the base", { x = 0, y = 0, baseGround = "stone", items = A({ "stairs-up" }) },
        { x = 0, y = 0, ground = "stairs-up" } },
      { "a piece ground keeps its own base", { x = 0, y = 0, ground = "stairs-down", baseGround = "stone", items = A({ "stairs-up" }) },
        { x = 0, y = 0, ground = "stairs-up", baseGround = "stone" } },
      { "revealBelow stripped", { x = 0, y = 0, ground = "grass", revealBelow = true, items = A({ { id = "crate", revealBelow = 1 }, "torch-lit" }) },
        { x = 0, y = 0, ground = "grass", items = { { id = "crate" }, "torch-lit" } } },
      { "walls are no pieces", { x = 0, y = 0, ground = "grass", items = A({ { wall = "stone" } }) },
        { x = 0, y = 0, ground = "grass", items = { { wall = "stone" } } } },
    }
    for _, c in ipairs(cases) do
      local before = util.copy(c[2])
      test.eq(d.normalizeTileTransition(c[2]), c[3], c[1])
      test.eq(c[2], before, c[1] .. ": the input is unchanged")
    end
    local plain = { x = 0, y = 0, ground = "grass", items = A({ "crate" }) }
    test.expect(d.normalizeTileTransition(plain) == plain, "the same object when nothing changes")
    local migrated = d.normalizeTileTransition({ x = 0, y = 0, ground = "grass", items = A({ "stairs-up", "crate" }) })
    test.eq(test.native.toJson(migrated.items), "[\"crate\"]")
  end,

  ["whole documents and bounds"] = function()
    local d = doc()
    local map = { format = "tarnwick.map", version = 2, floors = A({
      { z = 8, tiles = A({ { x = -3, y = 2, ground = "grass", items = A({ "stairs-up" }) } }) },
      { z = 6, tiles = A({ { x = 4, y = -1, ground = "grass" } }) },
    }) }
    local out = d.normalizeMapDocument(map)
    test.expect(out ~= map and out.floors ~= map.floors, "a new document")
    test.eq(out.floors[1].tiles[1].ground, "stairs-up")
    test.eq(map.floors[1].tiles[1].ground, "grass", "the input keeps its tiles")
    test.expect(out.floors[2].tiles[1] == map.floors[2].tiles[1], "unchanged tiles are shared")
    local bare = { name = "x" }
    test.expect(d.normalizeMapDocument(bare) == bare, "no floors: as it is")

    local cases = {
      { "negative coordinates", map, { minX = -3, minY = -1, minZ = 6, maxZ = 8, width = 8, height = 4 } },
      { "no tiles", { floors = A({ { z = 3, tiles = A({}) } }) }, { minX = 0, minY = 0, minZ = 7, maxZ = 7, width = 1, height = 1 } },
      { "no floors", { floors = A({}) }, { minX = 0, minY = 0, minZ = 7, maxZ = 7, width = 1, height = 1 } },
      { "whole floats", { floors = A({ { z = 7.0, tiles = A({ { x = 2.0, y = 5 } }) } }) },
        { minX = 2, minY = 5, minZ = 7, maxZ = 7, width = 1, height = 1 } },
    }
    for _, c in ipairs(cases) do
      local b = d.boundsOf(c[2])
      test.eq(b, c[3], c[1])
      for k, v in pairs(b) do test.eq(math.type(v), "integer", c[1] .. ": " .. k) end
    end
    local format = require("core.map.format")
    test.eq(format.levelFromMap(map), { name = "map", width = 8, height = 4, minZ = 6, maxZ = 8 })
  end,
}
