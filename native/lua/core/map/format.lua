-- core/map/format.lua: the map document to a World and back; the level's metadata.
local util = require("core.util")
local validation = require("core.map.validation")
local document = require("core.map.codec.document")
local worldModule = require("core.map.world")
local elements = require("core.map.elements")
local common = require("core.map.elements.common")

local M = {}

M.validateMap = validation.validateMap
M.MAP_FORMAT = validation.MAP_FORMAT
M.MAP_VERSION = validation.MAP_VERSION

local truthy = common.truthy

local function offset(exit)
  return { dx = exit.dx, dy = exit.dy }
end

function M.setExitUp(world, x, y, z, id, exit)
  local tile = world.get(x, y, z)
  if not tile or type(exit) ~= "table" then return end
  tile.exitUpOverride = tile.exitUpOverride or {}
  tile.exitUpOverride[id] = offset(exit)
end

function M.worldFromMap(map)
  validation.validateMap(map)
  local world = worldModule.createWorld()
  local put, addItem, setExit = world.put, world.addItem, world.setExit
  local normalize, copy = document.normalizeTileTransition, util.copy
  -- `put` copies the fields over its new tile, so one table carries them for every tile.
  local fields = {}
  for f = 1, #map.floors do
    local floor = map.floors[f]
    local z = floor.z
    local list = floor.tiles
    for t = 1, #list do
      local tile = list[t]
      -- a tile without items and revealBelow is already in the current form
      if tile.items ~= nil or tile.revealBelow ~= nil then tile = normalize(tile) end
      local x, y = tile.x, tile.y
      local ground = tile.ground
      if tile.open == true then
        -- an open passage is armed by `put` itself
        fields.ground = ground
        fields.groundVariant = tile.groundVariant or 0
        fields.groundManual = tile.groundManual == true
        fields.rotation = tile.rotation or 0
        fields.baseGround = tile.baseGround
        fields.open = true
        fields.passage = tile.passage
        put(x, y, z, fields)
      else
        -- nothing to arm: the fields go straight onto the new tile
        local made = put(x, y, z, nil)
        made.ground = ground
        made.groundVariant = tile.groundVariant or 0
        made.groundManual = tile.groundManual == true
        made.rotation = tile.rotation or 0
        made.baseGround = tile.baseGround
        made.open = false
        made.passage = tile.passage
      end
      if ground ~= nil then
        if tile.exit ~= nil then setExit(x, y, z, ground, tile.exit.dx, tile.exit.dy) end
        if tile.exitUp ~= nil then M.setExitUp(world, x, y, z, ground, tile.exitUp) end
      end
      local items = tile.items
      if items ~= nil then
        for i = 1, #items do
          local raw = items[i]
          local item = type(raw) == "string" and { id = raw } or copy(raw)
          addItem(x, y, z, item)
          if item.id ~= nil then
            if item.exit ~= nil then setExit(x, y, z, item.id, item.exit.dx, item.exit.dy) end
            if item.exitUp ~= nil then M.setExitUp(world, x, y, z, item.id, item.exitUp) end
          end
        end
      end
    end
  end
  world.applyAutoBorders()
  return world
end

function M.levelFromMap(map)
  local b = document.boundsOf(map)
  local name = type(map) == "table" and map.name or nil
  return { name = name or "map", width = b.width, height = b.height, minZ = b.minZ, maxZ = b.maxZ }
end

-- A copy of the item: plain fields taken over, nested tables copied deeply.
local function copyItem(it)
  local out = {}
  for k, v in pairs(it) do
    if type(v) == "table" then v = util.copy(v) end
    out[k] = v
  end
  return out
end

local function exportItem(it, tile)
  if type(it) == "string" then it = { id = it } end
  if type(it) ~= "table" then return it end
  local item = copyItem(it)
  item.revealBelow = nil
  if elements.isWall(item) then
    if item.manual ~= true then item.shape, item.flipX, item.flipY = nil, nil, nil end
  else
    item.shape = nil
  end
  local key = item.id
  if key ~= nil then
    local exit = tile.exitOverride and tile.exitOverride[key]
    local exitUp = tile.exitUpOverride and tile.exitUpOverride[key]
    if exit then item.exit = offset(exit) end
    if exitUp then item.exitUp = offset(exitUp) end
  end
  return item
end

-- The usual absent values (nil, false, 0) are ruled out before truthy is called.
local function exportTile(tile)
  -- sized for the usual ground and items
  local out = { x = tile.x, y = tile.y, ground = nil, items = nil }
  local v = tile.ground
  if v ~= nil and v ~= false and truthy(v) then out.ground = v end
  v = tile.groundVariant
  if v ~= nil and v ~= false and v ~= 0 and truthy(v) then out.groundVariant = v end
  v = tile.groundManual
  if v ~= nil and v ~= false and truthy(v) then out.groundManual = true end
  v = tile.baseGround
  if v ~= nil and v ~= false and truthy(v) and v ~= elements.groundBase({ ground = tile.ground }) then
    out.baseGround = v
  end
  v = tile.open
  if v ~= nil and v ~= false and truthy(v) then out.open = true end
  v = tile.passage
  if v ~= nil and v ~= false and truthy(v) then out.passage = v end
  v = tile.rotation
  if v ~= nil and v ~= false and v ~= 0 and truthy(v) then out.rotation = v end
  if tile.ground ~= nil then
    local exit = tile.exitOverride and tile.exitOverride[tile.ground]
    local exitUp = tile.exitUpOverride and tile.exitUpOverride[tile.ground]
    if exit then out.exit = offset(exit) end
    if exitUp then out.exitUp = offset(exitUp) end
  end
  local items = type(tile.items) == "table" and tile.items or {}
  if #items > 0 then
    local list = util.array({})
    for i = 1, #items do list[i] = exportItem(items[i], tile) end
    out.items = list
  end
  return out
end

function M.mapFromWorld(world, meta)
  meta = meta or {}
  local byZ, zs = {}, {}
  local list = world.values()
  for i = 1, #list do
    local tile = list[i]
    local items = type(tile.items) == "table" and tile.items or {}
    if truthy(tile.ground) or #items > 0 then
      local z = tile.z
      if not byZ[z] then
        byZ[z] = util.array({})
        zs[#zs + 1] = z
      end
      local tiles = byZ[z]
      tiles[#tiles + 1] = exportTile(tile)
    end
  end
  table.sort(zs)
  local floors = util.array({})
  for i, z in ipairs(zs) do floors[i] = { z = z, tiles = byZ[z] } end
  local doc = { format = validation.MAP_FORMAT, version = validation.MAP_VERSION,
    name = meta.name or "map", floors = floors }
  if truthy(meta.start) then doc.start = util.copy(meta.start) end
  if type(meta.spawns) == "table" and #meta.spawns > 0 then doc.spawns = util.copy(meta.spawns) end
  if type(meta.quests) == "table" and #meta.quests > 0 then doc.quests = util.copy(meta.quests) end
  if meta.extensions ~= nil then doc.extensions = util.copy(meta.extensions) end
  if meta.meta ~= nil then doc.meta = util.copy(meta.meta) end
  return doc
end

return M
