-- core/map/borders/brush.lua: brush rules (borders between grounds) and wall shapes.
local util = require("core.util")
local bits = require("core.map.borders.bits")
local elements = require("core.map.elements")

local M = {}

local WALLS = elements.WALLS

local function blocks(d)
  local b = d and d.borders
  return type(b) == "table" and b or {}
end

local function isOuter(block)
  return block.outer == true
end

function M.hasOptional(d)
  return d ~= nil and d.optional ~= nil
end

local function anyBlock(d, outer, test)
  local list = blocks(d)
  for i = 1, #list do
    local block = list[i]
    if type(block) == "table" and isOuter(block) == outer and test(block.to) then return true end
  end
  return false
end

local function notNone(to) return to ~= "none" end
local function isNone(to) return to == "none" end

function M.hasOuter(d)
  return anyBlock(d, true, notNone) or M.hasOptional(d)
end

function M.hasOuterZilch(d)
  return anyBlock(d, true, isNone) or M.hasOptional(d)
end

function M.hasInner(d)
  return anyBlock(d, false, notNone)
end

function M.hasInnerZilch(d)
  return anyBlock(d, false, isNone)
end

function M.friendOf(a, b)
  local friends = a and a.friends
  if type(friends) ~= "table" then return false end
  return util.includes(friends, "all") or (b ~= nil and b.vesk ~= nil and util.includes(friends, b.vesk))
end

function M.findBorder(d, outer, matchTo)
  local list = blocks(d)
  for i = 1, #list do
    local block = list[i]
    if type(block) == "table" and isOuter(block) == outer and matchTo(block.to) then return block end
  end
  return nil
end

local function towards(identity)
  return function(to) return to == "all" or (identity ~= nil and to == identity) end
end

-- The block drawn at the seam between this terrain (first) and a neighbour's (second).
function M.getBrushTo(first, second)
  if first and second then
    if (first.z or 0) < (second.z or 0) and M.hasOuter(second) then
      if M.hasInner(first) then
        local inner = M.findBorder(first, false, towards(second.vesk))
        if inner then return inner end
      end
      return M.findBorder(second, true, towards(first.vesk))
    end
    if M.hasInner(first) then return M.findBorder(first, false, towards(second.vesk)) end
    return nil
  end
  if first then
    if M.hasInnerZilch(first) then return M.findBorder(first, false, isNone) end
    return nil
  end
  if second and M.hasOuterZilch(second) then return M.findBorder(second, true, isNone) end
  return nil
end

function M.borderItemsFor(edges, mask)
  local out = util.array({})
  if type(edges) ~= "table" then return out end
  local count, only = 0, nil
  for name in pairs(edges) do
    count = count + 1
    only = name
  end
  if count == 1 and only == "n" then
    if mask & 2 ~= 0 then out[1] = edges.n end
    return out
  end
  local types = bits.BORDER_TABLE[mask] or {}
  for _, bt in ipairs(types) do
    local name = bits.EDGE_BY_BT[bt]
    if edges[name] ~= nil then
      out[#out + 1] = edges[name]
    else
      for _, fallback in ipairs(bits.DIAG_FALLBACK[bt] or {}) do
        if edges[fallback] ~= nil then out[#out + 1] = edges[fallback] end
      end
    end
  end
  return out
end

function M.resolveWallShape(wall, shape)
  if type(wall) ~= "table" then return "vertical" end
  if shape ~= nil and wall[shape] ~= nil then return shape end
  for _, candidate in ipairs(bits.WALL_SHAPE_FALLBACK) do
    if wall[candidate] ~= nil then return candidate end
  end
  return "vertical"
end

function M.wallMatches(a, b)
  if a == b then return true end
  local da, db = WALLS[a], WALLS[b]
  if not (da and db) then return false end
  local fa, fb = da.friends or {}, db.friends or {}
  if util.includes(fa, "all") or (db.vesk ~= nil and util.includes(fa, db.vesk)) then return true end
  return da.vesk ~= nil and util.includes(fb, da.vesk)
end

local isWall = elements.isWall

local function holdsMatchingWall(tile, wallType)
  if not tile then return false end
  local items = tile.items
  if type(items) ~= "table" then return false end
  for i = 1, #items do
    local it = items[i]
    if isWall(it) and M.wallMatches(wallType, it.wall) then return true end
  end
  return false
end

local DIRS4 = bits.DIRS4

function M.wallStyle(world, x, y, z, wallType)
  local mask = 0
  local get = world.get
  for i = 1, #DIRS4 do
    local d = DIRS4[i]
    if holdsMatchingWall(get(x + d.dx, y + d.dy, z), wallType) then mask = mask | d.bit end
  end
  local def = WALLS[wallType] or WALLS.stone
  local wanted = (mask & bits.WALL_S_BIT) ~= 0 and "vertical" or "horizontal"
  return { shape = M.resolveWallShape(def, wanted), flipX = false, flipY = false }
end

function M.wallItem(wallType, shape, variant)
  local def = WALLS[wallType] or WALLS.stone
  if type(def) ~= "table" then return nil end
  local variants = type(def.variants) == "table" and def.variants[shape] or nil
  if type(variants) == "table" and #variants > 0 then
    local v = variant or 0
    if type(v) ~= "number" then return variants[1] end
    return variants[v % #variants + 1] or variants[1]
  end
  if shape ~= nil and def[shape] ~= nil then return def[shape] end
  if def.vertical ~= nil then return def.vertical end
  return def.horizontal
end

function M.wallVariantCount(wallType)
  local def = WALLS[wallType] or WALLS.stone
  local count = 1
  local variants = type(def) == "table" and def.variants or nil
  if type(variants) == "table" then
    for _, shape in ipairs({ "horizontal", "vertical" }) do
      local list = variants[shape]
      if type(list) == "table" and #list > count then count = #list end
    end
  end
  return count
end

return M
