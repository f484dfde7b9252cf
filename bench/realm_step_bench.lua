-- bench/realm_step_bench.lua: realms on the built-in map set up for the tick benchmarks:
-- a fight with 55, 110 or 220 creatures, the 55 crowded round the fighter (also far on, with
-- corpses piled up), four players through the realm host, and a chase toward a walled-in creature.
local util = require("core.util")
local realmModule = require("core.realm")
local host = require("core.realm_host")
local path = require("core.ai.path")

local M = {}

local realms = {}
local map

-- The creature AI's path searches of the current tick: calls of the path functions, except
-- those that fail at once because no tile next to the target can be entered, and the
-- distances that chases share (one search from the target's free neighbours each).
local searches = 0
local field = path.distanceField
path.distanceField = function(world, occupants, target)
  local f = field(world, occupants, target)
  if f and f.goals then searches = searches + 1 end
  return f
end
for _, name in ipairs({ "findPathStep", "pathLength" }) do
  local search = path[name]
  path[name] = function(world, start, a, b, c, d)
    local occupants, target = b, c
    if name == "findPathStep" then occupants, target = a, b end
    local probe = { x = target.x, y = target.y, z = start.z }
    if target.z == start.z and #path.getWalkableNeighbors(world, probe, occupants, target) > 0 then
      searches = searches + 1
    end
    return search(world, start, a, b, c, d)
  end
end

local function key(x, y, z) return x .. "," .. y .. "," .. z end

-- The map's spawns, copied round-robin onto free walkable tiles near the originals until
-- there are `count`; spawns within 30 tiles of the first one (where the fight is) are not
-- copied, so the fight itself stays the same and only the rest of the world grows (a crowd
-- around the fighter costs the creatures' chase searches, not the size of the world).
local function withCreatures(count)
  local doc = util.copy(map)
  local probe = realmModule.create({ map = map, seed = 1 })
  local used = {}
  for _, s in ipairs(doc.spawns) do used[key(s.x, s.y, s.z)] = true end
  used[key(doc.start.x, doc.start.y, doc.start.z)] = true
  local first = map.spawns[1]
  local sources = {}
  for _, s in ipairs(map.spawns) do
    if s.z ~= first.z or math.max(math.abs(s.x - first.x), math.abs(s.y - first.y)) > 30 then
      sources[#sources + 1] = s
    end
  end
  local i = 0
  while #doc.spawns < count do
    i = i + 1
    local s = sources[(i - 1) % #sources + 1]
    local placed = false
    for r = 1, 6 do
      for dy = -r, r do
        for dx = -r, r do
          local x, y = s.x + dx, s.y + dy
          if not placed and probe.world.isWalkable(x, y, s.z) and not used[key(x, y, s.z)] then
            used[key(x, y, s.z)] = true
            doc.spawns[#doc.spawns + 1] = { x = x, y = y, z = s.z, kind = s.kind, dir = 4 }
            placed = true
          end
        end
      end
    end
  end
  return doc
end

-- A player beside the first rat, hitting it; kept alive and re-targeting so the fight goes on.
local function fightRealm(count)
  local doc = withCreatures(count)
  local r = realmModule.create({ map = doc, seed = 9 })
  local rat = r.index.list[1]
  r.join("f", { name = "Bench", experience = 200000, position = { x = rat.x + 1, y = rat.y, z = rat.z } })
  r.command("f", { type = "select", id = rat.id })
  return r
end

local function near(a, b, r)
  return a.z == b.z and math.max(math.abs(a.x - b.x), math.abs(a.y - b.y)) <= r
end

-- Moves every living creature farther than `r` tiles from the fighter onto a free walkable
-- tile within 5 of it.
local function gather(R, r)
  local e = R.player("f").entity
  for _, c in ipairs(R.index.list) do
    if c.health > 0 and not near(c, e, r) then
      local done = false
      for radius = 1, 5 do
        for dy = -radius, radius do
          for dx = -radius, radius do
            local x, y = e.x + dx, e.y + dy
            if not done and (math.abs(dx) == radius or math.abs(dy) == radius)
                and R.world.isWalkable(x, y, e.z) and not R.index.atPos(x, y, e.z) then
              done = R.index.moveTo(c, { x = x, y = y, z = e.z })
            end
          end
        end
      end
    end
  end
end

local function keepFighting(r)
  local P = r.player("f")
  P.entity.health = P.entity.maxHealth
  P.events = util.array({})
  if not P.selected then
    local e = P.entity
    for _, c in ipairs(r.index.list) do
      if c.health > 0 and c.z == e.z and math.max(math.abs(c.x - e.x), math.abs(c.y - e.y)) <= 6 then
        r.command("f", { type = "select", id = c.id })
        break
      end
    end
  end
end

function M.setup(doc)
  map = doc
  realms.fight55 = fightRealm(55)
  realms.crowd = fightRealm(55)
  gather(realms.crowd, -1)
  -- The linear check steps its own three realms equally often.
  for _, n in ipairs({ 55, 110, 220 }) do realms["linear" .. n] = fightRealm(n) end

  -- A creature walled in on all eight sides, chased from four tiles away.
  local walled = util.copy(withCreatures(55))
  local probe = realmModule.create({ map = walled, seed = 1 })
  local target = probe.index.list[1]
  for _, f in ipairs(walled.floors) do
    if f.z == target.z then
      for _, t in ipairs(f.tiles) do
        local d = math.max(math.abs(t.x - target.x), math.abs(t.y - target.y))
        if d == 1 then t.items = util.array({ { wall = "stone" } }) end
      end
    end
  end
  local r = realmModule.create({ map = walled, seed = 9 })
  local c = r.index.list[1]
  r.join("f", { name = "Bench", position = { x = c.x + 4, y = c.y, z = c.z } })
  r.command("f", { type = "setChase", enabled = true })
  r.command("f", { type = "select", id = c.id })
  r.command("f", { type = "autoAttack", enabled = false })
  realms.chase = r

  host.create({ map = withCreatures(55), seed = 9 })
  for i = 1, 4 do host.join(tostring(i), { name = "Bench " .. i, position = { x = doc.start.x + i, y = doc.start.y, z = doc.start.z } }) end
  return #realms.fight55.index.list
end

-- One tick of a realm; `elapsed` defaults to 50. Answers the tick's number of searches.
function M.step(name, elapsed)
  local r = realms[name]
  if name ~= "chase" then keepFighting(r) else r.player("f").events = util.array({}) end
  if name == "crowd" then gather(r, 7) end
  searches = 0
  r.step(elapsed or 50)
  return searches
end

-- The crowded fight far on, as the frame benchmark runs it after 10,000 frames of 1000/60 ms:
-- corpses and stains piled up. Made on first use (it takes a few seconds).
local FRAME_MS = 1000 / 60

local function lateRealm()
  local r = realms.late
  if r then return r end
  r = fightRealm(55)
  gather(r, -1)
  for _ = 1, 10000 do
    keepFighting(r)
    gather(r, 7)
    r.step(FRAME_MS)
  end
  realms.late = r
  return r
end

-- One frame's tick of the late fight; answers its number of searches.
function M.lateStep()
  local r = lateRealm()
  keepFighting(r)
  gather(r, 7)
  searches = 0
  r.step(FRAME_MS)
  return searches
end

-- The late fight's view for its player; answers its numbers of corpses and stains.
function M.lateView()
  local v = lateRealm().view("f")
  return { corpses = #v.corpses, blood = #v.blood }
end

-- One frame's tick of the late fight and its player's view as the realm host sends it (range
-- and tiles on): the largest state a real fight makes.
function M.lateSentView()
  M.lateStep()
  return lateRealm().view("f", { range = true, tiles = true })
end

function M.hostTick()
  local views = host.tick(50)
  return views["1"] ~= nil
end

return M
