local test = require("test")
local spells = require("core.player_spells")
local format = require("core.map.format")

-- A 9x9 grass floor at z 7 (x, y 0..8) with stone walls at the given tiles, and one
-- grass tile on floor 6.
local function world(walls)
  local blocked = {}
  for _, w in ipairs(walls or {}) do blocked[w[1] .. "," .. w[2]] = true end
  local tiles = {}
  for y = 0, 8 do
    for x = 0, 8 do
      local tile = { x = x, y = y, ground = "grass" }
      if blocked[x .. "," .. y] then tile.items = { { wall = "stone" } } end
      tiles[#tiles + 1] = tile
    end
  end
  return format.worldFromMap({
    format = "tarnwick.map", version = 2, name = "arena",
    floors = { { z = 6, tiles = { { x = 4, y = 4, ground = "grass" } } }, { z = 7, tiles = tiles } },
  })
end

local function caster(dir) return { x = 4, y = 4, z = 7, dir = dir, level = 30 } end

return {
  ["spell patterns cover their tiles, minus what a wall hides"] = function()
    local open, walled = world(), world({ { 5, 4 } })
    local cases = {
      { "exori", nil, open, 8 },
      { "exori", nil, walled, 5 },
      { "exevo_gran_mas_flam", nil, open, 36 },
      { "exevo_gran_mas_flam", nil, walled, 25 },
      { "exevo_flam_hur", 2, open, 24 },
      { "exevo_flam_hur", 3, open, 14 },
      { "exevo_flam_hur", 6, open, 24 },
      { "exevo_flam_hur", 2, walled, 0 },
      { "exevo_flam_hur", 6, walled, 24 },
      { "exevo_flam_hur", 4, walled, 20 },
      { "exevo_flam_hur", "east", open, 24 },
      { "exevo_flam_hur", 9, walled, 20 },
      { "exura", 2, open, 0 },
      { "exori_flam", 2, open, 0 },
      { "exiva", 2, open, 0 },
    }
    for _, c in ipairs(cases) do
      local got = spells.tiles(spells.get(c[1]), caster(c[2]), c[3])
      test.eq(#got, c[4], c[1] .. " dir " .. tostring(c[2]))
      for _, p in ipairs(got) do
        test.expect(not (p.x == 4 and p.y == 4) and p.z == 7, c[1] .. ": never the caster's tile")
      end
    end
    -- the cone facing east widens by two per step
    local depths = {}
    for _, p in ipairs(spells.tiles(spells.get("exevo_flam_hur"), caster(2), open)) do
      depths[p.x - 4] = (depths[p.x - 4] or 0) + 1
    end
    test.eq(depths, { 3, 5, 7, 9 })
    test.eq(spells.tiles(spells.get("exori"), caster(2), open)[1], { x = 3, y = 3, z = 7 })
  end,

  ["sight passes a corner only when both side tiles are clear"] = function()
    local from = { x = 4, y = 4, z = 7 }
    local cases = {
      { "open diagonal", {}, { 6, 6 }, true },
      { "east side blocked", { { 5, 4 } }, { 5, 5 }, false },
      { "south side blocked", { { 4, 5 } }, { 5, 5 }, false },
      { "far corner side blocked", { { 6, 5 } }, { 6, 6 }, false },
      { "wall on the line", { { 5, 4 } }, { 7, 4 }, false },
      { "wall beside a shallow line", { { 5, 5 } }, { 8, 5 }, true },
      { "the wall tile itself", { { 6, 4 } }, { 6, 4 }, false },
      { "off the map", {}, { 4, 9 }, false },
      { "own tile", {}, { 4, 4 }, true },
    }
    for _, c in ipairs(cases) do
      local to = { x = c[3][1], y = c[3][2], z = 7 }
      test.eq(spells.sight(world(c[2]), from, to), c[4], c[1])
    end
    test.eq(spells.sight(world(), from, { x = 4, y = 4, z = 6 }), false, "another floor at the same x, y")
    test.eq(spells.sight(world(), from, { x = 0 / 0, y = 4, z = 7 }), false, "NaN target")
    test.eq(spells.sight(world(), from, { x = math.huge, y = 4, z = 7 }), false, "infinite target")
  end,
}
