-- view/ui/spell_panel.lua: the compact spell book (pages of spells, binding to the bar slots 1 to
-- 5) and the name prompt of the locating spells. Only draws and registers widgets.
local kit = require("view.ui.kit")
local hotbar = require("view.ui.hotbar")

local M = {}

M.PAGE_SIZE = 6

local floor, max, min, ceil = math.floor, math.max, math.min, math.ceil
local num, shown, whole = hotbar.num, hotbar.shown, hotbar.whole

local function locating(spell)
  return spell.kind == "locate" or spell.kind == "scry"
end

local function spellList(state)
  local out = {}
  if type(state) == "table" and type(state.spells) == "table" then
    for _, s in ipairs(state.spells) do
      if type(s) == "table" and type(s.id) == "string" then out[#out + 1] = s end
    end
  end
  return out
end

local function text(v, default)
  if type(v) == "string" then return v end
  return default
end

-- The bar slot a spell is bound to, or nil.
local function slotOf(book, id)
  for n = 1, hotbar.SPELL_SLOTS do
    if hotbar.binding(book, n) == id then return n end
  end
  return nil
end

local function screenSize(ctx)
  local s = type(ctx.screen) == "table" and ctx.screen or {}
  return max(0, num(s.width)), max(0, num(s.height))
end

local function prompt(list, widgets, ctx, book)
  local sw, sh = screenSize(ctx)
  local w, h = max(0, min(260, sw - 12)), 80
  local x, y = floor((sw - w) / 2), floor((sh - h) / 2)
  kit.panel(list, x, y, w, h, true)
  local name = "Localizar"
  if type(book.selected) == "string" then
    name = book.selected
    for _, s in ipairs(spellList(ctx.state)) do
      if s.id == book.selected then name = text(s.name, s.id) end
    end
  end
  kit.text(list, kit.fit(name, max(1, w - 40), 1), x + 9, y + 8, 1, kit.colors.accent, nil, true)
  kit.button(list, widgets, "spell:close", x + w - 22, y + 4, 18, 14, "X", 1)
  kit.field(list, widgets, "spell:targetField", x + 8, y + 33, max(1, w - 16), 16, "Alvo (Enter conjura)",
    text(book.targetName, ""), 1, true, false, num(ctx.clockMs), { placeholder = "Nome do jogador" })
  kit.button(list, widgets, "spell:cast:target", x + w - 8 - 62, y + h - 8 - 15, 62, 15, "Conjurar", 1, "primary")
  kit.button(list, widgets, "spell:cancel", x + 8, y + h - 8 - 15, 58, 15, "Fechar", 1, "ghost")
end

local function detail(list, widgets, x, y, w, book, spells)
  local placing = type(book.bindSlot) == "string" and book.bindSlot or nil
  local byId = {}
  for _, s in ipairs(spells) do byId[s.id] = s end
  kit.divider(list, x + 8, y, w - 16, kit.colors.line)
  local top = y + 4
  if placing then
    local spell = byId[placing]
    local name = spell and text(spell.name, spell.id) or placing
    kit.text(list, kit.fit("Posição de " .. name .. " na barra", max(1, w - 16), 1), x + 8, top, 1,
      kit.colors.accent)
    local current = slotOf(book, placing)
    for n = 1, hotbar.SPELL_SLOTS do
      kit.button(list, widgets, "spell:slot:" .. n, x + 8 + (n - 1) * 30, top + 11, 26, 15, tostring(n), 1,
        current == n and "primary" or nil)
    end
    if current then
      kit.button(list, widgets, "spell:unbind:" .. placing, x + w - 8 - 52, top + 11, 52, 15, "Tirar", 1, "danger")
    end
    return
  end
  local spell = type(book.selected) == "string" and byId[book.selected] or nil
  if not spell then return end
  local words = text(spell.words, spell.id) .. " · CD " .. whole(ceil(num(spell.cooldownMs) / 1000)) .. "s"
  kit.text(list, kit.fit(words, max(1, w - 16), 1), x + 8, top, 1, kit.colors.accent)
  kit.text(list, kit.fit(text(spell.description, ""), max(1, w - 16), 1), x + 8, top + kit.LINE + 2, 1,
    kit.colors.muted)
end

local function book(list, widgets, ctx, state)
  local sw, sh = screenSize(ctx)
  local spells = spellList(ctx.state)
  local pages = max(1, ceil(#spells / M.PAGE_SIZE))
  local page = floor(num(state.page))
  if page < 1 then page = 1 end
  if page > pages then page = pages end
  state.page = page
  kit.rect(list, 0, 0, sw, sh, { 0, 0, 0, 150 })
  widgets.add("spell:scrim", 0, 0, sw, sh)
  local w, h = max(0, min(300, sw - 12)), max(0, min(246, sh - 16))
  local x, y = floor((sw - w) / 2), floor((sh - h) / 2)
  kit.panel(list, x, y, w, h, true)
  kit.text(list, "Livro de magias", x + 8, y + 7, 1, kit.colors.accent, nil, true)
  kit.button(list, widgets, "spell:close", x + w - 22, y + 4, 18, 14, "X", 1)
  local first = (page - 1) * M.PAGE_SIZE
  for i = 1, M.PAGE_SIZE do
    local spell = spells[first + i]
    if not spell then break end
    local ry = y + 23 + (i - 1) * 18
    local id = spell.id
    local locked = spell.unlocked ~= true
    local locate = locating(spell)
    local slot = slotOf(state, id)
    local name = (slot and ("[" .. slot .. "] ") or "") .. text(spell.name, id)
    local right = "N" .. shown(spell.level) .. " · " .. shown(spell.mana) .. " MP"
    if num(spell.remainingMs) > 0 then
      right = right .. " (" .. whole(ceil(num(spell.remainingMs) / 1000)) .. ")"
    end
    if not locate then
      widgets.add("spell:cast:" .. id, x + 5, ry, max(0, w - 55), 14, { id = id })
      if kit.hovered(x + 5, ry, max(0, w - 55), 14) then
        kit.rect(list, x + 5, ry, max(0, w - 55), 14, kit.alpha(kit.colors.raised, 200))
      end
    end
    local nameColor = locked and kit.colors.muted or kit.colors.text
    local rightColor = locked and kit.colors.muted or kit.colors.accent
    kit.text(list, kit.fit(name, max(1, w - (locate and 185 or 148)), 1), x + 9, ry + 3, 1, nameColor)
    kit.text(list, kit.fit(right, 90, 1), x + w - (locate and 86 or 48), ry + 3, 1, rightColor, "right")
    if locate then
      kit.button(list, widgets, "spell:target:" .. id, x + w - 80, ry, 34, 14, "Nome", 1, nil, locked)
    end
    if not locked then
      local placing = state.bindSlot == id
      kit.button(list, widgets, "spell:bind:" .. id, x + w - 42, ry, 34, 14,
        slot and ("[" .. slot .. "]") or "Barra", 1, placing and "primary" or "ghost")
    end
  end
  detail(list, widgets, x, y + h - 48, w, state, spells)
  local by = y + h - 15
  local cx = x + floor(w / 2)
  kit.button(list, widgets, "spell:prev", cx - 34 - 20, by, 34, 12, "<", 1, nil, page <= 1)
  kit.button(list, widgets, "spell:next", cx + 20, by, 34, 12, ">", 1, nil, page >= pages)
  kit.text(list, page .. "/" .. pages, cx, by + 2, 1, kit.colors.muted, "center")
  return pages
end

function M.build(list, widgets, ctx)
  local state = type(ctx.spellbook) == "table" and ctx.spellbook or {}
  if ctx.spellbookOpen then return book(list, widgets, ctx, state) end
  if state.targetFocus then prompt(list, widgets, ctx, state) end
end

return M
