-- view/layout.lua: the window in physical pixels to the screen layout: the world rectangle and
-- its scale, the UI scale, the screen in UI points, the strips around the world and the anchors
-- of the HUD widgets, and the HUD's action buttons whose count they follow. Pure: no state, no
-- window system.
local util = require("core.util")
local constants = require("core.constants")

local M = {}

M.TILE_PX = 32
M.ART_SCALE = 2
M.WORLD_W = constants.VIEW_W * M.TILE_PX
M.WORLD_H = constants.VIEW_H * M.TILE_PX
M.MIN_UI = { w = 360, h = 300 }
M.MAX_UI_SCALE = 4
M.MARGIN = 4
M.DOCK_MIN = 150
M.TOUCH_PT = 44
M.CHAT = { w = 240, h = 80, collapsedW = 52, collapsedH = 14, dockedH = 150, portraitMaxH = 220 }
M.JOYSTICK_R = 34
M.ACTION_PX = 16
M.HOTBAR = { size = 30, gap = 2, sep = 6, slots = 7 }

-- The HUD's action buttons by widget id (also the game action a press runs): `icon` names a
-- kit icon and `pixel` a grid drawn on the option sprite, `tip` is the hint over it on the
-- desktop, `label` the text under it on touch and `lit` the HudContext flag that lights it.
local B = {
  settings = { id = "settings", pixel = "gear", tip = "Configurações (F10)", lit = "settingsOpen" },
  inventory = { id = "inventory", icon = "bag", tip = "Inventário (I)", label = "Bolsa", lit = "inventoryOpen" },
  skills = { id = "skills", icon = "user", tip = "Proficiências (K)", lit = "showSkills" },
  friends = { id = "friends", pixel = "friends", tip = "Amigos (O)", lit = "friendsOpen" },
  bestiary = { id = "bestiary", pixel = "book", tip = "Bestiário (B)", lit = "bestiaryOpen" },
  spellbook = { id = "spellbook", icon = "scroll", tip = "Magias (P) · atalhos 1–5", label = "Magias",
    lit = "spellbookOpen" },
  use = { id = "use", icon = "key", label = "Usar" },
  attackNearest = { id = "attackNearest", icon = "sword", label = "Atacar" },
  light = { id = "light", icon = "scroll", label = "Luz" },
}
M.ACTION_BUTTONS = B
-- Where they go: the desktop bar from its anchor leftwards; the touch grid's cells row by row
-- from the bottom, left column first. The bar's length and the grid's rows follow these lists.
M.ACTION_BAR = { B.settings, B.inventory, B.skills, B.friends, B.bestiary, B.spellbook }
M.ACTION_GRID = { B.use, B.attackNearest, B.light, B.inventory, B.settings, B.friends, B.bestiary, B.spellbook }
M.GRID_COLUMNS = 2

-- What the pieces that give way keep clear of: the status card at its tallest; the least chat
-- width kept when narrowing it (the docked chat's) and the least hot bar slot when it shrinks
-- beside the touch grid.
local STATUS_W, STATUS_H = 124, 69
local CHAT_MIN_W = 146
local HOTBAR_MIN = 20

-- The native side takes at most 16384 points for the UI layer and a world scale of 64.
local MAX_PX = 16384
local MAX_FACTOR = 32
local MIN_DENSITY, MAX_DENSITY = 0.5, 8

local floor, ceil, min, max = math.floor, math.ceil, math.min, math.max

-- Whole floats become integers, so equal layouts compare equal and cross as integers.
local function num(v)
  return math.tointeger(v) or v
end

local function clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end

function M.uiScale(width, height)
  for u = M.MAX_UI_SCALE, 2, -1 do
    if width / u >= M.MIN_UI.w and height / u >= M.MIN_UI.h then return u end
  end
  return 1
end

function M.worldFactor(width, height)
  local fit = min(width / M.WORLD_W, height / M.WORLD_H)
  if fit >= 1 then return min(floor(fit), MAX_FACTOR), true end
  return fit, false
end

function M.hotbar(L, a)
  local m, sw = M.MARGIN, L.screen.width
  local slots, gap, sep = M.HOTBAR.slots, M.HOTBAR.gap, M.HOTBAR.sep
  local size, right, bottom
  if L.touch then
    size = max(20, min(L.touchMin, floor((sw - 2 * m - sep - (slots - 2) * gap) / slots)))
    right = a.touch.x + a.touch.w
    bottom = a.touch.y - 4
  else
    size = M.HOTBAR.size
    right = sw - m
    bottom = a.actions.y - 4
  end
  local w = slots * size + (slots - 2) * gap + sep
  return { x = right - w, y = bottom - size, w = w, h = size, size = size, gap = gap, sep = sep }
end

local function overlaps(a, b)
  return a.w > 0 and a.h > 0 and b.w > 0 and b.h > 0
    and a.x < b.x + b.w and b.x < a.x + a.w and a.y < b.y + b.h and b.y < a.y + a.h
end

-- The rectangles the fixed HUD pieces cover, in points: the minimap with its 2-point panel,
-- the joystick's disc, the desktop action row and the status card.
local function minimapRect(mm)
  return { x = mm.x - 2, y = mm.y - 2, w = mm.size + 4, h = mm.size + 4 }
end

local function joystickRect(j)
  return { x = j.cx - j.r, y = j.cy - j.r, w = 2 * j.r, h = 2 * j.r }
end

local function actionsRect(ac)
  local n = #M.ACTION_BAR
  local left = ac.x - (n - 1) * (ac.size + 2)
  return { x = left, y = ac.y, w = ac.x + ac.size - left, h = ac.size }
end

local function statusRect(a)
  return { x = a.status.x, y = a.status.y, w = STATUS_W, h = STATUS_H }
end

local function touchGrid(sw, sh, scale)
  local cell = 16 * scale
  local gap, label = 6, 14
  local rowH = cell + label + gap
  local cols = M.GRID_COLUMNS
  local gridW, gridH = cols * cell + (cols - 1) * gap + 4, ceil(#M.ACTION_GRID / cols) * rowH
  local x = sw - 10 - gridW
  return { scale = scale, cell = cell, gap = gap, rowH = rowH, x = x, y = sh - 10 - gridH,
    w = gridW, h = gridH, left = x }
end

-- Room above the touch grid for the minimap: its panel ends 4 points over the grid's top.
local function mapRoom(t)
  return t.y - 4 - 2 - 7
end

-- The touch grid and the minimap share the right edge. When they meet, the minimap shrinks to
-- end above the grid; when not even half of it would fit, the grid first steps down towards
-- scale 2 (a short screen keeps every button rather than a full-sized map).
local function clearMinimap(a, sw, sh)
  local t, mm = a.touch, a.minimap
  if not overlaps(minimapRect(mm), t) then return end
  while t.scale > 2 and mapRoom(t) < mm.size / 2 do t = touchGrid(sw, sh, t.scale - 1) end
  a.touch = t
  local size = max(0, min(mm.size, mapRoom(t)))
  a.minimap = { size = size, x = sw - size - 7, y = 7 }
end

-- Whether a touch hot bar at r would cover the minimap, the status card, the grid or the
-- joystick, or reach above the screen.
local function hotbarBlocked(r, a)
  return r.y < 0 or overlaps(r, minimapRect(a.minimap)) or overlaps(r, statusRect(a))
    or overlaps(r, a.touch) or overlaps(r, joystickRect(a.joystick))
end

-- A hot bar that ends at (right, bottom) and starts no further left than `left`, its slots
-- shrunk to the room but no smaller than HOTBAR_MIN.
local function hotbarIn(bar, left, right, bottom)
  local slots, gap, sep = M.HOTBAR.slots, bar.gap, bar.sep
  local size = min(bar.size, floor((right - left - sep - (slots - 2) * gap) / slots))
  if size < HOTBAR_MIN then return nil end
  local w = slots * size + (slots - 2) * gap + sep
  return { x = right - w, y = bottom - size, w = w, h = size, size = size, gap = gap, sep = sep }
end

-- On touch the hot bar sits over the grid; when that covers the minimap (or the top of a short
-- screen), it moves left of the grid: to the bottom row beside the joystick, else just above
-- the joystick.
local function clearHotbar(a)
  local bar = a.hotbar
  if not hotbarBlocked(bar, a) then return bar end
  local t, j = a.touch, a.joystick
  local right = t.x - 4
  local places = {
    { left = j.cx + j.r + 4, bottom = t.y + t.h },
    { left = M.MARGIN, bottom = j.cy - j.r - 4 },
  }
  for _, p in ipairs(places) do
    local r = hotbarIn(bar, p.left, right, p.bottom)
    if r and not hotbarBlocked(r, a) then return r end
  end
  return bar
end

function M.anchors(L)
  local m, sw, sh = M.MARGIN, L.screen.width, L.screen.height
  local wu, strips = L.worldUi, L.strips
  local a = {
    status = { x = m, y = m },
    targetCx = num(wu.x + wu.w / 2),
  }
  local size = floor(min(80, sw * 0.22, sh * 0.3))
  if not L.touch and strips.right >= 100 then size = floor(min(112, strips.right - 14)) end
  a.minimap = { size = size, x = sw - size - 7, y = 7 }
  if L.touch then
    a.touch = touchGrid(sw, sh, max(2, ceil(L.touchMin / 16)))
    clearMinimap(a, sw, sh)
    local t = a.touch
    local r = max(M.JOYSTICK_R, floor(L.touchMin * 0.8))
    local inStrip = strips.left >= 2 * r + 20
    a.joystick = { cx = inStrip and floor(strips.left / 2) or 14 + r, cy = sh - 14 - r, r = r,
      inStrip = inStrip }
    a.floating = not ((inStrip and strips.right >= t.w + 20)
      or (L.portrait and strips.bottom >= t.h + 20))
  else
    a.actions = { size = M.ACTION_PX, x = sw - m - M.ACTION_PX, y = sh - m - M.ACTION_PX }
  end
  a.hotbar = M.hotbar(L, a)
  if L.touch then a.hotbar = clearHotbar(a) end
  return a
end

-- A size that is not a finite number counts as 1; density and a forced UI scale likewise fall
-- back rather than reaching the arithmetic as NaN.
local function pixels(v)
  if not util.finite(v) then return 1 end
  return clamp(floor(v), 1, MAX_PX)
end

function M.compute(opts)
  opts = type(opts) == "table" and opts or {}
  local W, H = pixels(opts.width), pixels(opts.height)
  local density = opts.density
  if not util.finite(density) then density = 1 end
  density = num(clamp(density, MIN_DENSITY, MAX_DENSITY))
  local u = opts.uiScale
  if not (util.integer(u) and u >= 1 and u <= M.MAX_UI_SCALE) then u = M.uiScale(W, H) end
  u = math.tointeger(u)
  local factor, integer = M.worldFactor(W, H)
  -- min: 480 x (W / 480) may round a hair past W.
  local w, h = num(min(M.WORLD_W * factor, W)), num(min(M.WORLD_H * factor, H))
  local portrait = H > W
  local x = floor((W - w) / 2 / u) * u
  local y = portrait and 0 or floor((H - h) / 2 / u) * u
  local scale = num(M.ART_SCALE * factor)
  -- A forced scale larger than a tiny window still leaves a one-point screen.
  local sw, sh = max(1, W // u), max(1, H // u)
  local L = {
    physical = { width = W, height = H },
    density = density,
    touch = opts.touch == true,
    portrait = portrait,
    uiScale = u,
    screen = { width = sw, height = sh },
    world = { x = x, y = y, w = w, h = h, scale = scale, factor = num(factor), integer = integer },
    margin = M.MARGIN,
    touchMin = ceil(M.TOUCH_PT * density / u),
    worldUi = { x = x // u, y = y // u, w = num(w / u), h = num(h / u), k = num(scale / u) },
  }
  local wu = L.worldUi
  L.strips = {
    left = max(0, wu.x),
    right = num(max(0, sw - (wu.x + wu.w))),
    top = max(0, wu.y),
    bottom = num(max(0, sh - (wu.y + wu.h))),
  }
  L.docked = not L.touch and L.strips.left >= M.DOCK_MIN and L.strips.right >= M.DOCK_MIN
  L.anchors = M.anchors(L)
  return L
end

-- The chat gives way to a piece it would cover: narrower when at least CHAT_MIN_W remains left
-- of it, else raised above it (below the world in portrait: shortened, while it keeps its
-- least height).
local function chatClear(r, b, below)
  if not overlaps(r, b) then return end
  local m = M.MARGIN
  local narrow = b.x - m - r.x
  if narrow >= min(r.w, CHAT_MIN_W) then
    r.w = narrow
  elseif below and b.y - m - r.y >= min(r.h, M.CHAT.h) then
    r.h = b.y - m - r.y
  else
    r.y = b.y - m - r.h
  end
end

function M.chatRect(L, collapsed)
  local m, sw, sh = M.MARGIN, L.screen.width, L.screen.height
  local C = M.CHAT
  local h = collapsed and C.collapsedH or C.h
  local base = collapsed and C.collapsedW or C.w
  local x = m
  local a = L.anchors
  local reserve = L.touch and (a.touch.h + 20) or (16 + 2 * m)
  local r, below
  if L.portrait and L.strips.bottom >= C.h + reserve + 2 * m then
    local wu = L.worldUi
    local top = floor(wu.y + wu.h) + m
    local width = collapsed and base or max(0, min(sw - 2 * m, 320))
    local height = collapsed and h or max(C.h, min(C.portraitMaxH, sh - reserve - top - m))
    r, below = { x = m, y = top, w = width, h = height }, true
  else
    if L.docked and not collapsed then
      h = C.dockedH
      base = min(C.w, max(146, L.strips.left - 2 * m))
    end
    if L.touch then
      local j = a.joystick
      x = j.cx + j.r + 8
    end
    r = { x = x, y = sh - m - h, w = min(base, max(0, sw - x - m)), h = h }
  end
  -- The grid fills its column to the bottom, so the chat can only end left of it.
  if L.touch and overlaps(r, a.touch) then r.w = max(0, a.touch.x - m - r.x) end
  chatClear(r, a.hotbar, below)
  if a.actions then chatClear(r, actionsRect(a.actions), below) end
  return r
end

function M.worldToUi(L, x, y)
  local wu = L.worldUi
  return wu.x + x * wu.k, wu.y + y * wu.k
end

function M.window(L, w, h)
  local sw, sh = L.screen.width, L.screen.height
  if L.touch then return floor((sw - w) / 2), max(4, floor((sh - h) / 2)) end
  return sw - w - 4, max(4, sh - h - 24)
end

local function rgba(c)
  c = type(c) == "table" and c or {}
  return util.array({ c[1] or 0, c[2] or 0, c[3] or 0, c[4] or 255 })
end

function M.backdrop(L, colors)
  colors = colors or {}
  local base, stripe, frame = rgba(colors.base), rgba(colors.stripe), rgba(colors.frame)
  local sw, sh = L.screen.width, L.screen.height
  local wu = L.worldUi
  local wx, wy, ww, wh = wu.x, wu.y, wu.w, wu.h
  local out = util.array({})
  local function rect(x, y, w, h, color)
    if w > 0 and h > 0 then
      out[#out + 1] = { kind = "rect", x = x, y = y, w = w, h = h, color = color }
    end
  end
  rect(0, 0, sw, sh, base)
  for x = 0, sw - 1, 8 do
    if x + 1 <= wx or x >= wx + ww then rect(x, 0, 1, sh, stripe) end
  end
  local hx, hw = max(wx, 0), min(ww, sw)
  for y = 0, sh - 1, 8 do
    if y + 1 <= wy or y >= wy + wh then rect(hx, y, hw, 1, stripe) end
  end
  rect(wx - 1, wy - 1, ww + 2, 1, frame)
  rect(wx - 1, wy + wh, ww + 2, 1, frame)
  rect(wx - 1, wy, 1, wh, frame)
  rect(wx + ww, wy, 1, wh, frame)
  return out
end

function M.frame(L)
  local w = L.world
  return { uiScale = L.uiScale, world = { x = w.x, y = w.y, w = w.w, h = w.h, scale = w.scale,
    integer = w.integer } }
end

return M
