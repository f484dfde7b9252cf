-- core/map/tile.lua: the rules of one tile (walkable, seen through, teleport, hides the floor above).
local util = require("core.util")
local elements = require("core.map.elements")

local M = {}

local GROUNDS, ITEMS, WALL_DEF = elements.GROUNDS, elements.ITEMS, elements.WALL_DEF
local isGroundPiece, groundBase = elements.isGroundPiece, elements.groundBase
local ARRAY = getmetatable(util.array({}))
local tointeger, setmetatable = math.tointeger, setmetatable

-- Whole-number coordinates are stored as integers (3.0 and -0.0 become 3 and 0).
function M.createTile(x, y, z, data)
  x, y, z = tointeger(x) or x, tointeger(y) or y, tointeger(z) or z
  -- The nil fields only size the table for the ones a world's tiles usually get.
  local tile = { x = x, y = y, z = z, ground = nil, groundVariant = nil, groundManual = nil,
    rotation = nil, baseGround = nil, open = nil, passage = nil,
    items = setmetatable({}, ARRAY), borders = setmetatable({}, ARRAY), lookThrough = false }
  if type(data) == "table" then
    for k, v in pairs(data) do tile[k] = v end
  end
  return tile
end

local function truthy(v)
  return not (v == nil or v == false or v == 0 or v ~= v or v == "")
end

-- What `itemDef` answers for an item without building its copies: walls share WALL_DEF,
-- and the second result is the blocking of that definition (a door's depends on its state).
local function liveDef(it)
  local key
  local kind = type(it)
  if kind == "table" then
    if truthy(it.wall) then return WALL_DEF, WALL_DEF.blocking end
    key = it.id
  elseif kind == "string" then
    key = it
  end
  if key == nil then return nil end
  local def = ITEMS[key]
  if def == nil then return nil end
  local open = kind == "table" and truthy(it.open)
  if def.stepOpen and open then return def, def.blocking end
  if not def.door then return def, def.blocking end
  return def, not open
end

-- The definitions of the tile's ground and of its base ground (pieces only).
local function groundDefs(tile)
  local ground = tile.ground
  local def = GROUNDS[ground]
  if not isGroundPiece(ground) then return def, nil end
  local base = groundBase(tile)
  return def, base and GROUNDS[base] or nil
end

function M.hasGround(tile)
  return type(tile) == "table" and tile.ground ~= nil and tile.ground ~= false
end

local function items(tile)
  return type(tile.items) == "table" and tile.items or {}
end

-- The destination of the first teleport item whose destination has whole x, y and z, as
-- integers, on any floor: a walker refuses one off the floors 0..15 instead of taking stairs.
function M.teleportDestination(tile)
  if type(tile) ~= "table" then return nil end
  local list = items(tile)
  for i = 1, #list do
    local it = list[i]
    local def = elements.itemDef(it)
    if def and def.action == "teleport" then
      local item = elements.asItem(it)
      local d = item.destination
      if d == nil then d = item.dest end
      if d == nil then d = def.destination end
      if type(d) == "table" and util.integer(d.x) and util.integer(d.y) and util.integer(d.z) then
        return { x = math.tointeger(d.x), y = math.tointeger(d.y), z = math.tointeger(d.z) }
      end
    end
  end
  return nil
end

-- That destination when it lies on the floors 0..15.
function M.tileTeleport(tile)
  local d = M.teleportDestination(tile)
  if d and d.z >= 0 and d.z <= 15 then return d end
  return nil
end

function M.limitsFloorsView(tile, freeView)
  if type(tile) ~= "table" then return false end
  if elements.groundHidesFloorAbove(tile.ground) then return true end
  local list = items(tile)
  for i = 1, #list do
    local def = elements.itemDef(list[i])
    if def and def.onBottom and (freeView or def.blockProjectile) then return true end
  end
  return false
end

function M.isTileWalkable(tile)
  if type(tile) ~= "table" then return false end
  local ground = tile.ground
  if ground == nil or ground == false then return false end
  local def, base = groundDefs(tile)
  if def and def.blocking then return false end
  if base and base.blocking then return false end
  local list = tile.items
  if type(list) == "table" then
    for i = 1, #list do
      local d, blocking = liveDef(list[i])
      if d and blocking then return false end
    end
  end
  return true
end

function M.isTileLookPossible(tile)
  if type(tile) ~= "table" then return false end
  local def, base = groundDefs(tile)
  if def and def.blockProjectile then return false end
  if base and base.blockProjectile then return false end
  local list = tile.items
  if type(list) == "table" then
    for i = 1, #list do
      local d = liveDef(list[i])
      if d and d.blockProjectile then return false end
    end
  end
  return true
end

return M
