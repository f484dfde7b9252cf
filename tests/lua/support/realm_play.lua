-- Thornmere played through the offline session by the scripted player, with the realm's
-- invariants checked after every tick and the views optionally traced as canonical JSON.
local test = require("test")
local util = require("core.util")
local session = require("core.session")
local realmModule = require("core.realm")
local level = require("core.level")
local path = require("core.ai.path")
local hazards = require("core.hazards")
local canonical = require("support.canonical")
local realmBot = require("support.realm_bot")

local M = {}

local MAP = "fixtures/session/thornmere.json"
local ENTITIES = "fixtures/session/entities.json"

local function key(x, y, z) return x .. "," .. y .. "," .. z end

-- Waypoints every few tiles along a breadth-first route over walkable tiles that neither
-- change floor nor burn; planned on the map document, never on the running realm.
local function route(world, from, to, every)
  local z = from.z
  local function open(x, y)
    if not world.isWalkable(x, y, z) or path.isFloorChangeTile(world, x, y, z) then return false end
    local tile = world.get(x, y, z)
    for _, it in ipairs(tile and tile.items or {}) do
      local name = type(it) == "table" and it.id or it
      if hazards.BY_ITEM[name] then return false end
    end
    return true
  end
  local prev, queue, head = { [key(from.x, from.y, z)] = false }, { from }, 1
  local goal = key(to.x, to.y, z)
  while queue[head] do
    local p = queue[head]
    head = head + 1
    if key(p.x, p.y, z) == goal then break end
    for _, d in ipairs({ { 0, -1 }, { 1, 0 }, { 0, 1 }, { -1, 0 }, { 1, -1 }, { 1, 1 }, { -1, 1 }, { -1, -1 } }) do
      local x, y = p.x + d[1], p.y + d[2]
      local k = key(x, y, z)
      if prev[k] == nil and (open(x, y) or k == goal) then
        prev[k] = p
        queue[#queue + 1] = { x = x, y = y, z = z }
      end
    end
  end
  assert(prev[goal] ~= nil, "no route to " .. goal)
  local steps, p = {}, { x = to.x, y = to.y, z = z }
  while p do
    table.insert(steps, 1, p)
    p = prev[key(p.x, p.y, z)] or nil
  end
  local out = {}
  for i = every + 1, #steps, every do out[#out + 1] = steps[i] end
  if out[#out] ~= steps[#steps] then out[#out + 1] = steps[#steps] end
  return out
end

local function goals(map)
  local world = level.buildWorld(util.copy(map)).world
  local stairsDown, stairsUp = { x = 44, y = 25, z = 7 }, { x = 44, y = 25, z = 8 }
  local hole, rope = { x = 15, y = 62, z = 7 }, { x = 15, y = 62, z = 8 }
  local fire = { x = 62, y = 86, z = 7 }
  local nearHole = { x = 16, y = 62, z = 7 }
  local nearFire = { x = 61, y = 86, z = 7 }
  local function to(target)
    return function(from) return route(world, from, target, 6) end
  end
  return {
    { kind = "go", plan = to({ x = 43, y = 25, z = 7 }), slack = 1 },
    { kind = "floor", position = stairsDown, z = 8 },
    { kind = "floor", position = stairsUp, z = 7 },
    { kind = "go", plan = to({ x = 18, y = 54, z = 7 }), slack = 1 },
    { kind = "hunt", kills = 2, range = 12 },
    { kind = "go", plan = to(nearHole), slack = 1 },
    { kind = "floor", position = hole, z = 8 },
    { kind = "use", position = rope, z = 7 },
    { kind = "go", plan = to(nearFire), slack = 1 },
    { kind = "die", position = fire },
    { kind = "rest", temple = { x = map.start.x, y = map.start.y, z = map.start.z } },
  }
end

local function load(seed)
  local map = test.fixtureJson(MAP)
  session.load({ map = map, entities = test.fixtureJson(ENTITIES), nativeCombat = true, progression = true,
    seed = seed })
  return map
end

-- Every uid of an item found anywhere in a value.
local function uids(value, into, where)
  if type(value) ~= "table" then return end
  if value.uid ~= nil and value.base ~= nil then
    test.expect(into[value.uid] == nil, "uid " .. tostring(value.uid) .. " in two places")
    into[value.uid] = where
  end
  for _, v in pairs(value) do uids(v, into, where) end
end

local LOSING = { items_lost = true, item_dropped = true, orb_used = true, orb_failed = true }

local function checker(map)
  local sim = session.active()
  local realm = sim.realm
  local world = realm.world
  local before = nil
  local noSpawns = util.copy(map)
  noSpawns.spawns = util.array({})
  return function(view, tick, events)
    local occupied = {}
    local function stand(e, what)
      if (e.health or 0) <= 0 then return end
      test.expect(world.isWalkable(e.x, e.y, e.z), what .. " on an unwalkable tile at tick " .. tick)
      local k = key(e.x, e.y, e.z)
      test.expect(occupied[k] == nil, what .. " shares " .. k .. " with " .. tostring(occupied[k]))
      occupied[k] = what
    end
    local function vitals(e, what)
      test.expect(math.type(e.health) == "integer" and e.health >= 0 and e.health <= e.maxHealth,
        what .. " health " .. tostring(e.health) .. " at tick " .. tick)
    end
    local P = realm.player("player")
    stand(P.entity, "player")
    vitals(P.entity, "player")
    for _, c in ipairs(realm.index.list) do
      stand(c, c.id)
      vitals(c, c.id)
    end
    local held, everywhere = {}, {}
    uids(view.inventory, held, "inventory")
    for k, v in pairs(held) do everywhere[k] = v end
    for _, c in ipairs(realm.corpses.list or {}) do uids(c.items, everywhere, c.id) end
    if before then
      local lost = false
      for _, e in ipairs(events) do lost = lost or LOSING[e.type] == true end
      for uid in pairs(before) do
        if not (held[uid] ~= nil or lost) then
          local kinds = {}
          for _, e in ipairs(events) do kinds[#kinds + 1] = e.type end
          test.expect(false, "uid " .. tostring(uid) .. " left the bag silently at tick " .. tick .. ": "
            .. table.concat(kinds, ","))
        end
      end
    end
    before = held
    if tick % 500 == 0 then
      local saved = realm.save("player")
      local fresh = realmModule.create({ map = noSpawns, seed = 1 })
      fresh.join("player", util.copy(saved))
      test.eq(fresh.save("player"), saved, "save round trip at tick " .. tick)
    end
  end
end

-- Plays `ticks` ticks at most; with `rounds` the goals start over when done, until the
-- ticks are used up. Answers the last bot, the trace and the number of ticks played.
function M.play(seed, ticks, check, traced, rounds)
  local map = load(seed)
  local bot = realmBot.new(session, goals(map))
  local check_ = check and checker(map)
  local trace = {}
  local t = 0
  while t < ticks do
    t = t + 1
    if not bot.step() then break end
    local view = session.snapshot()
    if check_ then check_(view, t, bot.events) end
    if traced then trace[#trace + 1] = canonical.encode(view) end
    if bot.finished() then
      if not rounds then break end
      bot = realmBot.new(session, goals(map))
    end
  end
  return bot, trace, t
end

-- The same play in a fresh script host of its own, driven through the data boundary: two
-- hosts hash their strings differently, so equal traces mean no order depends on hashing.
function M.playInHost(seed, ticks)
  local h = test.host()
  local remote = {
    step = function(input) return h.call("core.session", "step", input) end,
    command = function(input) return h.call("core.session", "command", input) end,
    snapshot = function() return h.call("core.session", "snapshot") end,
  }
  local map = test.fixtureJson(MAP)
  h.call("core.session", "load", { map = map, entities = test.fixtureJson(ENTITIES), nativeCombat = true,
    progression = true, seed = seed })
  local bot = realmBot.new(remote, goals(map))
  local trace = {}
  for _ = 1, ticks do
    if not bot.step() then break end
    trace[#trace + 1] = canonical.encode(remote.snapshot())
    if bot.finished() then break end
  end
  return trace
end

return M

