local test = require("test")
local util = require("core.util")
local vocabulary = require("support.vocabulary")

local function load(doc)
  return vocabulary.load(doc or vocabulary.fixture(test))
end

local function fieldsOf(def, names)
  local out = {}
  for _, n in ipairs(names) do out[n] = def[n] end
  return out
end

return {
  ["walks follow the registered order"] = function()
    local doc = vocabulary.fixture(test)
    local e = load(doc)
    local grounds = {}
    for _, k in ipairs(doc.order.grounds) do
      if k ~= "nowhere" and not util.includes(grounds, k) then grounds[#grounds + 1] = k end
    end
    test.eq(util.keys(e.GROUNDS), grounds, "duplicates once, absent keys skipped")
    test.eq(util.keys(e.ITEMS), doc.order.doodads)
    test.eq(util.keys(e.WALLS), doc.order.walls)
    test.eq(util.keys(require("core.catalog").grounds), grounds)
    test.eq(util.keys(e.GROUND_DONT_HIDE), { "glass" })
    test.eq(e.GROUND_DONT_HIDE_ORDER, { "glass" })
  end,

  ["a section missing from the order is walked sorted"] = function()
    local doc = vocabulary.fixture(test)
    doc.order.walls = nil
    doc.order.grounds = { "stone" }
    local e = load(doc)
    test.eq(util.keys(e.WALLS), { "cave", "crypt", "stone" })
    local grounds = util.keys(e.GROUNDS)
    test.eq(grounds[1], "stone")
    test.eq(grounds[2], "dirt", "the rest follows sorted")
    local noOrder = vocabulary.fixture(test)
    noOrder.order = nil
    test.eq(util.keys(load(noOrder).WALLS), { "cave", "crypt", "stone" })
  end,

  ["ground definitions"] = function()
    local e = load()
    local G = e.GROUNDS
    local names = { "layer", "blocking", "rotate", "action", "piece", "dontHide", "label" }
    local cases = {
      { "grass", { layer = "bottom", blocking = false, rotate = 0, piece = false, dontHide = false, label = "Grama" } },
      { "water", { layer = "bottom", blocking = true, rotate = 0, piece = false, dontHide = false, label = "Água" } },
      { "lava", { layer = "bottom", blocking = false, rotate = 0, piece = false, dontHide = false, label = "Lava" } },
      { "stairs-up", { layer = "top", blocking = false, rotate = 4, action = "up", piece = true, dontHide = false, label = "Stairs up" } },
      { "pack-floor-pit", { layer = "bottom", blocking = false, rotate = 4, action = "down", piece = true, dontHide = false, label = "Chão de pit" } },
      { "pack-floor-dirt-pit-edge", { layer = "bottom", blocking = false, rotate = 0, piece = false, dontHide = false, label = "Chão de terra pit edge" } },
      { "pack-floor-dirt-hole", { layer = "bottom", blocking = false, rotate = 4, piece = true, dontHide = false, label = "Chão de terra hole" } },
      { "glass", { layer = "bottom", blocking = false, rotate = 2, piece = false, dontHide = true, label = "Glass" } },
      { "skylight", { layer = "bottom", blocking = false, rotate = 4, action = "up", piece = false, dontHide = false, label = "Skylight" } },
    }
    for _, c in ipairs(cases) do test.eq(fieldsOf(G[c[1]], names), c[2], c[1]) end

    test.eq({ G["stairs-up"].up, G["stairs-up"].down, G["stairs-up"].exit },
      { { dx = 1, dy = 0 }, { dx = 1, dy = 0 }, { dx = 1, dy = 0 } }, "rule table senses")
    test.eq({ G["pack-floor-pit"].up, G["pack-floor-pit"].exit }, { { dx = 2, dy = 0 }, { dx = 2, dy = 0 } }, "catalog front")
    test.eq({ G.skylight.up, G.skylight.down }, { { dx = 0, dy = -1 }, { dx = 0, dy = 1 } }, "default senses going up")
    test.eq(G.grass.exit, nil, "no exit without a floor change")

    local brush = { "cobble_a", "cobble_a119", "cobble_b" }
    for _, k in ipairs({ "pack-floor-cobble-b", "pack-floor-cobble-a-119", "pack-floor-cobble-a" }) do
      test.eq(G[k].items, brush, k)
    end
    test.expect(G["pack-floor-cobble-b"].items ~= G["pack-floor-cobble-a"].items, "each member owns its list")
    test.eq(G["pack-floor-cobble-a-119"].item, "cobble_a119")
    test.eq(G["pack-floor-wood-a"].items, { "wood_a", "wood_a2" }, "a brush of one keeps its items")
    test.eq(G.water.friends, { "lava" })
    test.eq(G.grass.borders, util.array(), "absent lists are empty")
    test.eq(G.water.z, 6000)
    test.eq(G.dirt.z, 0 + 1200)
    test.eq({ G["pack-trapdoor-closed"].stepOpen, G["pack-trapdoor-closed"].openItem }, { true, "trapdoor_open" })

    test.eq(e.groundVariants("grass"), { "grass_a", "grass_b", "grass_c" })
    test.eq(e.groundVariants("water"), util.array(), "animated frames are no variants")
    test.eq(e.groundVariants("nope"), util.array())
    test.eq({ e.isSemanticGround("grass"), e.isSemanticGround("pack-floor-wood-a") }, { true, false })
    test.eq(e.groundArtRoot("pack-floor-dirt-a"), "td_world_floor_dirt")
    test.eq({ e.groundAction("stairs-up"), e.groundAction("grass") }, { "up", nil })
    test.eq({ e.isRotatableGround("glass"), e.isRotatableGround("grass"), e.isRotatableGround("nope") }, { true, false, false })
  end,

  ["ground queries on tiles"] = function()
    local e = load()
    local cases = {
      { "piece over its definition base", e.groundBase({ ground = "pack-floor-dirt-hole" }), "pack-floor-dirt-a" },
      { "tile base wins", e.groundBase({ ground = "pack-floor-dirt-hole", baseGround = "grass" }), "grass" },
      { "tile base that is a piece is ignored", e.groundBase({ ground = "pack-floor-dirt-hole", baseGround = "pack-floor-pit" }), "pack-floor-dirt-a" },
      { "unknown tile base is ignored", e.groundBase({ ground = "stairs-up", baseGround = "nope" }), "stone" },
      { "plain ground has no base", e.groundBase({ ground = "grass" }), nil },
      { "unknown ground", e.groundBase({ ground = "nope" }), nil },
      { "closed by default", e.tilePassageOpen({ ground = "pack-trapdoor-closed" }), false },
      { "open flag", e.tilePassageOpen({ ground = "pack-trapdoor-closed", open = true }), true },
      { "passage closed wins", e.tilePassageOpen({ ground = "pack-trapdoor-closed", open = true, passage = "closed" }), false },
      { "passage open wins", e.tilePassageOpen({ ground = "pack-trapdoor-closed", passage = "open" }), true },
      { "no stepOpen", e.tilePassageOpen({ ground = "grass", open = true }), false },
      { "open art", e.groundState({ ground = "pack-trapdoor-closed", open = true }).item, "trapdoor_open" },
      { "closed art", e.groundState({ ground = "pack-trapdoor-closed" }).item, "trapdoor" },
      { "unknown state", e.groundState({ ground = "nope" }), nil },
      { "hides above", e.groundHidesFloorAbove("grass"), true },
      { "does not hide", e.groundHidesFloorAbove("glass"), false },
      { "unknown hides nothing", e.groundHidesFloorAbove("nope"), false },
      { "piece", e.isGroundPiece("pack-floor-pit"), true },
      { "migration without ground", e.isGroundPiece("old-hole"), false },
      { "empty key", e.isGroundPiece(""), false },
    }
    for _, c in ipairs(cases) do test.eq(c[2], c[3], c[1]) end
    test.eq(e.GROUNDS["pack-trapdoor-closed"].item, "trapdoor", "the open state is a copy")
  end,

  ["name helpers"] = function()
    local common = require("core.map.elements.common")
    local e = load()
    local cases = {
      { "token with number", common.pieceToken("pack-floor-cobble-a-119"), { brush = "pack-floor-cobble", letter = "a", num = 119 } },
      { "token letter", common.pieceToken("pack-floor-cobble-b"), { brush = "pack-floor-cobble", letter = "b", num = 0 } },
      { "no token", common.pieceToken("grass"), nil },
      { "upper-case letter", common.pieceToken("floor-A"), nil },
      { "empty brush", common.pieceToken("-a"), nil },
      { "brush", common.groundBrush("pack-floor-cobble-a-119"), "pack-floor-cobble" },
      { "brush of plain key", common.groundBrush("grass"), "grass" },
      { "strip _a12-3", common.stripArtSuffix("native/td_floor_a12-3"), "td_floor" },
      { "strip _a-3", common.stripArtSuffix("td_floor_a-3"), "td_floor" },
      { "strip _a12", common.stripArtSuffix("td_floor_a12"), "td_floor" },
      { "strip _a", common.stripArtSuffix("td_floor_a"), "td_floor" },
      { "strip only one", common.stripArtSuffix("td_floor_b_a"), "td_floor_b" },
      { "strip nothing", common.stripArtSuffix("td_floor"), "td_floor" },
      { "pit rotates", common.rotatableGround("pack-floor-pit"), true },
      { "pit-edge does not", common.rotatableGround("pack-floor-dirt-pit-edge"), false },
      { "pit_edge does not", common.rotatableGround("floor_pit_edge"), false },
      { "a later pit does", common.rotatableGround("pit-edge-pit"), true },
      { "any case", common.rotatableGround("Stairs"), true },
      { "chair item", common.rotatableItem("old-chair-n"), true },
      { "name base stair", common.transitionNameBase("pack-wall-stone-stair-up"), "pack-wall-stone" },
      { "name base hole", common.transitionNameBase("pack-floor-dirt-hole"), "pack-floor-dirt" },
      { "name base must end a part", common.transitionNameBase("pack-floor-holes"), nil },
      { "name base first", common.transitionNameBase("a-pit-hole"), "a" },
      { "truthy 0", common.truthy(0), false },
      { "truthy NaN", common.truthy(0 / 0), false },
      { "truthy empty", common.truthy(""), false },
      { "truthy text", common.truthy("0"), true },
      { "roundSafe text", common.roundSafe("2.5"), 3 },
      { "roundSafe NaN", common.roundSafe(0 / 0), 0 },
      { "roundSafe table", common.roundSafe({}), 0 },
      { "roundSafe negative half", common.roundSafe(-2.5), -2 },
      { "pick skips nil only", common.pick(nil, false, 1), false },
      { "default senses stair", common.defaultSenses("down", "X-STAIR"), { up = { dx = 1, dy = 0 }, down = { dx = 1, dy = 0 } } },
      { "default senses down", common.defaultSenses("down", "hole"), { up = { dx = 0, dy = 1 }, down = { dx = 0, dy = 0 } } },
      { "wall piece", e.isWallPiece("pack-wall-stone-h"), true },
      { "split", e.splitGroundKey("grass#2"), { key = "grass", variant = 2 } },
      { "split no digits", e.splitGroundKey("a#"), { key = "a#", variant = 0 } },
      { "split the last", e.splitGroundKey("a#1#2"), { key = "a#1", variant = 2 } },
      { "split leading zeros", e.splitGroundKey("a#007"), { key = "a", variant = 7 } },
      { "split too long", e.splitGroundKey("a#99999999999999999999"), { key = "a#99999999999999999999", variant = 0 } },
      { "split plain", e.splitGroundKey("grass"), { key = "grass", variant = 0 } },
      { "exact", e.isExactGroundKey("grass#0"), true },
      { "not exact", e.isExactGroundKey("grass#x"), false },
    }
    for _, c in ipairs(cases) do test.eq(c[2], c[3], c[1]) end
    test.eq(math.type(e.splitGroundKey("a#007").variant), "integer")
    local token, family = common.directionSuffix("chair-up")
    test.eq({ token, family }, { "up", "chair" })
    test.eq({ common.directionSuffix("-n") }, {}, "the suffix alone is no family")
    test.eq({ common.directionSuffix("chair-x") }, {})
    local list = { { k = 2, n = "a" }, { k = 1, n = "b" }, { k = 2, n = "c" }, { k = 1, n = "d" } }
    common.stableSort(list, function(a, b) return a.k < b.k end)
    test.eq({ list[1].n, list[2].n, list[3].n, list[4].n }, { "b", "d", "a", "c" })
  end,

  ["effective item definitions"] = function()
    local e = load()
    local names = { "item", "blocking", "directions", "layer" }
    local cases = {
      { "closed door blocks", { id = "door-wood" }, { item = "door_closed", blocking = true, directions = { "door_h" }, layer = "bottom" } },
      { "open door", { id = "door-wood", open = true }, { item = "door_open", blocking = false, directions = { "door_open_h" }, layer = "bottom" } },
      { "open flag 0 is closed", { id = "door-wood", open = 0 }, { item = "door_closed", blocking = true, directions = { "door_h" }, layer = "bottom" } },
      { "door without open art", { id = "door-iron-h", open = true }, { item = "iron_door", blocking = false, layer = "bottom" } },
      { "open stepOpen item", { id = "pack-floor-grate", open = true }, { item = "grate_open", blocking = false, layer = "bottom" } },
      { "closed stepOpen item", "pack-floor-grate", { item = "grate", blocking = false, layer = "bottom" } },
      { "rule without layer", "lamp", { item = "lamp", blocking = true, layer = "bottom" } },
      { "item rule table", "crate", { item = "crate", blocking = true, layer = "bottom" } },
      { "floor change is bottom", "rope-up", { item = "rope", blocking = false, layer = "bottom" } },
    }
    for _, c in ipairs(cases) do test.eq(fieldsOf(e.itemDef(c[2]), names), c[3], c[1]) end
    test.expect(e.itemDef("crate") == e.ITEMS.crate, "a plain item answers its live definition")
    test.eq(e.ITEMS["door-wood"].blocking, false, "door copies leave the definition alone")
    local wall = e.itemDef({ wall = "stone" })
    test.eq(wall, { h = 1, layer = "top", blocking = true, blockProjectile = true, onBottom = true, wall = "stone" })
    test.expect(e.WALL_DEF.wall == nil, "wall answers are copies")
    test.eq(e.itemDef("nope"), nil)
    test.eq(e.itemDef({ id = "crate", wall = false }) == e.ITEMS.crate, true, "wall false is no wall")

    local lamp = e.ITEMS.lamp
    test.eq({ lamp.onBottom, lamp.label, e.itemLight("lamp") }, { true, "Lâmpada", { intensity = 4, color = 16777215 } })
    test.eq(e.itemLight("torch-lit"), { intensity = 6, color = 0xffb020 })
    test.eq(e.ITEMS["torch-lit"].layer, "top")
    test.eq({ e.isBlocking({ id = "door-wood" }), e.isBlocking({ id = "door-wood", open = true }), e.isBlocking("nope") }, { true, false, false })
    test.eq({ e.isDoor("door-iron-h"), e.isDoor("crate"), e.isDoor({ wall = "stone" }) }, { true, false, false })
    test.eq({ e.doorIsOpen({ open = "" }), e.doorIsOpen({ open = 1 }), e.doorIsOpen("door-wood") }, { false, true, false })
    test.eq({ e.isWall({ wall = "" }), e.isWall({ wall = "stone" }), e.isWall("stone") }, { false, true, false })
    test.eq(e.asItem("torch-lit"), { id = "torch-lit" })

    local rope = e.ITEMS["rope-up"]
    test.eq({ rope.up, rope.down, rope.exit, rope.rotate, rope.useOnly }, { { dx = 0, dy = -1 }, { dx = 0, dy = 1 }, { dx = 0, dy = -1 }, 4, true })
    local rotations = {
      { "chair by name", "chair-n", 4 }, { "rule rotate 0", "bench-h", 0 }, { "directions count", "door-wood", 1 },
      { "plain", "crate", 0 }, { "unknown", "nope", 0 }, { "floor change", "rope-up", 4 },
    }
    for _, c in ipairs(rotations) do
      test.eq({ e.itemRotationCount(c[2]), e.isRotatableItem(c[2]) }, { c[3], c[3] ~= 0 }, c[1])
    end
    test.eq(e.itemRotationSiblings("chair-s"), { "chair-n", "chair-e", "chair-s", "chair-w" })
    test.eq(e.itemRotationSiblings("bench-v"), { "bench-h", "bench-v" })
    test.eq(e.itemRotationSiblings("crate"), nil)

    local destinations = {
      { "destination", { id = "portal", destination = { x = 1, y = 2, z = 7 } }, { x = 1, y = 2, z = 7 } },
      { "dest", { id = "portal", dest = { x = 1.0, y = 2, z = 7 } }, { x = 1, y = 2, z = 7 } },
      { "fraction", { id = "portal", dest = { x = 1.5, y = 2, z = 7 } }, nil },
      { "unsafe", { id = "portal", dest = { x = 2 ^ 53, y = 2, z = 7 } }, nil },
      { "no teleport", { id = "crate", dest = { x = 1, y = 2, z = 7 } }, nil },
    }
    for _, c in ipairs(destinations) do test.eq(e.itemDestination(c[2]), c[3], c[1]) end
    test.eq({ e.itemAction("portal"), e.itemAction("crate") }, { "teleport", nil })

    local former = {
      { "still a ground", "stairs-up", false }, { "migration only", "old-hole", true },
      { "floor-change item", "rope-up", true }, { "pack-full-ground item", "pack-full-ground-moss", true },
      { "plain item", "crate", false }, { "nil", nil, false }, { "empty", "", false },
    }
    for _, c in ipairs(former) do test.eq(e.isFormerGround(c[2]), c[3], c[1]) end
  end,

  ["walls and the transition base"] = function()
    local e = load()
    test.eq(e.WALLS.stone.label, "Muro")
    test.eq(e.WALLS.crypt.friends, util.array())
    test.eq(e.WALLS.cave.friends, { "stone wall" })
    test.eq(e.WALLS.crypt.horizontal, nil)
    test.eq(e.WALLS.stone.variants.horizontal, { "wall_h", "wall_h2" })
    local cases = {
      { "rule table", "stairs-up", "stone" },
      { "name base -a", "pack-floor-dirt-hole-x", "pack-floor-dirt-a" },
      { "fallback dirt", "whatever", "dirt" },
    }
    for _, c in ipairs(cases) do test.eq(e.transitionBaseGround(c[2]), c[3], c[1]) end
    test.eq(e.transitionBaseGround("x", { baseGround = "grass" }), "grass")
    test.eq(e.transitionBaseGround("x", { ground = "lava" }), "lava")
    test.eq(e.transitionBaseGround("x", { baseGround = "nope" }), "dirt")
  end,

  ["orientation"] = function()
    local e = load()
    local cases = {
      { "rotation 1", e.orientedOffset({ dx = 1, dy = 0 }, 1), { dx = 0, dy = 1 } },
      { "rotation 2", e.orientedOffset({ dx = 1, dy = 0 }, 2), { dx = -1, dy = 0 } },
      { "rotation 3", e.orientedOffset({ dx = 1, dy = 0 }, 3), { dx = 0, dy = -1 } },
      { "count 2 rotation 1", e.orientedOffset({ dx = 1, dy = 0 }, 1, 2), { dx = -1, dy = 0 } },
      { "count 3 has no steps", e.orientedOffset({ dx = 1, dy = 2 }, 1, 3), { dx = 1, dy = 2 } },
      { "negative rotation", e.orientedOffset({ dx = 1, dy = 0 }, -1), { dx = 0, dy = -1 } },
      { "flipX then turn", e.orientedOffset({ dx = 1, dy = 2 }, 1, 4, true), { dx = -2, dy = -1 } },
      { "flip must be exactly true", e.orientedOffset({ dx = 1, dy = 2 }, 0, 4, 1, "yes"), { dx = 1, dy = 2 } },
      { "whole floats", e.orientedOffset({ dx = 2.0, dy = 0.0 }, 2), { dx = -2, dy = 0 } },
      { "rotate 5 is 1", e.rotateOffset({ dx = 1, dy = 0 }, 5), e.rotateOffset({ dx = 1, dy = 0 }, 1) },
      { "rotate 1", e.rotateOffset({ dx = 1, dy = 0 }, 1), { dx = 0, dy = 1 } },
      { "rotate default", e.rotateOffset({ dx = 3, dy = -1 }), { dx = 3, dy = -1 } },
    }
    for _, c in ipairs(cases) do
      test.eq(c[2], c[3], c[1])
      test.expect(math.type(c[2].dx) == "integer" and math.type(c[2].dy) == "integer", c[1] .. ": integers")
    end
    test.eq(1 / e.orientedOffset({ dx = 0, dy = 0 }, 2).dx, math.huge, "no negative zero")
    test.eq(e.orientationSample(0), nil)
    test.eq(e.orientationForward(4), nil)
    test.eq(e.orientationSample(1, 3), nil)
    local s = 4
    for rotation = 1, 3 do
      local sample, forward = e.orientationSample(rotation), e.orientationForward(rotation)
      for y = 0, s - 1 do
        for x = 0, s - 1 do
          local sx, sy = sample(x, y, s)
          local dx, dy = forward(sx, sy, s)
          test.eq({ dx, dy }, { x, y }, "step " .. rotation .. " at " .. x .. "," .. y)
        end
      end
    end
    local sx, sy = e.orientationSample(1)(0, 0, s)
    test.eq({ sx, sy }, { 0, 3 }, "step 1 samples (y, s-1-x)")
  end,

  ["each part loads on its own"] = function()
    local ground = require("core.map.elements.ground")
    test.eq(ground.groundBase({ ground = "stairs-up" }), "stone", "the ground part finds the base hook")
    local items = require("core.map.elements.items")
    test.eq(items.isFormerGround("stairs-up"), false, "the item part sees the grounds")
  end,

  ["definitions through the host boundary"] = function()
    local h = test.host(vocabulary.fixture(test))
    test.eq(h.call("core.map.elements", "groundAction", "pack-floor-pit"), "down")
    local door = h.call("core.map.elements", "itemDef", { id = "door-wood", open = true })
    test.eq({ door.item, door.blocking }, { "door_open", false })
    test.eq(h.call("core.map.elements", "groundVariants", "water"), util.array())
    test.eq(test.native.toJson(h.call("core.map.elements", "groundVariants", "water")), "[]")
  end,

  ["the built-in catalog"] = function()
    local e = require("core.map.elements")
    local assets = require("core.assets")
    local semantic = {
      grass = { "grass", 3000 }, dirt = { "dirt", 1200 }, cobblestone = { "cobblestone", 100 },
      stone = { "stone floor", 7500 }, wood = { "wooden floor", 7505 }, carpet = { "carpet", 8000 },
      cave = { "cave", 2000 }, water = { "sea", 6000 }, lava = { "lava", 150 }, acid = { "acid", 120 },
      mud = { "mud", 1200 }, murky = { "murky", 115 }, swamp = { "swamp", 4000 },
    }
    for key, want in pairs(semantic) do
      test.eq({ e.GROUNDS[key].vesk, e.GROUNDS[key].z }, want, key)
      test.expect(e.isSemanticGround(key), key .. " is semantic")
    end
    local liquids = { "water", "lava", "acid", "mud", "murky", "swamp" }
    for _, a in ipairs(liquids) do
      for _, b in ipairs(liquids) do
        if a ~= b then
          test.expect(util.includes(e.GROUNDS[a].friends, e.GROUNDS[b].vesk), a .. " befriends " .. b)
        end
      end
      local inner = e.GROUNDS[a].borders[1]
      test.eq({ inner.outer, inner.to, util.keys(inner.edges) }, { false, "all", { "n" } }, a .. " inner border")
    end
    local roofs = 0
    for _, key in ipairs(util.keys(e.GROUNDS)) do
      local def = e.GROUNDS[key]
      if def.vesk == "house roof" then
        roofs = roofs + 1
        test.eq(def.z, 9000, key)
        local to = {}
        for _, block in ipairs(def.borders) do
          if block.outer ~= true and block.edges.s then to[#to + 1] = block.to end
        end
        test.eq(to, { "all", "none" }, key .. " draws s against all and none")
      end
    end
    test.expect(roofs > 0, "the catalog has roofs")
    test.eq(e.GROUNDS.water.blocking, true)
    test.eq(e.GROUNDS["stairs-up"].layer, "top")

    local walks = { { e.GROUNDS, "grounds" }, { e.ITEMS, "doodads" }, { e.WALLS, "walls" } }
    for _, w in ipairs(walks) do
      local want = {}
      for _, k in ipairs(assets.order[w[2]]) do
        if assets.catalog[w[2]][k] ~= nil and not util.includes(want, k) then want[#want + 1] = k end
      end
      test.eq(util.keys(w[1]), want, w[2] .. " in registered order")
    end
    for _, key in ipairs(util.keys(e.GROUNDS)) do
      local def = e.GROUNDS[key]
      test.expect(type(def.label) == "string" and def.label ~= "", key .. " has a label")
      test.expect(type(def.rotate) == "number" and (def.layer == "top" or def.layer == "bottom"), key)
      if e.isGroundPiece(key) then
        test.expect(e.groundBase({ ground = key }) ~= nil, key .. " rests on a base")
      end
    end
    for _, key in ipairs(util.keys(e.ITEMS)) do
      local def = e.itemDef(key)
      test.expect(def ~= nil and (def.layer == "top" or def.layer == "bottom") and def.label ~= "", key)
    end
    local kinds = require("core.creatures").KINDS
    local order = util.keys(kinds)
    test.eq(order[#order], "hero")
    test.eq(kinds.rat_king.ai.wanderChance, 0)
  end,
}
