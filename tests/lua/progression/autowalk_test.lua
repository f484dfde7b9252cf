local test = require("test")
local util = require("core.util")
local vocabulary = require("support.vocabulary")
local grid = require("support.grid_world")

local function setup()
  vocabulary.load(vocabulary.fixture(test))
  return require("core.autowalk"), require("core.ai.path")
end

local DIRS = { { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 } }

local function enterable(path, world, blocked, x, y, z, to)
  return world.isWalkable(x, y, z) and not (blocked and blocked(x, y, z))
    and ((x == to.x and y == to.y) or not path.isFloorChangeTile(world, x, y, z))
end

-- Reference: the search as first described, with an open list scanned in full.
local function scanSearch(path, world, blocked, from, to)
  local function key(x, y) return x .. "," .. y end
  local open, closed, best = { { x = from.x, y = from.y, cost = 0 } }, {}, { [key(from.x, from.y)] = 0 }
  local expanded = 0
  while #open > 0 and expanded < 1500 do
    local pick, score
    for i, n in ipairs(open) do
      local s = n.cost + math.max(math.abs(to.x - n.x), math.abs(to.y - n.y)) * 10
      if score == nil or s < score then pick, score = i, s end
    end
    local node = table.remove(open, pick)
    if not closed[key(node.x, node.y)] then
      closed[key(node.x, node.y)] = true
      expanded = expanded + 1
      if node.x == to.x and node.y == to.y then
        local out = {}
        while node.parent do
          table.insert(out, 1, { dx = node.x - node.parent.x, dy = node.y - node.parent.y })
          node = node.parent
        end
        return out, expanded
      end
      for _, d in ipairs(DIRS) do
        local nx, ny = node.x + d[1], node.y + d[2]
        if not closed[key(nx, ny)] and enterable(path, world, blocked, nx, ny, from.z, to) then
          local c = node.cost + ((d[1] ~= 0 and d[2] ~= 0) and 14 or 10)
          if best[key(nx, ny)] == nil or c < best[key(nx, ny)] then
            best[key(nx, ny)] = c
            open[#open + 1] = { x = nx, y = ny, cost = c, parent = node }
          end
        end
      end
    end
  end
  return nil, expanded
end

-- Reference: plain Dijkstra over the same moves, for the cheapest cost.
local function dijkstra(path, world, blocked, from, to)
  local function key(x, y) return x .. "," .. y end
  local dist, done = { [key(from.x, from.y)] = 0 }, {}
  local frontier = { { from.x, from.y } }
  while #frontier > 0 do
    local bi
    for i, n in ipairs(frontier) do
      if bi == nil or dist[key(n[1], n[2])] < dist[key(frontier[bi][1], frontier[bi][2])] then bi = i end
    end
    local n = table.remove(frontier, bi)
    local k = key(n[1], n[2])
    if not done[k] then
      done[k] = true
      if n[1] == to.x and n[2] == to.y then return dist[k] end
      for _, d in ipairs(DIRS) do
        local nx, ny = n[1] + d[1], n[2] + d[2]
        local nk = key(nx, ny)
        if not done[nk] and enterable(path, world, blocked, nx, ny, from.z, to) then
          local c = dist[k] + ((d[1] ~= 0 and d[2] ~= 0) and 14 or 10)
          if dist[nk] == nil or c < dist[nk] then
            dist[nk] = c
            frontier[#frontier + 1] = { nx, ny }
          end
        end
      end
    end
  end
  return nil
end

local function costOf(steps)
  local c = 0
  for _, s in ipairs(steps) do c = c + ((s.dx ~= 0 and s.dy ~= 0) and 14 or 10) end
  return c
end

local function at(x, y) return { x = x, y = y, z = 7 } end

return {
  ["paths on open ground and around obstacles"] = function()
    local autowalk = setup()
    local open = grid.build({}, { outside = "." })
    local cases = {
      { "two steps east", open, at(10, 10), at(12, 10), { { dx = 1, dy = 0 }, { dx = 1, dy = 0 } } },
      { "one diagonal", open, at(10, 10), at(11, 11), { { dx = 1, dy = 1 } } },
      { "the start itself", open, at(10, 10), at(10, 10), util.array() },
      { "another floor", open, at(10, 10), { x = 10, y = 10, z = 6 }, nil },
      { "61 tiles away", open, at(10, 10), at(71, 10), nil },
      { "not whole", open, at(10, 10), at(11.5, 10), nil },
      { "not finite", open, at(10, 10), at(0 / 0, 10), nil },
    }
    local far = autowalk.findPath(open, nil, at(10, 10), at(70, 10))
    test.eq(#far, 60, "60 tiles away is searched")
    local walls = grid.build({
      ".....",
      ".#...",
      ".A#B.",
      ".#...",
      ".....",
    })
    local a, b = walls.mark("A"), walls.mark("B")
    table.insert(cases, { "a wall target", walls, a, at(2, 2), nil })
    table.insert(cases, { "around the wall", walls, a, b,
      { { dx = 1, dy = -1 }, { dx = 1, dy = 1 } } })
    local holes = grid.build({
      "......",
      ".AvvB.",
      "......",
    })
    table.insert(cases, { "holes on the way are walked around", holes, holes.mark("A"), holes.mark("B"),
      { { dx = 1, dy = -1 }, { dx = 1, dy = 0 }, { dx = 1, dy = 1 } } })
    table.insert(cases, { "a hole as the target", holes, holes.mark("A"), at(2, 1), { { dx = 1, dy = 0 } } })
    for _, c in ipairs(cases) do
      test.eq(autowalk.findPath(c[2], nil, c[3], c[4]), c[5], c[1])
    end
  end,

  ["creatures block, the target tile fails at once"] = function()
    local autowalk = setup()
    local world = grid.build({}, { outside = "." })
    local function blocked(x, y) return x == 11 and y == 10 end
    local path = autowalk.findPath(world, blocked, at(10, 10), at(12, 10))
    test.eq(#path, 2)
    test.expect(path[1].dy ~= 0, "steps around the creature")
    world.queries = 0
    test.eq(autowalk.findPath(world, blocked, at(10, 10), at(11, 10)), nil)
    test.eq(world.queries, 1, "only the target is looked at")
    test.eq(autowalk.findPath(world, function() return true end, at(10, 10), at(10, 10)), util.array())
    test.eq(#autowalk.findPath(world, "not a function", at(10, 10), at(13, 13)), 3)
  end,

  ["an enclosed target gives up after bounded work"] = function()
    local autowalk = setup()
    local world = grid.build({
      "#####",
      "#...#",
      "#.B.#",
      "#...#",
      "#####",
    }, { ox = 40, oy = 40, outside = "." })
    test.eq(autowalk.findPath(world, nil, at(10, 10), world.mark("B")), nil)
    local looked = world.distinctQueries()
    test.expect(looked > 1500 and looked < 2000, "about 1,500 expansions and their border: " .. looked)
  end,

  ["the heap search equals a full scan, at the cheapest cost, on seeded grids"] = function()
    local autowalk, path = setup()
    local random = require("core.progression").createRandom(777)
    local found = 0
    for round = 1, 300 do
      local world = grid.build(grid.random(random, 16, 16, 0.25, true))
      local creatures = {}
      for _ = 1, 3 do creatures[random.uniform(0, 15) .. "," .. random.uniform(0, 15)] = true end
      local function blocked(x, y) return creatures[x .. "," .. y] == true end
      local from, to = at(random.uniform(0, 15), random.uniform(0, 15)), at(random.uniform(0, 15), random.uniform(0, 15))
      local got = autowalk.findPath(world, blocked, from, to)
      local want = scanSearch(path, world, blocked, from, to)
      if from.x == to.x and from.y == to.y then want = util.array() end
      if not world.isWalkable(to.x, to.y, 7) or blocked(to.x, to.y) then
        if not (from.x == to.x and from.y == to.y) then want = nil end
      end
      test.eq(got, want, "round " .. round)
      if got and #got > 0 then
        found = found + 1
        test.eq(costOf(got), dijkstra(path, world, blocked, from, to), "round " .. round .. " cost")
      end
    end
    test.expect(found > 100, "enough rounds found a path: " .. found)
  end,
}
