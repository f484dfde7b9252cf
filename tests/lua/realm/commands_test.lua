local test = require("test")
local util = require("core.util")

-- realm_small: rat creature-1 at 8,5; spider creature-2 at 10,5; rat king creature-3 at 8,11;
-- a door at 2,2; start 5,5 (floor 7).
-- Beyond the random source and the clock, cases reach realm.internal to read creatures by id and
-- to kill a player at once with a direct blow.
local function newRealm(seed)
  local realm = require("core.realm")
  return realm.create({ map = test.fixtureJson("fixtures/realm/realm_small.json"), seed = seed or 1 })
end

local function at(x, y, extra)
  local save = util.assign({}, extra or {})
  save.position = { x = x, y = y, z = 7 }
  return save
end

local function ofType(events, kind)
  local out = {}
  for _, e in ipairs(events) do
    if e.type == kind then out[#out + 1] = e end
  end
  return out
end

local FIELDS = { "id", "position", "enabled", "kind", "spell", "targetName", "corpseId", "approach", "index",
  "species", "from", "to", "slot", "target", "line", "channel", "mode", "text", "items", "name", "verified",
  "reason", "partyId" }

local SHAPES = {
  { "absent", nil },
  { "number", 1 },
  { "string", "x" },
  { "NaN", 0 / 0 },
  { "table", {} },
  { "nested", { { { x = { 1 } } } } },
  { "10 KiB", string.rep("a", 10240) },
  { "invalid UTF-8", "\255\254" },
}

return {
  ["every command answers a boolean, a result or a refusal with a reason for any argument"] = function()
    local names = {}
    for name in pairs(require("core.realm").COMMANDS) do names[#names + 1] = name end
    table.sort(names)
    test.eq(#names, 34)
    for _, name in ipairs(names) do
      for _, shape in ipairs(SHAPES) do
        local label = name .. " with " .. shape[1]
        local r, twin = newRealm(4), newRealm(4)
        r.join("a", at(7, 5))
        r.join("b", at(6, 6))
        local before = r.save("a")
        local input = { type = name }
        for _, f in ipairs(FIELDS) do input[f] = shape[2] end
        local answer = r.command("a", input)
        if type(answer) == "table" then
          test.expect(answer.ok ~= false or type(answer.reason) == "string", label .. ": a refusal has a reason")
          if answer.reason == "invalid" then
            test.expect(answer.error == nil or type(answer.error) == "string", label .. ": error text")
            test.eq(r.save("a"), before, label .. ": record unchanged")
            test.eq(r.internal.state.random.float(), twin.internal.state.random.float(),
              label .. ": generator unchanged")
          end
        else
          test.eq(type(answer), "boolean", label)
        end
        test.native.toJson({ answer = answer, view = r.view("a") })
      end
    end
  end,

  ["the dispatcher refuses unknown players, unknown commands and scrying players"] = function()
    local r = newRealm()
    r.join("a", at(5, 5, { experience = 100000 }))
    r.join("b", at(9, 9, { name = "Bia" }))
    test.eq(r.command("zz", { type = "attack" }), { ok = false, reason = "not-joined" })
    test.eq(r.command("a", "attack"), { ok = false, reason = "unknown-command" })
    test.eq(r.command("a", { type = "step" }), { ok = false, reason = "unknown-command" })
    local answer = r.command("a", { type = "cast", spell = "exiva_visio", targetName = " bia " })
    test.eq(answer.ok, true)
    test.eq(r.command("a", { type = "cancelTarget" }), { ok = false, reason = "scry-active" })
    local view = r.view("a")
    test.eq({ view.scry.targetId, view.scry.targetName }, { "p:b", "Bia" })
    test.eq(view.scry.view.player.name, "Bia")
    test.eq(view.scry.view.player.inventory, nil)
    local visual = { id = true, kind = true, name = true, x = true, y = true, z = true, dir = true, health = true,
      maxHealth = true, light = true, cool = true }
    for _, c in ipairs(view.scry.view.creatures) do
      for k in pairs(c) do test.expect(visual[k], "scried creature field " .. k) end
    end
    test.eq(#view.scry.view.events, 0)
    test.eq(r.view("b").observed.count, 1)
    r.internal.state.clock = 3000
    test.eq(r.command("a", { type = "cancelTarget" }), true, "the scry ends with its time")
    local walk = r.command("a", { type = "walkTo", position = { x = 1.5, y = 2, z = 7 } })
    test.eq({ walk.ok, walk.reason, walk.error }, { false, "invalid", "Posição inválida" })
  end,

  ["selecting an empty tile clears the selection"] = function()
    local r = newRealm()
    r.join("a", at(7, 5))
    test.eq(r.command("a", { type = "select", position = { x = 8, y = 5, z = 7 } }), true)
    test.eq(r.player("a").selected, "creature-1")
    test.eq(r.command("a", { type = "select", position = { x = 1, y = 1, z = 7 } }), false)
    test.eq({ r.player("a").selected, r.player("a").automatic }, { nil, false })
    local bad = r.command("a", { type = "select", position = { x = "1", y = 1, z = 7 } })
    test.eq(bad.error, "Posição de alvo inválida")
    test.eq(r.command("a", { type = "autoAttack", enabled = true }), false)
  end,

  ["a left player's selection drops and its commands answer not-joined"] = function()
    local r = newRealm()
    r.join("a", at(6, 6))
    r.join("b", at(7, 6))
    r.command("a", { type = "setPvp", enabled = true })
    r.command("b", { type = "setPvp", enabled = true })
    test.eq(r.command("a", { type = "select", id = "p:b" }), true)
    r.leave("b")
    test.eq(r.command("a", { type = "attack" }).reason, "invalid-target")
    test.eq(r.command("b", { type = "attack" }).reason, "not-joined")
  end,

  ["a heal at full health answers full and leaves mana and cooldowns"] = function()
    local r = newRealm()
    r.join("a", at(5, 5, { experience = 100000 }))
    r.view("a")
    local e = r.player("a").entity
    local mana = e.mana
    test.eq(r.command("a", { type = "cast", spell = "exura" }), { ok = false, reason = "full" })
    test.eq(e.mana, mana)
    test.eq(r.player("a").spellCooldowns.exura, nil)
    local lines = ofType(r.view("a").events, "chat")
    test.eq({ lines[1].text, lines[1].reason }, { "O recurso já está cheio.", "full" })
    e.health = 10
    local healed = r.command("a", { type = "cast", spell = "exura" })
    test.eq(healed.ok, true)
    test.expect(healed.healed > 0, "healed")
    test.eq(r.command("a", { type = "cast", spell = "exura" }).reason, "cooldown")
    test.eq(r.command("a", { type = "cast", spell = "nope" }).reason, "unknown-spell")
  end,

  ["an area spell hits monsters and only players with PvP on both sides"] = function()
    local r = newRealm()
    r.join("a", at(9, 5, { experience = 100000 }))
    r.join("b", at(9, 6))
    r.join("c", at(10, 6))
    r.command("a", { type = "setPvp", enabled = true })
    r.command("c", { type = "setPvp", enabled = true })
    local rat, spider = r.internal.ops.creatureById("creature-1"), r.internal.ops.creatureById("creature-2")
    local hb, hc = r.player("b").entity.health, r.player("c").entity.health
    local answer = r.command("a", { type = "cast", spell = "exori" })
    test.eq(answer.ok, true)
    test.expect(rat.health < 20 and spider.health < 20, "both monsters hit")
    test.eq(r.player("b").entity.health, hb, "b has PvP off")
    test.expect(r.player("c").entity.health < hc, "c has PvP on")
  end,

  ["lootAll into a nearly full bag takes what fits and reports it once"] = function()
    local r = newRealm()
    local base = require("core.items").EQUIPMENT_BASES[1]
    local list = {}
    for i = 1, 79 do list[i] = { base = base } end
    r.join("a", at(5, 5, { items = list }))
    r.view("a")
    local corpse = r.corpses.add({ x = 6, y = 5, z = 7, kind = "rat", name = "Rato", items = util.array({
      r.factory.create(base, 1), r.factory.create(base, 1), r.factory.create(base, 1) }) }, 0)
    local answer = r.command("a", { type = "lootAll", corpseId = corpse.id })
    test.eq(answer, { ok = true, taken = 1, left = 2 })
    local events = r.view("a").events
    test.eq(#ofType(events, "inventory_full"), 1)
    test.eq(#ofType(events, "items_looted"), 1)
    test.eq(r.command("a", { type = "lootTake", corpseId = corpse.id, index = "1" }).error, "Índice inválido")
    test.eq(r.command("a", { type = "lootTake", corpseId = "corpse-99" }), { ok = false, reason = "no-corpse" },
      "the corpse is checked before the index")
  end,

  ["lootAll that tops up a stack in a full bag counts the part that moved"] = function()
    local r = newRealm()
    local base = require("core.items").EQUIPMENT_BASES[1]
    local list = { { base = "gold", count = 90 } }
    for i = 2, 80 do list[i] = { base = base } end
    r.join("a", at(5, 5, { items = list }))
    r.view("a")
    local corpse = r.corpses.add({ x = 6, y = 5, z = 7, kind = "rat", name = "Rato", items = util.array({
      r.factory.create("gold", 1, "normal", 30) }) }, 0)
    test.eq(r.command("a", { type = "lootAll", corpseId = corpse.id }), { ok = true, taken = 1, left = 1 })
    test.eq(r.player("a").inventory.tabs[1].slots["1"].count, 100)
    test.eq(r.corpses.byId(corpse.id).items[1].count, 20)
    local events = r.view("a").events
    local looted = ofType(events, "items_looted")
    test.eq(#looted, 1)
    test.eq(looted[1].text, "Você pegou: 10 Moedas de ouro.")
    test.eq(#ofType(events, "inventory_full"), 1)
  end,

  ["opening a corpse two tiles away starts walking"] = function()
    local r = newRealm()
    r.join("a", at(5, 5))
    local corpse = r.corpses.add({ x = 7, y = 5, z = 7, kind = "rat", name = "Rato",
      items = util.array({ r.factory.create("gold", 1, "normal", 3) }) }, 0)
    test.eq(r.command("a", { type = "openCorpse", corpseId = corpse.id }),
      { ok = false, reason = "walking", corpseId = corpse.id })
    test.eq(r.player("a").pendingOpen, corpse.id)
    test.eq(r.command("a", { type = "openCorpse", corpseId = corpse.id, approach = false }),
      { ok = false, reason = "too-far", corpseId = corpse.id })
    r.player("a").entity.x = 6
    test.eq(r.command("a", { type = "openCorpse", position = { x = 7, y = 5, z = 7 } }),
      { ok = true, corpseId = corpse.id })
    test.eq(r.view("a").openCorpse.id, corpse.id)
    test.eq(r.command("a", { type = "openCorpse", corpseId = "corpse-99" }), { ok = false, reason = "no-corpse" })
  end,

  ["looking at another player names it with its level"] = function()
    local r = newRealm()
    r.join("a", at(5, 5))
    r.join("b", at(6, 5, { name = "Bia" }))
    test.eq(r.command("a", { type = "look", position = { x = 6, y = 5, z = 7 } }).text, "Você vê Bia (nível 1).")
    test.eq(r.command("a", { type = "look", position = { x = 5, y = 5, z = 7 } }).text, "Você se vê. Nível 1.")
  end,

  ["items move, equip, drop and orbs refuse their own place"] = function()
    local r = newRealm()
    local base = require("core.items").EQUIPMENT_BASES[1]
    r.join("a", at(5, 5, { items = { { base = base }, { base = "orb_caos", count = 2 } } }))
    test.eq(r.command("a", { type = "useOrb", from = { tab = 1, slot = 2 }, target = { tab = 1, slot = 2 } }),
      { ok = false, reason = "invalid" })
    test.eq(r.command("a", { type = "useItem", from = { tab = 1, slot = 2 } }), { ok = false, reason = "not-usable" })
    test.eq(r.command("a", { type = "moveItem", from = { tab = 1, slot = 1 }, to = { tab = 1, slot = 5 } }),
      { ok = true })
    test.eq(r.command("a", { type = "equip", from = { tab = 1, slot = 5 } }).ok, true)
    test.eq(r.command("a", { type = "unequip", slot = "nope" }).error, "Slot inválido")
    test.eq(r.command("a", { type = "dropItem", from = { tab = 1, slot = 9 } }), { ok = false, reason = "empty" })
    test.eq(r.command("a", { type = "dropItem", from = { tab = 1, slot = 2 } }), { ok = true })
    test.eq(r.corpses.list[1].name, "monte de itens")
  end,

  ["respawn returns a dead citizen to its temple with full vitals"] = function()
    local r = newRealm()
    r.join("a", at(12, 12, { home = "  Vila " }))
    local P = r.player("a")
    r.internal.ops.hurt(P.entity, 100000, P.entity, 0, nil, P)
    test.eq(r.command("a", { type = "respawn" }), { ok = true })
    test.eq({ P.entity.x, P.entity.y, P.entity.health }, { 3, 3, P.entity.maxHealth })
    test.eq(P.selected, nil)
  end,
}
