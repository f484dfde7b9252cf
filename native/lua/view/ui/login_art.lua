-- view/ui/login_art.lua: the login images: their sizes in art pixels and the image commands
-- that draw them.
local kit = require("view.ui.kit")

local M = {}

M.SIZES = {
  background = { w = 858, h = 341 },
  logo = { w = 493, h = 199 },
  panel = { w = 160, h = 146 },
  gem = { w = 56, h = 57 },
  field = { w = 40, h = 40 },
  icon_user = { w = 30, h = 28 },
  icon_lock = { w = 30, h = 29 },
  btn_red = { w = 112, h = 53 },
  btn_red_hover = { w = 112, h = 53 },
  btn_dark = { w = 112, h = 53 },
  btn_dark_hover = { w = 112, h = 53 },
  gear = { w = 43, h = 41 },
  tarnwick_logo = { w = 121, h = 105 },
  tarnwick_lettering = { w = 121, h = 45 },
  tarnwick_mark = { w = 91, h = 67 },
}

local WHITE = { 255, 255, 255, 255 }

-- A length in points snapped to the physical pixel grid of UI scale u.
function M.snap(v, u)
  return math.floor(v * u + 0.5) / u
end

-- The rectangle that covers the screen with an image scaled by whole physical pixels per
-- art pixel, centred and snapped: {x, y, w, h} in points.
function M.cover(screenW, screenH, imgW, imgH, u)
  local m = math.max(1, math.ceil(math.max(screenW * u / imgW, screenH * u / imgH) - 1e-9))
  local w, h = imgW * m / u, imgH * m / u
  return { x = M.snap((screenW - w) / 2, u), y = M.snap((screenH - h) / 2, u), w = w, h = h }
end

-- Appends an image command; src {x, y, w, h} in art pixels defaults to the whole image.
function M.image(list, name, x, y, w, h, color, src)
  if not (w > 0 and h > 0) then return end
  local size = M.SIZES[name]
  local u0, v0, u1, v1 = 0, 0, 1, 1
  if size and src then
    u0, v0 = src.x / size.w, src.y / size.h
    u1, v1 = (src.x + src.w) / size.w, (src.y + src.h) / size.h
  end
  list[#list + 1] = {
    kind = "image", image = name, x = x, y = y, w = w, h = h,
    uv = { u0, v0, u1, v0, u0, v1, u1, v1 },
    color = kit.rgba(color or WHITE),
  }
end

return M
