-- core/map/codec/document.lua: migration of old documents (ground pieces as items) and the map's bounds.
local util = require("core.util")
local constants = require("core.constants")
local elements = require("core.map.elements")

local M = {}

local function pieceKey(it)
  if elements.isWall(it) then return nil end
  local item = elements.asItem(it)
  if type(item) ~= "table" then return nil end
  if elements.isGroundPiece(item.id) then return item.id end
  return nil
end

local function shallow(t)
  local out = util.assign({}, t)
  local mt = getmetatable(t)
  if mt then setmetatable(out, mt) end
  return out
end

local function withoutRevealBelow(tile)
  local items = tile.items
  local found = tile.revealBelow ~= nil
  if type(items) == "table" then
    for i = 1, #items do
      if type(items[i]) == "table" and items[i].revealBelow ~= nil then found = true break end
    end
  end
  if not found then return tile end
  local out = shallow(tile)
  out.revealBelow = nil
  if type(items) == "table" then
    local list = util.array({})
    for i = 1, #items do
      local it = items[i]
      if type(it) == "table" and it.revealBelow ~= nil then
        it = shallow(it)
        it.revealBelow = nil
      end
      list[i] = it
    end
    out.items = list
  end
  return out
end

local SENSES = { "exit", "exitUp" }
local CARRIED = { "rotation", "exit", "exitUp", "open", "passage" }

-- Floor-change pieces stacked as items become the tile's ground.
function M.normalizeTileTransition(tile)
  if type(tile) ~= "table" then return tile end
  local source = withoutRevealBelow(tile)
  local items = source.items
  if type(items) ~= "table" then return source end
  local keep
  for i = #items, 1, -1 do
    if pieceKey(items[i]) then keep = i break end
  end
  if not keep then return source end

  local out = shallow(source)
  local rest, dropped = util.array({}), {}
  for i = 1, #items do
    if pieceKey(items[i]) then
      if i ~= keep then dropped[#dropped + 1] = items[i] end
    else
      rest[#rest + 1] = items[i]
    end
  end
  out.items = #rest > 0 and rest or nil

  local piece = items[keep]
  local key = pieceKey(piece)
  local old = source.ground
  if old ~= nil and old ~= false and not elements.isGroundPiece(old) then
    out.baseGround = old
  elseif not elements.isGroundPiece(old) then
    out.baseGround = nil
  end
  out.ground = key

  local def = elements.GROUNDS[key]
  local variants = def and type(def.items) == "table" and #def.items or 0
  if out.groundVariant ~= nil and not (type(out.groundVariant) == "number" and out.groundVariant < variants) then
    out.groundVariant = nil
  end

  if type(piece) == "table" then
    for _, field in ipairs(CARRIED) do
      if piece[field] ~= nil then out[field] = util.copy(piece[field]) end
    end
  end
  for _, other in ipairs(dropped) do
    if type(other) == "table" then
      for _, field in ipairs(SENSES) do
        if out[field] == nil and other[field] ~= nil then out[field] = util.copy(other[field]) end
      end
    end
  end
  return out
end

function M.normalizeMapDocument(map)
  if type(map) ~= "table" or type(map.floors) ~= "table" then return map end
  local out = shallow(map)
  local floors = util.array({})
  for f = 1, #map.floors do
    local floor = map.floors[f]
    if type(floor) == "table" then
      local copy = shallow(floor)
      if type(floor.tiles) == "table" then
        local tiles = util.array({})
        for t = 1, #floor.tiles do tiles[t] = M.normalizeTileTransition(floor.tiles[t]) end
        copy.tiles = tiles
      end
      floor = copy
    end
    floors[f] = floor
  end
  out.floors = floors
  return out
end

local function int(v)
  return math.tointeger(v) or v
end

function M.boundsOf(map)
  local minX, minY, maxX, maxY, minZ, maxZ
  local floors = type(map) == "table" and type(map.floors) == "table" and map.floors or {}
  local any = false
  for f = 1, #floors do
    local floor = floors[f]
    if type(floor) == "table" and type(floor.z) == "number" then
      local z = int(floor.z)
      minZ = minZ and math.min(minZ, z) or z
      maxZ = maxZ and math.max(maxZ, z) or z
      local tiles = type(floor.tiles) == "table" and floor.tiles or {}
      for t = 1, #tiles do
        local tile = tiles[t]
        if type(tile) == "table" and type(tile.x) == "number" and type(tile.y) == "number" then
          local x, y = int(tile.x), int(tile.y)
          any = true
          minX = minX and math.min(minX, x) or x
          maxX = maxX and math.max(maxX, x) or x
          minY = minY and math.min(minY, y) or y
          maxY = maxY and math.max(maxY, y) or y
        end
      end
    end
  end
  if not any then
    return { minX = 0, minY = 0, minZ = constants.SEA_FLOOR, maxZ = constants.SEA_FLOOR, width = 1, height = 1 }
  end
  return { minX = minX, minY = minY, minZ = minZ, maxZ = maxZ,
    width = maxX - minX + 1, height = maxY - minY + 1 }
end

return M
