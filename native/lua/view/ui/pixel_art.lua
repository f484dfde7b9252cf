-- view/ui/pixel_art.lua: the coloured pixel ornaments of the login card (gargoyles, chains,
-- blood drips, candles), all drawn through the kit's art.
local util = require("core.util")
local kit = require("view.ui.kit")

local M = {}

local function rgb(r, g, b) return util.array({ r, g, b, 255 }) end

M.palettes = util.object({
  stone = util.object({
    k = rgb(11, 6, 7), ["1"] = rgb(38, 32, 34), ["2"] = rgb(66, 58, 60), ["3"] = rgb(102, 92, 94),
    ["4"] = rgb(140, 130, 130), e = rgb(240, 4, 12), r = rgb(86, 4, 8), w = rgb(234, 223, 206),
  }),
  blood = util.object({ r = rgb(86, 4, 8), R = rgb(163, 4, 11), B = rgb(208, 4, 12), E = rgb(255, 90, 74) }),
  fire = util.object({ y = rgb(255, 220, 90), o = rgb(242, 140, 40), R = rgb(208, 4, 12) }),
})
local stone = M.palettes.stone
M.palettes.candle = util.object({ k = stone.k, w = stone.w, ["4"] = rgb(184, 166, 154), g = stone["3"] })

M.GARGOYLE_W = 32
M.GARGOYLE_H = 29

-- The left half of the gargoyle; the right half is its mirror.
M.GARGOYLE_HALF = util.array({
  "...kk...........",
  "..k2k...........",
  "..k32k..........",
  "...k32k.........",
  "...k332k...kkkkk",
  "....k32k.kk22333",
  "....k332k1233444",
  ".....k3k12334444",
  "kk...kk123344444",
  "k2k...k123kkk444",
  "k32k..k12kerrk44",
  ".k32k.k12keeek44",
  ".k332kk123kkk444",
  "..k332k1233444kk",
  "..k3332k12334kww",
  "...k3332k1233kkk",
  "...k33332k12334k",
  "....k333321k1233",
  "....k3332211k123",
  ".....k33221.k123",
  ".....k3221..k123",
  "......k221.k1233",
  "......k21..k1234",
  ".......k1.k12334",
  ".......kk.k12333",
  "..........k12kk3",
  ".........k1233kk",
  ".........k12233k",
  ".........kkkkkkk",
})

local function mirrored(half)
  local rows = util.array()
  for i = 1, #half do rows[i] = half[i] .. half[i]:reverse() end
  return rows
end
M.GARGOYLE = mirrored(M.GARGOYLE_HALF)

M.CHAIN_LINK = util.array({ ".kkkk.", "k2332k", "k3..3k", "k4..4k", "k3..3k", "k3..3k", "k2332k", ".kkkk." })

M.BAND = util.array({
  "RRRRRRRRRRRRRRRRRRRRRRRR",
  "BRRRRBBRRRRRRRBRRRRRBRRR",
  "rBRRBBBBRRrRRBBBRRrBBBRr",
  ".rBBBEBBr..rBBEBBr.rBBr.",
  "..rBBEBr....rBEBr...rBr.",
  "..rBBBBr....rBBBr...rRr.",
  "...rBBr.....rBBr.....r..",
  "...rBBr......rBr........",
  "....rr.......rBr........",
  ".............rBr........",
  "..............r.........",
})

M.CANDLE = util.array({ "..k..", ".kwk.", "k444k", "k4w4k", "k444k", "k4g4k", "k444k", "kgggk", "kkkkk" })

M.FLAMES = util.array({
  util.array({ "..y..", ".yoy.", ".oyo.", "RoyoR", ".RoR." }),
  util.array({ ".y...", "..oy.", ".oyo.", "RoyoR", ".RoR." }),
  util.array({ "...y.", ".yo..", ".oyo.", "RoyoR", ".RoR." }),
})

-- Painting by layers. Every colour of these palettes is opaque, so a rectangle of one colour
-- may reach over cells of the colours painted after it (they paint over it again) but never
-- over an empty cell or a colour painted before: the pixels are those of the grid's runs,
-- drawn with far fewer rectangles. Each grid is cut once, in its paint order.
M.PAINT_ORDER = { gargoyle = "k1234erw", chain = "234k", band = "rRBE", candle = "k4gw", flame = "Roy" }

-- The colours of a palette as kit colours, or false when one of them is not opaque.
local opaqueCache = setmetatable({}, { __mode = "k" })
local function opaque(palette)
  local known = opaqueCache[palette]
  if known ~= nil then return known end
  local out = {}
  for ch, c in pairs(palette) do
    if type(c) == "table" then
      local k = kit.rgba(c)
      if k[4] ~= 255 then out = false break end
      out[ch] = k
    end
  end
  opaqueCache[palette] = out
  return out
end

-- {column, row, width, height, char} rectangles that paint `rows` in `order` (characters the
-- order leaves out follow it in the order they first appear).
local function layers(rows, colors, order)
  local H, W = #rows, #rows[1]
  local rank, chars = {}, {}
  local function rankOf(ch)
    if ch ~= "." and ch ~= " " and colors[ch] and not rank[ch] then
      chars[#chars + 1] = ch
      rank[ch] = #chars
    end
  end
  for i = 1, #order do rankOf(order:sub(i, i)) end
  local cell = {}
  for r = 1, H do
    local line, row = {}, rows[r]
    for c = 1, W do
      local ch = row:sub(c, c)
      rankOf(ch)
      line[c] = rank[ch] or 0
    end
    cell[r] = line
  end
  local out = {}
  for k = 1, #chars do
    local done = {}
    local function open(r, c) return cell[r][c] >= k end
    local function rowOpen(r, c, w)
      for i = c, c + w - 1 do if cell[r][i] < k then return false end end
      return true
    end
    local function columnOpen(c, r, h)
      for i = r, r + h - 1 do if cell[i][c] < k then return false end end
      return true
    end
    for r = 1, H do
      for c = 1, W do
        if cell[r][c] == k and not done[(r - 1) * W + c] then
          local w, h = 1, 1
          while c + w <= W and open(r, c + w) do w = w + 1 end
          while r + h <= H and rowOpen(r + h, c, w) do h = h + 1 end
          local w2, h2 = 1, 1
          while r + h2 <= H and open(r + h2, c) do h2 = h2 + 1 end
          while c + w2 <= W and columnOpen(c + w2, r, h2) do w2 = w2 + 1 end
          if w2 * h2 > w * h then w, h = w2, h2 end
          for i = r, r + h - 1 do
            for j = c, c + w - 1 do
              if cell[i][j] == k then done[(i - 1) * W + j] = true end
            end
          end
          out[#out + 1] = { c, r, w, h, chars[k] }
        end
      end
    end
  end
  return out
end

-- Cuts per grid and palette (grids and palettes are never changed in place).
local cutCache = setmetatable({}, { __mode = "k" })
local function cutOf(rows, palette, colors, order)
  local perPalette = cutCache[rows]
  if not perPalette then
    perPalette = setmetatable({}, { __mode = "k" })
    cutCache[rows] = perPalette
  end
  local cut = perPalette[palette]
  if not cut then
    cut = layers(rows, colors, order)
    perPalette[palette] = cut
  end
  return cut
end

-- Draws `rows` like kit.art: by layers when every colour is opaque, else run by run.
local function paint(list, rows, palette, x, y, s, order, alphaValue)
  local colors = opaque(palette)
  if alphaValue ~= nil and kit.alpha(kit.pixel.void, alphaValue)[4] ~= 255 then colors = false end
  if not colors or #rows == 0 then return kit.art(list, rows, palette, x, y, s, false, alphaValue) end
  if not (kit.num(x) and kit.num(y)) then return end
  local cut = cutOf(rows, palette, colors, order)
  for i = 1, #cut do
    local r = cut[i]
    kit.rect(list, x + (r[1] - 1) * s, y + (r[2] - 1) * s, r[3] * s, r[4] * s, colors[r[5]])
  end
end

function M.gargoyle(list, x, y, scale, alpha)
  paint(list, M.GARGOYLE, stone, x, y, kit.pixelScale(scale), M.PAINT_ORDER.gargoyle, alpha)
end

-- Links stacked 7 rows apart, their overlapping rows alike: a chain of up to 32 links is one
-- grid, cached per length.
local CHAIN_BLOCK = 32
local chains = {}
local function chainOf(n)
  local rows = chains[n]
  if rows then return rows end
  rows = util.array()
  for i = 0, n - 1 do
    for r = 1, #M.CHAIN_LINK do rows[i * 7 + r] = M.CHAIN_LINK[r] end
  end
  chains[n] = rows
  return rows
end

function M.chain(list, x, y, links, scale)
  local s = kit.pixelScale(scale)
  local n = math.floor(kit.span(links))
  if kit.num(x) and kit.num(y) then
    for i = 0, n - 1, CHAIN_BLOCK do
      paint(list, chainOf(math.min(CHAIN_BLOCK, n - i)), stone, x, y + i * 7 * s, s, M.PAINT_ORDER.chain)
    end
  end
  return n * 7 * s + s
end

-- The band cut to its first n columns, cached per width.
local cuts = {}
local function bandColumns(n)
  local rows = cuts[n]
  if rows then return rows end
  rows = util.array()
  for i = 1, #M.BAND do rows[i] = M.BAND[i]:sub(1, n) end
  cuts[n] = rows
  return rows
end

function M.drip(list, x, y, w, scale)
  local s = kit.pixelScale(scale)
  if kit.num(x) and kit.num(y) then
    local width = kit.span(w)
    local piece = 24 * s
    local px = 0
    while px < width do
      local remaining = width - px
      local rows = M.BAND
      if remaining < piece then rows = bandColumns(math.max(1, math.floor(remaining // s))) end
      paint(list, rows, M.palettes.blood, x + px, y, s, M.PAINT_ORDER.band)
      px = px + piece
    end
  end
  return 11 * s
end

function M.candle(list, x, y, scale, clockMs, seed)
  local s = kit.pixelScale(scale)
  local t = kit.num(clockMs) and clockMs or 0
  local k = kit.num(seed) and math.floor(seed) or 0
  local frame = (math.floor(t / 160) + k) % 3 + 1
  paint(list, M.FLAMES[frame], M.palettes.fire, x, y, s, M.PAINT_ORDER.flame)
  if kit.num(y) then paint(list, M.CANDLE, M.palettes.candle, x, y + 5 * s, s, M.PAINT_ORDER.candle) end
end

return M
