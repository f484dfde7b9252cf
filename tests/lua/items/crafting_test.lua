local test = require("test")
local util = require("core.util")
local crafting = require("core.crafting")
local validation = require("core.crafting_validation")
local catalog = require("core.crafting_catalog")
local scripted = require("support.scripted_random")

local function L(id, stat, value, kind, tier, extra)
  local l = { id = id, stat = stat, value = value, kind = kind, tier = tier }
  for k, v in pairs(extra or {}) do l[k] = v end
  return l
end

-- magic sword at item level 10: damage tier 2, lifeOnHit tier 2
local function sword(over)
  local item = { uid = 7, base = "sword", name = "Espada da Furia", rarity = "magic", itemLevel = 10,
    mods = { L("damage", "damagePct", 15, "prefix", 2), L("lifeOnHit", "lifeOnHit", 3, "suffix", 2) } }
  for k, v in pairs(over or {}) do item[k] = v end
  return item
end

local function rareHelmet(over)
  local item = { uid = 8, base = "steel_helmet", name = "Presa do Corvo", rarity = "rare", itemLevel = 10,
    mods = { L("life", "maxHealth", 25, "prefix", 3), L("armor", "armor", 4, "prefix", 3),
      L("regen", "healthRegen", 2, "suffix", 2), L("goldFind", "goldFind", 12, "suffix", 2) } }
  for k, v in pairs(over or {}) do item[k] = v end
  return item
end

local function protectedHelmet(n)
  local h = rareHelmet()
  for i = 1, n do h.mods[i].lockUses = 5 end
  return h
end

-- skillWeapon 1 on a sword at level 6 lies in two tiers: the tier stays unknown
local function ambiguous(over)
  local item = sword({ itemLevel = 6, mods = { L("damage", "damagePct", 15, "prefix", 2),
    L("skillWeapon", "skill:sword", 1, "suffix", nil, { skill = "sword" }) } })
  for k, v in pairs(over or {}) do item[k] = v end
  return item
end

local function crafted(extra)
  local c = { version = 1, slots = 3, baseUpgrades = {}, echoUpgrades = {}, preservations = {} }
  for k, v in pairs(extra) do c[k] = v end
  return c
end

return {
  ["the catalogue lists eleven operations by id"] = function()
    local all = crafting.catalog()
    test.eq(#all, 11)
    local ids = {}
    for i, op in ipairs(all) do ids[i] = op.id end
    test.eq(ids, { "ascensao", "calamidade", "caos", "despertar", "eco", "lapidacao", "precisao", "preservacao",
      "renovacao", "transposicao", "vigor" })
    local cal = all[2]
    test.eq({ cal.danger, cal.line, cal.icon, cal.probabilities.slot, cal.experimental },
      { true, false, "assets/items/slices/orb-de-tridente-vermelho.png", 45, true })
    test.eq({ all[5].line, all[10].donor, all[10].danger, all[1].cost }, { true, true, true, 2000 })
    test.eq(catalog.definitions.despertar.cost, 100)
  end,

  ["refusals draw nothing and leave the input alone"] = function()
    local donorSword = sword({ uid = 9 })
    local cases = {
      { "options", sword(), "despertar", "x", "invalid-options" },
      { "operation", sword(), "forja", {}, "unknown-operation" },
      { "item text", "sword", "despertar", {}, "invalid-item" },
      { "unknown base", sword({ base = "nope" }), "renovacao", {}, "invalid-item" },
      { "unique", sword({ rarity = "unique", unique = "masters_edge" }), "renovacao", {}, "unique-blocked" },
      { "rope", { base = "rope", rarity = "normal", itemLevel = 1, mods = {} }, "vigor", {}, "not-equipment" },
      { "level 0", sword({ itemLevel = 0 }), "renovacao", {}, "invalid-item-level" },
      { "level 101", sword({ itemLevel = 101 }), "renovacao", {}, "invalid-item-level" },
      { "level 5.5", sword({ itemLevel = 5.5 }), "renovacao", {}, "invalid-item-level" },
      { "level NaN", sword({ itemLevel = 0 / 0 }), "renovacao", {}, "invalid-item-level" },
      { "mods text", sword({ mods = "x" }), "renovacao", {}, "invalid-item" },
      { "despertar on rare", rareHelmet(), "despertar", {}, "wrong-rarity" },
      { "precisao on normal", sword({ rarity = "normal", mods = {} }), "precisao", { line = 1 }, "wrong-rarity" },
      { "legendary", sword({ rarity = "legendary" }), "renovacao", {}, "wrong-rarity" },
      { "crafting text", sword({ crafting = 5 }), "renovacao", {}, "invalid-crafting-data" },
      { "unique-only line", sword({ mods = { L("uCrit", "critChance", 12, "suffix") } }), "renovacao", {}, "invalid-mod" },
      { "value outside tiers", sword({ mods = { L("damage", "damagePct", 99, "prefix") } }), "renovacao", {}, "invalid-mod" },
      { "value in a locked tier", sword({ mods = { L("damage", "damagePct", 25, "prefix") } }), "renovacao", {}, "invalid-mod" },
      { "wrong stored tier", sword({ mods = { L("damage", "damagePct", 15, "prefix", 1) } }), "renovacao", {}, "invalid-mod" },
      { "sparse lines", sword({ mods = { [1] = L("damage", "damagePct", 15, "prefix"), [3] = L("lifeOnHit", "lifeOnHit", 3, "suffix") } }), "renovacao", {}, "invalid-mod" },
      { "family twice", rareHelmet({ mods = { L("armor", "armor", 4, "prefix"), L("guard", "armor", 2, "suffix") } }), "renovacao", {}, "invalid-mod" },
      { "wrong kind", sword({ mods = { L("damage", "damagePct", 15, "suffix") } }), "renovacao", {}, "invalid-mod" },
      { "fractional value", sword({ mods = { L("damage", "damagePct", 15.5, "prefix") } }), "renovacao", {}, "invalid-mod" },
      { "wrong skill stat", ambiguous({ mods = { L("skillWeapon", "skill:axe", 1, "suffix") } }), "renovacao", {}, "invalid-mod" },
      { "two prefixes on magic", sword({ mods = { L("damage", "damagePct", 15, "prefix"), L("attack", "attack", 4, "prefix") } }), "renovacao", {}, "invalid-mod" },
      { "lines on normal", sword({ rarity = "normal" }), "despertar", {}, "invalid-mod" },
      { "three protected", protectedHelmet(3), "renovacao", {}, "invalid-mod" },
      { "lock uses 6", sword({ mods = { L("damage", "damagePct", 15, "prefix", 2, { lockUses = 6 }) } }), "renovacao", {}, "invalid-mod" },
      { "slots 101", sword({ crafting = crafted({ slots = 101 }) }), "renovacao", {}, "invalid-crafting-data" },
      { "echo key 5", sword({ crafting = crafted({ echoUpgrades = { ["5"] = 1 } }) }), "renovacao", {}, "invalid-crafting-data" },
      { "armor on a sword", sword({ crafting = crafted({ baseUpgrades = { armor = 1 } }) }), "renovacao", {}, "invalid-crafting-data" },
      { "upgrades above 100", sword({ crafting = crafted({ baseUpgrades = { attack = 60 }, echoUpgrades = { ["1"] = 41 } }) }), "renovacao", {}, "invalid-crafting-data" },
      { "negative mirror", sword({ baseUpgrades = { attack = -1 } }), "renovacao", {}, "invalid-crafting-data" },
      { "renovacao without lines", sword({ mods = {} }), "renovacao", {}, "no-lines" },
      { "precisao without line", sword(), "precisao", {}, "line-required" },
      { "precisao line 3", sword(), "precisao", { line = 3 }, "line-required" },
      { "precisao line 1.5", sword(), "precisao", { line = 1.5 }, "line-required" },
      { "lapidacao no line no lines", sword({ mods = {} }), "lapidacao", {}, "no-lines" },
      { "lapidacao unknown tier", ambiguous(), "lapidacao", { line = 2 }, "tier-unknown" },
      { "lapidacao no qualifying line", ambiguous({ mods = { L("skillWeapon", "skill:sword", 1, "suffix", nil, { skill = "sword" }) } }), "lapidacao", {}, "tier-unknown" },
      { "preservacao limit", protectedHelmet(2), "preservacao", { line = 3 }, "protection-limit" },
      { "preservacao limit on a protected line", protectedHelmet(2), "preservacao", { line = 1 }, "protection-limit" },
      { "donor missing", sword(), "transposicao", { confirm = true }, "donor-required" },
      { "donor same uid", sword(), "transposicao", { donor = sword(), confirm = true }, "donor-required" },
      { "donor unconfirmed", sword(), "transposicao", { donor = donorSword }, "confirm-required" },
      { "donor of another class", sword(), "transposicao", { donor = rareHelmet({ rarity = "magic", mods = {} }), confirm = true }, "incompatible-donor" },
      { "donor of another rarity", sword(), "transposicao", { donor = sword({ uid = 9, rarity = "rare" }), confirm = true }, "incompatible-donor" },
      { "donor level", sword(), "transposicao", { donor = sword({ uid = 9, itemLevel = 0 }), confirm = true }, "incompatible-donor" },
      { "receiver protected", sword({ mods = { L("damage", "damagePct", 15, "prefix", 2, { lockUses = 1 }) } }), "transposicao", { donor = donorSword, confirm = true }, "receiver-protected" },
      { "donor line invalid", sword(), "transposicao", { donor = sword({ uid = 9, mods = { L("uCrit", "critChance", 12, "suffix") } }), confirm = true }, "incompatible-affix" },
      { "donor skill of another weapon", { uid = 1, base = "hand_axe", rarity = "magic", itemLevel = 10, mods = {} }, "transposicao",
        { donor = ambiguous({ uid = 9, itemLevel = 10, mods = { L("skillWeapon", "skill:sword", 2, "suffix", 3, { skill = "sword" }) } }), confirm = true }, "incompatible-affix" },
      { "donor tier unknown", sword({ itemLevel = 6 }), "transposicao", { donor = ambiguous({ uid = 9 }), confirm = true }, "tier-unknown" },
      { "donor without lines", sword(), "transposicao", { donor = sword({ uid = 9, mods = {} }), confirm = true }, "no-lines" },
      { "vigor on a ring", { uid = 1, base = "gold_ring", rarity = "normal", itemLevel = 10, mods = {} }, "vigor", {}, "no-base-stat" },
      { "vigor without slots", { uid = 1, base = "dagger", rarity = "normal", itemLevel = 10, mods = {}, crafting = crafted({ slots = 0 }) }, "vigor", {}, "no-slots" },
      { "vigor at the limit", sword({ crafting = crafted({ baseUpgrades = { attack = 100 } }) }), "vigor", {}, "upgrade-limit" },
      { "vigor stat the base lacks", sword(), "vigor", { stat = "armor" }, "stat-required" },
      { "eco without line", sword(), "eco", {}, "line-required" },
      { "eco without slots", sword({ crafting = crafted({ slots = 0 }) }), "eco", { line = 1 }, "no-slots" },
      { "eco at the limit", sword({ crafting = crafted({ echoUpgrades = { ["1"] = 100 } }) }), "eco", { line = 1 }, "upgrade-limit" },
      { "caos without lines", sword({ mods = {} }), "caos", {}, "no-lines" },
      { "caos line 9", sword(), "caos", { line = 9 }, "line-required" },
      { "caos unknown tier", ambiguous(), "caos", {}, "tier-unknown" },
      { "calamidade unconfirmed", sword(), "calamidade", {}, "confirm-required" },
      { "calamidade confirm false", sword(), "calamidade", { confirm = false }, "confirm-required" },
      { "calamidade without lines", sword({ mods = {} }), "calamidade", { confirm = true }, "no-lines" },
      { "calamidade without slots", sword({ crafting = crafted({ slots = 0 }) }), "calamidade", { confirm = true }, "no-slots" },
      { "calamidade line 3", sword(), "calamidade", { confirm = true, line = 3 }, "line-required" },
      { "calamidade unknown tier", ambiguous(), "calamidade", { confirm = true, line = 2 }, "tier-unknown" },
      { "calamidade at the limit", sword({ crafting = crafted({ echoUpgrades = { ["2"] = 100 } }) }), "calamidade", { confirm = true }, "upgrade-limit" },
      { "calamidade slots 100", sword({ crafting = crafted({ slots = 100 }) }), "calamidade", { confirm = true }, "slot-limit" },
    }
    for _, c in ipairs(cases) do
      local item, op, options, want = c[2], c[3], c[4], c[5]
      local before = util.copy(item)
      local optionsBefore = util.copy(options)
      test.eq(crafting.apply(item, op, options, scripted.raising()), { ok = false, reason = want, message = want }, c[1])
      test.eq(crafting.check(item, op, options), want, c[1] .. " check")
      test.eq(item, before, c[1] .. " input unchanged")
      test.eq(options, optionsBefore, c[1] .. " options unchanged")
    end
    test.eq(crafting.apply(sword(), "renovacao", {}, {}).reason, "invalid-item", "generator without uniform")
    test.eq(crafting.check(sword(), "renovacao", {}), nil)
  end,

  ["despertar opens a normal sword with the best tier"] = function()
    local item = { uid = 3, base = "sword", name = "Espada", rarity = "normal", itemLevel = 12, mods = {}, location = { tab = 1, slot = 4 } }
    -- kind prefix (1 of 2), first prefix of a sword (attack), value in its tier 3
    local r = scripted.new({ { "uniform", 1 }, { "uniform", 1 }, { "uniform", 6 } })
    local res = crafting.apply(item, "despertar", {}, r)
    test.eq(r.left(), 0)
    test.expect(res.ok, res.reason)
    test.eq({ res.item.rarity, res.item.name, res.cost, res.donorDestroyed }, { "magic", "Espada Afiada", 100, false })
    test.eq(res.item.mods, { L("attack", "attack", 6, "prefix", 3, { lockUses = 0 }) })
    test.eq({ res.item.uid, res.item.location, res.item.crafting.slots }, { 3, { tab = 1, slot = 4 }, 3 })
    test.expect(res.item.baseUpgrades == res.item.crafting.baseUpgrades, "mirrors share the table")
    test.eq(item.rarity, "normal", "input unchanged")
  end,

  ["ascensao adds a third line and keeps the name"] = function()
    -- both kinds are open on a rare; suffix chosen, first suffix of the pool
    local r = scripted.new({ { "uniform", 2 }, { "uniform", 1 }, { "uniform", 12 } })
    local res = crafting.apply(sword(), "ascensao", {}, r)
    test.expect(res.ok, res.reason)
    test.eq({ res.item.rarity, res.item.name, #res.item.mods }, { "rare", "Espada da Furia", 3 })
    test.eq(res.item.mods[3], L("attackSpeed", "attackSpeed", 12, "suffix", 2, { lockUses = 0 }))
    test.eq(r.left(), 0)
  end,

  ["a protected line absorbs precisao until its charges run out"] = function()
    local item = sword({ mods = { L("damage", "damagePct", 15, "prefix", 2, { lockUses = 5 }), L("lifeOnHit", "lifeOnHit", 3, "suffix", 2) } })
    for uses = 4, 0, -1 do
      local res = crafting.apply(item, "precisao", { line = 1 }, scripted.raising())
      test.expect(res.ok, res.reason)
      test.eq({ res.item.mods[1].value, res.item.mods[1].lockUses }, { 15, uses })
      item = res.item
    end
    -- now unprotected: remade (damage pool for line 1 on a sword at level 10)
    local r = scripted.new({ { "uniform", 1 }, { "uniform", 6 } })
    local res = crafting.apply(item, "precisao", { line = 1 }, r)
    test.eq(res.item.mods[1], L("attack", "attack", 6, "prefix", 3, { lockUses = 0 }))
    test.eq(res.item.name, "Espada Afiada")
  end,

  ["preservacao, vigor and eco change only the workbench data"] = function()
    local res = crafting.apply(sword(), "preservacao", { line = 2 }, scripted.raising())
    test.eq(res.item.mods[2].lockUses, 5)
    res = crafting.apply(sword(), "vigor", {}, scripted.new({ { "uniform", 2 } }))
    test.eq({ res.item.crafting.baseUpgrades, res.item.crafting.slots }, { { defense = 1 }, 2 })
    res = crafting.apply(sword(), "vigor", { stat = "attack" }, scripted.raising())
    test.eq(res.item.baseUpgrades, { attack = 1 })
    res = crafting.apply(sword({ crafting = crafted({ slots = 1, echoUpgrades = { ["2"] = 1 } }) }), "eco", { line = 2 }, scripted.raising())
    test.eq({ res.item.echoUpgrades, res.item.crafting.slots }, { { ["2"] = 2 }, 0 })
    res = crafting.apply(sword(), "eco", { line = 2.0 }, scripted.raising())
    test.eq(res.item.echoUpgrades, { ["2"] = 1 }, "a whole float names the line")
  end,

  ["lapidacao and caos redraw within the tier"] = function()
    local res = crafting.apply(sword(), "lapidacao", { line = 1 }, scripted.new({ { "uniform", 19 } }))
    test.eq({ res.item.mods[1].value, res.item.mods[1].tier }, { 19, 2 })
    -- no line given: only line 1 has a known tier
    res = crafting.apply(ambiguous(), "lapidacao", {}, scripted.new({ { "uniform", 12 } }))
    test.eq(res.item.mods[1].value, 12)
    res = crafting.apply(sword(), "caos", {}, scripted.new({ { "uniform", 2 }, { "uniform", 2 }, { "uniform", 4 } }))
    test.eq(res.item.mods[2], L("lifeOnHit", "lifeOnHit", 4, "suffix", 2, { lockUses = 0 }))
    local guarded = sword({ mods = { L("damage", "damagePct", 15, "prefix", 2, { lockUses = 2 }), L("lifeOnHit", "lifeOnHit", 3, "suffix", 2) } })
    res = crafting.apply(guarded, "caos", { line = 1 }, scripted.new({ { "uniform", 1 } }))
    test.eq({ res.item.mods[1].value, res.item.mods[1].lockUses }, { 15, 1 }, "mode drawn, protection absorbs")
  end,

  ["renovacao remakes every unprotected line"] = function()
    local h = protectedHelmet(1)
    -- line 2: prefixes of a helmet without the life family (line 1): mana first;
    -- line 3: regen (its one-value tier draws nothing); line 4: attackSpeed
    local r = scripted.new({ { "uniform", 1 }, { "uniform", 20 }, { "uniform", 1 }, { "uniform", 1 }, { "uniform", 10 } })
    local res = crafting.apply(h, "renovacao", {}, r)
    test.expect(res.ok, res.reason)
    test.eq(r.left(), 0)
    local got = {}
    for i, m in ipairs(res.item.mods) do got[i] = { m.id, m.value, m.lockUses } end
    test.eq(got, { { "life", 25, 4 }, { "mana", 20, 0 }, { "regen", 2, 0 }, { "attackSpeed", 10, 0 } })
    test.expect(validation.mods(res.item), "result validates")
  end,

  ["calamidade by its draw"] = function()
    local taken = sword({ mods = { L("damageTaken", "damageTakenPct", -10, "prefix", 4) }, itemLevel = 25,
      base = "steel_armor", name = "Cota de aço da Pele Dura", uid = 11 })
    local cases = {
      { 5, { ok = true, destroyed = true, cost = 4000, outcome = "destroy", message = "O item foi destruído." } },
      { 25, "weaken", function(it) test.eq({ it.mods[1].value, it.crafting.slots }, { -9, 2 }) end },
      { 26, "strengthen", function(it) test.eq({ it.echoUpgrades, it.crafting.slots }, { { ["1"] = 1 }, 2 }) end },
      { 56, "slot", function(it) test.eq(it.crafting.slots, 4) end },
    }
    for _, c in ipairs(cases) do
      local res = crafting.apply(taken, "calamidade", { confirm = true }, scripted.new({ { "uniform", c[1] } }))
      if type(c[2]) == "table" then
        test.eq(res, c[2], "draw " .. c[1])
      else
        test.eq({ res.ok, res.outcome }, { true, c[2] }, "draw " .. c[1])
        c[3](res.item)
      end
    end
    local weak = sword({ mods = { L("damage", "damagePct", 11, "prefix", 2) } })
    local res = crafting.apply(weak, "calamidade", { confirm = true }, scripted.new({ { "uniform", 10 } }))
    test.eq({ res.item.mods[1].value, res.message }, { 11, "A linha foi enfraquecida." }, "stays within its tier")
  end,

  ["transposicao keeps each line's place in its tier"] = function()
    local receiver = sword({ uid = 1, itemLevel = 70, mods = {} })
    local cases = {
      { "top of tier", { L("damage", "damagePct", 20, "prefix", 2) }, { "damage", 80, 6 } },
      { "bottom of tier", { L("damage", "damagePct", 11, "prefix", 2) }, { "damage", 59, 6 } },
      { "one-value tier", { L("skillWeapon", "skill:sword", 1, "suffix", 1, { skill = "sword" }) }, { "skillWeapon", 9, 6 } },
    }
    for _, c in ipairs(cases) do
      local donor = sword({ uid = 2, mods = c[2] })
      local res = crafting.apply(receiver, "transposicao", { donor = donor, confirm = true }, scripted.raising())
      test.expect(res.ok, c[1] .. " " .. tostring(res.reason))
      local m = res.item.mods[1]
      test.eq({ m.id, m.value, m.tier, m.lockUses }, { c[3][1], c[3][2], c[3][3], 0 }, c[1])
      test.expect(res.donorDestroyed)
    end
    local bare, bareDonor = sword({ mods = {} }), sword()
    bare.uid, bareDonor.uid = nil, nil
    local anonymous = crafting.apply(bare, "transposicao", { donor = bareDonor, confirm = true }, scripted.raising())
    test.expect(anonymous.ok, "two items without uid are not one")
    local armor = { uid = 1, base = "steel_armor", rarity = "magic", itemLevel = 70, mods = {} }
    local donor = { uid = 2, base = "leather_armor", rarity = "magic", itemLevel = 25,
      mods = { L("damageTaken", "damageTakenPct", -10, "prefix", 4) } }
    local res = crafting.apply(armor, "transposicao", { donor = donor, confirm = 1 }, scripted.raising())
    test.eq({ res.item.mods[1].value, res.item.mods[1].tier, res.item.name }, { -18, 6, "Cota de aço da Pele Dura" })
  end,
}
