local test = require("test")
local util = require("core.util")

-- Cases reach realm.internal to emit near a point, deal a direct blow and re-place a player:
-- the event range, death and occupancy checks need these steps alone.
local function newRealm(seed)
  local realm = require("core.realm")
  return realm.create({ map = test.fixtureJson("fixtures/realm/realm_small.json"), seed = seed or 1 })
end

local PRIVATE = { "aiCooldownMs", "aiSeed", "seed", "blockMs", "blockCount", "radius", "respawnSeconds",
  "regenMs", "realmPlayer", "bonus", "damageBy" }

local function noPrivate(entity, path)
  for _, name in ipairs(PRIVATE) do
    test.expect(entity[name] == nil, "private field " .. name .. " at " .. path)
  end
end

local function typesOf(events)
  local out = {}
  for i, e in ipairs(events) do out[i] = e.type end
  return out
end

return {
  ["a nameless character joins at the start and its save reloads unchanged"] = function()
    local r = newRealm()
    local view = r.join("a", {})
    test.eq(view.name, "Aventureiro")
    test.eq({ view.player.x, view.player.y, view.player.z }, { 5, 5, 7 })
    local first = r.save("a")
    r.leave("a")
    r.join("a", first)
    test.eq(r.save("a"), first, "save(join(save)) is a fixpoint")
  end,

  ["bad save values are coerced, never raised"] = function()
    local r = newRealm()
    local bad = { 0 / 0, math.huge, -math.huge, "7", -5, 1e300 }
    for _, v in ipairs(bad) do
      r.join("x", { name = v, experience = v, health = v, mana = v, magicLevel = v, tabs = v,
        skills = { sword = { level = v, tries = v } }, position = { x = v, y = 5, z = 7, dir = v }, items = v,
        friends = v })
      local s = r.save("x")
      test.expect(math.type(s.experience) == "integer" and s.experience >= 0, "experience " .. tostring(v))
      test.expect(s.skills.sword.level >= 10 and s.skills.sword.level <= 1000, "skill level")
      test.expect(s.skills.sword.tries >= 0 and s.skills.sword.tries <= 2 ^ 31 - 1, "tries")
      test.expect(s.tabs >= 1 and s.tabs <= 8, "tabs")
      test.expect(s.magicLevel >= 0 and s.magicLevel <= 1000, "magic level")
      test.eq({ s.position.x, s.position.y, s.position.z }, { 5, 5, 7 }, "position falls back")
      if type(v) ~= "string" then test.eq(s.name, "Aventureiro") end
    end
    r.leave("x")
    for _, p in ipairs({ { x = 5, y = 5, z = 16 }, { x = 5, y = 5, z = -1 }, { x = 5, y = 5, z = 7.5 },
      { x = 5, y = 5, z = "7" }, { x = 40, y = 40, z = 7 } }) do
      r.join("p", { position = p })
      local s = r.save("p")
      r.leave("p")
      test.eq({ s.position.x, s.position.y, s.position.z }, { 5, 5, 7 }, "saved position at the start")
    end
    r.join("w", { position = { x = 9.0, y = 2.0, z = 7.0, dir = 2 } })
    local s = r.save("w")
    test.eq(s.position, { x = 9, y = 2, z = 7, dir = 2 })
    test.expect(math.type(s.position.x) == "integer", "7.0 stored as an integer")
    for _, name in ipairs({ "a\nb", "\255bad", string.rep("n", 33), "   " }) do
      r.join("n", { name = name })
      test.eq(r.save("n").name, "Aventureiro", "name " .. name)
    end
    r.join("t", { name = "  Lia  " })
    test.eq(r.save("t").name, "Lia")
  end,

  ["stored items are rebuilt: unknown bases dropped, bad places kept elsewhere"] = function()
    local r = newRealm()
    local list = {}
    for i = 1, 1000 do
      list[i] = { uid = i, loc = { tab = 1, slot = 1 }, item = { uid = i, base = "gold", count = 1e9 } }
    end
    list[2] = { uid = 2, loc = { tab = 1, slot = 45 }, item = { uid = 2, base = "no_such_base" } }
    list[3] = { uid = 3, loc = "bad", item = { uid = 3, base = "gold", count = 5, junk = 0 / 0 } }
    list[4] = 17
    list[5] = { uid = "x", loc = { tab = 1, slot = 2 }, item = { base = "orb_caos", count = 2 } }
    r.join("a", { items = list })
    local s = r.save("a")
    test.expect(#s.items <= 330, "at most 330 entries read, got " .. #s.items)
    test.expect(s.items[2].item.base == "orb_caos" and s.items[2].uid ~= nil, "a stored item without uid gets one")
    local uids = {}
    for _, e in ipairs(s.items) do
      test.expect(uids[e.uid] == nil or e.uid == nil, "one entry per stored item")
      test.expect(e.item.base == "gold" or e.item.base == "orb_caos", "only known bases")
      test.expect(e.item.count >= 1 and e.item.count <= 100, "count clamped")
      test.expect(e.item.junk == nil, "NaN dropped")
    end
    local again = r.save("a")
    r.leave("a")
    r.join("a", s)
    test.eq(r.save("a"), again, "the item save reloads unchanged")
  end,

  ["friends are bounded, deduplicated by lower case and kept in order"] = function()
    local r = newRealm()
    local friends = {}
    for i = 1, 1000 do friends[i] = (i % 2 == 0) and "Bob" or "bob" end
    friends[3] = "A\nna"
    friends[5] = "Caio"
    r.join("a", { friends = friends })
    local names = {}
    for _, f in ipairs(r.view("a").friends) do names[#names + 1] = f.name end
    test.eq(names, { "bob", "Caio" })
    local many = {}
    for i = 1, 150 do many[i] = "F" .. i end
    r.join("b", { friends = many })
    test.eq(#r.view("b").friends, 100)
  end,

  ["a duplicate join returns the save taken just before"] = function()
    local r = newRealm()
    r.join("a", { name = "Lia", experience = 500 })
    r.player("a").entity.experience = 777
    local view, displaced = r.join("a", { name = "Lia" })
    test.expect(view ~= nil, "view")
    test.eq(displaced.experience, 777)
    test.eq(r.count(), 1)
    local _, none = r.join("b", {})
    test.eq(none, nil)
  end,

  ["after leave the player is gone and the name index falls back"] = function()
    local r = newRealm()
    r.join("a", { name = "Lia" })
    r.join("b", { name = "lia" })
    r.join("c", { name = "Caio" })
    local saved = r.leave("a")
    test.eq(saved.name, "Lia")
    test.eq(r.leave("a"), nil)
    test.eq(r.command("a", { type = "cancelTarget" }), { ok = false, reason = "not-joined" })
    test.fails(function() r.view("a") end, "Jogador fora do mundo")
    test.fails(function() r.save("a") end, "Jogador fora do mundo")
    test.eq(r.ids(), { "b", "c" })
    local answer = r.command("c", { type = "chat", channel = "private", to = "LIA", text = "oi" })
    test.eq(answer, { ok = true, heard = 1 }, "private reaches the remaining Lia")
    local got = r.view("b").events
    test.eq(got[#got].from, "Caio")
    test.fails(function() r.join("", {}) end, "Id de jogador inválido")
    test.fails(function() r.join(5, {}) end, "Id de jogador inválido")
  end,

  ["events near a position reach players within 13 tiles and 2 floors with one id"] = function()
    local r = newRealm()
    r.join("a", {})
    r.join("b", {})
    r.join("c", {})
    for _, id in ipairs({ "a", "b", "c" }) do r.view(id) end
    local ops = r.internal.ops
    local cases = {
      { "13 tiles", { x = 5 + 13, y = 5, z = 7 }, true },
      { "14 tiles", { x = 5 + 14, y = 5, z = 7 }, false },
      { "2 floors", { x = 5, y = 5, z = 5 }, true },
      { "3 floors", { x = 5, y = 5, z = 4 }, false },
    }
    for _, case in ipairs(cases) do
      ops.emitNear(case[2], "fx", { fx = "x" }, r.player("c"))
      local ea, eb, ec = r.view("a").events, r.view("b").events, r.view("c").events
      test.eq(#ea == 1, case[3], case[1])
      test.eq(#ec, 0, case[1] .. ": excluded player")
      if case[3] and eb[1] then test.eq(ea[1].id, eb[1].id, case[1] .. ": one id") end
    end
  end,

  ["a floor change keeps the passage's id beside the event's sequence id"] = function()
    local r = newRealm()
    r.join("a", { position = { x = 14, y = 13, z = 7 } })
    r.view("a")
    test.eq(r.setIntent("a", { dx = 0, dy = 1 }), true)
    r.step(50)
    local events = r.view("a").events
    local moved, changed = events[1], events[2]
    test.eq({ moved.type, changed.type }, { "player_moved", "floor_changed" })
    test.eq(changed.id, moved.id + 1, "numbered in sequence with the other events")
    test.eq(changed.passageId, "stairs-down")
    test.eq({ changed.passage, changed.to, changed.action },
      { { x = 14, y = 14, z = 7 }, { x = 15, y = 14, z = 8 }, "down" })
  end,

  ["players joining and leaving are named by playerId beside the event's sequence id"] = function()
    local r = newRealm()
    r.join("a", {})
    r.view("a")
    r.join("b", { name = "Lia" })
    r.leave("b")
    local events = r.view("a").events
    local joined, left = events[#events - 1], events[#events]
    test.eq({ joined.type, joined.playerId, joined.name }, { "player_joined", "p:b", "Lia" })
    test.eq({ left.type, left.playerId }, { "player_left", "p:b" })
    test.eq(left.id, joined.id + 1)
  end,

  ["the view holds nothing private and range limits it to the view area"] = function()
    local r = newRealm()
    r.join("a", {})
    r.join("b", { position = { x = 5, y = 15, z = 7 } })
    r.join("c", { position = { x = 14, y = 14, z = 8 } })
    local full = r.view("a")
    noPrivate(full.player, "player")
    for i, c in ipairs(full.creatures) do noPrivate(c, "creatures." .. i) end
    test.eq(#full.creatures, 3 + 2)
    local near = r.view("a", { range = true })
    local ids = {}
    for _, c in ipairs(near.creatures) do ids[#ids + 1] = c.id end
    test.eq(ids, { "creature-1", "creature-2", "creature-3", "p:c" },
      "b is 10 rows away, c is one floor down within 9 columns")
    test.eq(near.player.cool, 0)
    test.eq(near.targetId, nil)
    test.native.toJson(near)
  end,

  ["dynamic tiles are sent once per change"] = function()
    local r = newRealm()
    r.join("a", { position = { x = 2, y = 3, z = 7 } })
    test.eq(#r.view("a", { tiles = true }).tiles, 0, "nothing changed since creation")
    test.eq(r.command("a", { type = "use", position = { x = 2, y = 2, z = 7 } }), true)
    local tiles = r.view("a", { tiles = 1 }).tiles
    test.eq(#tiles, 1)
    test.eq({ tiles[1].x, tiles[1].y, tiles[1].items[1].open }, { 2, 2, true })
    test.eq(#r.view("a", { tiles = true }).tiles, 0, "second view without change")
  end,

  ["announcements are trimmed, clamped and refused when unsafe"] = function()
    local r = newRealm()
    r.join("a", {})
    r.join("b", {})
    r.view("a")
    test.eq(r.announce("  Olá  ", 50), 2)
    local e = r.view("a").events
    test.eq(typesOf(e), { "announcement", "chat" })
    test.eq({ e[1].text, e[1].durationMs }, { "Olá", 3000 })
    test.eq(r.announce(string.rep("a", 161)), 0)
    test.eq(r.announce("a\nb"), 0)
    test.eq(r.announce("\255"), 0)
    test.eq(r.announce(5), 0)
    test.eq(r.announce("x", 0 / 0), 2)
    test.eq(r.view("b").events[3].durationMs, 10000)
  end,

  ["a dead player's save has full health and the start without dir"] = function()
    local r = newRealm()
    r.join("a", { position = { x = 9, y = 9, z = 7 } })
    local P = r.player("a")
    r.internal.ops.hurt(P.entity, 10000, P.entity, 0, nil, P)
    local s = r.save("a")
    test.eq(s.health, P.entity.maxHealth)
    test.eq(s.position, { x = 5, y = 5, z = 7 })
  end,

  ["joining on the portal makes the player a citizen once"] = function()
    local r = newRealm()
    local types = typesOf(r.join("a", { position = { x = 3, y = 6, z = 7 } }).events)
    test.eq(types, { "city_enter", "city_citizen" })
    r.internal.ops.place(r.player("a"))
    test.eq(#r.view("a").events, 0)
    test.eq(r.save("a").home, "Vila")
  end,

  ["intents accept only whole steps of -1..1"] = function()
    local r = newRealm()
    r.join("a", {})
    local cases = { { { dx = 1 }, true }, { { dx = 1.0, dy = -1 }, true }, { { dx = 2 }, false },
      { { dx = 0.5 }, false }, { "x", false }, { { dx = "1" }, false } }
    for i, c in ipairs(cases) do test.eq(r.setIntent("a", c[1]), c[2], "case " .. i) end
    test.eq(r.setIntent("zz", { dx = 1 }), false)
    test.eq(r.player("a").intent, { dx = 1, dy = -1 })
  end,

  ["the built-in map builds a realm whose start view reaches the boundary"] = function()
    local realm = require("core.realm")
    local r = realm.create({ map = test.fixtureJson("fixtures/mapmodel/thornmere.json") })
    local view = r.join("a", {})
    test.eq({ view.player.x, view.player.y, view.player.z }, { 39, 30, 7 })
    test.eq(#r.index.list, #test.fixtureJson("fixtures/mapmodel/thornmere.json").spawns)
    test.eq(view.player.health, view.player.maxHealth)
    test.native.toJson(r.view("a", { range = true, tiles = true }))
    test.eq(r.exportMap().name, "tarnwick/thornmere")
  end,

  ["join, save and join again is a fixpoint over seeded saves"] = function()
    local rnd = require("core.progression").createRandom(42)
    local pool = { 0, -5, 7.5, 1e300, 0 / 0, "7", true, {}, 3, 120000 }
    local function pick() return pool[rnd.uniform(1, #pool)] end
    local bases = { "gold", "no_base", "short_sword", "orb_caos" }
    for _ = 1, 500 do
      local list = {}
      for i = 1, rnd.uniform(0, 6) do
        list[i] = { uid = rnd.uniform(0, 1) == 1 and i or nil, base = bases[rnd.uniform(1, #bases)],
          loc = { tab = pick(), slot = pick() }, count = pick() }
      end
      local save = { name = pick(), experience = pick(), health = pick(), mana = pick(), tabs = pick(),
        magicLevel = pick(), position = { x = pick(), y = pick(), z = pick(), dir = pick() }, items = list,
        skills = { fist = { level = pick(), tries = pick() } }, home = pick() }
      local r1 = newRealm()
      r1.join("a", save)
      local once = r1.save("a")
      local r2 = newRealm()
      r2.join("a", once)
      test.eq(r2.save("a"), once, "fixpoint")
    end
  end,
}
