-- Bench-only script (registered by bench/progression_ai.cpp, never embedded): keeps its
-- worlds and generators between calls so each call measures one piece of work.
local util = require("core.util")
local progression = require("core.progression")
local prng = require("core.ai.prng")
local ai = require("core.creature_ai")
local autowalk = require("core.autowalk")
local path = require("core.ai.path")
local creatures = require("core.creatures")
local combat = require("core.combat")
local monsters = require("core.monsters")
local format = require("core.map.format")

local M = {}
local S = {}

function M.noop() return 0 end

function M.floats(n)
  local r = S.floatRandom or progression.createRandom(1)
  S.floatRandom = r
  local sum = 0
  for _ = 1, n do sum = sum + r.float() end
  return sum
end

function M.normals(n)
  local r = S.normalRandom or progression.createRandom(1)
  S.normalRandom = r
  local sum = 0
  for _ = 1, n do sum = sum + r.normal(0, 100) end
  return sum
end

function M.nextRandoms(n)
  local c = S.creature or { kind = "rat", seed = 0, x = 10, y = 10 }
  S.creature = c
  local sum = 0
  for _ = 1, n do sum = sum + prng.nextRandom(c) end
  return sum
end

local function world(map)
  S.world = S.world or format.worldFromMap(map)
  return S.world
end

local function free(w, index, x, y, z)
  return w.isWalkable(x, y, z) and not index.blocked(x, y, z) and not path.isFloorChangeTile(w, x, y, z)
end

-- Thornmere's spawns with the realm's options: one player standing by the
-- densest spawn group, monster strikes on their own clock, species step times.
function M.setupAI(map)
  local w = world(map)
  local index = creatures.createCreatureIndex(util.copy(map.spawns))
  local list = index.list
  local best, bestCount = list[1], -1
  for _, a in ipairs(list) do
    local n = 0
    for _, b in ipairs(list) do
      if a.z == b.z and math.max(math.abs(a.x - b.x), math.abs(a.y - b.y)) <= 6 then n = n + 1 end
    end
    if n > bestCount then best, bestCount = a, n end
  end
  local player = { id = "player", kind = "hero", health = 1e9, maxHealth = 1e9, blockCount = 0 }
  for r = 2, 6 do
    for dy = -r, r do
      for dx = -r, r do
        if not player.x and free(w, index, best.x + dx, best.y + dy, best.z) then
          player.x, player.y, player.z = best.x + dx, best.y + dy, best.z
        end
      end
    end
  end
  local random = progression.createRandom(1)
  local clock = 0
  S.ai = { index = index, player = player, clock = function() return clock end }
  S.ai.options = {
    world = w, creatures = index, elapsedMs = 50, deadBlocks = false,
    targetFor = function(c) return c.z == player.z and player or nil end,
    blockers = { player },
    attack = function(c, target)
      if (c.attackReadyAt or 0) > clock then return nil end
      local stats = monsters.stats(c.kind)
      local hit = combat.strike(c, target, random.normal(0, stats.maxDamage))
      if hit.ok then c.attackReadyAt = clock + stats.attackMs end
      return hit
    end,
    stepMsOf = function(c, near)
      local ms = progression.stepDurationMs(monsters.stats(c.kind).speed)
      return near and ms * 2 or ms
    end,
    thinkMs = 1000, orthogonalChase = true, stepMsFor = progression.stepMsFor,
  }
  S.ai.advance = function() clock = clock + 50 end
  local near = 0
  for _, c in ipairs(list) do
    if c.z == player.z and math.max(math.abs(c.x - player.x), math.abs(c.y - player.y)) <= 6 then near = near + 1 end
  end
  return { creatures = #list, near = near, x = player.x, y = player.y, z = player.z }
end

function M.aiTick(resetCooldowns)
  local state = S.ai
  if resetCooldowns then
    for _, c in ipairs(state.index.list) do c.aiCooldownMs = 0 end
  end
  state.advance()
  state.player.health = state.player.maxHealth
  local r = ai.updateCreatureAI(state.options)
  return r.considered
end

-- Counts the expansions of the search for the same query (the same picks as
-- core.autowalk, without its bookkeeping for the result).
local function countExpansions(w, blocked, from, to)
  local dirs = { { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 } }
  local function key(x, y) return x .. "," .. y end
  local function h(x, y) return math.max(math.abs(to.x - x), math.abs(to.y - y)) * 10 end
  local open, seq = { { x = from.x, y = from.y, cost = 0, score = h(from.x, from.y), seq = 0 } }, 0
  local cost, closed, expanded = { [key(from.x, from.y)] = 0 }, {}, 0
  while #open > 0 and expanded < autowalk.MAX_NODES do
    local bi = 1
    for i = 2, #open do
      local a, b = open[i], open[bi]
      if a.score < b.score or (a.score == b.score and a.seq < b.seq) then bi = i end
    end
    local n = table.remove(open, bi)
    if not closed[key(n.x, n.y)] then
      closed[key(n.x, n.y)] = true
      expanded = expanded + 1
      if n.x == to.x and n.y == to.y then return expanded end
      for _, d in ipairs(dirs) do
        local x, y = n.x + d[1], n.y + d[2]
        if not closed[key(x, y)] and w.isWalkable(x, y, from.z) and not (blocked and blocked(x, y, from.z))
          and ((x == to.x and y == to.y) or not path.isFloorChangeTile(w, x, y, from.z)) then
          local c = n.cost + ((d[1] ~= 0 and d[2] ~= 0) and 14 or 10)
          if cost[key(x, y)] == nil or c < cost[key(x, y)] then
            cost[key(x, y)] = c
            seq = seq + 1
            open[#open + 1] = { x = x, y = y, cost = c, score = c + h(x, y), seq = seq }
          end
        end
      end
    end
  end
  return expanded
end

-- Floor 7's largest walkable region; from its centre to the farthest tile
-- within 60; an enclosed target beside it.
function M.setupAutowalk(map)
  local w = world(map)
  local z = 7
  local function ok(x, y)
    return w.isWalkable(x, y, z) and not path.isFloorChangeTile(w, x, y, z)
  end
  local region, seen = {}, {}
  for _, t in ipairs(w.values()) do
    local k = t.x .. "," .. t.y
    if t.z == z and not seen[k] and ok(t.x, t.y) then
      local part, queue, head = {}, { t }, 1
      seen[k] = true
      while queue[head] do
        local n = queue[head]
        head = head + 1
        part[#part + 1] = n
        for dx = -1, 1 do
          for dy = -1, 1 do
            local x, y = n.x + dx, n.y + dy
            local nk = x .. "," .. y
            if not seen[nk] and ok(x, y) then
              seen[nk] = true
              queue[#queue + 1] = { x = x, y = y }
            end
          end
        end
      end
      if #part > #region then region = part end
    end
  end
  local sx, sy = 0, 0
  for _, t in ipairs(region) do sx, sy = sx + t.x, sy + t.y end
  sx, sy = sx / #region, sy / #region
  local centre, best = region[1], math.huge
  for _, t in ipairs(region) do
    local d = (t.x - sx) ^ 2 + (t.y - sy) ^ 2
    if d < best then centre, best = t, d end
  end
  -- The farthest tile within 60 that the search reaches within its budget.
  local candidates = {}
  for _, t in ipairs(region) do
    local d = math.max(math.abs(t.x - centre.x), math.abs(t.y - centre.y))
    if d <= autowalk.MAX_DISTANCE then candidates[#candidates + 1] = { t = t, d = d } end
  end
  table.sort(candidates, function(a, b)
    if a.d ~= b.d then return a.d > b.d end
    if a.t.y ~= b.t.y then return a.t.y < b.t.y end
    return a.t.x < b.t.x
  end)
  local far, farDistance = centre, 0
  for i = 1, math.min(#candidates, 400) do
    local c = candidates[i]
    if autowalk.findPath(w, nil, { x = centre.x, y = centre.y, z = z }, { x = c.t.x, y = c.t.y, z = z }) then
      far, farDistance = c.t, c.d
      break
    end
  end
  local enclosed = region[1]
  for _, t in ipairs(region) do
    local d = math.max(math.abs(t.x - centre.x), math.abs(t.y - centre.y))
    if d >= 20 and d <= 30 then enclosed = t break end
  end
  local wall = {}
  for dx = -1, 1 do
    for dy = -1, 1 do
      if dx ~= 0 or dy ~= 0 then wall[(enclosed.x + dx) * 65536 + (enclosed.y + dy)] = true end
    end
  end
  S.walk = {
    world = w,
    from = { x = centre.x, y = centre.y, z = z }, to = { x = far.x, y = far.y, z = z },
    enclosed = { x = enclosed.x, y = enclosed.y, z = z },
    wall = function(x, y) return wall[x * 65536 + y] == true end,
  }
  local steps = autowalk.findPath(w, nil, S.walk.from, S.walk.to)
  return {
    region = #region, distance = farDistance, steps = steps and #steps or -1,
    expanded = countExpansions(w, nil, S.walk.from, S.walk.to),
    enclosedExpanded = countExpansions(w, S.walk.wall, S.walk.from, S.walk.enclosed),
  }
end

function M.autowalkOpen()
  local s = S.walk
  local steps = autowalk.findPath(s.world, nil, s.from, s.to)
  return steps and #steps or -1
end

function M.autowalkEnclosed()
  local s = S.walk
  local steps = autowalk.findPath(s.world, s.wall, s.from, s.enclosed)
  return steps and #steps or -1
end

return M
