-- bench/map_model.lua: a generated 256x256x3 map kept between calls, so each call
-- measures one world build, one autoborder pass, one export round trip or one refresh.
local util = require("core.util")
local format = require("core.map.format")
local autoborder = require("core.map.autoborder")

local M = {}

local SIZE = 256
local FLOORS = { 6, 7, 8 }
local ITEMS = { "bush", "flowers", "crate", "barrel", "torch-lit", "bones", "mushroom", "chest" }

local state = {}

-- Deterministic 31-bit linear congruential generator.
local function generator(seed)
  local s = seed
  return function(n)
    s = (s * 1103515245 + 12345) % 2147483648
    return s % n
  end
end

-- Patches of grass, water and stone with roofs on the upper floor, 10% walls, 5% items.
local function patchGround(x, y, z)
  local cell = ((x // 16) * 7 + (y // 16) * 13 + z) % 5
  if z == 6 then return (cell < 2) and "roof-red" or "grass" end
  if cell == 0 then return "water" end
  if cell == 1 then return "stone" end
  return "grass"
end

function M.generate()
  local rand = generator(20261215)
  local floors = util.array({})
  for _, z in ipairs(FLOORS) do
    local tiles = util.array({})
    for y = 0, SIZE - 1 do
      for x = 0, SIZE - 1 do
        local tile = { x = x, y = y, ground = patchGround(x, y, z) }
        local roll = rand(100)
        if roll < 10 then
          tile.items = util.array({ { wall = "stone" } })
        elseif roll < 15 then
          tile.items = util.array({ ITEMS[rand(#ITEMS) + 1] })
        end
        tiles[#tiles + 1] = tile
      end
    end
    floors[#floors + 1] = { z = z, tiles = tiles }
  end
  state.doc = { format = "tarnwick.map", version = 2, name = "bench", floors = floors }
  state.world = format.worldFromMap(state.doc)
  return #state.world.values()
end

-- The generated document itself, for benchmarks that edit it.
function M.document()
  return state.doc
end

function M.worldFromMap()
  state.world = format.worldFromMap(state.doc)
  return #state.world.values()
end

function M.applyAutoBorders()
  autoborder.applyAutoBorders(state.world)
  return true
end

function M.exportRoundTrip()
  local doc = format.mapFromWorld(state.world, { name = "bench" })
  state.world = format.worldFromMap(doc)
  return true
end

function M.refreshOneCell()
  autoborder.refreshAutoBorders(state.world, { { x = 128, y = 128, z = 7 } })
  return true
end

function M.requireVocabulary()
  require("core.map.elements")
  require("core.creatures")
  return true
end

return M
