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

  ["extreme numbers still give a buffer of bytes"] = function()
    local function bytes(out, n, name)
      test.eq(#out, n * 4, name)
      for i = 1, n * 4 do
        local v = out[i]
        if not (math.type(v) == "integer" and v >= 0 and v <= 255 and (i % 4 ~= 0 or v == 255)) then
          test.expect(false, name .. ": byte " .. i .. " is " .. tostring(v))
          return
        end
      end
    end
    local function render(w, h, ppx, ambient, lights)
      local ok, out = pcall(lighting.renderLightmap, {}, { width = w, height = h, ppx = ppx, ambient = ambient,
        lights = lights })
      test.expect(ok, tostring(out))
      return ok and out or {}
    end
    local night = NIGHT.worldLight
    local base = { 11, 13, 22, 255 }

    -- an 8 x 6 buffer at 2 cells a tile unless given; the pixel checked is the light's centre
    local cases = {
      { "a far light whose circle just misses the buffer", { sx = 1e30, sy = 1e30, intensity = 1.0000001e30 },
        base, { 1, 1, 1 } },
      { "a far light on the other side", { sx = -1e30, sy = -1e30, intensity = 1.0000001e30 }, base, { 1, 1, 1 } },
      { "an integer radius too large to square", { sx = 0, sy = 0, intensity = 1 << 40 }, { 255, 255, 255, 255 } },
      { "the largest integer radius", { sx = 0, sy = 0, intensity = math.maxinteger }, { 255, 255, 255, 255 } },
      { "a NaN ambient level is black", { sx = 0, sy = 0, intensity = 7, color = 0x00ff00 }, { 0, 255, 0, 255 },
        nil, { intensity = 0 / 0, color = 0x3d4a7a } },
      { "an endless ambient level on a dark channel", { sx = 0, sy = 0, intensity = 7, color = 0x00ff00 },
        { 255, 255, 0, 255 }, nil, { intensity = math.huge, color = 0xff0000 } },
    }
    for _, c in ipairs(cases) do
      local size = c[4] or { 8, 6, 2 }
      local l = util.assign({ color = 0xffffff }, c[2])
      local out = render(size[1], size[2], size[3], c[5] or night, { l })
      bytes(out, size[1] * size[2], c[1])
      local col, row = math.min(size[1] - 1, size[1] // 2), math.min(size[2] - 1, size[2] // 2)
      test.eq({ out[(row * size[1] + col) * 4 + 1], out[(row * size[1] + col) * 4 + 2],
        out[(row * size[1] + col) * 4 + 3], out[(row * size[1] + col) * 4 + 4] }, c[3], c[1])
    end

    -- every pairing of extreme positions, radii and colours, straight and through the scene's lights
    local EXTREMES = { 0, 1e30, -1e30, (1 << 53) + 1, 2 ^ 63, -2 ^ 63, 1e308, -1e308, -0.0, 0.5, math.maxinteger,
      math.mininteger, math.huge, -math.huge, 0 / 0 }
    local player = { x = 10, y = 10, z = 7 }
    for i, sx in ipairs(EXTREMES) do
      for j, sy in ipairs(EXTREMES) do
        for k, intensity in ipairs(EXTREMES) do
          local color = EXTREMES[(i + j + k) % #EXTREMES + 1]
          local name = string.format("light at %s, %s, radius %s, colour %s", sx, sy, intensity, color)
          local l = { sx = sx, sy = sy, intensity = intensity, color = color }
          bytes(render(1, 1, 1, night, { l }), 1, name)
          bytes(render(7, 5, 2, { intensity = intensity, color = color }, { l, l }), 35, name .. " over its own ambient")
          local ok, map = pcall(light.build, player, NIGHT, CAMERA,
            { { x = CAMERA.x + sx, y = CAMERA.y + sy, z = 7, intensity = intensity, color = color } })
          test.expect(ok, name .. ": " .. tostring(map))
          if ok then bytes(map.pixels, 60 * 44, name .. " in the scene") end
        end
      end
    end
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
