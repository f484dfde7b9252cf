-- view/ui/screens.lua: the out-of-game screens (login and character choice): one centred
-- card over a darkened background, the screens' field list and the login form's validation.
-- Only draws and registers widgets; view.app keeps the values, focus, status and selection.
local kit = require("view.ui.kit")
local pixel_art = require("view.ui.pixel_art")
local login_art = require("view.ui.login_art")

local M = {}

local P = kit.pixel
local C = kit.colors

M.FIELDS = {
  login = {
    { id = "account", label = "Conta", max = 32, placeholder = "nome da conta" },
    { id = "password", label = "Senha", max = 128, secret = true, placeholder = "sua senha" },
  },
  characters = {},
}

local SUBTITLES = { login = "Entre na sua conta", characters = "Escolha seu personagem" }
local CARD_W = { login = 196, characters = 232 }
local SIDE, TOP = 14, 17
local FIELD_H, MAIN_H, SMALL_H = 18, 22, 16
local ROW_H, ROW_GAP = 30, 3
-- The gear: its size, its inset from the card's right and bottom edges, and the least space
-- between it and the body's last piece above it.
local GEAR, GEAR_INSET, GEAR_GAP = 16, 19, 3
local COMPACT_BELOW = 340
local EMBERS = 22
local CLASSES = { "fighter", "archer", "cleric", "druid", "mercenary", "paladin", "rogue", "witch", "wizard",
  "berserker" }

local function alpha(color, a) return kit.alpha(color, a) end

-- Sum of the code points of a name (its bytes when it is not UTF-8); 0 without a name.
local function nameSeed(name)
  if type(name) ~= "string" then return 0 end
  local sum = 0
  if utf8.len(name) then
    for _, c in utf8.codes(name) do sum = sum + c end
  else
    for i = 1, #name do sum = sum + name:byte(i) end
  end
  return sum
end

-- floor(|n|) mod 10, exact for every integer and float.
local function lastDigit(n)
  if math.type(n) == "integer" then
    local r = n % 10
    if n < 0 then r = (10 - r) % 10 end
    return r
  end
  return math.tointeger(math.fmod(math.floor(math.abs(n)), 10)) or 0
end

function M.portraitOf(record)
  record = type(record) == "table" and record or {}
  local n = tonumber(record.id)
  local r
  if n and n == n and n ~= math.huge and n ~= -math.huge then
    r = lastDigit(n)
  else
    r = nameSeed(record.name) % 10
  end
  local sex = r % 2 == 0 and "m" or "f"
  return "td_portrait_" .. CLASSES[r + 1] .. "_" .. tostring(r % 5 + 1) .. sex
end

function M.validate(kind, values)
  local errors = {}
  if kind ~= "login" then return errors end
  values = type(values) == "table" and values or {}
  local function empty(v) return type(v) ~= "string" or v == "" end
  if empty(values.account) then errors.account = "Informe a conta" end
  if empty(values.password) then errors.password = "Informe a senha" end
  return errors
end

-- Background ----------------------------------------------------------------------------

local function hash(n)
  n = math.tointeger(n) or 0
  return ((n * 1103515245 + 12345) % 2147483648) / 2147483648
end

local function background(list, W, H, u, clockMs)
  kit.rect(list, 0, 0, W, H, P.void)
  local size = login_art.SIZES.background
  local r = login_art.cover(W, H, size.w, size.h, u)
  login_art.image(list, "background", r.x, r.y, r.w, r.h)
  kit.rect(list, 0, 0, W, H, alpha(P.void, 190))
  local band = math.max(6, H // 14)
  for i = 0, 3 do
    local a = 150 - 38 * i
    local side = math.floor(a * 0.7)
    kit.rect(list, 0, i * band, W, band, alpha(P.void, a))
    kit.rect(list, 0, H - (i + 1) * band, W, band, alpha(P.void, a))
    kit.rect(list, i * band, 0, band, H, alpha(P.void, side))
    kit.rect(list, W - (i + 1) * band, 0, band, H, alpha(P.void, side))
  end
  if W < 1 or H < 1 then return end
  local t = clockMs / 1000
  local beat = math.tointeger(math.floor(2 * t)) or 0
  for i = 0, EMBERS - 1 do
    local speed = 5 + 9 * hash(7 * i)
    local x = math.floor(hash(13 * i) * W + 4 * math.sin(0.6 * t + i))
    local y = math.floor(H - ((t * speed + hash(31 * i) * H) % H))
    local a = math.floor(60 + 140 * hash(3 * i + beat))
    kit.rect(list, x, y, 1, 1, alpha(i % 3 == 0 and P.glare or P.flare, a))
  end
end

-- Body pieces ----------------------------------------------------------------------------

local function heading(list, ctx, x, y, w, text)
  kit.text(list, text, x + w / 2, y, 1, C.text, "center", true)
  kit.divider(list, x, y + kit.GLYPH_H + 5, w, P.lineStrong)
  return y + kit.GLYPH_H + 5 + (ctx.compact and 6 or 9)
end

-- The last characters of a text that fit a width.
local function tail(text, width)
  if kit.textWidth(text, 1) <= width then return text end
  local starts = {}
  for p in utf8.codes(text) do starts[#starts + 1] = p end
  for i = 2, #starts do
    local rest = text:sub(starts[i])
    if kit.textWidth(rest, 1) <= width then return rest end
  end
  return ""
end

local function field(list, widgets, ctx, def, x, y, w, errorText)
  local focused = ctx.focusId == def.id
  kit.text(list, def.label, x, y, 1, focused and C.text or C.muted)
  local wy = y + kit.GLYPH_H + 3
  kit.well(list, x, wy, w, FIELD_H)
  if focused then kit.frame(list, x, wy, w, FIELD_H, P.glare)
  elseif errorText then kit.frame(list, x, wy, w, FIELD_H, P.flare) end
  local ty = wy + math.floor((FIELD_H - kit.GLYPH_H) / 2)
  local room = w - 12
  local toggle
  if def.secret then
    local label = ctx.showPassword and "ocultar" or "ver"
    local lw = kit.textWidth(label, 1)
    local lx = x + w - 6 - lw
    local hover = kit.hovered(lx - 3, wy, lw + 6, FIELD_H)
    kit.text(list, label, lx, ty, 1, hover and C.text or C.muted)
    toggle = { lx - 3, wy, lw + 6, FIELD_H }
    room = room - lw - 8
  end
  local value = ctx.values[def.id]
  value = type(value) == "string" and utf8.len(value) and value or ""
  local shown = value
  if def.secret and not ctx.showPassword then shown = string.rep("*", utf8.len(value)) end
  shown = tail(shown, room)
  if value == "" then
    kit.text(list, def.placeholder, x + 6, ty, 1, C.subtle)
  else
    kit.text(list, shown, x + 6, ty, 1, C.text)
  end
  if focused and (ctx.clockMs // 500) % 2 == 0 then
    local cx = x + 6 + (value == "" and 0 or kit.textWidth(shown, 1)) + 1
    kit.rect(list, cx, ty - 1, 1, kit.GLYPH_H + 2, P.bone)
  end
  widgets.add("field:" .. def.id, x, wy, w, FIELD_H)
  -- After the field: the last entry under the point wins, and the toggle lies inside the well.
  if toggle then widgets.add("togglePassword", toggle[1], toggle[2], toggle[3], toggle[4]) end
  local after = wy + FIELD_H
  if errorText then
    kit.text(list, errorText, x, after + 3, 1, P.glare)
    after = after + 3 + kit.GLYPH_H
  end
  return after + (ctx.compact and 8 or 10)
end

-- The status and update lines answer where the body goes on and, when they drew anything, the
-- bottom of what they drew.
local function statusLine(list, ctx, x, y, w)
  local status = ctx.status
  if type(status) ~= "table" or type(status.text) ~= "string" or status.text == "" then return y end
  local lines = kit.wrap(status.text, w - 12, 1)
  -- Past two lines the rest runs on in the second, shortened with "…", so a cut shows.
  if #lines > 2 then lines = { lines[1], table.concat(lines, " ", 2) } end
  local count = #lines
  if count == 0 then return y end
  local lineH = kit.GLYPH_H + 3
  local h = count * lineH + 5
  local err = status.error == true
  kit.rect(list, x, y, w, h, err and P.abyss or P.tomb)
  kit.rect(list, x, y, 2, h, err and P.flare or P.stone3)
  for i = 1, count do
    local line = kit.fit(lines[i], w - 12, 1, "…")
    kit.text(list, line, x + w / 2, y + 4 + (i - 1) * lineH, 1, err and P.glare or C.muted, "center")
  end
  return y + h + 4, y + h
end

-- The update percentage: float arithmetic, clamped, 0 without a total.
local function percent(done, total)
  if type(done) ~= "number" or type(total) ~= "number" or not (total > 0) then return 0 end
  local p = done * 100.0 / total
  if not (p > 0) then return 0 end
  if p > 100 then return 100 end
  return math.tointeger(math.floor(p)) or 0
end

local function updateLine(list, widgets, ctx, x, y, w)
  local update = ctx.update
  if type(update) ~= "table" then return y end
  local state = update.state
  if state == "downloading" then
    local p = percent(update.done, update.total)
    kit.text(list, string.format("Atualizando %d%%...", p), x + w / 2, y, 1, C.muted, "center")
    kit.bar(list, x, y + kit.GLYPH_H + 3, w, 3, p / 100, P.flare)
    return y + kit.GLYPH_H + 10, y + kit.GLYPH_H + 6
  elseif state == "ready" then
    kit.text(list, "Atualização pronta", x + w / 2, y, 1, P.moss, "center")
    kit.button(list, widgets, "restartUpdate", x, y + kit.GLYPH_H + 4, w, 15, "Reiniciar e atualizar", 1, "primary")
    return y + kit.GLYPH_H + 23, y + kit.GLYPH_H + 19
  elseif state == "error" then
    kit.text(list, "Sem atualização (offline)", x + w / 2, y, 1, C.subtle, "center")
    return y + kit.GLYPH_H + 4, y + kit.GLYPH_H
  end
  return y
end

local function smallPair(list, widgets, x, y, w, left, right)
  local half = math.floor(w / 2) - 2
  kit.button(list, widgets, left[1], x, y, half, SMALL_H, left[2], 1, left[3])
  kit.button(list, widgets, right[1], x + w - half, y, half, SMALL_H, right[2], 1, right[3])
  return y + SMALL_H
end

local function loginBody(list, widgets, ctx, x, y, w)
  y = heading(list, ctx, x, y, w, SUBTITLES.login)
  local errors = M.validate("login", ctx.values)
  for _, def in ipairs(M.FIELDS.login) do
    y = field(list, widgets, ctx, def, x, y, w, ctx.touched[def.id] and errors[def.id] or nil)
  end
  kit.button(list, widgets, "submit", x, y, w, MAIN_H, "Entrar", 1, "primary")
  local bottom = smallPair(list, widgets, x, y + MAIN_H + 5, w,
    { "goRegister", "Criar conta", "stone" }, { "offline", "Jogar offline", "outline" })
  local drawn
  y, drawn = statusLine(list, ctx, x, bottom + (ctx.compact and 6 or 8), w)
  bottom = drawn or bottom
  y, drawn = updateLine(list, widgets, ctx, x, y, w)
  return y, drawn or bottom
end

-- Rows shown, the clamped selection and the first row shown.
local function rowWindow(ctx, count)
  local chrome = (ctx.compact and 128 or 150) + (ctx.status and 24 or 0)
  local shown = math.min(count, math.max(1, math.min(6, (ctx.screen.height - chrome) // 33)))
  local selected = math.max(1, math.min(math.max(1, count), ctx.selected or 1))
  local first = selected > shown and selected - shown + 1 or 1
  return shown, selected, first
end

local function characterRow(list, widgets, ctx, i, record, x, y, w, selected)
  local hover = kit.hovered(x, y, w, ROW_H)
  kit.well(list, x, y, w, ROW_H)
  if selected then
    kit.rect(list, x + 1, y + 1, w - 2, ROW_H - 2, P.abyss)
    kit.frame(list, x, y, w, ROW_H, P.glare)
    kit.rect(list, x + 1, y + 1, 3, ROW_H - 2, P.flare)
  elseif hover then
    kit.rect(list, x + 1, y + 1, w - 2, ROW_H - 2, P.tomb)
    kit.frame(list, x, y, w, ROW_H, P.lineStrong)
  end
  local px, py = x + 8, y + math.floor((ROW_H - 24) / 2)
  kit.well(list, px, py, 24, 24, P.lineStrong)
  kit.sprite(list, M.portraitOf(record), px + 1, py + 1, 22, 22)
  local tx = px + 24 + 7
  local level = "Nv " .. tostring(math.tointeger(record.level) or 1)
  local levelW = kit.textWidth(level, 1)
  local right = x + w - 6
  local name = kit.fit(type(record.name) == "string" and record.name or "", right - levelW - 6 - tx, 1)
  kit.text(list, name, tx, y + 6, 1, selected and P.bone or C.text)
  kit.text(list, level, right, y + 6, 1, C.gold, "right")
  local where = type(record.world) == "string" and record.world or ""
  if type(record.lastPlayed) == "string" then where = where .. " · " .. record.lastPlayed end
  kit.text(list, kit.fit(where, right - tx, 1), tx, y + 6 + kit.GLYPH_H + 4, 1, C.muted)
  widgets.add("character:" .. i, x, y, w, ROW_H)
end

local function charactersBody(list, widgets, ctx, x, y, w)
  local characters = ctx.characters
  local count = #characters
  local shown, selected, first = rowWindow(ctx, count)
  y = heading(list, ctx, x, y, w, SUBTITLES.characters)
  if count == 0 then
    kit.text(list, "Nenhum personagem ainda", x + w / 2, y, 1, C.text, "center")
    kit.text(list, "Crie o primeiro para começar", x + w / 2, y + kit.LINE, 1, C.muted, "center")
    y = y + kit.LINE + kit.GLYPH_H + 10
  else
    local last = math.min(count, first + shown - 1)
    for i = first, last do
      characterRow(list, widgets, ctx, i, characters[i], x, y, w, i == selected)
      y = y + ROW_H + ROW_GAP
    end
    if count > shown then
      kit.text(list, string.format("%d–%d de %d personagens", first, last, count), x + w / 2, y + 1, 1, C.subtle,
        "center")
      y = y + kit.GLYPH_H + 5
    end
    y = y + 3
  end
  kit.button(list, widgets, "enterCharacter", x, y, w, MAIN_H, "Entrar no mundo", 1, "primary", count == 0)
  local bottom = smallPair(list, widgets, x, y + MAIN_H + 5, w,
    { "goNewCharacter", "Novo personagem", "stone" }, { "logout", "Sair", "outline" })
  local drawn
  y, drawn = statusLine(list, ctx, x, bottom + (ctx.compact and 6 or 8), w)
  return y, drawn or bottom
end

local BODIES = { login = loginBody, characters = charactersBody }

-- The card ---------------------------------------------------------------------------------

local function brand(W, H, u, cardH, gap)
  local room = math.max(0, H - cardH - gap - 8)
  for _, name in ipairs({ "tarnwick_logo", "tarnwick_lettering" }) do
    local size = login_art.SIZES[name]
    local m = math.min(math.floor(room * u / size.h), math.floor(0.7 * W * u / size.w), 3 * u)
    if m >= 1 then return name, size.w * m / u, size.h * m / u end
  end
  return nil, 0, 0
end

local function ornaments(list, ctx, cx, cy, cw, ch)
  local W = ctx.screen.width
  local right = cx + cw
  if W >= cw + 36 and cy > 24 then
    for _, lx in ipairs({ cx + 10, right - 16 }) do
      local links = 0
      while -1 + links * 7 + 8 <= cy - 1 do links = links + 1 end
      if links > 0 then pixel_art.chain(list, lx, -1, links, 1) end
    end
  end
  local bottom = cy + ch
  if cx >= 38 then
    pixel_art.gargoyle(list, cx - 36, bottom - pixel_art.GARGOYLE_H, 1)
    pixel_art.gargoyle(list, right + 4, bottom - pixel_art.GARGOYLE_H, 1)
    pixel_art.candle(list, cx - 44, bottom - 14, 1, ctx.clockMs, 0)
    pixel_art.candle(list, right + 41, bottom - 14, 1, ctx.clockMs, 1)
  end
  if cx >= 60 then
    pixel_art.candle(list, cx - 54, bottom - 14, 1, ctx.clockMs, 2)
    pixel_art.candle(list, right + 51, bottom - 14, 1, ctx.clockMs, 0)
  end
end

local function card(list, widgets, ctx)
  local W, H, u = ctx.screen.width, ctx.screen.height, ctx.uiScale
  local body = BODIES[ctx.screenName] or loginBody
  local cw = math.max(0, math.min(CARD_W[ctx.screenName] or CARD_W.login, W - 8))
  local inner = math.max(0, cw - 2 * SIDE)
  local gap = ctx.compact and 4 or 8

  -- The gear sits in the lower-right corner, over the body's right edge: the card grows when the
  -- body's last piece would reach under it.
  local finish, bottom = body({}, kit.widgets(), ctx, 0, TOP, inner)
  local ch = math.max(finish + 14 - 4, bottom + GEAR_GAP + GEAR_INSET)

  local name, bw, bh = brand(W, H, u, ch, gap)
  local total = ch + (name and bh + gap or 0)
  local top = math.max(4, math.floor((H - total) * 0.42))
  local cy = math.min(top + (name and bh + gap or 0), H - ch - 4)
  local cx = math.floor((W - cw) / 2)

  ornaments(list, ctx, cx, cy, cw, ch)
  if name then
    login_art.image(list, name, math.floor(cx + (cw - bw) / 2), math.floor(cy - gap - bh), bw, bh)
  end
  kit.rect(list, cx - 1, cy - 1, cw + 2, ch + 2, P.outline)
  kit.box(list, cx, cy, cw, ch, { strong = true })
  kit.rect(list, cx + 1, cy + 1, 1, ch - 2, P.tomb)
  if cw > 2 then pixel_art.drip(list, cx + 1, cy + 1, cw - 2, 1) end
  body(list, widgets, ctx, cx + SIDE, cy + TOP, inner)

  local gx, gy = cx + cw - GEAR_INSET, cy + ch - GEAR_INSET
  kit.slotButton(list, gx, gy, GEAR, kit.GEAR, 1, ctx.settingsOpen == true, ctx.pressed == "settings")
  widgets.add("settings", gx, gy, GEAR, GEAR)
end

-- Builds the screen's UI commands and fills ctx.widgets.
function M.build(ctx)
  local list = {}
  local widgets = kit.widgets()
  ctx.widgets = widgets
  kit.setPointer(ctx.hover)
  kit.setPressed(ctx.pressed)
  local screen = ctx.screen
  local view = {
    screen = screen, uiScale = ctx.uiScale or 1, screenName = ctx.screenName or "login",
    values = type(ctx.values) == "table" and ctx.values or {},
    touched = type(ctx.touched) == "table" and ctx.touched or {},
    status = ctx.status, characters = type(ctx.characters) == "table" and ctx.characters or {},
    selected = ctx.selected, clockMs = ctx.clockMs or 0, pressed = ctx.pressed,
    showPassword = ctx.showPassword == true, settingsOpen = ctx.settingsOpen == true, update = ctx.update,
    compact = screen.height < COMPACT_BELOW,
  }
  local fields = M.FIELDS[view.screenName] or {}
  local focused = fields[ctx.focus or 1]
  view.focusId = focused and focused.id
  background(list, screen.width, screen.height, view.uiScale, view.clockMs)
  card(list, widgets, view)
  if view.settingsOpen then
    require("view.ui.settings_panel").build(list, widgets, { screen = screen, settings = ctx.settings })
  end
  return list
end

return M
