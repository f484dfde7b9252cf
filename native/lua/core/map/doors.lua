-- core/map/doors.lua: door state (closed blocks, open does not) and using the tile ahead.
local position = require("core.position")
local elements = require("core.map.elements")

local M = {}

local function firstDoor(tile)
  local items = type(tile) == "table" and type(tile.items) == "table" and tile.items or {}
  for i = 1, #items do
    if elements.isDoor(items[i]) then return i, items[i] end
  end
  return nil
end

function M.doorState(tile)
  local _, door = firstDoor(tile)
  if door == nil then return nil end
  return type(door) == "table" and door.open == true
end

function M.toggleDoor(tile)
  local i, door = firstDoor(tile)
  if i == nil then return nil end
  local copy = {}
  if type(door) == "string" then
    copy.id = door
  else
    for k, v in pairs(door) do copy[k] = v end
  end
  copy.open = not (copy.open == true)
  tile.items[i] = copy
  return copy.open
end

function M.useFacingTile(world, actor, onUse)
  local dir = type(actor.dir) == "number" and math.tointeger(actor.dir) or nil
  if dir == nil or dir < 0 or dir > 7 then dir = position.DIR_SOUTH end
  local d = position.DIRECTIONS[dir + 1]
  local tile = world.get(actor.x + d.dx, actor.y + d.dy, actor.z)
  if tile == nil then return { ok = false, reason = "no-tile" } end
  local result = onUse(tile)
  if result == nil or result == false then return { ok = false, reason = "nothing-to-use" } end
  return result
end

return M
