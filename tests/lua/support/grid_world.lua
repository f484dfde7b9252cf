-- Small hand-drawn worlds for the AI and path tests. Load the fixture catalog
-- first (support.vocabulary): the legend names its grounds and items.
--   .  grass          #  water (blocks)      c  grass with a crate (blocks)
--   v  pit (down)     ^  stairs up           r  grass with a rope (up)
--   space: no tile; any other character is grass, and its positions are kept
--   in `marks` (row 1, column 1 is x = ox, y = oy).
local M = {}

local LEGEND = {
  ["."] = { ground = "grass" },
  ["#"] = { ground = "water" },
  ["c"] = { ground = "grass", items = { "crate" } },
  ["v"] = { ground = "pack-floor-pit" },
  ["^"] = { ground = "stairs-up" },
  ["r"] = { ground = "grass", items = { "rope-up" } },
}

local function part(v) return tostring(math.tointeger(v) or v) end
local function key(x, y, z) return part(x) .. "," .. part(y) .. "," .. part(z) end

-- rows: list of strings; opts: {z = 7, ox = 0, oy = 0, outside = legend char for every tile off the grid}
function M.build(rows, opts)
  opts = opts or {}
  local elements = require("core.map.elements")
  local z0, ox, oy = opts.z or 7, opts.ox or 0, opts.oy or 0
  local tiles, marks = {}, {}
  for r, row in ipairs(rows) do
    for c = 1, #row do
      local ch = row:sub(c, c)
      local x, y = ox + c - 1, oy + r - 1
      if ch ~= " " then
        local proto = LEGEND[ch]
        if not proto then
          proto = LEGEND["."]
          marks[ch] = marks[ch] or {}
          table.insert(marks[ch], { x = x, y = y, z = z0 })
        end
        tiles[key(x, y, z0)] = { x = x, y = y, z = z0, ground = proto.ground, items = { table.unpack(proto.items or {}) } }
      end
    end
  end
  local outside = opts.outside and LEGEND[opts.outside]
  local world = { tiles = tiles, marks = marks, queried = {}, queries = 0 }

  function world.get(x, y, z)
    local t = tiles[key(x, y, z)]
    if t == nil and outside and z == z0 then
      t = { x = x, y = y, z = z, ground = outside.ground, items = { table.unpack(outside.items or {}) } }
    end
    return t
  end

  function world.isWalkable(x, y, z)
    world.queries = world.queries + 1
    world.queried[key(x, y, z)] = true
    local t = world.get(x, y, z)
    if not t or not t.ground then return false end
    local def = elements.GROUNDS[t.ground]
    if not def or def.blocking then return false end
    for _, it in ipairs(t.items) do
      if elements.isBlocking(it) then return false end
    end
    return true
  end

  function world.distinctQueries()
    local n = 0
    for _ in pairs(world.queried) do n = n + 1 end
    return n
  end

  function world.mark(ch, i) return marks[ch] and marks[ch][i or 1] end

  return world
end

-- A random grid of size w x h: walls with probability wall (0..1) drawn from
-- the given progression Random; a few pits when pits is true.
function M.random(random, w, h, wall, pits)
  local rows = {}
  for y = 1, h do
    local row = {}
    for x = 1, w do
      local r = random.float()
      if r < wall then row[x] = "#"
      elseif pits and r < wall + 0.04 then row[x] = "v"
      else row[x] = "." end
    end
    rows[y] = table.concat(row)
  end
  return rows
end

return M
