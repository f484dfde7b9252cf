-- view/geometry.lua: the world canvas, tile placement, picking and plain rect/text commands.
local util = require("core.util")
local constants = require("core.constants")

local M = {}

M.TILE = 16
M.WIDTH = constants.VIEW_W * M.TILE
M.HEIGHT = constants.VIEW_H * M.TILE

-- Rects and texts outside the canvas by more than this are dropped.
M.MARGIN = 32

local TILE = M.TILE
local CX, CY = M.WIDTH // 2, M.HEIGHT // 2

local round = util.round

function M.place(position, camera)
  return CX + (position.x - camera.x) * TILE, CY + (position.y - camera.y) * TILE
end

function M.pixelCamera(camera)
  return { x = round(camera.x * TILE) / TILE, y = round(camera.y * TILE) / TILE, z = camera.z }
end

function M.pick(x, y, camera, z)
  if not (util.finite(x) and util.finite(y)) then error("Coordenada de tela inválida", 0) end
  return { x = round((x - CX) / TILE + camera.x), y = round((y - CY) / TILE + camera.y), z = z }
end

-- True when the box reaches the canvas widened by the margin; written so that NaN and
-- infinities fail every test.
function M.visible(x, y, w, h)
  local m = M.MARGIN
  return x < M.WIDTH + m and y < M.HEIGHT + m and x + w > -m and y + h > -m
end

function M.rect(list, x, y, w, h, colour)
  list[#list + 1] = { kind = "rect", x = x, y = y, w = w, h = h, color = colour }
end

local DEFAULT_TEXT = { 232, 224, 200, 255 }

function M.text(list, text, x, y, colour, scale)
  list[#list + 1] = {
    kind = "text", text = tostring(text), x = x, y = y, scale = scale or 1,
    color = colour or { DEFAULT_TEXT[1], DEFAULT_TEXT[2], DEFAULT_TEXT[3], DEFAULT_TEXT[4] },
  }
end

return M
