-- core/map/use.lua: using a neighbouring tile (rope or sewer grate, door, trapdoor passage).
local util = require("core.util")
local elements = require("core.map.elements")
local doors = require("core.map.doors")

local M = {}

local function int(v)
  if type(v) ~= "number" then return nil end
  return math.tointeger(v)
end

local function integerPosition(p)
  if type(p) ~= "table" then return nil end
  local x, y, z = int(p.x), int(p.y), int(p.z)
  if x and y and z then return x, y, z end
  return nil
end

local function isUseOnly(tile)
  local ground = tile.ground ~= nil and elements.GROUNDS[tile.ground] or nil
  if ground and ground.useOnly == true then return true end
  local items = type(tile.items) == "table" and tile.items or {}
  for i = 1, #items do
    local def = elements.itemDef(items[i])
    if def and def.useOnly then return true end
  end
  return false
end

local function stepOpenGround(tile)
  local ground = tile.ground ~= nil and elements.GROUNDS[tile.ground] or nil
  return ground ~= nil and ground.stepOpen and true or false
end

-- Whether using the tile from next to it does something: a use-only floor change, a door or a
-- step-opened passage.
function M.usable(tile)
  if type(tile) ~= "table" then return false end
  return isUseOnly(tile) or doors.doorState(tile) ~= nil or stepOpenGround(tile)
end

local function climb(ctx, actor, x, y)
  local traveller = util.assign({}, actor)
  traveller.x, traveller.y = x, y
  local step = util.assign({}, ctx)
  step.origin = { x = actor.x, y = actor.y, z = actor.z }
  if not require("core.movement").followStairs(step, traveller, { use = true }) then return false end
  for k, v in pairs(traveller) do actor[k] = v end
  return true
end

function M.useTile(ctx, actor, target)
  local ax, ay, az = integerPosition(actor)
  local tx, ty, tz = integerPosition(target)
  if not ax or not tx then return false end
  if tz ~= az or math.max(math.abs(tx - ax), math.abs(ty - ay)) > 1 then return false end
  local tile = ctx.world.get(tx, ty, tz)
  if tile == nil then return false end

  if isUseOnly(tile) then return climb(ctx, actor, tx, ty) end

  local state = doors.doorState(tile)
  if state ~= nil then
    -- A door never closes on someone standing in it.
    if state == true then
      local occupied = (tx == ax and ty == ay) or (ctx.isBlocked ~= nil and ctx.isBlocked(tx, ty, tz) == true)
      if occupied then return false end
    end
    return doors.toggleDoor(tile) ~= nil
  end

  if stepOpenGround(tile) then
    if tile.passage == "open" or elements.truthy(tile.open) then
      tile.passage = "closed"
    else
      tile.passage = "open"
    end
    tile.open = tile.passage == "open"
    return true
  end
  return false
end

return M
