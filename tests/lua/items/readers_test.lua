local test = require("test")
local util = require("core.util")
local items = require("core.items")
local compare = require("core.item_compare")
local affixes = require("core.affixes")
local inventory = require("core.inventory")
local loot = require("core.loot")

-- items as a broken save or a peer could hand them over
local function malformed()
  return {
    { base = "sword", mods = "damage" },
    { base = "sword", mods = { [1] = { id = "damage", stat = "damagePct", value = 5 }, [3] = { stat = "maxHealth", value = 9 } } },
    { base = "sword", mods = { { id = "damage", stat = "damagePct", value = "5" } } },
    { base = "steel_helmet", mods = { { id = "armor", stat = "armor", value = 0 / 0, tier = 0 / 0 } } },
    { base = "steel_helmet", mods = { { stat = "armor", value = 1e300 }, { stat = "maxHealth", value = math.maxinteger } } },
    { base = "gold_ring", mods = { { stat = "maxHealth", value = 1e6, tier = math.huge }, { stat = 7, value = 3 } } },
    { base = "gold_ring", mods = { { stat = "odd", value = 2, text = "%s%s" }, { stat = "odd2", value = 2, text = "%99999d" } } },
    { base = "sword", mods = { { id = "skillWeapon", stat = "skill:sword", value = 2 } } },
    { base = "dagger", rarity = "legendary", name = 12 },
    { base = "gold", count = 0 / 0 },
    { base = "gold", count = 1e300, name = {} },
    { base = "sword", requiredLevel = 0 / 0, baseUpgrades = { attack = 0 / 0, defense = "2" }, echoUpgrades = { ["1"] = 1e300 },
      mods = { { id = "damage", stat = "damagePct", value = 4 } } },
    { base = "sword", crafting = "x", baseUpgrades = 5 },
    { base = 3, mods = { "x" } },
    "sword",
    7,
  }
end

return {
  ["every reader takes a malformed item"] = function()
    local list = malformed()
    local readers = {
      properties = function(item) return items.properties(item) end,
      effectiveMods = function(item) return items.effectiveMods(item) end,
      stats = function(item) return compare.stats(item) end,
      compare = function(item) return compare.compare(item, list[1]) end,
      compareBack = function(item) return compare.compare(list[5], item) end,
      describe = function(item)
        local out = {}
        for stat, value in pairs(compare.stats(item)) do out[#out + 1] = compare.describe(stat, value) end
        if type(item) == "table" and type(item.mods) == "table" then
          for _, m in ipairs(item.mods) do out[#out + 1] = affixes.describe(m) end
        end
        return out
      end,
      label = function(item) return loot.label(item) end,
      summarize = function() return loot.summarize(list) end,
      bonus = function(item)
        local inv = inventory.create()
        for _, slot in ipairs(items.SLOTS) do inv.equipment[slot] = item end
        return inventory.bonus(inv)
      end,
    }
    for i, item in ipairs(list) do
      for name, read in pairs(readers) do
        local ok, result = pcall(read, item)
        test.expect(ok, name .. " raised on item " .. i .. ": " .. tostring(result))
        local fine, err = pcall(test.native.toJson, result)
        test.expect(fine, name .. " result of item " .. i .. " does not serialise: " .. tostring(err))
      end
    end
  end,

  ["malformed values do not count"] = function()
    local list = malformed()
    test.eq(compare.stats(list[5]), { armor = 4 }, "huge values skipped")
    test.eq(compare.stats(list[6]), { maxHealth = 1e6 }, "1e6 still counts")
    test.eq(items.properties(list[12]), { attack = 14, defense = 12, armor = 0, skill = "sword", level = 7 })
    test.eq(items.effectiveMods(list[12])[1].value, 4)
    test.eq(items.effectiveMods(list[4]), util.array(), "NaN line dropped")
    test.eq(items.effectiveMods(list[6])[1].tier, nil, "unserialisable field dropped from the copy")
    test.eq(compare.describe("skill:sword", 2), "+2 em Espada")
    test.eq(affixes.describe(list[8].mods[1]), "+2 em Espada")
    test.eq(loot.label(list[9]), "dagger")
    test.eq(loot.label(list[11]), "1e+300 gold")
  end,
}
