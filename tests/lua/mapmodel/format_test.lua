local test = require("test")
local util = require("core.util")
local mapmodel = require("support.mapmodel")

local A = util.array

-- Tiles by key; a piece's base compares as the base it resolves to, since the
-- export leaves out a base that equals the catalog's.
local function byKey(world)
  local tileKey = require("core.map.world").tileKey
  local groundBase = require("core.map.elements").groundBase
  local out = {}
  for _, t in ipairs(world.values()) do
    local copy = util.copy(t)
    copy.baseGround = groundBase(t) or t.baseGround
    out[tileKey(t.x, t.y, t.z)] = copy
  end
  return out
end

local function metaOf(doc)
  return { name = doc.name, start = doc.start, spawns = doc.spawns, quests = doc.quests,
    extensions = doc.extensions, meta = doc.meta }
end

local function roundTrip(format, doc)
  local w1 = format.worldFromMap(doc)
  local e1 = format.mapFromWorld(w1, metaOf(doc))
  format.validateMap(e1)
  local w2 = format.worldFromMap(e1)
  local e2 = format.mapFromWorld(w2, metaOf(e1))
  test.eq(e2, e1, "the export reloads unchanged")
  test.eq(test.native.toJson(e2), test.native.toJson(e1))
  test.eq(byKey(w2), byKey(w1), "the worlds are equal tile by tile")
  return e1, w1
end

local function tileAt(doc, z, x, y)
  for _, floor in ipairs(doc.floors) do
    if floor.z == z then
      for _, t in ipairs(floor.tiles) do
        if t.x == x and t.y == y then return t end
      end
    end
  end
end

return {
  ["round trip of the fixture maps"] = function()
    local format = mapmodel.load(test)
    local doc = test.fixtureJson("fixtures/mapmodel/small.json")
    local e1, w1 = roundTrip(format, doc)
    test.eq({ e1.floors[1].z, e1.floors[2].z }, { 6, 7 }, "floors in ascending z")
    test.eq(e1.extensions, { editor = { zoom = 2 } })
    test.eq(e1.spawns, doc.spawns)
    test.eq(tileAt(e1, 7, 1, 1).items, { { wall = "stone" }, { id = "door-wood", open = true } }, "derived shape dropped")
    test.eq(tileAt(e1, 7, 1, 2).items, { { wall = "stone", manual = true, shape = "vertical", flipX = true } },
      "the manual shape kept")
    test.eq(tileAt(e1, 7, 1, 0).items, { { id = "torch-lit" } }, "strings come back as objects")
    test.eq(tileAt(e1, 7, 0, 1), { x = 0, y = 1, ground = "pack-floor-dirt-hole", rotation = 2 },
      "the migrated piece; its catalog base is not written")
    test.eq(tileAt(e1, 7, 2, 1), { x = 2, y = 1, ground = "stairs-up", exit = { dx = 0, dy = 1 }, exitUp = { dx = 1, dy = 0 } })
    test.eq(tileAt(e1, 7, 0, 2).items[1], { id = "ladder", exit = { dx = 0, dy = -1 } })
    test.eq(tileAt(e1, 6, 0, 0).baseGround, "grass")
    test.eq(tileAt(e1, 6, 1, 0), { x = 1, y = 0, ground = "cliff", groundManual = true })
    test.eq(w1.get(1, 1, 7).items[1].shape, "vertical", "the live wall got its shape from the wall below")
    test.eq(doc.floors[1].tiles[5].items[1].shape, nil, "the document is not written into")

    local grid = mapmodel.grid({ "ggwwc", "gwwww", "rrrgg" }, 5, {
      ["4,1"] = { items = A({ { wall = "stone" }, { wall = "cave" } }) },
      ["0,0"] = { groundVariant = 1 },
    })
    roundTrip(format, grid)
  end,

  ["round trip of the built-in map"] = function()
    local format = require("core.map.format")
    local doc = test.fixtureJson("fixtures/mapmodel/thornmere.json")
    local e1, w1 = roundTrip(format, doc)
    test.eq(e1.name, doc.name)
    test.eq(e1.start, doc.start)
    test.eq(#e1.spawns, #doc.spawns)
    local borders = 0
    for _, t in ipairs(w1.values()) do borders = borders + #t.borders end
    test.expect(borders > 0, "the map draws borders")
  end,

  ["empty and odd worlds"] = function()
    local format = mapmodel.load(test)
    local worlds = require("core.map.world")
    local empty = format.mapFromWorld(worlds.createWorld())
    test.eq(empty, { format = "tarnwick.map", version = 2, name = "map", floors = util.array() })
    test.expect(test.native.toJson(empty):find("\"floors\":[]", 1, true) ~= nil, "floors written as []")
    local w = worlds.createWorld()
    w.put(0, 0, 7, { borderOnly = true })
    local t = w.put(1, 0, 7, { borderOnly = true })
    w.addItem(1, 0, 7, "crate")
    test.eq(t.items, { { id = "crate" } })
    local doc = format.mapFromWorld(w, { start = { x = 1, y = 0, z = 7 }, spawns = A({}) })
    test.eq(doc.floors, { { z = 7, tiles = { { x = 1, y = 0, items = { { id = "crate" } } } } } },
      "a border-only tile that gained an item is kept, without the flag")
    test.eq({ doc.start, doc.spawns }, { { x = 1, y = 0, z = 7 }, nil })
  end,

  ["world operations"] = function()
    mapmodel.load(test)
    local worlds = require("core.map.world")
    test.eq({ worlds.tileKey(3.0, 4, -0.0), worlds.tileKey(1.5, -2, 7) }, { "3,4,0", "1.5,-2,7" })
    local w = worlds.createWorld()
    local first = w.put(3.0, 4, 7, { ground = "grass" })
    test.eq(math.type(first.x), "integer")
    w.put(5, 5, 7, { ground = "grass" })
    local second = w.put(3, 4, 7.0, { ground = "stone" })
    test.eq(#w.values(), 2, "one entry per position")
    test.expect(w.values()[1] == second and w.get(3, 4, 7) == second, "replaced in place")
    test.expect(w.getAt({ x = 5, y = 5, z = 7 }) ~= nil)

    w.put(0, 0, 7, { ground = "pack-floor-dirt-a", groundVariant = 3 })
    local t = w.addItem(0, 0, 7, { id = "pack-floor-dirt-hole", rotation = 1 })
    test.eq({ t.ground, t.baseGround, t.groundVariant, t.rotation, #t.items },
      { "pack-floor-dirt-hole", "pack-floor-dirt-a", 0, 1, 0 })
    w.addItem(0, 0, 7, "stairs-up")
    test.eq({ t.ground, t.baseGround, t.rotation }, { "stairs-up", "pack-floor-dirt-a", nil }, "a piece over a piece keeps the base")
    test.eq(w.addItem(9, 9, 7, "crate"), nil, "no tile, nothing happens")

    w.setExit(0, 0, 7, "stairs-up", 2, 0)
    test.eq(w.stairsExit(t, "stairs-up"), { dx = 2, dy = 0 })
    test.eq(w.stairsExit(t, "ladder"), { dx = 0, dy = -1 }, "the item's own exit")
    test.eq(w.stairsExit(t, "crate"), { dx = 0, dy = 0 })
    require("core.map.format").setExitUp(w, 0, 0, 7, "stairs-up", { dx = 0, dy = -1 })
    test.eq(t.exitUpOverride, { ["stairs-up"] = { dx = 0, dy = -1 } })
  end,

  ["tile rules"] = function()
    mapmodel.load(test)
    local tile = require("core.map.tile")
    local function mk(data) return tile.createTile(0, 0, 7, data) end
    local walkable = {
      { "grass", mk({ ground = "grass" }), true },
      { "water blocks", mk({ ground = "water" }), false },
      { "no ground", mk({}), false },
      { "no tile", nil, false },
      { "blocking item", mk({ ground = "grass", items = A({ { wall = "stone" } }) }), false },
      { "closed door", mk({ ground = "grass", items = A({ { id = "door-wood" } }) }), false },
      { "open door", mk({ ground = "grass", items = A({ { id = "door-wood", open = true } }) }), true },
      { "water under a piece", mk({ ground = "pack-floor-dirt-hole", baseGround = "water" }), false },
      { "a piece on its base", mk({ ground = "pack-floor-dirt-hole" }), true },
    }
    for _, c in ipairs(walkable) do test.eq(tile.isTileWalkable(c[2]), c[3], c[1]) end
    local look = {
      { "open ground", mk({ ground = "grass" }), true },
      { "window", mk({ ground = "grass", items = A({ "window" }) }), false },
      { "wall", mk({ items = A({ { wall = "stone" } }) }), false },
      { "crate", mk({ ground = "grass", items = A({ "crate" }) }), true },
      { "no tile", nil, false },
    }
    for _, c in ipairs(look) do test.eq(tile.isTileLookPossible(c[2]), c[3], c[1]) end
    local limits = {
      { "ground hides", mk({ ground = "grass" }), false, true },
      { "nothing", mk({}), false, false },
      { "wall blocks projectiles", mk({ items = A({ { wall = "stone" } }) }), false, true },
      { "crate only with free view", mk({ items = A({ "crate" }) }), false, false },
      { "crate with free view", mk({ items = A({ "crate" }) }), true, true },
      { "no tile", nil, true, false },
    }
    for _, c in ipairs(limits) do test.eq(tile.limitsFloorsView(c[2], c[3]), c[4], c[1]) end
    local teleports = {
      { "destination", mk({ items = A({ "crate", { id = "portal", destination = { x = 1, y = 2, z = 7 } } }) }), { x = 1, y = 2, z = 7 } },
      { "dest", mk({ items = A({ { id = "portal", dest = { x = 1.0, y = 2, z = 0 } } }) }), { x = 1, y = 2, z = 0 } },
      { "z out of range", mk({ items = A({ { id = "portal", dest = { x = 1, y = 2, z = 16 } } }) }), nil },
      { "no teleport", mk({ items = A({ { id = "crate", dest = { x = 1, y = 2, z = 7 } } }) }), nil },
    }
    for _, c in ipairs(teleports) do test.eq(tile.tileTeleport(c[2]), c[3], c[1]) end
    test.eq({ tile.hasGround(mk({ ground = false })), tile.hasGround(mk({ ground = "grass" })) }, { false, true })
    test.eq(math.type(tile.createTile(2.0, -0.0, 7.0).y), "integer")
    test.eq(1 / tile.createTile(0, -0.0, 7).y, math.huge, "-0.0 becomes 0")
    local fresh = mk()
    test.eq({ fresh.x, fresh.items, fresh.borders, fresh.lookThrough }, { 0, util.array(), util.array(), false })
    test.eq(test.native.toJson(fresh.items), "[]")
  end,
}
