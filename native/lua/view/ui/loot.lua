-- view/ui/loot.lua: the window of an open corpse or item pile beside its tile.
local util = require("core.util")
local kit = require("view.ui.kit")
local itemview = require("view.ui.itemview")

local M = {}

local floor = math.floor
local C = kit.colors

M.COLUMNS = 5

local function titleOf(corpse)
  local name = type(corpse.name) == "string" and corpse.name or nil
  if corpse.kind == "pile" then return "Itens no chão" end
  if corpse.kind == "player" then return "Corpo de " .. (name or "você") end
  return "Corpo de " .. (name or "criatura")
end

local function point(p)
  if type(p) == "table" and kit.num(p.x) and kit.num(p.y) then return p end
  return nil
end

-- ctx: {corpse, anchor (UI point of the corpse's tile), hover (pointer), selected (touch row),
-- screen {width, height}}. Answers the hovered {item, index} or nothing, and the window rectangle.
function M.build(list, widgets, ctx)
  ctx = type(ctx) == "table" and ctx or {}
  local corpse = type(ctx.corpse) == "table" and ctx.corpse or {}
  local all = type(corpse.items) == "table" and corpse.items or {}
  local entries = {}
  local i = 1
  while rawget(all, i) ~= nil and i <= 16384 do
    if type(all[i]) == "table" then entries[#entries + 1] = { item = all[i], index = i } end
    i = i + 1
  end
  local screen = type(ctx.screen) == "table" and ctx.screen or {}
  local sw = kit.num(screen.width) and screen.width or 0
  local sh = kit.num(screen.height) and screen.height or 0

  local count = #entries
  local title = titleOf(corpse)
  local columns = math.max(3, math.min(M.COLUMNS, count))
  local rows = math.max(1, math.ceil(count / columns))
  -- Only the rows that fit the screen are drawn.
  local fit = math.max(1, floor((sh - 4 - 43) / itemview.STEP))
  rows = math.min(rows, fit)
  local w = math.max(columns * itemview.STEP - 1 + 12, kit.textWidth(title, 1) + 30)
  local h = 18 + rows * itemview.STEP - 1 + 6 + 14 + 6

  local anchor = point(ctx.anchor)
  local x, y
  if anchor then
    x, y = anchor.x + 8, anchor.y - h / 2
  else
    x, y = (sw - w) / 2, (sh - h) / 2
  end
  x = floor(math.max(2, math.min(x, sw - 2 - w)))
  y = floor(math.max(2, math.min(y, sh - 2 - h)))

  kit.panel(list, x, y, w, h, true)
  kit.register(widgets, "loot:window", x, y, w, h)
  kit.text(list, title, x + 6, y + 6, 1, C.accent, nil, true)
  kit.button(list, widgets, "loot:close", x + w - 18, y + 4, 13, 12, "X", 1, "stone")

  local hover = point(ctx.hover) or kit.pointer()
  local found = nil
  local gx, gy = x + 6, y + 18
  if count == 0 then
    kit.text(list, "Vazio", x + w / 2, gy + (itemview.STEP - kit.GLYPH_H) / 2, 1, C.muted, "center")
  end
  for k = 1, math.min(count, rows * columns) do
    local e = entries[k]
    local cx = gx + ((k - 1) % columns) * itemview.STEP
    local cy = gy + ((k - 1) // columns) * itemview.STEP
    local widget = kit.register(widgets, "loot:item:" .. e.index, cx, cy, itemview.CELL, itemview.CELL,
      { index = e.index })
    local hit = hover and type(widgets) == "table" and widgets.hit and widgets.hit(hover.x, hover.y)
    local over = (widget ~= nil and hit == widget) or ctx.selected == e.index
    itemview.cell(list, cx, cy, itemview.CELL, e.item, over and "hover" or nil)
    if over then found = { item = e.item, index = e.index } end
  end

  local by = y + h - 6 - 14
  kit.button(list, widgets, "loot:all", x + 6, by, w - 12, 14, "Pegar tudo", 1, count > 0 and "primary" or "stone")
  return found, { x = x, y = y, w = w, h = h }
end

return M
