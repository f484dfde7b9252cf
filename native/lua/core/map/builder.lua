-- core/map/builder.lua: declarative map writing in code (ground, rooms, walls, items, stairs).
local util = require("core.util")
local validation = require("core.map.validation")

local M = {}

local function show(v)
  local i = math.tointeger(v)
  if i then return tostring(i) end
  if type(v) == "number" then return tostring(v) end
  if type(v) == "string" then return v end
  if v == nil or type(v) == "boolean" then return tostring(v) end
  return type(v)
end

local function checkPosition(x, y, z)
  if not (util.integer(x) and util.integer(y) and util.integer(z)) then
    error("construtor: posição inválida (" .. show(x) .. "," .. show(y) .. ",z" .. show(z) .. ")")
  end
  return math.tointeger(x) or x, math.tointeger(y) or y, math.tointeger(z) or z
end

local function turn(rotation)
  return rotation % 4
end

function M.createMapBuilder(opts)
  local name = type(opts) == "table" and opts.name or nil
  local floors = {}       -- z -> { key -> tile }
  local spawns = util.array({})
  local start
  local b = {}

  function b.tile(x, y, z)
    x, y, z = checkPosition(x, y, z)
    local floor = floors[z]
    if not floor then
      floor = {}
      floors[z] = floor
    end
    local key = x .. "," .. y
    local tile = floor[key]
    if not tile then
      tile = { x = x, y = y }
      floor[key] = tile
    end
    return tile
  end

  local function items(tile)
    if tile.items == nil then tile.items = util.array({}) end
    return tile.items
  end

  function b.ground(x, y, z, key, o)
    local tile = b.tile(x, y, z)
    tile.ground = key
    if type(o) == "table" then
      if o.rotation ~= nil and o.rotation ~= 0 then tile.rotation = turn(o.rotation) end
      if o.baseGround ~= nil then tile.baseGround = o.baseGround end
      if o.passage ~= nil then tile.passage = o.passage end
      if o.groundVariant ~= nil then tile.groundVariant = o.groundVariant end
    end
    return b
  end

  local function rect(x0, y0, x1, y1, z, fn)
    checkPosition(x0, y0, z)
    checkPosition(x1, y1, z)
    for y = y0, y1 do
      for x = x0, x1 do fn(x, y, x == x0 or x == x1 or y == y0 or y == y1) end
    end
  end

  function b.fill(x0, y0, x1, y1, z, key)
    rect(x0, y0, x1, y1, z, function(x, y) b.ground(x, y, z, key) end)
    return b
  end

  function b.item(x, y, z, id, attrs)
    local list = items(b.tile(x, y, z))
    if attrs ~= nil then
      local item = util.copy(attrs)
      item.id = id
      list[#list + 1] = item
    else
      list[#list + 1] = id
    end
    return b
  end

  function b.wall(x, y, z, wallType)
    local list = items(b.tile(x, y, z))
    list[#list + 1] = { wall = wallType }
    return b
  end

  function b.clear(x, y, z, o)
    local tile = b.tile(x, y, z)
    tile.items = nil
    if type(o) == "table" and o.ground ~= nil then tile.ground = o.ground end
    return b
  end

  function b.stairs(x, y, z, kind, dx, dy, exitUp, rotation)
    dx, dy, rotation = dx or 0, dy or 0, rotation or 0
    local tile = b.tile(x, y, z)
    tile.ground = kind
    if dx ~= 0 or dy ~= 0 then tile.exit = { dx = dx, dy = dy } end
    if exitUp ~= nil then tile.exitUp = { dx = exitUp.dx, dy = exitUp.dy } end
    if rotation ~= 0 then tile.rotation = turn(rotation) end
    return b
  end

  function b.room(x0, y0, x1, y1, z, o)
    o = o or {}
    rect(x0, y0, x1, y1, z, function(x, y, border)
      b.ground(x, y, z, o.ground)
      if o.wall ~= nil and border then b.wall(x, y, z, o.wall) end
    end)
    return b
  end

  function b.wallRect(x0, y0, x1, y1, z, wallType)
    rect(x0, y0, x1, y1, z, function(x, y, border)
      if border then b.wall(x, y, z, wallType) end
    end)
    return b
  end

  function b.spawn(x, y, z, kind, dir)
    x, y, z = checkPosition(x, y, z)
    local s = { x = x, y = y, z = z, kind = kind }
    if dir ~= nil then s.dir = dir end
    spawns[#spawns + 1] = s
    return b
  end

  function b.playerStart(x, y, z, dir)
    x, y, z = checkPosition(x, y, z)
    start = { x = x, y = y, z = z }
    if dir ~= nil then start.dir = dir end
    return b
  end

  function b.build(extra)
    local zs = {}
    for z in pairs(floors) do zs[#zs + 1] = z end
    table.sort(zs)
    local list = util.array({})
    for _, z in ipairs(zs) do
      local tiles = util.array({})
      for _, tile in pairs(floors[z]) do tiles[#tiles + 1] = util.copy(tile) end
      table.sort(tiles, function(a, c)
        if a.y ~= c.y then return a.y < c.y end
        return a.x < c.x
      end)
      list[#list + 1] = { z = z, tiles = tiles }
    end
    local doc = { format = validation.MAP_FORMAT, version = validation.MAP_VERSION,
      name = name or "map", floors = list }
    if #spawns > 0 then doc.spawns = util.copy(spawns) end
    if start then doc.start = util.copy(start) end
    if type(extra) == "table" then
      for k, v in pairs(extra) do doc[k] = util.copy(v) end
    end
    return doc
  end

  return b
end

return M
