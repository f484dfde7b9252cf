-- bench/ground_state_bench.lua: the ground-state rules with their loops inside one call,
-- so the data boundary is not measured; fixtures are built by the setup calls.
local util = require("core.util")
local lighting = require("core.lighting")
local visibility = require("core.visibility")
local corpses = require("core.corpses")
local blood = require("core.blood")
local format = require("core.map.format")

local M = {}

local state = {}
local NIGHT = { intensity = 45, color = 0x3d4a7a }
local PLAYER = { sx = 0, sy = 0, intensity = 7, color = 0xffd88a }

local function lightOpts(lights)
  return { width = 60, height = 44, ppx = 4, ambient = NIGHT, lights = lights }
end

function M.setup()
  -- The player's light and 50 radius-3 lights on distinct tiles of the 15 x 11 view.
  local fifty = { PLAYER }
  for i = 0, 49 do
    fifty[#fifty + 1] = { sx = (i % 10) - 5, sy = (i // 10) - 2, intensity = 3, color = 0x201000 * (i % 7 + 1) }
  end
  local outside = {}
  for i = 0, 999 do
    outside[#outside + 1] = { sx = 12 + (i % 40), sy = (i // 40) - 12, intensity = 3, color = 0xff8800 }
  end
  state.fifty, state.outside, state.none = lightOpts(fifty), lightOpts(outside), lightOpts({})
  state.pixels = {}

  -- A full view under open sky: floors 7..15 filled around the viewer, 0..6 empty.
  local floors = util.array({})
  for z = 7, 15 do
    local tiles = util.array({})
    for y = 0, 10 do
      for x = 0, 14 do tiles[#tiles + 1] = { x = x, y = y, ground = "grass" } end
    end
    floors[#floors + 1] = { z = z, tiles = tiles }
  end
  local world = format.worldFromMap({ format = "tarnwick.map", version = 2, floors = floors })
  state.world = world
  state.reads = 0
  state.counted = { get = function(x, y, z) state.reads = state.reads + 1; return world.get(x, y, z) end }
  state.viewer = { x = 7, y = 5, z = 7 }
  state.level = { minZ = 0, maxZ = 15 }

  -- 256 stains on distinct tiles; the adds below go to tiles never used before.
  state.stains = blood.create()
  state.nextX = 0
  for _ = 1, 256 do M.addStain() end
  return true
end

function M.addStain()
  local x = state.nextX
  state.nextX = x + 1
  state.stains.add({ kind = "rat", x = x, y = 0, z = 7, maxHealth = 100 }, 30, 0)
end

function M.lightmap(which, n)
  local opts = state[which]
  for _ = 1, n do lighting.renderLightmap(state.pixels, opts) end
  return n
end

function M.visibility(n)
  local world, p, level = state.world, state.viewer, state.level
  for _ = 1, n do
    visibility.floorVisibility(world, p, 0, level)
    visibility.hasCeiling(world, p)
  end
  return n
end

function M.lookups()
  state.reads = 0
  visibility.firstVisibleFloor(state.counted, state.viewer)
  return state.reads
end

-- The tile reads of one view (both calls) alone, to show what the world's `get` costs.
function M.readsAlone(n)
  local seen = {}
  local recorder = { get = function(x, y, z) seen[#seen + 1] = { x, y, z }; return state.world.get(x, y, z) end }
  visibility.floorVisibility(recorder, state.viewer, 0, state.level)
  visibility.hasCeiling(recorder, state.viewer)
  local get = state.world.get
  for _ = 1, n do
    for i = 1, #seen do
      local c = seen[i]
      get(c[1], c[2], c[3])
    end
  end
  return #seen
end

-- `count` stores of 1000 bodies each; with `fading` every body's loot ran out at 180000,
-- so an update at 240000 removes all of them; otherwise an update at 1000 removes none.
function M.prepareCorpses(count, fading)
  state.stores = {}
  for s = 1, count do
    local store = corpses.create()
    for i = 1, 1000 do
      store.add({ x = i % 50, y = i // 50, z = 7, kind = "rat", name = "rat", items = util.array({ { rarity = "normal" } }) }, 0)
    end
    if fading then store.update(180000) end
    state.stores[s] = store
  end
  state.corpseNow = fading and 240000 or 1000
  return count
end

function M.updateCorpses()
  local now = state.corpseNow
  for s = 1, #state.stores do state.stores[s].update(now) end
  return #state.stores
end

function M.stainAdds(n)
  for _ = 1, n do M.addStain() end
  return #state.stains.list
end

return M
