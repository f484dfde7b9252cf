-- core/map/elements/orientation.lua: the rotation steps of pieces and their pixel maps.
local common = require("core.map.elements.common")

local M = {}

local STEPS4 = { 0, 1, 2, 3 }
local STEPS2 = { 0, 2 }

local function stepOf(rotation, count)
  if count == nil then count = 4 end
  local steps
  if type(count) == "number" and count >= 4 then
    steps = STEPS4
  elseif count == 2 then
    steps = STEPS2
  else
    return nil
  end
  return steps[common.roundSafe(rotation) % #steps + 1]
end

-- Destination pixel (x, y) of a side-s square takes this source pixel.
local SAMPLE = {
  [1] = function(x, y, s) return y, s - 1 - x end,
  [2] = function(x, y, s) return s - 1 - x, y end,
  [3] = function(x, y, s) return s - 1 - y, s - 1 - x end,
}

-- Source pixel (x, y) lands on this destination pixel.
local FORWARD = {
  [1] = function(x, y, s) return s - 1 - y, x end,
  [2] = function(x, y, s) return s - 1 - x, y end,
  [3] = function(x, y, s) return s - 1 - y, s - 1 - x end,
}

function M.orientationSample(rotation, count)
  local step = stepOf(rotation, count)
  return step and SAMPLE[step] or nil
end

function M.orientationForward(rotation, count)
  local step = stepOf(rotation, count)
  return step and FORWARD[step] or nil
end

-- Whole numbers come back as integers and -0.0 as 0.
local function clean(v)
  if v == 0 then return 0 end
  return math.tointeger(v) or v
end

local function parts(offset)
  if type(offset) ~= "table" then return 0, 0 end
  local dx, dy = offset.dx, offset.dy
  if type(dx) ~= "number" then dx = 0 end
  if type(dy) ~= "number" then dy = 0 end
  return dx, dy
end

function M.rotateOffset(offset, rotation)
  local dx, dy = parts(offset)
  local turns = common.roundSafe(rotation or 0) % 4
  for _ = 1, turns do dx, dy = -dy, dx end
  return { dx = clean(dx), dy = clean(dy) }
end

function M.orientedOffset(offset, rotation, count, flipX, flipY)
  local dx, dy = parts(offset)
  if flipX == true then dx = -dx end
  if flipY == true then dy = -dy end
  local step = stepOf(rotation, count)
  if step == 1 then
    dx, dy = -dy, dx
  elseif step == 2 then
    dx = -dx
  elseif step == 3 then
    dx, dy = -dy, -dx
  end
  return { dx = clean(dx), dy = clean(dy) }
end

return M
