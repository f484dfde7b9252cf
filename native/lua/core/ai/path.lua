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

-- Whether the world lets a mover walk onto the tile without changing floor.
local function open(world, x, y, z)
  return world.isWalkable(x, y, z) and not M.isFloorChangeTile(world, x, y, z)
end

-- The mover may enter a tile it does not share with anyone else, that the
-- world lets it walk on, that changes no floor and is not the target's.
local function enterable(world, x, y, z, key, mover, occupants, target)
  if target and x == target.x and y == target.y and z == target.z then return false end
  local occupant = occupants[key]
  if occupant ~= nil and occupant ~= mover then return false end
  local answers = world[OPEN]
  if answers then
    local known = answers[key]
    if known == nil then
      known = open(world, x, y, z)
      answers[key] = known
    end
    return known
  end
  return open(world, x, y, z)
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

-- Offsets from the start stay below the node limit; up to this one their packed key is
-- a small integer.
local PACKED_LIMIT = 1 << 20

-- The search over the occupants' text keys. A tile is marked seen (true) or refused (false)
-- under its offset from the start packed into one integer (a search never gets farther than
-- `limit` steps) when the start is on the integer grid and the limit allows, else under its key.
local function plainSearch(world, start, mover, occupants, target, limit, onTaken, onSeen)
  local sx, sy, z = start.x, start.y, start.z
  local whole = mathType(sx) == "integer" and mathType(sy) == "integer" and mathType(z) == "integer"
  local offsets = whole and limit <= PACKED_LIMIT
  -- From integer coordinates every tile of the search has integer ones, whose key is their
  -- plain concatenation.
  local suffix = whole and ("," .. z) or nil
  local width = 2 * limit + 3
  local qx, qy, qdepth, qfirst = { sx }, { sy }, { 0 }, { false }
  local mark = offsets and { [0] = true } or { [keyOf(sx, sy, z)] = true }
  local head, tail = 1, 1
  while head <= tail and head <= limit do
    local x, y, depth, first = qx[head], qy[head], qdepth[head], qfirst[head]
    head = head + 1
    if onTaken then
      local found = onTaken(x, y, first, z, target)
      if found ~= nil then return found end
    end
    local base = offsets and (x - sx) * width + (y - sy)
    for i = 1, #SEARCH do
      local d = SEARCH[i]
      local nx, ny, k, key
      if offsets then
        k = base + d.dx * width + d.dy
      else
        nx, ny = x + d.dx, y + d.dy
        if suffix then key = nx .. "," .. ny .. suffix else key = tileKey(nx, ny, z) end
        k = key
      end
      if mark[k] == nil then
        if offsets then
          nx, ny = x + d.dx, y + d.dy
          key = nx .. "," .. ny .. suffix
        end
        if enterable(world, nx, ny, z, key, mover, occupants, target) then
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

-- The search below over packed keys: the start's packed key is valid and every tile within
-- `limit` steps of it has one.
local PACKED_FAST_LIMIT = 1 << 16

local SDX, SDY = {}, {}
for i, d in ipairs(SEARCH) do SDX[i], SDY[i] = d.dx, d.dy end
-- The same steps between packed keys.
local DP = {}
for i = 1, 8 do DP[i] = SDY[i] * PACK_SPAN + SDX[i] end

-- The goal test of findPathStep: a tile reached by a first step, next to the target.
local function firstNextTo(x, y, first, z, target)
  if first and nextTo(x, y, z, target) then return first end
  return nil
end

-- The packed search's tables, kept from one search to the next (searches never run inside
-- one another): a tile is marked with the search's number, seen as +n and refused as -n.
-- Marks are offsets from the start, so a search far away reuses the same keys; the table is
-- dropped when it holds more than SCRATCH_KEYS of them.
local SCRATCH_KEYS = 1 << 16
local scratch = { qx = {}, qy = {}, qdepth = {}, qfirst = {}, mark = {}, keys = 0, stamp = 0, dk = {} }

local function packedSearch(world, start, mover, packed, openPacked, target, limit, onTaken, onSeen)
  local sx, sy, z = start.x, start.y, start.z
  local tx, ty, tz = target.x, target.y, target.z
  local takeNextTo = onTaken == firstNextTo
  local width = 2 * limit + 3
  local dk = scratch.dk
  if scratch.width ~= width then
    for i = 1, 8 do dk[i] = SDX[i] * width + SDY[i] end
    scratch.width = width
  end
  local dp = DP
  local rowBase = (z * PACK_SPAN + PACK_RANGE) * PACK_SPAN + PACK_RANGE
  -- The target's tile is never entered; one that no searched tile can be has no key.
  local targetKey
  local wx, wy = tointeger(tx), tointeger(ty)
  if tz == z and wx and wy and abs(wx - sx) <= limit + 1 and abs(wy - sy) <= limit + 1 then
    targetKey = rowBase + wy * PACK_SPAN + wx
  end
  if scratch.keys > SCRATCH_KEYS then scratch.mark, scratch.keys = {}, 0 end
  local stamp = scratch.stamp + 1
  scratch.stamp = stamp
  local qx, qy, qdepth, qfirst, mark = scratch.qx, scratch.qy, scratch.qdepth, scratch.qfirst, scratch.mark
  local keys = scratch.keys
  qx[1], qy[1], qdepth[1], qfirst[1] = sx, sy, 0, false
  if mark[0] == nil then keys = keys + 1 end
  mark[0] = stamp
  local head, tail = 1, 1
  local found
  while head <= tail and head <= limit do
    local x, y, depth, first = qx[head], qy[head], qdepth[head], qfirst[head]
    head = head + 1
    if takeNextTo then
      if first and z == tz and max(abs(x - tx), abs(y - ty)) == 1 then found = first break end
    elseif onTaken then
      found = onTaken(x, y, first, z, target)
      if found ~= nil then break end
    end
    local base = (x - sx) * width + (y - sy)
    local pbase = rowBase + y * PACK_SPAN + x
    for i = 1, 8 do
      local k = base + dk[i]
      local m = mark[k]
      if m ~= stamp and m ~= -stamp then
        if m == nil then keys = keys + 1 end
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
            known = open(world, nx, ny, z)
            openPacked[pk] = known
          end
          ok = known
        end
        if ok then
          mark[k] = stamp
          if not nx then nx, ny = x + SDX[i], y + SDY[i] end
          if onSeen and z == tz and max(abs(nx - tx), abs(ny - ty)) == 1 then found = depth + 1 break end
          tail = tail + 1
          qx[tail], qy[tail], qdepth[tail] = nx, ny, depth + 1
          qfirst[tail] = first or neighbour(nx, ny, z, SEARCH[i])
        else
          mark[k] = -stamp
        end
      end
    end
    if found ~= nil then break end
  end
  scratch.keys = keys
  return found
end

-- Breadth-first from `start`; `onSeen` decides at each newly seen tile whether
-- the search ends there, `onTaken` at each tile taken out of the queue.
local function search(world, start, mover, occupants, target, limit, onTaken, onSeen)
  occupants = occupants or EMPTY
  local sx, sy, z = start.x, start.y, start.z
  if mathType(sx) ~= "integer" or mathType(sy) ~= "integer" or mathType(z) ~= "integer"
    or limit > PACKED_LIMIT then
    return plainSearch(world, start, mover, occupants, target, limit, onTaken, onSeen)
  end
  if mathType(target.x) == "integer" and mathType(target.y) == "integer"
    and goalsClosed(world, z, mover, occupants, target) then
    return nil
  end
  local packed, openPacked = PACKED[occupants], world[OPEN_PACKED]
  if packed and openPacked and limit <= PACKED_FAST_LIMIT and M.packedKey(sx, sy, z) then
    return packedSearch(world, start, mover, packed, openPacked, target, limit, onTaken, onSeen)
  end
  return plainSearch(world, start, mover, occupants, target, limit, onTaken, onSeen)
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

-- Chases of one update toward one target share the distances of the tiles to the target's
-- free neighbours, worked out breadth-first from those neighbours only as far as a chaser
-- needs and kept while nobody moves. Over king moves the first step of the forward search
-- is the first neighbour in search order on a shortest path, and a path length is the
-- shortest distance, so both are read from the distances, as long as the search's node limit
-- cannot have cut it short: within d steps of a tile lie at most (2d + 1)^2 tiles. Beyond
-- that, or where the distances are not yet known, the search itself runs.
local FIELD_DEPTH = 8
local FIELD_MARGIN = 64
-- The most steps away a field answers: fieldStep reads a first step for a goal up to
-- STEP_REACH steps away, growing the field to STEP_REACH - 1; fieldLength a length up to
-- LENGTH_REACH, growing it to LENGTH_REACH.
local STEP_REACH, LENGTH_REACH = FIELD_DEPTH + 1, FIELD_DEPTH
-- The deepest level either grows a field to.
local FIELD_LEVELS = math.max(STEP_REACH - 1, LENGTH_REACH)

-- Whether `mover` may enter the tile of packed key k (nil: a mover standing elsewhere): no one
-- else stands there and the world lets it walk there without changing floor.
local function enterableBy(f, k, x, y, mover)
  local occupant = f.packed[k]
  if occupant ~= nil and occupant ~= mover then return false end
  local openPacked = f.openPacked
  local known = openPacked[k]
  if known == nil then
    known = open(f.world, x, y, f.z)
    openPacked[k] = known
  end
  return known
end

-- A field's marks: `mark` for a tile no mover enters, mark + 1 + d for one d steps away; a
-- value below `mark` is left from an earlier field whose tables this one took over. Grown to
-- FIELD_LEVELS, a field labels tiles up to FIELD_LEVELS + 1 steps away.
local MARK_SPAN = FIELD_LEVELS + 2
local fieldMarks = 0

-- Labels every tile whose distance is at most `level` (complete once every reachable tile
-- has its distance).
local function grow(f, level)
  if f.level >= level then return end
  if level > FIELD_LEVELS then error("distance field grown past its marks: " .. tostring(level)) end
  local dist, qx, qy, qd, rowBase, mark = f.dist, f.qx, f.qy, f.qd, f.rowBase, f.mark
  local head, tail = f.head, f.tail
  while head <= tail do
    local d = qd[head]
    if d >= level then break end
    local x, y = qx[head], qy[head]
    head = head + 1
    local base = rowBase + y * PACK_SPAN + x
    for i = 1, 8 do
      local k = base + DP[i]
      local v = dist[k]
      if v == nil or v < mark then
        local nx, ny = x + SDX[i], y + SDY[i]
        if enterableBy(f, k, nx, ny) then
          dist[k] = mark + 2 + d
          tail = tail + 1
          qx[tail], qy[tail], qd[tail] = nx, ny, d + 1
        else
          dist[k] = mark
        end
      end
    end
  end
  f.head, f.tail, f.level = head, tail, level
  f.complete = head > tail
end

-- The distances toward `target` in the current occupants; nil when the packed tables are not
-- there or the target lies near the edge of the packed range. The tables of `spent`, a field
-- no longer read, are taken over.
function M.distanceField(world, occupants, target, spent)
  local packed, openPacked = PACKED[occupants], world[OPEN_PACKED]
  local tx, ty, z = target.x, target.y, target.z
  if not (packed and openPacked) or mathType(tx) ~= "integer" or mathType(ty) ~= "integer"
    or mathType(z) ~= "integer" or abs(tx) >= PACK_RANGE - FIELD_MARGIN or abs(ty) >= PACK_RANGE - FIELD_MARGIN
    or z < 0 or z >= 64 then
    return nil
  end
  local rowBase = (z * PACK_SPAN + PACK_RANGE) * PACK_SPAN + PACK_RANGE
  fieldMarks = fieldMarks + MARK_SPAN
  local f = { world = world, packed = packed, openPacked = openPacked, z = z, rowBase = rowBase, mark = fieldMarks,
    head = 1, tail = 0, level = 0 }
  if spent and spent.dist then
    f.dist, f.qx, f.qy, f.qd = spent.dist, spent.qx, spent.qy, spent.qd
    spent.dist = nil
  else
    f.dist, f.qx, f.qy, f.qd = {}, {}, {}, {}
  end
  local dist, base, mark = f.dist, rowBase + ty * PACK_SPAN + tx, f.mark
  dist[base] = mark
  for i = 1, 8 do
    local k = base + DP[i]
    if enterableBy(f, k, tx + SDX[i], ty + SDY[i]) then
      dist[k] = mark + 1
      f.tail = f.tail + 1
      f.qx[f.tail], f.qy[f.tail], f.qd[f.tail] = tx + SDX[i], ty + SDY[i], 0
    else
      dist[k] = mark
    end
  end
  f.goals = f.tail > 0
  f.complete = f.tail == 0
  return f
end

-- The most steps d with (2d + 1)^2 <= limit: a goal that far is taken out within the limit.
local function stepReach(limit)
  local d = 0
  while (2 * d + 3) * (2 * d + 3) <= limit do d = d + 1 end
  return d
end

-- findPathStep from (sx, sy) read from the field: found, step.
local function fieldStep(f, sx, sy, limit)
  local reach = math.min(stepReach(limit), STEP_REACH)
  if reach < 1 then return false end
  local dist, base, known = f.dist, f.rowBase + sy * PACK_SPAN + sx, f.mark + 1
  local level = 0
  while true do
    grow(f, level)
    local best, bestI
    for i = 1, 8 do
      local v = dist[base + DP[i]]
      if v and v >= known and (best == nil or v < best) then best, bestI = v, i end
    end
    if best then
      best = best - known
      if best + 1 > reach then return false end
      return true, neighbour(sx + SDX[bestI], sy + SDY[bestI], f.z, SEARCH[bestI])
    end
    if f.complete then return true, nil end
    if level >= reach - 1 then return false end
    level = level + 1
  end
end

-- pathLength from the neighbour (nx, ny) of the mover's tile (sx, sy), read from the field:
-- found, length. The mover's own tile is free to it, so a path may run back through it.
local function fieldLength(f, nx, ny, sx, sy, viaStart, limit)
  -- A goal d steps away is seen while taking out a tile d - 1 steps away.
  local reach = math.min(stepReach(limit) + 1, LENGTH_REACH)
  local dist, base, known = f.dist, f.rowBase + sy * PACK_SPAN + sx, f.mark + 1
  local k = f.rowBase + ny * PACK_SPAN + nx
  local level = 0
  while true do
    grow(f, level)
    local length = dist[k]
    if length and length >= known then length = length - known else length = nil end
    if viaStart then
      local around
      for i = 1, 8 do
        local v = dist[base + DP[i]]
        if v and v >= known and (around == nil or v < around) then around = v end
      end
      if around and (length == nil or around - known + 2 < length) then length = around - known + 2 end
    end
    if length and (length <= f.level + 1 or f.complete) then
      if length > reach then return false end
      return true, length
    end
    if f.complete then return true, nil end
    if level >= reach then return false end
    level = level + 1
  end
end

-- The chase steps of one update, each the same as chaseStep's (orthogonalChaseStep's when
-- `orthogonal`); its owner calls `moved` after every change of the occupants.
function M.chasePlan(world, occupants, orthogonal)
  local plan = {}
  local version, fields = 0, {}

  function plan.moved() version = version + 1 end

  local function fieldFor(target)
    local f = fields[target]
    if f and f.version == version and f.x == target.x and f.y == target.y and f.z == target.z then return f end
    f = M.distanceField(world, occupants, target, f)
    if f then
      f.version, f.x, f.y = version, target.x, target.y
      fields[target] = f
    end
    return f
  end

  local function search(creature, target, maxNodes)
    if orthogonal then return M.orthogonalChaseStep(world, creature, occupants, target, maxNodes) end
    return M.chaseStep(world, creature, occupants, target, maxNodes)
  end

  function plan.chase(creature, target, maxNodes)
    local limit = nodeLimit(maxNodes)
    if not limit or not validPosition(creature) or not validPosition(target) then
      return search(creature, target, maxNodes)
    end
    local sx, sy, z = creature.x, creature.y, creature.z
    if mathType(sx) ~= "integer" or mathType(sy) ~= "integer" or mathType(z) ~= "integer" or z ~= target.z
      or geometry.isMeleeAdjacent(creature, target) then
      return search(creature, target, maxNodes)
    end
    local f = fieldFor(target)
    if not f or abs(sx - target.x) > FIELD_MARGIN or abs(sy - target.y) > FIELD_MARGIN then
      return search(creature, target, maxNodes)
    end
    if not f.goals then return nil end
    local found, step = fieldStep(f, sx, sy, limit)
    if not found then step = M.findPathStep(world, creature, occupants, target, maxNodes) end
    if not orthogonal or step == nil or step.dx == 0 or step.dy == 0 then return step end
    if nextTo(step.x, step.y, step.z, target) then return step end
    local sk = f.rowBase + sy * PACK_SPAN + sx
    local viaStart = sk ~= f.rowBase + target.y * PACK_SPAN + target.x and enterableBy(f, sk, sx, sy, creature)
    local function length(x, y)
      if nextTo(x, y, z, target) then return 0 end
      local ok, n = fieldLength(f, x, y, sx, sy, viaStart, limit)
      if ok then return n end
      return M.pathLength(world, { x = x, y = y, z = z, dx = x - sx, dy = y - sy }, creature, occupants, target,
        maxNodes)
    end
    local diagonal = length(step.x, step.y)
    local best, bestLength
    for _, d in ipairs(STRAIGHT) do
      local x, y = sx + d.dx, sy + d.dy
      if enterable(world, x, y, z, keyOf(x, y, z), creature, occupants, target) then
        local candidate = neighbour(x, y, z, d)
        local n = length(x, y)
        if n and (diagonal == nil or n <= diagonal + 1) and (bestLength == nil or n < bestLength) then
          best, bestLength = candidate, n
        end
      end
    end
    return best or step
  end

  return plan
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
