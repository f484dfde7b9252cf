-- view/ui/hotbar.lua: the hot bar in the bottom-right corner: two flasks with their dose meters and
-- five bound spells, each slot a widget, with one tooltip for the hovered slot.
local kit = require("view.ui.kit")

local M = {}

M.SPELL_SLOTS = 5
M.DEFAULT_SLOTS = { "exura", "exori_flam", "exori", "exori_vis", "exura_gran" }
M.SPELL_ICONS = {
  exura = "tiny_dungeon_fx_sparkle_1",
  exura_gran = "tiny_dungeon_fx_sparkle_2",
  exura_vita = "tiny_dungeon_fx_sparkle_3",
  exori = "td_items_bolt",
  exori_gran = "td_items_bolt",
  exori_flam = "tiny_dungeon_fx_fireimpact_1",
  exevo_flam_hur = "tiny_dungeon_fx_fireburn_1",
  exevo_gran_mas_flam = "tiny_dungeon_fx_fireball",
  exori_vis = "tiny_dungeon_fx_zap_1",
  exori_frigo = "tiny_dungeon_fx_iceimpact_1",
  exori_mort = "tiny_dungeon_fx_voidspark_1",
  exiva = "td_items_crystal_empty",
  exiva_visio = "td_items_crystal_full",
}
M.FALLBACK_ICON = "td_interface_option_magic"
M.FLASKS = {
  { kind = "life", title = "Poção de vida", key = "Q", sprite = "td_items_potion_red",
    value = "health", max = "maxHealth", word = "vida", color = "health" },
  { kind = "mana", title = "Poção de mana", key = "F", sprite = "td_items_potion_blue",
    value = "mana", max = "maxMana", word = "mana", color = "mana" },
}

local floor, max, min, ceil = math.floor, math.max, math.min, math.ceil
local INNER = kit.rgba({ 16, 18, 22, 255 })
local SHADE = kit.rgba({ 0, 0, 0, 170 })
local SEGMENT = kit.rgba({ 0, 0, 0, 190 })
local LOCKED = kit.rgba({ 120, 120, 120, 255 })
local TIP_W, TIP_MIN = 168, 96

-- Outside data: a number that is not finite counts as 0.
local function num(v)
  if type(v) ~= "number" or v ~= v or v == math.huge or v == -math.huge then return 0 end
  return v
end
M.num = num

local clamp01 = kit.fraction

-- A number as %d writes it, floored first (string.format("%d", 10.5) raises).
function M.whole(v)
  local f = floor(num(v))
  local i = math.tointeger(f)
  if i then return tostring(i) end
  return string.format("%.0f", f)
end

-- A shown number: whole values without ".0", others with at most two decimals and a comma.
function M.shown(v)
  v = num(v)
  if v == floor(v) then return M.whole(v) end
  local s = string.format("%.2f", v):gsub("0+$", ""):gsub("%.$", "")
  if s == "-0" then s = "0" end
  return (s:gsub("%.", ","))
end

local function str(v, default)
  if type(v) == "string" then return v end
  return default
end

function M.spellIcon(id)
  return M.SPELL_ICONS[id] or M.FALLBACK_ICON
end

local function icon(list, id, x, y, w, h, color)
  if not kit.sprite(list, id, x, y, w, h, color) then
    kit.sprite(list, M.FALLBACK_ICON, x, y, w, h, color)
  end
end

local function slotFrame(list, x, y, size)
  kit.panel(list, x, y, size, size)
  kit.rect(list, x + 2, y + 2, size - 4, size - 4, INNER)
  local hover = kit.hovered(x, y, size, size)
  if hover then kit.frame(list, x + 1, y + 1, size - 2, size - 2, kit.alpha(kit.colors.accent, 200)) end
  return hover
end

local function overlay(list, x, y, size, fraction)
  kit.rect(list, x + 2, y + 2, size - 4, max(1, floor((size - 4) * fraction)), SHADE)
end

-- Dose numbers of a flask state; cost at least 1, the meter capped to what fits.
local function doses(f, size)
  local cost = max(1, floor(num(f.cost)))
  local charges = max(0, num(f.charges))
  local maxCharges = num(f.maxCharges)
  local have = floor(charges / cost)
  local most = max(1, floor(max(1, maxCharges) / cost))
  local segments = min(most, max(1, floor((size - 5) / 3)))
  return cost, charges, maxCharges, have, most, segments
end

local function meter(list, x, y, size, f, color)
  local cost, charges, _, _, _, segments = doses(f, size)
  local gaps = segments > 1 and segments - 1 or 0
  local w = max(2, floor((size - 6 - gaps) / segments))
  local total = segments * w + gaps
  local left = x + floor((size - total) / 2)
  local top = y + size - 6
  for i = 1, segments do
    local sx = left + (i - 1) * (w + 1)
    kit.rect(list, sx, top, w, 3, SEGMENT)
    local fill = charges / cost - (i - 1)
    if fill > 0 then
      if fill > 1 then fill = 1 end
      kit.rect(list, sx, top, max(1, floor(w * fill)), 3, color)
    end
  end
end

local function flaskState(state, kind)
  local flasks = type(state.flasks) == "table" and state.flasks or {}
  local f = flasks[kind]
  if type(f) ~= "table" then return nil end
  return f
end

local function spellsById(state)
  local out = {}
  if type(state.spells) == "table" then
    for _, s in ipairs(state.spells) do
      if type(s) == "table" and type(s.id) == "string" then out[s.id] = s end
    end
  end
  return out
end

-- Slot n's bound spell id, from the spell book's bindings (default slots only without one).
function M.binding(spellbook, n)
  if type(spellbook) ~= "table" then return M.DEFAULT_SLOTS[n] end
  local b = spellbook.bindingsBySlot
  if type(b) ~= "table" then return nil end
  local id = b[n]
  if id == nil then id = b[tostring(n)] end
  if type(id) == "string" and id ~= "" then return id end
  return nil
end

local function flaskRows(def, f, player, size)
  local cost, charges, maxCharges, have, most = doses(f, size)
  local color = kit.colors[def.color]
  local active = num(f.activeMs)
  local resource, top = num(player[def.value]), num(player[def.max])
  local rows = {
    { "title", def.title }, { "sub", "Frasco permanente · tecla " .. def.key }, { "sep" },
    { "stat", "Doses", M.whole(have) .. "/" .. M.whole(most), color },
    { "stat", "Por dose", M.shown(cost) .. (cost == 1 and " carga" or " cargas") },
    { "stat", "Recupera", M.shown(f.recovery) .. " de " .. def.word },
    { "stat", "Cargas", M.shown(charges) .. "/" .. M.shown(maxCharges), kit.colors.muted },
  }
  if num(f.durationMs) > 0 then
    rows[#rows + 1] = { "stat", "Efeito", M.shown(num(f.durationMs) / 1000) .. "s" }
  end
  rows[#rows + 1] = { "sep" }
  if active > 0 then
    rows[#rows + 1] = { "sub", "Em uso (" .. M.whole(ceil(active / 1000)) .. "s)", kit.colors.accent }
  elseif top > 0 and resource >= top then
    rows[#rows + 1] = { "sub", "Recurso cheio", kit.colors.muted }
  elseif charges < cost then
    rows[#rows + 1] = { "sub", "Sem doses: faltam cargas", kit.colors.danger }
  else
    rows[#rows + 1] = { "sub", "Pronta", kit.colors.ok }
  end
  return rows, color
end

local function spellRows(spell, slot, player)
  local id = str(spell.id, "?")
  local words = type(spell.words) == "string" and ('"' .. spell.words .. '"') or id
  local rows = {
    { "title", str(spell.name, id) }, { "sub", words .. " · tecla " .. slot }, { "sep" },
    { "stat", "Nível", M.shown(spell.level) }, { "stat", "Mana", M.shown(spell.mana) },
    { "stat", "Recarga", M.shown(num(spell.cooldownMs) / 1000) .. "s" },
  }
  if type(spell.description) == "string" and spell.description ~= "" then
    rows[#rows + 1] = { "para", spell.description }
  end
  rows[#rows + 1] = { "sep" }
  local remaining = num(spell.remainingMs)
  if spell.unlocked ~= true then
    rows[#rows + 1] = { "sub", "Bloqueada: nível " .. M.shown(spell.level), kit.colors.danger }
  elseif remaining > 0 then
    rows[#rows + 1] = { "sub", "Recarga (" .. M.whole(ceil(remaining / 1000)) .. "s)", kit.colors.accent }
  elseif num(player.mana) < num(spell.mana) then
    rows[#rows + 1] = { "sub", "Mana insuficiente", kit.colors.danger }
  else
    rows[#rows + 1] = { "sub", "Pronta", kit.colors.ok }
  end
  return rows, kit.colors.accent
end

-- Lays the rows out at size 1 and draws the panel centred over the slot.
local function drawTip(list, rows, accent, sx, sy, size, screen, barTop)
  local LINE, pad = kit.LINE, 7
  local widest = 0
  for _, r in ipairs(rows) do
    local kind = r[1]
    if kind == "title" or kind == "sub" then
      widest = max(widest, kit.textWidth(r[2], 1))
    elseif kind == "stat" then
      widest = max(widest, kit.textWidth(r[2], 1) + 12 + kit.textWidth(r[3], 1))
    elseif kind == "para" then
      widest = TIP_W
    end
  end
  local w = max(TIP_MIN, min(TIP_W, widest))
  local laid, h = {}, 0
  for _, r in ipairs(rows) do
    if r[1] == "sep" then
      laid[#laid + 1] = { r, h }
      h = h + 7
    elseif r[1] == "para" then
      for _, line in ipairs(kit.wrap(r[2], w, 1)) do
        laid[#laid + 1] = { { "para", line, r[3] }, h }
        h = h + LINE
      end
    else
      laid[#laid + 1] = { r, h }
      h = h + LINE
    end
  end
  local pw, ph = w + 2 * pad, h + 2 * pad - 4
  local sw, sh = num(screen.width), num(screen.height)
  local x = floor(sx + size / 2 - pw / 2)
  x = max(2, min(x, sw - pw - 2))
  local y = max(2, floor(barTop - 4 - ph))
  kit.tooltipPanel(list, x, y, pw, ph, accent)
  local ix, iy = x + pad, y + pad
  for _, entry in ipairs(laid) do
    local r, dy = entry[1], entry[2]
    local kind = r[1]
    if kind == "sep" then
      kit.divider(list, ix, iy + dy + 3, w, kit.alpha(accent, 150))
    elseif kind == "title" then
      kit.text(list, kit.fit(r[2], w, 1), ix + w / 2, iy + dy, 1, r[3] or accent, "center", true)
    elseif kind == "sub" then
      kit.text(list, kit.fit(r[2], w, 1), ix + w / 2, iy + dy, 1, r[3] or kit.colors.text, "center")
    elseif kind == "stat" then
      kit.text(list, r[2], ix, iy + dy, 1, kit.colors.muted)
      kit.text(list, r[3], ix + w, iy + dy, 1, r[4] or kit.colors.text, "right")
    else
      kit.text(list, r[2], ix, iy + dy, 1, r[3] or kit.colors.muted)
    end
  end
end

-- Answers the hovered slot's tooltip {rows, accent, x, y, size, id (the slot's widget)};
-- ctx.noTooltip leaves its drawing to the caller.
function M.build(list, widgets, ctx)
  local L = ctx.layout
  local a = L.anchors.hotbar
  local size, gap, sep = a.size, a.gap, a.sep
  local state = type(ctx.state) == "table" and ctx.state or {}
  local player = type(state.player) == "table" and state.player or {}
  local tip
  local x = a.x
  for _, def in ipairs(M.FLASKS) do
    local hover = slotFrame(list, x, a.y, size)
    local f = flaskState(state, def.kind)
    local color = kit.colors[def.color]
    icon(list, def.sprite, x + 3, a.y + 3, size - 6, size - 6)
    if f then
      local active = num(f.activeMs)
      if active > 0 then overlay(list, x, a.y, size, clamp01(active / max(1, num(f.durationMs)))) end
      local cost, charges = doses(f, size)
      local ready = charges >= cost and active <= 0
      meter(list, x, a.y, size, f, ready and color or kit.colors.muted)
    end
    kit.text(list, def.key, x + 3, a.y + 3, 1, kit.colors.accent, nil, true)
    widgets.add("flask:" .. def.kind, x, a.y, size, size, { kind = def.kind })
    if hover then
      if f then
        local rows, accent = flaskRows(def, f, player, size)
        tip = { rows = rows, accent = accent, x = x, id = "flask:" .. def.kind }
      end
    end
    x = x + size + gap
  end
  x = x - gap + sep
  local spells = spellsById(state)
  for n = 1, M.SPELL_SLOTS do
    local hover = slotFrame(list, x, a.y, size)
    local id = M.binding(ctx.spellbook, n)
    local spell = id and spells[id]
    if spell then
      local unlocked = spell.unlocked == true
      icon(list, M.spellIcon(id), x + 3, a.y + 3, size - 6, size - 6, unlocked and nil or LOCKED)
      local remaining = num(spell.remainingMs)
      if not unlocked then
        overlay(list, x, a.y, size, 1)
      elseif remaining > 0 then
        overlay(list, x, a.y, size, clamp01(remaining / max(1, num(spell.cooldownMs))))
        kit.text(list, M.whole(ceil(remaining / 1000)), x + size / 2,
          a.y + floor((size - kit.GLYPH_H) / 2), 1, kit.colors.text, "center", true)
      end
      if unlocked and num(player.mana) < num(spell.mana) then
        kit.rect(list, x + 2, a.y + size - 4, size - 4, 2, kit.colors.mana)
      end
      widgets.add("hotbar:" .. n, x, a.y, size, size, { slot = n, id = id })
      if hover then
        local rows, accent = spellRows(spell, n, player)
        tip = { rows = rows, accent = accent, x = x, id = "hotbar:" .. n }
      end
    else
      widgets.add("hotbar:" .. n, x, a.y, size, size, { slot = n })
      if hover then
        tip = { x = x, id = "hotbar:" .. n, accent = kit.colors.line, rows = {
          { "title", "Slot " .. n .. " vazio" }, { "sep" },
          { "para", "Clique para abrir o livro de magias e escolher uma magia." } } }
      end
    end
    kit.text(list, tostring(n), x + 3, a.y + 3, 1, kit.colors.muted, nil, true)
    x = x + size + gap
  end
  if tip then
    tip.y, tip.size = a.y, size
    if not ctx.noTooltip then M.drawTooltip(list, tip, L.screen) end
  end
  return tip
end

-- Draws the tooltip that build answered, centred over its slot above the bar.
function M.drawTooltip(list, tip, screen)
  drawTip(list, tip.rows, tip.accent, tip.x, tip.y, tip.size, screen, tip.y)
end

return M
