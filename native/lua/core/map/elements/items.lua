-- core/map/elements/items.lua: queries about tile items (effective definition, light, rotation, action).
local util = require("core.util")
local state = require("core.map.elements.state")
local common = require("core.map.elements.common")
local rules = require("core.map.elements.rules")
require("core.map.elements.ground")
require("core.map.elements.item_catalog")
local walls = require("core.map.elements.walls")

local M = {}

local truthy = common.truthy
local GROUNDS, ITEMS = state.GROUNDS, state.ITEMS

local function migrations()
  local m = state.catalog.groundMigrations
  return type(m) == "table" and m or {}
end

-- Base ground of a floor-change piece; answers whenever any ground exists.
function M.transitionBaseGround(key, entry)
  if entry == nil then entry = ITEMS[key] end
  if type(entry) == "table" then
    local base = entry.baseGround
    if base == nil then base = entry.ground end
    if base ~= nil and GROUNDS[base] ~= nil then return base end
  end
  local fixed = rules.TRANSITION_GROUND_BASE[key]
  if fixed ~= nil and GROUNDS[fixed] ~= nil then return fixed end
  local nameBase = common.transitionNameBase(key)
  if nameBase then
    if GROUNDS[nameBase .. "-a"] ~= nil then return nameBase .. "-a" end
    if GROUNDS[nameBase] ~= nil then return nameBase end
  end
  if GROUNDS.dirt ~= nil then return "dirt" end
  if GROUNDS.grass ~= nil then return "grass" end
  return util.keys(GROUNDS)[1]
end

state.transitionBaseGround = M.transitionBaseGround

function M.asItem(it)
  if type(it) == "string" then return { id = it } end
  return it
end

local function itemKey(it)
  if type(it) == "string" then return it end
  if type(it) == "table" then return it.id end
  return nil
end

function M.isWall(it)
  return type(it) == "table" and truthy(it.wall)
end

M.isWallPiece = common.isWallPieceKey

local function definition(it)
  if M.isWall(it) then return nil end
  local key = itemKey(it)
  if key == nil then return nil end
  return ITEMS[key]
end

function M.isDoor(it)
  local def = definition(it)
  return def ~= nil and def.door == true
end

function M.doorIsOpen(it)
  return type(it) == "table" and truthy(it.open)
end

-- The live definition for a plain item (callers must not change it); copies
-- only where state changes art or collision.
function M.itemDef(it)
  if M.isWall(it) then
    local def = util.assign({}, walls.WALL_DEF)
    def.wall = it.wall
    return def
  end
  local def = definition(it)
  if def == nil then return nil end
  local item = M.asItem(it)
  if def.stepOpen and truthy(item.open) then
    local open = util.assign({}, def)
    if def.openItem ~= nil then open.item = def.openItem end
    return open
  end
  if not def.door then return def end
  local copy = util.assign({}, def)
  if M.doorIsOpen(item) then
    copy.blocking = false
    if def.openItem ~= nil then copy.item = def.openItem end
    copy.directions = def.openDirections
  else
    copy.blocking = true
  end
  return copy
end

function M.isBlocking(it)
  local def = M.itemDef(it)
  return def ~= nil and def.blocking == true
end

function M.itemLight(it)
  local def = M.itemDef(it)
  return def and def.light or nil
end

function M.isRotatableItem(it)
  local def = definition(it)
  return def ~= nil and truthy(def.rotate)
end

function M.itemRotationCount(it)
  local def = definition(it)
  return def and def.rotate or 0
end

function M.itemRotationSiblings(key)
  local def = ITEMS[key]
  if def and common.isFloorAction(def.action) then return nil end
  return state.ROTATION_FAMILIES[key]
end

function M.itemAction(it)
  local def = definition(it)
  return def and def.action or nil
end

function M.itemDestination(it)
  local def = definition(it)
  if not def or not def.teleport then return nil end
  local item = M.asItem(it)
  local d = item.destination
  if d == nil then d = item.dest end
  if type(d) ~= "table" then return nil end
  if not (util.safeInteger(d.x) and util.safeInteger(d.y) and util.safeInteger(d.z)) then
    return nil
  end
  return { x = math.tointeger(d.x), y = math.tointeger(d.y), z = math.tointeger(d.z) }
end

function M.isFormerGround(key)
  if key == nil or key == false or key == "" then return false end
  if GROUNDS[key] ~= nil then return false end
  if migrations()[key] ~= nil then return true end
  local def = ITEMS[key]
  if def == nil then return false end
  if common.isFloorAction(def.action) then return true end
  return type(key) == "string" and key:sub(1, 17) == "pack-full-ground-"
end

return M
