-- bench/movement_bench.lua: a walker crossing thornmere's surface from the west edge to the
-- east edge along a route found once; `walk` steps it with tryMove, `bare` asks isWalkable
-- of the same tiles, so the two calls compare per step.
local format = require("core.map.format")
local movement = require("core.movement")
local tileRules = require("core.map.tile")

local M = {}

local state = {}
local Z = 7

local DIRS = { { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 } }

-- Plain floor only: a tile that would teleport or change the floor ends the crossing.
local function plain(world, x, y)
  if not world.isWalkable(x, y, Z) then return false end
  local tile = world.get(x, y, Z)
  return movement.floorChange(tile) == nil and tileRules.tileTeleport(tile) == nil
end

-- Breadth-first from every plain tile of the westmost column to the first tile of the eastmost.
local function route(world)
  local minX, maxX = math.huge, -math.huge
  for _, t in ipairs(world.values()) do
    if t.z == Z then
      minX, maxX = math.min(minX, t.x), math.max(maxX, t.x)
    end
  end
  local queue, head, from = {}, 1, {}
  local function key(x, y) return x .. "," .. y end
  for _, t in ipairs(world.values()) do
    if t.z == Z and t.x == minX and plain(world, t.x, t.y) then
      queue[#queue + 1] = { t.x, t.y }
      from[key(t.x, t.y)] = false
    end
  end
  while queue[head] do
    local c = queue[head]
    head = head + 1
    if c[1] == maxX then
      local path, k = {}, c
      while k do
        table.insert(path, 1, k)
        k = from[key(k[1], k[2])]
      end
      return path
    end
    for _, d in ipairs(DIRS) do
      local x, y = c[1] + d[1], c[2] + d[2]
      if from[key(x, y)] == nil and plain(world, x, y) then
        from[key(x, y)] = c
        queue[#queue + 1] = { x, y }
      end
    end
  end
  return nil
end

function M.setup(doc)
  state.world = format.worldFromMap(doc)
  state.path = route(state.world)
  if not state.path then error("no route crosses floor 7") end
  state.ctx = { world = state.world, isBlocked = function() return false end }
  return #state.path - 1
end

function M.walk()
  local path = state.path
  local walker = { x = path[1][1], y = path[1][2], z = Z, dir = 4 }
  local moved = 0
  for i = 2, #path do
    local dx, dy = path[i][1] - walker.x, path[i][2] - walker.y
    if movement.tryMove(state.ctx, walker, dx, dy) then moved = moved + 1 end
  end
  if moved ~= #path - 1 or walker.x ~= path[#path][1] then error("the walker left the route") end
  return moved
end

function M.bare()
  local path, world, n = state.path, state.world, 0
  for i = 2, #path do
    if world.isWalkable(path[i][1], path[i][2], Z) then n = n + 1 end
  end
  return n
end

return M
