-- view/ui/hud.lua: the whole in-game UI layer, built fresh each frame from the HudContext: cards,
-- world bars, minimap, messages, controls, hot bar, chat, windows, overlays and tooltips.
local util = require("core.util")
local kit = require("view.ui.kit")
local layoutModule = require("view.layout")
local settingsModel = require("view.settings")
local playerBars = require("view.ui.player_bars")
local hotbar = require("view.ui.hotbar")
local minimap = require("view.ui.minimap")
local spellPanel = require("view.ui.spell_panel")
local settingsPanel = require("view.ui.settings_panel")
local bestiaryPanel = require("view.ui.bestiary_panel")
local announcement = require("view.ui.announcement")
local cityTitle = require("view.ui.city_title")
local itemview = require("view.ui.itemview")
local inventoryView = require("view.ui.inventory")
local lootView = require("view.ui.loot")
local chatPanel = require("view.ui.chat_panel")
local inventoryRules = require("core.inventory")
local items = require("core.items")
local progression = require("core.progression")

local M = {}

M.SKILL_LABELS = {
  fist = "Punho", club = "Clava", sword = "Espada", axe = "Machado", distance = "Distância", shielding = "Escudo",
}
M.JOYSTICK_DEADZONE = 0.3
M.MODE_SIZE = 12
M.MODE_ROW = 15
M.CHAT = layoutModule.CHAT
M.PVP_CONFIRM = "Ativar PvP? Outros jogadores com PvP poderão atacar você."
M.MARGIN = 4
M.PARTY_REASONS = {
  alone = "sozinho", level = "diferença de nível", range = "distância", inactive = "inativo", dead = "morto",
}
M.OPTION_SPRITE = "td_interface_option_blank"
M.OPTION_PRESS_SPRITE = "td_interface_option_blank_press"
-- The leader's mark: the font has no star, so it is drawn as pixels.
M.STAR = { "..#..", "#####", ".###.", ".#.#.", "#...#" }

local floor, max, min, ceil = math.floor, math.max, math.min, math.ceil
local num, whole = hotbar.num, hotbar.whole
local STATE_ON = { 56, 44, 28, 255 }
local LOW_TONES = { { 240, 140, 60, 255 }, { 176, 88, 30, 255 } }
local MENU_LINE = { 74, 74, 74, 255 }
local PIXEL_INK = { 236, 236, 236, 255 }
local PIXEL_SHADOW = { 20, 22, 26, 255 }

local function tbl(v)
  if type(v) == "table" then return v end
  return nil
end

local function str(v, default)
  if type(v) == "string" then return v end
  return default
end

local clamp01 = kit.fraction

function M.joystickIntent(dx, dy, radius)
  dx, dy, radius = num(dx), num(dy), num(radius)
  local length = math.sqrt(dx * dx + dy * dy)
  if length == 0 or length < M.JOYSTICK_DEADZONE * radius then return { dx = 0, dy = 0 } end
  local sector = floor((math.atan(dy, dx) + math.pi / 8) / (math.pi / 4)) % 8
  local dirs = { { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 } }
  local d = dirs[sector + 1]
  return { dx = d[1], dy = d[2] }
end

local function pointsLayout(screen, touch)
  screen = tbl(screen) or {}
  return layoutModule.compute({ width = max(1, floor(num(screen.width))), height = max(1, floor(num(screen.height))),
    touch = touch == true, uiScale = 1 })
end

function M.chatRect(screen, touch, collapsed, layout)
  return layoutModule.chatRect(layout or pointsLayout(screen, touch), collapsed == true)
end

-- The last commands of each pixel button and what they were drawn from; commands are only
-- read once appended, so frames may share them.
local pixelButtons = {}

local sameNumber = util.sameNumber

-- Pixel grid buttons on the option sprite (settings, friends, bestiary).
local function pixelButton(list, widgets, id, rows, x, y, side, pressed, alpha)
  alpha = alpha or 255
  local catalog = kit.catalog()
  local kept = pixelButtons[id]
  if not (kept and kept.rows == rows and kept.catalog == catalog and kept.pressed == pressed
      and sameNumber(kept.x, x) and sameNumber(kept.y, y) and sameNumber(kept.side, side)
      and sameNumber(kept.alpha, alpha)) then
    local made = {}
    local white = { 255, 255, 255, alpha }
    if not kit.sprite(made, pressed and M.OPTION_PRESS_SPRITE or M.OPTION_SPRITE, x, y, side, side, white) then
      kit.box(made, x, y, side, side, { flat = true })
    end
    local px = max(1, floor(side / 16))
    local gw, gh = #rows[1] * px, #rows * px
    local gx = x + floor((side - gw) / 2)
    local gy = y + floor((side - gh) / 2) + (pressed and 1 or 0)
    kit.pixels(made, rows, gx, gy + 1, px, { PIXEL_SHADOW[1], PIXEL_SHADOW[2], PIXEL_SHADOW[3], floor(alpha * 150 / 255) })
    kit.pixels(made, rows, gx, gy, px, { PIXEL_INK[1], PIXEL_INK[2], PIXEL_INK[3], alpha })
    kept = { rows = rows, catalog = catalog, pressed = pressed, x = x, y = y, side = side, alpha = alpha,
      commands = made }
    pixelButtons[id] = kept
  end
  table.move(kept.commands, 1, #kept.commands, #list + 1, list)
  widgets.add(id, x, y, side, side)
end

local function playerOf(state)
  return tbl(state.player) or {}
end

local function healthOf(state)
  local p = playerOf(state)
  if type(p.health) == "number" then return num(p.health) end
  return num(state.health)
end

-- Status card: name, level, life and mana, experience and the chase and PvP buttons.
local function statusCard(list, widgets, c)
  local a = c.L.anchors.status
  local p, mode = c.player, c.settings.barMode
  local pad, w, bh = 6, 124, 11
  local content = mode == "hud" and (2 * bh + 2) or kit.LINE
  local h = 2 * pad + kit.GLYPH_H + 4 + content + 4 + 3 + M.MODE_ROW
  local x, y = a.x, a.y
  kit.panel(list, x, y, w, h)
  widgets.add("skills", x, y, w, h)
  local inner = w - 2 * pad
  local levelText = "Nv " .. whole(p.level or 1)
  local lw = kit.textWidth(levelText, 1)
  kit.text(list, kit.fit(str(c.ctx.name, str(p.name, "")), max(1, inner - lw - 4), 1), x + pad, y + pad, 1,
    kit.colors.text, nil, true)
  kit.text(list, levelText, x + w - pad, y + pad, 1, kit.colors.accent, "right", true)
  local by = y + pad + kit.GLYPH_H + 4
  local health, maxHealth = num(p.health), num(p.maxHealth)
  local mana, maxMana = num(p.mana), num(p.maxMana)
  if mode == "hud" then
    kit.statBar(list, x + pad, by, inner, bh, clamp01(health / max(1, maxHealth)), kit.tones.hp,
      whole(health) .. "/" .. whole(maxHealth), 1)
    kit.statBar(list, x + pad, by + bh + 2, inner, bh, maxMana > 0 and clamp01(mana / maxMana) or 0, kit.tones.mp,
      whole(mana) .. "/" .. whole(maxMana), 1)
  else
    kit.text(list, whole(health) .. "/" .. whole(maxHealth), x + pad, by, 1, kit.tones.hp[1], nil, true)
    if maxMana > 0 then
      kit.text(list, whole(mana) .. "/" .. whole(maxMana), x + w - pad, by, 1, kit.tones.mp[1], "right", true)
    end
  end
  local xy = by + content + 4
  local low, high = p.experienceForLevel, p.experienceForNextLevel
  low = type(low) == "number" and num(low) or 0
  high = type(high) == "number" and num(high) or 100
  kit.bar(list, x + pad, xy, inner, 3, clamp01((num(p.experience) - low) / max(1, high - low)), kit.colors.xp)
  local my = xy + 6
  local modes = { { "chase", kit.FEET, p.chase == true, kit.colors.accent },
    { "pvp", kit.SKULL, p.pvp == true, kit.colors.danger } }
  for i, m in ipairs(modes) do
    local mx = x + pad + (i - 1) * M.MODE_ROW
    local size = M.MODE_SIZE
    local hover = kit.hovered(mx, my, size, size)
    if m[3] then
      kit.rect(list, mx, my, size, size, STATE_ON)
      kit.frame(list, mx, my, size, size, kit.colors.accent)
    else
      kit.rect(list, mx, my, size, size, hover and kit.colors.raised or kit.colors.well)
      kit.frame(list, mx, my, size, size, kit.colors.line)
    end
    local grid = m[2]
    local gx = mx + floor((size - #grid[1]) / 2)
    local gy = my + floor((size - #grid) / 2)
    kit.pixels(list, grid, gx, gy, 1, m[3] and m[4] or kit.colors.subtle)
    widgets.add(m[1], mx, my, size, size)
    if hover then
      if m[1] == "chase" then
        c.tipText = "Perseguir alvo: " .. (m[3] and "ligado" or "desligado")
      else
        c.tipText = m[3] and "PvP: ligado, jogadores podem te atacar" or "PvP: desligado"
      end
      c.tipX, c.tipY = mx + size / 2, my + size + 4
    end
  end
  return y + h
end

local function observedPanel(list, c, top)
  local o = tbl(c.state.observed)
  if not o then return nil end
  local x, y = c.L.anchors.status.x, top + 7
  kit.panel(list, x, y, 124, 30)
  local line = "observado · " .. whole(ceil(num(o.remainingMs) / 1000)) .. "s"
  if num(o.count) > 1 then line = line .. " (" .. whole(o.count) .. ")" end
  kit.text(list, "Você está sendo", x + 6, y + 5, 1, kit.colors.danger, nil, true)
  kit.text(list, kit.fit(line, 112, 1), x + 6, y + 5 + kit.LINE, 1, kit.colors.danger, nil, true)
  return y + 30
end

local function skillsPanel(list, c, top)
  local skills = tbl(c.player.skills) or {}
  local x, y, w, pad = c.L.anchors.status.x, top, 124, 6
  local row = kit.LINE + 3
  local h = 2 * pad + kit.LINE + #progression.SKILL_ORDER * row
  kit.panel(list, x, y, w, h)
  kit.text(list, "Proficiências", x + pad, y + pad, 1, kit.colors.accent, nil, true)
  for i, name in ipairs(progression.SKILL_ORDER) do
    local s = tbl(skills[name]) or {}
    local ry = y + pad + kit.LINE + (i - 1) * row
    local bonus = num(s.bonus)
    kit.text(list, M.SKILL_LABELS[name], x + pad, ry, 1, kit.colors.text)
    kit.text(list, whole(num(s.level) + bonus), x + w - pad, ry, 1, bonus > 0 and kit.colors.mod or kit.colors.text,
      "right")
    kit.rect(list, x + pad, ry + kit.GLYPH_H + 1, floor((w - 2 * pad) * clamp01(num(s.percent) / 100)), 1,
      kit.colors.accent)
  end
end

local function targetCard(list, widgets, c)
  local id = c.state.targetId
  if type(id) ~= "string" then return end
  local target
  for _, cr in ipairs(tbl(c.state.creatures) or {}) do
    if type(cr) == "table" and cr.id == id then target = cr end
  end
  if not target then return end
  local w, pad, bh = 112, 6, 9
  local h = 2 * pad + kit.GLYPH_H + 4 + bh
  local x, y = floor(num(c.L.anchors.targetCx) - w / 2), 4
  kit.panel(list, x, y, w, h)
  kit.text(list, kit.fit(str(target.name, str(target.kind, "?")), w - 2 * pad - 14, 1), x + pad, y + pad, 1,
    kit.colors.danger, nil, true)
  kit.button(list, widgets, "cancelTarget", x + w - pad - 11, y + 3, 11, 11, "X", 1)
  local f = clamp01(num(target.health) / max(1, num(target.maxHealth)))
  kit.statBar(list, x + pad, y + pad + kit.GLYPH_H + 4, w - 2 * pad, bh, f, f > 0.3 and kit.tones.hp or LOW_TONES,
    whole(ceil(f * 100)) .. "%", 1)
end

local function performanceLine(c)
  local parts = {}
  local ctx, settings = c.ctx, c.settings
  if settings.showFps and type(ctx.fps) == "number" and num(ctx.fps) > 0 then
    parts[#parts + 1] = whole(ctx.fps) .. " FPS"
  end
  if ctx.online and settings.showPing then
    if type(ctx.latencyMs) == "number" and num(ctx.latencyMs) >= 0 and ctx.latencyMs == ctx.latencyMs then
      parts[#parts + 1] = whole(ctx.latencyMs) .. " ms"
    else
      parts[#parts + 1] = "-- ms"
    end
  end
  return table.concat(parts, "   ")
end

local function minimapArea(list, widgets, c)
  local a = c.L.anchors.minimap
  local index = c.ctx.minimap
  if type(index) == "table" then
    c.hits, c.cell = minimap.draw(list, widgets, index, c.state.player, c.state.walkTarget, a.x, a.y, a.size, 1,
      c.state.party)
  end
  local line = performanceLine(c)
  c.perfShown = line ~= ""
  if c.perfShown then
    kit.text(list, line, a.x + a.size, a.y + a.size + 6, 1, kit.colors.muted, "right", true)
  end
end

-- A message too wide for `room`, wrapped to it and cut to `most` lines (the last one gets the
-- rest, fitted); nil when the text fits whole.
local function messageLines(text, room, most)
  if kit.textWidth(text, 1) <= room then return nil end
  local lines = kit.wrap(text, room, 1)
  local out = {}
  for i = 1, min(#lines, most) do out[i] = kit.fit(lines[i], room, 1) end
  if #lines > most then out[most] = kit.fit(table.concat(lines, " ", most), room, 1) end
  return out
end

-- One message line centred on cx when it lies between left and right, else moved inside.
local function messageLine(list, text, cx, y, color, left, right)
  local w = kit.textWidth(text, 1)
  local x = cx - w / 2
  if x >= left and x + w <= right then
    kit.text(list, text, cx, y, 1, color, "center", true)
  else
    kit.text(list, text, max(left, min(x, right - w)), y, 1, color, nil, true)
  end
end

local function messages(list, c)
  local L, ctx = c.L, c.ctx
  local wu = L.worldUi
  local now = num(ctx.clockMs)
  local chat = ctx.chatRect
  local y = wu.y + wu.h - (kit.LINE + 4)
  if chat and chat.x < wu.x + wu.w and chat.x + chat.w > wu.x and chat.w > 0 then
    y = min(y, chat.y - (kit.LINE + 3))
  end
  local cx = wu.x + wu.w / 2
  -- Lines stay between the margins, and left of an open inventory: what runs under it is lost.
  local left, right = M.MARGIN, c.sw - M.MARGIN
  if c.inventoryX and not c.touch and c.inventoryX > wu.x then
    cx = wu.x + (c.inventoryX - wu.x) / 2
    right = min(right, c.inventoryX - M.MARGIN)
  end
  local list_ = tbl(ctx.messages) or {}
  local full = false
  for i = #list_, 1, -1 do
    local m = list_[i]
    if type(m) == "table" and type(m.text) == "string" then
      local age = max(0, now - num(m.at))
      local look = m.kind == "look"
      local life = look and 6000 or 4000
      if age < life then
        local alpha
        if look then
          alpha = age < life - 1000 and 255 or floor((life - age) / 1000 * 255)
        else
          alpha = min(255, floor((4000 - age) / 4000 * 510))
        end
        local color = kit.rgba(tbl(m.color) or kit.colors.text)
        alpha = max(0, min(alpha, color[4]))
        if look then
          local w = max(1, min(168, wu.w - 16))
          local lines = kit.wrap(m.text, w, 1)
          local pw = 0
          for _, l in ipairs(lines) do pw = max(pw, kit.textWidth(l, 1)) end
          pw = pw + 10
          local ph = #lines * kit.LINE + 10 - 4
          local px = floor(wu.x + wu.w / 2 - pw / 2)
          kit.box(list, px, wu.y + 6, pw, ph, { alpha = floor(alpha * 0.9), flat = true })
          for j, l in ipairs(lines) do
            kit.text(list, l, wu.x + wu.w / 2, wu.y + 6 + 5 + (j - 1) * kit.LINE, 1, kit.alpha(color, alpha),
              "center", true)
          end
        else
          local step = kit.LINE + 1
          local lines = messageLines(m.text, right - left, max(1, floor((y - M.MARGIN) / step) + 1))
          local top = y - (lines and #lines - 1 or 0) * step
          -- Once a line would pass the screen's top margin, older lines have no room either.
          full = full or top < M.MARGIN
          if not full then
            local ink = kit.alpha(color, alpha)
            if lines then
              for j, l in ipairs(lines) do messageLine(list, l, cx, top + (j - 1) * step, ink, left, right) end
            else
              messageLine(list, m.text, cx, y, ink, left, right)
            end
            y = top - step
          end
        end
      end
    end
  end
  local banner = tbl(ctx.banner)
  if banner and type(banner.text) == "string" then
    local age = now - num(banner.at)
    if age >= 0 and age < 2500 then
      local alpha = min(255, floor((2500 - age) / 2500 * 510))
      kit.text(list, banner.text, wu.x + wu.w / 2, wu.y + wu.h * 0.28, 2,
        kit.alpha(tbl(banner.color) or kit.colors.accent, alpha), "center", true)
    end
  end
  local title = tbl(ctx.cityTitle)
  if title and type(title.text) == "string" then
    local alpha = cityTitle.alpha(now - num(title.at))
    if alpha > 0 then
      kit.text(list, title.text, wu.x + wu.w / 2, wu.y + wu.h * 0.18, 3, kit.alpha(kit.colors.accent, alpha),
        "center", true)
    end
  end
  local ann = tbl(ctx.announcement)
  if ann and type(ann.text) == "string" then
    local alpha = announcement.alpha(now - num(ann.at), ann.durationMs)
    if alpha > 0 then
      local size = wu.w >= 420 and 2 or 1
      local w = max(0, min(wu.w - 24, 300))
      local lines = announcement.lines(ann.text, max(1, w - 16), function(t, width) return kit.wrap(t, width, size) end)
      local lineH = (kit.LINE + 2) * size
      local h = 22 + #lines * lineH
      local x = floor(wu.x + (wu.w - w) / 2)
      local y0 = floor(wu.y + (wu.h - h) / 2)
      kit.rect(list, x, y0, w, h, kit.alpha(kit.colors.well, floor(alpha * 0.88)))
      kit.frame(list, x, y0, w, h, kit.alpha(kit.colors.danger, alpha))
      kit.frame(list, x + 1, y0 + 1, w - 2, h - 2, { 60, 8, 10, alpha })
      kit.text(list, "AVISO DO REINO", x + w / 2, y0 + 6, 1, kit.alpha(kit.colors.danger, alpha), "center", true)
      for i, l in ipairs(lines) do
        kit.text(list, l, x + w / 2, y0 + 16 + (i - 1) * lineH, size, kit.alpha(kit.colors.text, alpha), "center",
          true)
      end
    end
  end
end

-- The pixel grids the action buttons name.
local PIXEL_ICONS = { gear = kit.GEAR, friends = chatPanel.ICON, book = bestiaryPanel.BOOK }

-- One button of view.layout's action lists, `side` points square (`scale` of the icon's 16).
local function actionButton(list, widgets, ctx, b, x, y, side, scale, label, alpha)
  local lit = b.lit ~= nil and ctx[b.lit] == true
  if b.pixel then
    pixelButton(list, widgets, b.id, PIXEL_ICONS[b.pixel], x, y, side, lit, alpha)
  else
    kit.iconButton(list, widgets, b.id, b.icon, x, y, scale, label, lit, alpha)
  end
end

local function actionBar(list, widgets, c)
  local a = c.L.anchors.actions
  local size = a.size or 16
  for i, b in ipairs(layoutModule.ACTION_BAR) do
    local x = a.x - (i - 1) * (size + 2)
    actionButton(list, widgets, c.ctx, b, x, a.y, size, size / 16)
    if kit.hovered(x, a.y, size, size) then
      c.tipText, c.tipX, c.tipY = b.tip, x + size / 2, a.y - kit.GLYPH_H - 10
    end
  end
end

local function touchControls(list, widgets, c)
  local L, ctx = c.L, c.ctx
  local j = L.anchors.joystick
  local floating = L.anchors.floating == true
  local fade = floating and 0.62 or 1
  local r = num(j.r)
  kit.disc(list, j.cx, j.cy, r, { 255, 255, 255, 26 * fade })
  kit.disc(list, j.cx, j.cy, max(0, r - 2), { 10, 12, 16, 90 * fade })
  local stick = tbl(ctx.joystick) or {}
  kit.disc(list, j.cx + num(stick.dx), j.cy + num(stick.dy), floor(0.38 * r), { 240, 196, 92, 150 * fade })
  widgets.add("joystick", j.cx - 1.4 * r, j.cy - 1.4 * r, 2.8 * r, 2.8 * r, { cx = j.cx, cy = j.cy, r = r })
  local t = L.anchors.touch
  local alpha = floating and 160 or nil
  local cols = layoutModule.GRID_COLUMNS
  for i, b in ipairs(layoutModule.ACTION_GRID) do
    local row, col = (i - 1) // cols + 1, (i - 1) % cols
    actionButton(list, widgets, ctx, b, t.x + col * (t.cell + t.gap), t.y + t.h - row * t.rowH, t.cell, t.scale,
      b.label, alpha)
  end
end

local function heldItem(ctx, inv)
  if type(ctx.held) ~= "table" or not inv then return nil end
  local ok, item = pcall(inventoryRules.get, inv, ctx.held)
  if ok and type(item) == "table" then return item end
  return nil
end

local function itemHint(item, loc, touch)
  if touch then return nil end
  if type(loc) == "table" and loc.equip ~= nil then return "Dir: desequipar" end
  local base = items.base(item)
  if base and base.class == "orb" then return "Dir: usar em um equipamento" end
  if base and base.slot ~= nil then return "Dir: equipar" end
  return nil
end

local function inventoryWindow(list, widgets, c)
  local ctx, state = c.ctx, c.state
  local inv = tbl(state.inventory)
  if not inv then return end
  local ok, w, h = pcall(inventoryView.size, inv)
  if not ok then return end
  local x, y = layoutModule.window(c.L, w, h)
  c.inventoryX = x
  local okFree, free = pcall(inventoryRules.freeCount, inv)
  local hovered = inventoryView.build(list, widgets, {
    inventory = inv, stats = tbl(state.stats) or {}, player = c.player, tab = ctx.inventoryTab, held = ctx.held,
    heldItem = c.held, hover = ctx.hover, gold = num(inv.gold), free = okFree and num(free) or 0,
  }, x, y)
  if type(hovered) == "table" and type(hovered.item) == "table" then
    c.tip = { item = hovered.item, hint = itemHint(hovered.item, hovered.loc, c.touch) }
  end
end

local function lootWindow(list, widgets, c)
  local ctx, corpse = c.ctx, tbl(c.state.openCorpse)
  local loot = tbl(ctx.loot)
  if not (loot and corpse) then return end
  local hovered = lootView.build(list, widgets, { corpse = corpse, anchor = loot.anchor, hover = ctx.hover,
    selected = loot.selected, screen = c.screen })
  if type(hovered) == "table" and type(hovered.item) == "table" then
    c.tip = { item = hovered.item, hint = c.touch and "Toque de novo: pegar" or "Clique: pegar" }
  end
end

local function bestiaryWindow(list, widgets, c)
  local ctx = c.ctx
  local tip = bestiaryPanel.build(list, widgets, { screen = c.screen, touch = c.touch, layout = c.L, state = c.state,
    bestiary = ctx.bestiary })
  if type(ctx.bestiary) ~= "table" then ctx.bestiary = nil end
  if type(tip) == "table" and type(tip.item) == "table" then
    c.tip = { item = tip.item, hint = c.touch and "Toque de novo: fechar" or "Exemplo da base do item" }
  end
end

local function deathOverlay(list, widgets, c)
  local sw, sh = c.sw, c.sh
  kit.rect(list, 0, 0, sw, sh, { 20, 0, 0, 150 })
  local w, h = 150, 78
  local x, y = floor((sw - w) / 2), floor((sh - h) / 2)
  kit.panel(list, x, y, w, h, true)
  kit.text(list, "Você morreu", x + w / 2, y + 10, 2, kit.colors.danger, "center", true)
  local lost = num(c.ctx.lostExperience)
  if lost > 0 then
    kit.text(list, kit.fit("Perdeu " .. whole(lost) .. " de experiência", w - 8, 1), x + w / 2, y + 32, 1,
      kit.colors.muted, "center")
  end
  kit.button(list, widgets, "respawn", x + floor((w - 100) / 2), y + h - 8 - 18, 100, 18, "Renascer", 1, "primary")
end

function M.contextMenu(list, s, ctx)
  s = s or 1
  local menu = tbl(ctx.menu)
  if not menu then return end
  local widgets = ctx.widgets
  local screen = tbl(ctx.screen) or {}
  local sw, sh = max(0, num(screen.width)), max(0, num(screen.height))
  local touchMin = ctx.layout and num(ctx.layout.touchMin) or 0
  local rowH = (ctx.touch and max(20, touchMin) or 13) * s
  local pad = 5 * s
  local options = {}
  for _, o in ipairs(tbl(menu.options) or {}) do
    if type(o) == "table" then options[#options + 1] = o end
  end
  if #options == 0 then return end
  local widest = 0
  for _, o in ipairs(options) do widest = max(widest, kit.textWidth(str(o.label, ""), s)) end
  local w = widest + 4 * pad
  local h = #options * rowH + (#options - 1)
  local x = max(2, min(floor(num(menu.x)), sw - w - 2))
  local y = max(2, min(floor(num(menu.y)), sh - h - 2))
  kit.panel(list, x, y, w, h)
  for i, o in ipairs(options) do
    local ry = y + (i - 1) * (rowH + 1)
    if i > 1 then kit.rect(list, x + 1, ry - 1, w - 2, 1, MENU_LINE) end
    local danger = o.danger == true or o.color == "danger" or o.tone == "danger"
    if kit.hovered(x, ry, w, rowH) then kit.rect(list, x + 1, ry, w - 2, rowH, kit.colors.raised) end
    kit.text(list, str(o.label, ""), x + 2 * pad, ry + floor((rowH - kit.GLYPH_H * s) / 2), s,
      danger and kit.colors.danger or kit.colors.text)
    widgets.add("menu:" .. i, x, ry, w, rowH, { index = i })
  end
end

local function star(list, x, y, color)
  kit.pixels(list, M.STAR, x, y, 1, color)
end

-- Party rows: texts and ghost actions, paged to the window's height.
local function partyRows(c)
  local state = c.state
  local party = tbl(state.party)
  local rows = {}
  if party then
    local leader = party.leaderId
    local isLeader = leader ~= nil and leader == party.selfId
    rows[#rows + 1] = { text = "Bônus: " .. hotbar.shown(party.bonusPct) .. "%", color = kit.colors.accent }
    local status, color
    if party.sharedEnabled == true then
      status, color = "XP compartilhado ativo", kit.colors.ok
    elseif party.sharedRequested == true then
      status, color = "XP solicitado, suspenso", kit.colors.muted
    else
      status, color = "XP compartilhado desligado", kit.colors.muted
    end
    local reason = M.PARTY_REASONS[party.reason] or (type(party.reason) == "string" and party.reason or nil)
    if reason and reason ~= "" then status = status .. " · " .. reason end
    rows[#rows + 1] = { text = status, color = color }
    for _, m in ipairs(tbl(party.members) or {}) do
      if type(m) == "table" then
        local id = str(m.id, "")
        rows[#rows + 1] = { member = true, leader = id == leader, eligible = m.eligible == true,
          text = str(m.name, "Aventureiro"), lead = isLeader and id ~= leader and id ~= "" and id or nil }
      end
    end
    if isLeader then
      rows[#rows + 1] = { action = "party:shared", text = party.sharedRequested == true and
        "Desativar XP compartilhado" or "Ativar XP compartilhado" }
      for _, inv in ipairs(tbl(party.invites) or {}) do
        if type(inv) == "table" and type(inv.id) == "string" then
          rows[#rows + 1] = { action = "party:revoke:" .. inv.id, text = "Cancelar convite: " .. str(inv.name, inv.id) }
        end
      end
    end
    rows[#rows + 1] = { action = "party:leave", text = "Sair do grupo" }
  end
  for _, inv in ipairs(tbl(state.partyInvites) or {}) do
    if type(inv) == "table" then
      local pid = str(inv.partyId, whole(inv.partyId))
      local name = str(inv.leaderName, "")
      rows[#rows + 1] = { text = (name ~= "" and name or "Líder") .. " convidou" }
      rows[#rows + 1] = { action = "party:accept:" .. pid, text = "Aceitar convite" }
      rows[#rows + 1] = { action = "party:decline:" .. pid, text = "Recusar convite" }
    end
  end
  return rows
end

local function hasParty(state)
  if tbl(state.party) then return true end
  local invites = tbl(state.partyInvites)
  return invites ~= nil and #invites > 0
end

local function partyButton(list, widgets, c)
  local a = c.L.anchors.minimap
  local y = a.y + a.size + 6 + (c.perfShown and 16 or 0)
  y = min(y, c.sh - 18 - 16)
  kit.button(list, widgets, "party:open", a.x, y, a.size, 16, "Grupo", 1, "ghost")
end

local function partyWindow(list, widgets, c)
  local sw, sh = c.sw, c.sh
  kit.rect(list, 0, 0, sw, sh, { 0, 0, 0, 130 })
  widgets.add("party:scrim", 0, 0, sw, sh)
  local w, h = max(0, min(230, sw - 12)), max(0, min(sh - 12, 220))
  local x, y = floor((sw - w) / 2), floor((sh - h) / 2)
  kit.panel(list, x, y, w, h, true)
  widgets.add("party:background", x, y, w, h)
  widgets.add("party:window", x, y, w, h)
  kit.text(list, "Grupo", x + 8, y + 7, 1, kit.colors.accent, nil, true)
  kit.button(list, widgets, "party:close", x + w - 22, y + 4, 18, 14, "X", 1, "ghost")
  local rowH = c.touch and max(14, num(c.L.touchMin)) or 14
  local top, bottom = y + 24, y + h - 22
  local perPage = max(1, floor((bottom - top) / rowH))
  local rows = partyRows(c)
  local pages = max(1, ceil(#rows / perPage))
  local page = floor(num(c.ctx.partyPage))
  page = max(1, min(page, pages))
  c.ctx.partyPage = page
  local iw = max(1, w - 16)
  for i = (page - 1) * perPage + 1, min(#rows, page * perPage) do
    local r = rows[i]
    local ry = top + (i - (page - 1) * perPage - 1) * rowH
    local ty = ry + floor((rowH - kit.GLYPH_H) / 2)
    if r.action then
      kit.button(list, widgets, r.action, x + 8, ry, iw, rowH - 1, kit.fit(r.text, max(1, iw - 8), 1), 1, "ghost")
    elseif r.member then
      local tx = x + 8
      local leadW = r.lead and 40 or 0
      if r.leader then
        star(list, tx, ty + 1, kit.colors.gold)
        tx = tx + 8
      end
      local mark = r.eligible and "• " or "· "
      kit.text(list, kit.fit(mark .. r.text, max(1, iw - (tx - x - 8) - leadW), 1), tx, ty, 1, kit.colors.text)
      if r.lead then
        kit.button(list, widgets, "party:lead:" .. r.lead, x + w - 8 - 36, ry, 36, rowH - 1, "Líder", 1, "ghost")
      end
    else
      kit.text(list, kit.fit(r.text, iw, 1), x + 8, ty, 1, r.color or kit.colors.text)
    end
  end
  if pages > 1 then
    local by = y + h - 18
    local cx = x + floor(w / 2)
    kit.button(list, widgets, "party:prev", cx - 20 - 24, by, 24, 12, "<", 1, "ghost")
    kit.button(list, widgets, "party:next", cx + 20, by, 24, 12, ">", 1, "ghost")
    kit.text(list, page .. "/" .. pages, cx, by + 2, 1, kit.colors.muted, "center")
  end
end

local function confirmation(list, widgets, c)
  local sw, sh = c.sw, c.sh
  kit.rect(list, 0, 0, sw, sh, { 0, 0, 0, 120 })
  widgets.add("confirm:scrim", 0, 0, sw, sh)
  local w, h = 200, 66
  local x, y = floor((sw - w) / 2), floor((sh - h) / 2)
  kit.panel(list, x, y, w, h, true)
  widgets.add("confirm:window", x, y, w, h)
  local text = str(tbl(c.ctx.confirm) and c.ctx.confirm.text, M.PVP_CONFIRM)
  for i, line in ipairs(kit.wrap(text, 184, 1)) do
    kit.text(list, line, x + w / 2, y + 8 + (i - 1) * kit.LINE, 1, kit.colors.text, "center", true)
  end
  local cx, by = x + floor(w / 2), y + h - 7 - 16
  kit.button(list, widgets, "confirm:yes", cx - 4 - 56, by, 56, 16, "Sim", 1, "danger")
  kit.button(list, widgets, "confirm:no", cx + 4, by, 56, 16, "Não", 1, "primary")
end

function M.build(ctx)
  local list = {}
  local widgets = kit.widgets()
  ctx.widgets = widgets
  kit.setPointer(tbl(ctx.hover))
  local settings = settingsModel.normalize(ctx.settings)
  local touch = ctx.touch == true
  local L = tbl(ctx.layout) or pointsLayout(ctx.screen, touch)
  ctx.layout = L
  local screen = tbl(ctx.screen) or L.screen
  local sw, sh = max(0, num(screen.width)), max(0, num(screen.height))
  local chat = tbl(ctx.chat) or {}
  ctx.chatRect = M.chatRect(screen, touch, chat.collapsed, L)
  local state = tbl(ctx.state) or {}
  local player = playerOf(state)
  local c = { ctx = ctx, L = L, settings = settings, touch = touch, screen = { width = sw, height = sh }, sw = sw,
    sh = sh, state = state, player = player }
  local dead = healthOf(state) <= 0
  local inv = tbl(state.inventory)
  c.held = heldItem(ctx, inv)

  playerBars.build(list, { settings = settings, state = state, layout = L })
  local bottom = statusCard(list, widgets, c)
  local observed = observedPanel(list, c, bottom)
  if ctx.showSkills then skillsPanel(list, c, observed and observed + 3 or bottom + 7) end
  targetCard(list, widgets, c)
  minimapArea(list, widgets, c)
  local blocked = ctx.menu or ctx.settingsOpen or ctx.confirm or ctx.inventoryOpen or (ctx.loot and state.openCorpse)
    or ctx.bestiaryOpen or ctx.spellbookOpen or ctx.partyOpen or dead
  local partyName
  local hover = tbl(ctx.hover)
  if c.hits and not blocked and hover then partyName = minimap.hoverName(c.hits, c.cell, hover.x, hover.y) end
  if ctx.inventoryOpen and inv then
    local ok, w, h = pcall(inventoryView.size, inv)
    if ok then c.inventoryX = layoutModule.window(L, w, h) end
  end
  messages(list, c)
  if touch then touchControls(list, widgets, c) else actionBar(list, widgets, c) end
  -- The hot bar's tooltip waits for the tooltip step, over the chat and the windows.
  local barTip = hotbar.build(list, widgets, { layout = L, state = state, spellbook = ctx.spellbook,
    noTooltip = true })
  if type(chat.draw) == "function" then chat.draw(list, widgets, ctx.chatRect, ctx) end

  local chatTip = tbl(ctx.chatTip)
  if chatTip then c.tip = { item = tbl(chatTip.item) or chatTip } end
  if ctx.inventoryOpen then inventoryWindow(list, widgets, c) end
  if ctx.loot and state.openCorpse then lootWindow(list, widgets, c) end
  if ctx.bestiaryOpen then bestiaryWindow(list, widgets, c) end
  if ctx.spellbookOpen or (tbl(ctx.spellbook) and ctx.spellbook.targetFocus) then
    spellPanel.build(list, widgets, { screen = c.screen, state = state, spellbook = ctx.spellbook,
      spellbookOpen = ctx.spellbookOpen == true, clockMs = ctx.clockMs })
  end
  if dead then deathOverlay(list, widgets, c) end
  if ctx.menu then M.contextMenu(list, 1, ctx) end
  if not dead and hasParty(state) then
    partyButton(list, widgets, c)
    if ctx.partyOpen then partyWindow(list, widgets, c) end
  end
  if ctx.confirm then
    confirmation(list, widgets, c)
    return list
  end
  if ctx.settingsOpen then
    settingsPanel.build(list, widgets, { screen = c.screen, settings = ctx.settings, worldName = ctx.worldName })
    return list
  end
  if c.held then
    if not touch then
      if hover then itemview.icon(list, c.held, num(hover.x) - 8, num(hover.y) - 8, 1, 255) end
    elseif not c.tip then
      c.tip = { item = c.held, hint = "Toque no destino" }
    end
  end
  if c.tip and not (c.held and not touch) then
    local ax, ay = sw / 2, 40
    if hover and type(hover.x) == "number" then ax, ay = num(hover.x), num(hover.y) end
    local equipped = inv and itemview.equippedFor(inv, c.tip.item) or nil
    itemview.tooltip(list, c.tip.item, ax, ay, c.screen, player, c.tip.hint, equipped)
  end
  -- Not under a modal scrim, nor when a window over the slot takes the pointer.
  local modal = dead or ctx.spellbookOpen or (ctx.partyOpen and hasParty(state))
  if barTip and not modal and hover then
    local hit = widgets.hit(hover.x, hover.y)
    if hit and hit.id == barTip.id then hotbar.drawTooltip(list, barTip, c.screen) end
  end
  if partyName and hover then
    local hit = widgets.hit(hover.x, hover.y)
    if hit and hit.id == "minimap" then minimap.drawTooltip(list, partyName, hover.x, hover.y, c.screen, 1) end
  end
  if c.tipText and not touch then kit.hint(list, c.tipText, c.tipX, c.tipY, c.screen, 1) end
  return list
end

return M
