-- The world draw list: painter's order by role, floors, corpses, scrying, the tile index,
-- peers' odd snapshots and an offline run through motion, effects and the transition.
local test = require("test")
local util = require("core.util")
local scene = require("view.scene")

local function builtin() return test.fixtureJson("fixtures/assets/atlas.json") end

local function tile(x, y, z, ground, items, extra)
  local t = { x = x, y = y, z = z, ground = ground, groundVariant = 0, borders = util.array(),
    items = util.array(items or {}) }
  for k, v in pairs(extra or {}) do t[k] = v end
  return t
end

local function view(fields)
  local s = { clockMs = 1000, player = { x = 20, y = 20, z = 7, health = 10, maxHealth = 10, dir = 4 },
    creatures = util.array(), corpses = util.array(), blood = util.array(), hits = util.array(),
    level = { minZ = 6, maxZ = 8 } }
  for k, v in pairs(fields or {}) do s[k] = v end
  return s
end

local function presentation(fields)
  local p = { camera = { x = 10, y = 10, z = 7 }, playerPose = { x = 20, y = 20, z = 7 }, alpha = { [6] = 1, [7] = 1 },
    last = 7, floorChanging = false, effects = util.array() }
  for k, v in pairs(fields or {}) do p[k] = v end
  return p
end

local function build(tiles, state, pres, index)
  return scene.build(tiles, state or view(), builtin(), pres or presentation(), index)
end

-- Roles of the commands drawn at one tile's sprite position, in order.
local function rolesAt(frame, x, y)
  local out = {}
  for _, c in ipairs(frame.commands) do
    if c.kind == "sprite" and c.x == x and c.y == y then out[#out + 1] = c.role end
  end
  return out
end

local function first(list, pred)
  for i, c in ipairs(list) do if pred(c) then return i end end
  return nil
end

local function rat(x, y, z, extra)
  local c = { id = "creature-1", kind = "rat", name = "Rato", x = x, y = y, z = z, dir = 4, health = 5, maxHealth = 10 }
  for k, v in pairs(extra or {}) do c[k] = v end
  return c
end

-- The frame's numbers as the frame checks read them.
local function checkFrame(frame, what)
  local ok, err = pcall(test.native.toJson, frame)
  test.expect(ok, what .. ": " .. tostring(err))
  for _, c in ipairs(frame.commands) do
    for _, k in ipairs({ "x", "y" }) do
      test.expect(util.finite(c[k]) and math.abs(c[k]) < 3.4e38, what .. ": " .. k)
    end
    if c.uv then for _, v in ipairs(c.uv) do test.expect(v >= 0 and v <= 1, what .. ": uv") end end
    for _, v in ipairs(c.color) do test.expect(v >= 0 and v <= 255, what .. ": colour") end
    if c.kind ~= "text" then test.expect(c.w >= 0 and c.h >= 0, what .. ": size") end
  end
  if frame.lightmap then test.eq(#frame.lightmap.pixels, 60 * 44 * 4, what .. ": light bytes") end
end

return {
  ["painter's order on one tile"] = function()
    local tiles = {
      tile(10, 10, 7, "grass", { "candle-lit", { wall = "stone", shape = "vertical" } }),
      tile(11, 10, 7, "grass", { "table" }),
      tile(12, 10, 7, "grass", { "table" }),
    }
    local creatures = util.array({ rat(10, 10, 7), rat(12, 10, 7, { id = "creature-2" }) })
    local frame = build(tiles, view({ creatures = creatures }))
    test.eq(rolesAt(frame, 112, 80), { "ground", "item", "creature", "wall" }, "wall over creature, candle under")
    local roles = {}
    for _, c in ipairs(frame.commands) do
      if c.kind == "sprite" and c.role ~= "ground" then roles[#roles + 1] = c.role .. "@" .. c.x end
    end
    test.eq(roles, { "item@144", "item@112", "creature@112", "wall@112", "item@128", "creature@144" },
      "a table on a free tile waits for the actors' pass; under a creature it lies in the floor pass")
  end,

  ["tile order, floors and ground-less tiles"] = function()
    local tiles = { tile(11, 9, 7, "grass"), tile(10, 10, 7, "grass"), tile(9, 10, 7, "grass"), tile(10, 9, 6, "dirt"),
      tile(12, 12, 7, nil) }
    local frame = build(tiles)
    local order = {}
    for _, c in ipairs(frame.commands) do order[#order + 1] = c.floor .. ":" .. c.x .. "," .. c.y end
    test.eq(order, { "7:96,80", "7:112,80", "7:128,64", "6:112,64" }, "deeper floors first; on a diagonal the larger y")
    for _, c in ipairs(frame.commands) do test.expect(c.x ~= 144, "no ground on a ground-less tile") end

    local faint = build(tiles, nil, presentation({ alpha = { [6] = 0.02, [7] = 1 } }))
    for _, c in ipairs(faint.commands) do test.expect(c.floor == 7, "a floor at 0.02 is skipped") end
    local own = build(tiles, view({ player = { x = 10, y = 9, z = 6, health = 1 } }),
      presentation({ alpha = { [6] = 0, [7] = 0 }, last = 7 }))
    test.expect(first(own.commands, function(c) return c.floor == 6 end) ~= nil, "the player's floor is drawn at 0")
    local below = build({ tile(10, 10, 8, "grass") }, nil, presentation({ alpha = { ["8"] = 1 }, last = 8 }))
    test.eq(below.commands[1].color, { 255 * 0.45, 255 * 0.45, 255 * 0.45, 255 }, "one floor below is darker")
  end,

  ["corpses, blood and loot"] = function()
    local tiles = { tile(10, 10, 7, "grass", { "candle-lit", "chair" }) }
    local corpses = util.array({
      { x = 10, y = 10, z = 7, kind = "rat", blood = "td_world_blood_a", sack = "td_items_sack_tint", best = "rare" },
      { x = 10, y = 10, z = 7, kind = "slime", blood = "td_world_blood_b", bloodColor = "green", sack = "td_items_sack_tint",
        best = "mythic" },
    })
    local frame = build(tiles, view({ corpses = corpses }))
    test.eq(rolesAt(frame, 112, 80), { "ground", "corpse", "corpse", "item", "loot", "loot", "item" })
    local green, sacks = nil, {}
    for _, c in ipairs(frame.commands) do
      if c.role == "corpse" and c.sprite:find("_tint") then green = c end
      if c.role == "loot" then sacks[#sacks + 1] = c.color end
    end
    test.eq(green.sprite, "td_world_blood_b_tint")
    test.eq(green.color, { 90.0, 200.0, 55.0, 255 })
    test.eq(sacks, { { 255.0, 232.0, 70.0, 255 }, { 235.0, 235.0, 235.0, 255 } }, "rarity tints; an unknown one is normal")

    local spider = builtin().outfits.td_monsters_giant_spider
    for dir, want in pairs({ [0] = 1, [2] = 2, [4] = 3, [6] = 4, [9] = 3 }) do
      local body = scene.deadAppearance(builtin(), { kind = "giant_spider", dir = dir })
      test.eq(body.sprites, { spider.dead[want] }, "dead body facing " .. dir)
      test.eq(body.anchor, "bottom-center")
    end
    test.eq(scene.deadAppearance(builtin(), { kind = "giant_spider" }).sprites, { spider.dead[1] }, "no dir")
    test.eq(scene.deadAppearance(builtin(), { kind = "rat", dir = 2 }), nil)
  end,

  ["labels, the target marker and scrying"] = function()
    local tiles = { tile(10, 10, 7, "grass"), tile(12, 12, 7, "grass"), tile(2, 10, 7, "grass") }
    local state = view({ player = { x = 12, y = 12, z = 7, health = 10, maxHealth = 10 }, creatures = util.array({ rat(10, 10, 7), rat(2, 10, 7, { id = "creature-3" }) }),
      targetId = "creature-1", hits = util.array({ { x = 10, y = 10, z = 7, amount = 40, startedAt = 900 } }) })
    local frame = build(tiles, state)
    local markers, texts, uiTexts = 0, {}, 0
    for _, c in ipairs(frame.commands) do
      if c.role == "target-marker" then markers = markers + 1 end
      if c.kind == "text" and c.font == nil then texts[#texts + 1] = c.text end
      if c.kind == "text" and c.font == "ui" then uiTexts = uiTexts + 1 end
    end
    test.eq(markers, 4)
    test.eq(texts, { "Rato", "Rato" })
    test.eq(uiTexts, 5, "a damage number with its four shadows")
    state.targetId = "creature-3"
    frame = build(tiles, state)
    test.eq(first(frame.commands, function(c) return c.role == "target-marker" end), nil, "x < 8: no marker")

    local scry = build(tiles, state, presentation({ scryName = "Bia", playerPose = { x = 12, y = 12, z = 7 } }))
    local names = {}
    for _, c in ipairs(scry.commands) do
      test.expect(c.role ~= "target-marker" and c.font ~= "ui", "no marker and no damage numbers")
      if c.kind == "text" then names[#names + 1] = { c.text, c.role, c.scale } end
    end
    test.eq(names, { { "Bia", "scry-name", 0.5 } })

    local changing = build(tiles, state, presentation({ floorChanging = true, playerPose = { x = 12, y = 12, z = 7 } }))
    local players = {}
    for i, c in ipairs(changing.commands) do if c.role == "player" then players[#players + 1] = i end end
    test.eq(#players, 1)
    test.expect(first(changing.commands, function(c) return c.kind == "text" end) > players[1],
      "the changing player lies above every floor, under the labels")
  end,

  ["indexed and scanned builds agree"] = function()
    local map = test.fixtureJson("fixtures/mapmodel/thornmere.json")
    local session = require("core.session")
    local state = session.load({ map = map, nativeCombat = true, seed = 1 })
    local tiles = session.describeWorld()
    local p = state.player
    local pres = presentation({ camera = { x = p.x, y = p.y, z = p.z }, playerPose = { x = p.x, y = p.y, z = p.z },
      alpha = state.visibility.alpha, last = 7 })
    local scanned = scene.build(tiles, state, builtin(), pres)
    local indexed = scene.build(tiles, state, builtin(), pres, scene.index(tiles))
    test.expect(#scanned.commands > 200, "the start view draws: " .. #scanned.commands)
    test.eq(indexed.commands, scanned.commands)
  end,

  ["odd snapshots from a peer"] = function()
    local tiles = { tile(10, 10, 7, "grass", { 5, {}, { id = {} }, { wall = {} } }), tile(11, 10, 7, "lava"),
      tile(0 / 0, 1, 7, "grass"), tile(12, 10, 7, {}, nil, { items = "items", borders = 3 }) }
    local night = { worldLight = { intensity = 45, color = 0x3d4a7a } }
    local cases = {
      { "wrong types", view({ creatures = "x", corpses = 5, blood = { 1, "a" }, hits = { {} }, level = "deep" }) },
      { "huge numbers", view({ creatures = util.array({ rat(1e308, 10, 7), rat(10, 10, 7, { health = 1e308, maxHealth = -5 }) }),
        hits = util.array({ { x = 1e308, y = 10, z = 7, amount = 1e308, startedAt = 0 } }), clockMs = 1e308 }) },
      { "NaN-free garbage", view({ creatures = util.array({ rat(10, 10, 7, { name = "\xff\xfe", kind = {}, dir = "n",
        movingFrom = { x = 1e308, y = -1e308, z = 7 }, movingStartedAt = 0, movingUntil = 1e308 }) }) }) },
      { "health out of range", view({ creatures = util.array({ rat(10, 10, 7, { health = -4 }), rat(11, 10, 7, { health = 50 }) }) }) },
      { "far hits", view({ hits = util.array({ { x = 1e9, y = -1e9, z = 7, amount = 3, startedAt = 0 } }) }) },
      { "huge level", view({ level = { minZ = -1e9, maxZ = 1e9 } }) },
      { "no player", view({ player = { x = "a" } }) },
      { "corpses of junk", view({ corpses = util.array({ { x = 10, y = 10, z = 7, kind = 3, blood = {}, sack = 7, dir = 1e9 } }) }) },
    }
    for _, c in ipairs(cases) do
      checkFrame(build(tiles, c[2]), c[1])
      checkFrame(build(tiles, c[2], presentation(night)), c[1] .. " at night")
    end
    local pres = {
      { "camera of text", presentation({ camera = { x = "1", y = 2, z = 7 } }) },
      { "huge camera", presentation({ camera = { x = 1e308, y = 0, z = 7 } }) },
      { "huge last", presentation({ last = 1e9, alpha = { [1e9] = 1, ["7"] = 2 } }) },
      { "no lights", presentation({ worldLight = 5, undergroundLight = { intensity = "dark" } }) },
    }
    for _, c in ipairs(pres) do checkFrame(build(tiles, view(), c[2]), c[1]) end
    local empty = build(tiles, view(), pres[1][2])
    test.eq({ empty.width, empty.height, #empty.commands, empty.lightmap }, { 240, 176, 0, nil })
  end,

  ["an offline run through motion, effects and the transition"] = function()
    local map = test.fixtureJson("fixtures/mapmodel/thornmere.json")
    local session = require("core.session")
    local floor_transition = require("view.floor_transition")
    local state = session.load({ map = map, nativeCombat = true, seed = 1 })
    local cat = builtin()
    local tiles = session.describeWorld()
    local index = scene.index(tiles)
    local transition = floor_transition.createFloorTransition(state.level, { linearWalk = true })
    local motion = require("view.motion").create()
    local effects = require("view.effects").create(cat)
    local night = { worldLight = { intensity = 45, color = 0x3d4a7a } }
    local drawn = 0
    for step = 1, 120 do
      local dx = ({ 1, 0, -1, 0 })[(step // 30) % 4 + 1]
      local dy = ({ 0, 1, 0, -1 })[(step // 30) % 4 + 1]
      state = session.step({ elapsedMs = 50, intent = { dx = dx, dy = dy } })
      effects.consume(state.events, state.clockMs, state.player)
      effects.update(state.clockMs)
      motion.apply(state)
      local pres = transition.update(state.player, state.visibility, state.clockMs)
      pres.effects = effects.commands(require("view.geometry").pixelCamera(pres.camera), state.clockMs, pres.playerPose)
      if step % 2 == 0 then util.assign(pres, night) end
      local frame = scene.build(tiles, state, cat, pres, index)
      checkFrame(frame, "step " .. step)
      test.expect(#frame.commands <= 1000, "a busy view stays under 1,000 commands: " .. #frame.commands)
      drawn = drawn + #frame.commands
    end
    test.expect(drawn > 0, "something was drawn")
  end,
}
