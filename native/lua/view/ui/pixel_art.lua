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

function M.gargoyle(list, x, y, scale, alpha)
  kit.art(list, M.GARGOYLE, stone, x, y, kit.pixelScale(scale), false, alpha)
end

function M.chain(list, x, y, links, scale)
  local s = kit.pixelScale(scale)
  local n = math.floor(kit.span(links))
  if kit.num(x) and kit.num(y) then
    for i = 0, n - 1 do kit.art(list, M.CHAIN_LINK, stone, x, y + i * 7 * s, s) end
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
      kit.art(list, rows, M.palettes.blood, x + px, y, s)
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
  kit.art(list, M.FLAMES[frame], M.palettes.fire, x, y, s)
  if kit.num(y) then kit.art(list, M.CANDLE, M.palettes.candle, x, y + 5 * s, s) end
end

return M
