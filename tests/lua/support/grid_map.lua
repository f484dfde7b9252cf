-- Map documents drawn as ASCII rows, for a realm or view.app on the game's own vocabulary.
--   .  grass          #  stone wall         L  grass with a ladder (use climbs one floor)
--   D  closed door    v  hole (down)        space: no tile
-- Any other character is grass whose positions are kept in `marks` (row 1, column 1 is
-- x = 0, y = 0). The player starts on the mark "@".
local util = require("core.util")

local M = {}

local LEGEND = {
  ["."] = { ground = "grass" },
  ["#"] = { ground = "stone", items = { { wall = "stone" } } },
  ["L"] = { ground = "grass", items = { "ladder" } },
  ["D"] = { ground = "grass", items = { "door" } },
  ["v"] = { ground = "hole" },
}

-- floors: a list of {z, rows}. Answers the document and the marks by character.
function M.document(floors)
  local docFloors, marks = util.array({}), {}
  for _, floor in ipairs(floors) do
    local z, tiles = floor[1], util.array({})
    for y, row in ipairs(floor[2]) do
      for x = 1, #row do
        local ch = row:sub(x, x)
        if ch ~= " " then
          local proto = LEGEND[ch]
          if not proto then
            proto = LEGEND["."]
            marks[ch] = { x = x - 1, y = y - 1, z = z }
          end
          local tile = { x = x - 1, y = y - 1, ground = proto.ground }
          if proto.items then tile.items = util.array(util.copy(proto.items)) end
          tiles[#tiles + 1] = tile
        end
      end
    end
    docFloors[#docFloors + 1] = { z = z, tiles = tiles }
  end
  local start = assert(marks["@"], "a map needs its start @")
  return {
    format = "tarnwick.map", version = 2, name = "grid",
    start = { x = start.x, y = start.y, z = start.z, dir = 4 },
    floors = docFloors, spawns = util.array({}),
  }, marks
end

return M
