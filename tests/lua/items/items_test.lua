local test = require("test")
local util = require("core.util")
local items = require("core.items")
local compare = require("core.item_compare")

local function line(id, stat, value, kind, extra)
  local l = { id = id, stat = stat, value = value, kind = kind or "prefix" }
  for k, v in pairs(extra or {}) do l[k] = v end
  return l
end

return {
  ["the catalogue has 36 bases with orbs made from the orb list"] = function()
    test.eq(#util.keys(items.BASES), 36)
    test.eq(#items.EQUIPMENT_BASES, 24)
    local sorted = util.copy(items.EQUIPMENT_BASES)
    table.sort(sorted)
    test.eq(items.EQUIPMENT_BASES, sorted, "equipment bases in id order")
    for _, orb in ipairs(items.ORBS) do
      local b = items.BASES["orb_" .. orb.id]
      test.eq({ b.name, b.orb, b.stack, b.class }, { orb.name, orb.id, 100, "orb" }, orb.id)
    end
    test.eq(items.BASES.gold.stack, 100)
    test.expect(items.BASES.potion == nil)
  end,

  ["base, stacking and slot fitting"] = function()
    local cases = {
      { { base = "gold" }, "weapon", true, false },
      { { base = "sword" }, "weapon", false, true },
      { { base = "sword" }, "shield", false, false },
      { { base = "silver_ring" }, "ringLeft", false, true },
      { { base = "silver_ring" }, "ringRight", false, true },
      { { base = "silver_ring" }, "head", false, false },
      { { base = "rope" }, "weapon", false, false },
      { { base = "nope" }, "weapon", false, false },
      { "sword", "weapon", false, false },
      { { base = 7 }, "weapon", false, false },
    }
    for i, c in ipairs(cases) do
      test.eq(items.isStackable(c[1]), c[3], "stackable " .. i)
      test.eq(items.fits(c[1], c[2]), c[4], "fits " .. i)
    end
    test.expect(items.base({ base = "dagger" }) == items.BASES.dagger)
  end,

  ["properties add reinforcements and local lines"] = function()
    local cases = {
      { "attack line and base reinforcement on a dagger",
        { base = "dagger", mods = { line("attack", "attack", 3) }, baseUpgrades = { attack = 1 } },
        { attack = 12, defense = 6, armor = 0, skill = "sword", level = 1 } },
      { "armour line on a jewel",
        { base = "silver_ring", mods = { line("guard", "armor", 2, "suffix") } },
        { armor = 2, level = 1 } },
      { "defense line ignored without base defense",
        { base = "steel_helmet", mods = { line("defense", "defense", 5) } },
        { armor = 4, level = 6 } },
      { "workbench data wins over the mirror",
        { base = "steel_helmet", crafting = { version = 1, slots = 2, baseUpgrades = { armor = 2 } }, baseUpgrades = { armor = 9 } },
        { armor = 6, level = 6 } },
      { "reinforcement of a stat the base lacks",
        { base = "steel_helmet", baseUpgrades = { attack = 4 } },
        { armor = 4, level = 6 } },
      { "required level", { base = "sword", requiredLevel = 12 },
        { attack = 14, defense = 12, armor = 0, skill = "sword", level = 12 } },
      { "unknown base", { base = "nope", mods = { line("attack", "attack", 3) } }, {} },
    }
    for _, c in ipairs(cases) do test.eq(items.properties(c[2]), c[3], c[1]) end
  end,

  ["echo reinforcement strengthens a line by its position"] = function()
    local item = {
      base = "steel_armor",
      mods = { line("life", "maxHealth", 10), line("damageTaken", "damageTakenPct", -10) },
      crafting = { version = 1, slots = 1, echoUpgrades = { ["2"] = 2 } },
    }
    local before = util.copy(item)
    local eff = items.effectiveMods(item)
    test.eq({ eff[1].value, eff[2].value }, { 10, -12 })
    test.eq(item, before, "stored lines unchanged")
    test.eq(items.effectiveMods({ base = "sword", mods = { line("a", "x", 4) }, echoUpgrades = { ["1"] = 3 } })[1].value, 7)
  end,

  ["equippedFor finds the slot's item but never the item itself"] = function()
    local left, right = { uid = 1, base = "silver_ring" }, { uid = 2, base = "gold_ring" }
    local helmet = { uid = 3, base = "steel_helmet" }
    local inv = { equipment = { ringLeft = left, ringRight = right, head = helmet } }
    local cases = {
      { "second ring compares with ringLeft", { uid = 9, base = "silver_ring" }, left },
      { "ring itself", left, nil },
      { "same uid", { uid = 1, base = "silver_ring" }, nil },
      { "helmet", { uid = 4, base = "leather_helmet" }, helmet },
      { "empty slot", { uid = 5, base = "sword" }, nil },
      { "not equipment", { uid = 6, base = "gold" }, nil },
    }
    for _, c in ipairs(cases) do test.expect(compare.equippedFor(inv, c[2]) == c[3], c[1]) end
    test.expect(compare.equippedFor({ equipment = { ringRight = right } }, { base = "gold_ring" }) == right, "ringRight when left empty")
    -- two uid-less items are not one
    local a = { base = "sword" }
    test.expect(compare.equippedFor({ equipment = { weapon = { base = "dagger" } } }, a) ~= nil, "uid-less pair")
    test.expect(compare.equippedFor({ equipment = "x" }, a) == nil)
    test.expect(compare.equippedFor(nil, a) == nil)
  end,

  ["stat texts, percent flags, verdicts and deltas"] = function()
    local cases = {
      { "describe", compare.describe("attack", 14), "Ataque 14" },
      { "describe", compare.describe("damagePct", 5), "+5% de dano" },
      { "describe", compare.describe("damageTakenPct", -4), "-4% de dano recebido" },
      { "describe", compare.describe("skill:sword", 3), "+3 em Espada" },
      { "describe", compare.describe("skill:shielding", 2), "+2 em Escudo" },
      { "describe", compare.describe("mystery", -3), "mystery -3" },
      { "describe", compare.describe("mystery", 3), "mystery +3" },
      { "formatDelta", compare.formatDelta("damagePct", 5), "+5%" },
      { "formatDelta", compare.formatDelta("maxHealth", 3), "+3" },
      { "formatDelta", compare.formatDelta("armor", -2), "-2" },
      { "isPercent", compare.isPercent("damagePct"), true },
      { "isPercent", compare.isPercent("maxHealth"), false },
      { "isPercent", compare.isPercent("critChance"), true },
      { "verdict", compare.verdict("armor", 3, 1), "better" },
      { "verdict", compare.verdict("armor", nil, 1), "worse" },
      { "verdict", compare.verdict("armor", 2, 2), "same" },
      { "verdict", compare.verdict("damageTakenPct", 5, 0), "worse" },
      { "verdict", compare.verdict("damageTakenPct", -5, 0), "better" },
      { "lowerIsBetter", compare.lowerIsBetter("damageTakenPct"), true },
      { "lowerIsBetter", compare.lowerIsBetter("maxHealth"), false },
    }
    for i, c in ipairs(cases) do test.eq(c[2], c[3], c[1] .. " " .. i) end
  end,

  ["compare a sword against a dagger"] = function()
    local sword = { uid = 1, base = "sword", mods = { line("damage", "damagePct", 5) } }
    local dagger = { uid = 2, base = "dagger", mods = { line("lifeOnHit", "lifeOnHit", 2, "suffix") } }
    local r = compare.compare(sword, dagger)
    local got = {}
    for _, row in ipairs(r.rows) do got[#got + 1] = { row.key, row.verdict, row.lost, row.base, row.has, row.hadOther } end
    test.eq(got, {
      { "attack", "better", false, true, true, true },
      { "defense", "better", false, true, true, true },
      { "damagePct", "better", false, false, true, false },
      { "lifeOnHit", "worse", true, false, false, true },
    })
    test.eq({ r.better, r.worse }, { 3, 1 })
    test.eq({ r.byKey.attack.delta, r.byKey.damagePct.percent }, { 6, true })
    test.expect(compare.compare(sword, nil) == nil)
    test.expect(compare.compare(nil, sword) == nil)
  end,

  ["stats sum non-local lines and skip armour at zero"] = function()
    local ring = { base = "gold_ring", mods = {
      line("life", "maxHealth", 10), line("lifePct", "maxHealthPct", 3), line("life", "maxHealth", 5),
      line("skillWeapon", "skill:fist", 1, "suffix", { skill = "fist" }), line("guard", "armor", 0, "suffix"),
    } }
    test.eq(compare.stats(ring), { maxHealth = 15, maxHealthPct = 3, ["skill:fist"] = 1 })
  end,
}
