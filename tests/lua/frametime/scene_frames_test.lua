-- World frames built one after another: a kept frame stays as it was, the light buffer, a
-- creature's label and a tile's stains and corpses follow their inputs both ways, and art that
-- reaches in from the unseen margin is still drawn.
local test = require("test")
local util = require("core.util")
local scene = require("view.scene")
local information = require("view.information")

local NIGHT = { intensity = 45, color = 0x3d4a7a }

local function catalog() return test.fixtureJson("fixtures/assets/atlas.json") end

local function tile(x, y, z, ground, extra)
  local t = { x = x, y = y, z = z, ground = ground, groundVariant = 0, borders = util.array(), items = util.array() }
  for k, v in pairs(extra or {}) do t[k] = v end
  return t
end

local function view(creatures)
  return { clockMs = 1000, player = { x = 10, y = 10, z = 7, health = 10, maxHealth = 10, dir = 4 },
    creatures = util.array(creatures or {}), corpses = util.array(), blood = util.array(), hits = util.array(),
    level = { minZ = 7, maxZ = 7 } }
end

local function presentation(camera)
  return { camera = camera, playerPose = { x = 10, y = 10, z = 7 }, alpha = { [7] = 1 }, last = 7,
    floorChanging = false, effects = util.array(), worldLight = NIGHT, undergroundLight = NIGHT }
end

local function grassField()
  local tiles = {}
  for y = 4, 16 do
    for x = 2, 18 do tiles[#tiles + 1] = tile(x, y, 7, "grass") end
  end
  return tiles
end

-- A creature carrying a torch at (x, y).
local function torch(x, y)
  return { id = "creature-1", kind = "rat", name = "Rato", x = x, y = y, z = 7, dir = 4, health = 5, maxHealth = 10,
    light = { intensity = 3, color = 0xffaa55 } }
end

local function same(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do
    if a[i] ~= b[i] then return false end
  end
  return true
end

-- Every case in order, then all of them again; `check` gets the case and its name (" again" the
-- second time).
local function thereAndBack(cases, check)
  for round = 1, 2 do
    for _, c in ipairs(cases) do check(c, c[1] .. (round == 2 and " again" or "")) end
  end
end

local function spriteAt(frame, role, x, y)
  for _, c in ipairs(frame.commands) do
    if c.kind == "sprite" and c.role == role and c.x == x and c.y == y then return c end
  end
  return nil
end

return {
  ["a kept frame is not changed by later builds"] = function()
    local cat, tiles = catalog(), grassField()
    local index = scene.index(tiles)
    local kept = scene.build(tiles, view({ torch(16, 6) }), cat, presentation({ x = 10, y = 10, z = 7 }), index)
    local copy = util.copy(kept)
    scene.build(tiles, view({ torch(4, 14) }), cat, presentation({ x = 10.5, y = 9.25, z = 7 }), index)
    scene.build(tiles, view({ torch(16, 6) }), cat, presentation({ x = 10, y = 10, z = 7 }), index)
    test.eq(kept, copy)
  end,

  ["the light buffer follows its inputs there and back"] = function()
    local cat, tiles = catalog(), grassField()
    local index = scene.index(tiles)
    local cases = {
      { "a torch in the north-east", { torch(16, 6) }, { x = 10, y = 10, z = 7 } },
      { "the torch moved south-west", { torch(4, 14) }, { x = 10, y = 10, z = 7 } },
      { "the camera moved a pixel", { torch(4, 14) }, { x = 10 + 1 / 16, y = 10, z = 7 } },
      { "no torch", {}, { x = 10, y = 10, z = 7 } },
    }
    local first = {}
    for round = 1, 2 do
      for i, c in ipairs(cases) do
        local frame = scene.build(tiles, view(c[2]), cat, presentation(c[3]), index)
        local pixels = util.copy(frame.lightmap.pixels)
        if round == 1 then
          for j = 1, i - 1 do test.expect(not same(first[j], pixels), c[1] .. " differs from " .. cases[j][1]) end
          first[i] = pixels
        else
          test.eq(pixels, first[i], c[1] .. " again")
        end
      end
    end
  end,

  ["a creature's label follows its health, the target and the names option there and back"] = function()
    local cat, tiles = catalog(), grassField()
    local index = scene.index(tiles)
    local camera = { x = 10, y = 10, z = 7 }
    -- a rat two tiles east of the player: the creature's label and bar, by what changed
    local cases = {
      { "health 4 of 10", {}, 4, { 217, 170, 101 }, { 232, 224, 200 } },
      { "health 3 of 10", { health = 3 }, 3, { 214, 91, 75 }, { 232, 224, 200 } },
      { "targeted", { target = true }, 4, { 217, 170, 101 }, { 255, 105, 70 } },
      { "names off", { names = false }, 4, { 217, 170, 101 }, nil },
      { "named otherwise", { name = "Ratazana" }, 4, { 217, 170, 101 }, { 232, 224, 200 } },
      { "on a fading floor", { alpha = 0.5 }, 4, { 217, 170, 101 }, { 232, 224, 200 } },
    }
    thereAndBack(cases, function(c, what)
      local rat = { id = "creature-1", kind = "rat", name = c[2].name or "Rato", x = 12, y = 10, z = 7, dir = 4,
        health = c[2].health or 4, maxHealth = 10 }
      local state = view({ rat })
      if c[2].target then state.targetId = "creature-1" end
      local pres = presentation(camera)
      local alpha = c[2].alpha or 1
      pres.alpha[7] = alpha
      information.configure({ showNames = c[2].names })
      local frame = scene.build(tiles, state, cat, pres, index)
      local bar, name
      for _, cmd in ipairs(frame.commands) do
        if cmd.kind == "rect" and cmd.h == 1 and cmd.role == nil then bar = cmd end
        if cmd.kind == "text" then name = cmd end
      end
      test.expect(bar ~= nil, what .. ": a health bar")
      test.eq(bar.w, c[3], what .. ": bar width")
      test.eq(bar.color, { c[4][1], c[4][2], c[4][3], alpha * 255 }, what .. ": bar colour")
      if c[5] then
        test.expect(name ~= nil, what .. ": a name")
        test.eq(name.text, c[2].name or "Rato", what .. ": name")
        test.eq(name.color, { c[5][1], c[5][2], c[5][3], alpha * 255 }, what .. ": name colour")
      else
        test.eq(name, nil, what .. ": no name")
      end
    end)
    information.configure({})
  end,

  ["a tile's blood stains follow their sprites, colours and floor there and back"] = function()
    local cat, tiles = catalog(), grassField()
    local index = scene.index(tiles)
    local camera = { x = 10, y = 10, z = 7 }
    local function stain(name, colour) return { x = 12, y = 10, z = 7, blood = name, bloodColor = colour } end
    local GREEN, RED = { 90.0, 200.0, 55.0, 255 }, { 255.0, 255.0, 255.0, 255 }
    local cases = {
      { "one red stain", { stain("td_world_blood_b") }, 1, { { "td_world_blood_b", RED } } },
      { "the stain turned green", { stain("td_world_blood_b", "green") }, 1,
        { { "td_world_blood_b_tint", GREEN } } },
      { "a second stain beside it", { stain("td_world_blood_b", "green"), stain("td_world_blood_a") }, 1,
        { { "td_world_blood_b_tint", GREEN }, { "td_world_blood_a", RED } } },
      { "on a fading floor", { stain("td_world_blood_a") }, 0.5,
        { { "td_world_blood_a", { 255.0, 255.0, 255.0, 127.5 } } } },
      { "no stain", {}, 1, {} },
    }
    thereAndBack(cases, function(c, what)
      local state = view()
      state.blood = util.array(c[2])
      local pres = presentation(camera)
      pres.alpha[7] = c[3]
      local drawn = {}
      for _, cmd in ipairs(scene.build(tiles, state, cat, pres, index).commands) do
        if cmd.role == "blood" then drawn[#drawn + 1] = { cmd.sprite, cmd.color, cmd.x, cmd.y } end
      end
      test.eq(#drawn, #c[4], what .. ": stains drawn")
      for i, want in ipairs(c[4]) do
        test.eq(drawn[i][1], want[1], what .. ": sprite " .. i)
        test.eq(drawn[i][2], want[2], what .. ": colour " .. i)
        test.eq({ drawn[i][3], drawn[i][4] }, { drawn[1][3], drawn[1][4] }, what .. ": on the stains' tile")
      end
    end)
  end,

  ["a tile's corpses follow their blood, bags and floor there and back"] = function()
    local cat, tiles = catalog(), grassField()
    local index = scene.index(tiles)
    local camera = { x = 10, y = 10, z = 7 }
    local function corpse(id, blood, colour, best)
      return { id = id, x = 12, y = 10, z = 7, kind = "rat", blood = blood, bloodColor = colour,
        sack = "td_items_sack_tint", best = best }
    end
    local RARE, UNIQUE, NORMAL = { 255.0, 232.0, 70.0, 255 }, { 255.0, 140.0, 40.0, 255 }, { 235.0, 235.0, 235.0, 255 }
    local cases = {
      { "a corpse with a rare bag", { corpse("c1", "td_world_blood_a", nil, "rare") }, 1, { "td_world_blood_a" },
        { RARE } },
      { "its bag turned unique", { corpse("c1", "td_world_blood_a", nil, "unique") }, 1, { "td_world_blood_a" },
        { UNIQUE } },
      { "its blood turned green", { corpse("c1", "td_world_blood_b", "green", "unique") }, 1,
        { "td_world_blood_b_tint" }, { UNIQUE } },
      { "a second corpse on the tile",
        { corpse("c1", "td_world_blood_b", "green", "unique"), corpse("c2", "td_world_blood_a") }, 1,
        { "td_world_blood_b_tint", "td_world_blood_a" }, { UNIQUE, NORMAL } },
      { "the same corpses on a fading floor",
        { corpse("c1", "td_world_blood_b", "green", "unique"), corpse("c2", "td_world_blood_a") }, 0.5,
        { "td_world_blood_b_tint", "td_world_blood_a" },
        { { 255.0, 140.0, 40.0, 127.5 }, { 235.0, 235.0, 235.0, 127.5 } } },
      { "no corpse", {}, 1, {}, {} },
    }
    thereAndBack(cases, function(c, what)
      local state = view()
      state.corpses = util.array(c[2])
      local pres = presentation(camera)
      pres.alpha[7] = c[3]
      local blood, bags = {}, {}
      for _, cmd in ipairs(scene.build(tiles, state, cat, pres, index).commands) do
        if cmd.role == "corpse" then blood[#blood + 1] = cmd.sprite end
        if cmd.role == "loot" then bags[#bags + 1] = cmd.color end
      end
      test.eq(blood, c[4], what .. ": blood")
      test.eq(bags, c[5], what .. ": bags")
    end)
  end,

  ["wide art on a margin tile still reaches the canvas"] = function()
    local cat = catalog()
    local camera = { x = 10, y = 10, z = 7 }
    local border = util.array({ "td_world_border_grass_n" })
    local plain = scene.build({ tile(10, 10, 7, "grass", { borders = border }) }, view(), cat, presentation(camera))
    local cases = {}
    for _, role in ipairs({ "ground", "border" }) do
      local drawn = spriteAt(plain, role, 112, 80)
      test.expect(drawn ~= nil, "the probe's " .. role .. " is drawn")
      cases[#cases + 1] = { role, drawn.sprite, { borders = border } }
    end
    -- east of the canvas: the tile's centre is at x 264, 24 pixels beyond its edge
    for _, c in ipairs(cases) do
      local wide = catalog()
      wide.sprites[c[2]] = { x = 0, y = 0, w = 64, h = 16 }
      local far = tile(19, 10, 7, "grass", c[3])
      local narrow = scene.build({ far }, view(), cat, presentation(camera))
      test.eq(spriteAt(narrow, c[1], 256, 80), nil, c[1] .. ": 16 pixels wide it lies beyond the edge")
      local frame = scene.build({ far }, view(), wide, presentation(camera))
      local sprite = spriteAt(frame, c[1], 232, 80)
      test.expect(sprite ~= nil and sprite.w == 64, c[1] .. ": 64 pixels wide it shows")
    end
  end,
}
