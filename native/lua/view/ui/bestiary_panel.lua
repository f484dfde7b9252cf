-- view/ui/bestiary_panel.lua: the bestiary window: global bonuses, the species met and the selected
-- species' sheet, showing only what the species' tier has unlocked. Only draws and registers
-- widgets.
local kit = require("view.ui.kit")
local layoutModule = require("view.layout")
local animation = require("view.animation")
local itemview = require("view.ui.itemview")
local bestiary = require("core.bestiary")
local creatures = require("core.creatures")
local items = require("core.items")
local hotbar = require("view.ui.hotbar")

local M = {}

M.WIDE_W = 400
M.LIST_W = 132
M.ROW_H = 22
M.TIER_COLORS = {
  { 150, 156, 168, 255 }, { 120, 210, 120, 255 }, { 110, 160, 255, 255 }, { 240, 196, 92, 255 },
  { 255, 140, 40, 255 },
}
M.LOCKED = { 92, 98, 110, 255 }
M.SILHOUETTE = { 8, 9, 12, 255 }
M.BOOK = { ".###...###.", "#...#.#...#", "#.#.#.#.#.#", "#...#.#...#", "#.#.#.#.#.#", "#...#.#...#",
  ".###...###." }
M.TICK = { "......#", ".....##", "#...##.", "##.##..", ".###...", "..#....", "......." }
M.DEFAULT_THRESHOLDS = { 1, 10, 30, 100 }
M.DEFAULT_LEGEND_STEP = 500

local floor, max, min = math.floor, math.max, math.min
local num, whole = hotbar.num, hotbar.whole
local SELECTED = { 62, 50, 24, 255 }
local HOVER = { 255, 255, 255, 20 }
local SEAL = { 14, 16, 20, 255 }
local HIGHLIGHT = { 255, 255, 255, 16 }

local function str(v, default)
  if type(v) == "string" then return v end
  return default
end

local function tbl(v)
  if type(v) == "table" then return v end
  return nil
end

-- Two decimals, trailing zeros and point dropped, decimal comma; never "-0".
function M.pct(v)
  v = num(v)
  local s = string.format("%.2f", v):gsub("0+$", ""):gsub("%.$", "")
  if s == "-0" or s == "" then s = "0" end
  return (s:gsub("%.", ","))
end
local pct = M.pct

function M.tierName(tier)
  tier = num(tier)
  if tier >= 1 and tier <= 5 and tier == floor(tier) then return bestiary.TIER_NAMES[floor(tier)] end
  return "?"
end

local function tierColor(tier)
  return M.TIER_COLORS[floor(num(tier))] or M.LOCKED
end

function M.key(entry)
  entry = tbl(entry) or {}
  local tier = num(entry.tier)
  local out = whole(tier) .. ":" .. whole(entry.legend)
  if tier < 3 then out = out .. ":" .. whole(entry.kills) end
  return out
end

function M.sheetKey(sheet)
  return M.key(sheet)
end

function M.species(state)
  local out = {}
  local summary = type(state) == "table" and tbl(state.bestiary) or nil
  if not summary then return out end
  for species, entry in pairs(summary) do
    if type(species) == "string" and type(entry) == "table" then
      local seen = num(entry.tier) >= 1
      out[#out + 1] = { species = species, entry = entry, seen = seen,
        name = seen and bestiary.label(species) or "???" }
    end
  end
  table.sort(out, function(a, b)
    if a.seen ~= b.seen then return a.seen end
    if a.name ~= b.name then return a.name < b.name end
    return a.species < b.species
  end)
  return out
end

local function thresholds(species)
  if bestiary.known(species) then return bestiary.thresholds(species) end
  return M.DEFAULT_THRESHOLDS, M.DEFAULT_LEGEND_STEP
end

local function progress(species, entry)
  local t, step = thresholds(species)
  local tier, kills, nextAt = num(entry.tier), num(entry.kills), num(entry.next)
  local from = 0
  if tier >= 1 and tier <= 4 then from = t[floor(tier)] or 0 elseif tier > 4 then from = nextAt - step end
  if nextAt <= 0 then from, nextAt = 0, max(1, nextAt) end
  local f = (kills - from) / max(1, nextAt - from)
  if f ~= f then f = 0 end
  return max(0, min(1, f))
end

function M.rect(ctx)
  local screen = tbl(ctx.screen) or {}
  local sw, sh = max(0, num(screen.width)), max(0, num(screen.height))
  if ctx.touch then return 4, 4, max(0, sw - 8), max(0, sh - 8) end
  local w, h = max(0, min(sw - 8, 440)), max(0, min(sh - 8, 304))
  local L = ctx.layout or layoutModule.compute({ width = max(1, sw), height = max(1, sh), uiScale = 1 })
  local x, y = layoutModule.window(L, w, h)
  x = max(4, min(x, sw - w - 4))
  y = max(4, min(y, sh - h - 4))
  return x, y, w, h
end

-- The species' creature from its outfit's own cells; art larger than a cell is scaled
-- down with its aspect kept and stands on the cell's bottom, centred.
local function creature(list, species, x, y, size, seen)
  local catalog = kit.catalog()
  if type(catalog) ~= "table" or type(catalog.outfits) ~= "table" then return end
  local kind = creatures.kindOf(species)
  local app = kind and catalog.outfits[kind.outfit]
  if type(app) ~= "table" or type(app.sprites) ~= "table" then return end
  local w, h = max(1, floor(num(app.width))), max(1, floor(num(app.height)))
  local cell = size / max(w, h)
  local sprites = type(catalog.sprites) == "table" and catalog.sprites or {}
  for cy = 0, h - 1 do
    for cx = 0, w - 1 do
      local id = app.sprites[animation.patternIndex(app, 4, 0, 0, cy * w + cx) + 1]
      local r = id and sprites[id]
      if r then
        local rw, rh = r.w or 16, r.h or 16
        local scale = min(cell / rw, cell / rh)
        local dw, dh = floor(rw * scale + 0.5), floor(rh * scale + 0.5)
        local px = x + (w - 1 - cx) * cell + floor((cell - dw) / 2)
        local py = y + (h - 1 - cy) * cell + (cell - dh)
        kit.sprite(list, id, floor(px), floor(py), dw, dh, (not seen) and M.SILHOUETTE or nil)
      end
    end
  end
end
M.drawCreature = creature

local function scrollBar(list, x, y, h, first, visible, count)
  if count <= visible or h <= 0 then return end
  kit.rect(list, x, y, 3, h, kit.colors.track)
  local th = max(4, floor(h * visible / count))
  local ty = y + floor((h - th) * (first - 1) / max(1, count - visible))
  kit.rect(list, x, ty, 3, th, kit.colors.muted)
end

local function areaWell(list, x, y, w, h, alpha)
  kit.rect(list, x, y, w, h, kit.alpha(kit.colors.well, alpha))
  kit.frame(list, x, y, w, h, kit.colors.line)
end

local function drawList(list, widgets, ctx, x, y, w, h, rows)
  local book = ctx.bestiary
  areaWell(list, x, y, w, h, 230)
  widgets.add("bes:list", x, y, w, h)
  if #rows == 0 then
    local lines = kit.wrap("Nenhuma criatura avistada. Derrote monstros para preencher o Bestiário.",
      max(1, w - 12), 1)
    local ty = y + floor((h - #lines * kit.LINE) / 2)
    for i, line in ipairs(lines) do
      kit.text(list, line, x + w / 2, ty + (i - 1) * kit.LINE, 1, kit.colors.muted, "center")
    end
    return
  end
  local visible = max(1, h // M.ROW_H)
  local first = floor(num(book.listScroll)) + 1
  first = max(1, min(first, max(1, #rows - visible + 1)))
  book.listScroll = first - 1
  local rw = w - (#rows > visible and 5 or 0)
  for i = first, min(#rows, first + visible - 1) do
    local row = rows[i]
    local ry = y + (i - first) * M.ROW_H
    local tier = num(row.entry.tier)
    if book.selected == row.species then
      kit.rect(list, x + 1, ry + 1, rw - 2, M.ROW_H - 2, SELECTED)
      kit.frame(list, x + 1, ry + 1, rw - 2, M.ROW_H - 2, kit.colors.accent)
    elseif kit.hovered(x, ry, rw, M.ROW_H) then
      kit.rect(list, x + 1, ry + 1, rw - 2, M.ROW_H - 2, HOVER)
    end
    creature(list, row.species, x + 3, ry + 3, 16, row.seen)
    local textW = max(1, rw - 22 - 20)
    kit.text(list, kit.fit(row.name, textW, 1), x + 22, ry + 4, 1,
      row.seen and kit.colors.text or M.LOCKED, nil, true)
    if row.seen then
      kit.bar(list, x + 22, ry + 15, textW, 3, progress(row.species, row.entry), tierColor(tier))
    end
    local sx = x + rw - 17
    kit.rect(list, sx, ry + 4, 13, 13, SEAL)
    kit.frame(list, sx, ry + 4, 13, 13, tierColor(tier))
    local mark = tier >= 5 and "L" or (tier >= 1 and whole(tier) or "?")
    kit.text(list, mark, sx + 7, ry + 4 + floor((13 - kit.GLYPH_H) / 2), 1, tierColor(tier), "center")
    widgets.add("bes:row:" .. row.species, x, ry, rw, M.ROW_H, { species = row.species })
  end
  scrollBar(list, x + w - 4, y + 1, h - 2, first, visible, #rows)
end

-- Sample items for the loot tooltip, one factory for the module, cached per drop.
local factory
local samples = {}

local function sampleKey(row)
  return str(row.unique, str(row.base, "?")) .. "/" .. str(row.rarity, "normal") .. "/" .. whole(row.countMin or 1)
end

function M.sample(row)
  local key = sampleKey(row)
  local hit = samples[key]
  if hit then return hit end
  local ok, item = pcall(function()
    if not factory then
      factory = require("core.loot").createFactory(require("core.progression").createRandom(20261016))
    end
    if type(row.unique) == "string" then
      local def = require("core.uniques").BY_ID[row.unique]
      return factory.unique(row.unique, def and def.level)
    end
    local base = rawget(items.BASES, row.base)
    local rarity = str(row.rarity, "normal")
    return factory.create(row.base, base and base.level, rarity, max(1, floor(num(row.countMin or 1))))
  end)
  if not ok or type(item) ~= "table" then
    item = { base = row.base, name = row.name, rarity = row.rarity, count = row.countMin }
  end
  samples[key] = item
  return item
end

-- seen marks a drop of the seen list without writing into the sheet, which the state owns.
local function lootRow(row, chance, seen)
  return { kind = "loot", h = 20, drop = row, chance = chance, seen = seen }
end

local function sheetRows(sheet, species, entryKills, w)
  local t, step = thresholds(species)
  local kills = num(sheet.kills or entryKills)
  local tier = num(sheet.tier)
  local rows = {}
  local function add(r) rows[#rows + 1] = r end
  local function para(text, color)
    for _, line in ipairs(kit.wrap(text, max(1, w - 8), 1)) do
      add({ kind = "para", h = kit.LINE, text = line, color = color })
    end
  end
  add({ kind = "head", h = 17, text = "Estatísticas" })
  add({ kind = "pair", h = kit.LINE, label = "Vida", value = whole(sheet.hp) })
  add({ kind = "pair", h = kit.LINE, label = "Velocidade", value = whole(sheet.speed) })
  if tier >= 2 then
    local res = tbl(sheet.resistances) or {}
    add({ kind = "pair", h = kit.LINE, label = "Experiência", value = whole(sheet.experience) })
    add({ kind = "pair", h = kit.LINE, label = "Armadura", value = whole(res.armor) })
    add({ kind = "pair", h = kit.LINE, label = "Defesa", value = whole(res.defense) })
    for _, a in ipairs(tbl(sheet.attacks) or {}) do
      if type(a) == "table" then
        local name = a.name == "melee" and "Corpo a corpo" or str(a.name, "?")
        add({ kind = "pair", h = kit.LINE, label = name,
          value = "até " .. whole(a.max) .. " a cada " .. pct(num(a.intervalMs) / 1000) .. " s" })
      end
    end
    local voices = {}
    for _, v in ipairs(tbl(sheet.voices) or {}) do
      if type(v) == "string" then voices[#voices + 1] = '"' .. v .. '"' end
    end
    if #voices > 0 then para("Vozes: " .. table.concat(voices, ", "), kit.colors.flavor) end
  else
    add({ kind = "locked", h = 2 * kit.LINE, text = "Experiência, ataques, resistências",
      hint = "Conhecido em " .. whole(t[2]) .. " abates (faltam " .. whole(max(0, t[2] - kills)) .. ")" })
  end
  if tier >= 3 then
    add({ kind = "head", h = 17, text = "Loot", note = "chance por abate" })
    for _, r in ipairs(tbl(sheet.loot) or {}) do
      if type(r) == "table" then
        local lo, hi = num(r.chanceMin), r.chanceMax
        local chance = pct(lo) .. "%"
        if type(hi) == "number" and num(hi) ~= lo then chance = pct(lo) .. "-" .. pct(hi) .. "%" end
        add(lootRow(r, chance))
      end
    end
  else
    add({ kind = "head", h = 17, text = "Loot visto" })
    local any = false
    for _, r in ipairs(tbl(sheet.seenDrops) or {}) do
      if type(r) == "table" then
        add(lootRow(r, nil, true))
        any = true
      end
    end
    if not any then para("Nenhum item visto caindo ainda.", kit.colors.muted) end
    add({ kind = "locked", h = 2 * kit.LINE,
      text = "Estudado em " .. whole(t[3]) .. " abates (faltam " .. whole(max(0, t[3] - kills)) .. ")",
      hint = "tabela completa e chances" })
  end
  add({ kind = "head", h = 17, text = "Recompensas" })
  for _, r in ipairs(tbl(sheet.rewards) or {}) do
    if type(r) == "table" then
      local rt = floor(num(r.tier))
      local at = rt == 5 and (num(t[4]) + step) or num(t[rt])
      local color = r.claimed == true and kit.colors.ok or (tier >= rt and kit.colors.text or kit.colors.muted)
      local text = M.tierName(rt) .. " (" .. whole(at) .. " abates): " .. str(r.text, "")
      local lines = kit.wrap(text, max(1, w - 20), 1)
      for i, line in ipairs(lines) do
        add({ kind = "reward", h = kit.LINE, text = line, color = color, first = i == 1,
          claimed = r.claimed == true })
      end
    end
  end
  local bonus = tbl(sheet.bonuses) or {}
  local damage, drop, legend = num(bonus.damagePct), num(bonus.dropPct), num(sheet.legend)
  add({ kind = "head", h = 17, text = "Bônus da espécie" })
  add({ kind = "pair", h = kit.LINE, label = "Dano contra ela", value = "+" .. pct(damage) .. "%",
    color = damage > 0 and kit.colors.ok or kit.colors.muted })
  if damage <= 0 then
    para("Dominado em " .. whole(t[4]) .. " abates: +10% de dano.", kit.colors.muted)
  end
  add({ kind = "pair", h = kit.LINE, label = "Chance de drop", value = "+" .. pct(drop) .. "%" })
  add({ kind = "pair", h = kit.LINE, label = "Marcos de Lenda", value = whole(legend),
    color = legend > 0 and kit.colors.accent or nil })
  return rows
end

local function rarityOf(row)
  return { base = row.base, rarity = str(row.rarity, "normal") }
end

local function drawRow(list, widgets, ctx, r, i, x, y, w, out)
  local kind = r.kind
  if kind == "head" then
    kit.text(list, r.text, x + 4, y + 5, 1, kit.colors.accent, nil, true)
    if r.note then kit.text(list, r.note, x + w - 4, y + 5, 1, kit.colors.muted, "right") end
  elseif kind == "pair" then
    kit.text(list, r.label, x + 4, y, 1, kit.colors.muted)
    kit.text(list, kit.fit(r.value, max(1, w - 8 - kit.textWidth(r.label, 1) - 6), 1), x + w - 4, y, 1,
      r.color or kit.colors.text, "right")
  elseif kind == "locked" then
    kit.text(list, kit.fit(r.text, max(1, w - 8), 1), x + 4, y, 1, M.LOCKED)
    kit.text(list, kit.fit(r.hint, max(1, w - 8), 1), x + 4, y + kit.LINE, 1, kit.colors.subtle)
  elseif kind == "para" then
    kit.text(list, r.text, x + 4, y, 1, r.color or kit.colors.text)
  elseif kind == "reward" then
    if r.first then
      if r.claimed then
        kit.pixels(list, M.TICK, x + 4, y, 1, kit.colors.ok)
      else
        kit.frame(list, x + 4, y, 7, 7, kit.colors.muted)
      end
    end
    kit.text(list, r.text, x + 16, y, 1, r.color)
  elseif kind == "loot" then
    local drop = r.drop
    local key = sampleKey(drop)
    local book = ctx.bestiary
    local hovered = kit.hovered(x, y, w, 20)
    local pinned = book.pin ~= nil and (book.pin == i or book.pin == tostring(i) or book.pin == key)
    local lit = hovered or pinned
    if lit then kit.rect(list, x + 1, y, w - 2, 20, HIGHLIGHT) end
    itemview.cell(list, x + 3, y + 1, 18, rarityOf(drop), lit and "hover" or nil)
    if r.seen or drop.seen == true then kit.rect(list, x + 3 + 15, y + 1, 3, 3, kit.colors.ok) end
    local name = str(drop.name, str(drop.base, "?"))
    local lo, hi = drop.countMin, drop.countMax
    if type(lo) == "number" and type(hi) == "number" and lo ~= hi then
      name = name .. " (" .. whole(lo) .. "-" .. whole(hi) .. ")"
    end
    local chanceW = r.chance and kit.textWidth(r.chance, 1) + 6 or 0
    kit.text(list, kit.fit(name, max(1, w - 26 - chanceW - 4), 1), x + 25, y + 6, 1,
      itemview.rarityColor(rarityOf(drop)), nil, true)
    if r.chance then kit.text(list, r.chance, x + w - 4, y + 6, 1, kit.colors.text, "right") end
    widgets.add("bes:loot:" .. i, x, y, w, 20, { key = key })
    if lit and (hovered or not out.tip) then out.tip = { item = M.sample(drop), row = i } end
  end
end

local function drawSheet(list, widgets, ctx, x, y, w, h, rows, out)
  local book = ctx.bestiary
  areaWell(list, x, y, w, h, 150)
  widgets.add("bes:sheet", x, y, w, h)
  local species = book.selected
  local picked
  for _, r in ipairs(rows) do
    if r.species == species then picked = r end
  end
  if type(species) ~= "string" or not picked then
    kit.text(list, kit.fit("Selecione uma criatura na lista.", max(1, w - 8), 1), x + w / 2,
      y + floor(h / 2 - kit.GLYPH_H / 2), 1, kit.colors.muted, "center")
    return
  end
  local entry = picked.entry
  local cached = tbl(book.sheets) and tbl(book.sheets[species])
  local sheet = cached and tbl(cached.sheet)
  local tier = num(sheet and sheet.tier or entry.tier)
  local legend = num(sheet and sheet.legend or entry.legend)
  local kills = num(sheet and sheet.kills or entry.kills)
  local nextAt = sheet and sheet.nextAt or entry.next
  kit.well(list, x + 4, y + 4, 38, 38)
  creature(list, species, x + 7, y + 7, 32, picked.seen)
  local tx = x + 48
  local tw = max(1, w - 52)
  kit.text(list, kit.fit(str(sheet and sheet.name, picked.name), tw, 1), tx, y + 6, 1, kit.colors.accent, nil, true)
  local tierText = "Nível " .. whole(tier) .. " · " .. M.tierName(tier)
  if legend > 0 then tierText = tierText .. " x" .. whole(legend) end
  kit.text(list, kit.fit(tierText, tw, 1), tx, y + 6 + kit.LINE, 1, tierColor(tier))
  local killText = "Abates: " .. whole(kills)
  if type(nextAt) == "number" and num(nextAt) > 0 then killText = killText .. " / " .. whole(nextAt) end
  kit.text(list, kit.fit(killText, tw, 1), tx, y + 6 + 2 * kit.LINE, 1, kit.colors.text)
  kit.bar(list, tx, y + 6 + 3 * kit.LINE, tw - 4, 4, progress(species, entry), tierColor(tier))
  local top = y + 48
  kit.divider(list, x + 6, top, max(0, w - 12), kit.colors.line)
  top = top + 4
  if not sheet then
    kit.text(list, "Carregando a ficha...", x + w / 2, top + 8, 1, kit.colors.muted, "center")
    return
  end
  local body = sheetRows(sheet, species, kills, w - 6)
  local room = y + h - 2 - top
  -- The first row from which the rest fits whole.
  local fitFrom, used = #body, 0
  for i = #body, 1, -1 do
    used = used + body[i].h
    if used > room then break end
    fitFrom = i
  end
  fitFrom = max(1, min(fitFrom, #body))
  local first = max(1, min(floor(num(book.sheetScroll)) + 1, fitFrom))
  book.sheetScroll = first - 1
  local cy, shown = top, 0
  for i = first, #body do
    local r = body[i]
    if cy + r.h > y + h - 2 then break end
    drawRow(list, widgets, ctx, r, i, x + 1, cy, w - 6, out)
    cy = cy + r.h
    shown = shown + 1
  end
  if first > 1 or first + shown - 1 < #body then
    scrollBar(list, x + w - 4, top, y + h - 2 - top, first, max(1, shown), #body)
  end
end

function M.build(list, widgets, ctx)
  ctx.bestiary = tbl(ctx.bestiary) or {}
  local book = ctx.bestiary
  local state = tbl(ctx.state) or {}
  local x, y, w, h = M.rect(ctx)
  kit.window(list, widgets, x, y, w, h, "Bestiário", "bes:close", 1)
  local pad = 8
  local iw = max(1, w - 2 * pad)
  local bonus = tbl(state.bestiaryBonus) or {}
  local xp, xpMax = num(bonus.xp), bonus.xpMax
  if type(xpMax) ~= "number" or num(xpMax) <= 0 then xpMax = 25 end
  xpMax = num(xpMax)
  local sy = y + 28
  kit.text(list, "XP global +" .. pct(xp) .. "% (máx " .. pct(xpMax) .. "%)", x + pad, sy, 1, kit.colors.text)
  kit.text(list, "Dominadas " .. whole(bonus.dominated) .. "  Lendas " .. whole(bonus.legendMarks), x + w - pad,
    sy, 1, kit.colors.accent, "right")
  kit.bar(list, x + pad, sy + 10, iw, 3, xp / max(1e-9, xpMax), kit.colors.xp)
  local damage = type(bonus.damagePctPerSpecies) == "number" and bonus.damagePctPerSpecies or 10
  local dropMark = type(bonus.dropPctPerMark) == "number" and bonus.dropPctPerMark or 2
  local dropMax = type(bonus.dropPctMax) == "number" and bonus.dropPctMax or 20
  local rule = string.format("Dominada: +%s%% de dano · Lenda: +%s%% de drop por marco (máx %s%%)",
    pct(damage), pct(dropMark), pct(dropMax))
  kit.text(list, kit.fit(rule, iw, 1), x + pad, sy + 16, 1, kit.colors.muted)
  local by = sy + 16 + kit.LINE
  local titles = {}
  for _, t in ipairs(tbl(state.titles) or {}) do
    if type(t) == "string" then titles[#titles + 1] = t end
  end
  if #titles > 0 then
    kit.text(list, kit.fit("Títulos: " .. table.concat(titles, ", "), iw, 1), x + pad, by, 1, kit.colors.mod)
    by = by + kit.LINE
  end
  by = by + 2
  local rows = M.species(state)
  local bottom = y + h - pad
  local out = {}
  if w < M.WIDE_W then
    local tab = book.tab == "sheet" and "sheet" or "list"
    local half = floor(iw / 2)
    kit.button(list, widgets, "bes:tab:list", x + pad, by, half - 1, 14, "Espécies", 1,
      tab == "list" and "primary" or nil)
    kit.button(list, widgets, "bes:tab:sheet", x + pad + half + 1, by, iw - half - 1, 14, "Ficha", 1,
      tab == "sheet" and "primary" or nil)
    local top = by + 18
    local bh = max(0, bottom - top)
    if tab == "list" then
      drawList(list, widgets, ctx, x + pad, top, iw, bh, rows)
    else
      drawSheet(list, widgets, ctx, x + pad, top, iw, bh, rows, out)
    end
  else
    local bh = max(0, bottom - by)
    drawList(list, widgets, ctx, x + pad, by, M.LIST_W, bh, rows)
    drawSheet(list, widgets, ctx, x + pad + M.LIST_W + 6, by, iw - M.LIST_W - 6, bh, rows, out)
  end
  return out.tip
end

return M
