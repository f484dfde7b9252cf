-- What a build keeps for the next one (a floor's grounds and borders, a tile's corpses and
-- stains, a drawer's first sprite index and colours) against a fresh module that keeps
-- nothing: each input the kept commands are compared on is changed in place and changed back,
-- and every build equals the fresh one.
local test = require("test")
local util = require("core.util")
local elements = require("core.map.elements")
local scene = require("view.scene")
local appearance = require("view.appearance")

local NIGHT = { intensity = 45, color = 0x3d4a7a }

local fresh = test.fresh

local function tile(x, y, z, ground, extra)
  local t = { x = x, y = y, z = z, ground = ground, groundVariant = 0, borders = util.array(), items = util.array() }
  for k, v in pairs(extra or {}) do t[k] = v end
  return t
end

-- A grass field on floor 7 over a patch of floor 8, with a bordered tile, a hole and water.
local function world()
  local tiles = {}
  for y = 4, 16 do
    for x = 2, 18 do tiles[#tiles + 1] = tile(x, y, 7, "grass") end
  end
  for y = 8, 12 do
    for x = 6, 14 do tiles[#tiles + 1] = tile(x, y, 8, "grass") end
  end
  local w = { tiles = tiles, catalog = test.fixtureJson("fixtures/assets/atlas.json") }
  local function at(x, y, z)
    for _, t in ipairs(tiles) do
      if t.x == x and t.y == y and t.z == z then return t end
    end
  end
  w.bordered, w.hole, w.water = at(12, 10, 7), at(8, 8, 7), at(13, 12, 7)
  w.bordered.borders = util.array({ "td_world_border_grass_n" })
  w.bordered.groundVariant = 1
  w.hole.ground, w.hole.rotation = "pack-floor-dirt-hole", 1
  w.water.ground = "water"
  w.index = scene.index(tiles)
  w.state = { clockMs = 1000, player = { x = 10, y = 10, z = 7, health = 10, maxHealth = 10, dir = 4 },
    creatures = util.array(), corpses = util.array(), blood = util.array(), hits = util.array(),
    level = { minZ = 7, maxZ = 8 } }
  w.presentation = { camera = { x = 10, y = 10, z = 7 }, playerPose = { x = 10, y = 10, z = 7 },
    alpha = { [7] = 1, [8] = 1 }, last = 8, floorChanging = false, effects = util.array(), worldLight = NIGHT,
    undergroundLight = NIGHT }
  return w
end

local function build(module, w) return module.build(w.tiles, w.state, w.catalog, w.presentation, w.index) end

-- Sets t[k] to v; answers what puts the old value back.
local function set(t, k, v)
  local old = t[k]
  t[k] = v
  return function() t[k] = old end
end

-- Each case changes the world and answers its undo. Every change must show in a fresh build,
-- and the long-lived module must build what a fresh one builds, changed and changed back.
local function thereAndBack(w, cases)
  build(scene, w)
  local base = test.native.toJson(build(fresh("view.scene"), w))
  for _, c in ipairs(cases) do
    local undo = c[2](w)
    local got, want = build(scene, w), build(fresh("view.scene"), w)
    test.expect(test.native.toJson(want) ~= base, c[1] .. ": the change shows")
    test.eq(got, want, c[1])
    test.eq(test.native.toJson(got), test.native.toJson(want), c[1])
    undo()
    got, want = build(scene, w), build(fresh("view.scene"), w)
    test.eq(test.native.toJson(want), base, c[1] .. ", back: as at first")
    test.eq(got, want, c[1] .. ", back")
    test.eq(test.native.toJson(got), test.native.toJson(want), c[1] .. ", back")
  end
end

local function copyWith(t, k, v)
  local c = util.copy(t)
  c[k] = v
  return c
end

-- The cases of the shading a tile's kept corpses and stains were drawn with.
local function shading(w)
  return {
    { "the camera a pixel east", function() return set(w.presentation.camera, "x", 10 + 1 / 16) end },
    { "the camera a pixel south", function() return set(w.presentation.camera, "y", 10 + 1 / 16) end },
    { "the camera a floor up", function() return set(w.presentation.camera, "z", 6) end },
    { "the floor fading", function() return set(w.presentation.alpha, 7, 0.5) end },
    { "another catalog with the same items", function()
      local other = util.assign({}, w.catalog)
      other.sprites = util.copy(w.catalog.sprites)
      other.sprites.td_world_blood_a.x = other.sprites.td_world_blood_a.x + 16
      return set(w, "catalog", other)
    end },
    { "the catalog's items replaced", function()
      local items = util.copy(w.catalog.items)
      items.td_items_sack_tint = items.td_world_grass_tuft
      items.td_world_blood_a = { sprites = { "td_world_blood_b" } }
      return set(w.catalog, "items", items)
    end },
  }
end

local function with(cases, more)
  for _, c in ipairs(more) do cases[#cases + 1] = c end
  return cases
end

local function roles(frame)
  local seen = {}
  for _, cmd in ipairs(frame.commands) do
    if cmd.role then seen[cmd.role] = true end
  end
  return seen
end

return {
  ["a tile's kept corpses and their bags equal a fresh build after each change and back"] = function()
    local w = world()
    local spider = { id = "c1", x = 11, y = 9, z = 7, kind = "giant_spider", dir = 4, blood = "td_world_blood_a",
      sack = "td_items_sack_tint", best = "rare" }
    local rat = { id = "c2", x = 11, y = 9, z = 7, kind = "rat", blood = "td_world_blood_b", bloodColor = "green",
      sack = "td_items_sack_tint" }
    w.state.corpses = util.array({ spider, rat })
    local seen = roles(build(fresh("view.scene"), w))
    test.expect(seen["corpse"] and seen["corpse-body"] and seen["loot"], "blood, a body and bags are drawn")
    thereAndBack(w, with({
      { "the blood's sprite", function() return set(spider, "blood", "td_world_blood_b") end },
      { "the blood turned green", function() return set(spider, "bloodColor", "green") end },
      { "the kind", function() return set(spider, "kind", "rat") end },
      { "the facing", function() return set(spider, "dir", 6) end },
      { "no facing", function() return set(spider, "dir", nil) end },
      { "no bag", function() return set(spider, "sack", nil) end },
      { "another bag", function() return set(rat, "sack", "td_world_grass_tuft") end },
      { "the bag's rarity", function() return set(spider, "best", "unique") end },
      { "a rarity on a plain bag", function() return set(rat, "best", "magic") end },
      { "a third corpse on the tile", function()
        return set(w.state.corpses, 3, { id = "c3", x = 11, y = 9, z = 7, kind = "giant_spider", dir = 4,
          blood = "td_world_blood_a", sack = "td_items_sack_tint" })
      end },
      { "the last corpse gone", function() return set(w.state.corpses, 2, nil) end },
    }, shading(w)))
  end,

  ["a tile's kept stains equal a fresh build after each change and back"] = function()
    local w = world()
    local red = { x = 9, y = 11, z = 7, blood = "td_world_blood_a" }
    local green = { x = 9, y = 11, z = 7, blood = "td_world_blood_b", bloodColor = "green" }
    w.state.blood = util.array({ red, green })
    thereAndBack(w, with({
      { "a stain's sprite", function() return set(red, "blood", "td_world_blood_b") end },
      { "a stain turned green", function() return set(red, "bloodColor", "green") end },
      { "a stain turned red", function() return set(green, "bloodColor", nil) end },
      { "a third stain", function()
        return set(w.state.blood, 3, { x = 9, y = 11, z = 7, blood = "td_world_blood_a", bloodColor = "green" })
      end },
      { "the last stain gone", function() return set(w.state.blood, 2, nil) end },
    }, shading(w)))
  end,

  ["a drawer's kept first sprite index and colours equal a fresh drawer's after each change and back"] = function()
    local cat = test.fixtureJson("fixtures/assets/atlas.json")
    local spider, water = appearance.outfit(cat, "giant_spider"), cat.items.td_world_water_1
    local function option(k, v) return function(call) return set(call.options, k, v) end end
    local cases = {
      { "the next frame", option("frame", 1) },
      { "a frame past the last", option("frame", 6) },
      { "a fraction of a frame", option("frame", 2.5) },
      { "facing west", option("dir", 6) },
      { "facing east", option("dir", 2) },
      { "no facing", option("dir", nil) },
      { "dimmed", option("brightness", 0.5) },
      { "full brightness as an integer", option("brightness", 1) },
      { "half seen", option("opacity", 0.5) },
      { "fully seen as an integer", option("opacity", 1) },
      { "a redder tint", option("tint", { 100, 200, 55 }) },
      { "a greener tint", option("tint", { 90, 210, 55 }) },
      { "a bluer tint", option("tint", { 90, 200, 65 }) },
      { "mirrored", option("flipX", true) },
      { "raised", option("offsetY", -2) },
      { "the water", function(call) return set(call, "app", water) end },
      { "the water's next frame", function(call)
        local undo, app = option("frame", 1)(call), call.app
        call.app = water
        return function() undo(); call.app = app end
      end },
    }
    -- plain, then tinted: the drawer keeps the colour of each kind of draw apart
    for _, tint in ipairs({ false, { 90, 200, 55 } }) do
      local call = { app = spider, options = { frame = 0, dir = 0, brightness = 1.0, opacity = 1.0, tint = tint or nil } }
      local kept = util.array()
      local draw = appearance.create(cat, kept)
      -- the commands of one draw, by the long-lived drawer and by a fresh one
      local function both()
        local from = #kept + 1
        draw(call.app, 120, 88, call.options)
        local got = table.move(kept, from, #kept, 1, util.array())
        local want = util.array()
        appearance.create(cat, want)(call.app, 120, 88, call.options)
        return got, want
      end
      local _, first = both()
      local base = test.native.toJson(first)
      for _, c in ipairs(cases) do
        local what = (tint and "tinted, " or "") .. c[1]
        local undo = c[2](call)
        local got, want = both()
        test.expect(test.native.toJson(want) ~= base, what .. ": the change shows")
        test.eq(got, want, what)
        undo()
        got, want = both()
        test.eq(test.native.toJson(want), base, what .. ", back: as at first")
        test.eq(got, want, what .. ", back")
      end
    end
  end,

  ["a floor's kept grounds and borders equal a fresh build after each change and back"] = function()
    local w = world()
    thereAndBack(w, {
      { "a tile's ground", function() return set(w.bordered, "ground", "dirt") end },
      { "a tile's variant", function() return set(w.bordered, "groundVariant", 2) end },
      { "a piece's base ground", function() return set(w.hole, "baseGround", "sand") end },
      { "a passage opened", function() return set(w.hole, "passage", "open") end },
      { "a hole opened", function() return set(w.hole, "open", true) end },
      { "a piece's rotation", function() return set(w.hole, "rotation", 2) end },
      { "the borders replaced", function() return set(w.bordered, "borders", util.array({ "td_world_border_grass_s" })) end },
      { "a border changed in place", function() return set(w.bordered.borders, 1, "td_world_border_grass_e") end },
      { "a border added in place", function() return set(w.bordered.borders, 2, "td_world_border_grass_w") end },
      { "a tile moved in place", function() return set(w.bordered, "x", 11) end },
      { "a tile moved down in place", function() return set(w.bordered, "y", 11) end },
      { "the ground's definition replaced", function()
        local grass = elements.GROUNDS.grass
        local items = util.copy(grass.items)
        items[1], items[2] = items[2], items[1]
        return set(elements.GROUNDS, "grass", copyWith(grass, "items", items))
      end },
      { "the camera a pixel east", function() return set(w.presentation.camera, "x", 10 + 1 / 16) end },
      { "the camera a pixel south", function() return set(w.presentation.camera, "y", 10 + 1 / 16) end },
      { "the camera a tile east", function() return set(w.presentation.camera, "x", 11) end },
      { "the camera a floor down", function() return set(w.presentation.camera, "z", 8) end },
      { "the floor fading", function() return set(w.presentation.alpha, 7, 0.5) end },
      { "the water's next phase", function() return set(w.state, "clockMs", 1500) end },
      { "another catalog with the same items", function()
        local other = util.assign({}, w.catalog)
        other.sprites = util.copy(w.catalog.sprites)
        other.sprites.td_world_floor_grass_b.x = other.sprites.td_world_floor_grass_b.x + 16
        return set(w, "catalog", other)
      end },
      { "the catalog's items replaced", function()
        local items = util.copy(w.catalog.items)
        items.td_world_floor_grass_b = items.td_world_floor_grass_c
        return set(w.catalog, "items", items)
      end },
      { "a tile added, with its index", function()
        local tiles, index = w.tiles, w.index
        local more = util.copy(tiles)
        more[#more + 1] = tile(5, 10, 8, "dirt")
        w.tiles, w.index = more, scene.index(more)
        return function() w.tiles, w.index = tiles, index end
      end },
      { "a tile added in place, with a new index", function()
        local index = w.index
        w.tiles[#w.tiles + 1] = tile(5, 10, 8, "dirt")
        w.index = scene.index(w.tiles)
        return function()
          w.tiles[#w.tiles] = nil
          w.index = index
        end
      end },
    })
  end,
}
