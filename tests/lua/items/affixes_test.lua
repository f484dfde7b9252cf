local test = require("test")
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")
local uniques = require("core.uniques")
local scripted = require("support.scripted_random")

local function ids(list)
  local out = {}
  for i, a in ipairs(list) do out[i] = a.id end
  return out
end

return {
  ["the lists hold 52 affixes and 14 uniques with sound data"] = function()
    test.eq(#affixes.LIST, 52)
    test.eq(#uniques.LIST, 14)
    for _, a in ipairs(affixes.LIST) do
      test.expect(affixes.BY_ID[a.id] == a, a.id)
      test.expect(#a.tiers == (a.uniqueOnly and 1 or 6), a.id .. " tiers")
      for t, tier in ipairs(a.tiers) do
        test.expect(tier.min <= tier.max, a.id .. " tier " .. t)
        test.expect(t == 1 or tier.level > a.tiers[t - 1].level, a.id .. " tier levels rise")
      end
      test.expect(a.text:find("%d", 1, true) ~= nil, a.id .. " text")
      test.eq(a.weight == 0, a.uniqueOnly == true, a.id .. " weight")
    end
    for _, u in ipairs(uniques.LIST) do
      test.expect(uniques.BY_ID[u.id] == u, u.id)
      test.expect(items.BASES[u.base] and items.BASES[u.base].slot, u.id .. " base")
      local cost = false
      for _, m in ipairs(u.mods) do
        local a = affixes.BY_ID[m.affix]
        test.expect(a ~= nil, u.id .. " affix " .. tostring(m.affix))
        test.expect(m.min <= m.max, u.id .. " range " .. m.affix)
        local harmful = uniques.HARMFUL_WHEN_POSITIVE[a.stat] and m.max > 0 or (not uniques.HARMFUL_WHEN_POSITIVE[a.stat] and m.min < 0)
        cost = cost or harmful
      end
      test.expect(cost, u.id .. " has a cost line")
    end
  end,

  ["a wooden shield at level 1 rolls its own prefixes and suffixes"] = function()
    local shield = items.BASES.wooden_shield
    test.eq(ids(affixes.eligible(shield, 1, "prefix")),
      { "life", "damage", "defense", "lifePct", "manaPct", "blockCharges", "damageTaken", "thorns" })
    test.eq(ids(affixes.eligible(shield, 1, "suffix")),
      { "regen", "skillShielding", "blockRegen", "fireResist", "coldResist", "lightningResist", "poisonResist", "arcaneResist" })
  end,

  ["families exclude across kinds and skill affixes follow the weapon"] = function()
    local sword, club = items.BASES.sword, items.BASES.club
    local swordSuffixes = ids(affixes.eligible(sword, 1, "suffix"))
    test.expect(util.includes(swordSuffixes, "skillSword") and util.includes(swordSuffixes, "skillWeapon"))
    test.expect(not util.includes(ids(affixes.eligible(club, 1, "suffix")), "skillSword"))
    local taken = {}
    affixes.markTaken(taken, affixes.BY_ID.skillSword)
    local after = ids(affixes.eligible(sword, 1, "suffix", taken))
    test.expect(not util.includes(after, "skillWeapon") and not util.includes(after, "skillSword"))
    local helmTaken = {}
    affixes.markTaken(helmTaken, affixes.BY_ID.armor)
    test.expect(affixes.isTaken(helmTaken, affixes.BY_ID.guard), "guard shares the armor family")
    -- unique-only affixes have no family: only the id marks them
    local u = {}
    affixes.markTaken(u, affixes.BY_ID.uCrit)
    test.eq(u, { uCrit = true })
    test.expect(not affixes.isTaken(u, affixes.BY_ID.critChance))
  end,

  ["statFor resolves the weapon skill"] = function()
    local cases = {
      { "skillWeapon", "sword", "skill:sword", "sword" },
      { "skillWeapon", "silver_ring", "skill:fist", "fist" },
      { "skillShielding", "wooden_shield", "skill:shielding", "shielding" },
      { "life", "sword", "maxHealth", nil },
    }
    for _, c in ipairs(cases) do
      local stat, skill = affixes.statFor(affixes.BY_ID[c[1]], items.BASES[c[2]])
      test.eq({ stat, skill }, { c[3], c[4] }, c[1] .. " on " .. c[2])
    end
  end,

  ["tiers unlock with the item level"] = function()
    local life = affixes.BY_ID.life
    local cases = { { 4, 1 }, { 5, 2 }, { 69, 5 }, { 70, 6 }, { 100, 6 }, { 0, 1 }, { 0 / 0, 1 }, { math.huge, 1 } }
    for _, c in ipairs(cases) do test.eq(affixes.bestTier(life, c[1]), c[2], "level " .. tostring(c[1])) end
    test.eq(#affixes.eligible(items.BASES.sword, 0 / 0, "prefix"), #affixes.eligible(items.BASES.sword, 1, "prefix"))
  end,

  ["pick walks the weights"] = function()
    local list = { { id = "a", weight = 100 }, { id = "b", weight = 50 } }
    local cases = {
      { "roll 100 picks the first", list, { { "uniform", 100 } }, "a" },
      { "roll 101 picks the second", list, { { "uniform", 101 } }, "b" },
      { "non-number weight reads the default", { { id = "a", weight = "x" }, { id = "b", weight = 1 } }, { { "uniform", 101 } }, "b" },
      { "negative weight reads 0", { { id = "a", weight = -5 }, { id = "b", weight = 2 } }, { { "uniform", 1 } }, "b" },
      { "zero total draws nothing", { { id = "a", weight = 0 } }, {}, nil },
      { "empty list draws nothing", {}, {}, nil },
    }
    for _, c in ipairs(cases) do
      local r = scripted.new(c[3])
      local got = affixes.pick(c[2], r)
      test.eq(got and got.id, c[4], c[1])
      test.eq(r.left(), 0, c[1] .. " used its draws")
    end
  end,

  ["describe formats lines safely"] = function()
    local cases = {
      { { id = "damage", stat = "damagePct", value = 5 }, "+5% de dano" },
      { { id = "damageTaken", stat = "damageTakenPct", value = -4 }, "-4% de dano recebido" },
      { { id = "skillWeapon", stat = "skill:sword", value = 2, skill = "sword" }, "+2 em Espada" },
      { { id = "skillWeapon", stat = "skill:axe", value = 2 }, "+2 em Machado" },
      { { id = "skillWeapon", stat = "skill:spear", value = 2, skill = "spear" }, "+2 em spear" },
      { { id = "life", stat = "maxHealth", value = 2.5 }, "+3 de vida máxima" },
      { { id = "nope", value = -7 }, "7" },
      { { id = "nope", value = 3, text = "+%d de sorte %%" }, "+3 de sorte %" },
      { { value = 3, text = "+%d em %s", stat = "skill:club" }, "+3 em Clava" },
      { { value = 3, text = "+%d em %s" }, "+3 em " },
      { { value = 3, text = "%s%s" }, "3" },
      { { value = 3, text = "%99999d" }, "3" },
      { { value = 3, text = "%s %d" }, "3" },
      { { value = 3, text = "%d %d" }, "3" },
      { { value = 3, text = 12 }, "3" },
      { { value = 0 / 0 }, "0" },
      { { value = "5" }, "0" },
      { { value = math.maxinteger }, "0" },
      { "not a table", "0" },
    }
    for i, c in ipairs(cases) do test.eq(affixes.describe(c[1]), c[2], "case " .. i) end
  end,

  ["uniques become eligible at their level"] = function()
    test.eq(#uniques.eligible(1), 0)
    test.eq(ids(uniques.eligible(3)), { "rat_king_fang", "woven_web" })
    test.eq(#uniques.eligible(100), 14)
    test.eq(#uniques.eligible(0 / 0), 0)
  end,
}
