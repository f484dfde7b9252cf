-- Map-model test helpers: the fixture catalog and small documents built in code.
local util = require("core.util")
local vocabulary = require("support.vocabulary")

local M = {}

function M.load(test)
  vocabulary.load(vocabulary.fixture(test, "fixtures/mapmodel/catalog.json"))
  return require("core.map.format")
end

-- A document from rows of ground keys: rows[1] is y 0; "." leaves the cell empty.
-- extra[x .. "," .. y] is merged into that tile.
function M.grid(rows, z, extra)
  local legend = { g = "grass", w = "water", l = "lava", d = "dirt", r = "roof", m = "moss",
    c = "cliff", s = "stone", i = "ivy", a = "sand", h = "pack-floor-dirt-hole", t = "pack-trapdoor-closed", p = "pack-floor-dirt-a" }
  local tiles = util.array({})
  for y, row in ipairs(rows) do
    for x = 1, #row do
      local ch = row:sub(x, x)
      local key = (x - 1) .. "," .. (y - 1)
      if ch ~= "." or (extra and extra[key]) then
        local tile = { x = x - 1, y = y - 1, ground = legend[ch] }
        if extra and extra[key] then util.assign(tile, extra[key]) end
        tiles[#tiles + 1] = tile
      end
    end
  end
  return { format = "tarnwick.map", version = 2, floors = util.array({ { z = z or 7, tiles = tiles } }) }
end

return M
