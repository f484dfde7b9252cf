local test = require("test")
local util = require("core.util")
local items = require("core.items")
local loot = require("core.loot")
local orbs = require("core.orbs")
local crafting = require("core.crafting")
local validation = require("core.crafting_validation")
local monsters = require("core.monsters")
local progression = require("core.progression")
local scripted = require("support.scripted_random")

local function goldOf(drops)
  local stacks, total = {}, 0
  for _, item in ipairs(drops) do
    if item.base == "gold" then
      stacks[#stacks + 1] = item.count
      total = total + item.count
    end
  end
  return stacks, total
end

local function sum(t)
  local n = 0
  for _, v in pairs(t) do n = n + v end
  return n
end

return {
  ["drop constants add up"] = function()
    test.eq(sum(orbs.WEIGHTS), 450)
    test.eq(sum(orbs.CALAMITY), 100)
    test.eq(sum(loot.RARITY_WEIGHTS), 1000)
    test.eq(#util.keys(loot.TABLES), 8)
    for _, kind in ipairs(util.keys(loot.TABLES)) do test.expect(monsters.STATS[kind], kind .. " has stats") end
  end,

  ["the orb roll walks the orb list"] = function()
    local cases = { { 1, "orb_despertar" }, { 100, "orb_despertar" }, { 101, "orb_ascensao" }, { 141, "orb_renovacao" },
      { 191, "orb_precisao" }, { 251, "orb_lapidacao" }, { 311, "orb_caos" }, { 351, "orb_preservacao" },
      { 371, "orb_vigor" }, { 411, "orb_eco" }, { 441, "orb_calamidade" }, { 450, "orb_calamidade" } }
    for _, c in ipairs(cases) do test.eq(orbs.roll(scripted.new({ { "uniform", c[1] } })), c[2], "roll " .. c[1]) end
  end,

  ["rarity weights scale with the bonus"] = function()
    -- bonus 4: 640, 1080, 300, 60 of 2080
    local cases = { { 639 / 2080, "normal" }, { 640 / 2080, "magic" }, { 1719 / 2080, "magic" }, { 1720 / 2080, "rare" },
      { 2020 / 2080, "unique" }, { 0.9999, "unique" } }
    for _, c in ipairs(cases) do
      local f = loot.createFactory(scripted.new({ { "float", c[1] } }))
      test.eq(f.rollRarity(4), c[2], tostring(c[1]))
    end
    test.eq(loot.createFactory(scripted.new({ { "float", 0.7 } })).rollRarity(), "magic", "bonus 1: 0.7 x 1000")
    test.eq(loot.createFactory(scripted.new({ { "float", 0.7 } })).rollRarity(0 / 0), "magic", "NaN bonus reads 1")
    test.eq({ loot.magicFindMultiplier(50), loot.magicFindMultiplier(-20), loot.magicFindMultiplier(0 / 0) }, { 1.5, 1.0, 1.0 })
  end,

  ["the factory makes items, names and uids"] = function()
    test.fails(function() loot.createFactory(scripted.raising()).create("potion", 1) end, "Base de item desconhecida: potion")
    test.fails(function() loot.createFactory(scripted.raising()).unique("nope", 1) end, "Único desconhecido: nope")
    local uids = { { nil, 1 }, { 50, 50 }, { 0, 1 }, { 1.5, 1 }, { "9", 1 }, { 2 ^ 60, 1 }, { 0 / 0, 1 } }
    for _, c in ipairs(uids) do
      local uid = loot.createFactory(scripted.raising(), c[1]).nextUid()
      test.eq({ uid, math.type(uid) }, { c[2], "integer" }, tostring(c[1]))
    end
    local f = loot.createFactory(scripted.raising(), 5)
    local cases = {
      { { "gold", nil, nil, 250 }, { uid = 5, base = "gold", name = "Moedas de ouro", rarity = "normal", itemLevel = 1, mods = util.array(), count = 100 } },
      { { "orb_caos", 3, "normal", 0 / 0 }, { uid = 6, base = "orb_caos", name = "Orb do Caos", rarity = "normal", itemLevel = 3, mods = util.array(), count = 1 } },
      { { "sword", 500, "normal" }, { uid = 7, base = "sword", name = "Espada", rarity = "normal", itemLevel = 100, mods = util.array() } },
      { { "sword", 0 / 0, "unique" }, { uid = 8, base = "sword", name = "Espada", rarity = "normal", itemLevel = 1, mods = util.array() } },
      { { "rope", 7.9 }, { uid = 9, base = "rope", name = "Corda", rarity = "normal", itemLevel = 7, mods = util.array() } },
    }
    for i, c in ipairs(cases) do test.eq(f.create(table.unpack(c[1], 1, 4)), c[2], "case " .. i) end
    -- magic sword: 1 line, prefix first, first prefix, tier 1 of 3, value 2
    local r = scripted.new({ { "uniform", 1 }, { "uniform", 0 }, { "uniform", 1 }, { "uniform", 1 }, { "uniform", 2 } })
    local magic = loot.createFactory(r).create("sword", 12, "magic")
    test.eq({ magic.name, magic.rarity, magic.mods }, { "Espada Afiada", "magic",
      { { id = "attack", stat = "attack", value = 2, kind = "prefix", tier = 1 } } })
    -- rare: three lines and a two-part name drawn last
    r = scripted.new({ { "uniform", 3 } }, progression.createRandom(2))
    local rare = loot.createFactory(r).create("sword", 1, "rare")
    test.eq({ rare.rarity, #rare.mods }, { "rare", 3 })
    test.expect(rare.name:find("^[^ ]+ d[oa] [^ ]+$"), rare.name)
    local u = loot.createFactory(scripted.new({ { "uniform", 14 }, { "uniform", 25 }, { "uniform", 4 }, { "uniform", -17 } })).unique("rat_king_fang", 1)
    test.eq({ u.itemLevel, u.rarity, u.unique, u.flavor, u.name, u.mods[1] },
      { 2, "unique", "rat_king_fang", "O rei caiu. A mordida ficou.", "Presa do Rei Rato",
        { id = "uCrit", stat = "critChance", value = 14, kind = "suffix" } })
    test.eq(loot.createFactory(progression.createRandom(1)).unique("rat_king_fang", 40).itemLevel, 40)
  end,

  -- "Fúria" stands beside "Ruína" and "Vigília" in rare names and is the damage prefix's title.
  ["rare names and the damage prefix spell Fúria with its accent"] = function()
    local f = loot.createFactory(progression.createRandom(7))
    local firsts = {}
    for _ = 1, 400 do firsts[f.create("sword", 1, "rare").name:match("^[^ ]+")] = true end
    test.expect(firsts["Fúria"] and not firsts["Furia"], "first words: " .. table.concat(util.keys(firsts), ", "))
    test.eq(require("core.affixes").BY_ID.damage.title, "da Fúria")
  end,

  ["a base without eligible affixes stays normal"] = function()
    items.BASES.test_stick = { id = "test_stick", name = "Graveto", sprite = "x", class = "tool", slot = "weapon", level = 1 }
    local r = scripted.new({ { "uniform", 2 }, { "uniform", 0 }, { "uniform", 1 } })
    local item = loot.createFactory(r).create("test_stick", 5, "magic")
    test.eq({ item.rarity, item.name, #item.mods, r.left() }, { "normal", "Graveto", 0, 0 })
  end,

  ["without an eligible unique a unique roll makes a rare"] = function()
    local r = scripted.new({ { "float", 0.999 } }, progression.createRandom(3))
    local item = loot.createFactory(r).randomEquipment(1, 1)
    test.eq(item.rarity, "rare")
    test.expect(item.unique == nil)
    r = scripted.new({ { "float", 0.999 }, { "uniform", 1 } }, progression.createRandom(3))
    test.eq(loot.createFactory(r).randomEquipment(5, 1).unique, "rat_king_fang")
  end,

  ["gold drops in stacks of at most 100"] = function()
    local real = progression.createRandom(9)
    local cases = {
      { "goblin with goldFind 50", "goblin", { goldFind = 50 }, { { "float", 0 }, { "uniform", 12 } }, { 18 } },
      { "rat king with goldFind 100", "rat_king", { goldFind = 100 }, { { "float", 0 }, { "uniform", 400 } },
        { 100, 100, 100, 100, 100, 100, 100, 100 } },
      { "no coins make no item", "rat", { goldFind = -100 }, { { "float", 0 }, { "uniform", 4 } }, {} },
      { "huge goldFind is capped", "goblin", { goldFind = 1e7 }, { { "float", 0 }, { "uniform", 2 } }, (function()
        local t = {}
        for i = 1, 100 do t[i] = 100 end
        return t
      end)() },
      { "NaN goldFind reads 0", "goblin", { goldFind = 0 / 0 }, { { "float", 0 }, { "uniform", 7 } }, { 7 } },
      { "missed gold chance", "goblin", {}, { { "float", 0.95 } }, {} },
    }
    for _, c in ipairs(cases) do
      local drops = loot.createFactory(scripted.new(c[4], real)).monster(c[2], 8, c[3])
      test.eq((goldOf(drops)), c[5], c[1])
    end
    -- a bat has no gold: its first float is the item roll
    local r = scripted.new({ { "float", 0.99 }, { "float", 0.99 } })
    test.eq(#loot.createFactory(r).monster("bat", 5), 0)
    test.eq(r.left(), 0)
  end,

  ["drop chances are capped and NaN-safe"] = function()
    local r = scripted.new({ { "float", 0.999 }, { "float", 0.999 }, { "float", 0.999 } })
    test.eq(#loot.createFactory(r).monster("rat", 3, { dropPct = 0 / 0 }), 0, "NaN dropPct reads 0")
    r = scripted.new({ { "float", 0.999 }, { "float", 0.999 }, { "float", 0.999 } })
    test.eq(#loot.createFactory(r).monster("rat", 3, { dropPct = -500 }), 0)
    loot.DROP_RATE = 0 / 0
    r = scripted.new({ { "float", 0 }, { "float", 0 } })
    test.eq(#loot.createFactory(r).monster("bat", 3), 0, "a NaN rate is no certain drop")
  end,

  ["odd item levels never raise"] = function()
    for _, level in ipairs({ 0, 0 / 0, 500, -3, math.huge, "x" }) do
      local f = loot.createFactory(progression.createRandom(4))
      for _ = 1, 20 do
        for _, item in ipairs(f.monster("rat_king", level, { magicFind = 0 / 0 })) do
          test.expect(item.itemLevel >= 1 and item.itemLevel <= 100, tostring(level))
          test.native.toJson(item)
        end
      end
      test.expect(util.isArray(f.monster(nil, level)), "unknown kind uses the default table")
    end
  end,

  ["seed 1 replays each kind's loot at its tier top"] = function()
    local want = test.fixtureJson("fixtures/items/loot_seed1.json")
    local got = {}
    for _, kind in ipairs(util.keys(loot.TABLES)) do
      local f = loot.createFactory(progression.createRandom(1))
      local drops = {}
      for _ = 1, 5 do
        for _, item in ipairs(f.monster(kind, monsters.STATS[kind].tier.max, {})) do drops[#drops + 1] = item end
      end
      got[kind] = drops
    end
    test.eq(got, want)
  end,

  ["ten thousand seeded drops pass the workbench checks"] = function()
    local f = loot.createFactory(progression.createRandom(20260101))
    for n = 1, 10000 do
      local item = f.randomEquipment(1 + n % 100, 1 + n % 5)
      if item.rarity ~= "unique" then
        local prepared = crafting.prepare(item)
        test.expect(validation.mods(prepared), "lines of drop " .. n .. " " .. test.native.toJson(item))
        test.expect(validation.metadata(prepared), "data of drop " .. n)
      end
    end
  end,

  ["loot labels and summaries"] = function()
    local cases = {
      { { base = "orb_caos", name = "Orb do Caos", rarity = "normal" }, nil, "Orb do Caos [raro]" },
      { { base = "gold", name = "Moedas de ouro", count = 3 }, nil, "3 Moedas de ouro" },
      { { base = "short_sword", name = "Espada curta" }, "rare", "Espada curta [raro]" },
      { { base = "dagger", name = "Presa do Rei Rato", rarity = "unique" }, nil, "Presa do Rei Rato [único]" },
      { { base = "dagger", rarity = "magic" }, nil, "dagger [mágico]" },
      { { name = 5, rarity = "legendary", count = 0 / 0 }, nil, "?" },
      { { base = "orb_vigor", name = "Orb do Vigor", count = 2.7 }, nil, "2 Orb do Vigor" },
      { "x", nil, "?" },
    }
    for i, c in ipairs(cases) do test.eq(loot.label(c[1], c[2]), c[3], "label " .. i) end
    test.eq(loot.summarize({}), { items = util.array(), text = "nada", rarity = "normal", highlight = false })
    local s = loot.summarize({ { base = "gold", name = "Moedas de ouro", count = 12 }, { base = "orb_calamidade", name = "Orb da Calamidade", rarity = "normal" } })
    test.eq({ s.text, s.rarity, s.highlight, s.items[2].rarity, s.items[1].count },
      { "12 Moedas de ouro, Orb da Calamidade [raro]", "rare", true, "rare", 12 })
    test.eq({ loot.effectiveRarity({ base = "orb_vigor", rarity = "normal" }), loot.isHighlight("magic"), loot.isHighlight("unique") },
      { "normal", false, true })
  end,
}
