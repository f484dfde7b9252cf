-- core/movement/senses.lua: the floor change a tile offers, the arrival offset and the absolute destination.
local util = require("core.util")
local elements = require("core.map.elements")
local common = require("core.map.elements.common")

local M = {}

local GROUNDS = elements.GROUNDS
local truthy = common.truthy

function M.isFloorAction(action)
  return action == "up" or action == "down"
end

function M.zStep(action)
  if action == "up" then return -1 end
  return 1
end

local function number(v)
  if type(v) == "number" and v == v then return v end
  return 0
end

local function override(map, id)
  local o = type(map) == "table" and map[id] or nil
  if type(o) ~= "table" then return nil end
  return { dx = number(o.dx), dy = number(o.dy) }
end

-- Where a piece sends a traveller going `action`: a per-tile override as it
-- is, else the definition's offset turned and flipped as the art is drawn.
local function arrivalOffset(tile, id, def, rotation, raw, action)
  if action == "up" then
    local up = override(tile.exitUpOverride, id)
    if up then return up end
  end
  local any = override(tile.exitOverride, id)
  if any then return any end
  local base = action == "up" and def.up or def.down
  base = type(base) == "table" and { dx = number(base.dx), dy = number(base.dy) } or { dx = 0, dy = 0 }
  if not truthy(def.rotate) then return base end
  local count = def.rotate
  if type(count) ~= "number" or count <= 0 then count = 4 end
  if not (count >= 4 or count == 2) then return base end
  raw = type(raw) == "table" and raw or {}
  local flipX = (def.spriteFlipX == true) ~= (raw.flipX == true)
  local flipY = (def.spriteFlipY == true) ~= (raw.flipY == true)
  return elements.orientedOffset(base, rotation or 0, count, flipX, flipY)
end

local function sensed(sense, action)
  if sense == "up" or sense == "down" then return sense end
  return action
end

local function change(tile, id, def, rotation, raw, sense)
  local action = sensed(sense, def.action)
  local offset = arrivalOffset(tile, id, def, rotation, raw, action)
  return { action = action, dx = offset.dx, dy = offset.dy, id = id }
end

local function items(tile)
  return type(tile.items) == "table" and tile.items or {}
end

function M.floorChange(tile, sense)
  if type(tile) ~= "table" or tile.passage == "closed" then return nil end
  local ground = tile.ground ~= nil and GROUNDS[tile.ground] or nil
  if ground and M.isFloorAction(ground.action) then
    return change(tile, tile.ground, ground, tile.rotation, tile, sense)
  end
  local list = items(tile)
  for i = 1, #list do
    local it = list[i]
    local def = elements.itemDef(it)
    if def and M.isFloorAction(def.action) then
      local item = elements.asItem(it)
      return change(tile, item.id, def, item.rotation, item, sense)
    end
  end
  return nil
end

-- The map-document tile as the live rules see it: items as tables, a former
-- ground moved to the bottom of the stack, overrides keyed by element.
local function probeOf(tile)
  local probe = { ground = tile.ground, rotation = tile.rotation, passage = tile.passage,
    items = {}, exitOverride = {}, exitUpOverride = {} }
  local legacy = elements.isFormerGround(tile.ground)
  if legacy then
    probe.items[1] = { id = tile.ground, rotation = tile.rotation, exit = tile.exit, exitUp = tile.exitUp }
    probe.ground = elements.transitionBaseGround(tile.ground)
    probe.rotation = 0
  elseif tile.ground ~= nil then
    if tile.exit ~= nil then probe.exitOverride[tile.ground] = tile.exit end
    if tile.exitUp ~= nil then probe.exitUpOverride[tile.ground] = tile.exitUp end
  end
  local list = type(tile.items) == "table" and tile.items or {}
  for i = 1, #list do
    local item = elements.asItem(list[i])
    if type(item) == "table" then probe.items[#probe.items + 1] = item end
  end
  for _, item in ipairs(probe.items) do
    if item.id ~= nil then
      if item.exit ~= nil and probe.exitOverride[item.id] == nil then probe.exitOverride[item.id] = item.exit end
      if item.exitUp ~= nil and probe.exitUpOverride[item.id] == nil then probe.exitUpOverride[item.id] = item.exitUp end
    end
  end
  return probe, legacy
end

local function landing(position, fc)
  if not fc or not M.isFloorAction(fc.action) then return nil end
  local x = math.tointeger(position.x + fc.dx)
  local y = math.tointeger(position.y + fc.dy)
  local z = math.tointeger(position.z + M.zStep(fc.action))
  if not (x and y and z) or z < 0 or z > 15 then return nil end
  return { x = x, y = y, z = z }
end

local function itemChange(probe, item)
  local def = elements.itemDef(item)
  if not def or not M.isFloorAction(def.action) then return nil end
  return change(probe, item.id, def, item.rotation, item)
end

function M.transitionDestination(tile, position, index)
  if type(tile) ~= "table" or type(position) ~= "table" then return nil end
  if not (util.finite(position.x) and util.finite(position.y) and util.finite(position.z)) then return nil end
  local probe, legacy = probeOf(tile)
  if index ~= nil and type(index) ~= "number" then return nil end
  if index ~= nil and index < 0 then
    if legacy then return landing(position, itemChange(probe, probe.items[1])) end
    local def = probe.ground ~= nil and GROUNDS[probe.ground] or nil
    if not def or not M.isFloorAction(def.action) then return nil end
    return landing(position, change(probe, probe.ground, def, probe.rotation, probe))
  end
  if index ~= nil then
    local i = math.tointeger(index)
    if not i then return nil end
    local item = probe.items[i + 1 + (legacy and 1 or 0)]
    if not item then return nil end
    local def = elements.itemDef(item)
    if def and def.teleport then return elements.itemDestination(item) end
    return landing(position, itemChange(probe, item))
  end
  for _, item in ipairs(probe.items) do
    local def = elements.itemDef(item)
    if def and def.teleport then
      local d = elements.itemDestination(item)
      if d then return d end
    end
  end
  return landing(position, M.floorChange(probe))
end

return M
