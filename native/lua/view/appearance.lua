-- view/appearance.lua: creature outfits, anchoring of large art and the sprite drawer that
-- every world-drawing script appends its sprites with.
local util = require("core.util")
local creatures = require("core.creatures")
local elements = require("core.map.elements")
local geometry = require("view.geometry")
local sprite_uv = require("view.sprite_uv")
local animation = require("view.animation")

local M = {}

M.ANCHOR_BOTTOM_CENTER = "bottom-center"

local TILE = geometry.TILE
local WIDTH, HEIGHT = geometry.WIDTH, geometry.HEIGHT
local floor = math.floor
local count = animation.count
local pattern = animation.pattern
local lookup = sprite_uv.lookup
local topUV, orientedSpriteUV = sprite_uv.topUV, sprite_uv.orientedSpriteUV
local orientationSample = elements.orientationSample
local finite = util.finite

local huge = math.huge
local mathType = math.type

local function number(v, default)
  if type(v) == "number" and v == v and v ~= huge and v ~= -huge then return v end
  return default
end

local function unit(v)
  if not (v > 0) then return 0 end
  if v > 1 then return 1 end
  return v
end

local function channel(v)
  if not (v > 0) then return 0 end
  if v > 255 then return 255 end
  return v
end

function M.anchored(app)
  return type(app) == "table" and app.anchor == M.ANCHOR_BOTTOM_CENTER
end

local function outfits(catalog)
  local list = catalog.outfits
  if type(list) == "table" then return list end
  return {}
end

function M.outfit(catalog, kind)
  local list = outfits(catalog)
  local def = rawget(creatures.KINDS, kind)
  if def then return list[def.outfit] end
  local own = list[kind]
  if own ~= nil then return own end
  return list[creatures.HERO.outfit]
end

function M.artSize(catalog, app, size)
  local sprites = type(app) == "table" and app.sprites
  local id = type(sprites) == "table" and sprites[1]
  local s = id ~= nil and type(catalog.sprites) == "table" and catalog.sprites[id]
  if type(s) ~= "table" then return size, size end
  return number(s.w, size), number(s.h, size)
end

local largest = setmetatable({}, { __mode = "k" })

function M.maxOutfitTiles(catalog)
  local known = largest[catalog]
  if known then return known end
  local most = 1
  local list = outfits(catalog)
  for _, name in ipairs(util.keys(list)) do
    local size = type(list[name]) == "table" and list[name].size
    if type(size) == "table" then
      for i = 1, 2 do
        local v = size[i]
        if finite(v) and v > most then most = v end
      end
    end
  end
  largest[catalog] = most
  return most
end

-- How far the sprites of any catalog item can reach from the centre of the tile they are
-- drawn on, in world pixels: left, right, top and bottom edges (mirrored either way, every
-- frame and direction), before rounding. Computed once per catalog, like maxOutfitTiles.
local itemReach = setmetatable({}, { __mode = "k" })

local function reachOf(catalog)
  local left, right, top, bottom = 0, 0, 0, 0
  local items = type(catalog.items) == "table" and catalog.items or {}
  for _, app in pairs(items) do
    local sprites = type(app) == "table" and app.sprites
    if type(sprites) == "table" then
      local cw, ch = count(app.width), count(app.height)
      local offsetY = number(app.offsetY, 0)
      local anchored = app.anchor == M.ANCHOR_BOTTOM_CENTER
      for i = 1, #sprites do
        local _, _, w, h = lookup(catalog, sprites[i])
        if w then
          -- a fractional size rounds its far edge apart from the near one: one pixel of slack
          local slack = (w % 1 == 0 and h % 1 == 0) and 0 or 1
          local spanX = (cw - 1) * TILE + w / 2
          if -spanX - slack < left then left = -spanX - slack end
          if spanX + slack > right then right = spanX + slack end
          local up, down
          if anchored then
            up, down = 8 + offsetY - h, 8 + offsetY
          else
            up, down = offsetY - (ch - 1) * TILE - h / 2, offsetY + (ch - 1) * TILE + h / 2
          end
          if up - slack < top then top = up - slack end
          if down + slack > bottom then bottom = down + slack end
        end
      end
    end
  end
  return { left, right, top, bottom }
end

-- True when no sprite of any catalog item drawn at tile centre (x, y), without an extra offset,
-- can land on the canvas: the drawer would cull every one of them.
function M.itemsOffCanvas(catalog, x, y)
  local r = itemReach[catalog]
  if not r then r = reachOf(catalog); itemReach[catalog] = r end
  return floor(x + r[1] + 0.5) >= WIDTH or floor(x + r[2] + 0.5) <= 0
    or floor(y + r[3] + 0.5) >= HEIGHT or floor(y + r[4] + 0.5) <= 0
end

function M.anchoredBox(catalog, app, x, y)
  local w, h = M.artSize(catalog, app, TILE)
  return { x = x - w / 2, y = y + 8 + number(app.offsetY, 0) - h, w = w, h = h }
end

function M.resolve(catalog, definition, raw)
  local rotation = type(raw) == "table" and raw.rotation or raw
  if not finite(rotation) then rotation = 0 end
  local items = type(catalog.items) == "table" and catalog.items or {}
  local directions = definition.directions
  local n = type(directions) == "table" and #directions or 0
  if n > 0 then
    return items[directions[floor(rotation) % n + 1]], 0
  end
  local name = definition.item
  return name ~= nil and items[name] or nil, rotation
end

local WHITE = { 255, 255, 255 }

-- An appearance's counts, checked once per drawer.
local function layoutOf(app)
  local patterns = app.patterns
  local px, py = 1, 1
  if type(patterns) == "table" then px, py = count(patterns[1]), count(patterns[2]) end
  local cw, ch, layers = count(app.width), count(app.height), count(app.layers)
  return { cw = cw, ch = ch, layers = layers, px = px, cells = cw * ch,
    stride = count(app.patternZ) * py * px, phases = count(app.phases) }
end

-- The sprite drawer: appends the commands of one appearance whose anchor tile has its centre
-- at (x, y) in world pixels. The catalog is taken to stay unchanged while the drawer lives.
function M.create(catalog, commands)
  local layouts, boxes = {}, {}

  -- The atlas box of a sprite id as lookup answers it, or false.
  local function box(id)
    local b = boxes[id]
    if b == nil then
      local ax, ay, w, h, aw, ah = lookup(catalog, id)
      b = ax and { ax, ay, w, h, aw, ah } or false
      if type(id) == "string" then boxes[id] = b end
    end
    return b
  end

  -- The colour of the last draw that emitted a sprite: draws of the same colour share it, as
  -- they share the texture coordinates of a sprite. Commands are only read once appended.
  local lastColour, lr, lg, lb, la
  local function colourOf(r, g, b, alpha)
    if lastColour and r == lr and g == lg and b == lb and alpha == la and mathType(r) == mathType(lr)
        and mathType(g) == mathType(lg) and mathType(b) == mathType(lb) and mathType(alpha) == mathType(la) then
      return lastColour
    end
    lastColour, lr, lg, lb, la = { r, g, b, alpha }, r, g, b, alpha
    return lastColour
  end

  -- The channels of the last untinted draw by the brightness and opacity options it was given
  -- (subtypes included), and the colour made of them: most draws of a build repeat them.
  local plainBright, plainOpacity, plainBrightType, plainOpacityType
  local plainR, plainG, plainB, plainAlpha, plainColour

  return function(app, x, y, options)
    if type(app) ~= "table" then return end
    local sprites = app.sprites
    if type(sprites) ~= "table" then return end
    local total = #sprites
    if total == 0 then return end
    options = options or {}
    local flipX = (options.flipX == true) ~= (app.flipX == true)
    local flipY = (options.flipY == true) ~= (app.flipY == true)
    local appOffset, optOffset = app.offsetY, options.offsetY
    local offsetY = (appOffset == nil and 0 or number(appOffset, 0)) + (optOffset == nil and 0 or number(optOffset, 0))
    local rotation = options.rotation
    local sample
    if rotation ~= nil and rotation ~= 0 and finite(rotation) then
      sample = orientationSample(rotation, options.orientationCount or 4)
    end
    local frame = options.frame or 0
    local r, g, b, alpha
    local optBright, optOpacity, tint = options.brightness, options.opacity, options.tint
    local colour
    if tint == nil and optBright == plainBright and optOpacity == plainOpacity and plainR ~= nil
        and mathType(optBright) == plainBrightType and mathType(optOpacity) == plainOpacityType then
      r, g, b, alpha, colour = plainR, plainG, plainB, plainAlpha, plainColour
    else
      local brightness = unit(number(optBright, 1))
      alpha = unit(number(optOpacity, 1)) * 255
      local shade = tint or WHITE
      r = channel(number(shade[1], 255) * brightness)
      g = channel(number(shade[2], 255) * brightness)
      b = channel(number(shade[3], 255) * brightness)
      if tint == nil then
        plainBright, plainOpacity, plainBrightType, plainOpacityType = optBright, optOpacity, mathType(optBright),
          mathType(optOpacity)
        plainR, plainG, plainB, plainAlpha, plainColour = r, g, b, alpha, nil
      end
    end
    local layout = layouts[app]
    if not layout then layout = layoutOf(app); layouts[app] = layout end
    local cw, ch, layers = layout.cw, layout.ch, layout.layers
    local single = cw == 1 and ch == 1 and layers == 1
    local anchored = app.anchor == M.ANCHOR_BOTTOM_CENTER
    local role, floorNo = options.role, options.floor
    -- the texture coordinates of a sprite box by flips: 7 plain, 8 flipX, 9 flipY, 10 both
    local flips = 7 + (flipX and 1 or 0) + (flipY and 2 or 0)
    -- the first sprite index of the frame and direction, as patternIndex counts it
    if frame ~= 0 and not finite(frame) then frame = 0 end
    -- base only indexes the sprite list, so the last frame and direction's base serves again
    local dir = options.dir
    local base
    if frame == layout.lastFrame and dir == layout.lastDir and layout.lastBase then
      base = layout.lastBase
    else
      base = ((floor(frame) % layout.phases) * layout.stride + pattern(dir or 4) % layout.px) * layout.cells * layers
      layout.lastFrame, layout.lastDir, layout.lastBase = frame, dir, base
    end
    for cy = 0, ch - 1 do
      for cx = 0, cw - 1 do
        local cell = cy * cw + cx
        for layer = 0, layers - 1 do
          if cell * layers + layer >= total then return end
          local id = sprites[base + cell * layers + layer + 1]
          local at = id ~= nil and (boxes[id] or box(id))
          if at then
            local ax, ay, w, h, aw, ah = at[1], at[2], at[3], at[4], at[5], at[6]
            local px = x + (flipX and cx or -cx) * TILE
            local py
            if anchored then
              py = y + 8 + offsetY - h / 2
            else
              py = y + offsetY + (flipY and cy or -cy) * TILE
            end
            local sx, sy = floor(px - w / 2 + 0.5), floor(py - h / 2 + 0.5)
            if sx < WIDTH and sy < HEIGHT and sx + w > 0 and sy + h > 0 then
              local uv
              if sample and single and w == h then
                local turned = at.turned
                if not turned then turned = {}; at.turned = turned end
                local byFlip = turned[sample]
                if not byFlip then byFlip = {}; turned[sample] = byFlip end
                uv = byFlip[flips]
                if not uv then
                  uv = orientedSpriteUV(catalog, id, sample, flipX, flipY)
                  uv[2], uv[4], uv[6], uv[8] = 1 - uv[2], 1 - uv[4], 1 - uv[6], 1 - uv[8]
                  byFlip[flips] = uv
                end
              else
                uv = at[flips]
                if not uv then
                  uv = topUV(ax, ay, w, h, aw, ah, flipX, flipY)
                  at[flips] = uv
                end
              end
              if not colour then
                colour = colourOf(r, g, b, alpha)
                if tint == nil then plainColour = colour end
              end
              commands[#commands + 1] = {
                kind = "sprite", sprite = id, role = role, floor = floorNo,
                x = sx, y = sy, w = w, h = h, uv = uv, color = colour,
              }
            end
          end
        end
      end
    end
  end
end

return M
