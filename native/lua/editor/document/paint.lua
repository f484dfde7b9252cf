-- editor/document/paint.lua: paints a ground, wall or item on a tile, and walled rooms.
-- Every check runs before the document changes.
local util = require("core.util")
local elements = require("core.map.elements")
local base = require("editor.document.base")

local M = {}

local GROUNDS = elements.GROUNDS

M.MAX_ROOM_TILES = 1048576

local KEYED_TOOLS = { ground = "ground", wall = "wall", item = "item" }
local TOOLS = { ground = true, wall = true, item = true, erase = true, ["wall-erase"] = true }

local function key(v)
  return type(v) == "string" and v ~= "" and v or nil
end

-- A whole number as an integer, else nil.
local function integerOrNil(v)
  if not util.safeInteger(v) then return nil end
  return math.tointeger(v)
end

local function rotationOf(v)
  local r = integerOrNil(v)
  return r and r % 4 or 0
end

local function clear(tile, fields)
  for _, field in ipairs(fields) do tile[field] = nil end
end

local EXITS = { "exit", "exitUp", "revealBelow" }
local PASSAGE = { "passage", "open" }

local function stepOpen(ground)
  local def = GROUNDS[ground]
  return def ~= nil and def.stepOpen
end

-- Ground-related checks that follow a new ground: exits need an action, a passage needs stepOpen.
local function settleGround(tile, ground)
  if elements.groundAction(ground) == nil then clear(tile, EXITS) end
  if not stepOpen(ground) then clear(tile, PASSAGE) end
end

local function stackWithout(tile, drop)
  if type(tile.items) ~= "table" then return end
  local kept = util.array({})
  for _, it in ipairs(tile.items) do
    if not drop(it) then kept[#kept + 1] = it end
  end
  tile.items = #kept > 0 and kept or nil
end

local function isPieceEntry(it)
  if elements.isWall(it) then return false end
  local item = elements.asItem(it)
  return type(item) == "table" and elements.isGroundPiece(item.id)
end

local function paintGround(tile, opts, ground)
  local old = tile.ground
  if elements.isGroundPiece(ground) then
    -- an old piece keeps the tile's own base
    if old ~= nil and not elements.isGroundPiece(old) then tile.baseGround = old end
  else
    tile.baseGround = nil
  end
  stackWithout(tile, isPieceEntry)
  if old ~= ground then clear(tile, { "exit", "exitUp", "revealBelow", "passage", "open" }) end
  tile.ground = ground
  tile.groundManual = opts.manual and true or nil
  local variant = integerOrNil(opts.groundVariant)
  tile.groundVariant = (variant and variant ~= 0) and variant or nil
  local rotation = rotationOf(opts.rotation)
  tile.rotation = (rotation ~= 0 and elements.isRotatableGround(ground)) and rotation or nil
  settleGround(tile, ground)
end

local function stackOf(tile)
  if type(tile.items) ~= "table" then tile.items = util.array({}) end
  return tile.items
end

local function paintWall(tile, opts, wall)
  local entry = { wall = wall }
  if opts.wallManual then
    entry.manual = true
    entry.shape = key(opts.wallShape) or "vertical"
    entry.flipX = opts.wallFlipX == true
    entry.flipY = opts.wallFlipY == true
  end
  local variant = integerOrNil(opts.wallVariant)
  if variant and variant ~= 0 then entry.variant = variant end
  local stack = stackOf(tile)
  for i, it in ipairs(stack) do
    if elements.isWall(it) then
      stack[i] = entry
      return
    end
  end
  stack[#stack + 1] = entry
end

local function paintItem(tile, opts, id)
  local stack = stackOf(tile)
  local rotation = rotationOf(opts.rotation)
  for i, it in ipairs(stack) do
    local item = elements.asItem(it)
    if not elements.isWall(it) and type(item) == "table" and item.id == id then
      local copy = util.copy(item)
      copy.rotation = rotation ~= 0 and rotation or nil
      stack[i] = copy
      return
    end
  end
  stack[#stack + 1] = { id = id, rotation = rotation ~= 0 and rotation or nil }
end

local function eraseGround(tile)
  clear(tile, base.GROUND_FIELDS)
  tile.items = util.array({})
end

function M.paintTileData(map, z, x, y, opts)
  opts = type(opts) == "table" and opts or {}
  local tool = opts.tool
  x, y, z = base.checkPosition(x, y, z)
  if not TOOLS[tool] then return end
  local field = KEYED_TOOLS[tool]
  local value
  if field then
    value = key(opts[field])
    if value == nil then error("editor: a ferramenta \"" .. tool .. "\" precisa de uma chave", 0) end
    -- a ground piece painted as an item or a wall becomes the tile's ground
    if tool ~= "ground" and elements.isGroundPiece(value) then tool = "ground" end
  end
  local tile = base.ensureTile(map, x, y, z)
  if tool == "ground" then
    paintGround(tile, opts, value)
  elseif tool == "wall" then
    paintWall(tile, opts, value)
  elseif tool == "item" then
    paintItem(tile, opts, value)
  elseif tool == "erase" then
    eraseGround(tile)
  else
    base.removeWalls(tile)
  end
  base.trimMap(map)
end

local function corner(p, z)
  if type(p) ~= "table" then p = {} end
  return base.checkPosition(p.x, p.y, z)
end

function M.paintRoomData(map, z, a, b, ground, wall)
  local ax, ay = corner(a, z)
  local bx, by = corner(b, z)
  z = math.tointeger(z)
  local groundKey, wallKey = key(ground), key(wall)
  if groundKey == nil or wallKey == nil then error("editor: a sala precisa de um chão e de uma parede", 0) end
  local x0, x1 = math.min(ax, bx), math.max(ax, bx)
  local y0, y1 = math.min(ay, by), math.max(ay, by)
  if (x1 - x0 + 1) * (y1 - y0 + 1) > M.MAX_ROOM_TILES then error("editor: sala grande demais", 0) end
  local split = elements.splitGroundKey(groundKey)
  local floor = base.floorOf(map, z, true)
  if type(floor.tiles) ~= "table" then floor.tiles = util.array({}) end
  local index = {}
  for _, tile in ipairs(floor.tiles) do
    if type(tile) == "table" and tile.x ~= nil and tile.y ~= nil and not index[tile.x .. "," .. tile.y] then
      index[tile.x .. "," .. tile.y] = tile
    end
  end
  for y = y0, y1 do
    for x = x0, x1 do
      local tile = index[x .. "," .. y]
      if not tile then
        tile = { x = x, y = y }
        floor.tiles[#floor.tiles + 1] = tile
      end
      tile.ground = split.key
      tile.groundVariant = split.variant ~= 0 and split.variant or nil
      tile.groundManual = nil
      tile.rotation = nil
      if elements.groundAction(split.key) == nil then clear(tile, EXITS) end
      clear(tile, { "baseGround", "passage", "open" })
      if x == x0 or x == x1 or y == y0 or y == y1 then
        base.removeWalls(tile)
        tile.items[#tile.items + 1] = { wall = wallKey }
      end
    end
  end
  base.trimMap(map)
  return { x = x0, y = y0 }
end

return M
