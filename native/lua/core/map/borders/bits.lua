-- core/map/borders/bits.lua: neighbour bits, border names and the table of 256 masks.
local assets = require("core.assets")

local M = {}

-- Eight neighbours of a ground in bit order: NW 1, N 2, NE 4, W 8, E 16, SW 32, S 64, SE 128.
M.DIRS8 = {
  { dx = -1, dy = -1, bit = 1 }, { dx = 0, dy = -1, bit = 2 }, { dx = 1, dy = -1, bit = 4 },
  { dx = -1, dy = 0, bit = 8 }, { dx = 1, dy = 0, bit = 16 },
  { dx = -1, dy = 1, bit = 32 }, { dx = 0, dy = 1, bit = 64 }, { dx = 1, dy = 1, bit = 128 },
}

-- Four neighbours of a wall: N 1, W 2, E 4, S 8.
M.DIRS4 = {
  { dx = 0, dy = -1, bit = 1 }, { dx = -1, dy = 0, bit = 2 },
  { dx = 1, dy = 0, bit = 4 }, { dx = 0, dy = 1, bit = 8 },
}
M.WALL_S_BIT = 8

M.EDGE_BY_BT = { "n", "e", "s", "w", "cnw", "cne", "csw", "cse", "dnw", "dne", "dse", "dsw" }

M.DIAG_FALLBACK = {
  [9] = { "w", "n" }, [10] = { "e", "n" }, [11] = { "s", "e" }, [12] = { "s", "w" },
}

M.WALL_SHAPE_FALLBACK = { "vertical", "horizontal" }

-- One packed entry: up to four border types, lowest byte first, a zero byte ends it.
function M.decodeEntry(packed)
  local types = {}
  for _ = 1, 4 do
    local b = packed & 0xff
    if b == 0 then break end
    if b <= 12 then types[#types + 1] = b end
    packed = packed >> 8
  end
  return types
end

-- mask -> list of border types; index 0..255.
function M.decodeTable(list)
  local out = {}
  for mask = 0, 255 do out[mask] = {} end
  if list == nil or (type(list) == "table" and #list == 0 and next(list) == nil) then
    return out
  end
  if type(list) ~= "table" or #list ~= 256 then
    error("borderTables: esperados 256 inteiros")
  end
  for mask = 0, 255 do
    local v = list[mask + 1]
    local i = math.tointeger(v)
    if i == nil or i < 0 then error("borderTables: esperados 256 inteiros") end
    out[mask] = M.decodeEntry(i)
  end
  return out
end

M.BORDER_TABLE = M.decodeTable(type(assets) == "table" and assets.borderTables or nil)

return M
