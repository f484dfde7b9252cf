-- core/ai/path.lua: tiles a creature may enter, a bounded breadth-first search to the target, and the flight step.
local util = require("core.util")
local position = require("core.position")
local geometry = require("core.creatures.geometry")
local elements = require("core.map.elements")
local world_ = require("core.map.world")
local prng = require("core.ai.prng")

local M = {}

M.PATH_MAX_NODES = 256

local tileKey = world_.tileKey
local validPosition = geometry.validPosition
local abs, max = math.abs, math.max

local DIRECTIONS = position.DIRECTIONS

-- Searches try the straight steps first, then the diagonals, each group in
-- direction order, so equal paths prefer a straight first step.
local STRAIGHT, SEARCH = {}, {}
for _, d in ipairs(DIRECTIONS) do
  if d.dx == 0 or d.dy == 0 then STRAIGHT[#STRAIGHT + 1] = d; SEARCH[#SEARCH + 1] = d end
end
for _, d in ipairs(DIRECTIONS) do
  if d.dx ~= 0 and d.dy ~= 0 then SEARCH[#SEARCH + 1] = d end
end

local EMPTY = {}
local mathType = math.type

-- tileKey's text; integer coordinates are simply joined (the common case).
local function keyOf(x, y, z)
  if mathType(x) == "integer" and mathType(y) == "integer" and mathType(z) == "integer" then
    return x .. "," .. y .. "," .. z
  end
  return tileKey(x, y, z)
end

local function nextTo(x, y, z, target)
  return z == target.z and max(abs(x - target.x), abs(y - target.y)) == 1
end

-- nil, non-numbers, NaN and +inf mean the default; zero or less searches nothing.
local function nodeLimit(maxNodes)
  if type(maxNodes) ~= "number" or maxNodes ~= maxNodes or maxNodes == math.huge then
    return M.PATH_MAX_NODES
  end
  local n = math.floor(maxNodes)
  if n <= 0 then return nil end
  return n
end

function M.preferOrthogonal(candidates)
  local straight = util.array({})
  for i = 1, #candidates do
    local c = candidates[i]
    if c.dx == 0 or c.dy == 0 then straight[#straight + 1] = c end
  end
  if #straight > 0 then return straight end
  return candidates
end

local groundAction, itemAction = elements.groundAction, elements.itemAction

function M.isFloorChangeTile(world, x, y, z)
  if type(world) ~= "table" then return false end
  local get = world.get
  if type(get) ~= "function" then return false end
  local tile = get(x, y, z)
  if type(tile) ~= "table" then return false end
  if tile.ground ~= nil and groundAction(tile.ground) then return true end
  local items = tile.items
  if type(items) == "table" then
    for i = 1, #items do
      if itemAction(items[i]) then return true end
    end
  end
  return false
end

-- A steady view (below) keeps each tile's answer under these keys (by text and packed key).
local OPEN, OPEN_PACKED = {}, {}

-- The mover may enter a tile it does not share with anyone else, that the
-- world lets it walk on, that changes no floor and is not the target's.
local function enterable(world, x, y, z, key, mover, occupants, target)
  if target and x == target.x and y == target.y and z == target.z then return false end
  local occupant = occupants[key]
  if occupant ~= nil and occupant ~= mover then return false end
  local open = world[OPEN]
  if open then
    local known = open[key]
    if known == nil then
      known = world.isWalkable(x, y, z) and not M.isFloorChangeTile(world, x, y, z)
      open[key] = known
    end
    return known
  end
  if not world.isWalkable(x, y, z) then return false end
  return not M.isFloorChangeTile(world, x, y, z)
end

-- The world seen through a stretch in which no tile changes (one update of the creatures,
-- which move nobody but themselves): whether a tile can be walked on without changing floor
-- is worked out once, however many searches look at it.
function M.steadyWorld(world)
  return setmetatable({ [OPEN] = {}, [OPEN_PACKED] = {} }, { __index = world })
end

-- Packed integer keys of tiles: the same tiles as their "x,y,z" text for whole coordinates
-- within PACK_RANGE, nil for any other.
local PACK_RANGE, PACK_SPAN = 1 << 19, 1 << 21
local tointeger = math.tointeger

function M.packedKey(x, y, z)
  x, y, z = tointeger(x), tointeger(y), tointeger(z)
  if not (x and y and z) or x <= -PACK_RANGE or x >= PACK_RANGE or y <= -PACK_RANGE or y >= PACK_RANGE
    or z < 0 or z >= 64 then
    return nil
  end
  return (z * PACK_SPAN + y + PACK_RANGE) * PACK_SPAN + x + PACK_RANGE
end

-- An occupants table may come with a twin under packed keys (`packedKey`), kept equal to it
-- by its owner; the searches then look tiles up without building their text keys.
local PACKED = setmetatable({}, { __mode = "k" })

function M.pairOccupants(occupants, packed)
  PACKED[occupants] = packed
end

local function neighbour(x, y, z, d)
  return { x = x, y = y, z = z, dx = d.dx, dy = d.dy }
end

function M.getWalkableNeighbors(world, creature, occupants, player)
  local out = util.array({})
  if not validPosition(creature) then return out end
  occupants = occupants or EMPTY
  if not validPosition(player) then player = nil end
  local z = creature.z
  for _, d in ipairs(DIRECTIONS) do
    local x, y = creature.x + d.dx, creature.y + d.dy
    if enterable(world, x, y, z, keyOf(x, y, z), creature, occupants, player) then
      out[#out + 1] = neighbour(x, y, z, d)
    end
  end
  return out
end

-- The search over text keys, for starts off the integer grid.
local function slowSearch(world, start, mover, occupants, target, limit, onTaken, onSeen)
  local z = start.z
  -- From integer coordinates every tile of the search has integer ones, whose
  -- key is their plain concatenation.
  local suffix = math.type(start.x) == "integer" and math.type(start.y) == "integer"
    and math.type(z) == "integer" and ("," .. z) or nil
  local qx, qy, qdepth, qfirst = { start.x }, { start.y }, { 0 }, { false }
  local seen = { [keyOf(start.x, start.y, z)] = true }
  local refused = {}
  local head, tail = 1, 1
  while head <= tail and head <= limit do
    local x, y, depth, first = qx[head], qy[head], qdepth[head], qfirst[head]
    head = head + 1
    if onTaken then
      local found = onTaken(x, y, first, z, target)
      if found ~= nil then return found end
    end
    for i = 1, #SEARCH do
      local d = SEARCH[i]
      local nx, ny = x + d.dx, y + d.dy
      local key
      if suffix then key = nx .. "," .. ny .. suffix else key = tileKey(nx, ny, z) end
      if not seen[key] and not refused[key] then
        if enterable(world, nx, ny, z, key, mover, occupants, target) then
          seen[key] = true
          if onSeen and nextTo(nx, ny, z, target) then return depth + 1 end
          tail = tail + 1
          qx[tail], qy[tail], qdepth[tail] = nx, ny, depth + 1
          qfirst[tail] = first or neighbour(nx, ny, z, d)
        else
          refused[key] = true
        end
      end
    end
  end
  return nil
end

-- True when no tile next to the target can be entered: then no search can end, and it
-- fails without looking further (a crowd round the target makes every chaser behind it fail).
local function goalsClosed(world, z, mover, occupants, target)
  local tx, ty = target.x, target.y
  if target.z ~= z then return true end
  for i = 1, #SEARCH do
    local d = SEARCH[i]
    local x, y = tx + d.dx, ty + d.dy
    if enterable(world, x, y, z, keyOf(x, y, z), mover, occupants, target) then return false end
  end
  return true
end

-- Offsets from the start stay below the node limit; up to this one their packed key is
-- a small integer.
local PACKED_LIMIT = 1 << 20

-- The search below over packed keys: the start's packed key is valid and every tile within
-- `limit` steps of it has one.
local PACKED_FAST_LIMIT = 1 << 16

local SDX, SDY = {}, {}
for i, d in ipairs(SEARCH) do SDX[i], SDY[i] = d.dx, d.dy end

-- The goal test of findPathStep: a tile reached by a first step, next to the target.
local function firstNextTo(x, y, first, z, target)
  if first and nextTo(x, y, z, target) then return first end
  return nil
end

local function packedSearch(world, start, mover, packed, openPacked, target, limit, onTaken, onSeen)
  local sx, sy, z = start.x, start.y, start.z
  local tx, ty, tz = target.x, target.y, target.z
  local takeNextTo = onTaken == firstNextTo
  local width = 2 * limit + 3
  local dk, dp = {}, {}
  for i = 1, 8 do dk[i], dp[i] = SDX[i] * width + SDY[i], SDY[i] * PACK_SPAN + SDX[i] end
  local rowBase = (z * PACK_SPAN + PACK_RANGE) * PACK_SPAN + PACK_RANGE
  -- The target's tile is never entered; one that no searched tile can be has no key.
  local targetKey
  local wx, wy = tointeger(tx), tointeger(ty)
  if tz == z and wx and wy and abs(wx - sx) <= limit + 1 and abs(wy - sy) <= limit + 1 then
    targetKey = rowBase + wy * PACK_SPAN + wx
  end
  local qx, qy, qdepth, qfirst = { sx }, { sy }, { 0 }, { false }
  local mark = { [0] = true }
  local head, tail = 1, 1
  while head <= tail and head <= limit do
    local x, y, depth, first = qx[head], qy[head], qdepth[head], qfirst[head]
    head = head + 1
    if takeNextTo then
      if first and z == tz and max(abs(x - tx), abs(y - ty)) == 1 then return first end
    elseif onTaken then
      local found = onTaken(x, y, first, z, target)
      if found ~= nil then return found end
    end
    local base = (x - sx) * width + (y - sy)
    local pbase = rowBase + y * PACK_SPAN + x
    for i = 1, 8 do
      local k = base + dk[i]
      if mark[k] == nil then
        local pk = pbase + dp[i]
        local ok = pk ~= targetKey
        if ok then
          local occupant = packed[pk]
          ok = occupant == nil or occupant == mover
        end
        local nx, ny
        if ok then
          local known = openPacked[pk]
          if known == nil then
            nx, ny = x + SDX[i], y + SDY[i]
            known = world.isWalkable(nx, ny, z) and not M.isFloorChangeTile(world, nx, ny, z)
            openPacked[pk] = known
          end
          ok = known
        end
        if ok then
          mark[k] = true
          if not nx then nx, ny = x + SDX[i], y + SDY[i] end
          if onSeen and z == tz and max(abs(nx - tx), abs(ny - ty)) == 1 then return depth + 1 end
          tail = tail + 1
          qx[tail], qy[tail], qdepth[tail] = nx, ny, depth + 1
          qfirst[tail] = first or neighbour(nx, ny, z, SEARCH[i])
        else
          mark[k] = false
        end
      end
    end
  end
  return nil
end

-- Breadth-first from `start`; `onSeen` decides at each newly seen tile whether
-- the search ends there, `onTaken` at each tile taken out of the queue.
local function search(world, start, mover, occupants, target, limit, onTaken, onSeen)
  occupants = occupants or EMPTY
  local sx, sy, z = start.x, start.y, start.z
  if mathType(sx) ~= "integer" or mathType(sy) ~= "integer" or mathType(z) ~= "integer"
    or limit > PACKED_LIMIT then
    return slowSearch(world, start, mover, occupants, target, limit, onTaken, onSeen)
  end
  if mathType(target.x) == "integer" and mathType(target.y) == "integer"
    and goalsClosed(world, z, mover, occupants, target) then
    return nil
  end
  local packed, openPacked = PACKED[occupants], world[OPEN_PACKED]
  if packed and openPacked and limit <= PACKED_FAST_LIMIT and M.packedKey(sx, sy, z) then
    return packedSearch(world, start, mover, packed, openPacked, target, limit, onTaken, onSeen)
  end
  -- Tiles are marked by their offset from the start packed into one integer (a search
  -- never gets farther than `limit` steps); the occupants' text key is built only for
  -- a tile looked at for the first time.
  local width = 2 * limit + 3
  local suffix = "," .. z
  local qx, qy, qdepth, qfirst = { sx }, { sy }, { 0 }, { false }
  -- true: seen (queued); false: refused
  local mark = { [0] = true }
  local head, tail = 1, 1
  while head <= tail and head <= limit do
    local x, y, depth, first = qx[head], qy[head], qdepth[head], qfirst[head]
    head = head + 1
    if onTaken then
      local found = onTaken(x, y, first, z, target)
      if found ~= nil then return found end
    end
    local base = (x - sx) * width + (y - sy)
    for i = 1, #SEARCH do
      local d = SEARCH[i]
      local k = base + d.dx * width + d.dy
      if mark[k] == nil then
        local nx, ny = x + d.dx, y + d.dy
        if enterable(world, nx, ny, z, nx .. "," .. ny .. suffix, mover, occupants, target) then
          mark[k] = true
          if onSeen and nextTo(nx, ny, z, target) then return depth + 1 end
          tail = tail + 1
          qx[tail], qy[tail], qdepth[tail] = nx, ny, depth + 1
          qfirst[tail] = first or neighbour(nx, ny, z, d)
        else
          mark[k] = false
        end
      end
    end
  end
  return nil
end

function M.findPathStep(world, creature, occupants, player, maxNodes)
  local limit = nodeLimit(maxNodes)
  if not limit or not validPosition(creature) or not validPosition(player) then return nil end
  return search(world, creature, creature, occupants, player, limit, firstNextTo)
end

function M.pathLength(world, start, mover, occupants, player, maxNodes)
  local limit = nodeLimit(maxNodes)
  if not limit or not validPosition(start) or not validPosition(player) then return nil end
  if nextTo(start.x, start.y, start.z, player) then return 0 end
  return search(world, start, mover, occupants, player, limit, nil, true)
end

function M.chaseStep(world, creature, occupants, player, maxNodes)
  if not validPosition(creature) or not validPosition(player) then return nil end
  if geometry.isMeleeAdjacent(creature, player) then
    creature.dir = position.dirIndex(geometry.sign(player.x - creature.x), geometry.sign(player.y - creature.y),
      creature.dir)
    return nil
  end
  return M.findPathStep(world, creature, occupants, player, maxNodes)
end

-- A straight step replaces the diagonal only when its path is at most one
-- step longer: a straight path may run back through the creature's own tile,
-- and at a diagonal-only gap the creature would otherwise step to and fro.
function M.orthogonalChaseStep(world, creature, occupants, player, maxNodes)
  local step = M.chaseStep(world, creature, occupants, player, maxNodes)
  if step == nil or step.dx == 0 or step.dy == 0 then return step end
  if nextTo(step.x, step.y, step.z, player) then return step end
  local diagonal = M.pathLength(world, step, creature, occupants, player, maxNodes)
  occupants = occupants or EMPTY
  local z = creature.z
  local best, bestLength
  for _, d in ipairs(STRAIGHT) do
    local x, y = creature.x + d.dx, creature.y + d.dy
    if enterable(world, x, y, z, keyOf(x, y, z), creature, occupants, player) then
      local candidate = neighbour(x, y, z, d)
      local length = M.pathLength(world, candidate, creature, occupants, player, maxNodes)
      if length and (diagonal == nil or length <= diagonal + 1) and (bestLength == nil or length < bestLength) then
        best, bestLength = candidate, length
      end
    end
  end
  return best or step
end

function M.moveAway(neighbors, creature, player)
  if type(neighbors) ~= "table" or not validPosition(creature) or not validPosition(player) then return nil end
  local d0 = geometry.chebyshevDistance(creature, player)
  local farther = util.array({})
  for i = 1, #neighbors do
    local n = neighbors[i]
    local distance = geometry.chebyshevDistance(n, player)
    if distance > d0 then
      farther[#farther + 1] = { x = n.x, y = n.y, z = n.z, dx = n.dx, dy = n.dy, distance = distance }
    end
  end
  if #farther == 0 then return nil end
  farther = M.preferOrthogonal(farther)
  local far = 0
  for i = 1, #farther do far = max(far, farther[i].distance) end
  local best = util.array({})
  for i = 1, #farther do
    if farther[i].distance == far then best[#best + 1] = farther[i] end
  end
  return prng.choose(best, creature)
end

return M
