-- view/animation.lua: which sprite of an appearance shows for a direction, a frame and a clock.
local util = require("core.util")

local M = {}

-- Semantic directions n, ne, e, se, s, sw, w, nw onto the outfits' N, E, S, W patterns.
M.PATTERN_BY_DIRECTION = util.array({ 0, 1, 1, 1, 2, 3, 3, 3 })
M.DEFAULT_FRAME_MS = 180
M.WALK_FRAME_MS = 100

local PATTERN = M.PATTERN_BY_DIRECTION
local floor = math.floor
local finite = util.finite

-- A count from an appearance: a whole number of at least 1, else 1.
local function count(v)
  if type(v) == "number" and v >= 1 and v < math.huge and v % 1 == 0 then return v end
  return 1
end
M.count = count

-- The pattern of a direction; 2 (south) for anything but a whole 0..7.
local function pattern(direction)
  if type(direction) ~= "number" then return 2 end
  return PATTERN[direction + 1] or 2
end
M.pattern = pattern

function M.patternIndex(app, direction, frame, layer, cell)
  local patterns = app.patterns
  local px, py = 1, 1
  if type(patterns) == "table" then px, py = count(patterns[1]), count(patterns[2]) end
  local layers = count(app.layers)
  local cells = count(app.width) * count(app.height)
  if not finite(frame) then frame = 0 end
  local phase = floor(frame) % count(app.phases)
  return (phase * count(app.patternZ) * py * px + pattern(direction) % px) * cells * layers
    + cell * layers + layer
end

-- frameMs when it is a finite number above 0, else nothing.
function M.frameMs(app)
  local ms = app.frameMs
  if type(ms) == "number" and ms > 0 and ms < math.huge then return ms end
  return nil
end

function M.appearanceFrame(app, clock)
  local ms = M.frameMs(app)
  if not ms then ms = app.patterns ~= nil and M.WALK_FRAME_MS or M.DEFAULT_FRAME_MS end
  if not finite(clock) then clock = 0 end
  return floor(clock / ms)
end

function M.stepFrame(t, clock)
  if t == nil then
    if not finite(clock) then clock = 0 end
    return 1 + floor(clock / M.WALK_FRAME_MS) % 2
  end
  if not finite(t) then t = 0 end
  return 1 + math.min(1, floor(math.max(0, t) * 2))
end

function M.phaseFrame(t, phases)
  local last = math.max(1, count(phases)) - 1
  if not finite(t) then t = 0 end
  return math.min(last, floor(math.max(0, t) * (last + 1)))
end

return M
