-- view/ui/minimap.lua: the minimap: one coloured cell per tile of the player's floor around the
-- player, party members, the walk target, and the widget that turns a click into a tile.
local util = require("core.util")
local kit = require("view.ui.kit")
local elements = require("core.map.elements")
local tileRules = require("core.map.tile")

local M = {}

local function color(r, g, b) return kit.rgba({ r, g, b, 255 }) end
M.FAMILIES = {
  water = color(51, 102, 204), grass = color(0, 204, 0), dirt = color(153, 102, 51), stone = color(153, 153, 153),
  wood = color(170, 110, 60), roof = color(153, 51, 0), passage = color(255, 255, 0), wall = color(102, 102, 102),
  blocked = color(85, 85, 85),
}
M.WORDS = {
  { "water", "water" }, { "roof", "roof" }, { "grass", "grass" }, { "dirt", "dirt" },
  { "mossy", "dirt" }, { "wood", "wood" }, { "carpet", "wood" }, { "cobble", "stone" },
  { "tile", "stone" }, { "floor", "stone" },
}
M.TARGET = kit.rgba({ 230, 40, 40, 255 })
M.MEMBER = kit.rgba({ 100, 220, 255, 255 })
M.CROSS = kit.rgba({ 255, 255, 255, 255 })

local floor, max, min = math.floor, math.max, math.min
local find, tointeger = string.find, math.tointeger

local function finite(v)
  return type(v) == "number" and v == v and v ~= math.huge and v ~= -math.huge
end

-- Whole floats written as integers, so 3.0 and 3 give the same key.
local function keyPart(v)
  return tostring(tointeger(v) or v)
end

local function itemId(it)
  if type(it) == "string" then return it end
  if type(it) == "table" and type(it.id) == "string" then return it.id end
  return nil
end

function M.familyOf(tile)
  if type(tile) ~= "table" then return "blocked" end
  local ground = type(tile.ground) == "string" and tile.ground or ""
  if ground ~= "" and elements.groundAction(ground) then return "passage" end
  local items = type(tile.items) == "table" and tile.items or nil
  if items then
    for i = 1, #items do
      local it = items[i]
      if (type(it) == "string" or type(it) == "table") and elements.itemAction(it) then return "passage" end
    end
    for i = 1, #items do
      local it = items[i]
      local id = itemId(it)
      if elements.isWall(it) or (id and find(id, "wall", 1, true)) then return "wall" end
    end
  end
  local walkable = type(tile.ground) == "string" and tileRules.isTileWalkable(tile)
  for _, w in ipairs(M.WORDS) do
    if find(ground, w[1], 1, true) then
      if w[2] ~= "water" and not walkable then return "blocked" end
      return w[2]
    end
  end
  return walkable and "stone" or "blocked"
end

function M.colorOf(tile)
  return M.FAMILIES[M.familyOf(tile)]
end

-- {[z] = {["x,y"] = family}, revision}: only present tiles, so memory follows the tile count.
function M.index(tiles)
  local out = { revision = 0 }
  if type(tiles) ~= "table" then return out end
  for _, t in ipairs(tiles) do
    if type(t) == "table" and finite(t.x) and finite(t.y) and finite(t.z) then
      local z = tointeger(t.z) or t.z
      local floorTable = out[z]
      if not floorTable then
        floorTable = {}
        out[z] = floorTable
      end
      floorTable[keyPart(t.x) .. "," .. keyPart(t.y)] = M.familyOf(t)
    end
  end
  return out
end

-- Merged runs of the last (index, revision, z, origin, span), rebuilt when one changes.
local runs = { }

local function buildRuns(index, z, ox, oy, span)
  local floorTable = index[z]
  local out = {}
  if type(floorTable) ~= "table" then return out end
  for r = 0, span - 1 do
    local ty = keyPart(oy + r)
    local start, family = nil, nil
    for c = 0, span do
      local f = nil
      if c < span then f = floorTable[keyPart(ox + c) .. "," .. ty] end
      if f ~= family then
        if family then out[#out + 1] = { start, r, c - start, M.FAMILIES[family] or M.FAMILIES.blocked } end
        start, family = c, f
      end
    end
  end
  return out
end

local function cachedRuns(index, z, ox, oy, span)
  local rev = index.revision
  if runs.index ~= index or runs.revision ~= rev or runs.z ~= z or runs.ox ~= ox or runs.oy ~= oy
      or runs.span ~= span then
    runs = { index = index, revision = rev, z = z, ox = ox, oy = oy, span = span,
      list = buildRuns(index, z, ox, oy, span) }
  end
  return runs.list
end

local function whole(v) return tointeger(v) or v end

-- The run rectangles of the last draw, appended again while the runs, the map's corner and the
-- cell are unchanged: no caller changes a command once it is in a list.
local drawn = {}

local function appendRuns(list, runList, x, y, cell)
  local same = util.identicalNumber
  if drawn.runs == runList and same(drawn.x, x) and same(drawn.y, y) and same(drawn.cell, cell) then
    local cmds, n = drawn.cmds, #list
    for i = 1, #cmds do list[n + i] = cmds[i] end
    return
  end
  local first = #list + 1
  for _, run in ipairs(runList) do
    kit.rect(list, x + run[1] * cell, y + run[2] * cell, run[3] * cell, cell, run[4])
  end
  local cmds = {}
  for i = first, #list do cmds[#cmds + 1] = list[i] end
  drawn = { runs = runList, x = x, y = y, cell = cell, cmds = cmds }
end

function M.draw(list, widgets, index, player, target, x, y, size, s, members)
  s = s or 1
  local cell = 2 * s
  local hits = {}
  if type(index) ~= "table" or type(player) ~= "table" then return hits, cell end
  local px, py, pz = player.x, player.y, player.z
  if not (finite(px) and finite(py) and finite(pz)) then return hits, cell end
  px, py, pz = floor(px), floor(py), whole(floor(pz))
  local span = floor(size / cell)
  if span < 3 then return hits, cell end
  local half = span // 2
  local ox, oy = px - half, py - half
  local w = span * cell
  kit.box(list, x - 2, y - 2, w + 4, w + 4, { flat = true })
  appendRuns(list, cachedRuns(index, pz, ox, oy, span), x, y, cell)
  local tc, tr
  if type(target) == "table" and finite(target.x) and finite(target.y) and target.z == pz then
    local c, r = floor(target.x) - ox, floor(target.y) - oy
    if c >= 0 and c < span and r >= 0 and r < span then
      tc, tr = c, r
      kit.rect(list, x + c * cell, y + r * cell, cell, cell, M.TARGET)
    end
  end
  local party = type(members) == "table" and members or {}
  local selfId = party.selfId
  local byKey = {}
  for _, m in ipairs(type(party.members) == "table" and party.members or {}) do
    if type(m) == "table" and m.id ~= selfId and finite(m.x) and finite(m.y) and m.z == pz then
      local c, r = floor(m.x) - ox, floor(m.y) - oy
      if c >= 0 and c < span and r >= 0 and r < span then
        local hx, hy = floor(x + c * cell + cell / 2), floor(y + r * cell + cell / 2)
        local key = hx .. "," .. hy
        local entry = byKey[key]
        if not entry then
          if c ~= tc or r ~= tr then kit.rect(list, x + c * cell, y + r * cell, cell, cell, M.MEMBER) end
          entry = { key = key, x = hx, y = hy, names = {} }
          byKey[key] = entry
          hits[#hits + 1] = entry
        end
        entry.names[#entry.names + 1] = type(m.name) == "string" and m.name ~= "" and m.name or "Aventureiro"
      end
    end
  end
  kit.rect(list, x + (half - 1) * cell, y + half * cell, 3 * cell, cell, M.CROSS)
  kit.rect(list, x + half * cell, y + (half - 1) * cell, cell, 3 * cell, M.CROSS)
  widgets.add("minimap", x, y, w, w, { originX = ox, originY = oy, cell = cell, z = pz })
  kit.text(list, "Andar " .. tostring(pz), x + w - 2, y + w - kit.GLYPH_H - 2, 1,
    kit.alpha(kit.colors.text, 210), "right", true)
  return hits, cell
end

function M.hoverName(hits, cell, px, py)
  if type(hits) ~= "table" or not finite(px) or not finite(py) then return nil end
  local reach = (cell or 2) / 2 + 2
  local best, bestD
  for _, h in ipairs(hits) do
    local dx, dy = h.x - px, h.y - py
    local d = math.sqrt(dx * dx + dy * dy)
    if d <= reach and (not best or d < bestD or (d == bestD and h.key < best.key)) then
      best, bestD = h, d
    end
  end
  if not best then return nil end
  local names = {}
  for i, n in ipairs(best.names) do names[i] = n end
  table.sort(names)
  return table.concat(names, "\n")
end

-- Breaks one word into pieces that fit, whole UTF-8 characters, at least one per piece.
local function breakWord(word, width)
  local pieces, current = {}, ""
  for ch in word:gmatch("[%z\1-\127\194-\244][\128-\191]*") do
    if current ~= "" and kit.textWidth(current .. ch, 1) > width then
      pieces[#pieces + 1] = current
      current = ch
    else
      current = current .. ch
    end
  end
  if current ~= "" then pieces[#pieces + 1] = current end
  return pieces
end

local function wrapName(name, width, out, limit)
  local line = ""
  for word in name:gmatch("%S+") do
    if #out >= limit then return end
    if kit.textWidth(word, 1) > width then
      if line ~= "" then
        out[#out + 1] = line
        line = ""
      end
      local pieces = breakWord(word, width)
      for i = 1, #pieces - 1 do
        if #out >= limit then return end
        out[#out + 1] = pieces[i]
      end
      line = pieces[#pieces] or ""
    elseif line == "" then
      line = word
    elseif kit.textWidth(line .. " " .. word, 1) <= width then
      line = line .. " " .. word
    else
      out[#out + 1] = line
      line = word
    end
  end
  if line ~= "" and #out < limit then out[#out + 1] = line end
end

function M.drawTooltip(list, text, x, y, screen, s)
  if type(text) ~= "string" or text == "" then return end
  local sw = type(screen) == "table" and finite(screen.width) and screen.width or 0
  local sh = type(screen) == "table" and finite(screen.height) and screen.height or 0
  local pad, LINE = 7, kit.LINE
  local width = max(1, min(0.45 * sw - 2 * pad, sw - 12 - 2 * pad))
  local limit = max(1, floor((sh - 12 - 2 * pad) / LINE))
  -- One line past the limit tells whether anything was cut.
  local lines = {}
  for name in (text .. "\n"):gmatch("(.-)\n") do
    if #lines > limit then break end
    wrapName(name, width, lines, limit + 1)
  end
  if #lines == 0 then return end
  if #lines > limit then
    lines[limit + 1] = nil
    local l = lines[limit]
    while kit.textWidth(l .. "...", 1) > width and utf8.len(l) and utf8.len(l) > 1 do
      l = l:sub(1, utf8.offset(l, -1) - 1)
    end
    lines[limit] = l .. "..."
  end
  local widest = 0
  for _, l in ipairs(lines) do widest = max(widest, kit.textWidth(l, 1)) end
  local w, h = min(widest, width) + 2 * pad, #lines * LINE + 2 * pad - 4
  local tx = max(2, min(floor(x + 8), sw - w - 2))
  local ty = max(2, min(floor(y + 8), sh - h - 2))
  kit.tooltipPanel(list, tx, ty, w, h, kit.colors.accent)
  for i, l in ipairs(lines) do
    kit.text(list, l, tx + pad, ty + pad + (i - 1) * LINE, 1, kit.colors.text)
  end
end

function M.tileAt(data, px, py, widget)
  if type(data) ~= "table" or type(widget) ~= "table" then return nil end
  local cell = data.cell or 2
  local x = data.originX + floor((px - widget.x) / cell)
  local y = data.originY + floor((py - widget.y) / cell)
  return { x = whole(x), y = whole(y), z = whole(data.z) }
end

return M
