-- view/ui/inventory.lua: the inventory window: equipment doll, combat summary, bag tabs
-- and grid, gold and free space. Draws the realm's copy of the inventory; clicks are
-- routed by the caller through the widgets registered here.
local util = require("core.util")
local items = require("core.items")
local inventory = require("core.inventory")
local kit = require("view.ui.kit")
local itemview = require("view.ui.itemview")

local M = {}

local floor = math.floor
local C = kit.colors

M.DOLL_STEP = 22
M.DOLL_CELL = 20
M.DOLL_W = 64
M.MAX_DRAWN_TABS = 16

M.DOLL = util.object({
  amulet = { 0, 0 }, head = { 1, 0 }, gloves = { 2, 0 }, weapon = { 0, 1 }, body = { 1, 1 }, shield = { 2, 1 },
  ringLeft = { 0, 2 }, legs = { 1, 2 }, ringRight = { 2, 2 }, boots = { 1, 3 },
})
M.DOLL_ORDER = util.array({ "amulet", "head", "gloves", "weapon", "body", "shield", "ringLeft", "legs", "ringRight",
  "boots" })
util.setOrder(M.DOLL, M.DOLL_ORDER)

M.SILHOUETTES = util.object({
  amulet = "td_items_amulet_silver", head = "td_items_leather_helm", gloves = "td_items_leather_glove",
  weapon = "td_items_weapon_dagger", body = "td_items_leather_chest", shield = "td_items_shield_wood",
  ringLeft = "td_items_ring_silver", ringRight = "td_items_ring_silver", legs = "td_items_leather_pant",
  boots = "td_items_leather_boot",
})

local function whole(v, default, low, high)
  if not util.finite(v) then return default end
  return math.max(low, math.min(high, floor(v)))
end

-- Grid and tab measures of an inventory view.
local function measures(inv)
  local t = type(inv) == "table" and inv or {}
  local columns = whole(t.columns, inventory.COLUMNS, 1, 16)
  local rows = whole(t.rows, inventory.ROWS, 1, 16)
  local maxTabs = inventory.MAX_TABS
  if util.integer(t.maxTabs) and t.maxTabs >= inventory.MAX_TABS then maxTabs = t.maxTabs end
  local drawn = math.min(maxTabs, M.MAX_DRAWN_TABS)
  local unlocked = whole(t.unlocked, 1, 1, drawn)
  return {
    columns = columns, rows = rows, maxTabs = maxTabs, tabs = drawn, unlocked = unlocked,
    gridW = columns * itemview.STEP - 1, gridH = rows * itemview.STEP - 1,
  }
end

function M.size(inv)
  local m = measures(inv)
  local w = 6 + M.DOLL_W + 8 + m.gridW + 6
  local h = math.max(20 + 4 * M.DOLL_STEP + 2 + 5 * kit.LINE, 18 + 14 + m.gridH + 14) + 6
  return w, h, m
end

local function pointIn(p, x, y, w, h)
  return p ~= nil and x <= p.x and p.x < x + w and y <= p.y and p.y < y + h
end

local function numberOr0(v)
  if util.finite(v) then return v end
  return 0
end

local function numberText(v)
  local i = math.tointeger(v)
  if i then return tostring(i) end
  return string.format("%.0f", v)
end

local function sameLoc(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return false end
  if a.equip ~= nil or b.equip ~= nil then return a.equip == b.equip end
  return a.tab == b.tab and a.slot == b.slot
end

-- Widget ids of the doll slots and of each tab's cells, made once.
local EQUIP_IDS = {}
for _, slot in ipairs(M.DOLL_ORDER) do EQUIP_IDS[slot] = "inv:equip:" .. slot end
local slotIds = {}
local function slotId(tab, i)
  local ids = slotIds[tab]
  if not ids then ids = {}; slotIds[tab] = ids end
  local id = ids[i]
  if not id then id = "inv:slot:" .. tab .. ":" .. i; ids[i] = id end
  return id
end

-- ctx: {inventory, stats, player, tab, held (the hand's location), heldItem, hover
-- (pointer {x, y}), gold, free}. Answers the hovered {item, loc}, or nothing.
function M.build(list, widgets, ctx, x, y)
  ctx = type(ctx) == "table" and ctx or {}
  local inv = type(ctx.inventory) == "table" and ctx.inventory or {}
  local w, h, m = M.size(inv)
  if not (kit.num(x) and kit.num(y)) then return nil end
  x, y = floor(x), floor(y)
  local hover = ctx.hover
  if type(hover) ~= "table" or not (kit.num(hover.x) and kit.num(hover.y)) then hover = kit.pointer() end
  local heldItem = type(ctx.heldItem) == "table" and ctx.heldItem or nil
  local found = nil

  kit.panel(list, x, y, w, h, true)
  kit.register(widgets, "inv:window", x, y, w, h)
  kit.text(list, "Inventário", x + 6, y + 6, 1, C.accent, nil, true)
  kit.button(list, widgets, "inv:close", x + w - 18, y + 4, 13, 12, "X", 1, "stone")

  -- Equipment doll.
  local dx, dy = x + 6, y + 20
  for _, slot in ipairs(M.DOLL_ORDER) do
    local at = M.DOLL[slot]
    local cx, cy = dx + at[1] * M.DOLL_STEP, dy + at[2] * M.DOLL_STEP
    local loc = { equip = slot }
    local item = inventory.get(inv, loc)
    if type(item) ~= "table" then item = nil end
    kit.register(widgets, EQUIP_IDS[slot], cx, cy, M.DOLL_CELL, M.DOLL_CELL, loc)
    local over = pointIn(hover, cx, cy, M.DOLL_CELL, M.DOLL_CELL)
    local state = nil
    if sameLoc(ctx.held, loc) then
      state = "held"
    elseif over and heldItem and not items.fits(heldItem, slot) then
      state = "refused"
    elseif over then
      state = "hover"
    end
    itemview.cell(list, cx, cy, M.DOLL_CELL, item, state, M.SILHOUETTES[slot])
    if over and item then found = { item = item, loc = loc } end
  end

  -- Combat summary.
  local stats = type(ctx.stats) == "table" and ctx.stats or {}
  local player = type(ctx.player) == "table" and ctx.player or {}
  local attackMs = util.finite(stats.attackMs) and stats.attackMs or 2000
  local summary = {
    { "Dano", "0-" .. numberText(numberOr0(stats.attack)) },
    { "Def", numberText(numberOr0(stats.defense)) },
    { "Arm", numberText(numberOr0(stats.armor)) },
    { "Atq", string.format("%.1fs", attackMs / 1000) },
    { "Vel", numberText(numberOr0(player.speed)) },
  }
  local sy = y + 20 + 4 * M.DOLL_STEP + 2
  for i, line in ipairs(summary) do
    local ly = sy + (i - 1) * kit.LINE
    kit.text(list, line[1], dx, ly, 1, C.muted)
    kit.text(list, line[2], dx + M.DOLL_W, ly, 1, C.text, "right")
  end

  -- Bag tabs.
  local gx = x + 6 + M.DOLL_W + 8
  local tabY = y + 18
  local step = math.min(21, (m.gridW + 2) // math.max(1, m.tabs))
  local shown = whole(ctx.tab, 1, 1, m.unlocked)
  for t = 1, m.tabs do
    local tx = gx + (t - 1) * step
    if t <= m.unlocked then
      kit.button(list, widgets, "inv:tab:" .. t, tx, tabY, step - 2, 12, tostring(t), 1,
        t == shown and "primary" or "stone")
    else
      kit.nine(list, "stone", tx, tabY, step - 2, 12, kit.alpha(kit.WHITE, 160))
      kit.text(list, "+", tx + (step - 2) / 2, tabY + 2, 1, C.muted, "center")
      kit.register(widgets, "inv:locked", tx, tabY, step - 2, 12)
    end
  end

  -- Grid of the shown tab.
  local gy = tabY + 14
  for i = 1, m.columns * m.rows do
    local cx = gx + ((i - 1) % m.columns) * itemview.STEP
    local cy = gy + ((i - 1) // m.columns) * itemview.STEP
    local loc = { tab = shown, slot = i }
    local item = inventory.get(inv, loc)
    if type(item) ~= "table" then item = nil end
    kit.register(widgets, slotId(shown, i), cx, cy, itemview.CELL, itemview.CELL, loc)
    local over = pointIn(hover, cx, cy, itemview.CELL, itemview.CELL)
    local state = nil
    if sameLoc(ctx.held, loc) then state = "held" elseif over then state = "hover" end
    itemview.cell(list, cx, cy, itemview.CELL, item, state)
    if over and item then found = { item = item, loc = loc } end
  end

  -- Footer: gold and free cells.
  local fy = gy + m.gridH + 4
  kit.sprite(list, "td_items_coins_gold", gx - 2, fy - 5, 16, 16)
  local gold = ctx.gold
  if not util.finite(gold) then gold = inv.gold end
  kit.text(list, numberText(numberOr0(gold)), gx + 14, fy, 1, C.accent)
  local free = ctx.free
  if not util.finite(free) then free = inventory.freeCount(inv) end
  kit.text(list, "Livre " .. numberText(numberOr0(free)), gx + m.gridW, fy, 1, C.muted, "right")
  return found
end

return M
