-- view/ui/player_bars.lua: the player's life and mana drawn in the world: thin bars over the head
-- or two arcs around the character, rasterised into one-point rectangles.
local kit = require("view.ui.kit")
local layoutModule = require("view.layout")

local M = {}

M.ARC_SPAN = 60
M.ARC_RADIUS_TILES = 1.5
M.ARC_THICKNESS = 3
M.TRACK = kit.rgba({ 14, 16, 22, 215 })
M.OUTLINE = kit.rgba({ 6, 7, 10, 230 })

local floor, sqrt, max, min = math.floor, math.sqrt, math.max, math.min

local function finite(v)
  if type(v) ~= "number" or v ~= v or v == math.huge or v == -math.huge then return 0 end
  return v
end

local clamp01 = kit.fraction

-- Runs of the right half of a ring, one per pixel row, and the outline runs around it.
-- Every pixel is tested on its own, so the result is exact; callers memoise it.
function M.layout(radius, thickness, span)
  radius, thickness = finite(radius), finite(thickness)
  span = finite(span or M.ARC_SPAN)
  local outer = radius + thickness / 2
  local inner = max(0, radius - thickness / 2)
  local half = floor(radius * math.sin(math.rad(span) / 2) + 1e-6)
  if half < 0 then half = 0 end
  local limit = math.ceil(outer) + 1
  local ring = {}
  local function inRing(dx, dy)
    local row = ring[dy]
    return row ~= nil and dx >= row.a and dx < row.b
  end
  local rows, lo, hi = {}, nil, 0
  for dy = -half, half - 1 do
    local y = dy + 0.5
    local a, b
    for dx = 0, limit do
      local cx = dx + 0.5
      local d = sqrt(cx * cx + y * y)
      if d >= inner and d <= outer then
        if not a then a = dx end
        b = dx + 1
      elseif a then
        break
      end
    end
    if a then
      ring[dy] = { a = a, b = b }
      rows[#rows + 1] = { dy = dy, a = a, b = b }
      lo = lo and min(lo, a) or a
      hi = max(hi, b)
    end
  end
  local outline = {}
  if lo then
    local first = max(0, lo - 1)
    for dy = -half - 1, half do
      local runA
      for dx = first, hi + 1 do
        local lit = false
        if dx <= hi and not inRing(dx, dy) then
          for oy = -1, 1 do
            for ox = -1, 1 do
              if (ox ~= 0 or oy ~= 0) and inRing(dx + ox, dy + oy) then lit = true end
            end
          end
        end
        if lit then
          runA = runA or dx
        elseif runA then
          outline[#outline + 1] = { dy = dy, a = runA, b = dx }
          runA = nil
        end
      end
    end
  end
  return { half = half, rows = rows, outline = outline }
end

local cache, cached = {}, 0

-- The ring layout for (radius, thickness, span), kept for at most 8 combinations.
function M.cachedLayout(radius, thickness, span)
  local key = radius .. ":" .. thickness .. ":" .. span
  local hit = cache[key]
  if hit then return hit end
  if cached >= 8 then cache, cached = {}, 0 end
  hit = M.layout(radius, thickness, span)
  cache[key] = hit
  cached = cached + 1
  return hit
end

function M.filledRows(total, fraction)
  return floor(total * clamp01(fraction) + 0.5)
end

-- Rectangles of one arc: outline first, then the ring rows top to bottom; the lowest
-- filledRows of them are the fill (the arc fills from the bottom up).
function M.rects(cx, cy, side, fraction, radius, thickness, layout)
  layout = layout or M.cachedLayout(radius, thickness, M.ARC_SPAN)
  local out = {}
  local left = side == "left"
  local function put(run, part)
    local w = run.b - run.a
    local x = left and (cx - run.b) or (cx + run.a)
    out[#out + 1] = { x = x, y = cy + run.dy, w = w, h = 1, part = part }
  end
  for _, run in ipairs(layout.outline) do put(run, "outline") end
  local count = #layout.rows
  local filled = M.filledRows(count, fraction)
  for i, run in ipairs(layout.rows) do
    put(run, i > count - filled and "fill" or "track")
  end
  return out, count, filled
end

local function runRect(list, run, cx, cy, left, color)
  kit.rect(list, left and (cx - run.b) or (cx + run.a), cy + run.dy, run.b - run.a, 1, color)
end

-- The rectangles of M.rects straight into the list; a fill without a colour draws as outline.
function M.arc(list, cx, cy, side, fraction, color, radius, thickness)
  local layout = M.cachedLayout(radius, thickness, M.ARC_SPAN)
  local left = side == "left"
  for _, run in ipairs(layout.outline) do runRect(list, run, cx, cy, left, M.OUTLINE) end
  local rows = layout.rows
  local count = #rows
  local track = count - M.filledRows(count, fraction)
  local fill = color or M.OUTLINE
  for i, run in ipairs(rows) do runRect(list, run, cx, cy, left, i > track and fill or M.TRACK) end
end

-- Two thin bars over the head; mpFraction nil draws only the life bar.
function M.head(list, cx, bottom, s, hpFraction, hpColor, mpFraction)
  s = s or 1
  local rows = mpFraction ~= nil and 2 or 1
  local w, bh = 26 * s, 2 * s
  local boxH = rows * bh + (rows + 1) * s
  local x = floor(cx - w / 2)
  local top = floor(bottom - boxH)
  kit.rect(list, x - s, top, w + 2 * s, boxH, M.OUTLINE)
  local fractions = { hpFraction, mpFraction }
  local colors = { hpColor, kit.tones.mp[1] }
  for i = 1, rows do
    local y = top + s + (i - 1) * (bh + s)
    kit.rect(list, x, y, w, bh, M.TRACK)
    kit.rect(list, x, y, floor(w * clamp01(fractions[i]) + 0.5), bh, colors[i])
  end
end

function M.build(list, ctx)
  local settings = type(ctx.settings) == "table" and ctx.settings or {}
  local mode = settings.barMode
  if mode ~= "head" and mode ~= "arc" then return end
  local state = type(ctx.state) == "table" and ctx.state or {}
  local p = type(state.player) == "table" and state.player or nil
  if not p then return end
  local health = finite(p.health)
  if health <= 0 then return end
  local L = ctx.layout
  local cx, cy = layoutModule.worldToUi(L, 120, 88)
  local k = finite(L.worldUi and L.worldUi.k)
  local hp = clamp01(health / max(1, finite(p.maxHealth)))
  local maxMana = finite(p.maxMana)
  local mp = maxMana > 0 and clamp01(finite(p.mana) / maxMana) or nil
  if mode == "head" then
    M.head(list, cx, cy - 16 * k / 2 - 2, 1, hp, kit.healthColor(hp), mp)
    return
  end
  local radius = floor(M.ARC_RADIUS_TILES * 16 * k + 0.5)
  local rx, ry = floor(cx + 0.5), floor(cy + 0.5)
  M.arc(list, rx, ry, "left", hp, kit.healthColor(hp), radius, M.ARC_THICKNESS)
  M.arc(list, rx, ry, "right", mp or 0, kit.tones.mp[1], radius, M.ARC_THICKNESS)
end

return M
