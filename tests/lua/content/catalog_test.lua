-- The built-in art catalog (core.assets) against the tables of the modules that read it.
local test = require("test")
local util = require("core.util")

local assets = require("core.assets")
local catalog = assets.catalog

local function optional(name)
  local ok, mod = pcall(require, name)
  return ok and mod or nil
end

local function set(list)
  local s = {}
  for _, v in ipairs(list) do s[v] = true end
  return s
end

local function expectKeys(section, keys, what)
  for _, k in ipairs(keys) do test.expect(catalog[section][k] ~= nil, what .. ": " .. section .. " lacks " .. k) end
end

local BORDER_TYPES = { n = 1, e = 2, s = 3, w = 4, cnw = 5, cne = 6, csw = 7, cse = 8, dnw = 9, dne = 10, dse = 11, dsw = 12 }

return {
  ["order lists exactly each section's keys"] = function()
    for _, name in ipairs({ "grounds", "walls", "doodads", "creatures" }) do
      local listed = assets.order[name]
      test.expect(util.isArray(listed), name .. " order is a list")
      local seen = {}
      for _, k in ipairs(listed) do
        test.expect(not seen[k], name .. " lists " .. k .. " twice")
        seen[k] = true
        test.expect(catalog[name][k] ~= nil, name .. " order names a missing key " .. k)
      end
      for k in pairs(catalog[name]) do test.expect(seen[k], name .. " key " .. k .. " missing from order") end
    end
  end,

  ["every key the rule tables name exists"] = function()
    local rules = require("core.map.elements.rules")
    for _, k in ipairs(util.keys(rules.DOODAD_RULES)) do
      test.expect(catalog.doodads[k] ~= nil, "doodad rule " .. k)
      test.expect(catalog.doodads[k].rule == nil, k .. " takes its rule from the item rules")
    end
    for _, k in ipairs(util.keys(rules.TRANSITION_GROUND_BASE)) do
      test.eq(catalog.grounds[k] and catalog.grounds[k].baseGround, rules.TRANSITION_GROUND_BASE[k], "base of " .. k)
      test.expect(catalog.groundMigrations[k] ~= nil, k .. " is a ground piece")
    end
    for _, k in ipairs(util.keys(rules.GROUND_ACTION)) do test.expect(catalog.grounds[k] ~= nil, "ground action " .. k) end
    local hazards = optional("core.hazards")
    if hazards and hazards.BY_ITEM then
      for _, k in ipairs(util.keys(hazards.BY_ITEM)) do test.expect(catalog.doodads[k] ~= nil, "field item " .. k) end
    end
    local monsters = require("core.monsters")
    test.eq(set(util.keys(catalog.creatures)), set(util.keys(monsters.STATS)), "creatures are the monsters with stats")
  end,

  ["grounds the map and the scene use"] = function()
    expectKeys("grounds", { "grass", "dirt", "cobblestone", "stone", "wood", "carpet", "cave", "sand", "snow", "gravel",
      "water", "lava", "acid", "mud", "murky", "swamp", "roof-red", "roof-slate", "roof-thatch", "roof-moss",
      "stairs-up", "stairs-down", "hole", "pack-floor-grass-a", "pack-floor-grass-path", "pack-floor-dirt-a",
      "pack-floor-cobble-a", "pack-floor-cobble-a-119", "pack-floor-cobble-b", "pack-floor-wood-a" }, "ground")
    local brushes = {
      grass = { "grass", 3000 }, dirt = { "dirt", 1200 }, cobblestone = { "cobblestone", 100 }, stone = { "stone floor", 7500 },
      wood = { "wooden floor", 7505 }, carpet = { "carpet", 8000 }, cave = { "cave", 2000 },
    }
    for _, k in ipairs(util.keys(brushes)) do
      local g = catalog.grounds[k]
      test.eq({ g.vesk, g.z }, brushes[k], k .. " brush and z")
      test.expect(#g.items >= 2 and #g.items <= 4, k .. " has 2 to 4 variants")
    end
    local liquids = { water = "sea", lava = "lava", acid = "acid", mud = "mud", murky = "murky", swamp = "swamp" }
    local animated = 0
    for _, k in ipairs(util.keys(liquids)) do
      local g = catalog.grounds[k]
      test.eq(g.vesk, liquids[k], k .. " brush")
      for _, other in ipairs(util.keys(liquids)) do
        if other ~= k then test.expect(util.includes(g.friends, liquids[other]), k .. " befriends " .. other) end
      end
      test.eq(#g.borders, 1, k .. " has one border block")
      test.eq({ g.borders[1].outer, g.borders[1].to, util.keys(g.borders[1].edges) }, { false, "all", { "n" } }, k .. " shore")
      if g.anim then
        animated = animated + 1
        test.eq({ #g.items, g.frameMs }, { 4, 380 }, k .. " animation")
      end
    end
    test.eq(animated, 4, "four liquids animate")
    for _, k in ipairs({ "acid", "murky", "roof-red", "roof-slate", "roof-thatch", "roof-moss" }) do
      test.eq(catalog.grounds[k].blocking, true, k .. " blocks")
    end
    for _, k in ipairs({ "roof-red", "roof-slate", "roof-thatch", "roof-moss" }) do
      local g = catalog.grounds[k]
      test.eq({ g.vesk, g.z }, { "house roof", 9000 }, k)
      test.eq({ g.borders[1].to, g.borders[2].to, g.borders[1].outer, g.borders[2].outer }, { "all", "none", false, false }, k .. " eaves")
    end
    for _, k in ipairs({ "grass", "dirt" }) do
      local b = catalog.grounds[k].borders[1]
      test.eq({ b.outer, b.to }, { true, "all" }, k .. " outer border")
      test.eq(set(util.keys(b.edges)), set(util.keys(BORDER_TYPES)), k .. " has the twelve edges")
    end
    for _, k in ipairs({ "pack-trapdoor-closed", "pack-floor-dirt-hole" }) do
      local g = catalog.grounds[k]
      test.expect(g.stepOpen == true and type(g.appearanceOpen) == "string", k .. " opens when stepped on")
    end
    test.eq({ catalog.grounds["pack-floor-cobble-drain"].useOnly, catalog.grounds["pack-floor-cobble-drain"].action }, { true, "down" })
  end,

  ["pieces, walls, doodads and creatures"] = function()
    local kinds = {}
    for _, k in ipairs(util.keys(catalog.groundMigrations)) do
      test.expect(catalog.grounds[k] ~= nil, "piece " .. k .. " is a ground")
      kinds[catalog.groundMigrations[k]] = (kinds[catalog.groundMigrations[k]] or 0) + 1
    end
    test.eq({ kinds.edge, kinds.state }, { 2, 3 })
    for _, k in ipairs(catalog.hidden) do test.expect(catalog.doodads[k] ~= nil, "hidden " .. k) end
    expectKeys("walls", { "stone", "cave", "crypt", "sewer", "pack-full-wall-stone", "pack-full-wall-cave",
      "pack-full-wall-crypt", "pack-full-wall-sewer" }, "wall")
    for _, t in ipairs({ "stone", "cave", "crypt", "sewer" }) do
      local w, twin = catalog.walls[t], catalog.walls["pack-full-wall-" .. t]
      test.eq({ #w.variants.horizontal, #w.variants.vertical }, { 3, 2 }, t .. " variants")
      test.eq(twin.variants, w.variants, t .. " twin shares the art")
      expectKeys("doodads", { "pack-wall-" .. t .. "-h-a", "pack-wall-" .. t .. "-v-a" }, "wall piece")
    end
    expectKeys("doodads", { "door", "door-v", "door-open", "wall-decoration", "ladder", "city-temple", "city-portal",
      "fire-field", "poison-field", "energy-field", "pack-full-world-magic_b", "pressure-plate" }, "doodad")
    test.eq(#catalog.doodads.chair.directions, 4, "chair turns four ways")
    test.eq(catalog.doodads.ladder.rule.useOnly, true)
    test.eq(catalog.doodads["pack-full-world-magic_b"].rule.action, "teleport")
    test.expect(not catalog.doodads["pressure-plate"].rule.blocking, "plates do not block")
    local names = { rat = "Rato", bat = "Morcego", wolf = "Lobo", spider = "Aranha", skeleton = "Esqueleto",
      goblin = "Goblin", giant_spider = "Aranha Gigante", rat_king = "Rato Rei" }
    for _, k in ipairs(util.keys(names)) do
      local c = catalog.creatures[k]
      test.eq({ c.name, c.outfit }, { names[k], "td_monsters_" .. k }, k)
    end
    test.eq({ catalog.creatures.giant_spider.w, catalog.creatures.giant_spider.h }, { 3, 2 })
    for _, section in ipairs({ "grounds", "walls", "doodads", "creatures" }) do
      for _, k in ipairs(util.keys(catalog[section])) do
        local label = catalog[section][k].label
        test.expect(type(label) == "string" and label ~= "", section .. " " .. k .. " has a label")
      end
    end
  end,

  ["borderTables decode to the mask table"] = function()
    local want = {}
    for row in test.fixture("fixtures/content/border_table.txt"):gmatch("[^\n]+") do
      for cell in row:gmatch("%S+") do want[#want + 1] = cell end
    end
    test.eq(#assets.borderTables, 256)
    test.eq(#want, 256)
    for mask = 0, 255 do
      local packed, parts = assets.borderTables[mask + 1], {}
      while packed > 0 do
        local t = packed % 256
        if t == 0 then break end
        for name, v in pairs(BORDER_TYPES) do if v == t then parts[#parts + 1] = name end end
        packed = packed // 256
      end
      test.eq(#parts > 0 and table.concat(parts, "+") or "-", want[mask + 1], "mask " .. mask)
    end
  end,

  ["tokens drop the pack words and name ours"] = function()
    for _, t in ipairs({ "td", "world", "items", "monsters", "portraits", "portrait", "interface", "fx", "tiny", "dungeon", "item" }) do
      test.eq(assets.tokens[t], "", t .. " vanishes")
    end
    local examples = { floor = "Chão", wall = "Parede", door = "Porta", stone = "pedra", h = "horizontal", v = "vertical",
      n = "norte", ne = "nordeste", weapon = "Arma" }
    for _, k in ipairs(util.keys(examples)) do test.eq(assets.tokens[k], examples[k], k) end
  end,
}
