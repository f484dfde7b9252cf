-- core/position.lua: positions, directions and movement intents.
local constants = require("core.constants")

local M = {}

M.DIR_SOUTH = 4

-- The order every neighbour and path search walks.
M.DIRECTIONS = {
  { name = "n", dx = 0, dy = -1 },
  { name = "ne", dx = 1, dy = -1 },
  { name = "e", dx = 1, dy = 0 },
  { name = "se", dx = 1, dy = 1 },
  { name = "s", dx = 0, dy = 1 },
  { name = "sw", dx = -1, dy = 1 },
  { name = "w", dx = -1, dy = 0 },
  { name = "nw", dx = -1, dy = -1 },
}

function M.dirIndex(dx, dy, fallback)
  for i = 1, 8 do
    local d = M.DIRECTIONS[i]
    if d.dx == dx and d.dy == dy then return i - 1 end
  end
  if fallback == nil then return M.DIR_SOUTH end
  return fallback
end

function M.dirName(dir)
  if math.type(dir) == "float" then dir = math.tointeger(dir) end
  if math.type(dir) ~= "integer" then return "s" end
  local d = M.DIRECTIONS[dir + 1]
  return d and d.name or "s"
end

function M.pos(x, y, z)
  return { x = x, y = y, z = z }
end

function M.samePos(a, b)
  return a.x == b.x and a.y == b.y and a.z == b.z
end

function M.step(p, dx, dy)
  return { x = p.x + dx, y = p.y + dy, z = p.z }
end

function M.up(p, n)
  if n == nil then n = 1 end
  return { x = p.x, y = p.y, z = p.z - n }
end

function M.down(p, n)
  if n == nil then n = 1 end
  return { x = p.x, y = p.y, z = p.z + n }
end

-- The tile that covers p from n floors above: south-east, one step per floor.
function M.coveredUp(p, n)
  if n == nil then n = 1 end
  return { x = p.x + n, y = p.y + n, z = p.z - n }
end

function M.coveredDown(p, n)
  if n == nil then n = 1 end
  return { x = p.x - n, y = p.y - n, z = p.z + n }
end

function M.projectToScreen(p, camera)
  local floors = camera.z - p.z
  return {
    x = (p.x - camera.x) - floors * constants.FLOOR_DRAW_STEP_X,
    y = (p.y - camera.y) - floors * constants.FLOOR_DRAW_STEP_Y,
  }
end

return M
