-- view/ui/settings_panel.lua: the settings window: interface toggles, the bar mode, chat size and
-- opacity, and the (silent) volume. Only draws and registers widgets.
local kit = require("view.ui.kit")
local settingsModel = require("view.settings")
local hotbar = require("view.ui.hotbar")

local M = {}

M.TOGGLES = {
  { "showFps", "Mostrar FPS" }, { "showPing", "Mostrar ping (ms)" },
  { "showNames", "Nomes sobre criaturas" }, { "showDamage", "Números de dano" },
}

local floor, max, min = math.floor, math.max, math.min
local num, shown = hotbar.num, hotbar.shown
local GAUGE_FILL = { 110, 112, 120, 140 }

local function section(list, x, y, w, title, note)
  kit.text(list, title, x, y, 1, kit.colors.accent)
  if note then kit.text(list, note, x + w, y, 1, kit.alpha(kit.colors.muted, 170), "right") end
  kit.rect(list, x, y + kit.GLYPH_H + 3, w, 1, kit.alpha(kit.colors.light, 60))
  return y + kit.GLYPH_H + 8
end

local function stepper(list, widgets, x, y, w, label, key, value)
  kit.text(list, label, x, y + floor((14 - kit.GLYPH_H) / 2), 1, kit.colors.text)
  local plusX = x + w - 14
  kit.button(list, widgets, "set:step:" .. key .. ":1", plusX, y, 14, 14, "+", 1)
  kit.text(list, shown(value) .. "%", plusX - 22 + 7, y + floor((14 - kit.GLYPH_H) / 2), 1, kit.colors.text,
    "center")
  kit.button(list, widgets, "set:step:" .. key .. ":-1", plusX - 44, y, 14, 14, "-", 1)
  return y + 14
end

-- Draws the sections from y and answers the y where they end.
local function content(list, widgets, x, y, w, settings)
  local cy = section(list, x, y, w, "Interface")
  for i, t in ipairs(M.TOGGLES) do
    if i > 1 then cy = cy + 2 end
    cy = cy + kit.checkbox(list, widgets, "set:toggle:" .. t[1], x, cy, w, t[2], settings[t[1]] == true, 1)
  end
  cy = section(list, x, cy + 6, w, "Barras do jogador")
  local options = {}
  for _, mode in ipairs(settingsModel.BAR_MODES) do
    options[#options + 1] = { id = mode, label = settingsModel.BAR_LABELS[mode] }
  end
  kit.segmented(list, widgets, "set:mode:", x, cy, w, 16, options, settings.barMode, 1)
  cy = cy + 16 + 4
  kit.text(list, kit.fit(settingsModel.BAR_HINTS[settings.barMode] or "", max(1, w), 1), x, cy, 1,
    kit.colors.muted)
  cy = cy + kit.LINE
  cy = section(list, x, cy + 6, w, "Chat")
  cy = stepper(list, widgets, x, cy, w, "Tamanho", "chatScale", settings.chatScale) + 2
  cy = stepper(list, widgets, x, cy, w, "Opacidade", "chatOpacity", settings.chatOpacity) + 2
  cy = cy + kit.checkbox(list, widgets, "set:toggle:chatTime", x, cy, w, "Horário nas mensagens",
    settings.chatTime == true, 1)
  cy = section(list, x, cy + 6, w, "Áudio", "sem áudio ainda")
  kit.text(list, "Volume", x, cy, 1, kit.colors.muted)
  local gx, gw = x + 50, max(0, w - 50)
  kit.rect(list, gx, cy + 1, gw, 6, kit.colors.well)
  kit.rect(list, gx, cy + 1, floor(gw * min(1, max(0, num(settings.volume) / 100))), 6, GAUGE_FILL)
  kit.frame(list, gx, cy + 1, gw, 6, kit.alpha(kit.colors.line, 160))
  return cy + kit.LINE + 4
end

function M.build(list, widgets, ctx)
  local screen = type(ctx.screen) == "table" and ctx.screen or {}
  local sw, sh = max(0, num(screen.width)), max(0, num(screen.height))
  local settings = settingsModel.normalize(ctx.settings)
  kit.rect(list, 0, 0, sw, sh, { 4, 5, 8, 150 })
  widgets.add("set:scrim", 0, 0, sw, sh)
  local w, pad = max(0, min(sw - 8, 232)), 10
  local inner = max(1, w - 2 * pad)
  -- Measure on a throwaway list so the real registry gets each widget once.
  local finish = content({}, kit.widgets(), pad, 28, inner, settings)
  local h = max(0, min(sh - 8, finish + 18))
  local x, y = floor((sw - w) / 2), floor((sh - h) / 2)
  local top = kit.window(list, widgets, x, y, w, h, "Configurações", "set:close", 1)
  if type(ctx.worldName) == "string" and ctx.worldName ~= "" then
    local right = x + w - 8 - 13 - 6
    local room = max(1, right - (x + 8 + 2 + 5 + kit.textWidth("Configurações", 1) + 8))
    kit.text(list, kit.fit(ctx.worldName, room, 1), right, y + 8, 1, kit.colors.muted, "right")
  end
  local ends = content(list, widgets, x + pad, top, inner, settings)
  local footY = min(ends, y + h - 14)
  kit.text(list, "F10 ou Esc fecham", x + w / 2, footY, 1, kit.alpha(kit.colors.muted, 170), "center")
  return { x = x, y = y, w = w, h = h }
end

return M
