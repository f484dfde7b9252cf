-- editor/document/base.lua: floors and tiles of a map document: create, find, clear and tidy.
local util = require("core.util")
local guards = require("core.map.codec.guards")
local elements = require("core.map.elements")

local M = {}

local MAX_Z = 15

-- x, y and z as integers, or nil when they are no valid position.
function M.position(x, y, z)
  if not (util.safeInteger(x) and util.safeInteger(y) and util.integer(z) and z >= 0 and z <= MAX_Z) then
    return nil
  end
  return math.tointeger(x), math.tointeger(y), math.tointeger(z)
end

-- The checked position, raising before anything changes when it is none.
function M.checkPosition(x, y, z)
  local px, py, pz = M.position(x, y, z)
  if px == nil then
    error("editor: posição inválida (" .. guards.show(x) .. "," .. guards.show(y) .. ",z" .. guards.show(z) .. ")", 0)
  end
  return px, py, pz
end

function M.cloneMap(map)
  return util.copy(map)
end

function M.emptyMap()
  return { format = "tarnwick.map", version = 2, name = "meu-mapa", floors = util.array({}) }
end

local function floors(map, create)
  if type(map.floors) ~= "table" then
    if not create then return nil end
    map.floors = util.array({})
  end
  return map.floors
end

function M.floorOf(map, z, create)
  local list = floors(map, create)
  if list == nil then return nil end
  for _, floor in ipairs(list) do
    if type(floor) == "table" and floor.z == z then return floor end
  end
  if not create then return nil end
  local floor = { z = z, tiles = util.array({}) }
  list[#list + 1] = floor
  return floor
end

-- Tiles are kept in row order, so a binary search finds most; a list out of order
-- (or a new tile) falls back to a scan.
local function search(tiles, x, y)
  local lo, hi = 1, #tiles
  while lo <= hi do
    local mid = (lo + hi) // 2
    local t = tiles[mid]
    if type(t) ~= "table" or type(t.x) ~= "number" or type(t.y) ~= "number" then return nil end
    if t.y == y and t.x == x then return t end
    if t.y < y or (t.y == y and t.x < x) then lo = mid + 1 else hi = mid - 1 end
  end
  return nil
end

local function findTile(floor, x, y)
  local tiles = floor and floor.tiles
  if type(tiles) ~= "table" then return nil end
  local hit = search(tiles, x, y)
  if hit then return hit end
  for _, tile in ipairs(tiles) do
    if type(tile) == "table" and tile.x == x and tile.y == y then return tile end
  end
  return nil
end

function M.ensureTile(map, x, y, z)
  x, y, z = M.checkPosition(x, y, z)
  local floor = M.floorOf(map, z, true)
  local tile = findTile(floor, x, y)
  if tile then return tile end
  if type(floor.tiles) ~= "table" then floor.tiles = util.array({}) end
  tile = { x = x, y = y }
  floor.tiles[#floor.tiles + 1] = tile
  return tile
end

function M.tileAt(map, position)
  if type(map) ~= "table" or type(position) ~= "table" then return nil end
  local x, y, z = M.position(position.x, position.y, position.z)
  if x == nil then return nil end
  return findTile(M.floorOf(map, z, false), x, y)
end

function M.samePosition(a, b)
  return type(a) == "table" and type(b) == "table" and a.x ~= nil and a.y ~= nil and a.z ~= nil
    and a.x == b.x and a.y == b.y and a.z == b.z
end

M.GROUND_FIELDS = { "ground", "groundVariant", "groundManual", "baseGround", "rotation", "passage", "open", "exit",
  "exitUp", "revealBelow" }

function M.clearTile(tile)
  local had = tile.ground ~= nil or (type(tile.items) == "table" and #tile.items > 0)
  for _, field in ipairs(M.GROUND_FIELDS) do tile[field] = nil end
  tile.items = nil
  return had
end

function M.removeWalls(tile)
  local kept = util.array({})
  if type(tile.items) == "table" then
    for _, it in ipairs(tile.items) do
      if not elements.isWall(it) then kept[#kept + 1] = it end
    end
  end
  tile.items = kept
end

-- A tile worth keeping: a ground, a non-empty stack, or any other member besides x and y.
local function hasContent(tile)
  for k, v in pairs(tile) do
    if k == "items" then
      if type(v) ~= "table" or next(v) ~= nil then return true end
    elseif k ~= "x" and k ~= "y" then
      return true
    end
  end
  return false
end

-- A ground settles it without looking at the other members.
local function keeps(tile)
  return type(tile) ~= "table" or tile.ground ~= nil or hasContent(tile)
end

local function tileBefore(a, b)
  if a[1].y ~= b[1].y then return a[1].y < b[1].y end
  if a[1].x ~= b[1].x then return a[1].x < b[1].x end
  return a[2] < b[2]
end

-- One pass: whether any tile is to be dropped, and how long the sorted prefix is
-- (nil when a tile has no numeric x and y, so the list cannot be sorted).
local function survey(tiles)
  local n = #tiles
  local empty, head = false, n
  local py, px = -math.huge, -math.huge
  for i = 1, n do
    local t = tiles[i]
    if not keeps(t) then empty = true end
    if head == n then
      local y, x = type(t) == "table" and t.y, type(t) == "table" and t.x
      if type(y) ~= "number" or type(x) ~= "number" then return empty, nil end
      if y < py or (y == py and x < px) then head = i - 1 end
      py, px = y, x
    elseif type(t) ~= "table" or type(t.y) ~= "number" or type(t.x) ~= "number" then
      return empty, nil
    end
  end
  return empty, head
end

-- Sorts by (y, x, original index). The sorted prefix of `head` tiles stays as it is and only
-- the rest is sorted and merged in, so appending a few tiles stays linear.
local function sortTiles(tiles, head)
  local n = #tiles
  if head >= n then return end
  local rest = {}
  for i = head + 1, n do rest[#rest + 1] = { tiles[i], i } end
  table.sort(rest, tileBefore)
  local sorted, i, j = {}, 1, 1
  while i <= head and j <= #rest do
    local a, b = tiles[i], rest[j][1]
    if a.y < b.y or (a.y == b.y and a.x <= b.x) then
      sorted[#sorted + 1] = a; i = i + 1
    else
      sorted[#sorted + 1] = b; j = j + 1
    end
  end
  for k = i, head do sorted[#sorted + 1] = tiles[k] end
  for k = j, #rest do sorted[#sorted + 1] = rest[k][1] end
  for k = 1, n do tiles[k] = sorted[k] end
end

local function compact(tiles)
  local n = 0
  for i = 1, #tiles do
    local tile = tiles[i]
    tiles[i] = nil
    if keeps(tile) then
      n = n + 1
      tiles[n] = tile
    end
  end
end

function M.trimMap(map)
  local list = type(map) == "table" and map.floors
  if type(list) ~= "table" then return end
  local keptFloors = {}
  for index, floor in ipairs(list) do
    local tiles = type(floor) == "table" and floor.tiles
    if type(tiles) == "table" then
      local empty, head = survey(tiles)
      if empty then
        compact(tiles)
        empty, head = survey(tiles)
      end
      if #tiles > 0 then
        if head then sortTiles(tiles, head) end
        keptFloors[#keptFloors + 1] = { floor, index }
      end
    end
  end
  local function zOf(floor)
    return util.finite(floor.z) and floor.z or math.huge
  end
  table.sort(keptFloors, function(a, b)
    local za, zb = zOf(a[1]), zOf(b[1])
    if za ~= zb then return za < zb end
    return a[2] < b[2]
  end)
  for i = #list, 1, -1 do list[i] = nil end
  for i, entry in ipairs(keptFloors) do list[i] = entry[1] end
  if #list == 0 then util.array(list) end
end

return M
