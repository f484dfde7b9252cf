-- view/ui/chat_layout.lua: pure chat text layout: item markers and log entries into
-- coloured segments, word wrapping by measured width, and hit rectangles of item names.
-- Segment {text, color, item}; span {text, x, w, color, item}; row {spans, w}.
local util = require("core.util")
local items = require("core.items")
local kit = require("view.ui.kit")

local M = {}

local ceil = math.ceil
local find, sub = string.find, string.sub

function M.itemLabel(item)
  local t = type(item) == "table" and item or {}
  local name = type(t.name) == "string" and t.name or (type(t.base) == "string" and t.base) or "?"
  return "[" .. name .. "]"
end

function M.rarityColor(rarity)
  local r = type(rarity) == "string" and rawget(items.RARITIES, rarity) or nil
  return kit.rgba((r or items.RARITIES.normal).color)
end

local function segment(text, color, item)
  return { text = text, color = color, item = item }
end

-- "[[n]]" markers (n from 0) whose item exists become item segments; others stay text.
function M.parseMarkers(text, list, color)
  local t = kit.clean(text)
  local out = util.array()
  local pos, pending = 1, {}
  local source = type(list) == "table" and list or {}
  while true do
    local s, e, digits = find(t, "%[%[(%d+)%]%]", pos)
    if not s then break end
    local n = #digits <= 6 and tonumber(digits) or nil
    local item = n and rawget(source, n + 1)
    if type(item) == "table" then
      pending[#pending + 1] = sub(t, pos, s - 1)
      local before = table.concat(pending)
      if before ~= "" then out[#out + 1] = segment(before, color) end
      pending = {}
      out[#out + 1] = segment(M.itemLabel(item), M.rarityColor(item.rarity), item)
    else
      pending[#pending + 1] = sub(t, pos, e)
    end
    pos = e + 1
  end
  pending[#pending + 1] = sub(t, pos)
  local rest = table.concat(pending)
  if rest ~= "" or #out == 0 then out[#out + 1] = segment(rest, color) end
  return out
end

local function entryCount(e)
  local c = e.count
  if not util.finite(c) or c < 1 then return 1 end
  return math.floor(c)
end

local function countText(n)
  local i = math.tointeger(n)
  if i then return tostring(i) end
  return string.format("%.0f", n)
end

-- Log text with its item entries (core.loot summarize entries) as item segments.
function M.fromEntries(text, entries, color)
  local t = kit.clean(text)
  local out = util.array()
  local pos = 1
  local list = type(entries) == "table" and entries or {}
  local i = 1
  while rawget(list, i) ~= nil do
    local e = list[i]
    if type(e) == "table" then
      local name = type(e.name) == "string" and e.name or (type(e.base) == "string" and e.base) or nil
      if name then
        local n = entryCount(e)
        local label = n > 1 and (countText(n) .. " " .. name) or name
        local s, stop = find(t, label, pos, true)
        if s then
          local tagEnd = select(2, find(t, "^ %[[^%]]*%]", stop + 1))
          if tagEnd then stop = tagEnd end
          if s > pos then out[#out + 1] = segment(sub(t, pos, s - 1), color) end
          local rarity = type(e.rarity) == "string" and e.rarity or nil
          local item = type(e.item) == "table" and e.item
            or { name = name, base = type(e.base) == "string" and e.base or nil, rarity = rarity, count = n }
          out[#out + 1] = segment(sub(t, s, stop), M.rarityColor(rarity), item)
          pos = stop + 1
        end
      end
    end
    i = i + 1
  end
  if #out == 0 then return util.array({ segment(t, color) }) end
  if pos <= #t then out[#out + 1] = segment(sub(t, pos), color) end
  return out
end

local ACCENTS = {
  ["á"] = "Á", ["à"] = "À", ["â"] = "Â", ["ã"] = "Ã", ["é"] = "É", ["ê"] = "Ê", ["í"] = "Í", ["ó"] = "Ó",
  ["ô"] = "Ô", ["õ"] = "Õ", ["ú"] = "Ú", ["ü"] = "Ü", ["ç"] = "Ç",
}

function M.upper(text)
  local t = kit.clean(text):upper()
  return (t:gsub("\195[\160-\191]", ACCENTS))
end

function M.flat(segments)
  local parts = {}
  for i, s in ipairs(type(segments) == "table" and segments or {}) do parts[i] = kit.clean(s.text) end
  return table.concat(parts)
end

-- Greedy wrap of segments into rows no wider than maxW (a character on an empty row is
-- always placed). Each span keeps its raw advance sum so its width is ceil(size x sum).
function M.wrap(segments, maxW, size)
  local s = (kit.num(size) and size > 0) and size or 1
  local limit = kit.num(maxW) and maxW or (maxW ~= maxW and -1 or math.huge)
  local rows = util.array()
  local row = { spans = util.array(), w = 0 }
  rows[1] = row
  local sums = {}  -- span -> raw advance sum
  local last, lastSeg = nil, nil

  local function newRow()
    row = { spans = util.array(), w = 0 }
    rows[#rows + 1] = row
    last, lastSeg = nil, nil
  end
  -- Width of the row after placing text of advance sum `add` from segment `seg`.
  local function widthWith(add, seg)
    if last and lastSeg == seg then return last.x + ceil(s * (sums[last] + add)) end
    return row.w + ceil(s * add)
  end
  local function place(text, add, seg, segmentValue)
    if last and lastSeg == seg then
      last.text = last.text .. text
      sums[last] = sums[last] + add
      last.w = ceil(s * sums[last])
    else
      last = { text = text, x = row.w, w = ceil(s * add), color = segmentValue.color, item = segmentValue.item }
      sums[last] = add
      lastSeg = seg
      row.spans[#row.spans + 1] = last
    end
    row.w = last.x + last.w
  end

  -- The word being read, as pieces of one or more segments: a word runs on across segment
  -- boundaries with no white space between ("ouro" and "." of "3 Moedas de ouro."), so
  -- punctuation after an item name wraps with it.
  local texts, adds, segs, values, n = {}, {}, {}, {}, 0
  -- Pieces after the first are of other segments, so each starts a span of its own.
  local function width()
    local w = widthWith(adds[1], segs[1])
    for i = 2, n do w = w + ceil(s * adds[i]) end
    return w
  end
  local function flush()
    if n == 0 then return end
    if width() > limit and #row.spans > 0 then newRow() end
    if width() <= limit then
      for i = 1, n do place(texts[i], adds[i], segs[i], values[i]) end
    else
      for i = 1, n do
        for ch in texts[i]:gmatch(kit.CHAR_PATTERN) do
          local a = kit.advance(ch)
          if widthWith(a, segs[i]) > limit and #row.spans > 0 then newRow() end
          place(ch, a, segs[i], values[i])
        end
      end
    end
    n = 0
  end

  local list = type(segments) == "table" and segments or {}
  for index, seg in ipairs(list) do
    local t = kit.clean(type(seg) == "table" and seg.text or "")
    local segValue = type(seg) == "table" and seg or {}
    for space, word in t:gmatch("(%s*)(%S*)") do
      if space ~= "" then
        flush()
        if #row.spans > 0 then
          local add = kit.sum(space)
          if widthWith(add, index) <= limit then
            place(space, add, index, segValue)
          else
            newRow()
          end
        end
      end
      if word ~= "" then
        n = n + 1
        texts[n], adds[n], segs[n], values[n] = word, kit.sum(word), index, segValue
      end
    end
  end
  flush()

  for _, r in ipairs(rows) do
    local n = #r.spans
    local span = r.spans[n]
    if span then
      local trimmed = span.text:gsub("%s+$", "")
      if trimmed ~= span.text then
        span.text = trimmed
        span.w = ceil(s * kit.sum(trimmed))
      end
      if trimmed == "" then
        r.spans[n] = nil
        local prev = r.spans[n - 1]
        r.w = prev and (prev.x + prev.w) or 0
      else
        r.w = span.x + span.w
      end
    end
  end
  return rows
end

function M.plain(rows)
  local out = util.array()
  for i, r in ipairs(type(rows) == "table" and rows or {}) do
    local parts = {}
    for k, span in ipairs(r.spans or {}) do parts[k] = span.text end
    out[i] = table.concat(parts)
  end
  return out
end

function M.hitRects(rows, x, y, rowH)
  local out = util.array()
  for i, r in ipairs(type(rows) == "table" and rows or {}) do
    local ry = y + (i - 1) * rowH
    for _, span in ipairs(r.spans or {}) do
      if span.item ~= nil then
        out[#out + 1] = { x = x + span.x, y = ry, w = span.w, h = rowH, item = span.item }
      end
    end
  end
  return out
end

function M.itemAt(rects, px, py)
  if not (kit.num(px) and kit.num(py)) then return nil end
  for _, r in ipairs(type(rects) == "table" and rects or {}) do
    if r.x <= px and px < r.x + r.w and r.y <= py and py < r.y + r.h then return r.item, r end
  end
  return nil
end

return M
