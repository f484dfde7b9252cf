-- view/ui/itemview.lua: how an item looks in the UI: grid cell, icon with its stack count,
-- and the tooltip (rarity header, properties, modifiers, requirements, flavour) with a
-- side-by-side comparison and the orb explanation sheet. Items come from chat links and
-- server views, so everything here reads them defensively and never raises.
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")
local uniques = require("core.uniques")
local item_compare = require("core.item_compare")
local orbs = require("core.orbs")
local kit = require("view.ui.kit")

local M = {}

local floor = math.floor
local C = kit.colors

M.CELL = 18
M.STEP = 19
M.TOOLTIP_MAX = 168
M.TOOLTIP_MIN = 96
M.GAP = 2
M.ORB_COLOR = kit.rgba({ 222, 196, 140, 255 })
M.RESTRICTION_COLOR = kit.rgba({ 224, 150, 120, 255 })
M.SEP_H = 7
M.INDENT = 6

local CELL_FACE = kit.rgba({ 22, 24, 28, 235 })

local function str(v) return type(v) == "string" and v or nil end

local function rarityId(item)
  local r = type(item) == "table" and item.rarity or nil
  if type(r) == "string" and rawget(items.RARITIES, r) then return r end
  return "normal"
end

local function rarity(item) return rawget(items.RARITIES, rarityId(item)) end

-- Kit colours of each rarity: plain, tint and border, made once.
local RARITY_COLORS = {}
for _, id in ipairs(items.RARITY_ORDER) do
  local c = kit.rgba(items.RARITIES[id].color)
  RARITY_COLORS[id] = { c, kit.alpha(c, 34), kit.alpha(c, 210) }
end

function M.rarityColor(item)
  return RARITY_COLORS[rarityId(item)][1]
end

-- White at each alpha an icon is drawn with.
local WHITES = {}
local function white(a)
  local c = WHITES[a]
  if not c then
    c = kit.alpha(kit.WHITE, a)
    WHITES[a] = c
  end
  return c
end

local function countOf(item)
  local c = type(item) == "table" and item.count or nil
  if not util.finite(c) or c < 1 then return 1 end
  return floor(c)
end

local function numberText(v)
  if not util.finite(v) then return "0" end
  local i = math.tointeger(v)
  if i then return tostring(i) end
  if v % 1 == 0 and math.abs(v) < 2 ^ 53 then return string.format("%d", v) end
  return string.format("%g", v)
end

function M.icon(list, item, x, y, scale, alpha)
  local b = items.base(item)
  if not b then return end
  local s = kit.num(scale) and scale or 1
  local a = alpha == nil and 255 or alpha
  kit.sprite(list, b.sprite, x, y, 16 * s, 16 * s, kit.num(a) and white(a) or kit.WHITE)
  local n = countOf(item)
  if n > 1 and kit.num(x) and kit.num(y) then
    kit.text(list, numberText(n), x + 16 * s, y + 16 * s - kit.GLYPH_H + 1, 1, kit.alpha(C.text, a), "right", true)
  end
end

local function drawCell(list, x, y, size, item, state, ghost)
  kit.rect(list, x, y, size, size, CELL_FACE)
  local border = C.edge
  local b = items.base(item)
  local rid = rarityId(item)
  if b and rid ~= "normal" then
    local colors = RARITY_COLORS[rid]
    kit.rect(list, x + 1, y + 1, size - 2, size - 2, colors[2])
    border = colors[3]
  end
  if state == "hover" or state == "target" then
    border = C.accent
  elseif state == "refused" then
    border = C.danger
  end
  kit.frame(list, x, y, size, size, border)
  local off = (size - 16) / 2
  if b then
    M.icon(list, item, x + off, y + off, 1, state == "held" and 70 or 255)
  elseif type(ghost) == "string" then
    kit.sprite(list, ghost, x + off, y + off, 16, 16, white(45))
  end
end

-- The commands of each empty cell drawn at whole points, by place, size, state and
-- silhouette, for the atlas index they were drawn with; commands are only read once
-- appended, so frames may share them.
local emptyCells, emptyCount, emptyCatalog = {}, 0, nil
local MAX_EMPTY_CELLS = 512

function M.cell(list, x, y, size, item, state, ghost)
  if not (kit.num(x) and kit.num(y) and kit.num(size)) then return end
  local mathType = math.type
  if item ~= nil or mathType(x) ~= "integer" or mathType(y) ~= "integer" or mathType(size) ~= "integer"
      or (ghost ~= nil and type(ghost) ~= "string") or (state ~= nil and type(state) ~= "string") then
    return drawCell(list, x, y, size, item, state, ghost)
  end
  local catalog = kit.catalog()
  if catalog ~= emptyCatalog or emptyCount >= MAX_EMPTY_CELLS then
    emptyCells, emptyCount, emptyCatalog = {}, 0, catalog
  end
  local key = x .. "\0" .. y .. "\0" .. size .. "\0" .. tostring(state) .. "\0" .. tostring(ghost)
  local made = emptyCells[key]
  if not made then
    made = {}
    drawCell(made, x, y, size, nil, state, ghost)
    emptyCells[key], emptyCount = made, emptyCount + 1
  end
  table.move(made, 1, #made, #list + 1, list)
end

-- Tooltip rows ---------------------------------------------------------------------------

local function row(kind, text, color, extra)
  local r = { kind = kind, text = text, color = color }
  if extra then for k, v in pairs(extra) do r[k] = v end end
  return r
end

local function typeText(b, item)
  local class = b.class
  if class == "weapon" then
    return "Arma · " .. (rawget(affixes.SKILL_NAMES, b.skill or "") or "Corpo a corpo")
  elseif class == "shield" then
    return "Escudo"
  elseif class == "armour" then
    return "Armadura · " .. (rawget(items.SLOT_LABELS, b.slot or "") or "")
  elseif class == "jewelry" then
    if b.slot == "ring" then return "Anel" end
    return rawget(items.SLOT_LABELS, b.slot or "") or ""
  elseif class == "orb" then
    local t = "Orb de forja"
    local n = countOf(item)
    if n > 1 then t = t .. " · " .. numberText(n) .. " na pilha" end
    return t
  elseif class == "currency" then
    return "Moeda"
  end
  return ""
end

local function verdictColor(verdict, fallback)
  if verdict == "better" then return C.ok end
  if verdict == "worse" then return C.danger end
  return fallback
end

local function orbRows(out, detail, d)
  out[#out + 1] = row("sep")
  out[#out + 1] = row("para", detail.summary, C.text)
  out[#out + 1] = row("sep")
  out[#out + 1] = row("head", "Usar em equipamento", C.accent)
  local parts = util.array()
  for i, id in ipairs(detail.accepts or {}) do
    if i > 1 then parts[#parts + 1] = { text = ", ", color = C.muted } end
    local r = rawget(items.RARITIES, id) or items.RARITIES.normal
    parts[#parts + 1] = { text = r.label, color = kit.rgba(r.color) }
  end
  out[#out + 1] = row("rich", nil, nil, { parts = parts })
  out[#out + 1] = row("head", "Resultado", C.accent)
  for _, t in ipairs(detail.result or {}) do out[#out + 1] = row("bullet", t, C.mod) end
  if d < 3 then
    local list = detail.restrictions or {}
    local n = #list
    if d == 2 then n = math.max(0, n - #orbs.COMMON_RESTRICTIONS) end
    if n > 0 then
      out[#out + 1] = row("head", "Restrições", C.accent)
      for i = 1, n do out[#out + 1] = row("bullet", list[i], M.RESTRICTION_COLOR) end
    end
  end
  if d < 1 and str(detail.example) then
    out[#out + 1] = row("head", "Exemplo", C.accent)
    out[#out + 1] = row("para", detail.example, C.muted)
  end
end

local function isDrawback(stat, value)
  if uniques.HARMFUL_WHEN_POSITIVE[stat] then return value > 0 end
  return value < 0
end

local function lockUses(mod)
  local u = mod.lockUses
  if util.finite(u) and u > 0 then return floor(u) end
  return nil
end

local LOCAL = {}
for _, stat in ipairs(items.LOCAL_STATS) do LOCAL[stat] = true end

-- opts: detail (0..3), tag, hint, compare (item_compare.compare of this item against the
-- other), noDelta, noLost.
function M.rows(item, player, opts)
  opts = type(opts) == "table" and opts or {}
  local d = util.finite(opts.detail) and opts.detail or 0
  local out = util.array()
  local b = items.base(item)
  if type(item) ~= "table" then item = {} end
  local name = str(item.name) or (b and b.name) or str(item.base) or "?"
  if opts.tag ~= nil then out[#out + 1] = row("tag", tostring(opts.tag), C.muted) end
  local isOrb = b ~= nil and b.orb ~= nil
  out[#out + 1] = row("title", name, isOrb and M.ORB_COLOR or M.rarityColor(item))
  local rid = rarityId(item)
  if b and (rid == "rare" or rid == "unique") then out[#out + 1] = row("sub", b.name, C.muted) end
  if rid == "unique" and type(item.unique) == "string" then
    local u = rawget(uniques.BY_ID, item.unique)
    if u and str(u.build) then out[#out + 1] = row("line", u.build, C.accent) end
  end
  if not b then return out end
  if d < 2 then
    local t = typeText(b, item)
    if b.slot then t = rarity(item).label .. " · " .. t end
    if t ~= "" then out[#out + 1] = row("line", t, C.subtle) end
  end
  if isOrb then
    local detail = orbs.detail(item.base)
    if detail then orbRows(out, detail, d) end
    return out
  end

  local cmp = type(opts.compare) == "table" and opts.compare.byKey or nil
  local function statRow(key, label, value)
    local color, delta = C.text, nil
    local c = cmp and cmp[key]
    if c and c.verdict ~= "same" then
      color = verdictColor(c.verdict, C.text)
      if not opts.noDelta then delta = item_compare.formatDelta(key, c.delta) end
    end
    return row("stat", nil, color, { label = label, value = value, delta = delta })
  end
  local props = items.properties(item)
  local stats = util.array()
  if b.attack ~= nil and util.finite(props.attack) then stats[#stats + 1] = statRow("attack", "Ataque", numberText(props.attack)) end
  if b.defense ~= nil and util.finite(props.defense) then
    stats[#stats + 1] = statRow("defense", "Defesa", numberText(props.defense))
  end
  if util.finite(props.armor) and props.armor > 0 then
    stats[#stats + 1] = statRow("armor", "Armadura", numberText(props.armor))
  end
  if b.skill then
    stats[#stats + 1] = row("stat", nil, C.text,
      { label = "Proficiência", value = rawget(affixes.SKILL_NAMES, b.skill) or b.skill })
  end
  if not b.slot and countOf(item) > 1 then
    stats[#stats + 1] = row("stat", nil, C.text, { label = "Quantidade", value = numberText(countOf(item)) })
  end
  local crafting = type(item.crafting) == "table" and item.crafting or nil
  if crafting and util.finite(crafting.slots) then
    stats[#stats + 1] = row("stat", nil, C.text, { label = "Slots de reforço", value = numberText(crafting.slots) })
  end
  if #stats > 0 then
    out[#out + 1] = row("sep")
    for _, s in ipairs(stats) do out[#out + 1] = s end
  end

  local mods = items.effectiveMods(item)
  if #mods > 0 then
    out[#out + 1] = row("sep")
    local shown = {}
    for _, m in ipairs(mods) do
      local text = affixes.describe(m)
      local color = isDrawback(m.stat, m.value) and C.danger or C.mod
      local c = cmp and not LOCAL[m.stat] and cmp[m.stat]
      if c and c.verdict ~= "same" then
        color = verdictColor(c.verdict, color)
        if not opts.noDelta and not shown[m.stat] then
          text = text .. " (" .. item_compare.formatDelta(m.stat, c.delta) .. ")"
          shown[m.stat] = true
        end
      end
      local uses = lockUses(m)
      if uses then text = text .. " [protegida: " .. uses .. "]" end
      out[#out + 1] = row("line", text, color)
    end
  end

  if cmp and not opts.noLost then
    local lost = util.array()
    for _, r in ipairs(opts.compare.rows or {}) do
      if r.lost then
        lost[#lost + 1] = row("line", item_compare.describe(r.key, r.other), verdictColor(r.verdict, C.muted))
      end
    end
    if #lost > 0 then
      out[#out + 1] = row("sep")
      out[#out + 1] = row("head", "Ao trocar, perde", C.accent)
      for _, l in ipairs(lost) do out[#out + 1] = l end
    end
  end

  if b.slot then
    out[#out + 1] = row("sep")
    local level = util.finite(props.level) and floor(props.level) or 1
    local playerLevel = type(player) == "table" and player.level or nil
    local low = util.finite(playerLevel) and playerLevel < level
    out[#out + 1] = row("line", "Requer nível " .. numberText(level), low and C.danger or C.muted)
    if d < 1 then
      local il = util.finite(item.itemLevel) and floor(item.itemLevel) or 1
      out[#out + 1] = row("line", "Nível do item " .. numberText(il), C.muted)
    end
  end
  if d < 1 and str(item.flavor) then
    out[#out + 1] = row("sep")
    out[#out + 1] = row("flavor", item.flavor, C.flavor)
  end
  if d < 1 and opts.hint ~= nil then
    out[#out + 1] = row("sep")
    out[#out + 1] = row("hint", tostring(opts.hint), C.muted)
  end
  return out
end

-- Flat text lines for the item gallery (a nil player is fine).
function M.lines(item, player)
  local out = util.array()
  for _, r in ipairs(M.rows(item, player, {})) do
    local kind, text = r.kind, r.text
    if kind == "sep" then
      text = nil
    elseif kind == "stat" then
      text = r.label .. ": " .. r.value .. (r.delta and ("  " .. r.delta) or "")
    elseif kind == "bullet" then
      text = "- " .. r.text
    elseif kind == "rich" then
      local parts = {}
      for i, p in ipairs(r.parts) do parts[i] = p.text end
      text = table.concat(parts)
    end
    if text then
      local k = (kind == "head" or kind == "para" or kind == "tag" or kind == "bullet" or kind == "stat"
        or kind == "rich") and "line" or kind
      out[#out + 1] = { text = text, color = r.color or (kind == "head" and C.accent) or C.text, kind = k }
    end
  end
  return out
end

M.equippedFor = item_compare.equippedFor

-- Tooltip layout -------------------------------------------------------------------------

local CENTRED = { tag = true, title = true, sub = true, line = true, flavor = true, hint = true }

local function valueText(r)
  if r.delta then return r.value .. "  " .. r.delta end
  return r.value
end

-- Lines measured at size 1 and wrapped to `limit`: {w, h, header, entries}.
local function layout(rows, limit)
  local entries, widest, h, header = {}, 0, 0, nil
  local line = kit.LINE
  for _, r in ipairs(rows) do
    local e = { row = r }
    if r.kind == "sep" then
      if header == nil then header = h end
      e.h = M.SEP_H
    elseif r.kind == "stat" then
      e.h = line
      widest = math.max(widest, kit.textWidth(r.label, 1) + 12 + kit.textWidth(valueText(r), 1))
    elseif r.kind == "rich" then
      e.h = line
      local w = 0
      for _, p in ipairs(r.parts) do w = w + kit.textWidth(p.text, 1) end
      widest = math.max(widest, w)
    else
      local room = r.kind == "bullet" and limit - M.INDENT or limit
      local pieces = kit.wrap(r.text, room, 1)
      if #pieces == 0 then pieces[1] = "" end
      e.pieces = pieces
      for _, p in ipairs(pieces) do
        widest = math.max(widest, kit.textWidth(p, 1) + (r.kind == "bullet" and M.INDENT or 0))
      end
      e.h = #pieces * line
      if r.kind == "title" or r.kind == "head" then e.h = e.h + 1 end
    end
    e.y = h
    h = h + e.h
    entries[#entries + 1] = e
  end
  -- The least width yields to a narrower limit, so a compared pair always fits the screen.
  local w = math.max(math.min(M.TOOLTIP_MIN, limit), math.min(limit, widest))
  return { w = w + 2 * kit.TIP_PAD, h = h + 12, header = header or h, entries = entries, inner = w }
end

-- The panel size of the rows at one detail level (tests and callers that place tooltips).
function M.measure(item, player, opts, limit)
  local l = layout(M.rows(item, player, opts), kit.num(limit) and limit or M.TOOLTIP_MAX)
  return { w = l.w, h = l.h }
end

local function accentOf(item)
  local b = items.base(item)
  if b and b.orb then return M.ORB_COLOR end
  return M.rarityColor(item)
end

-- The rows at the first detail level that fits `maxH`, else cut with "...".
local function fitted(item, player, opts, limit, maxH)
  local rows, l
  for d = 0, 3 do
    opts.detail = d
    rows = M.rows(item, player, opts)
    l = layout(rows, limit)
    if l.h <= maxH then return l end
  end
  local more = row("line", "...", C.muted)
  while #rows > 1 do
    rows[#rows] = nil
    local copy = util.array()
    for i, r in ipairs(rows) do copy[i] = r end
    copy[#copy + 1] = more
    l = layout(copy, limit)
    if l.h <= maxH then return l end
  end
  rows[#rows + 1] = more
  return layout(rows, limit)
end

local function drawLayout(list, l, x, y, accent)
  x, y = floor(x), floor(y)
  kit.tooltipPanel(list, x, y, l.w, l.h, accent)
  kit.rect(list, x + 4, y + 4, l.w - 8, 3 + l.header, kit.alpha(accent, 46))
  local left, centre, right = x + kit.TIP_PAD, x + l.w / 2, x + l.w - kit.TIP_PAD
  for _, e in ipairs(l.entries) do
    local r, ty = e.row, y + 6 + e.y
    local kind = r.kind
    if kind == "sep" then
      kit.divider(list, left, ty + 3, l.inner, kit.alpha(accent, 150))
    elseif kind == "stat" then
      kit.text(list, r.label, left, ty, 1, C.muted)
      kit.text(list, valueText(r), right, ty, 1, r.color, "right")
    elseif kind == "rich" then
      local px = left
      for _, p in ipairs(r.parts) do px = px + kit.text(list, p.text, px, ty, 1, p.color) end
    else
      local dy = kind == "head" and 1 or 0
      for i, p in ipairs(e.pieces) do
        local py = ty + dy + (i - 1) * kit.LINE
        if kind == "title" and i > 1 then py = py + 1 end
        if CENTRED[kind] then
          kit.text(list, p, centre, py, 1, r.color, "center", kind == "title")
        elseif kind == "bullet" then
          if i == 1 then kit.rect(list, left + 1, py + 3, 2, 2, r.color) end
          kit.text(list, p, left + M.INDENT, py, 1, r.color)
        else
          kit.text(list, p, left, py, 1, r.color)
        end
      end
    end
  end
end

local function screenSize(screen)
  local s = type(screen) == "table" and screen or {}
  local w = kit.num(s.width) and s.width or 0
  local h = kit.num(s.height) and s.height or 0
  return w, h
end

-- Draws the tooltip of `item` near (ax, ay), with the equipped item of its slot beside it
-- when there is room; answers the rectangle both take.
function M.tooltip(list, item, ax, ay, screen, player, hint, equipped)
  local sw, sh = screenSize(screen)
  ax = kit.num(ax) and ax or 0
  ay = kit.num(ay) and ay or 0
  local limit = M.TOOLTIP_MAX
  local maxH = sh - 4
  local other = nil
  if type(equipped) == "table" and equipped ~= item then
    local room = floor((sw - 6) / 2) - 14
    if room >= 80 then
      limit = math.min(M.TOOLTIP_MAX, room)
      other = equipped
    end
  end
  local main = fitted(item, player, { hint = hint, compare = other and item_compare.compare(item, other) }, limit, maxH)
  local side = other and fitted(other, player, { tag = "Equipado", noLost = true, noDelta = true,
    compare = item_compare.compare(other, item) }, limit, maxH)
  local total = main.w + (side and (M.GAP + side.w) or 0)
  local h = math.max(main.h, side and side.h or 0)
  local x, y = ax + 12, ay + 4
  if x + total > sw - 2 then x = ax - total - 6 end
  x = math.max(2, math.min(x, sw - 2 - total))
  y = math.max(2, math.min(y, sh - 2 - h))
  x, y = floor(x), floor(y)
  drawLayout(list, main, x, y, accentOf(item))
  if side then drawLayout(list, side, x + main.w + M.GAP, y, accentOf(other)) end
  return { x = x, y = y, w = total, h = h }
end

return M
