local test = require("test")
local util = require("core.util")
local vocabulary = require("support.vocabulary")

local function labels()
  vocabulary.load(vocabulary.fixture(test))
  return require("core.data.labels")
end

local SECTIONS = { "grounds", "walls", "doodads", "creatures" }

return {
  ["labels from ids and slices"] = function()
    local L = labels()
    local cases = {
      { "head noun", L.labelFromId("floor-grass"), "Chão de grama" },
      { "orientation moves to the end", L.labelFromId("door-stone-h"), "Porta de pedra (horizontal)" },
      { "one word", L.labelFromId("weapon"), "Arma" },
      { "unknown token stays", L.labelFromId("floor-zzz"), "Chão de zzz" },
      { "nothing left gives the raw id", L.labelFromId("pack-full"), "Pack-full" },
      { "material ends the label", L.labelFromId("big-iron"), "Grande de ferro" },
      { "plain words", L.labelFromId("big-red"), "Grande vermelha" },
      { "letters and digits", L.labelFromId("torch1"), "Tocha 1" },
      { "unknown letters and digits", L.labelFromId("zz9"), "Zz9" },
      { "vanishing tokens", L.labelFromId("td-world-grass"), "Grama" },
      { "false counts as empty", L.labelFromId("old-grass"), "Grama" },
      { "utf-8 first letter", L.labelFromId("water"), "Água" },
      { "orientations joined", L.labelFromId("wall-n-e"), "Parede (norte leste)" },
      { "translated head", L.labelFromId("chão-grass"), "Chão de grama" },
      { "trimmed", L.labelFromId("  weapon "), "Arma" },
      { "empty", L.labelFromId(""), "" },
      { "nil", L.labelFromId(nil), "" },
      { "table", L.labelFromId({}), "" },
      { "slice", L.labelFromSlice("td_world_floor_grass_a"), "Chão de grama" },
      { "slice with png", L.labelFromSlice("td_world_floor_grass_a.PNG"), "Chão de grama" },
      { "slice number", L.labelFromSlice("pack-floor_grass_b-12"), "Chão de grama" },
      { "slice group", L.labelFromSlice("tiny_dungeon_fx_weapon"), "Arma" },
      { "slice opening", L.labelFromSlice("native/td_world_door_stone_opening"), "Porta de pedra" },
      { "slice nil", L.labelFromSlice(nil), "" },
      { "translate", L.translateToken("FLOOR"), "Chão" },
      { "translate empty", L.translateToken("td"), "" },
      { "translate unknown", L.translateToken("Zap"), "Zap" },
      { "capitalize ç", L.capitalize("ção"), "Ção" },
      { "capitalize other", L.capitalize("ßa"), "ßa" },
      { "lower is ascii", L.lower("ÁGUA"), "Á" .. "gua" },
    }
    for _, c in ipairs(cases) do test.eq(c[2], c[3], c[1]) end
  end,

  ["catalog builders"] = function()
    local L = labels()
    local catalog = {
      grounds = { a = { label = "Mantido" }, b = { label = "" } },
      doodads = { ["pack-floor-grass-a"] = {} },
      walls = { ["-"] = {} },
    }
    L.fillLabels(catalog)
    test.eq(catalog.grounds.a.label, "Mantido")
    test.eq(catalog.grounds.b.label, "B")
    test.eq(catalog.doodads["pack-floor-grass-a"].label, "Chão de grama")
    test.eq(catalog.walls["-"].label, "-", "an empty label falls back to the key")

    local built = L.buildPackCatalog({
      grounds = { grass = { slices = { "g1", "g2" }, anim = true, blocking = false } },
      walls = { stone = { h = { "h1", "h2" }, v = { "v1" } } },
      doodads = { torch = { slices = { "t1", "t2" }, anim = true, layer = "top", hidden = true, door = 0 },
        rock = { items = { "r1" }, anim = true } },
      creatures = { rat = "td_monsters_rat" },
    })
    test.eq(built.grounds["pack-full-ground-grass"], { vesk = "pack-full-ground-grass", z = 0, items = { "g1", "g2" },
      friends = util.array(), borders = util.array(), anim = true, frameMs = 380, label = "Grama" })
    test.eq(built.walls["pack-full-wall-stone"], { vesk = "pack-full-wall-stone", friends = util.array(), horizontal = "h1",
      vertical = "v1", variants = { horizontal = { "h1", "h2" }, vertical = { "v1" } }, label = "Parede de pedra" })
    test.eq(built.doodads["pack-full-torch"], { items = { "t1", "t2" }, anim = true, frameMs = 220,
      rule = { layer = "top" }, label = "Tocha", hidden = true })
    test.eq(built.doodads["pack-full-rock"], { items = { "r1" }, label = "Rock" }, "one frame is no animation")
    test.eq(built.hidden, { "pack-full-torch" })
    test.eq(built.creatures["pack-full-rat"], { name = "rat", outfit = "td_monsters_rat", w = 1, h = 1, label = "Rat" })
    test.eq(test.native.toJson(L.buildPackCatalog(nil).hidden), "[]")
  end,

  ["every catalog key has a label"] = function()
    local docs = { require("core.assets"), vocabulary.fixture(test) }
    for _, doc in ipairs(docs) do
      local catalog = type(doc) == "table" and doc.catalog or nil
      if type(catalog) == "table" then
        vocabulary.load(doc)
        local L = require("core.data.labels")
        for _, name in ipairs(SECTIONS) do
          local section = catalog[name]
          if type(section) == "table" then
            for _, key in ipairs(util.keys(section)) do
              local a, b = L.labelFromId(key), L.labelFromSlice(key)
              test.expect(type(a) == "string" and a ~= "", "labelFromId of " .. key)
              test.expect(type(b) == "string" and b ~= "", "labelFromSlice of " .. key)
            end
          end
        end
      end
    end
  end,
}
