local test = require("test")
local util = require("core.util")
local vocabulary = require("support.vocabulary")

-- The label and group rules run over the small fixture catalog; apply and
-- restore over the built-in one.
local function fixture()
  vocabulary.load(test.fixtureJson("fixtures/movement/catalog.json"))
  return require("core.data.entities")
end

local DROPPED = {}
local ACCENTED = string.rep("á", 70)

local function lcg(seed)
  local s = seed
  return function(n)
    s = (s * 1103515245 + 12345) % 2147483648
    return s % n + 1
  end
end

return {
  ["coercion keeps or drops each field value"] = function()
    local E = require("core.data.entities")
    local cases = {
      { "creature", "maxHealth", 0, 1 },
      { "creature", "maxHealth", 2.5, 3 },
      { "creature", "maxHealth", 1e9, 100000 },
      { "creature", "maxHealth", 1e300, 100000 },
      { "creature", "maxHealth", -5, 1 },
      { "creature", "maxHealth", 0 / 0, DROPPED },
      { "creature", "maxHealth", math.huge, DROPPED },
      { "creature", "maxHealth", "20", DROPPED },
      { "creature", "maxHealth", true, DROPPED },
      { "creature", "behavior", "chase", "chase" },
      { "creature", "behavior", "flee", DROPPED },
      { "creature", "outfit", "  rat_outfit\n", "rat_outfit" },
      { "ground", "label", "  Grama \t", "Grama" },
      { "ground", "label", ACCENTED, string.rep("á", 60) },
      { "ground", "label", "ok\xff", DROPPED },
      { "ground", "label", 5, DROPPED },
      { "ground", "label", " \t\n ", DROPPED },
      { "item", "appearance", "", DROPPED },
      { "ground", "label", string.rep("a", 59) .. "  b", string.rep("a", 59) },
      { "ground", "group", "path", "path" },
      { "ground", "group", "teleport", DROPPED },
      { "ground", "blocking", false, false },
      { "ground", "blocking", 0, DROPPED },
      { "ground", "appearance", string.rep("x", 90), string.rep("x", 80) },
      { "item", "group", "teleport", "teleport" },
      { "item", "group", "interface", DROPPED },
      { "item", "layer", "top", "top" },
      { "item", "layer", "middle", DROPPED },
      { "item", "door", true, true },
      { "item", "light", { intensity = 6.4, color = 16756768, extra = 1 }, { intensity = 6, color = 16756768 } },
      { "item", "light", { intensity = 300, color = -1 }, { intensity = 255, color = 0 } },
      { "item", "light", { intensity = 6 }, DROPPED },
      { "item", "light", { intensity = 6, color = "red" }, DROPPED },
      { "item", "light", { intensity = 0 / 0, color = 1 }, DROPPED },
      { "item", "light", util.array({ 6, 1 }), DROPPED },
      { "item", "description", string.rep("d", 700), string.rep("d", 600) },
    }
    for _, c in ipairs(cases) do
      local kind, field, value, want = c[1], c[2], c[3], c[4]
      local entry = E.normalizeEntity(kind, { [field] = value })
      local got = entry and entry[field]
      local name = kind .. "." .. field .. " = " .. tostring(value)
      if want == DROPPED then
        test.eq(entry, nil, name .. " is dropped")
      else
        test.eq(got, want, name)
        if math.type(want) == "integer" then test.eq(math.type(got), "integer", name .. " stays an integer") end
      end
    end
    local cut = E.normalizeEntity("ground", { label = ACCENTED }).label
    test.expect(utf8.len(cut) == 60, "the cut label is valid text of 60 characters")
  end,

  ["wall appearance takes the form its name asks for"] = function()
    local E = require("core.data.entities")
    local brush = { horizontal = "h", vertical = "", extra = "x" }
    local cases = {
      { "stone", brush, { horizontal = "h" } },
      { "stone", "h", DROPPED },
      { "stone", { vertical = "  " }, DROPPED },
      { "stone", util.array({ "h" }), DROPPED },
      { "pack-wall-stone-h-a", "wall_h", "wall_h" },
      { "pack-wall-stone-h-a", brush, DROPPED },
    }
    for _, c in ipairs(cases) do
      local doc = E.normalizeEntities({ entities = { ["wall:" .. c[1]] = { appearance = c[2] } } })
      local entry = doc.entities["wall:" .. c[1]]
      if c[3] == DROPPED then test.eq(entry, nil, c[1])
      else test.eq(entry.appearance, c[3], c[1]) end
    end
  end,

  ["document keys, names and shapes"] = function()
    local E = require("core.data.entities")
    local function keys(raw) return util.keys(E.normalizeEntities(raw).entities) end
    local label = { label = "X" }
    local cases = {
      { "not a table", "text", {} },
      { "entities not an object", { entities = util.array({ label }) }, {} },
      { "entities false", { entities = false, ["item:crate"] = label }, {} },
      { "no entities: raw itself", { ["item:crate"] = label }, { "item:crate" } },
      { "upper-case name", { entities = { ["item:Crate"] = label } }, {} },
      { "empty name", { entities = { ["item:"] = label } }, {} },
      { "unknown type", { entities = { ["thing:crate"] = label } }, {} },
      { "no colon", { entities = { crate = label } }, {} },
      { "non-string key", { entities = { [1] = label, ["item:crate"] = label } }, { "item:crate" } },
      { "no surviving field", { entities = { ["item:crate"] = { colour = 1 } } }, {} },
      { "entry not an object", { entities = { ["item:crate"] = "X" } }, {} },
      { "third segment keeps the whole key", { entities = { ["item:crate:old"] = label } }, { "item:crate:old" } },
      { "name of 42 characters", { entities = { ["item:" .. string.rep("a", 42)] = label } }, {} },
    }
    for _, c in ipairs(cases) do test.eq(keys(c[2]), util.array(c[3]), c[1]) end
    local empty = E.normalizeEntities({ format = "other", version = 9 })
    test.eq(empty, { format = "tarnwick.entities", version = 1, entities = {} }, "format and version are ours")
    test.eq(test.native.toJson(E.emptyEntities()), '{"entities":{},"format":"tarnwick.entities","version":1}')
  end,

  ["set entity merges, normalises and removes"] = function()
    local E = require("core.data.entities")
    local doc = E.setEntity(nil, "item", "crate", { label = " Caixa ", blocking = true })
    test.eq(doc.entities["item:crate"], { label = "Caixa", blocking = true })
    doc = E.setEntity(doc, "item", "crate", { label = 5 })
    test.eq(doc.entities["item:crate"], { blocking = true }, "a bad patch value drops the field")
    doc = E.setEntity(doc, "item", "crate", { blocking = "no" })
    test.eq(doc.entities["item:crate"], nil, "an entry left with no field is removed")
    test.eq(E.entityKey("wall", "stone"), "wall:stone")
    test.eq({ E.splitTypeName("item:a:b") }, { "item", "a" })
  end,

  ["normalising random documents is idempotent and never raises"] = function()
    local E = require("core.data.entities")
    local pick = lcg(20261215)
    local keys = { "ground:grass", "wall:stone", "wall:pack-wall-stone-h-a", "item:torch-lit", "item:door",
      "creature:rat", "creature:Rat", "item:", "nope:x", "item:a:b", 7 }
    local fields = { "label", "description", "group", "blocking", "appearance", "light", "layer", "door",
      "appearanceOpen", "outfit", "maxHealth", "behavior", "other" }
    local values = { "x", "  pad  ", "\xff\xfe", "", 0, -5, 2.5, 1e300, 0 / 0, math.huge, true, false,
      "top", "chase", "path", "teleport", { intensity = 3, color = 9 }, { intensity = "a" },
      { horizontal = "h" }, util.array({ 1, 2 }), string.rep("é ", 40), {} }
    for _ = 1, 500 do
      local entities = {}
      for _ = 1, pick(6) - 1 do
        local entry = {}
        for _ = 1, pick(5) do entry[fields[pick(#fields)]] = values[pick(#values)] end
        entities[keys[pick(#keys)]] = pick(8) == 1 and values[pick(#values)] or entry
      end
      local raw = pick(10) == 1 and values[pick(#values)] or { entities = entities }
      local ok, once = pcall(E.normalizeEntities, raw)
      test.expect(ok, "normalising raised: " .. tostring(once))
      test.eq(E.normalizeEntities(once), once, "normalising twice changes nothing")
    end
  end,

  ["applying the built-in document then an empty one restores the factory state"] = function()
    local elements = require("core.map.elements")
    local creatures = require("core.creatures")
    local apply = require("core.data.entities.apply")
    local E = require("core.data.entities")
    local tables = { elements.GROUNDS, elements.WALLS, elements.ITEMS, creatures.KINDS }
    local entries = { elements.GROUNDS.grass, elements.WALLS.stone, elements.ITEMS["torch-lit"], creatures.KINDS.rat_king }
    local factory = util.copy(apply.BASE)

    E.applyEntities(test.fixtureJson("fixtures/movement/entities_builtin.json"))
    test.eq(creatures.KINDS.rat_king.maxHealth, 1500)
    test.eq(creatures.KINDS.rat_king.ai, { behavior = "chase", wanderChance = 0 }, "behavior keeps wanderChance")
    test.eq(elements.ITEMS["torch-lit"].description:sub(1, 15), "Uma tocha presa")
    E.applyEntities({ entities = {
      ["ground:grass"] = { blocking = true, appearance = "x" },
      ["wall:stone"] = { appearance = { horizontal = "hh" } },
      ["item:crate"] = { label = "Caixa", blocking = false, light = { intensity = 1, color = 2 } },
    } })
    test.eq(elements.GROUNDS.grass.item, "x")
    test.eq(elements.WALLS.stone.horizontal, "hh")
    test.eq(elements.ITEMS.crate.light, { intensity = 1, color = 2 })

    local doc = E.applyEntities(E.emptyEntities())
    test.eq(util.keys(doc.entities), util.array())
    test.eq(apply.BASE, factory, "the factory copy is never written")
    test.eq(elements.GROUNDS, factory.ground, "grounds restored")
    test.eq(elements.WALLS, factory.wall, "walls restored")
    test.eq(elements.ITEMS, factory.item, "items restored")
    test.eq(creatures.KINDS, factory.creature, "kinds restored")
    local live = { elements.GROUNDS, elements.WALLS, elements.ITEMS, creatures.KINDS }
    for i = 1, 4 do test.expect(live[i] == tables[i], "table identity kept") end
    test.expect(elements.GROUNDS.grass == entries[1] and elements.WALLS.stone == entries[2]
      and elements.ITEMS["torch-lit"] == entries[3] and creatures.KINDS.rat_king == entries[4], "entry identity kept")
    test.eq(util.keys(creatures.KINDS)[#util.keys(creatures.KINDS)], "hero", "registered order kept")
  end,

  ["applied entries change collision, draw order and kinds as authored"] = function()
    local E = fixture()
    local elements = require("core.map.elements")
    local creatures = require("core.creatures")
    local torchBottom = elements.ITEMS["torch-lit"].onBottom
    E.applyEntities({ entities = {
      ["item:torch-lit"] = { label = "Tocha" },
      ["item:crate"] = { door = true },
      ["item:potion-red"] = { door = true, blocking = false },
      ["item:sign"] = { label = "absent key" },
      ["wall:pack-wall-stone-h-a"] = { layer = "bottom", appearance = "wall_x" },
      ["creature:rat"] = { label = "Ratazana", behavior = "none", maxHealth = 30, outfit = "o" },
      ["creature:rat_king"] = { behavior = "wander" },
    } })
    local items = elements.ITEMS
    test.eq(items["torch-lit"].onBottom, torchBottom, "a label-only entry keeps onBottom")
    test.eq(items["torch-lit"].label, "Tocha")
    test.eq({ items.crate.door, items.crate.blocking, items.crate.onBottom }, { true, true, true }, "a door blocks")
    test.eq({ items["potion-red"].blocking, items["potion-red"].onBottom }, { false, false }, "an authored blocking holds")
    test.eq(items["pack-wall-stone-h-a"].onBottom, true, "a wall piece moved to the floor is on-bottom")
    test.eq(items["pack-wall-stone-h-a"].variants, { "wall_x" })
    test.eq(items.sign, nil, "keys outside the live tables are ignored")
    local rat = creatures.KINDS.rat
    test.eq({ rat.name, rat.maxHealth, rat.outfit, rat.ai.behavior }, { "Ratazana", 30, "o", "none" })
    test.eq(creatures.KINDS.rat_king.ai, { behavior = "wander", wanderChance = 0 })
  end,

  ["hidden keys stay out of the lists"] = function()
    local doc = test.fixtureJson("fixtures/movement/catalog.json")
    doc.catalog.hidden = util.array({ "potion-red" })
    doc.catalog.doodads["city-portal"].hidden = true
    doc.catalog.grounds["dirt"].hidden = true
    vocabulary.load(doc)
    local E = require("core.data.entities")
    for _, key in ipairs({ "potion-red", "city-portal" }) do
      test.expect(not util.includes(E.entitiesOfType("item"), key), key .. " is listed")
    end
    test.expect(util.includes(E.entitiesOfType("item"), "crate"), "crate is not listed")
    test.expect(not util.includes(E.entitiesOfType("ground"), "dirt"), "dirt is listed")
  end,

  ["labels and descriptions"] = function()
    local E = fixture()
    local lookup = require("core.data.entities.lookup")
    local elements = require("core.map.elements")
    E.applyEntities({ entities = { ["creature:rat"] = { label = "Ratazana", description = "Come queijo." },
      ["item:crate"] = { label = "Caixa" } } })
    local cases = {
      { "ground", "grass#2", "Grama · C" },
      { "ground", "grass#30", "Grama · 31" },
      { "ground", "nope#2", "nope#2" },
      { "ground", nil, "—" },
      { "item", false, "—" },
      { "item", "", "—" },
      { "item", "crate", "Caixa" },
      { nil, "crate", "Caixa" },
      { "item", "pack-glowing-red-orb", "glowing red orb" },
      { "wall", "pack-wall-stone-h-a", elements.ITEMS["pack-wall-stone-h-a"].label },
      { "creature", "rat", "Rato" },
      { "creature", "rat_king", "Rato Rei" },
      { "creature", "slime", "slime" },
      { "creature", 42, "42" },
    }
    for _, c in ipairs(cases) do
      test.eq(lookup.labelOf(c[1], c[2]), c[3], tostring(c[1]) .. " " .. tostring(c[2]))
    end
    test.eq(lookup.descriptionOf("creature", "rat"), "Come queijo.")
    test.eq(lookup.descriptionOf("item", "nope"), "")
    test.eq(lookup.entryOf("wall", "pack-wall-stone-h-a"), elements.ITEMS["pack-wall-stone-h-a"])
    test.eq(lookup.entryOf("item", nil), nil)
    local letters = { { 0, "A" }, { 2.5, "D" }, { -3, "A" }, { 25, "Z" }, { 26, "27" }, { 0 / 0, "A" },
      { "x", "A" }, { 1e300, "9007199254740993" } }
    for _, c in ipairs(letters) do test.eq(E.variantLetter(c[1]), c[2], "letter of " .. tostring(c[1])) end
  end,

  ["groups and schema"] = function()
    local E = fixture()
    local cases = {
      { E.isWallPieceKey("pack-wall-stone-stair-up"), false },
      { E.isWallPieceKey("pack-wall-stone-h-a"), true },
      { E.wallPieceMaterial("pack-wall-stone-h-a"), "stone" },
      { E.wallPieceMaterial("pack-wall-"), "other" },
      { E.defaultGroup("item", "pack-full-world-magic_b"), "teleport" },
      { E.defaultGroup("item", "city-portal"), "city" },
      { E.defaultGroup("item", "potion-red"), "deco" },
      { E.defaultGroup("item", "flower-pot"), "nature" },
      { E.defaultGroup("item", "iron-pot"), "furniture" },
      { E.defaultGroup("item", "pack-floor-dirt-pit-edge"), "edges" },
      { E.defaultGroup("item", "ui-frame"), "interface" },
      { E.defaultGroup("ground", "grass_path"), "path" },
      { E.defaultGroup("ground", "pack-floor-grass-path"), "path" },
      { E.defaultGroup("ground", "grass#2"), "grass" },
      { E.defaultGroup("ground", "stairs-up"), "vertical" },
      { E.defaultGroup("wall", "stone"), "brush" },
      { E.defaultGroup("wall", "pack-wall-sewer-water-a"), "vertical" },
      { E.defaultGroup("creature", "rat"), "monster" },
      { E.groundRank("grass"), 0 },
      { E.groundRank("pack-full-ground-grass"), 2 },
      { E.groundBehaviour("stairs-up"), "up||top||r" },
      { E.wallGroups(), { { id = "brush", label = "Brushes (auto)" }, { id = "stone", label = "Pedra" } } },
      { E.groupsOfType("thing"), { { id = "thing", label = "thing" } } },
      { E.isAutoEntity("ground", "grass"), true },
      { E.isAutoEntity("ground", "grass#1"), false },
      { E.isAutoEntity("wall", "stone"), true },
      { E.isAutoEntity("item", "crate"), false },
      { E.paletteGroups("creature"), { { id = "sprites", label = "Sprites" } } },
      { E.entitiesOfType("wall"), { "stone", "pack-wall-stone-h-a" } },
      { E.entitiesInGroup("item", "city"), { "city-temple", "city-portal" } },
      { E.hasOverride({ entities = { ["item:crate"] = {} } }, "item", "crate"), true },
    }
    for i, c in ipairs(cases) do test.eq(c[1], c[2], "case " .. i) end
    local grounds = E.entitiesOfType("ground")
    test.eq({ grounds[1], grounds[2], grounds[3], grounds[4], grounds[5] }, { "grass", "grass#0", "grass#1", "grass#2", "stone" },
      "a semantic ground with three variants lists four entries")
    test.expect(not util.includes(grounds, "pack-full-ground-grass"), "the pack copy of the grass art is not listed")
    test.eq(E.currentEntity("ground", "grass#2").appearance, "grass_c")
    test.eq(E.currentEntity("creature", "rat"), { label = "rat", description = "", outfit = "rat_outfit",
      maxHealth = 20, behavior = "chase" })
    test.eq(E.currentEntity("item", "nope"), nil)
    local schema = E.entitySchema("creature", "rat")
    test.eq({ schema[1].key, schema[2].label, schema[4].min, schema[4].max }, { "label", "Look (descrição)", 1, 100000 })
    test.eq(#E.entitySchema("wall", "stone"), 3)
  end,
}
