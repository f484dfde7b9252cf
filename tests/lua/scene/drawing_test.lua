-- Placement, texture coordinates, animation frames and the sprite drawer.
local test = require("test")
local util = require("core.util")
local geometry = require("view.geometry")
local sprite_uv = require("view.sprite_uv")
local animation = require("view.animation")
local appearance = require("view.appearance")
local floor_depth = require("view.floor_depth")

-- A 64 x 48 atlas: four 16 x 16 sprites on the top row, a 48 x 32 one below.
local function catalog()
  return {
    spriteSize = 16,
    atlas = { width = 64, height = 48 },
    sprites = {
      red = { x = 0, y = 0 }, green = { x = 16, y = 0 }, blue = { x = 32, y = 0 }, white = { x = 48, y = 0 },
      big = { x = 0, y = 16, w = 48, h = 32 },
      grey = { x = 48, y = 16 },
      outside = { x = 56, y = 40 },
      broken = { x = 0, y = 0, w = 0 },
    },
    items = {
      red = { sprites = { "red" } },
      anim = { sprites = { "red", "green", "blue", "white" }, phases = 4, frameMs = 380 },
    },
    outfits = {
      walker = { patterns = { 4, 1 }, phases = 2, offsetY = 0,
        sprites = { "red", "green", "blue", "white", "grey", "green", "blue", "white" } },
      big = { patterns = { 4, 1 }, phases = 1, size = { 3, 2 }, anchor = "bottom-center", offsetY = 0,
        sprites = { "big", "big", "big", "big" } },
      td_monsters_knight = { patterns = { 4, 1 }, phases = 2, sprites = { "grey" } },
    },
  }
end

local function drawn(app, x, y, options, cat)
  local list = util.array()
  appearance.create(cat or catalog(), list)(app, x, y, options)
  return list
end

local function near(a, b) return math.abs(a - b) < 1e-9 end

return {
  ["placing, snapping and picking"] = function()
    local camera = { x = 10, y = 20, z = 7 }
    local cases = {
      { "camera tile", { geometry.place({ x = 10, y = 20 }, camera) }, { 120, 88 } },
      { "one east one south", { geometry.place({ x = 11, y = 21, z = 3 }, camera) }, { 136, 104 } },
      { "snap 7.54", geometry.pixelCamera({ x = 7.54, y = 0, z = 7 }).x, 7.5625 },
      { "snap 7.53", geometry.pixelCamera({ x = 7.53, y = 0, z = 7 }).x, 7.5 },
      { "pick rounds halves up", geometry.pick(0, 0, { x = 100, y = 100 }, 7), { x = 93, y = 95, z = 7 } },
      { "pick the centre", geometry.pick(120, 88, camera, 6), { x = 10, y = 20, z = 6 } },
    }
    for _, c in ipairs(cases) do test.eq(c[2], c[3], c[1]) end
    for _, bad in ipairs({ 0 / 0, math.huge, -math.huge }) do
      test.fails(function() geometry.pick(bad, 0, camera, 7) end, "Coordenada de tela inválida")
      test.fails(function() geometry.pick(0, bad, camera, 7) end, "Coordenada de tela inválida")
    end
    local list = {}
    geometry.text(list, 12, 3, 4)
    geometry.rect(list, 1, 2, 3, 4, { 1, 2, 3, 4 })
    test.eq(list, {
      { kind = "text", text = "12", x = 3, y = 4, scale = 1, color = { 232, 224, 200, 255 } },
      { kind = "rect", x = 1, y = 2, w = 3, h = 4, color = { 1, 2, 3, 4 } },
    })
    test.eq({ geometry.visible(-40, 0, 8, 8), geometry.visible(-40, 0, 9, 8), geometry.visible(0 / 0, 0, 1, 1),
      geometry.visible(271, 0, 1, 1), geometry.visible(1e308 * 10, 0, 1, 1) }, { false, true, false, true, false })
  end,

  ["texture coordinates"] = function()
    local cat = catalog()
    local r = { x = 16, y = 0, w = 16, h = 16 }
    test.eq(sprite_uv.rectToUV(r, 64, 48), { 0.25, 1.0, 0.5, 1.0, 0.25, 1 - 16 / 48, 0.5, 1 - 16 / 48 })
    test.eq(sprite_uv.rectToUV(r, 64, 48, true, true), { 0.5, 1 - 16 / 48, 0.25, 1 - 16 / 48, 0.5, 1.0, 0.25, 1.0 })
    test.eq(sprite_uv.spriteUV(cat, "green"), sprite_uv.rectToUV(r, 64, 48), "a default-sized sprite")
    for _, id in ipairs({ "outside", "broken", "nope" }) do
      test.eq(sprite_uv.spriteUV(cat, id), nil, id)
    end
    cat.atlas.width = 0
    test.eq(sprite_uv.spriteUV(cat, "green"), nil, "an empty atlas holds no sprite")

    -- a quarter turn: each corner samples its neighbour's source corner
    cat = catalog()
    local elements = require("core.map.elements")
    local plain = sprite_uv.spriteUV(cat, "green")
    local turned = sprite_uv.orientedSpriteUV(cat, "green", elements.orientationSample(1, 4))
    test.eq(turned, { plain[5], plain[6], plain[1], plain[2], plain[7], plain[8], plain[3], plain[4] })
    test.eq(sprite_uv.orientedSpriteUV(cat, "nope", elements.orientationSample(1, 4)), nil)
    test.fails(function()
      sprite_uv.orientedSpriteUV(cat, "green", function(x, y) return x + 1, y end)
    end, "Orientação não preserva os cantos da sprite")
  end,

  ["pattern indices and frames"] = function()
    local walker = catalog().outfits.walker
    local cases = {
      { "east frame 3", animation.patternIndex(walker, 2, 3, 0, 0), 5 },
      { "north frame 1", animation.patternIndex(walker, 0, 1, 0, 0), 4 },
      { "south frame 0", animation.patternIndex(walker, 4, 0, 0, 0), 2 },
      { "west frame 2", animation.patternIndex(walker, 6, 2, 0, 0), 3 },
      { "north-west frame 0", animation.patternIndex(walker, 7, 0, 0, 0), 3 },
      { "direction 8 faces south", animation.patternIndex(walker, 8, 0, 0, 0), 2 },
      { "direction -1 faces south", animation.patternIndex(walker, -1, 0, 0, 0), 2 },
      { "direction 1.5 faces south", animation.patternIndex(walker, 1.5, 0, 0, 0), 2 },
      { "direction text faces south", animation.patternIndex(walker, "2", 0, 0, 0), 2 },
      { "NaN frame is frame 0", animation.patternIndex(walker, 2, 0 / 0, 0, 0), 1 },
      { "phases 0 counts as 1", animation.patternIndex({ phases = 0, patterns = { 0, 1 } }, 2, 7, 0, 0), 0 },
      { "cells and layers", animation.patternIndex({ width = 2, height = 2, layers = 2 }, 4, 0, 1, 3), 7 },
      { "frameMs 380 at 1000", animation.appearanceFrame({ frameMs = 380 }, 1000), 2 },
      { "outfit without frameMs", animation.appearanceFrame(walker, 1000), 10 },
      { "item without frameMs", animation.appearanceFrame({}, 1000), 5 },
      { "frameMs 0 counts as absent", animation.appearanceFrame({ frameMs = 0 }, 1000), 5 },
      { "endless frameMs counts as absent", animation.appearanceFrame({ frameMs = math.huge }, 1000), 5 },
      { "NaN clock", animation.appearanceFrame({}, 0 / 0), 0 },
      { "step 0.49", animation.stepFrame(0.49), 1 },
      { "step 0.5", animation.stepFrame(0.5), 2 },
      { "step 1", animation.stepFrame(1.0), 2 },
      { "step before it starts", animation.stepFrame(-3), 1 },
      { "idle walk by the clock", animation.stepFrame(nil, 150), 2 },
      { "phase 0.99 of 4", animation.phaseFrame(0.99, 4), 3 },
      { "phase 1 of 4", animation.phaseFrame(1.0, 4), 3 },
      { "phase of 0 phases", animation.phaseFrame(0.7, 0), 0 },
    }
    for _, c in ipairs(cases) do test.eq(c[2], c[3], c[1]) end
    test.eq(animation.PATTERN_BY_DIRECTION, { 0, 1, 1, 1, 2, 3, 3, 3 })
  end,

  ["floor darkening"] = function()
    local cases = { { 8, 7, 0.45 }, { 9, 7, 0.2025 }, { 10, 7, 0.1 }, { 6, 7, 1 }, { 7, 7, 1 }, { 7.5, 7, 0.45 ^ 0.5 } }
    for _, c in ipairs(cases) do
      test.expect(near(floor_depth.floorBrightness(c[1], c[2]), c[3]), c[1] .. " below " .. c[2])
    end
  end,

  ["outfits, art sizes and directions"] = function()
    local cat = catalog()
    local creatures = require("core.creatures")
    local known = util.keys(creatures.KINDS)[1]
    cat.outfits[creatures.KINDS[known].outfit] = cat.outfits.walker
    test.expect(appearance.outfit(cat, known) == cat.outfits.walker, "a known kind takes its definition's outfit")
    test.expect(appearance.outfit(cat, "big") == cat.outfits.big, "an outfit of the kind's own name")
    test.expect(appearance.outfit(cat, "ghost") == cat.outfits.td_monsters_knight, "else the hero's")
    test.expect(appearance.outfit(cat, { 1 }) == cat.outfits.td_monsters_knight, "a table kind")
    test.eq({ appearance.artSize(cat, cat.outfits.big, 16) }, { 48, 32 })
    test.eq({ appearance.artSize(cat, cat.outfits.walker, 16) }, { 16, 16 })
    test.eq({ appearance.artSize(cat, {}, 16) }, { 16, 16 })
    test.eq(appearance.anchoredBox(cat, cat.outfits.big, 120, 88), { x = 96.0, y = 64, w = 48, h = 32 })
    test.eq(appearance.maxOutfitTiles(cat), 3)
    test.eq(appearance.maxOutfitTiles({ outfits = {} }), 1)
    test.expect(appearance.anchored(cat.outfits.big) and not appearance.anchored(cat.outfits.walker), "anchors")

    local def = { item = "red", directions = { "red", "anim" } }
    local app, rotation = appearance.resolve(cat, def, { rotation = 3 })
    test.expect(app == cat.items.anim and rotation == 0, "directions pick by rotation")
    app, rotation = appearance.resolve(cat, { item = "red" }, { rotation = 2 })
    test.expect(app == cat.items.red and rotation == 2, "the item keeps the rotation")
    app, rotation = appearance.resolve(cat, { item = "red" }, {})
    test.expect(app == cat.items.red and rotation == 0, "no rotation is 0")
  end,

  ["the sprite drawer"] = function()
    local cat = catalog()
    local items, outfits = cat.items, cat.outfits
    local red = drawn(items.red, 120, 88, { role = "item", floor = 7 })
    test.eq(red, { {
      kind = "sprite", sprite = "red", role = "item", floor = 7, x = 112, y = 80, w = 16, h = 16,
      uv = { 0.0, 0.0, 0.25, 0.0, 0.0, 1 / 3, 0.25, 1 / 3 }, color = { 255, 255, 255, 255 },
    } })
    test.eq(#drawn(nil, 120, 88), 0, "no appearance")
    test.eq(#drawn({ sprites = { "outside" } }, 120, 88), 0, "a sprite outside the atlas draws nothing")
    test.eq(#drawn({ sprites = {} }, 120, 88), 0, "an empty sprite list")

    local big = drawn(outfits.big, 120, 88)
    test.eq({ big[1].x, big[1].y, big[1].w, big[1].h }, { 96, 64, 48, 32 }, "anchored art rests on the tile")

    local cull = {
      { "ends at x 0", -8, true }, { "starts at 239", 247, false }, { "starts at 240", 248, true },
      { "NaN", 0 / 0, true }, { "endless", math.huge, true },
    }
    for _, c in ipairs(cull) do
      test.eq(#drawn(items.red, c[2], 88) == 0, c[3], c[1])
    end

    local mirrored = drawn(items.red, 120, 88, { flipX = true })[1].uv
    test.eq({ mirrored[1], mirrored[3] }, { 0.25, 0.0 }, "flipX runs right to left")
    local flipped = drawn({ sprites = { "red" }, flipX = true }, 120, 88, { flipX = true })[1].uv
    test.eq({ flipped[1], flipped[3] }, { 0.0, 0.25 }, "an option flip undoes a mirrored item")

    local plain = drawn(items.red, 120, 88)[1].uv
    local turned = drawn(items.red, 120, 88, { rotation = 1 })[1].uv
    test.expect(turned[1] ~= plain[1] or turned[2] ~= plain[2], "a 16 x 16 sprite turns")
    local wide = drawn({ sprites = { "big" } }, 120, 88, { rotation = 1 })[1].uv
    test.eq(wide, drawn({ sprites = { "big" } }, 120, 88)[1].uv, "a 48 x 32 sprite stays unrotated")
    test.eq(drawn(items.red, 120, 88, { rotation = 2, orientationCount = 0 })[1].uv, plain, "no rotation steps")

    local shades = {
      { "tint and brightness", { tint = { 90, 200, 55 }, brightness = 0.5 }, { 45.0, 100.0, 27.5, 255 } },
      { "opacity", { opacity = 0.5 }, { 255, 255, 255, 127.5 } },
      { "clamped", { tint = { 300, -5, 10 }, brightness = 2, opacity = -1 }, { 255, 0, 10, 0 } },
      { "NaN brightness is full", { brightness = 0 / 0, opacity = 0 / 0 }, { 255, 255, 255, 255 } },
    }
    for _, c in ipairs(shades) do test.eq(drawn(items.red, 120, 88, c[2])[1].color, c[3], c[1]) end

    local walker = drawn(outfits.walker, 120, 88, { dir = 0, frame = 1 })
    test.eq(walker[1].sprite, "grey", "north, second phase")
    test.eq(drawn(outfits.walker, 120, 88, { dir = 2, frame = 0 })[1].sprite, "green", "east")
    test.eq(#drawn({ sprites = { "red" }, width = 1e9, height = 1e9, layers = 1e9 }, 120, 88), 1,
      "the cell loop ends with the sprite list")
    test.eq(#drawn({ sprites = { "red" }, phases = 0, patterns = { 0, 0 }, layers = 0.5 }, 120, 88), 1,
      "broken counts count as 1")
    local wide2 = drawn({ sprites = { "red", "green" }, width = 2 }, 120, 88)
    test.eq({ wide2[1].x, wide2[2].x }, { 112, 96 }, "extra cells grow west")
    wide2 = drawn({ sprites = { "red", "green" }, width = 2 }, 120, 88, { flipX = true })
    test.eq({ wide2[1].x, wide2[2].x }, { 112, 128 }, "or east when mirrored")
  end,

  ["the built-in atlas"] = function()
    local cat = test.fixtureJson("fixtures/assets/atlas.json")
    test.eq(appearance.maxOutfitTiles(cat), 3)
    local spider = cat.outfits.td_monsters_giant_spider
    local list = drawn({ sprites = { spider.sprites[1] } }, 120, 88, { rotation = 1 }, cat)
    test.eq({ list[1].w, list[1].h }, { 48, 32 })
    test.eq(list[1].uv, drawn({ sprites = { spider.sprites[1] } }, 120, 88, nil, cat)[1].uv)
    local knight = drawn(appearance.outfit(cat, "hero"), 120, 88, { dir = 6 }, cat)
    test.eq(knight[1].sprite, "td_monsters_knight_w_1")
  end,
}
