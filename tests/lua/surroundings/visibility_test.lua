local test = require("test")
local util = require("core.util")
local visibility = require("core.visibility")

local A = util.array
local FULL = { minZ = 0, maxZ = 15 }

-- A world from tiles {x, y, z, ground, items}; floor 7 always has grass from 3,3 to 7,7.
local function world(extra)
  local format = require("core.map.format")
  local byZ, order = {}, {}
  local function add(t)
    if not byZ[t.z] then byZ[t.z] = A({}); order[#order + 1] = t.z end
    byZ[t.z][#byZ[t.z] + 1] = { x = t.x, y = t.y, ground = t.ground, items = t.items and A(t.items) or nil }
  end
  local own = {}
  for _, t in ipairs(extra or {}) do
    if t.z == 7 then own[t.x .. "," .. t.y] = true end
  end
  for _, t in ipairs(extra or {}) do add(t) end
  for x = 3, 7 do
    for y = 3, 7 do
      if not own[x .. "," .. y] then add({ x = x, y = y, z = 7, ground = "grass" }) end
    end
  end
  table.sort(order)
  local floors = A({})
  for i, z in ipairs(order) do floors[i] = { z = z, tiles = byZ[z] } end
  return format.worldFromMap({ format = "tarnwick.map", version = 2, floors = floors })
end

local function roof(x, y, z) return { x = x, y = y, z = z, ground = "grass" } end

local function alphaList(v, level)
  local out = {}
  for z = level.minZ, level.maxZ do out[#out + 1] = v.alpha[z] end
  return out
end

return {
  ["the highest floor drawn"] = function()
    local P7 = { x = 5, y = 5, z = 7 }
    local cases = {
      { "open sky", {}, P7, 0 },
      { "a roof straight above", { roof(5, 5, 6) }, P7, 7 },
      { "a roof three floors up", { roof(5, 5, 4) }, P7, 5 },
      { "the south-east tile above covers the viewer", { roof(6, 6, 6) }, P7, 7 },
      { "two floors up the cover is two steps south-east", { roof(7, 7, 5) }, P7, 6 },
      { "a south-west tile above does not", { roof(4, 6, 6) }, P7, 0 },
      { "a window neighbour's roof counts", { roof(4, 5, 6) }, P7, 7 },
      { "a wall neighbour's roof does not",
        { roof(4, 5, 6), { x = 4, y = 5, z = 7, ground = "grass", items = { { wall = "stone" } } } }, P7, 0 },
      { "a diagonal neighbour's roof does not", { roof(6, 4, 6) }, P7, 0 },
      { "a chest straight above does not hide", { { x = 5, y = 5, z = 6, items = { "chest" } } }, P7, 0 },
      { "a chest covering the viewer does", { { x = 6, y = 6, z = 6, items = { "chest" } } }, P7, 7 },
      { "underground with nothing above", { roof(5, 5, 9) }, { x = 5, y = 5, z = 9 }, 8 },
      { "underground under a roof", { roof(5, 5, 11), roof(5, 5, 10) }, { x = 5, y = 5, z = 11 }, 11 },
      { "a roof above the underground range", { roof(5, 5, 11), roof(5, 5, 8) }, { x = 5, y = 5, z = 11 }, 9 },
      { "above the sky", {}, { x = 5, y = 5, z = -1 }, 0 },
      { "below the deepest floor", {}, { x = 5, y = 5, z = 20 }, 18 },
    }
    for _, c in ipairs(cases) do
      local w = world(c[2])
      test.eq(visibility.firstVisibleFloor(w, c[3]), c[4], c[1])
      test.eq(visibility.hasCeiling(w, c[3]), c[4] > (c[3].z <= 7 and 0 or math.max(c[3].z - 2, 8)), c[1] .. " (ceiling)")
    end
  end,

  ["floors drawn and their opacity"] = function()
    local open, covered = world(), world({ roof(5, 5, 6) })
    local P7 = { x = 5, y = 5, z = 7 }
    local cases = {
      { "open sky", open, P7, 0, FULL, 0, 7, { 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 } },
      { "open sky, floors 6 to 8", open, P7, 0, { minZ = 6, maxZ = 8 }, 0, 7, { 1, 1, 0 } },
      { "under a roof", covered, P7, 0, FULL, 7, 7, { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 } },
      { "under a roof, every floor", covered, P7, 1, FULL, 7, 7, { 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 } },
      { "under a roof, hidden ones faint", covered, P7, 2, { minZ = 4, maxZ = 9 }, 7, 7, { 0.28, 0.28, 0.28, 1, 0, 0 } },
      { "an unknown mode is normal", covered, P7, 3, { minZ = 5, maxZ = 8 }, 7, 7, { 0, 0, 1, 0 } },
      { "no mode is normal", covered, P7, nil, { minZ = 5, maxZ = 8 }, 7, 7, { 0, 0, 1, 0 } },
      { "a mode as text is normal", covered, P7, "2", { minZ = 5, maxZ = 8 }, 7, 7, { 0, 0, 1, 0 } },
      { "at z 9", world({ roof(5, 5, 9) }), { x = 5, y = 5, z = 9 }, 0, FULL, 8, 11,
        { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0 } },
      { "at z 9, map down to 10", world({ roof(5, 5, 9) }), { x = 5, y = 5, z = 9 }, 0, { minZ = 7, maxZ = 10 }, 8, 10,
        { 0, 1, 1, 1 } },
      { "below the deepest floor", open, { x = 5, y = 5, z = 20 }, 0, { minZ = 14, maxZ = 15 }, 18, 15, { 0, 0 } },
    }
    for _, c in ipairs(cases) do
      local v = visibility.floorVisibility(c[2], c[3], c[4], c[5])
      test.eq({ v.first, v.last }, { c[6], c[7] }, c[1])
      test.eq(alphaList(v, c[5]), c[8], c[1] .. " (alpha)")
    end
  end,

  ["alpha crosses the boundary as an object keyed by floor"] = function()
    local v = visibility.floorVisibility(world(), { x = 5, y = 5, z = 7 }, 0, { minZ = 6, maxZ = 8 })
    test.eq(test.native.toJson(v), '{"alpha":{"6":1,"7":1,"8":0},"first":0,"last":7}')
    local h = test.host()
    test.eq(h.call("core.visibility", "lastVisibleFloor", { x = 1, y = 1, z = 7.0 }, { minZ = 0, maxZ = 15 }), 7)
  end,

  ["look through tiles"] = function()
    local w = world({ { x = 6, y = 5, z = 7, ground = "grass", items = { { wall = "stone" } } } })
    test.eq(visibility.isLookPossible(w, 5, 5, 7), true)
    test.eq(visibility.isLookPossible(w, 6, 5, 7), false, "a wall")
    test.eq(visibility.isLookPossible(w, 50, 5, 7), false, "no tile")
  end,

  ["the open-sky view reads at most 79 tiles"] = function()
    local w = world()
    local reads = 0
    local counted = { get = function(x, y, z) reads = reads + 1; return w.get(x, y, z) end }
    test.eq(visibility.firstVisibleFloor(counted, { x = 5, y = 5, z = 7 }), 0)
    test.expect(reads <= 79, "tile reads: " .. reads)
  end,
}
