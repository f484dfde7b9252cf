-- view/ui/chat_panel.lua: draws the chat model into the HUD's chat rectangle: the tabbed
-- panel or its collapsed chip, speech balloons over the world, rare-drop notices and the
-- friends window. Registers the "chat:*" and "friends:*" widgets, writes the measures it
-- used back into the model and leaves a hovered or pinned item in ctx.chatTip.
local util = require("core.util")
local kit = require("view.ui.kit")
local chat_layout = require("view.ui.chat_layout")
local chatModel = require("view.chat")
local geometry = require("view.geometry")
local view_layout = require("view.layout")

local M = {}

local floor, ceil, sin = math.floor, math.ceil, math.sin
local C = kit.colors
local COLORS = chatModel.COLORS

M.BALLOON_W = 104
M.FRIEND_ROWS = chatModel.FRIEND_ROWS
M.BALLOON_COLORS = util.object({
  say = kit.rgba({ 255, 168, 56, 255 }), yell = kit.rgba({ 255, 100, 48, 255 }), whisper = COLORS.whisper,
})
M.ICON = util.array({
  ".###...###.", ".###...###.", ".###...###.", "..#.....#..", "#####.#####", "#####.#####", "#####.#####",
})

local OUTLINE_INK = kit.rgba({ 10, 8, 6 })
local BG = { 8, 10, 14 }
local FRAME = { 74, 78, 88 }
local OFFSETS = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { -1, 0 }, { 1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 } }

local function rgbaA(c, a) return kit.rgba({ c[1], c[2], c[3], a }) end
local function clamp01(v)
  if v ~= v then return 0 end
  return math.max(0, math.min(1, v))
end

local function point(p)
  if type(p) == "table" and kit.num(p.x) and kit.num(p.y) then return p end
  return nil
end

local function screenOf(ctx)
  local s = type(ctx.screen) == "table" and ctx.screen or {}
  return kit.num(s.width) and s.width or 0, kit.num(s.height) and s.height or 0
end

local function settingsOf(ctx)
  local s = type(ctx.settings) == "table" and ctx.settings or {}
  local scale = kit.num(s.chatScale) and s.chatScale or 100
  local opacity = kit.num(s.chatOpacity) and s.chatOpacity or 100
  local ts = scale / 100
  if ts <= 0 or ts > 16 then ts = 1 end
  return ts, clamp01(opacity / 100), s.chatTime == true
end

function M.balloonFade(b, now)
  local age = now - b.at
  return clamp01(math.min((b.ms - age) / chatModel.BALLOON_FADE_MS, age / 120 + 0.35))
end

local function countText(n)
  if n > 99 then return "99+" end
  return tostring(math.tointeger(n) or floor(n))
end

-- Balloons -------------------------------------------------------------------------------

local function balloonLines(b)
  if not b.lines then
    b.lines = chat_layout.plain(chat_layout.wrap({ { text = b.text, color = C.text } }, M.BALLOON_W, 1))
  end
  return b.lines
end

function M.balloons(list, ctx, chat, s)
  local L = type(ctx.layout) == "table" and ctx.layout or nil
  local wu = L and type(L.worldUi) == "table" and L.worldUi or nil
  local state = type(ctx.state) == "table" and ctx.state or {}
  local player = type(state.player) == "table" and state.player or nil
  if not wu or not player or not (kit.num(player.x) and kit.num(player.y)) then return end
  local camera = type(ctx.camera) == "table" and kit.num(ctx.camera.x) and kit.num(ctx.camera.y) and ctx.camera
    or player
  -- The model ranks speakers by their distance from where the player was last drawn.
  local center = type(chat.center) == "table" and chat.center or {}
  center.x, center.y, center.z = player.x, player.y, player.z
  chat.center = center
  local sw = screenOf(ctx)
  local now = chat.now
  local k = kit.num(wu.k) and wu.k or 1
  local groups, order = {}, {}
  for _, b in ipairs(chat.balloons) do
    if b.pos.z == player.z then
      local key = b.pos.x .. "," .. b.pos.y
      local g = groups[key]
      if not g then
        g = { pos = b.pos, list = {} }
        groups[key] = g
        order[#order + 1] = g
      end
      g.list[#g.list + 1] = b
    end
  end
  for _, g in ipairs(order) do
    local wx, wy = geometry.place(g.pos, camera)
    local ax, ay = view_layout.worldToUi(L, wx, wy)
    local inside = kit.num(ax) and kit.num(ay) and ax >= wu.x and ax < wu.x + wu.w and ay >= wu.y
      and ay < wu.y + wu.h
    if inside then
      local y = ay - 16 * k / 2 - 12
      for i = #g.list, 1, -1 do
        local b = g.list[i]
        local lines = balloonLines(b)
        -- Older balloons stack only while they stay inside the world: the newest always shows.
        if i < #g.list and y - #lines * kit.LINE < wu.y then break end
        local a = floor(255 * M.balloonFade(b, now))
        local top = math.max(2, y - #lines * kit.LINE)
        local color = (b.muffled or b.mode == "whisper") and M.BALLOON_COLORS.whisper
          or (b.mode == "yell" and M.BALLOON_COLORS.yell or M.BALLOON_COLORS.say)
        local ink, outline = kit.alpha(color, a), kit.alpha(OUTLINE_INK, a)
        for n, line in ipairs(lines) do
          local w = kit.textWidth(line, s)
          local lx = math.max(2, math.min(ax - w / 2, sw - 2 - w))
          local ly = top + (n - 1) * kit.LINE
          for _, o in ipairs(OFFSETS) do kit.text(list, line, lx + o[1] * s, ly + o[2] * s, s, outline) end
          kit.text(list, line, lx, ly, s, ink)
        end
        y = top - 2
      end
    end
  end
end

-- Notices --------------------------------------------------------------------------------

function M.notes(list, ctx, chat, s)
  local L = type(ctx.layout) == "table" and ctx.layout or nil
  local wu = L and type(L.worldUi) == "table" and L.worldUi or nil
  local sw = screenOf(ctx)
  local cx = wu and (wu.x + wu.w / 2) or sw / 2
  local y = 48
  local h = kit.LINE + 5
  for _, n in ipairs(chat.notes) do
    local age = chat.now - n.at
    local fade = clamp01(math.min(age / 160, (chatModel.NOTE_MS - age) / 600))
    local rise = (1 - math.min(1, math.max(0, age) / 160)) * 4
    local w = kit.textWidth(n.text, s) + 16
    local x, ny = floor(cx - w / 2), floor(y + rise)
    kit.rect(list, x, ny, w, h, rgbaA(BG, 225 * fade))
    kit.frame(list, x, ny, w, h, kit.alpha(n.color, 230 * fade))
    kit.rect(list, x + 1, ny + 1, w - 2, 1, kit.alpha(n.color, 90 * fade))
    kit.text(list, n.text, x + w / 2, ny + 3, s, kit.alpha(n.color, 255 * fade), "center", true)
    y = y + h + 3
  end
end

-- Panel ----------------------------------------------------------------------------------

local function badgeWidth(t, ts)
  if t.unread <= 0 then return 0 end
  return 4 + kit.textWidth(countText(t.unread), ts)
end

-- A label fitted to `room` (with `mark`, "..." by default); when not even one character and
-- the mark fit, the characters that do.
local function fitLabel(text, room, ts, mark)
  local t = kit.fit(text, room, ts, mark)
  if kit.textWidth(t, ts) <= room then return t end
  local n = math.max(0, floor(room / (kit.GLYPH * ts)))
  t = kit.head(kit.clean(text), n)
  while t ~= "" and kit.textWidth(t, ts) > room do t = kit.head(t, (utf8.len(t) or 1) - 1) end
  return t
end

local ELLIPSIS = "…"

-- The tabs in `idx` share `room`: the narrowest take what they need, the rest an equal part,
-- none less than its least. Returns the width used.
local function share(idx, widths, natural, least, room)
  local order = {}
  for k, i in ipairs(idx) do order[k] = i end
  table.sort(order, function(a, b)
    if natural[a] ~= natural[b] then return natural[a] < natural[b] end
    return a < b
  end)
  local left = room
  for k, i in ipairs(order) do
    local w = math.max(least[i], math.min(natural[i], floor(left / (#order - k + 1))))
    widths[i] = w
    left = left - w
  end
  return room - left
end

-- Slot widths of the tabs in a strip `room` wide (0: not shown). The active tab and its
-- close box always show; when the strip cannot hold every tab the others give way first:
-- the fixed tabs' badges (the last first), then private tabs shrink to a glyph and their
-- "x", then inactive private tabs hide (the oldest first), then the fixed tabs shrink to a
-- glyph and "…" and finally hide (the last first).
local function tabWidths(chat, ts, room)
  local tabs = chat.tabs
  local xw = kit.textWidth("x", ts)
  local glyph = ceil(kit.GLYPH * ts)
  local natural, least, widths, hidden = {}, {}, {}, {}
  local active = 1
  for i, t in ipairs(tabs) do
    if t.id == chat.active then active = i end
  end
  for i, t in ipairs(tabs) do
    local private = t.kind == "private"
    local n = kit.textWidth(t.label, ts) + 8
    if private then n = n + xw + 3 end
    local bw = badgeWidth(t, ts)
    if bw > 0 then n = n + bw + 2 end
    natural[i] = n
    -- An inactive private tab keeps a glyph of its label before its "x": narrower, the "x"
    -- alone would read as the close button of the tab before it. The active tab and the
    -- fixed ones keep a glyph and "…", so a cut shows.
    local first = kit.head(kit.clean(t.label), 1)
    local l = (private and i ~= active) and glyph or kit.textWidth(first .. ELLIPSIS, ts)
    least[i] = math.min(n, l + 8 + (private and (xw + 3) or 0))
    widths[i] = n
  end
  local function shown(pred)
    local idx = {}
    for i, t in ipairs(tabs) do
      if not hidden[i] and pred(i, t) then idx[#idx + 1] = i end
    end
    return idx
  end
  local function sum(idx)
    local total = 0
    for _, i in ipairs(idx) do total = total + widths[i] end
    return total
  end
  local function isFixed(_, t) return t.kind ~= "private" end
  local function isPrivate(_, t) return t.kind == "private" end

  if sum(shown(isFixed)) + sum(shown(isPrivate)) <= room then return widths end
  -- Fixed tabs give up their badges, the last first.
  for i = #tabs, 1, -1 do
    local bw = badgeWidth(tabs[i], ts)
    if tabs[i].kind ~= "private" and bw > 0 then
      natural[i] = natural[i] - bw - 2
      widths[i] = natural[i]
      least[i] = math.min(least[i], natural[i])
      if sum(shown(isFixed)) + sum(shown(isPrivate)) <= room then return widths end
    end
  end
  -- Private tabs share what the fixed ones leave; inactive ones hide, the oldest first.
  local function privatesFit()
    local left = room - sum(shown(isFixed))
    return share(shown(isPrivate), widths, natural, least, left) <= left
  end
  if privatesFit() then return widths end
  for i, t in ipairs(tabs) do
    if t.kind == "private" and i ~= active then
      hidden[i] = true
      widths[i] = 0
      if privatesFit() then return widths end
    end
  end
  -- The others share what the active tab's least leaves; the active tab takes the rest.
  local function othersFit()
    local others = shown(function(i) return i ~= active end)
    local left = room - least[active]
    local used = share(others, widths, natural, least, left)
    widths[active] = math.max(0, math.min(natural[active], room - used))
    return used <= left
  end
  if not othersFit() then
    for i = #tabs, 1, -1 do
      if i ~= active and not hidden[i] then
        hidden[i] = true
        widths[i] = 0
        if othersFit() then break end
      end
    end
  end
  return widths
end

local function drawTabs(list, widgets, chat, x, y, w, stripH, ts)
  kit.rect(list, x, y, w, stripH, { 4, 5, 8, 120 })
  local bx = x + w - stripH
  if kit.hovered(bx, y, stripH, stripH) then kit.rect(list, bx, y, stripH, stripH, { 255, 255, 255, 30 }) end
  kit.text(list, "-", bx + stripH / 2, y + (stripH - kit.GLYPH_H * ts) / 2, ts, C.muted, "center")
  kit.register(widgets, "chat:collapse", bx, y, stripH, stripH)

  local xw = kit.textWidth("x", ts)
  local widths = tabWidths(chat, ts, bx - x)
  local tx = x
  for i, t in ipairs(chat.tabs) do
    local tw = widths[i]
    if tw > 0 then
      local active = t.id == chat.active
      local hover = kit.hovered(tx, y, tw, stripH)
      local fill = active and { 54, 57, 66, 245 } or (hover and { 40, 43, 50, 235 } or { 22, 24, 29, 215 })
      kit.rect(list, tx, y, tw - 1, stripH, fill)
      if active then
        kit.rect(list, tx, y + stripH - 2, tw - 1, 2, C.accent)
        kit.rect(list, tx, y, tw - 1, 1, kit.alpha(C.accent, 90))
      end
      kit.register(widgets, "chat:tab:" .. t.id, tx, y, tw - 1, stripH)
      local closeW = t.kind == "private" and (xw + 3) or 0
      local labelRoom = math.max(0, tw - 8 - closeW)
      local color
      if t.kind == "private" then
        color = active and COLORS.private or kit.alpha(COLORS.private, 190)
      else
        color = active and C.text or C.muted
      end
      local ty = y + (stripH - kit.GLYPH_H * ts) / 2
      -- The badge shows while the label keeps the least it may be cut to.
      local bw = badgeWidth(t, ts)
      local first = kit.head(kit.clean(t.label), 1)
      local minLabel = (t.kind == "private" and not active) and ceil(kit.GLYPH * ts)
        or kit.textWidth(first .. ELLIPSIS, ts)
      local withBadge = bw > 0 and labelRoom - bw - 2 >= math.min(kit.textWidth(t.label, ts), minLabel)
      local label = fitLabel(t.label, withBadge and labelRoom - bw - 2 or labelRoom, ts, ELLIPSIS)
      local lw = kit.text(list, label, tx + 4, ty, ts, color)
      if withBadge then
        local px = tx + 4 + lw + 2
        local bc = t.hot and C.danger or C.accent
        kit.rect(list, px, y + floor(stripH / 2) - 1, 3, 3, bc)
        kit.text(list, countText(t.unread), px + 4, ty, ts, bc)
      end
      if t.kind == "private" then
        local cx = tx + tw - 1 - closeW
        local over = kit.hovered(cx, y, closeW, stripH)
        kit.text(list, "x", cx + 1, ty, ts, over and C.danger or C.muted)
        kit.register(widgets, "chat:close:" .. t.id, cx, y, closeW, stripH)
      end
      tx = tx + tw
    end
  end
end

-- The tail of the input that fits `room` with the cursor: leading whole characters go.
local function inputTail(text, room, ts, cursorW)
  local total = kit.sum(text)
  if ceil(ts * total) + cursorW <= room then return text end
  local dropped = 0
  for pos, ch in text:gmatch("()(" .. kit.CHAR_PATTERN .. ")") do
    dropped = dropped + kit.advance(ch)
    if ceil(ts * (total - dropped)) + cursorW <= room then return text:sub(pos + #ch) end
  end
  return ""
end

local function drawInput(list, widgets, chat, ctx, x, y, w, h, ts)
  local focused = chat.focus == "chat"
  kit.rect(list, x, y, w, h, { 12, 14, 18, 235 })
  kit.frame(list, x, y, w, h, focused and C.focus or kit.alpha(C.line, 200))
  kit.register(widgets, "chat:input", x, y, w, h)
  local ty = y + (h - kit.GLYPH_H * ts) / 2
  local tx = x + 3
  local t = chatModel.activeTab(chat)
  if t.kind == "private" then
    local prefix = fitLabel("Para " .. tostring(t.name) .. ":", floor(w * 0.4), ts)
    tx = tx + kit.text(list, prefix, tx, ty, ts, COLORS.private) + 3
  end
  local right = x + w - 3
  local count = utf8.len(chat.input) or 0
  if focused and count >= 180 then
    local counter = count .. "/" .. chatModel.MAX_TEXT
    right = right - kit.text(list, counter, right, ty, ts, count >= chatModel.MAX_TEXT and C.danger or C.muted,
      "right") - 3
  end
  if chat.input == "" and not focused then
    kit.text(list, fitLabel("Enter para falar", right - tx, ts), tx, ty, ts, kit.alpha(C.muted, 150))
    return
  end
  local cursorW = math.max(1, floor(ts + 0.5)) + 1
  local shown = inputTail(chat.input, right - tx, ts, cursorW)
  local width = kit.text(list, shown, tx, ty, ts, C.text)
  local clock = kit.num(ctx.clockMs) and ctx.clockMs or 0
  if focused and (clock // 500) % 2 == 0 then
    kit.rect(list, floor(tx) + width + 1, floor(ty) - 1, cursorW - 1, kit.GLYPH_H * ts + 2, C.accent)
  end
end

local function drawHistory(list, widgets, chat, ctx, x, top, w, areaH, lineH, ts, textW, showTime)
  local t = chatModel.activeTab(chat)
  local rowsShown = math.max(1, floor((areaH - 1) / lineH))
  chat.width, chat.size, chat.showTime, chat.visibleRows = textW, ts, showTime, rowsShown
  local v = chatModel.visible(chat, t, textW, ts, rowsShown, showTime)
  local bottom = top + areaH
  local hover = point(ctx.hover) or kit.pointer()
  local rects = util.array()
  local tip = nil
  local now = chat.now
  local n = #v.rows
  for i, entry in ipairs(v.rows) do
    local ry = bottom - (n - i + 1) * lineH
    local line = entry.line
    if line.hot then
      local age = now - (kit.num(line.at) and line.at or now)
      local a = age < 2000 and (60 + 55 * (0.5 + 0.5 * sin(age / 90))) or 34
      kit.rect(list, x + 1, ry, w - 2, lineH, kit.alpha(COLORS.gold, a))
      kit.rect(list, x + 1, ry, 2, lineH, COLORS.gold)
    end
    local ty = ry + (lineH - kit.GLYPH_H * ts) / 2
    for _, span in ipairs(entry.row.spans) do
      kit.text(list, span.text, x + 3 + span.x, ty, ts, span.color, nil, true)
      if span.item ~= nil then
        local r = { x = x + 3 + span.x, y = ry, w = span.w, h = lineH, item = span.item }
        rects[#rects + 1] = r
        if hover and r.x <= hover.x and hover.x < r.x + r.w and r.y <= hover.y and hover.y < r.y + r.h then
          kit.rect(list, r.x, ry + lineH - 1, r.w, 1, kit.alpha(C.text, 200))
          kit.rect(list, r.x, ry, r.w, lineH, { 255, 255, 255, 22 })
          tip = span.item
        end
      end
    end
  end
  chat.rects = rects
  if tip == nil and chat.pinned then tip = chat.pinned.item end
  ctx.chatTip = tip

  if v.maxScroll > 0 then
    kit.rect(list, x + w - 3, top, 2, areaH, { 255, 255, 255, 22 })
    local thumb = math.max(6, floor(areaH * rowsShown / math.max(1, v.total)))
    local ty = top + (areaH - thumb) * (1 - t.scroll / v.maxScroll)
    kit.rect(list, x + w - 3, floor(ty), 2, thumb, kit.alpha(C.muted, 160))
  end
  if t.scroll > 0 then
    local bx, by = x + w - 6 - 12, bottom - 12
    kit.rect(list, bx, by, 12, 12, { 20, 22, 28, 235 })
    kit.frame(list, bx, by, 12, 12, C.accent)
    kit.text(list, "v", bx + 6, by + (12 - kit.GLYPH_H) / 2, 1, C.accent, "center")
    kit.register(widgets, "chat:bottom", bx, by, 12, 12)
  end
end

local function drawChip(list, widgets, chat, x, y, w, h, opacity, ts)
  kit.rect(list, x, y, w, h, rgbaA(BG, floor(225 * opacity + 0.5)))
  kit.frame(list, x, y, w, h, rgbaA(FRAME, floor(220 * opacity + 0.5)))
  local ty = y + (h - kit.GLYPH_H) / 2
  local tx = x + 4 + kit.text(list, "Chat", x + 4, ty, 1, C.text)
  local total, hot = 0, false
  for _, t in ipairs(chat.tabs) do
    total = total + t.unread
    if t.unread > 0 and t.hot then hot = true end
  end
  if total > 0 then
    local c = hot and C.danger or C.accent
    kit.rect(list, tx + 3, y + floor(h / 2) - 1, 3, 3, c)
    kit.text(list, countText(total), tx + 8, ty, 1, c)
  end
  kit.register(widgets, "chat:expand", x, y, w, h)
  chat.rects = util.array()
end

-- Friends window -------------------------------------------------------------------------

local function drawFriends(list, widgets, chat, ctx, rect)
  local f = chat.friends
  local sw = screenOf(ctx)
  local w = math.min(150, sw - 8)
  local count = #f.list
  local rows = math.min(M.FRIEND_ROWS, math.max(1, count))
  local h = 28 + 12 + rows * 12 + 4 + 12 + 12 + 14 + 8
  local x = 4
  local y = math.max(4, rect.y - 4 - h)
  local top = kit.window(list, widgets, x, y, w, h, "Amigos", "friends:close", 1)
  local pad = 8
  local inner = w - 2 * pad
  local online = 0
  for _, e in ipairs(f.list) do if e.online then online = online + 1 end end
  kit.text(list, string.format("Online: %d de %d", online, count), x + pad, top, 1, C.muted)
  local ly = top + 12
  if count == 0 then
    kit.text(list, "Nenhum amigo ainda.", x + pad, ly + 2, 1, C.subtle)
  end
  f.maxScroll = math.max(0, count - M.FRIEND_ROWS)
  f.scroll = math.max(0, math.min(kit.num(f.scroll) and floor(f.scroll) or 0, f.maxScroll))
  for r = 1, math.min(rows, count) do
    local e = f.list[f.scroll + r]
    if not e then break end
    local ry = ly + (r - 1) * 12
    local ty = ry + (12 - kit.GLYPH_H) / 2
    if f.confirm == e.name then
      kit.text(list, "Remover?", x + pad, ty, 1, C.danger)
      kit.button(list, widgets, "friends:yes", x + pad + inner - 42, ry, 20, 12, "Sim", 1, "danger")
      kit.button(list, widgets, "friends:no", x + pad + inner - 20, ry, 20, 12, "Não", 1)
    else
      local color = e.online and C.ok or C.muted
      kit.register(widgets, "friends:open", x + pad, ry, inner - 12, 12, { name = e.name })
      kit.rect(list, x + pad, ry + 4, 3, 3, color)
      local levelText = (e.online and e.level) and ("Nv " .. e.level) or nil
      local lw = levelText and kit.textWidth(levelText, 1) or 0
      kit.text(list, fitLabel(e.name, inner - 12 - 6 - lw - 4, 1), x + pad + 6, ty, 1, color)
      if levelText then kit.text(list, levelText, x + pad + inner - 12, ty, 1, C.subtle, "right") end
      local over = kit.hovered(x + pad + inner - 10, ry, 10, 12)
      kit.text(list, "x", x + pad + inner - 5, ty, 1, over and C.danger or C.muted, "center")
      kit.register(widgets, "friends:remove", x + pad + inner - 10, ry, 10, 12, { name = e.name })
    end
  end
  local sy = ly + rows * 12 + 4
  if f.status and type(f.status.text) == "string" then
    kit.text(list, fitLabel(f.status.text, inner, 1), x + pad, sy, 1, f.status.warn and C.danger or C.muted)
  end
  local fy = sy + 12 + 12
  kit.field(list, widgets, "friends:field", x + pad, fy, inner - 58, 14, "Adicionar por nome", f.input, 1,
    chat.focus == "friend", false, ctx.clockMs, { placeholder = "Nome" })
  kit.button(list, widgets, "friends:add", x + pad + inner - 54, fy, 54, 14, "Adicionar", 1, "primary")
end

-- Entry ----------------------------------------------------------------------------------

function M.draw(list, widgets, rect, ctx, chat)
  ctx = type(ctx) == "table" and ctx or {}
  if type(chat) ~= "table" or type(rect) ~= "table" then return end
  chatModel.prune(chat, ctx.clockMs)
  local s = 1
  M.balloons(list, ctx, chat, s)
  M.notes(list, ctx, chat, s)
  local x, y, w, h = rect.x, rect.y, rect.w, rect.h
  if not (kit.num(x) and kit.num(y) and kit.num(w) and kit.num(h)) or w <= 0 or h <= 0 then
    chat.rects = util.array()
  else
    x, y, w, h = floor(x), floor(y), floor(w), floor(h)
    local ts, opacity, showTime = settingsOf(ctx)
    if chat.collapsed then
      drawChip(list, widgets, chat, x, y, w, h, opacity, ts)
    else
      kit.rect(list, x, y, w, h, rgbaA(BG, floor(225 * opacity + 0.5)))
      kit.frame(list, x, y, w, h, rgbaA(FRAME, floor(220 * opacity + 0.5)))
      kit.register(widgets, "chat:body", x, y, w, h)
      local lineH = math.max(6, floor(kit.LINE * ts + 0.5))
      local stripH = lineH + 2
      local inputH = lineH + 3
      local inputY = y + h - 1 - inputH
      local top = y + stripH + 1
      local areaH = (inputY - 1) - top
      drawTabs(list, widgets, chat, x, y, w, stripH, ts)
      if areaH > 0 then
        drawHistory(list, widgets, chat, ctx, x, top, w, areaH, lineH, ts, w - 6 - 3, showTime)
      end
      drawInput(list, widgets, chat, ctx, x + 1, inputY, w - 2, inputH, ts)
    end
  end
  if chat.friends.open then drawFriends(list, widgets, chat, ctx, { x = x, y = kit.num(y) and y or 0 }) end
end

return M
