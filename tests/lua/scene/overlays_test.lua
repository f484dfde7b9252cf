-- The light buffer, creature labels, damage numbers, the target marker and screen flashes.
local test = require("test")
local util = require("core.util")
local light = require("view.light")
local information = require("view.information")
local screen_effects = require("view.screen_effects")
local lighting = require("core.lighting")

local CAMERA = { x = 10, y = 10, z = 7 }
local NIGHT = { worldLight = { intensity = 45, color = 0x3d4a7a }, playerPose = { x = 10, y = 10, z = 7 } }

local function label(creature, x, y, extra)
  local l = { creature = creature, app = { sprites = { "a" } }, x = x, y = y, opacity = 1 }
  for k, v in pairs(extra or {}) do l[k] = v end
  return l
end

local function rects(list)
  local out = {}
  for _, c in ipairs(list) do if c.kind == "rect" then out[#out + 1] = c end end
  return out
end

return {
  ["the light buffer"] = function()
    local player = { x = 10, y = 10, z = 7 }
    test.eq(light.build(player, { playerPose = player }, CAMERA, {}), nil, "a bright day needs no buffer")
    test.eq(light.build(player, { worldLight = "night", playerPose = player }, CAMERA, {}), nil, "a bad light is day")
    local lights = {}
    local map = light.build(player, NIGHT, CAMERA, lights)
    test.eq({ map.width, map.height, #map.pixels }, { 60, 44, 10560 })
    test.eq({ math.type(map.width), math.type(map.height), math.type(map.pixels[1]) }, { "integer", "integer", "integer" })
    test.eq(lights[1], { x = 10, y = 10, z = 7, intensity = 7, color = 0xffd88a }, "the player's light is appended")

    -- a torch at the top edge lights the first rows of the frame's buffer
    local torch = { { x = 10, y = 5, z = 7, intensity = 3, color = 0xffffff } }
    map = light.build({ x = "no" }, NIGHT, CAMERA, torch)
    test.eq(#torch, 1, "no player light without a player")
    local rendered = lighting.renderLightmap({}, { width = 60, height = 44, ppx = 4,
      ambient = lighting.ambientLight(CAMERA, NIGHT.worldLight), lights = { { sx = 0, sy = -5, intensity = 3, color = 0xffffff } } })
    for i = 1, 240 do test.eq(map.pixels[i], rendered[43 * 240 + i], "row 0 is the rendered last row") end
    test.expect(map.pixels[30 * 4 + 1] > map.pixels[43 * 240 + 30 * 4 + 1], "lit at the top, dark at the bottom")

    local under = light.build({ x = 10, y = 10, z = 8 }, { playerPose = { x = 10, y = 10, z = 8 } }, { x = 10, y = 10, z = 8 },
      { { x = 0 / 0, y = 1, z = 8, intensity = 3 }, { x = 1, y = 1, z = 8, intensity = "big" } })
    test.expect(under ~= nil, "underground without its own light is black")
  end,

  ["names, bars and skulls"] = function()
    information.configure({})
    local cases = {
      { "health 3 of 10", { health = 3, maxHealth = 10 }, 3, { 214, 91, 75, 255 } },
      { "health 4 of 10", { health = 4, maxHealth = 10 }, 4, { 217, 170, 101, 255 } },
      { "health over the maximum", { health = 50, maxHealth = 10 }, 10, { 217, 170, 101, 255 } },
      { "health below 0", { health = -4, maxHealth = 10 }, 0, { 214, 91, 75, 255 } },
      { "no maximum", { health = 1, maxHealth = "x" }, 10, { 217, 170, 101, 255 } },
    }
    for _, c in ipairs(cases) do
      local list = util.array()
      local creature = util.assign({ id = "creature-1", name = "Rato" }, c[2])
      information.world(list, { label(creature, 100, 100) }, { }, CAMERA)
      local bar = rects(list)
      test.eq(#bar, 2, c[1])
      test.eq({ bar[2].w, bar[2].color }, { c[3], c[4] }, c[1])
    end

    local list = util.array()
    information.world(list, { label({ id = "creature-1", name = "Rato", health = 1, maxHealth = 1 }, 100, 100) },
      { targetId = "creature-1" }, CAMERA)
    test.eq({ list[1].text, list[1].x, list[1].y, list[1].scale, list[1].color },
      { "Rato", 96, 86, 0.5, { 255, 105, 70, 255 } }, "a selected name")

    local names = {
      { "invalid UTF-8 falls back to the kind", { name = "\xff", kind = "rat" }, "rat" },
      { "then to nothing", { name = "\xff", kind = "\xfe" }, nil },
    }
    for _, c in ipairs(names) do
      list = util.array()
      information.world(list, { label(c[2], 100, 100) }, {}, CAMERA)
      test.eq(list[1].kind == "text" and list[1].text or nil, c[3], c[1])
    end

    information.configure({ showNames = false })
    list = util.array()
    information.world(list, { label({ name = "Rato", skull = true, health = 1, maxHealth = 1 }, 100, 100),
      label({ skull = true }, 50, 50, { skullOnly = true }) }, {}, CAMERA)
    local pixels = 0
    for _, row in ipairs(require("view.ui.kit").SKULL_SMALL) do
      for _ in row:gmatch("#") do pixels = pixels + 1 end
    end
    test.eq(#list, 2 * pixels * 2 + 2, "no names; both skulls and the bar")
    information.configure({})
  end,

  ["damage numbers"] = function()
    local function numbers(hits, z)
      local list = util.array()
      information.world(list, {}, { clockMs = 1000, player = { x = 10, y = 10, z = z or 7 }, hits = hits }, CAMERA)
      local out = {}
      for _, c in ipairs(list) do if c.color[1] == 255 then out[#out + 1] = { c.text, c.scale } end end
      return out
    end
    information.configure({})
    test.eq(numbers({ { x = 10, y = 10, z = 7, amount = 40, startedAt = 900 }, { x = 11, y = 10, z = 7, amount = 39.0, startedAt = 900 } }),
      { { "40", 2 }, { "39", 1 } })
    test.eq(numbers({ { x = 10, y = 10, z = 6, amount = 40, startedAt = 900 } }), {}, "other floors")
    test.eq(numbers({ { x = 1e300, y = 10, z = 7, amount = 40, startedAt = 900 }, { x = 10, y = 10, z = 7, amount = 1 / 0 } }), {},
      "far or endless")
    test.eq(numbers({ { x = 10, y = 10, z = 7, amount = 7, startedAt = "soon" } }), { { "7", 1 } })
    information.configure({ showDamage = false })
    test.eq(numbers({ { x = 10, y = 10, z = 7, amount = 40, startedAt = 900 } }), {}, "showDamage false")
    information.configure({})
  end,

  ["the target marker"] = function()
    local list = util.array()
    information.targetMarker(list, { x = 120, y = 88, opacity = 1, brightness = 0.5, floor = 7 })
    local shape = {}
    for i, c in ipairs(list) do shape[i] = { c.x, c.y, c.w, c.h, c.role, c.floor } end
    test.eq(shape, { { 112, 80, 16, 1, "target-marker", 7 }, { 112, 95, 16, 1, "target-marker", 7 },
      { 112, 81, 1, 14, "target-marker", 7 }, { 127, 81, 1, 14, "target-marker", 7 } })
    test.eq(list[1].color, { 127, 22, 22, 255 })
    list = util.array()
    information.targetMarker(list, nil)
    information.targetMarker(list, { x = 1e300, y = 0 })
    test.eq(#list, 0)
  end,

  ["screen flashes"] = function()
    local fx = screen_effects.create()
    local screen = { width = 480, height = 352 }
    test.eq(fx.trigger("damage", 1000), true)
    test.eq(fx.commands(screen, 1000), { { kind = "rect", x = 0, y = 0, w = 480, h = 352, role = "screen-flash",
      effect = "damage", color = { 255, 24, 24, 100 } } })
    test.eq(#fx.commands(screen, 1112.5), 0, "the pulse is at 0 a quarter in")
    test.eq(#fx.commands(screen, 1450), 0)
    local refused = {
      { "alpha 300", "damage", 0, { alpha = 300 } }, { "unknown", "unknown", 0 }, { "options of text", "damage", 0, "x" },
      { "no clock", "damage", 0 / 0 }, { "negative pulses", "damage", 0, { pulses = -1 } },
      { "colour of text", "damage", 0, { color = "red" } }, { "no duration", "damage", 0, { durationMs = 0 } },
    }
    for _, c in ipairs(refused) do test.eq(fx.trigger(c[2], c[3], c[4]), false, c[1]) end
    test.eq(#fx.commands(screen, 10), 0, "a refused trigger changes nothing")

    fx.consume({ { type = "player_hurt", id = 1, damage = 5, whileScrying = true } }, 2000)
    test.eq(#fx.commands(screen, 2000), 1)
    fx.consume({ { type = "player_hurt", id = 1, damage = 5, whileScrying = true },
      { type = "player_hurt", id = 2, damage = 5 }, { type = "player_hurt", id = 3, damage = 0, whileScrying = true } }, 3000)
    test.eq(#fx.commands(screen, 3000), 0, "a seen id, no scry and no damage trigger nothing")
  end,
}
