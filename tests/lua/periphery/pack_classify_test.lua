local test = require("test")
local util = require("core.util")
local pack = require("core.data.pack_category")
local classify = require("core.data.pack.classify")
local transitions = require("core.data.pack.transitions")

local DIGITS30 = string.rep("123456789", 3) .. "123"

-- Every table reachable from t, by identity.
local function tablesOf(t, into)
  into = into or {}
  if type(t) == "table" and not into[t] then
    into[t] = true
    for k, v in pairs(t) do
      tablesOf(k, into)
      tablesOf(v, into)
    end
  end
  return into
end

local function sharesTable(a, b)
  local seen = tablesOf(a)
  for t in pairs(tablesOf(b)) do
    if seen[t] then return true end
  end
  return false
end

local function fixtureCatalog()
  local catalog = test.fixtureJson("fixtures/periphery/pack_catalog.json")
  util.setOrder(catalog.grounds, { "dirt", "water", "pack-murky-water-a", "pack-floor-dirt-hole", "pack-water-edge-n",
    "pack-stairs-down", "pack-hole-taken", "pack-floor-crate", "stair-looking" })
  return catalog
end

return {
  ["slices classify into domain, role, family, frame and direction"] = function()
    local cases = {
      { "td_world_wall_stone_h_a", { domain = "world", role = "wall" } },
      { "td_world_wall_cave_v_b2", { domain = "world", role = "wall", frame = 2 } },
      { "td_world_wall_stone_stair_down", { domain = "world", role = "wallpiece", family = "stone-stair" } },
      { "td_world_wall_sewer_pool_1", { domain = "world", role = "wallpiece", family = "sewer-pool", frame = 1 } },
      { "td_world_floor_dirt_pit_edge", { domain = "world", role = "edge", family = "floor_dirt_pit_edge" } },
      { "td_world_water_edge_ne", { domain = "world", role = "edge", family = "water_edge_ne", direction = "ne" } },
      { "td_world_floor_dirt_hole", { domain = "world", role = "transition", family = "floor_dirt_hole" } },
      { "td_world_floor_grass_a", { domain = "world", role = "ground" } },
      { "td_world_door_wood_1", { domain = "world", role = "door", frame = 1 } },
      { "td_world_house_door_s", { domain = "world", role = "door", direction = "s" } },
      { "td_world_stairs_down", { domain = "world", role = "transition", family = "stairs_down" } },
      { "td_world_ladder_a_2", { domain = "world", role = "transition", family = "ladder_a", frame = 2 } },
      { "td_world_torch_2", { domain = "world", role = "doodad", family = "td_world_torch_", frame = 2 } },
      { "td_world_banner_w", { domain = "world", role = "doodad", family = "td_world_banner_w", direction = "w" } },
      { "td_world_magic_nova", { domain = "world", role = "doodad", family = "td_world_magic_nova" } },
      -- a frame too long for an exact integer keeps its family but no number
      { "td_world_torch_" .. DIGITS30, { domain = "world", role = "doodad", family = "td_world_torch_" } },
      { "td_items_leather_chest", { domain = "item" } },
      { "td_monsters_rat_2", { domain = "creature" } },
      { "td_portrait_hero", { domain = "portrait" } },
      { "td_interface_button", { domain = "ui" } },
      { "tiny_dungeon_interface_frame", { domain = "ui" } },
      { "td_font_small", { domain = "font" } },
      { "tiny_dungeon_font_big", { domain = "font" } },
      { "tiny_dungeon_fx_nova_3", { domain = "fx" } },
      { "TD_WORLD_floor", { domain = "unknown" } },
      { "", { domain = "unknown" } },
      { 42, { domain = "unknown" } },
      { nil, { domain = "unknown" } },
      { {}, { domain = "unknown" } },
      { true, { domain = "unknown" } },
    }
    for _, c in ipairs(cases) do
      local want = util.assign({ animated = false }, c[2])
      test.eq(pack.classifyPackSlice(c[1]), want, tostring(c[1]))
    end
  end,

  ["name helpers"] = function()
    local groups = {
      { classify.worldGroup, "door-opening", "door" },
      { classify.worldGroup, "arch-diagonal", "arch" },
      { classify.worldGroup, "rug_a-12", "rug" },
      -- the steps apply in turn: "_b2" is left once "_a-1" is gone
      { classify.worldGroup, "rug_b2_a-1", "rug" },
      { classify.worldGroup, "rug_7", "rug" },
      { classify.worldGroup, "rug_ab7", "rug_ab7" },
      { classify.worldFrameFamily, "torch_12", "torch_" },
      { classify.fxFamily, "tiny_dungeon_fx_nova_3", "tiny_dungeon_fx_nova" },
      { classify.fxFamily, "tiny_dungeon_fx_arrow_ne_1", "tiny_dungeon_fx_arrow" },
      { classify.fxFamily, "fx_arrow_s", "fx_arrow" },
      { classify.fxFamily, "fx_nova_n_2", "fx_nova" },
      { classify.groundTrunk, "td_world_floor_grass_a-3", "floor_grass" },
      { classify.equipmentId, "td_items_leather_chest", "chestplate-leather" },
      { classify.equipmentId, "leather_chest", "chestplate-leather" },
      { classify.equipmentId, "td_items_weapon_sword_2", "sword" },
      { classify.equipmentId, "td_items_iron_weapon_axe", "iron-axe" },
      { classify.equipmentId, "td_items_magic", "magic" },
      { classify.equipmentId, "td_items__ring__", "ring" },
      { classify.equipmentFamily, "td_items_steel_helm3", "helm-steel" },
      { classify.equipmentId, 7, "" },
    }
    for _, c in ipairs(groups) do test.eq(c[1](c[2]), c[3], tostring(c[2])) end
    test.eq(classify.equipmentTokens("td_items_leather_chest"), { "chestplate", "leather" })
    local tests = {
      { classify.isEdgeName, "Floor_Pit-Edge", true }, { classify.isEdgeName, "lava_edge", true },
      { classify.isEdgeName, "edge", false }, { classify.isEdgeName, 3, false },
      { classify.isTransitionName, "LADDER", true }, { classify.isTransitionName, "path", false },
      { classify.hasFrameNumber, "a1", true }, { classify.hasFrameNumber, "a1b", false },
      { classify.hasFrameNumber, 12, false },
    }
    for _, c in ipairs(tests) do test.eq(c[1](c[2]), c[3], tostring(c[2])) end
  end,

  ["the slice fixture classifies without errors"] = function()
    local text = test.fixture("fixtures/periphery/slice_names.txt")
    local domains = {}
    for name in text:gmatch("[^\n]+") do
      local d = pack.classifyPackSlice(name).domain
      domains[d] = (domains[d] or 0) + 1
    end
    test.eq(domains, { world = 9, item = 2, creature = 1, portrait = 1, ui = 1, font = 1, fx = 2 })
  end,

  ["ground transition kinds and fall holes"] = function()
    local cases = {
      { "pack-floor-dirt-hole", { items = { "x" } }, "transition", true },
      { "pack-floor-pit", {}, "transition", true },
      { "pack-floor-dirt-pit-edge", { items = { "a" } }, "edge", false },
      { "pack-a", { items = { "td_world_water_edge_n" } }, "edge", false },
      { "pack-a", { items = {} }, nil, false },
      { "pack-a", { items = "trapdoor_1" }, "transition", true },
      { "pack-a", { appearance = "stairs" }, "transition", false },
      { "pack-a", { appearance = 5 }, nil, false },
      { "floor-hole", { items = { "hole" } }, nil, true },
      { "pack-a", "not a table", nil, false },
      { 9, nil, nil, false },
    }
    for i, c in ipairs(cases) do
      test.eq({ transitions.groundTransitionKind(c[1], c[2]), transitions.isFallHole(c[1], c[2]) }, { c[3], c[4] },
        "case " .. i)
    end
  end,

  ["findBaseGround takes words in key order"] = function()
    local grounds = fixtureCatalog().grounds
    local cases = {
      { { "water" }, "water" },
      { { "DIRT" }, "dirt" },
      -- "-" is plain text here, not a pattern
      { { "", 7, "murky-water" }, "pack-murky-water-a" },
      { { "murk" }, nil },
      { { "nothing", "crate" }, "pack-floor-crate" },
      { {}, nil },
    }
    for _, c in ipairs(cases) do test.eq(transitions.findBaseGround(grounds, c[1]), c[2], table.concat(c[1], ",")) end
    test.eq(transitions.findBaseGround(nil, { "dirt" }), nil)
  end,

  ["relocation moves pack transitions and keeps a colliding doodad"] = function()
    local catalog = fixtureCatalog()
    local kept = util.copy(catalog.doodads["pack-hole-taken"])
    local source = util.copy(catalog.grounds["pack-water-edge-n"])
    local moved = transitions.relocateGroundTransitions(catalog)
    test.eq(moved, { ["pack-floor-dirt-hole"] = "transition", ["pack-water-edge-n"] = "edge",
      ["pack-stairs-down"] = "transition" })
    test.eq(catalog.doodads["pack-hole-taken"], kept)
    test.expect(catalog.grounds["pack-hole-taken"] ~= nil, "the colliding ground stays")
    test.eq(util.keys(catalog.grounds), { "dirt", "water", "pack-murky-water-a", "pack-hole-taken", "pack-floor-crate",
      "stair-looking" })
    local doodads = catalog.doodads
    test.eq(doodads["pack-floor-dirt-hole"], { items = { "td_world_floor_dirt_hole" }, appearance = "td_world_floor_dirt_hole",
      label = "Buraco", anim = true, frameMs = 300, rule = { layer = "bottom", blocking = false, action = "down" } })
    test.eq(doodads["pack-water-edge-n"], { items = { "td_world_water_edge_n" }, appearance = "td_world_water_edge_n",
      flipX = true, rule = { layer = "bottom", blocking = true, baseGround = "water" } })
    test.eq(doodads["pack-stairs-down"], { appearance = "td_world_stairs_down",
      rule = { layer = "top", action = "down", down = { dx = 0, dy = 1 } } })
    test.expect(not sharesTable(doodads["pack-water-edge-n"], source), "moved entries are copies")
    test.eq(transitions.migrateGroundRef(catalog, "pack-water-edge-n"),
      { item = "pack-water-edge-n", kind = "edge", baseGround = "water" })
    test.eq(transitions.migrateGroundRef(catalog, "bush"), nil)
    test.eq(transitions.migrateGroundRef(catalog, "dirt"), nil)
    test.eq(transitions.relocateGroundTransitions({ grounds = 3 }), {})
  end,

  ["mirrored ground pieces share no table with their item"] = function()
    local catalog = fixtureCatalog()
    test.eq(transitions.mirrorGroundPieces(catalog), { "bush", "pack-rope-ladder" })
    local ground, item = catalog.grounds["pack-rope-ladder"], catalog.doodads["pack-rope-ladder"]
    test.eq(ground, { items = { "td_world_rope_ladder" }, directions = { "rope_n", "rope_s" }, label = "Escada de corda",
      anim = false, action = "up", layer = "top", up = { dx = 0, dy = -1 }, useOnly = true })
    test.expect(not sharesTable(ground, item), "mirror is a deep copy")
    test.eq(transitions.mirrorGroundPieces({}), util.array())
  end,

  ["relocation over the built-in catalog"] = function()
    local catalog = require("core.catalog")
    local before = util.copy(catalog.doodads)
    local grounds = util.keys(catalog.grounds)
    local moved = transitions.relocateGroundTransitions(catalog)
    local count = 0
    for _, key in ipairs(grounds) do
      if moved[key] then
        count = count + 1
        test.eq(key:sub(1, 5), "pack-", key)
        test.eq(catalog.grounds[key], nil, key)
        test.expect(before[key] == nil and catalog.doodads[key] ~= nil, key)
      end
    end
    test.eq(count, #util.keys(moved))
    test.eq({ moved["pack-floor-dirt-pit-edge"], moved["pack-trapdoor-closed"], moved["pack-wall-stone-stair-up"],
      moved["pack-floor-cobble-drain"], moved["pack-floor-grass-path"] }, { "edge", "transition", "transition" })
    test.eq(catalog.doodads["pack-floor-pit"].rule, { layer = "bottom", blocking = false, action = "down" })
    test.eq(catalog.doodads["pack-wall-stone-stair-up"].rule, { layer = "top", action = "up" })
    for _, key in ipairs(util.keys(before)) do test.eq(catalog.doodads[key], before[key], key) end
  end,
}
