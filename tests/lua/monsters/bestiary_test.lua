local test = require("test")
local util = require("core.util")
local bestiary = require("core.bestiary")

local function killsTo(state, species, n, drops)
  local reports = {}
  for _ = 1, n do
    local r = bestiary.record(state, species, drops)
    if r then reports[#reports + 1] = r end
  end
  return reports
end

return {
  ["thresholds scale with the species' experience"] = function()
    local cases = {
      { "rat", { 1, 10, 30, 100 }, 500 }, { "spider", { 1, 6, 16, 52 }, 260 }, { "bat", { 1, 6, 18, 60 }, 298 },
      { "wolf", { 1, 4, 12, 39 }, 192 }, { "goblin", { 1, 3, 9, 30 }, 150 }, { "skeleton", { 1, 3, 7, 24 }, 117 },
      { "giant_spider", { 1, 2, 3, 4 }, 20 }, { "rat_king", { 1, 2, 3, 4 }, 20 }, { "ghost", { 1, 10, 30, 100 }, 500 },
    }
    for _, c in ipairs(cases) do
      local t, step = bestiary.thresholds(c[1])
      test.eq({ t, step }, { c[2], c[3] }, c[1])
    end
  end,

  ["progress gives tier, legend and the next goal"] = function()
    local cases = {
      { "rat", 0, { 0, 0, 1 } }, { "rat", 1, { 1, 0, 10 } }, { "rat", 9.9, { 1, 0, 10 } }, { "rat", 10, { 2, 0, 30 } },
      { "rat", 100, { 4, 0, 600 } }, { "rat", 599, { 4, 0, 600 } }, { "rat", 600, { 5, 1, 1100 } },
      { "rat_king", 4, { 4, 0, 24 } }, { "rat_king", 24, { 5, 1, 44 } },
      { "rat", -3, { 0, 0, 1 } }, { "rat", 0 / 0, { 0, 0, 1 } }, { "rat", math.huge, { 0, 0, 1 } }, { "rat", 1e15, { 5, 1999999999, 1000000000100 } },
    }
    for _, c in ipairs(cases) do
      test.eq({ bestiary.progress(c[1], c[2]) }, c[3], c[1] .. " " .. tostring(c[2]))
    end
  end,

  ["kills reach one tier each and rewards are claimed once"] = function()
    local s = bestiary.new()
    local first = bestiary.record(s, "rat", { "gold" })
    test.eq(first, { species = "rat", from = 0, tier = 1, fromLegend = 0, legend = 0, kills = 1 })
    test.eq(bestiary.claim(s, "rat"), { { tier = 1, gold = 10, text = "10 moedas de ouro" } })
    test.eq(bestiary.claim(s, "rat"), util.array(), "claimed once")
    test.eq(#killsTo(s, "rat", 8), 0)
    test.eq(bestiary.record(s, "rat").tier, 2)
    test.eq(bestiary.claim(s, "rat")[1].gold, 40)

    local king = bestiary.new()
    local tiers = {}
    for _, r in ipairs(killsTo(king, "rat_king", 24)) do tiers[#tiers + 1] = r.tier end
    test.eq(tiers, { 1, 2, 3, 4, 5 })
    test.eq(bestiary.tierOf(king, "rat_king"), 5)

    -- a loaded state with kills and nothing claimed claims every tier reached at once
    local loaded = bestiary.new({ rat_king = { kills = 4, claimed = 0 } })
    local got = {}
    for _, r in ipairs(bestiary.claim(loaded, "rat_king")) do got[#got + 1] = r.tier end
    test.eq(got, { 1, 2, 3, 4 })
    test.eq(bestiary.save(loaded).rat_king.claimed, 15)
    test.eq(bestiary.claim(loaded, "wolf"), util.array())
    test.eq(bestiary.record(loaded, "ghost"), nil, "unknown species gain nothing")
    test.eq(bestiary.kills(loaded, "ghost"), 0)
  end,

  ["rewards: gold scale, orbs fixed per species and tier, titles"] = function()
    test.eq(bestiary.reward("rat", 4), { tier = 4, gold = 300, orb = "orb_renovacao", orbCount = 2,
      title = "Caça-Ratos", text = "300 moedas de ouro, 2 Orb da Renovação, título \"Caça-Ratos\"" })
    test.eq(bestiary.reward("rat_king", 5).title, "Lenda do Trono")
    test.eq(bestiary.reward("goblin", 3).orbCount, 1)
    local gold = {}
    for _, s in ipairs({ "rat", "spider", "bat", "wolf", "goblin", "skeleton", "giant_spider", "rat_king" }) do
      gold[#gold + 1] = bestiary.rewardGold(s, 1)
    end
    test.eq(gold, { 10, 20, 20, 30, 50, 70, 100, 100 })
    test.eq({ bestiary.titleFor("rat", 3), bestiary.titleFor("wolf", 4), bestiary.reward("rat", 6) },
      { nil, "Caçador de Lobos", nil })
    local s = bestiary.new({ wolf = { kills = 39 }, rat = { kills = 600 } })
    bestiary.claim(s, "wolf")
    bestiary.claim(s, "rat")
    test.eq(bestiary.titles(s), { "Caça-Ratos", "Terror dos Ratos", "Caçador de Lobos" })
  end,

  ["mastery boosts damage with a carried fraction and the global experience"] = function()
    local s = bestiary.new({ rat = { kills = 100 } })
    local hits = {}
    for i = 1, 4 do hits[i] = bestiary.boostDamage(s, "rat", 4) end
    test.eq(hits, { 4, 4, 5, 4 })
    test.eq({ bestiary.boostDamage(s, "wolf", 4), bestiary.boostDamage(s, "rat", 0),
      bestiary.boostDamage(s, "rat", -2) }, { 4, 0, -2 })
    test.expect(bestiary.boostDamage(s, "rat", 0 / 0) ~= bestiary.boostDamage(s, "rat", 0 / 0), "NaN passes")
    test.eq(bestiary.boostDamage(s, "rat", math.huge), math.huge)

    local all = {}
    for _, sp in ipairs({ "rat", "spider", "bat", "wolf", "goblin", "skeleton", "giant_spider", "rat_king" }) do
      local t = bestiary.thresholds(sp)
      all[sp] = { kills = t[4] }
    end
    all.rat.kills = 100 + 500 * 12
    local full = bestiary.new(all)
    test.eq(bestiary.bonusView(full), { xp = 4.0, xpMax = 25, dominated = 8, legendMarks = 12,
      damagePctPerSpecies = 10, dropPctPerMark = 2, dropPctMax = 20 })
    test.eq({ bestiary.dropPct(full, "rat"), bestiary.dropPct(full, "wolf"), bestiary.damagePct(full, "wolf") },
      { 20, 0, 10 })
    test.eq(bestiary.view(full).rat, { kills = 6100, tier = 5, legend = 12, next = 6600 })
  end,

  ["saved data is cleaned, never refused"] = function()
    local saved = {
      rat = { kills = 12.7, claimed = 3, seenDrops = { "gold", "dagger", "gold", "nope", 5 } },
      wolf = { kills = -4, claimed = 99 },
      bat = { kills = 0, seenDrops = { "orb_caos" } },
      ghost = { kills = 3 },
      [""] = { kills = 1 },
      [string.rep("x", 33)] = { kills = 1 },
      ["a\1"] = { kills = 1 },
      ["\255"] = { kills = 1 },
      goblin = "nope",
      skeleton = { kills = 1e30, claimed = 0 / 0 },
    }
    test.eq(bestiary.save(bestiary.new(saved)), {
      rat = { kills = 12, claimed = 3, seenDrops = { "gold", "dagger" } },
      bat = { kills = 0, claimed = 0, seenDrops = { "orb_caos" } },
      ghost = { kills = 3, claimed = 0, seenDrops = util.array() },
      skeleton = { kills = 1000000000000, claimed = 0, seenDrops = util.array() },
    })
    for _, bad in ipairs({ nil, 5, "x" }) do test.eq(bestiary.save(bestiary.new(bad)), {}) end

    local many = {}
    for i = 1, 300 do many[string.format("s%03d", i)] = { kills = i } end
    many.s001.seenDrops = {}
    for i = 1, 100 do many.s001.seenDrops[i] = ({ "gold", "dagger", "rope" })[i % 3 + 1] end
    local kept = bestiary.save(bestiary.new(many))
    local names = {}
    for k in pairs(kept) do names[#names + 1] = k end
    table.sort(names)
    test.eq({ #names, names[1], names[256] }, { 256, "s001", "s256" })
    test.eq(#kept.s001.seenDrops, 3)

    -- records keep at most 64 distinct seen bases, and the kill count its cap
    local s = bestiary.new({ rat = { kills = 1e12 } })
    bestiary.record(s, "rat", { { base = "sword" }, "club", "club", "nope" })
    test.eq(bestiary.save(s).rat, { kills = 1000000000000, claimed = 0, seenDrops = { "sword", "club" } })
  end,

  ["the loot preview matches the factory's chances at each drop rate"] = function()
    local loot = require("core.loot")
    local want = test.fixtureJson("fixtures/monsters/rat_loot.json")
    local s = bestiary.new({ rat = { kills = 30, seenDrops = want.seen } })
    test.eq(bestiary.lootTable("rat", s), want.rate1)
    loot.DROP_RATE = 2
    test.eq(bestiary.lootTable("rat", s), want.rate2)
    loot.DROP_RATE = 0 / 0
    test.eq(bestiary.lootTable("rat", s), util.array(), "no usable drop rate, no rows")
  end,

  ["boss tables preview their rolls and leave fixed uniques out"] = function()
    local rows = bestiary.lootTable("rat_king", bestiary.new())
    local byBase = {}
    for _, r in ipairs(rows) do byBase[r.unique or r.base] = r end
    test.eq({ byBase.gold.chanceMin, byBase.gold.chanceMax, byBase.gold.countMax }, { 100.0, nil, 400 })
    -- two orb rolls at chance 1: despertar 1 - (1 - 100/450)^2
    test.eq(byBase.orb_despertar.chanceMin, 39.51)
    test.expect(byBase.bone_crown and byBase.bone_crown.rarity == "unique", "uniques of the item level")
    test.expect(byBase.masters_edge == nil, "uniques above the item level are left out")
    test.expect(byBase.sword and byBase.sword.rarities, "bases up to the item level")
    for _, r in ipairs(rows) do test.eq(r.seen, false, r.base) end
  end,

  ["a sheet reveals what the tier has unlocked"] = function()
    local s = bestiary.new({
      rat = { kills = 9, claimed = 1, seenDrops = { "orb_caos", "dagger" } },
      wolf = { kills = 12, claimed = 7 },
      bat = { kills = 0, seenDrops = { "gold" } },
    })
    test.eq({ bestiary.sheet(s, "ghost") }, { nil, "unknown-species" })
    test.eq({ bestiary.sheet(s, 5) }, { nil, "unknown-species" })
    test.eq({ bestiary.sheet(s, "spider") }, { nil, "unseen" })
    test.eq({ bestiary.sheet(s, "bat") }, { nil, "unseen" })

    local rat = bestiary.sheet(s, "rat")
    test.eq({ rat.species, rat.name, rat.sprite, rat.tier, rat.tierName, rat.kills, rat.legend, rat.nextAt,
      rat.hp, rat.speed }, { "rat", "Rato", "rat", 1, "Avistado", 9, 0, 10, 20, 134 })
    test.eq({ rat.experience, rat.attacks, rat.voices, rat.loot }, {})
    test.eq(rat.seenDrops, { { base = "orb_caos", name = "Orb do Caos", rarity = "rare" },
      { base = "dagger", name = "Adaga", rarity = "normal" } })
    test.eq(rat.rewards[1], { tier = 1, claimed = true, text = "10 moedas de ouro" })
    test.eq(rat.rewards[2].claimed, false)
    test.eq(#rat.rewards, 5)
    test.eq(rat.bonuses, { damagePct = 0, dropPct = 0 })

    local wolf = bestiary.sheet(s, "wolf")
    test.eq({ wolf.tier, wolf.experience, wolf.resistances, wolf.attacks, wolf.voices },
      { 3, 18, { armor = 1, defense = 1 }, { { name = "melee", intervalMs = 2000, max = 17 } },
        { "Grrrrr...", "Yoooohhuuuu!" } })
    test.eq(wolf.seenDrops, nil)
    test.eq(wolf.loot, bestiary.lootTable("wolf", s))
    test.eq({ bestiary.label("rat"), bestiary.label("rat_king"), bestiary.label("giant_spider") },
      { "Rato", "Rato Rei", "Aranha Gigante" })
    test.eq({ bestiary.titleFor("ghost", 4), bestiary.titleFor("ghost", 5) }, { "Caçador de ghost", "Lenda de ghost" })
  end,
}
