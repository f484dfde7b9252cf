local test = require("test")
local util = require("core.util")
local lighting = require("core.lighting")

local PLAYER_LIGHT = require("core.creatures").PLAYER_LIGHT
local NIGHT = { intensity = 45, color = 0x3d4a7a }

local function rgbaAt(pixels, width, col, row)
  local i = (row * width + col) * 4
  return { pixels[i + 1], pixels[i + 2], pixels[i + 3], pixels[i + 4] }
end

local function render(opts)
  return lighting.renderLightmap({}, util.assign({ width = 60, height = 44, ppx = 4, ambient = NIGHT, lights = {} }, opts))
end

-- The buffer pixel by pixel over every light, as the rule reads.
local function reference(o)
  local out, w, h, p, L = {}, o.width, o.height, o.ppx, lighting
  local a = L.rgbOf(o.ambient.color)
  local base = { a[1] * (o.ambient.intensity / 255), a[2] * (o.ambient.intensity / 255), a[3] * (o.ambient.intensity / 255) }
  for row = 0, h - 1 do
    for col = 0, w - 1 do
      local c = { base[1], base[2], base[3] }
      for _, l in ipairs(o.lights) do
        local px, py, r = (l.sx + (w / p) / 2) * p, ((h / p) / 2 - l.sy) * p, l.intensity * p
        local dx, dy = col + 0.5 - px, row + 0.5 - py
        local ki = dx * dx + dy * dy <= r * r and L.lightFalloff(l.intensity, math.sqrt(dx * dx + dy * dy) / p) or 0
        local lc = L.rgbOf(l.color)
        if ki >= 0.01 then for k = 1, 3 do c[k] = math.max(c[k], lc[k] * ki) end end
      end
      for k = 1, 3 do out[#out + 1] = L.clampByte(c[k]) end
      out[#out + 1] = 255
    end
  end
  return out
end

-- Deterministic 31-bit linear congruential generator.
local function generator(seed)
  local s = seed
  return function(lo, hi)
    s = (s * 1103515245 + 12345) % 2147483648
    return lo + (hi - lo) * (s / 2147483648)
  end
end

return {
  ["ambient light by floor and darkness"] = function()
    local day = lighting.WORLD_LIGHTS[1]
    test.eq(lighting.WORLD_LIGHTS, { { name = "dia", intensity = 255, color = 0xd6d6d6 },
      { name = "crepúsculo", intensity = 110, color = 0xc08a55 }, { name = "noite", intensity = 45, color = 0x3d4a7a } })
    local cases = {
      { { z = 7 }, day, nil, nil, { intensity = 255, color = 0xd6d6d6 }, false },
      { { z = 0 }, NIGHT, nil, nil, { intensity = 45, color = 0x3d4a7a }, true },
      { { z = 8 }, day, nil, nil, { intensity = 0, color = 0 }, true },
      { { z = 8 }, day, nil, { intensity = 60, color = 0x102030 }, { intensity = 60, color = 0x102030 }, true },
      { { z = 7 }, NIGHT, 0.5, nil, { intensity = 127.5, color = 0x3d4a7a }, true },
      { { z = 9 }, day, 1, nil, { intensity = 255, color = 0 }, false },
      { { z = 7 }, { intensity = 249, color = 1 }, nil, nil, { intensity = 249, color = 1 }, true },
    }
    for i, c in ipairs(cases) do
      local ambient = lighting.ambientLight(c[1], c[2], c[3], c[4])
      test.eq(ambient, c[5], "case " .. i)
      test.eq(lighting.isDark(ambient), c[6], "case " .. i .. " dark")
    end
  end,

  ["bytes, colours and falloff"] = function()
    local bytes = { { 127.5, 128 }, { 126.5, 126 }, { 2.5, 2 }, { 3.5, 4 }, { 0.5, 0 }, { 254.5, 254 }, { 254.51, 255 },
      { 10.49, 10 }, { -3, 0 }, { 300, 255 }, { 255, 255 }, { 0, 0 }, { 0 / 0, 0 }, { math.huge, 255 }, { -math.huge, 0 } }
    for _, c in ipairs(bytes) do
      local got = lighting.clampByte(c[1])
      test.eq(got, c[2], tostring(c[1]))
      test.eq(math.type(got), "integer", tostring(c[1]))
    end
    local colours = { { 0xffd88a, { 255, 216, 138 } }, { 0x3d4a7a, { 61, 74, 122 } }, { -5, { 0, 0, 0 } },
      { 0x1000000, { 255, 255, 255 } }, { 255.9, { 0, 0, 255 } }, { 0 / 0, { 0, 0, 0 } }, { math.huge, { 0, 0, 0 } },
      { "red", { 0, 0, 0 } }, { nil, { 0, 0, 0 } }, { 2 ^ 70, { 255, 255, 255 } } }
    for _, c in ipairs(colours) do test.eq(lighting.rgbOf(c[1]), c[2], tostring(c[1])) end
    local falloff = { { 7, 0, 1 }, { 7, 2, 1 }, { 7, 5, 0.4 }, { 7, 7, 0 }, { 7, 9, 0 }, { 0 / 0, 1, 0 }, { math.huge, 3, 1 } }
    for _, c in ipairs(falloff) do
      test.expect(math.abs(lighting.lightFalloff(c[1], c[2]) - c[3]) < 1e-12, "falloff " .. tostring(c[1]) .. " at " .. c[2])
    end
  end,

  ["night base colour and the player's light"] = function()
    local dark = render({})
    test.eq(#dark, 60 * 44 * 4)
    test.eq(rgbaAt(dark, 60, 0, 0), { 11, 13, 22, 255 })
    test.eq(rgbaAt(dark, 60, 59, 43), { 11, 13, 22, 255 })
    -- centred on the pixel at column 30, row 22 (rows counted from the bottom)
    local lit = render({ lights = { { sx = 0.125, sy = -0.125, intensity = PLAYER_LIGHT.intensity, color = PLAYER_LIGHT.color } } })
    local cases = { { 30, 22, { 255, 216, 138, 255 } }, { 38, 22, { 255, 216, 138, 255 } }, { 30, 30, { 255, 216, 138, 255 } },
      { 50, 22, { 102, 86, 55, 255 } }, { 30, 2, { 102, 86, 55, 255 } }, { 58, 22, { 11, 13, 22, 255 } },
      { 59, 22, { 11, 13, 22, 255 } }, { 0, 0, { 11, 13, 22, 255 } } }
    for _, c in ipairs(cases) do test.eq(rgbaAt(lit, 60, c[1], c[2]), c[3], "column " .. c[1] .. ", row " .. c[2]) end
    local south = render({ lights = { { sx = 0.125, sy = 4.875, intensity = 6, color = 0xffffff } } })
    test.eq({ rgbaAt(south, 60, 30, 2), rgbaAt(south, 60, 30, 41) }, { { 255, 255, 255, 255 }, { 11, 13, 22, 255 } },
      "a light south of the centre lights the rows near the bottom")
  end,

  ["lights take the brightest channel, never the sum"] = function()
    local lights = {
      { sx = 0.125, sy = -0.125, intensity = 7, color = 0x800000 },
      { sx = 0.125, sy = -0.125, intensity = 7, color = 0x8000ff },
      { sx = 0.125, sy = -0.125, intensity = 7, color = 0x004000 },
      { sx = 0.125, sy = -0.125, intensity = 7, color = 0x004000 },
    }
    test.eq(rgbaAt(render({ lights = lights }), 60, 30, 22), { 128, 64, 255, 255 })
  end,

  ["lights that add nothing"] = function()
    local dark = render({})
    local lights = {
      { sx = 0, sy = 0, intensity = 0, color = 0xffffff }, { sx = 0, sy = 0, intensity = -7, color = 0xffffff },
      { sx = 0, sy = 0, intensity = 0 / 0, color = 0xffffff }, { sx = 0 / 0, sy = 0, intensity = 7, color = 0xffffff },
      { sx = 0, sy = math.huge, intensity = 7, color = 0xffffff }, { sx = 1e300, sy = 0, intensity = 1e300, color = 0xffffff },
      { sx = 40, sy = 0, intensity = 7, color = 0xffffff }, { sx = 0, sy = 0, intensity = 7, color = -1 },
      { sx = 0, sy = 0, intensity = 7, color = "white" }, { sx = 0, sy = 0, intensity = 7, color = 0 / 0 }, "lamp",
      { sx = 0, sy = 0, intensity = 0.2, color = 0xffffff },
    }
    test.eq(render({ lights = lights }), dark)
    local flood = render({ lights = { { sx = 100, sy = 0, intensity = math.huge, color = 0x0a0b0c } } })
    test.eq({ rgbaAt(flood, 60, 0, 0), rgbaAt(flood, 60, 59, 43) }, { { 11, 13, 22, 255 }, { 11, 13, 22, 255 } },
      "a darker endless light changes nothing")
    flood = render({ lights = { { sx = 100, sy = 0, intensity = math.huge, color = 0xfffefd } } })
    test.eq({ rgbaAt(flood, 60, 0, 0), rgbaAt(flood, 60, 59, 43) }, { { 255, 254, 253, 255 }, { 255, 254, 253, 255 } },
      "an endless light reaches every pixel")
  end,

  ["buffer sizes"] = function()
    local bad = { { 0, 44, 4 }, { 4097, 44, 4 }, { 60.5, 44, 4 }, { 60, -1, 4 }, { 60, 44, 0 }, { 60, 44, 1.5 },
      { false, 44, 4 }, { "60", 44, 4 }, { 60, 44, 0 / 0 }, { 60, math.huge, 4 } }
    for _, c in ipairs(bad) do
      test.fails(function() render({ width = c[1], height = c[2], ppx = c[3] }) end, "Dimensões do buffer de luz inválidas")
    end
    test.fails(function() lighting.renderLightmap({}, { height = 4, ppx = 1, ambient = NIGHT }) end,
      "Dimensões do buffer de luz inválidas")
    local reused = {}
    for i = 1, 20000 do reused[i] = 7 end
    local out = lighting.renderLightmap(reused, { width = 3.0, height = 2, ppx = 1, ambient = NIGHT, lights = {} })
    test.expect(out == reused, "the same table comes back")
    test.eq(#out, 24)
    test.eq(out[25], nil)
    test.eq(math.type(out[1]), "integer")
    test.eq(#render({ width = 4096, height = 1, ppx = 4096 }), 4096 * 4)
  end,

  ["matches the pixel-by-pixel rule on random light sets"] = function()
    local rand = generator(20261215)
    for set = 1, 200 do
      local o = { width = math.floor(rand(1, 25)), height = math.floor(rand(1, 21)), ppx = math.floor(rand(1, 5)),
        ambient = { intensity = rand(0, 255), color = math.floor(rand(0, 0x1000000)) }, lights = {} }
      for i = 1, math.floor(rand(0, 9)) do
        local light = { sx = rand(-9, 9), sy = rand(-7, 7), intensity = rand(-1, 9), color = rand(-10, 0x1000010) }
        if i > 1 and rand(0, 1) < 0.2 then light = o.lights[i - 1] end
        o.lights[i] = light
      end
      local got = lighting.renderLightmap({}, o)
      test.eq(got, reference(o), "set " .. set)
    end
  end,
}
