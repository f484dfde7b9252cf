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

-- The rules' bytes before the rows are turned; reused by every build.
local scratch = {}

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
  local screen = {}
  for i = 1, #lights do
    local light = lights[i]
    if valid(light) and finite(light.intensity) then
      screen[#screen + 1] = { sx = light.x - camera.x, sy = light.y - camera.y, intensity = light.intensity,
        color = light.color }
    end
  end

  local width, height = M.WIDTH, M.HEIGHT
  local rendered = lighting.renderLightmap(scratch, {
    width = width, height = height, ppx = M.PIXELS_PER_TILE, ambient = ambient, lights = screen,
  })
  -- the rules fill the bottom row first; the frame wants the top row first
  local pixels, rowBytes, o = util.array(), width * 4, 1
  for row = height - 1, 0, -1 do
    local from = row * rowBytes
    table.move(rendered, from + 1, from + rowBytes, o, pixels)
    o = o + rowBytes
  end
  return { width = width, height = height, pixels = pixels }
end

return M
