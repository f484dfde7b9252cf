-- core/map/world.lua: the tile world indexed by position, in insertion order; key "x,y,z".
local util = require("core.util")

local M = {}

-- Whole floats are written as integers, so 3.0 and 3 share a key.
local function part(v)
  local i = math.tointeger(v)
  if i then return tostring(i) end
  return tostring(v)
end

local mathType = math.type

-- Decimal texts of the integers coordinates usually take, made once (tostring's own text).
local TEXT, TEXT_LIMIT = {}, 65536
local function text(v)
  local s = TEXT[v]
  if s then return s end
  s = tostring(v)
  if v >= -TEXT_LIMIT and v <= TEXT_LIMIT then TEXT[v] = s end
  return s
end

-- "x,y,z" of integer coordinates.
local function joined(x, y, z)
  local a, b, c = TEXT[x], TEXT[y], TEXT[z]
  if a and b and c then return a .. "," .. b .. "," .. c end
  return text(x) .. "," .. text(y) .. "," .. text(z)
end

function M.tileKey(x, y, z)
  if mathType(x) == "integer" and mathType(y) == "integer" and mathType(z) == "integer" then
    return joined(x, y, z)
  end
  return part(x) .. "," .. part(y) .. "," .. part(z)
end

local function coordinate(v)
  return math.tointeger(v) or v
end

function M.createWorld()
  local tileModule = require("core.map.tile")
  local elements = require("core.map.elements")
  local passages = require("core.map.passage_decay").createPassageDecay()
  local tileKey = M.tileKey
  local mathType = math.type

  local tiles, tileList, slot = {}, util.array({}), {}
  local world = { tiles = tiles, tileList = tileList }
  -- The same tiles by integer coordinates (grid[z][y][x]), so a lookup builds no key text.
  -- Only `put` stores tiles, and it keeps both indexes in step. Whole floats (3.0, -0.0)
  -- index the same entries as integers; any other coordinate takes the keyed path.
  local grid = {}

  local function get(x, y, z)
    local rows = grid[z]
    if rows then
      local row = rows[y]
      if row then
        local tile = row[x]
        if tile then return tile end
      end
    end
    if mathType(x) == "integer" and mathType(y) == "integer" and mathType(z) == "integer" then
      return nil
    end
    return tiles[tileKey(x, y, z)]
  end
  world.get = get

  function world.getAt(p)
    return get(p.x, p.y, p.z)
  end

  function world.values()
    return tileList
  end

  local createTile = tileModule.createTile
  local track = passages.track

  function world.put(x, y, z, data)
    local key
    local whole = mathType(x) == "integer" and mathType(y) == "integer" and mathType(z) == "integer"
    if whole then
      key = joined(x, y, z)
    else
      x, y, z = coordinate(x), coordinate(y), coordinate(z)
      key = tileKey(x, y, z)
      whole = mathType(x) == "integer" and mathType(y) == "integer" and mathType(z) == "integer"
    end
    local tile = createTile(x, y, z, data)
    tile.x, tile.y, tile.z = x, y, z
    local at = slot[key]
    if at then
      tileList[at] = tile
    else
      at = #tileList + 1
      tileList[at] = tile
      slot[key] = at
    end
    tiles[key] = tile
    if whole then
      local rows = grid[z]
      if not rows then
        rows = {}
        grid[z] = rows
      end
      local row = rows[y]
      if not row then
        row = {}
        rows[y] = row
      end
      row[x] = tile
    end
    -- track answers nothing for a tile with no open flag and no items
    local open, items = tile.open, tile.items
    if (open ~= nil and open ~= false) or (type(items) == "table" and #items > 0) then track(tile) end
    return tile
  end

  function world.addItem(x, y, z, it)
    local tile = get(x, y, z)
    if not tile then return nil end
    local item = elements.asItem(it)
    local piece = not elements.isWall(item) and type(item) == "table" and elements.isGroundPiece(item.id)
    if piece then
      local old = tile.ground
      if old ~= nil and old ~= false and not elements.isGroundPiece(old) then tile.baseGround = old end
      tile.ground = item.id
      tile.groundVariant = 0
      tile.rotation, tile.open, tile.passage = item.rotation, item.open, item.passage
    else
      if type(tile.items) ~= "table" then tile.items = util.array({}) end
      tile.items[#tile.items + 1] = item
    end
    track(tile)
    return tile
  end

  function world.setExit(x, y, z, id, dx, dy)
    local tile = get(x, y, z)
    if not tile then return end
    tile.exitOverride = tile.exitOverride or {}
    tile.exitOverride[id] = { dx = dx, dy = dy }
  end

  function world.stairsExit(tile, id)
    local override = tile and tile.exitOverride and tile.exitOverride[id]
    if override then return override end
    local def = elements.itemDef({ id = id })
    if def and def.exit then return def.exit end
    return { dx = 0, dy = 0 }
  end

  local isTileWalkable = tileModule.isTileWalkable
  function world.isWalkable(x, y, z)
    return isTileWalkable(get(x, y, z))
  end

  function world.openPassage(tile, index)
    return passages.open(tile, index)
  end

  function world.updatePassages(elapsedMs)
    return passages.update(elapsedMs, world)
  end

  function world.applyAutoBorders()
    return require("core.map.autoborder").applyAutoBorders(world)
  end

  return world
end

return M
