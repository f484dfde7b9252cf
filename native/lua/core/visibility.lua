-- core/visibility.lua: floors drawn around the player and their opacity; ceiling and seeing through.
local util = require("core.util")
local wholeAsInteger = util.wholeAsInteger
local constants = require("core.constants")
local tileRules = require("core.map.tile")

local M = {}

local SEA_FLOOR = constants.SEA_FLOOR
local UNDERGROUND_FLOOR = constants.UNDERGROUND_FLOOR
local AWARE_RANGE = constants.AWARE_RANGE
local MAP_MAX_Z = constants.MAP_MAX_Z
local HIDDEN_ALPHA = 0.28

local limitsFloorsView = tileRules.limitsFloorsView
local isTileLookPossible = tileRules.isTileLookPossible


function M.isLookPossible(world, x, y, z)
  return isTileLookPossible(world.get(x, y, z))
end

-- The highest floor drawn before anything above is consulted.
local function openFirst(z)
  if z <= SEA_FLOOR then return 0 end
  return math.max(z - AWARE_RANGE, UNDERGROUND_FLOOR)
end

-- Only the own tile and the straight neighbours that let the look through are examined;
-- for each, the tile straight above and the one covering it from the south-east.
function M.firstVisibleFloor(world, p)
  local x, y, z = p.x, p.y, wholeAsInteger(p.z)
  local first = openFirst(z)
  local get = world.get
  for ix = -1, 1 do
    if first >= z then break end
    for iy = -1, 1 do
      if first >= z then break end
      if ix == 0 or iy == 0 then
        local px, py = x + ix, y + iy
        local freeView = isTileLookPossible(get(px, py, z))
        if freeView or (ix == 0 and iy == 0) then
          local n = 1
          while true do
            local nz = z - n
            if nz < 0 or nz > MAP_MAX_Z or nz < first then break end
            if limitsFloorsView(get(px, py, nz), not freeView)
              or limitsFloorsView(get(px + n, py + n, nz), freeView) then
              first = nz + 1
              break
            end
            n = n + 1
          end
        end
      end
    end
  end
  return first
end

function M.lastVisibleFloor(p, level)
  local z = wholeAsInteger(p.z)
  if z > SEA_FLOOR then return math.min(z + AWARE_RANGE, wholeAsInteger(level.maxZ)) end
  return math.min(SEA_FLOOR, wholeAsInteger(level.maxZ))
end

function M.floorVisibility(world, p, mode, level)
  if mode ~= 1 and mode ~= 2 then mode = 0 end
  local first = M.firstVisibleFloor(world, p)
  local last = M.lastVisibleFloor(p, level)
  local minZ, maxZ = wholeAsInteger(level.minZ), wholeAsInteger(level.maxZ)
  local lowest = minZ
  if mode == 0 then lowest = math.max(first, minZ) end
  local alpha = util.object({})
  for z = minZ, maxZ do
    if z < lowest or z > last then
      alpha[z] = 0
    elseif mode == 2 and z < first then
      alpha[z] = HIDDEN_ALPHA
    else
      alpha[z] = 1
    end
  end
  return { first = first, last = last, alpha = alpha }
end

function M.hasCeiling(world, p)
  return M.firstVisibleFloor(world, p) > openFirst(wholeAsInteger(p.z))
end

return M
