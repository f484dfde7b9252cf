-- view/light.lua: the frame's light buffer, built from the lighting rules when the world is dark.
local util = require("core.util")
local lighting = require("core.lighting")
local creatures = require("core.creatures")
local geometry = require("view.geometry")

local M = {}

M.PIXELS_PER_TILE = 4
M.WIDTH = geometry.WIDTH // geometry.TILE * M.PIXELS_PER_TILE
M.HEIGHT = geometry.HEIGHT // geometry.TILE * M.PIXELS_PER_TILE

local finite = util.finite

local function valid(p)
  return type(p) == "table" and finite(p.x) and finite(p.y) and finite(p.z)
end

-- A light preset from the presentation; anything but a table with a finite intensity is none.
local function preset(v)
  if type(v) == "table" and finite(v.intensity) then return v end
  return nil
end

-- The rules' bytes before the rows are turned, and the same bytes top row first; reused by
-- every build.
local scratch, flipped = {}, {}

-- The screen lights handed to the rules, reused entry by entry (the rules keep none of them).
local screen, spare = {}, {}
local opts = { lights = screen }

-- The last buffer returned and what it was made from (size and cells per tile, ambient, then sx, sy, intensity
-- and colour of each screen light): the same inputs give that very table back. Callers only
-- read a returned buffer, so a frame kept across builds still shows what it showed.
local last, inputs, inputCount = nil, {}, 0

local function made(width, height, ppx, ambient)
  local k = inputs
  local same = last ~= nil and k[1] == width and k[2] == height and k[3] == ppx and k[4] == ambient.intensity
    and k[5] == ambient.color and inputCount == 5 + #screen * 4
  local j = 5
  for i = 1, #screen do
    local light = screen[i]
    if same and not (k[j + 1] == light.sx and k[j + 2] == light.sy and k[j + 3] == light.intensity
        and k[j + 4] == light.color) then
      same = false
    end
    j = j + 4
  end
  return same
end

local function remember(width, height, ppx, ambient, map)
  local k = inputs
  k[1], k[2], k[3], k[4], k[5] = width, height, ppx, ambient.intensity, ambient.color
  local j = 5
  for i = 1, #screen do
    local light = screen[i]
    k[j + 1], k[j + 2], k[j + 3], k[j + 4] = light.sx, light.sy, light.intensity, light.color
    j = j + 4
  end
  for i = j + 1, inputCount do k[i] = nil end
  inputCount = j
  last = map
end

function M.build(player, presentation, camera, lights)
  if not valid(camera) then return nil end
  presentation = type(presentation) == "table" and presentation or {}
  local here = valid(player) and player or camera
  local ambient = lighting.ambientLight(here, preset(presentation.worldLight) or lighting.WORLD_LIGHTS[1], nil,
    preset(presentation.undergroundLight))
  if not lighting.isDark(ambient) then return nil end

  local pose = presentation.playerPose
  if valid(player) and valid(pose) then
    local own = creatures.PLAYER_LIGHT
    lights[#lights + 1] = { x = pose.x, y = pose.y, z = pose.z, intensity = own.intensity, color = own.color }
  end
  local count = 0
  for i = 1, #lights do
    local light = lights[i]
    if valid(light) and finite(light.intensity) then
      count = count + 1
      local s = spare[count]
      if not s then s = {}; spare[count] = s end
      s.sx, s.sy, s.intensity, s.color = light.x - camera.x, light.y - camera.y, light.intensity, light.color
      screen[count] = s
    end
  end
  for i = count + 1, #screen do screen[i] = nil end

  local width, height, ppx = M.WIDTH, M.HEIGHT, M.PIXELS_PER_TILE
  if made(width, height, ppx, ambient) then return last end
  opts.width, opts.height, opts.ppx, opts.ambient = width, height, ppx, ambient
  local rendered = lighting.renderLightmap(scratch, opts)
  opts.ambient = nil
  -- the rules fill the bottom row first; the frame wants the top row first
  local rowBytes, o = width * 4, 1
  for row = height - 1, 0, -1 do
    local from = row * rowBytes
    table.move(rendered, from + 1, from + rowBytes, o, flipped)
    o = o + rowBytes
  end
  local n = o - 1
  for i = n + 1, #flipped do flipped[i] = nil end
  -- one table of the final size, made at once
  local map = { width = width, height = height, pixels = util.array({ table.unpack(flipped, 1, n) }) }
  remember(width, height, ppx, ambient, map)
  return map
end

return M
