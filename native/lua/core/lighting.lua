-- core/lighting.lua: ambient light by the time of day (black underground), the darkness test and the RGBA light buffer.
local util = require("core.util")
local constants = require("core.constants")

local M = {}

M.WORLD_LIGHTS = util.array({
  { name = "dia", intensity = 255, color = 0xd6d6d6 },
  { name = "crepúsculo", intensity = 110, color = 0xc08a55 },
  { name = "noite", intensity = 45, color = 0x3d4a7a },
})

local DARK_BELOW = 250
local MIN_FALLOFF = 0.01
local MAX_SIDE = 4096
local BLACK = { intensity = 0, color = 0 }

local floor, sqrt, ceil = math.floor, math.sqrt, math.ceil
local finite = util.finite

-- Server lights may carry any number; a colour that is not one is black.
local function channels(c)
  if not finite(c) then return 0, 0, 0 end
  c = floor(c)
  if c < 0 then c = 0 elseif c > 0xFFFFFF then c = 0xFFFFFF end
  return (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
end

function M.rgbOf(c)
  local r, g, b = channels(c)
  return util.array({ r, g, b })
end

function M.ambientLight(p, worldLight, minAmbient, undergroundLight)
  if minAmbient == nil then minAmbient = constants.MIN_AMBIENT_LIGHT end
  local light
  if p.z <= constants.SEA_FLOOR then
    light = worldLight
  else
    light = undergroundLight or BLACK
  end
  return { intensity = math.max(minAmbient * 255, light.intensity), color = light.color }
end

function M.isDark(ambient)
  return ambient.intensity < DARK_BELOW
end

local function lightFalloff(intensity, d)
  local k = (intensity - d) * 0.2
  if not (k > 0) then return 0 end
  if k > 1 then return 1 end
  return k
end
M.lightFalloff = lightFalloff

function M.clampByte(value)
  if not (value > 0) then return 0 end
  if value >= 255 then return 255 end
  local low = floor(value)
  local rest = value - low
  if rest > 0.5 or (rest == 0.5 and low % 2 == 1) then low = low + 1 end
  return math.tointeger(low)
end
local clampByte = M.clampByte

local function side(v, least, most)
  return util.integer(v) and v >= least and v <= most
end

-- The centre (buffer pixels) and radius of a light whose circle can reach the buffer; nil for
-- anything else. NaN fails every test, and so does an endless centre.
local function reach(light, halfW, halfH, ppx, right, top)
  if type(light) ~= "table" then return nil end
  local sx, sy, intensity = light.sx, light.sy, light.intensity
  if not (type(intensity) == "number" and intensity > 0 and type(sx) == "number") then return nil end
  -- in floats: an integer radius (and its square) could wrap around
  local cx, radius = (sx + halfW) * ppx, intensity * (ppx + 0.0)
  if not (cx + radius > -1 and cx - radius < right and type(sy) == "number") then return nil end
  local cy = (halfH - sy) * ppx
  if not (cy + radius > -1 and cy - radius < top) then return nil end
  return cx, cy, radius
end

-- Raises the channel maxima of one row's pixels inside the light's circle.
local function lightRow(buffer, row, light, lr, lg, lb)
  local R, G, B, width = buffer.R, buffer.G, buffer.B, buffer.width
  local cx, cy, rr, intensity, ppx = light.cx, light.cy, light.rr, light.intensity, light.ppx
  local dy = row + 0.5 - cy
  local dy2 = dy * dy
  local rest = rr - dy2
  if not (rest >= 0) then return end
  local half = sqrt(rest)
  local c0 = ceil(cx - half - 0.5) - 1
  local c1 = floor(cx + half - 0.5) + 1
  if not (c0 > 0) then c0 = 0 end
  if not (c1 < width - 1) then c1 = width - 1 end
  -- a chord beside the buffer may end beyond the integers
  if c0 > c1 then return end
  c0, c1 = math.tointeger(c0), math.tointeger(c1)
  local rowBase = row * width + 1
  for col = c0, c1 do
    local dx = col + 0.5 - cx
    local d2 = dx * dx + dy2
    if d2 <= rr then
      local ki = (intensity - sqrt(d2) / ppx) * 0.2
      if ki >= MIN_FALLOFF then
        if ki > 1 then ki = 1 end
        local idx = rowBase + col
        local v = lr * ki
        if v > R[idx] then R[idx] = v end
        v = lg * ki
        if v > G[idx] then G[idx] = v end
        v = lb * ki
        if v > B[idx] then B[idx] = v end
      end
    end
  end
end

-- One light's circle, reused by every light of every render.
local spot = {}

-- Every row the circle can reach, with one pixel of margin on each side: the squared-distance
-- test decides.
local function applyLight(buffer, cx, cy, radius, intensity, ppx, lr, lg, lb)
  local r0 = ceil(cy - radius - 0.5) - 1
  local r1 = floor(cy + radius - 0.5) + 1
  if not (r0 > 0) then r0 = 0 end
  if not (r1 < buffer.height - 1) then r1 = buffer.height - 1 end
  r0, r1 = math.tointeger(r0), math.tointeger(r1)
  spot.cx, spot.cy, spot.rr, spot.intensity, spot.ppx = cx, cy, radius * radius, intensity, ppx
  for row = r0, r1 do lightRow(buffer, row, spot, lr, lg, lb) end
end

-- The RGBA bytes: the ambient alone when no light reached the buffer, else the lit channels;
-- whatever followed in a reused pixel table is cleared.
local function writePixels(pixels, buffer, n, br, bg, bb)
  local o = 1
  if buffer == nil then
    local baseR, baseG, baseB = clampByte(br), clampByte(bg), clampByte(bb)
    for _ = 1, n do
      pixels[o], pixels[o + 1], pixels[o + 2], pixels[o + 3] = baseR, baseG, baseB, 255
      o = o + 4
    end
  else
    -- most pixels keep the base colour, whose bytes are known already
    local R, G, B = buffer.R, buffer.G, buffer.B
    local baseR, baseG, baseB = clampByte(br), clampByte(bg), clampByte(bb)
    for idx = 1, n do
      local r, g, b = R[idx], G[idx], B[idx]
      pixels[o] = r == br and baseR or clampByte(r)
      pixels[o + 1] = g == bg and baseG or clampByte(g)
      pixels[o + 2] = b == bb and baseB or clampByte(b)
      pixels[o + 3] = 255
      o = o + 4
    end
  end
  while pixels[o] ~= nil do
    pixels[o] = nil
    o = o + 1
  end
  return pixels
end

-- Scratch of every render: the lit channels (only 1..width x height is read; kept for buffers
-- up to KEPT_CELLS) and the keys of the lights already applied. Nothing of them leaves a call.
local KEPT_CELLS = 16384
local lit = { R = {}, G = {}, B = {} }
local seen, seenKeys = {}, {}
local EMPTY = {}

-- Each light is applied over the buffer pixels its circle can reach; channel maxima
-- do not depend on the order, so the bytes match a pixel-by-pixel pass over all lights.
-- Lights whose circle misses the buffer cost a few comparisons; exact repeats are skipped.
function M.renderLightmap(pixels, opts)
  local width, height, ppx = opts.width, opts.height, opts.ppx
  if not (side(width, 1, MAX_SIDE) and side(height, 1, MAX_SIDE) and util.integer(ppx) and ppx >= 1) then
    error("Dimensões do buffer de luz inválidas", 2)
  end
  width, height, ppx = math.tointeger(width), math.tointeger(height), math.tointeger(ppx) or ppx

  local ambient = opts.ambient or BLACK
  local level = ambient.intensity
  if type(level) ~= "number" then level = 0 end
  local ar, ag, ab = channels(ambient.color)
  local br, bg, bb = ar * (level / 255), ag * (level / 255), ab * (level / 255)
  -- a NaN level, or a dark channel times an endless one, is black
  if br ~= br then br = 0 end
  if bg ~= bg then bg = 0 end
  if bb ~= bb then bb = 0 end

  local n = width * height
  local buffer -- the lit channels, filled with the base colour on the first light that reaches
  local lights = type(opts.lights) == "table" and opts.lights or EMPTY
  local halfW, halfH = (width / ppx) / 2, (height / ppx) / 2
  local right, top = width + 1, height + 1
  -- forget the last call's keys first, so that even a call that raised leaves none behind
  for k = 1, #seenKeys do
    seen[seenKeys[k]] = nil
    seenKeys[k] = nil
  end
  local keys = 0
  for i = 1, #lights do
    local light = lights[i]
    local cx, cy, radius = reach(light, halfW, halfH, ppx, right, top)
    if cx then
      local lr, lg, lb = channels(light.color)
      local key = string.pack("<dddI4", light.sx, light.sy, light.intensity, (lr << 16) | (lg << 8) | lb)
      if not seen[key] then
        seen[key] = true
        keys = keys + 1
        seenKeys[keys] = key
        if buffer == nil then
          buffer = n <= KEPT_CELLS and lit or { R = {}, G = {}, B = {} }
          local R, G, B = buffer.R, buffer.G, buffer.B
          for idx = 1, n do R[idx], G[idx], B[idx] = br, bg, bb end
          buffer.width, buffer.height = width, height
        end
        applyLight(buffer, cx, cy, radius, light.intensity, ppx, lr, lg, lb)
      end
    end
  end
  return writePixels(pixels, buffer, n, br, bg, bb)
end

return M
