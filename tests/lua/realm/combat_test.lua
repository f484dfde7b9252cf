local test = require("test")

-- realm_small: rat creature-1 at 8,5; spider creature-2 at 10,5; rat king creature-3 at 8,11 (floor 7).
-- Beyond the random source and the clock, cases reach realm.internal to stage a blow, a swing or
-- shared experience directly and to read creatures, occupancy, respawn times and party shares,
-- which no host call shows.
local function newRealm(seed)
  local realm = require("core.realm")
  return realm.create({ map = test.fixtureJson("fixtures/realm/realm_small.json"), seed = seed or 1 })
end

local function at(x, y, extra)
  local save = extra or {}
  save.position = { x = x, y = y, z = 7 }
  return save
end

local function logs(events, category)
  local out = {}
  for _, e in ipairs(events) do
    if e.type == "log" and (category == nil or e.category == category) then out[#out + 1] = e.text end
  end
  return out
end

-- A party of a and b with shared experience on and both recently active.
local function sharedParty(r)
  local now = r.internal.state.clock
  test.eq(r.command("a", { type = "partyInvite", id = "p:b" }), { ok = true })
  local invite = r.view("b").partyInvites[1]
  test.eq(r.command("b", { type = "partyAccept", partyId = invite.partyId }), { ok = true })
  test.eq(r.command("a", { type = "partyShared", enabled = true }), { ok = true })
  r.player("a").lastPartyActivity, r.player("b").lastPartyActivity = now, now
end

return {
  ["the swing refuses without a live target, before its cooldown and when dead"] = function()
    local r = newRealm()
    r.join("a", at(7, 5))
    local P = r.player("a")
    test.eq(r.command("a", { type = "attack" }).reason, "no-target")
    test.eq(r.command("a", { type = "select", id = "creature-1" }), true)
    local first = r.command("a", { type = "attack" })
    test.eq(first.ok, true)
    test.eq(P.lastAttack.targetId, "creature-1")
    test.eq(r.command("a", { type = "attack" }).reason, "cooldown")
    P.selected = "creature-9"
    P.cooldown = 0
    test.eq(r.command("a", { type = "attack" }).reason, "invalid-target")
    P.entity.health = 0
    test.eq(r.command("a", { type = "attack" }).reason, "attacker-dead")
  end,

  ["a swing out of range draws its damage and changes nothing else"] = function()
    local progression = require("core.progression")
    local r = newRealm(5)
    r.join("a", at(6, 5))
    test.eq(r.command("a", { type = "select", id = "creature-1" }), true)
    local answer = r.command("a", { type = "attack" })
    test.eq({ answer.ok, answer.reason }, { false, "out-of-range" })
    test.eq(r.internal.ops.creatureById("creature-1").health, 20)
    local twin = progression.createRandom(5)
    twin.normal(0, progression.playerMaxDamage(r.player("a").entity))
    test.eq(r.internal.state.random.float(), twin.float(), "exactly one damage draw was taken")
    test.eq(r.player("a").cooldown, 0)
  end,

  ["an adjacent swing draws damage, then the monster's block, in that order"] = function()
    local progression = require("core.progression")
    local r = newRealm(6)
    r.join("a", at(7, 5))
    r.command("a", { type = "select", id = "creature-1" })
    local twin = progression.createRandom(6)
    local damage = twin.normal(0, progression.playerMaxDamage(r.player("a").entity))
    -- the rat's defense 1 draws from 0..1; its armour 1 takes one point without a draw
    damage = damage - twin.uniform(0, 1)
    if damage > 0 then damage = damage - 1 end
    local answer = r.command("a", { type = "attack" })
    test.eq({ answer.ok, answer.damage }, { true, math.max(0, damage) })
    test.eq(r.internal.state.random.float(), twin.float(), "no other draw was taken")
    test.eq(r.internal.ops.creatureById("creature-1").blockCount, 1, "one block charge used")
  end,

  ["switching PvP off two seconds after a hit waits out the lock"] = function()
    local r = newRealm()
    r.join("a", at(6, 6))
    r.join("b", at(7, 6))
    test.eq(r.command("a", { type = "select", id = "p:b" }), false, "PvP off on both")
    r.command("a", { type = "setPvp", enabled = true })
    r.command("b", { type = "setPvp", enabled = true })
    test.eq(r.command("a", { type = "select", id = "p:b" }), true)
    test.eq(r.command("a", { type = "attack" }).ok, true)
    r.internal.state.clock = 2000
    test.eq(r.command("a", { type = "setPvp", enabled = false }),
      { ok = false, reason = "pvp-lock", retryMs = 13000 })
    test.eq(r.command("b", { type = "setPvp", enabled = "no" }), { ok = false, reason = "invalid" })
  end,

  ["a player's death loses a tenth of its experience and items by pinned draws"] = function()
    local progression = require("core.progression")
    local r = newRealm(3)
    local list = {}
    local base = require("core.items").EQUIPMENT_BASES[1]
    for i = 1, 20 do list[i] = { base = base } end
    r.join("a", { experience = 1000, items = list, position = { x = 9, y = 9, z = 7 } })
    local P = r.player("a")
    r.view("a")
    local twin = progression.createRandom(3)
    local lost = 0
    for _ = 1, 20 do
      if twin.float() < 0.10 then lost = lost + 1 end
    end
    r.internal.ops.hurt(P.entity, 100000, P.entity, 0, nil, P)
    test.eq(P.entity.health, 0)
    test.eq(P.entity.experience, 900)
    local events = r.view("a").events
    local corpse = r.corpses.list[#r.corpses.list]
    test.eq({ corpse.kind, #corpse.items }, { "player", lost })
    local deaths = logs(events, "death")
    test.eq(deaths[1], "Você morreu.")
    test.eq(deaths[2], "Você perdeu 100 pontos de experiência.")
    test.eq(r.internal.state.occupancy["9,9,7"], nil, "a dead player frees its tile")
    test.eq(r.command("a", { type = "respawn" }), { ok = true })
    test.eq(P.entity.health, P.entity.maxHealth)
    test.eq(r.command("a", { type = "respawn" }).reason, "player-alive")
  end,

  ["thorns that kill a monster count as the player's kill"] = function()
    local r = newRealm()
    r.join("a", at(7, 5))
    local P = r.player("a")
    local rat = r.internal.ops.creatureById("creature-1")
    rat.health = 1
    local swing = r.internal.ops.monsterAttack(0)
    for _ = 1, 50 do
      if rat.health == 0 then break end
      P.entity.bonus = { thornsPct = 1000 }
      rat.attackReadyAt = 0
      P.entity.health = P.entity.maxHealth
      swing(rat, P.entity)
    end
    test.eq(rat.health, 0)
    test.expect(P.entity.experience > 0, "the kill gave experience")
    test.eq(r.corpses.list[1].kind, "rat")
    test.eq(r.internal.state.respawnAt["creature-1"], 30000)
  end,

  ["a monster's swing waits for its attack time and skips non-players"] = function()
    local r = newRealm()
    r.join("a", at(7, 5))
    local rat = r.internal.ops.creatureById("creature-1")
    local swing = r.internal.ops.monsterAttack(100)
    rat.attackReadyAt = 200
    test.eq(swing(rat, r.player("a").entity), nil)
    rat.attackReadyAt = 0
    test.eq(swing(rat, { x = 7, y = 5, z = 7, health = 10 }), nil)
    local result = swing(rat, r.player("a").entity)
    test.eq(result.ok, true)
    test.eq(rat.attackReadyAt, 2100)
  end,

  ["monster step time doubles only next to its target"] = function()
    local progression = require("core.progression")
    local r = newRealm()
    r.join("a", at(7, 5))
    local rat = r.internal.ops.creatureById("creature-1")
    local base = progression.stepDurationMs(134, progression.DEFAULT_GROUND_SPEED)
    test.eq(r.internal.ops.monsterStepMs(rat, true), base * 2)
    r.player("a").entity.x = 5
    test.eq(r.internal.ops.monsterStepMs(rat, true), base, "three tiles away")
    test.eq(r.internal.ops.targetFor(rat), r.player("a").entity)
  end,

  ["a boss killed by one participant gives all its experience and one reserved corpse"] = function()
    local r = newRealm()
    r.join("a", at(8, 9))
    local boss = r.internal.ops.creatureById("creature-3")
    r.internal.ops.hurt(boss, 5000, r.player("a").entity, 0, r.player("a"), nil)
    test.eq(boss.health, 0)
    test.eq(r.player("a").entity.experience, 1500 * 5)
    test.eq(#r.corpses.list, 1)
    test.eq(r.corpses.list[1].owner, "p:a")
  end,

  ["a boss split between three gives each a third and its own corpse"] = function()
    local r = newRealm()
    r.join("a", at(8, 9))
    r.join("b", at(9, 9))
    r.join("c", at(10, 9))
    local boss = r.internal.ops.creatureById("creature-3")
    for _, id in ipairs({ "a", "b", "c" }) do
      r.internal.ops.hurt(boss, 500, r.player(id).entity, 0, r.player(id), nil)
    end
    test.eq(boss.health, 0)
    local seen = {}
    for _, id in ipairs({ "a", "b", "c" }) do
      test.eq(r.player(id).entity.experience, 500 * 5, id)
      local texts = logs(r.view(id).events, "xp")
      test.eq(texts[#texts], "A experiência do chefe foi dividida entre 3 aventureiros.")
    end
    test.eq(#r.corpses.list, 3)
    for _, c in ipairs(r.corpses.list) do
      local key = c.x .. "," .. c.y
      test.expect(not seen[key], "distinct corpse tiles")
      seen[key] = true
    end
  end,

  ["shared experience floors group and solo shares of the pool"] = function()
    local r = newRealm()
    r.join("a", at(6, 6))
    r.join("b", at(7, 7))
    r.join("c", at(6, 8))
    sharedParty(r)
    local rat = r.internal.ops.creatureById("creature-1")
    rat.damageBy = { a = 30, b = 30, c = 40 }
    r.internal.ops.grantPartyXp(rat, 100)
    test.eq({ r.player("a").entity.experience, r.player("b").entity.experience, r.player("c").entity.experience },
      { 33 * 5, 33 * 5, 40 * 5 })
    r.player("b").lastPartyActivity = -70000
    r.internal.state.clock = 1
    local st = r.internal.ops.partyState(r.internal.state.party.party("a"))
    test.eq({ st.enabled, st.reason }, { false, "inactive" })
  end,

  ["a hazard kill leaves loot but gives no experience"] = function()
    local r = newRealm()
    r.join("a", at(7, 5))
    local rat = r.internal.ops.creatureById("creature-1")
    r.internal.ops.hurt(rat, 100, rat, 0, nil, nil, "field-fire", "fire")
    test.eq(rat.health, 0)
    test.eq(#r.corpses.list, 1)
    test.eq(r.corpses.list[1].owner, nil)
    test.eq(r.player("a").entity.experience, 0)
    test.eq(r.view("a").bestiary, r.view("a").bestiary)
    test.eq(r.command("a", { type = "select", id = "creature-1" }), false, "a dead creature cannot be selected")
  end,

  ["a dead participant levels up and stays dead"] = function()
    local r = newRealm()
    r.join("a", at(8, 9))
    local P = r.player("a")
    local boss = r.internal.ops.creatureById("creature-3")
    r.internal.ops.hurt(boss, 1000, P.entity, 0, P, nil)
    r.internal.ops.hurt(P.entity, 100000, boss, 0, nil, P)
    test.eq(P.entity.health, 0)
    r.internal.ops.hurt(boss, 1000, P.entity, 0, P, nil)
    test.expect(P.entity.level > 1, "levelled up")
    test.eq(P.entity.health, 0)
    test.eq(r.internal.state.occupancy[P.key], nil)
  end,

  ["the owner's party mate cannot loot a reserved corpse"] = function()
    local r = newRealm()
    r.join("a", at(8, 9))
    r.join("b", at(9, 10))
    sharedParty(r)
    local boss = r.internal.ops.creatureById("creature-3")
    r.player("b").entity.health = 0
    r.internal.ops.hurt(boss, 5000, r.player("a").entity, 0, r.player("a"), nil)
    r.player("b").entity.health = 10
    local corpse = r.corpses.list[1]
    test.eq(corpse.owner, "p:a")
    corpse.items[#corpse.items + 1] = { uid = 999, base = "gold", name = "Moedas de ouro", count = 1 }
    corpse.x, corpse.y = 9, 11
    test.eq(r.command("b", { type = "lootAll", corpseId = corpse.id }), { ok = false, reason = "not-yours" })
    r.internal.state.clock = 60000
    test.eq(r.command("b", { type = "lootAll", corpseId = corpse.id }).ok, true)
  end,

  ["poison that kills the player skips thorns"] = function()
    local progression = require("core.progression")
    local r = newRealm(8)
    r.join("a", at(7, 5))
    local P = r.player("a")
    local c = r.internal.ops.creatureById("creature-1")
    c.kind = "giant_spider"
    local health = c.health
    P.entity.blockCount = 0
    P.entity.bonus = { thornsPct = 1000 }
    local twin = progression.createRandom(8)
    local swing = twin.normal(0, 90)
    P.entity.health = swing + 1
    r.internal.ops.monsterAttack(0)(c, P.entity)
    test.eq(P.entity.health, 0, "the poison killed")
    test.eq(c.health, health, "no thorns from a dead player")
    local attacks = {}
    for _, e in ipairs(r.view("a").events) do
      if e.type == "attack" then attacks[#attacks + 1] = { e.damage, e.element } end
    end
    test.eq(attacks, { { swing, nil }, { 1, "poison" } })
  end,

  ["a creature killed this tick cannot be selected, attacked or cast at"] = function()
    local r = newRealm()
    r.join("a", at(7, 5, { experience = 100000 }))
    local P = r.player("a")
    test.eq(r.command("a", { type = "select", id = "creature-1" }), true)
    r.internal.ops.hurt(r.internal.ops.creatureById("creature-1"), 100, P.entity, 0, P, nil)
    test.eq(P.selected, nil, "the kill dropped the selection")
    P.selected = "creature-1"
    test.eq(r.command("a", { type = "attack" }).reason, "invalid-target")
    local mana = P.entity.mana
    test.eq(r.command("a", { type = "cast", spell = "exori_flam" }), { ok = false, reason = "target" })
    test.eq(P.entity.mana, mana, "no mana paid")
    test.eq(r.command("a", { type = "select", id = "creature-1" }), false)
  end,

  ["health and occupancy hold through random commands and blows"] = function()
    local progression = require("core.progression")
    local rnd = progression.createRandom(9)
    local r = newRealm(9)
    r.join("a", at(7, 5))
    r.join("b", at(9, 6))
    local names = {}
    for name in pairs(require("core.realm").COMMANDS) do names[#names + 1] = name end
    table.sort(names)
    local args = { nil, 1, "creature-1", "p:b", "p:a", { x = 8, y = 5, z = 7 }, { tab = 1, slot = 1 }, true, false }
    local ops = r.internal.ops
    for step = 1, 2000 do
      local id = rnd.uniform(0, 1) == 0 and "a" or "b"
      local P = r.player(id)
      local roll = rnd.uniform(1, 10)
      if roll <= 6 then
        local a = args[rnd.uniform(1, #args)]
        r.command(id, { type = names[rnd.uniform(1, #names)], id = a, enabled = a, position = a, from = a,
          to = a, corpseId = a, spell = "exori", text = "oi", index = 1 })
      elseif roll <= 8 then
        local c = r.index.list[rnd.uniform(1, #r.index.list)]
        if c.health > 0 then ops.monsterAttack(step)(c, P.entity) end
      else
        local c = r.index.list[rnd.uniform(1, #r.index.list)]
        if c.health > 0 then ops.hurt(c, rnd.uniform(0, 30), P.entity, step, P, nil) end
      end
      r.internal.state.clock = step
      for _, pid in ipairs({ "a", "b" }) do
        local e = r.player(pid).entity
        test.expect(math.type(e.health) == "integer" and e.health >= 0 and e.health <= e.maxHealth,
          "health of " .. pid .. " at step " .. step)
      end
      local live = 0
      for key, O in pairs(r.internal.state.occupancy) do
        test.expect(O.entity.health > 0 and O.key == key, "occupancy holds only live players")
        live = live + 1
      end
      local want = 0
      for _, pid in ipairs({ "a", "b" }) do
        if r.player(pid).entity.health > 0 then want = want + 1 end
      end
      test.eq(live, want, "occupancy count at step " .. step)
    end
  end,
}
