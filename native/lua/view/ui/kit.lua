-- view/ui/kit.lua: the drawing vocabulary of every UI script. Appends draw commands in UI
-- points, measures text with the host's font metrics and keeps the hit registry.
-- Every number that reaches a command is checked here, so callers may pass anything.
local util = require("core.util")
local theme = require("view.ui.theme")

local M = {}

local floor, ceil, sqrt = math.floor, math.ceil, math.sqrt
local byte, sub, find = string.byte, string.sub, string.find

-- Largest magnitude a coordinate may have; beyond it a 32-bit float loses every unit.
local LIMIT = 1e30
-- Largest span a drawing loop walks: the widest UI layer the frame check accepts.
local MAX_SPAN = 16384
local MAX_TEXT_SCALE = 16

M.GLYPH = 6
M.GLYPH_H = 7
M.LINE = 11
M.TIP_PAD = 7

local function num(v)
  return type(v) == "number" and v == v and v <= LIMIT and v >= -LIMIT
end
M.num = num

-- A count or length clamped to 0..16384; not a number reads 0.
local function span(v)
  if not num(v) or v < 0 then return 0 end
  if v > MAX_SPAN then return MAX_SPAN end
  return v
end
M.span = span

-- A fraction: NaN or not a number reads 0, anything else is clamped to 0..1.
local function fraction(f)
  if type(f) ~= "number" or f ~= f then return 0 end
  if f < 0 then return 0 end
  if f > 1 then return 1 end
  return f
end
M.fraction = fraction

-- Colours --------------------------------------------------------------------------------

-- Colours the kit made itself; they are read-only and pass through rgba unchanged.
local clean = setmetatable({}, { __mode = "k" })

local function channel(v)
  if type(v) ~= "number" or v ~= v or v < 0 then return 0 end
  if v > 255 then return 255 end
  return v
end

-- Kit colours that come back as the same table for the same value (the palettes, interned and
-- alpha colours): drawings in them may be appended again from an earlier draw.
local steady = setmetatable({}, { __mode = "k" })

local function made(r, g, b, a, once)
  local c = util.array({ r, g, b, a })
  clean[c] = true
  if not once then steady[c] = true end
  return c
end

-- One kit colour per value of whole channels, so a caller's colour table gives the same
-- read-only colour every frame instead of a fresh copy; cleared when it grows past its bound.
local interned, internedCount = {}, 0
local INTERN_CACHE = 4096
local mathType = math.type

-- The intern key of four whole channels 0..255; false for any other.
local function internKey(r, g, b, a)
  if mathType(r) ~= "integer" or mathType(g) ~= "integer" or mathType(b) ~= "integer"
      or mathType(a) ~= "integer" then
    return false
  end
  return ((r * 256 + g) * 256 + b) * 256 + a
end

local function intern(r, g, b, a)
  local key = internKey(r, g, b, a)
  if not key then return made(r, g, b, a, true) end
  local c = interned[key]
  if c then return c end
  if internedCount >= INTERN_CACHE then interned, internedCount = {}, 0 end
  c = made(r, g, b, a)
  interned[key] = c
  internedCount = internedCount + 1
  return c
end

local NO_COLOR = {}

function M.rgba(color)
  if clean[color] then return color end
  local t = type(color) == "table" and color or NO_COLOR
  local a = t[4]
  return intern(channel(t[1]), channel(t[2]), channel(t[3]), a == nil and 255 or channel(a))
end
local rgba = M.rgba

-- t[k], made empty when missing.
local function child(t, k)
  local c = t[k]
  if not c then
    c = {}
    t[k] = c
  end
  return c
end

-- Alpha variants of the kit's own colours, per colour and alpha value.
local alphas = setmetatable({}, { __mode = "k" })

function M.alpha(color, a)
  local value = (type(a) == "number" and a == a) and floor(channel(a)) or 0
  if not clean[color] then
    local c = rgba(color)
    return intern(c[1], c[2], c[3], value)
  end
  local known = child(alphas, color)
  local c = known[value]
  if not c then
    c = made(color[1], color[2], color[3], value)
    known[value] = c
  end
  return c
end
local alpha = M.alpha

-- The pixel palette as kit colours.
local P = {}
for _, k in ipairs(util.keys(theme.pixel)) do
  local c = theme.pixel[k]
  P[k] = made(c[1], c[2], c[3], c[4])
end
util.setOrder(P, util.keys(theme.pixel))
M.pixel = P
M.palette = theme.colors

local function role(c, a) return made(c[1], c[2], c[3], a or 255) end
M.colors = util.object({
  ink = role(P.inset), well = role(P.inset), inkSoft = role(P.crypt, 225),
  edge = role(P.line), line = role(P.line), stone = role(P.lineStrong), strong = role(P.lineStrong),
  light = role(P.ash), muted = role(P.ash), shade = role(P.void, 170),
  text = role(P.bone), bone = role(P.bone), subtle = role(P.dust),
  accent = role(P.glare), danger = role(P.glare), focus = role(P.glare), ok = role(P.moss),
  health = role(theme.colors.health), mana = role(theme.colors.mana),
  xp = role(P.gold), gold = role(P.gold), track = role(P.void, 140),
  mod = made(136, 136, 255, 255), flavor = made(175, 96, 37, 255),
  raised = role(P.tomb), crypt = role(P.crypt), outline = role(P.outline), blood = role(P.blood),
  gore = role(P.gore),
})
local C = M.colors

M.tones = util.object({
  hp = util.array({ made(208, 4, 12, 255), made(128, 4, 10, 255) }),
  mp = util.array({ made(129, 169, 198, 255), made(80, 116, 148, 255) }),
  xp = util.array({ C.gold, made(160, 118, 48, 255) }),
})

local WHITE = made(255, 255, 255, 255)
local BLACK = made(0, 0, 0, 255)
M.WHITE = WHITE

-- Pixel grids ----------------------------------------------------------------------------

M.GEAR = util.array({
  "....###....", ".##.###.##.", ".#########.", "..##...##..", "###.....###", "###.....###",
  "###.....###", "..##...##..", ".#########.", ".##.###.##.", "....###....",
})

M.SKULL = util.array({
  "..#####..", ".#######.", "#########", "##..#..##", "##..#..##", ".###.###.", "..#####..", "..#.#.#..",
})

M.FEET = util.array({
  ".##......", "####.....", "####..##.", "####.####", ".##..####", ".....####", ".##...##.",
  "####.....", "####.....", ".##......",
})

M.SKULL_SMALL = util.array({ ".###.", "#####", "#.#.#", ".###.", ".#.#." })

M.TICK = util.array({
  ".........#", "........##", "#......##.", "##....##..", ".##..##...", "..####....", "...##.....",
})

M.ICONS = util.object({
  user = util.array({
    "............", "....####....", "...######...", "...######...", "...######...", "....####....",
    "............", "..########..", ".##########.", ".##########.", ".##########.", "............",
  }),
  users = util.array({
    "............", "..###..###..", ".#####.####.", ".#####.####.", "..###..###..", "............",
    "#####.#####.", "#####.#####.", "#####.#####.", "#####.#####.", "............", "............",
  }),
  book = util.array({
    "............", ".####..####.", "#....##....#", "#.##.##.##.#", "#....##....#", "#.##.##.##.#",
    "#....##....#", "#.##.##.##.#", "#....##....#", ".####..####.", ".....##.....", "............",
  }),
  scroll = util.array({
    "............", "..########..", ".#........#.", "..#.####.#..", "..#......#..", "..#.####.#..",
    "..#......#..", "..#.###..#..", "..#......#..", ".#........#.", "..########..", "............",
  }),
  sword = util.array({
    "..........##", ".........###", "........###.", ".......###..", "......###...", ".....###....",
    "#...###.....", ".#####......", "..###.......", ".##.#.......", "##...#......", "#...........",
  }),
  skull = util.array({
    "............", "...######...", "..########..", ".##########.", ".##..##..##.", ".##..##..##.",
    ".##########.", "..####.###..", "...######...", "...#.##.#...", "...######...", "............",
  }),
  key = util.array({
    "............", ".####.......", "##..##......", "#....#......", "##..########", ".####...#.#.",
    "........#.#.", "............", "............", "............", "............", "............",
  }),
  bag = util.array({
    "............", "....####....", "...#....#...", "....####....", "...######...", "..########..",
    ".##########.", ".####..####.", ".##########.", ".##########.", "..########..", "............",
  }),
  flame = util.array({
    ".....#......", ".....##.....", "....###.....", "....####....", "...#####.#..", "..########..",
    "..###.####..", ".###..#####.", ".###...####.", ".####..####.", "..########..", "...######...",
  }),
  eye = util.array({
    "............", "............", "....####....", "..##....##..", ".#...##...#.", "#...####...#",
    "#...####...#", ".#...##...#.", "..##....##..", "....####....", "............", "............",
  }),
  shield = util.array({
    "............", ".##########.", ".#...##...#.", ".#...##...#.", ".##########.", ".#...##...#.",
    ".#...##...#.", "..#..##..#..", "..#..##..#..", "...#.##.#...", "....####....", ".....##.....",
  }),
  close = util.array({
    "............", ".##......##.", ".###....###.", "..###..###..", "...######...", "....####....",
    "....####....", "...######...", "..###..###..", ".###....###.", ".##......##.", "............",
  }),
})
M.ICONS.item = M.ICONS.user
M.ICONS.magic = M.ICONS.scroll
M.ICONS.attack = M.ICONS.sword
M.ICONS.go = M.ICONS.key
M.ICONS.gear = M.GEAR

-- Module state ---------------------------------------------------------------------------

local advances = nil   -- character -> advance, only finite positive ones
local fallback = 6     -- advance of a character the table lacks ("?"'s, else GLYPH)
local catalog = nil
local uvCache = {}
local pointer = nil
M.pressed = nil

-- Sums of advances per text; cleared when the font changes or it grows past its bound.
local sums, sumCount = {}, 0
local SUM_CACHE = 16384

function M.setFont(metrics)
  sums, sumCount = {}, 0
  local adv = type(metrics) == "table" and metrics.advances
  if type(adv) ~= "table" then
    advances = nil
    M.GLYPH, M.GLYPH_H = 6, 7
    fallback = M.GLYPH
    return
  end
  advances = {}
  for k, v in pairs(adv) do
    if type(k) == "string" and util.finite(v) and v > 0 then advances[k] = v end
  end
  local cap = metrics.capHeight
  if util.finite(cap) and cap > 0 then M.GLYPH_H = floor(cap + 0.5) end
  if advances.n then M.GLYPH = advances.n end
  fallback = advances["?"] or M.GLYPH
end

function M.setCatalog(value)
  catalog = type(value) == "table" and value or nil
  uvCache = {}
end

function M.catalog() return catalog end

function M.setPointer(p)
  if type(p) == "table" and num(p.x) and num(p.y) then
    pointer = { x = p.x, y = p.y }
  else
    pointer = nil
  end
end

function M.pointer() return pointer end

function M.setPressed(id) M.pressed = id end

function M.unit() return 1 end

function M.hovered(x, y, w, h)
  if not pointer or not (num(x) and num(y) and num(w) and num(h)) then return false end
  local px, py = pointer.x, pointer.y
  return x <= px and px < x + w and y <= py and py < y + h
end
local hovered = M.hovered

-- UTF-8 ----------------------------------------------------------------------------------

local CHAR = "[%z\1-\127\194-\244][\128-\191]*"
local POS_CHAR = "()(" .. CHAR .. ")"
M.CHAR_PATTERN = CHAR

-- Cleaned forms of strings already seen; cleared when it grows past its bound.
local cleaned, cleanedCount = {}, 0
local CLEAN_CACHE = 16384

local function remember(s, t)
  if cleanedCount >= CLEAN_CACHE then cleaned, cleanedCount = {}, 0 end
  cleaned[s] = t
  cleanedCount = cleanedCount + 1
  return t
end

-- The text with every byte that starts no valid character replaced by "?", as it draws.
function M.clean(s)
  local known = cleaned[s]
  if known then return known end
  if type(s) ~= "string" then
    if type(s) == "number" and s == s then return tostring(s) end
    return ""
  end
  if utf8.len(s) then return remember(s, s) end
  local out, i, n = {}, 1, #s
  while i <= n do
    local len, bad = utf8.len(s, i)
    if len then
      out[#out + 1] = sub(s, i)
      break
    end
    out[#out + 1] = sub(s, i, bad - 1)
    out[#out + 1] = "?"
    i = bad + 1
  end
  return remember(s, table.concat(out))
end
local cleanText = M.clean

-- Characters of a valid text.
function M.length(s)
  return utf8.len(cleanText(s)) or 0
end

-- The first n characters of a valid text.
function M.head(s, n)
  if n <= 0 then return "" end
  local stop = utf8.offset(s, n + 1)
  if not stop then return s end
  return sub(s, 1, stop - 1)
end

-- The last n characters of a valid text.
function M.tail(s, n)
  if n <= 0 then return "" end
  local start = utf8.offset(s, -n)
  if not start then return s end
  return sub(s, start)
end

-- Measuring ------------------------------------------------------------------------------

-- The advance of one character, in body units at size 1.
function M.advance(ch)
  if advances then return advances[ch] or fallback end
  if ch == " " then return 4 end
  return M.GLYPH
end
local advance = M.advance

-- Sum of the advances of a text's characters (invalid bytes as "?").
function M.sum(s)
  local total = sums[s]
  if total then return total end
  local t = cleanText(s)
  total = 0
  if advances then
    local adv, fb = advances, fallback
    if not find(t, "[\128-\255]") then
      for i = 1, #t do
        total = total + (adv[sub(t, i, i)] or fb)
      end
    else
      for ch in t:gmatch(CHAR) do total = total + (adv[ch] or fb) end
    end
  else
    for ch in t:gmatch(CHAR) do total = total + advance(ch) end
  end
  if type(s) == "string" then
    if sumCount >= SUM_CACHE then sums, sumCount = {}, 0 end
    sums[s] = total
    sumCount = sumCount + 1
  end
  return total
end
local sumOf = M.sum

local function sizeOf(size)
  if size == nil then return 1 end
  if num(size) then return size end
  return nil
end

-- The size of a control: a usable text scale, else 1.
local function controlSize(size)
  if num(size) and size > 0 and size <= MAX_TEXT_SCALE then return size end
  return 1
end

function M.textWidth(text, size)
  local s = sizeOf(size)
  if not s then return 0 end
  local w = ceil(s * sumOf(text))
  return w
end
local textWidth = M.textWidth

-- Longest prefix + "..." (or the given mark) that fits, measured in one pass over the prefix
-- sums.
function M.fit(text, width, size, mark)
  local t = cleanText(text)
  local s = sizeOf(size) or 1
  if not num(width) then return t end
  if ceil(s * sumOf(t)) <= width then return t end
  mark = type(mark) == "string" and mark or "..."
  local markW = 0
  for ch in mark:gmatch(CHAR) do markW = markW + advance(ch) end
  local total, best = 0, nil
  for pos, ch in t:gmatch(POS_CHAR) do
    total = total + advance(ch)
    if ceil(s * (total + markW)) <= width then
      best = pos + #ch - 1
    else
      break
    end
  end
  if not best then return t end
  return sub(t, 1, best) .. mark
end

-- Greedy word wrap on white space; a word wider than the width keeps a line of its own.
function M.wrap(text, width, size)
  local lines = util.array()
  local t = cleanText(text)
  local s = sizeOf(size) or 1
  local limit = num(width) and width or math.huge
  local space = advance(" ")
  local line, lineSum = nil, 0
  for word in t:gmatch("%S+") do
    local ws = sumOf(word)
    if line == nil then
      line, lineSum = word, ws
    elseif ceil(s * (lineSum + space + ws)) <= limit then
      line, lineSum = line .. " " .. word, lineSum + space + ws
    else
      lines[#lines + 1] = line
      line, lineSum = word, ws
    end
  end
  if line then lines[#lines + 1] = line end
  return lines
end

-- Primitives -----------------------------------------------------------------------------

-- Drawings are appended again from an earlier draw for arguments that give the same command
-- fields.
local same = util.identicalNumber

-- Boxes, wells and outlines in steady colours, appended again from an earlier draw with the
-- same arguments: the HUD and its windows draw the same ones every frame, and no caller changes
-- a command once it is in a list. Slots by kind, colours and a number made of the rectangle
-- (a slot holds one shape; the rectangle is compared in full); cleared past its bound.
local shapes, shapeCount = {}, 0
local SHAPE_CACHE = 4096
local NONE = {}

local function shapeSlots(kind, a, b)
  b = b or NONE
  if not steady[a] or (b ~= NONE and not steady[b]) then return nil end
  return child(child(child(shapes, kind), a), b)
end

local function shapeKey(x, y, w, h) return ((x * 8192 + y) * 8192 + w) * 8192 + h end

-- Appends the shape kept in its slot and answers true when the slot holds this rectangle.
local function recallShape(list, slots, key, x, y, w, h, flag)
  local e = slots[key]
  if e and e[5] == flag and same(e[1], x) and same(e[2], y) and same(e[3], w) and same(e[4], h) then
    local cmds, n = e[6], #list
    for i = 1, #cmds do list[n + i] = cmds[i] end
    return true
  end
  return false
end

-- Keeps what the draw appended from index first on.
local function keepShape(list, first, slots, key, x, y, w, h, flag)
  local cmds = {}
  for i = first, #list do cmds[#cmds + 1] = list[i] end
  if slots[key] == nil then
    if shapeCount >= SHAPE_CACHE then
      shapes, shapeCount = {}, 0
      return
    end
    shapeCount = shapeCount + 1
  end
  slots[key] = { x, y, w, h, flag, cmds }
end

-- The checks of num() written out: this runs for most commands of a frame.
local function rect(list, x, y, w, h, color)
  if type(x) ~= "number" or type(y) ~= "number" or type(w) ~= "number" or type(h) ~= "number"
      or not (x <= LIMIT and x >= -LIMIT and y <= LIMIT and y >= -LIMIT
        and w > 0 and w <= LIMIT and h > 0 and h <= LIMIT) then
    return false
  end
  list[#list + 1] = { kind = "rect", x = x, y = y, w = w, h = h, color = clean[color] and color or rgba(color) }
  return true
end
M.rect = rect

local function frame(list, x, y, w, h, color)
  if not (num(x) and num(y) and num(w) and num(h)) then return end
  local c = rgba(color)
  local slots = shapeSlots("frame", c)
  local key = slots and shapeKey(x, y, w, h)
  if slots and recallShape(list, slots, key, x, y, w, h, true) then return end
  local first = #list + 1
  rect(list, x, y, w, 1, c)
  rect(list, x, y + h - 1, w, 1, c)
  rect(list, x, y + 1, 1, h - 2, c)
  rect(list, x + w - 1, y + 1, 1, h - 2, c)
  if slots then keepShape(list, first, slots, key, x, y, w, h, true) end
end
M.frame = frame

-- Texts in steady colours appended again from their last draw at the same place, size and
-- colour: most of a HUD's texts repeat every frame. A text gets slots the second time it is
-- drawn, and stops getting new ones once it misses far more than it hits (a fading or moving
-- text), so texts that change every frame cost about what they did; cleared past their bound.
local texts, textCount, glimpsed, glimpseCount = {}, 0, {}, 0
local TEXT_CACHE, TEXT_SLOTS = 4096, 8

local function keepText(t, slots, list, first, x, y, s, c, shadow)
  if not slots then
    if not glimpsed[t] then
      if glimpseCount >= TEXT_CACHE then glimpsed, glimpseCount = {}, 0 end
      glimpsed[t] = true
      glimpseCount = glimpseCount + 1
      return
    end
    if textCount >= TEXT_CACHE then texts, textCount = {}, 0 end
    slots = { hits = 0, misses = 0 }
    texts[t] = slots
    textCount = textCount + 1
  elseif slots.off then
    return
  else
    local misses = slots.misses + 1
    slots.misses = misses
    if misses > 2 * slots.hits + TEXT_SLOTS then
      slots.off = true
      return
    end
  end
  local cmds = {}
  for i = first, #list do cmds[#cmds + 1] = list[i] end
  if #slots >= TEXT_SLOTS then table.remove(slots, 1) end
  slots[#slots + 1] = { x, y, s, c, shadow, cmds }
end

local function text(list, str, x, y, size, color, align, shadow)
  local s = size == nil and 1 or size
  if type(s) ~= "number" or type(x) ~= "number" or type(y) ~= "number"
      or not (s > 0 and s <= MAX_TEXT_SCALE and x <= LIMIT and x >= -LIMIT and y <= LIMIT and y >= -LIMIT) then
    return 0
  end
  local t = cleanText(str)
  if t == "" then return 0 end
  local width = ceil(s * sumOf(t))
  if align == "center" then
    x = x - width / 2
  elseif align == "right" then
    x = x - width
  end
  x, y = floor(x), floor(y)
  local c = color == nil and C.text or (clean[color] and color or rgba(color))
  shadow = shadow and true or false
  local slots = steady[c] and texts[t]
  if slots then
    for i = 1, #slots do
      local e = slots[i]
      if e[4] == c and e[5] == shadow and same(e[1], x) and same(e[2], y) and same(e[3], s) then
        local cmds, n = e[6], #list
        for k = 1, #cmds do list[n + k] = cmds[k] end
        slots.hits = slots.hits + 1
        return width
      end
    end
  end
  local first = #list + 1
  if shadow then
    list[#list + 1] = {
      kind = "text", font = "ui", text = t, x = x + s, y = y + s, scale = s,
      color = alpha(BLACK, c[4] * 0.8), shadow = true,
    }
  end
  list[#list + 1] = { kind = "text", font = "ui", text = t, x = x, y = y, scale = s, color = c }
  if steady[c] then keepText(t, slots, list, first, x, y, s, c, shadow) end
  return width
end
M.text = text

local function subField(sr, key, index)
  local v = sr[key]
  if v == nil then v = sr[index] end
  return v
end

function M.sprite(list, id, x, y, w, h, color, subRect)
  if type(x) ~= "number" or type(y) ~= "number" or type(w) ~= "number" or type(h) ~= "number"
      or not (x <= LIMIT and x >= -LIMIT and y <= LIMIT and y >= -LIMIT
        and w > 0 and w <= LIMIT and h > 0 and h <= LIMIT) then
    return false
  end
  local uv = subRect == nil and uvCache[id]
  if not uv then
    local cat = catalog
    local atlas = cat and type(cat.atlas) == "table" and cat.atlas
    local sprites = cat and type(cat.sprites) == "table" and cat.sprites
    local cell = sprites and type(id) == "string" and sprites[id]
    if type(cell) ~= "table" then return false end
    local aw, ah = atlas and atlas.width, atlas and atlas.height
    if not (num(aw) and num(ah)) or aw <= 0 or ah <= 0 then return false end
    local cx, cy = cell.x, cell.y
    local cw, ch = cell.w, cell.h
    if cw == nil then cw = 16 end
    if ch == nil then ch = 16 end
    if not (num(cx) and num(cy) and num(cw) and num(ch)) or cw <= 0 or ch <= 0 then return false end
    if cx < 0 or cy < 0 or cx + cw > aw or cy + ch > ah then return false end
    local sx, sy, sw, sh = 0, 0, cw, ch
    if type(subRect) == "table" then
      local a, b = subField(subRect, "sx", 1), subField(subRect, "sy", 2)
      local c, d = subField(subRect, "sw", 3), subField(subRect, "sh", 4)
      if not (num(a) and num(b) and num(c) and num(d)) then return false end
      sx = math.min(math.max(a, 0), cw)
      sy = math.min(math.max(b, 0), ch)
      sw = math.min(math.max(c, 0), cw - sx)
      sh = math.min(math.max(d, 0), ch - sy)
      if sw <= 0 or sh <= 0 then return false end
    end
    local u0, v0 = (cx + sx) / aw, (cy + sy) / ah
    local u1, v1 = (cx + sx + sw) / aw, (cy + sy + sh) / ah
    uv = util.array({ u0, v0, u1, v0, u0, v1, u1, v1 })
    if subRect == nil then uvCache[id] = uv end
  end
  list[#list + 1] = {
    kind = "sprite", sprite = id, x = x, y = y, w = w, h = h, uv = uv,
    color = color == nil and WHITE or (clean[color] and color or rgba(color)),
  }
  return true
end

-- Horizontal runs of a grid, cached per grid table: {row, first column, length, char}.
local runCache = setmetatable({}, { __mode = "k" })
local function runsOf(rows)
  local runs = runCache[rows]
  if runs then return runs end
  runs = {}
  local r = 1
  while type(rows[r]) == "string" and r <= MAX_SPAN do
    local row = rows[r]
    local n = math.min(#row, MAX_SPAN)
    local i = 1
    while i <= n do
      local ch = sub(row, i, i)
      local j = i
      while j < n and sub(row, j + 1, j + 1) == ch do j = j + 1 end
      if ch ~= "." and ch ~= " " then runs[#runs + 1] = { r, i, j - i + 1, ch, n } end
      i = j + 1
    end
    r = r + 1
  end
  runCache[rows] = runs
  return runs
end

-- A pixel scale: below 1 or not finite counts as 1; above 16384 (wider than any layer, and
-- an integer one would overflow when multiplied) as 16384.
local function pixelScale(v)
  if not num(v) or v < 1 then return 1 end
  if v > MAX_SPAN then return MAX_SPAN end
  return v
end
M.pixelScale = pixelScale

-- The rectangles of the last few draws of each grid in a steady colour, appended again for the
-- same place, scale and colour: no caller changes a command once it is in a list.
local pixelDraws = setmetatable({}, { __mode = "k" })
local PIXEL_DRAWS = 8

function M.pixels(list, rows, x, y, scale, color)
  if type(rows) ~= "table" or not (num(x) and num(y)) then return end
  local s = num(scale) and scale or 1
  local c = rgba(color)
  local stable = steady[c]
  local draws = stable and pixelDraws[rows]
  if draws then
    for i = 1, #draws do
      local d = draws[i]
      if d.c == c and same(d.x, x) and same(d.y, y) and same(d.s, s) then
        local cmds, n = d.cmds, #list
        for k = 1, #cmds do list[n + k] = cmds[k] end
        return
      end
    end
  elseif stable then
    draws = {}
    pixelDraws[rows] = draws
  end
  local first = #list + 1
  local runs = runsOf(rows)
  for k = 1, #runs do
    local run = runs[k]
    if run[4] == "#" then
      rect(list, x + (run[2] - 1) * s, y + (run[1] - 1) * s, run[3] * s, s, c)
    end
  end
  if not draws then return end
  local cmds = {}
  for k = first, #list do cmds[#cmds + 1] = list[k] end
  if #draws >= PIXEL_DRAWS then table.remove(draws, 1) end
  draws[#draws + 1] = { x = x, y = y, s = s, c = c, cmds = cmds }
end

function M.art(list, rows, palette, x, y, scale, flip, alphaValue)
  if type(rows) ~= "table" or type(palette) ~= "table" or not (num(x) and num(y)) then return end
  local s = num(scale) and scale or 1
  local colors = {}
  local runs = runsOf(rows)
  for k = 1, #runs do
    local run = runs[k]
    local ch = run[4]
    local c = colors[ch]
    if c == nil then
      local p = palette[ch]
      if type(p) == "table" then
        c = alphaValue ~= nil and alpha(p, alphaValue) or rgba(p)
      else
        c = false
      end
      colors[ch] = c
    end
    if c then
      local col = run[2]
      if flip then col = run[5] - (run[2] + run[3] - 1) + 1 end
      rect(list, x + (col - 1) * s, y + (run[1] - 1) * s, run[3] * s, s, c)
    end
  end
end

function M.disc(list, cx, cy, r, color)
  if not (num(cx) and num(cy) and num(r)) then return end
  r = span(r)
  local c = rgba(color)
  local step = math.max(1, r // 24)
  local dy = -r
  while dy <= r do
    local half = floor(sqrt(math.max(0, r * r - dy * dy)))
    rect(list, cx - half, cy + dy, 2 * half, step, c)
    dy = dy + step
  end
end

-- Surfaces -------------------------------------------------------------------------------

local function box4(x, y, w, h)
  if not (num(x) and num(y) and num(w) and num(h)) then return nil end
  return floor(x), floor(y), floor(w), floor(h)
end

-- A box from its parts: edge and face are kit colours already, flat skips the relief.
local function surface(list, x, y, w, h, edge, face, flat)
  x, y, w, h = box4(x, y, w, h)
  if not x then return end
  if w < 4 or h < 4 then
    rect(list, x, y, w, h, edge)
    return
  end
  flat = flat and true or false
  local slots = shapeSlots("surface", edge, face)
  local key = slots and shapeKey(x, y, w, h)
  if slots and recallShape(list, slots, key, x, y, w, h, flat) then return end
  local first = #list + 1
  rect(list, x + 1, y, w - 2, 1, edge)
  rect(list, x + 1, y + h - 1, w - 2, 1, edge)
  rect(list, x, y + 1, 1, h - 2, edge)
  rect(list, x + w - 1, y + 1, 1, h - 2, edge)
  rect(list, x + 1, y + 1, w - 2, h - 2, face)
  if not flat then
    rect(list, x + 1, y + 1, w - 2, 1, P.tomb)
    rect(list, x + 1, y + h - 2, w - 2, 1, P.inset)
  end
  if slots then keepShape(list, first, slots, key, x, y, w, h, flat) end
end

-- The face of a box: the colour (the crypt stone if nil) at an alpha if one is given.
local function faceOf(face, a)
  if not face then face = P.crypt end
  if a ~= nil then return alpha(face, a) end
  return rgba(face)
end

local function box(list, x, y, w, h, o)
  o = type(o) == "table" and o or {}
  local edge = o.edge ~= nil and rgba(o.edge) or (o.strong and C.strong or C.line)
  surface(list, x, y, w, h, edge, faceOf(o.face, o.alpha), o.flat)
end
M.box = box

function M.well(list, x, y, w, h, edge)
  x, y, w, h = box4(x, y, w, h)
  if not x then return end
  if edge ~= nil then edge = rgba(edge) end
  local slots = shapeSlots("well", P.inset, edge)
  local key = slots and shapeKey(x, y, w, h)
  if slots and recallShape(list, slots, key, x, y, w, h, true) then return end
  local first = #list + 1
  rect(list, x, y, w, h, P.inset)
  rect(list, x, y, w, 1, P.outline)
  rect(list, x, y + 1, 1, h - 1, P.outline)
  rect(list, x + 1, y + h - 1, w - 1, 1, P.tomb)
  rect(list, x + w - 1, y + 1, 1, h - 2, P.tomb)
  if edge ~= nil then frame(list, x, y, w, h, edge) end
  if slots then keepShape(list, first, slots, key, x, y, w, h, true) end
end
local well = M.well

function M.panel(list, x, y, w, h, strong)
  surface(list, x, y, w, h, strong == true and C.strong or C.line, P.crypt)
end
local panel = M.panel

function M.nine(list, style, x, y, w, h, color)
  if style == "stone" then
    local a = nil
    if color ~= nil then
      local c = rgba(color)
      if c[4] < 255 then a = c[4] end
    end
    surface(list, x, y, w, h, P.outline, faceOf(P.stone2, a))
  elseif style == "scroll" then
    well(list, x, y, w, h)
  else
    surface(list, x, y, w, h, C.line, P.crypt)
  end
end

function M.bar(list, x, y, w, h, f, color)
  if not (num(x) and num(y) and num(w) and num(h)) then return end
  f = fraction(f)
  rect(list, x, y, w, h, P.inset)
  if h >= 3 then rect(list, x, y, w, 1, P.outline) end
  rect(list, x, y, floor(w * f + 0.5), h, color)
end

function M.statBar(list, x, y, w, h, f, tone, label, size)
  if not (num(x) and num(y) and num(w) and num(h)) then return end
  f = fraction(f)
  surface(list, x, y, w, h, P.outline, P.inset, true)
  local fill = floor((w - 2) * f + 0.5)
  local top = ceil((h - 2) / 2)
  local t = type(tone) == "table" and tone or M.tones.hp
  rect(list, x + 1, y + 1, fill, top, t[1])
  rect(list, x + 1, y + 1 + top, fill, h - 2 - top, t[2])
  if label ~= nil then
    local s = controlSize(size)
    text(list, label, x + w / 2, y + 1 + floor((h - 2 - M.GLYPH_H * s) / 2), s, C.text, "center", true)
  end
end

function M.divider(list, x, y, w, color)
  if not (num(x) and num(y) and num(w)) then return end
  w = span(w)
  local c = rgba(color)
  local mid = x + w // 2
  -- Dashes counted from the width: far from 0, x + 3 can equal x.
  -- x and y passed the checks and w is at most 16384, so every dash is a valid rect.
  for i = 0, (w - 2) // 3 do
    local px = x + 3 * i
    if px + 2 < mid - 3 or px > mid + 3 then
      list[#list + 1] = { kind = "rect", x = px, y = y, w = 2, h = 1, color = c }
    end
  end
  rect(list, mid - 1, y - 1, 3, 3, c)
  rect(list, mid, y, 1, 1, P.inset)
end

function M.tooltipPanel(list, x, y, w, h, accent)
  surface(list, x, y, w, h, alpha(accent, 235), alpha(P.void, 246))
  if num(x) and num(y) and num(w) and num(h) then
    frame(list, x + 2, y + 2, w - 4, h - 4, alpha(P.line, 150))
  end
end

local RED, YELLOW, GREEN = { 226, 62, 54 }, { 240, 200, 70 }, { 96, 204, 92 }
function M.healthColor(f)
  f = fraction(f)
  local a, b, t
  if f < 0.5 then
    a, b, t = RED, YELLOW, f / 0.5
  else
    a, b, t = YELLOW, GREEN, (f - 0.5) / 0.5
  end
  local function mix(i) return floor(a[i] + (b[i] - a[i]) * t + 0.5) end
  return made(mix(1), mix(2), mix(3), 255, true)
end

-- Hit registry ---------------------------------------------------------------------------

function M.widgets()
  local reg = { list = util.array() }
  function reg.add(id, x, y, w, h, data)
    local entry = { id = id, x = x, y = y, w = w, h = h, data = data }
    reg.list[#reg.list + 1] = entry
    return entry
  end
  function reg.hit(px, py)
    if not (num(px) and num(py)) then return nil end
    local list = reg.list
    for i = #list, 1, -1 do
      local e = list[i]
      local x, y, w, h = e.x, e.y, e.w, e.h
      if num(x) and num(y) and num(w) and num(h) and w > 0 and h > 0
          and x <= px and px < x + w and y <= py and py < y + h then
        return e
      end
    end
    return nil
  end
  return reg
end

local function register(widgets, id, x, y, w, h, data)
  if type(widgets) == "table" and type(widgets.add) == "function" then
    return widgets.add(id, x, y, w, h, data)
  end
end
M.register = register

-- Controls -------------------------------------------------------------------------------

local FACES = {
  stone = { P.stone2, P.stone3, P.stone3, P.stone1, P.bone },
  primary = { P.blood, P.bloodHover, made(208, 4, 12, 255), P.gore, P.bone },
  danger = { P.abyss, P.gore, P.clot, P.outline, P.glare },
  disabled = { P.stone1, P.stone1, P.stone2, P.inset, P.dust },
}
FACES.active = FACES.primary
M.FACES = FACES

function M.button(list, widgets, id, x, y, w, h, label, size, style, disabled)
  x, y, w, h = box4(x, y, w, h)
  if not x then return end
  local s = controlSize(size)
  local hover = not disabled and hovered(x, y, w, h)
  local down = not disabled and id ~= nil and M.pressed == id
  local labelY = y + (h - M.GLYPH_H * s) / 2
  if style == "ghost" or style == "outline" then
    if style == "ghost" then
      if hover then rect(list, x, y, w, h, P.tomb) end
    else
      rect(list, x, y, w, h, hover and P.tomb or P.crypt)
      frame(list, x, y, w, h, hover and P.glare or P.lineStrong)
    end
    if label ~= nil then text(list, label, x + w / 2, labelY, s, hover and C.text or C.muted, "center") end
  else
    local f = FACES[disabled and "disabled" or style] or FACES.stone
    local lit = hover or down
    surface(list, x, y, w, h, lit and f[2] or P.outline, lit and f[2] or f[1], true)
    local sink = 0
    if down then
      rect(list, x + 1, y + 1, w - 2, 1, f[4])
      sink = 1
    else
      local relief = h >= 16 and 2 or 1
      rect(list, x + 1, y + 1, w - 2, 1, f[3])
      rect(list, x + 1, y + h - 1 - relief, w - 2, relief, f[4])
    end
    if h >= 16 then labelY = labelY - 0.5 end
    if label ~= nil then text(list, label, x + w / 2, labelY + sink, s, f[5], "center") end
  end
  if not disabled then register(widgets, id, x, y, w, h) end
end
local button = M.button

function M.slotButton(list, x, y, size, rows, pxScale, active, pressed, alphaValue)
  x, y, size = box4(x, y, size, size)
  if not x then return end
  local a = alphaValue == nil and 255 or alphaValue
  local f = active and FACES.primary or FACES.stone
  local lit = pressed or hovered(x, y, size, size)
  surface(list, x, y, size, size, P.outline, faceOf(lit and f[2] or f[1], a), true)
  if not pressed then
    rect(list, x + 1, y + 1, size - 2, 1, alpha(f[3], a))
    rect(list, x + 1, y + size - 2, size - 2, 1, alpha(f[4], a))
  end
  if type(rows) == "table" and type(rows[1]) == "string" then
    local px = math.max(1, num(pxScale) and floor(pxScale) or 1)
    local gw, gh = #rows[1] * px, span(#rows) * px
    local gx = x + (size - gw) // 2
    local gy = y + (size - gh) // 2 + (pressed and px // 2 or 0)
    M.pixels(list, rows, gx, gy, px, alpha(active and P.bone or P.ash, a))
  end
end

function M.iconButton(list, widgets, id, icon, x, y, scale, label, pressed, alphaValue)
  if not (num(x) and num(y)) then return end
  local sc = pixelScale(scale)
  local side = 16 * sc
  M.slotButton(list, x, y, side, M.ICONS[icon], sc, pressed, id ~= nil and M.pressed == id, alphaValue)
  local h = side
  if label ~= nil then
    local c = alphaValue == nil and C.text or alpha(C.text, alphaValue)
    text(list, label, x + side / 2, y + side + 2, 1, c, "center", alphaValue == nil)
    h = side + M.LINE + 2
  end
  register(widgets, id, floor(x), floor(y), side, h)
end

function M.field(list, widgets, id, x, y, w, h, label, value, size, focused, secret, clockMs, opts)
  x, y, w, h = box4(x, y, w, h)
  if not x then return end
  opts = type(opts) == "table" and opts or {}
  local s = controlSize(size)
  if label ~= nil then
    text(list, label, x, y - M.GLYPH_H * s - 3 * s, s, focused and C.text or C.muted)
  end
  well(list, x, y, w, h)
  if opts.error then
    frame(list, x, y, w, h, P.flare)
  elseif focused then
    frame(list, x, y, w, h, P.glare)
  end
  local v = cleanText(value)
  local count = utf8.len(v) or 0
  if secret then v = string.rep("*", span(count)) end
  local room = span((w - 10 * s) // (M.GLYPH * s))
  local shown = M.tail(v, math.max(1, room))
  local ty = y + (h - M.GLYPH_H * s) / 2
  local tx = x + 5 * s
  local width = 0
  if shown ~= "" then
    width = text(list, shown, tx, ty, s, C.text)
  elseif opts.placeholder ~= nil then
    text(list, opts.placeholder, tx, ty, s, alpha(P.dust, 200))
  end
  if focused and num(clockMs) and (clockMs // 500) % 2 == 0 then
    rect(list, floor(tx) + width + s, floor(ty) - s, s, M.GLYPH_H * s + 2 * s, P.bone)
  end
  if opts.error and opts.error ~= true then
    text(list, opts.error, x, y + h + 3 * s, s, C.danger)
  end
  register(widgets, id, x, y, w, h)
end

function M.checkbox(list, widgets, id, x, y, w, label, checked, size)
  local s = controlSize(size)
  if not (num(x) and num(y) and num(w)) then return 16 * s end
  x, y, w = floor(x), floor(y), floor(w)
  local rowH = 16 * s
  if hovered(x, y, w, rowH) then rect(list, x, y, w, rowH, P.tomb) end
  local side = 11 * s
  local sx, sy = x + floor((16 * s - side) / 2), y + floor((rowH - side) / 2)
  if checked then
    surface(list, sx, sy, side, side, P.outline, P.blood, true)
    M.pixels(list, M.TICK, sx + floor((side - 10 * s) / 2), sy + floor((side - 7 * s) / 2), s, P.bone)
  else
    well(list, sx, sy, side, side, P.lineStrong)
  end
  if label ~= nil then
    text(list, label, x + 20 * s, y + (rowH - M.GLYPH_H * s) / 2, s, C.text)
  end
  register(widgets, id, x, y, w, rowH)
  return rowH
end

function M.segmented(list, widgets, idPrefix, x, y, w, h, options, selected, size)
  if type(options) ~= "table" or not (num(x) and num(w)) then return end
  local count = math.min(#options, MAX_SPAN)
  if count == 0 then return end
  local s = controlSize(size)
  local gap = 2 * s
  local bw = floor((w - gap * (count - 1)) / count)
  local prefix = type(idPrefix) == "string" and idPrefix or ""
  for i = 1, count do
    local o = options[i]
    if type(o) == "table" then
      local oid = tostring(o.id)
      button(list, widgets, prefix .. oid, x + (i - 1) * (bw + gap), y, bw, h, o.label, s,
        o.id == selected and "primary" or "stone")
    end
  end
end

function M.hint(list, str, cx, y, screen, size)
  if not (num(cx) and num(y)) then return end
  local s = controlSize(size)
  local w = textWidth(str, s) + 8 * s
  local h = M.GLYPH_H * s + 6 * s
  local sw = type(screen) == "table" and num(screen.width) and screen.width or nil
  local x = cx - w / 2
  if sw then x = math.max(2, math.min(x, sw - w - 2)) end
  local sh = type(screen) == "table" and num(screen.height) and screen.height or nil
  if sh then y = math.max(2, math.min(y, sh - h - 2)) end
  surface(list, x, y, w, h, C.strong, alpha(P.void, 240), true)
  text(list, str, floor(x) + floor(w) / 2, floor(y) + 3 * s, s, C.text, "center")
end

function M.window(list, widgets, x, y, w, h, title, closeId, size)
  local s = controlSize(size)
  if not (num(x) and num(y) and num(w) and num(h)) then return (num(y) and y or 0) + 28 * s end
  panel(list, x, y, w, h, true)
  register(widgets, closeId ~= nil and (tostring(closeId) .. ":window") or "window", floor(x), floor(y),
    floor(w), floor(h))
  local pad = 8 * s
  rect(list, x + pad, y + 8 * s, 2 * s, M.GLYPH_H * s, P.flare)
  if title ~= nil then text(list, title, x + pad + 2 * s + 5 * s, y + 8 * s, s, C.text, nil, true) end
  if closeId ~= nil then
    button(list, widgets, closeId, x + w - pad - 13 * s, y + 5 * s, 13 * s, 13 * s, "X", s, "stone")
  end
  M.divider(list, x + pad, y + 22 * s, w - 2 * pad, P.lineStrong)
  return y + 28 * s
end

return M
