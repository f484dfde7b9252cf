-- The realm's tick on a small two-floor map: elapsed time, walking, temple rest, respawn,
-- chase, hazard fields and the boss shield.
local test = require("test")
local util = require("core.util")
local realmModule = require("core.realm")
local autowalk = require("core.autowalk")
local flasks = require("core.flasks")

-- Cases reach realm.internal to remove a creature and set its respawn time, to read the hazard
-- fields and the boss shield, and to summon next to the boss: the tick's own inputs.
local SMALL = "fixtures/session/realm_small.json"
local BOSS = "fixtures/session/realm_boss.json"

-- The small map with only the spawns the case names (1 and 2 roam, 3 is walled in).
local function smallMap(keep)
  local map = test.fixtureJson(SMALL)
  local spawns = util.array({})
  for _, i in ipairs(keep or {}) do spawns[#spawns + 1] = map.spawns[i] end
  map.spawns = spawns
  return map
end

local function realmOn(map, seed)
  return realmModule.create({ map = map, seed = seed or 1 })
end

local function steps(r, n, ms)
  for _ = 1, n do r.step(ms or 50) end
end

local function creature(r, id)
  for _, c in ipairs(r.index.list) do
    if c.id == id then return c end
  end
end

local function eventsOf(view, kind)
  local out = {}
  for _, e in ipairs(view.events) do
    if e.type == kind then out[#out + 1] = e end
  end
  return out
end

local function at(x, y, z) return { name = "Teste", position = { x = x, y = y, z = z } } end

return {
  ["bad elapsed times raise before anything changes"] = function()
    local r = realmOn(smallMap({ 1 }))
    r.join("a", {})
    r.setIntent("a", { dx = 1, dy = 0 })
    for _, bad in ipairs({ -1, 0 / 0, math.huge, -math.huge, "50", false }) do
      test.fails(function() r.step(bad) end, "Tempo decorrido inválido")
    end
    test.fails(function() r.step() end, "Tempo decorrido inválido")
    local v = r.view("a")
    test.eq(v.clockMs, 0, "clock untouched")
    test.eq({ v.player.x, v.player.y }, { 2, 2 }, "nobody moved")
  end,

  ["the clock moves by at most one tick"] = function()
    local cases = { { 0, 0 }, { 20, 20 }, { 50, 50 }, { 500, 50 }, { 1e12, 50 } }
    for _, row in ipairs(cases) do
      local r = realmOn(smallMap({ 1 }))
      r.step(row[1])
      test.eq(r.clock(), row[2], "step(" .. tostring(row[1]) .. ")")
    end
  end,

  ["a thousand zero steps leave the state of one"] = function()
    local function run(zeros)
      local r = realmOn(smallMap({ 1, 2 }), 5)
      r.join("a", {})
      r.setIntent("a", { dx = 1, dy = 1 })
      steps(r, 7)
      for _ = 1, zeros do r.step(0) end
      return test.native.toJson(r.view("a"))
    end
    test.eq(run(1000), run(1), "same view")
  end,

  ["a held intent steps once per cooldown, a diagonal step waits longer"] = function()
    local r = realmOn(smallMap({}))
    r.join("a", {})
    r.setIntent("a", { dx = 1, dy = 0 })
    r.step(50)
    local P = r.player("a")
    test.eq(P.entity.x, 3, "first step at once")
    local straight = P.entity.cool
    test.expect(straight > 0, "cooldown set")
    local moves = 0
    local ticks = math.floor(straight * 1000 / 50)
    for _ = 1, ticks - 1 do
      local x = P.entity.x
      r.step(50)
      if P.entity.x ~= x then moves = moves + 1 end
    end
    test.eq(moves, 0, "no step before the cooldown ends")
    r.step(50)
    r.step(50)
    test.expect(P.entity.x == 4, "exactly one more step once it ended")
    local r2 = realmOn(smallMap({}))
    r2.join("a", at(2, 5, 7))
    r2.setIntent("a", { dx = 1, dy = 1 })
    r2.step(50)
    test.expect(r2.player("a").entity.cool > straight, "diagonal cooldown is longer")
  end,

  ["a flask drunk after resting at the temple recovers all of it"] = function()
    local r = realmOn(smallMap({}))
    r.join("a", { health = 1 })
    local P = r.player("a")
    P.flasks.life.charges = 20
    steps(r, 10000 / 50 + 1)
    test.eq(P.flasks.life.charges, flasks.DEFS.life.maxCharges, "rest filled the charges")
    local before = P.entity.health
    test.eq(r.command("a", { type = "useFlask", kind = "life" }).ok, true, "flask used")
    steps(r, flasks.DEFS.life.durationMs / 50 + 2)
    test.expect(P.entity.health - before >= flasks.DEFS.life.recovery,
      "recovered " .. (P.entity.health - before))
    test.eq(P.flasks.life.charges, flasks.DEFS.life.maxCharges, "charges topped up again")
  end,

  ["a creature within reach of the temple resets the rest"] = function()
    local r = realmOn(smallMap({ 1 }))
    r.join("a", {})
    local P = r.player("a")
    local rat = creature(r, "creature-1")
    rat.aiCooldownMs = 1e9
    steps(r, 3)
    test.expect(P.templeSince ~= nil, "resting with the rat 14 tiles away")
    test.expect(r.index.moveTo(rat, { x = 12, y = 3, z = 7 }), "rat moved")
    r.step(50)
    test.eq(P.templeSince, nil, "rest reset")
    P.flasks.life.charges = 0
    steps(r, 10000 / 50 + 1)
    test.eq(P.flasks.life.charges, 0, "no refill while the rat is near")
  end,

  ["a creature respawns only once its home is free"] = function()
    local r = realmOn(smallMap({ 1 }))
    local rat = creature(r, "creature-1")
    local internal = r.internal
    rat.health = 0
    internal.ops.unindex(rat)
    internal.state.respawnAt[rat.id] = r.clock()
    r.join("a", at(16, 3, 7))
    steps(r, 3)
    test.eq(rat.health, 0, "home held by the player")
    r.setIntent("a", { dx = -1, dy = 0 })
    r.step(50)
    r.setIntent("a", { dx = 0, dy = 0 })
    r.step(50)
    test.eq(rat.health, rat.maxHealth, "respawned")
    test.eq({ rat.x, rat.y, rat.z }, { 16, 3, 7 }, "at home")
    local got = eventsOf(r.view("a"), "creature_respawned")
    test.eq(#got, 1, "one respawn event")
    test.eq(got[1].targetId, "creature-1")
  end,

  ["chase walks toward the target and stops next to it"] = function()
    local r = realmOn(smallMap({}))
    r.join("a", at(2, 5, 7))
    r.join("b", at(5, 5, 7))
    for _, id in ipairs({ "a", "b" }) do r.command(id, { type = "setPvp", enabled = true }) end
    test.eq(r.command("a", { type = "select", id = "p:b" }), true, "selected")
    r.command("a", { type = "setChase", enabled = true })
    local A = r.player("a").entity
    for _ = 1, 60 do
      r.step(50)
      test.expect(not (A.x == 5 and A.y == 5), "never onto the target")
    end
    test.eq({ A.x, A.y }, { 4, 5 }, "next to the target")
  end,

  ["a chase toward a walled-in target searches again only when something changes"] = function()
    local r = realmOn(smallMap({ 3 }))
    r.join("a", at(14, 6, 7))
    test.eq(r.command("a", { type = "select", id = "creature-1" }), true, "walled-in rat selected")
    r.command("a", { type = "setChase", enabled = true })
    local calls = 0
    local find = autowalk.findPath
    autowalk.findPath = function(...)
      calls = calls + 1
      return find(...)
    end
    local stepMs = r.player("a").entity.stepMs
    steps(r, 40)
    local bound = math.ceil(40 * 50 / stepMs) + 1
    test.expect(calls >= 1 and calls <= bound, calls .. " searches in 40 ticks (at most " .. bound .. ")")
    calls = 0
    r.step(50)
    r.step(50)
    test.expect(calls <= 1, "quiet ticks search at most once")
    r.setIntent("a", { dx = 0, dy = 1 })
    r.step(50)
    r.setIntent("a", { dx = 0, dy = 0 })
    calls = 0
    r.player("a").entity.cool = 0
    r.command("a", { type = "setChase", enabled = true })
    r.step(50)
    autowalk.findPath = find
    test.eq(calls, 1, "a moved player searches again")
  end,

  ["a field laid under a standing player hurts it"] = function()
    local r = realmOn(smallMap({}))
    r.join("a", {})
    steps(r, 2)
    local e = r.player("a").entity
    local before = e.health
    test.eq(r.addField(e.x, e.y, e.z, "fire", 10000), true, "laid")
    r.step(50)
    test.expect(e.health < before, "hurt by the field")
    test.expect(#eventsOf(r.view("a"), "player_hurt") >= 1, "player_hurt sent")
  end,

  ["addField refuses bad places and durations"] = function()
    local r = realmOn(smallMap({}))
    local cases = {
      { "NaN duration", { 1, 1, 7, "fire", 0 / 0 }, false },
      { "negative duration", { 1, 1, 7, "fire", -1 }, false },
      { "infinite duration", { 1, 1, 7, "fire", math.huge }, false },
      { "text duration", { 1, 1, 7, "fire", "9" }, false },
      { "fractional x", { 1.5, 1, 7, "fire", 100 }, false },
      { "missing z", { 1, 1, nil, "fire", 100 }, false },
      { "timed", { 1, 1, 7, "poison", 100 }, true },
      { "endless", { 2, 1, 7, "energy" }, true },
    }
    for _, row in ipairs(cases) do
      local a = row[2]
      test.eq(r.addField(a[1], a[2], a[3], a[4], a[5]), row[3], row[1])
    end
    test.fails(function() r.addField(1, 1, 7, "ice", 100) end, "Campo desconhecido: ice")
  end,

  ["an endless field stays, a timed one ends"] = function()
    local r = realmOn(smallMap({}))
    r.addField(3, 3, 7, "fire")
    r.addField(4, 3, 7, "fire", 100)
    steps(r, 4)
    local fields = r.internal.ops.fields
    test.eq(fields.kindAt(3, 3, 7, r.clock()), "fire", "endless")
    test.eq(fields.kindAt(4, 3, 7, r.clock()), nil, "expired")
  end,

  ["a shielded boss takes no field damage"] = function()
    local r = realmOn(test.fixtureJson(BOSS))
    r.join("a", {})
    local king = creature(r, "creature-1")
    king.aiCooldownMs = 1e12
    r.step(50)
    test.expect(r.internal.ops.boss.shielded(king), "shield up")
    r.addField(king.x, king.y, king.z, "fire")
    local health = king.health
    for _ = 1, 100 do
      king.aiCooldownMs = 1e12
      r.step(50)
    end
    test.eq(king.health, health, "untouched")
  end,

  ["a summon takes a free tile within the radius, 2 when the radius is unusable"] = function()
    local boss = require("core.boss")
    local minion = boss.DEFS.rat_king.minion
    local kept = minion.radius
    local cases = { { "endless", math.huge, 2 }, { "fractional", 3.5, 2 }, { "too wide", 9, 2 }, { "given", 1, 1 } }
    for _, row in ipairs(cases) do
      minion.radius = row[2]
      local r = realmOn(test.fixtureJson(BOSS))
      local king = creature(r, "creature-1")
      local near = { x = king.x, y = king.y, z = king.z }
      local ids = {}
      for _ = 1, 30 do
        local c = r.internal.ops.summon(king, "rat", near)
        if not c then break end
        test.expect(math.max(math.abs(c.x - near.x), math.abs(c.y - near.y)) <= row[3], row[1] .. ": within reach")
        test.expect(not ids[c.id], row[1] .. ": fresh id")
        ids[c.id] = true
      end
      local count = 0
      for _ in pairs(ids) do count = count + 1 end
      test.eq(count, (2 * row[3] + 1) * (2 * row[3] + 1) - 1, row[1] .. ": every ring tile once, then none")
    end
    minion.radius = kept
  end,

  ["a monster heard through a wall speaks as someone unseen"] = function()
    local r = realmOn(smallMap({ 3 }))
    r.join("a", at(15, 6, 7))
    local line
    for _ = 1, 4000 do
      r.step(50)
      for _, e in ipairs(eventsOf(r.view("a"), "chat")) do
        if e.source == "monster" then line = line or e end
      end
      if line then break end
    end
    test.expect(line ~= nil, "the rat spoke")
    test.eq({ line.from, line.unseen, line.fromId, line.text }, { "Alguém", true, nil, "Meep!" })
  end,

  ["a player pushing against the map edge turns to face it and stays"] = function()
    local r = realmOn(smallMap({}))
    r.join("a", at(2, 0, 7))
    r.setIntent("a", { dx = 0, dy = -1 })
    r.step(50)
    local e = r.player("a").entity
    test.eq({ e.x, e.y, e.z, e.dir }, { 2, 0, 7, 0 })
  end,

  ["a long frame moves the clock one tick and the passages the whole time"] = function()
    local elements = require("core.map.elements")
    local ground
    for _, name in ipairs(util.keys(elements.GROUNDS)) do
      if ground == nil and elements.GROUNDS[name].stepOpen == true then ground = name end
    end
    test.expect(ground ~= nil, "a step-opened ground exists")
    local map = smallMap({})
    for _, t in ipairs(map.floors[1].tiles) do
      if t.x == 10 and t.y == 10 then t.ground = ground end
    end
    local r = realmOn(map)
    local tile = r.world.get(10, 10, 7)
    test.expect(r.world.openPassage(tile), "opened")
    local closeMs = require("core.map.passage_decay").PASSAGE_CLOSE_MS
    for _ = 1, closeMs / 500 - 1 do r.step(500) end
    test.eq(tile.open, true, "still open just before its time")
    r.step(500)
    test.expect(not tile.open, "closed after the whole elapsed time")
    test.eq(r.clock(), closeMs // 500 * 50, "the clock moved 50 per step")
  end,
}
