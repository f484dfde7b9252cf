local test = require("test")
local util = require("core.util")

local function build(catalog)
  return test.host().call("view.item_gallery", "build", catalog)
end

return {
  ["the gallery needs an atlas and every base's sprite"] = function()
    local index = test.fixtureJson("fixtures/periphery/atlas.json")
    test.fails(function() build({ sprites = index.sprites }) end, "Atlas obrigatório para a galeria")
    test.fails(function() build({ atlas = index.atlas }) end, "Atlas obrigatório para a galeria")
    index.sprites.td_items_weapon_dagger = nil
    test.fails(function() build(index) end, "Sprite ausente: td_items_weapon_dagger")
  end,

  ["two builds over the real index are equal"] = function()
    local index = test.fixtureJson("fixtures/periphery/atlas.json")
    local first, second = build(index), build(index)
    test.eq(first, second)
    test.eq({ first.version, first.sampleLevel, first.sampleSeed, first.atlas },
      { 1, 10, 20261016, { src = "../src/design/assets/atlas.png", width = 1024, height = 480 } })
    local counts = {}
    for _, b in ipairs(first.bases) do counts[b.category] = (counts[b.category] or 0) + 1 end
    test.eq(counts, { weapon = 8, shield = 2, armour = 10, jewelry = 4, consumable = 11, currency = 1 })
    local sword
    for _, b in ipairs(first.bases) do
      if b.id == "sword" then sword = b end
    end
    test.eq(sword.sprite, { id = "td_items_weapon_sword", rect = { x = 912, y = 32, w = 16, h = 16 } })
    test.eq(sword.variants, { "td_items_weapon_sword" })
    local ids = {}
    for _, it in ipairs(first.items) do
      ids[it.id] = true
      test.expect(#it.lines > 0 and it.lines[1].text == it.item.name, it.id .. " opens with its name")
    end
    test.expect(ids["sword:normal"] and ids["sword:rare"] and ids["gold:normal"] and not ids["gold:magic"], "samples")
    test.expect(ids["unique:masters_edge"], "uniques")
    test.eq(#first.rules, 12)
    for _, a in ipairs(first.affixes) do
      test.expect(not a.text:find("%%", 1, true), a.id .. " has no format left")
    end
  end,
}
