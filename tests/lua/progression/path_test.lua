local test = require("test")
local vocabulary = require("support.vocabulary")
local grid = require("support.grid_world")

-- The vocabulary is rebuilt over the fixture catalog; the modules under test
-- are required afterwards so they see its definitions.
local function setup()
  vocabulary.load(vocabulary.fixture(test))
  return require("core.ai.path"), require("core.map.world").tileKey, require("core.ai.prng")
end

local function steps(list)
  local out = {}
  for i, n in ipairs(list) do out[i] = { n.dx, n.dy } end
  return out
end

-- Plain breadth-first distance from (x, y) to the nearest tile next to the
-- target, moving as the AI does (occupants and the target's tile refused).
local function bfsDistance(path, world, creature, occupants, target, sx, sy)
  local z = creature.z
  local function goal(x, y) return math.max(math.abs(x - target.x), math.abs(y - target.y)) == 1 end
  local dist = { [sx .. "," .. sy] = 0 }
  local queue, head = { { sx, sy } }, 1
  while queue[head] do
    local x, y = queue[head][1], queue[head][2]
    local d = dist[x .. "," .. y]
    if goal(x, y) and (d > 0 or (x ~= creature.x or y ~= creature.y)) then return d end
    head = head + 1
    for dx = -1, 1 do
      for dy = -1, 1 do
        local nx, ny = x + dx, y + dy
        local k = nx .. "," .. ny
        local occ = occupants[nx .. "," .. ny .. "," .. z]
        if dist[k] == nil and not (nx == target.x and ny == target.y) and (occ == nil or occ == creature)
          and world.isWalkable(nx, ny, z) and not path.isFloorChangeTile(world, nx, ny, z) then
          dist[k] = d + 1
          queue[#queue + 1] = { nx, ny }
        end
      end
    end
  end
  return nil
end

return {
  ["floor-change tiles and straight preference"] = function()
    local path = setup()
    local world = grid.build({ ".v^r#c" })
    local want = { false, true, true, true, false, false, false }
    for x = 0, 6 do test.eq(path.isFloorChangeTile(world, x, 0, 7), want[x + 1], "x " .. x) end
    test.eq(path.isFloorChangeTile({}, 1, 0, 7), false, "a world without get")
    local list = { { dx = 1, dy = 1 }, { dx = 0, dy = 1 }, { dx = -1, dy = 1 }, { dx = -1, dy = 0 } }
    test.eq(path.preferOrthogonal(list), { list[2], list[4] })
    local diagonal = { list[1], list[3] }
    test.eq(path.preferOrthogonal(diagonal), diagonal)
    test.eq(path.preferOrthogonal({}), {})
  end,

  ["enterable neighbours"] = function()
    local path, tileKey = setup()
    local world = grid.build({
      "#.v",
      ".A.",
      "c.P",
    })
    local a = world.mark("A")
    local creature = { x = a.x, y = a.y, z = 7 }
    local target = { x = 2, y = 2, z = 7 }
    local other = { x = 0, y = 1, z = 7, health = 0 }
    local occupants = { [tileKey(0, 1, 7)] = other, [tileKey(1, 1, 7)] = creature }
    local got = path.getWalkableNeighbors(world, creature, occupants, target)
    test.eq(steps(got), { { 0, -1 }, { 1, 0 }, { 0, 1 } }, "wall, hole, occupant, crate and target refused")
    test.eq(got[1], { x = 1, y = 0, z = 7, dx = 0, dy = -1 })
    test.eq(#path.getWalkableNeighbors(world, creature, nil, nil), 5, "no occupants, no target")
    test.eq(#path.getWalkableNeighbors(world, { x = 0 / 0, y = 1, z = 7 }, nil, nil), 0)
  end,

  ["the first step toward the target"] = function()
    local path, tileKey = setup()
    local world = grid.build({
      ".......",
      ".A.P...",
      ".......",
    })
    local a = world.mark("A")
    local creature = { x = a.x, y = a.y, z = 7 }
    local target = world.mark("P")
    test.eq(path.findPathStep(world, creature, {}, target), { x = 2, y = 1, z = 7, dx = 1, dy = 0 },
      "straight before diagonal on ties")
    local limits = {
      { nil, true }, { "x", true }, { 0 / 0, true }, { math.huge, true }, { 3, true }, { 3.9, true }, { 2.9, false },
      { 1, false }, { 1.5, false }, { 0, false }, { -3, false }, { -math.huge, false },
    }
    for _, c in ipairs(limits) do
      test.eq(path.findPathStep(world, creature, {}, target, c[1]) ~= nil, c[2], "maxNodes " .. tostring(c[1]))
    end
    for _, bad in ipairs({ false, { x = 1 }, { x = 0 / 0, y = 1, z = 7 } }) do
      test.eq(path.findPathStep(world, creature, {}, bad or nil), nil)
      test.eq(path.chaseStep(world, creature, {}, bad or nil), nil)
      test.eq(path.pathLength(world, creature, creature, {}, bad or nil), nil)
    end
    local blocker = { x = 2, y = 1, z = 7, health = 0 }
    test.eq(path.findPathStep(world, creature, { [tileKey(2, 1, 7)] = blocker }, target).dy ~= 0, true,
      "a dead creature in the occupants blocks its tile")
    local other = { x = 3, y = 1, z = 6 }
    test.eq(path.findPathStep(world, creature, {}, other), nil, "a target on another floor at the same x, y")
  end,

  ["stairs and holes are never entered"] = function()
    local path = setup()
    local world = grid.build({
      "#####",
      "#A^P#",
      "#####",
    })
    local a = world.mark("A")
    local creature = { x = a.x, y = a.y, z = 7 }
    local target = { x = 3, y = 1, z = 7 }
    test.eq(path.findPathStep(world, creature, {}, target), nil)
    test.eq(path.pathLength(world, creature, creature, {}, target), nil)
  end,

  ["chase turns to face an adjacent target"] = function()
    local path = setup()
    local world = grid.build({ "...", "...", "..." })
    local creature = { x = 1, y = 1, z = 7, dir = 4 }
    test.eq(path.chaseStep(world, creature, {}, { x = 2, y = 0, z = 7 }), nil)
    test.eq(creature.dir, 1)
    test.eq(path.orthogonalChaseStep(world, creature, {}, { x = 0, y = 1, z = 7 }), nil)
    test.eq(creature.dir, 6)
    local far = path.chaseStep(world, { x = 0, y = 0, z = 7 }, {}, { x = 2, y = 2, z = 7 })
    test.eq({ far.dx, far.dy }, { 1, 1 }, "only the diagonal reaches in one step")
    test.eq(path.pathLength(world, { x = 1, y = 1, z = 7 }, creature, {}, { x = 2, y = 2, z = 7 }), 0)
    test.eq(path.pathLength(world, { x = 0, y = 0, z = 7 }, creature, {}, { x = 2, y = 2, z = 7 }), 1)
  end,

  ["orthogonal chase avoids needless diagonals"] = function()
    local path = setup()
    local world = grid.build({
      "........",
      ".A......",
      "........",
      "........",
      "........",
      ".....P..",
      "........",
    })
    local a = world.mark("A")
    local creature = { x = a.x, y = a.y, z = 7 }
    local target = world.mark("P")
    local diagonal = path.chaseStep(world, creature, {}, target)
    test.eq({ diagonal.dx, diagonal.dy }, { 1, 1 })
    local straight = path.orthogonalChaseStep(world, creature, {}, target)
    test.eq({ straight.dx, straight.dy }, { 1, 0 }, "east and south tie at one step longer; east comes first")
    local near = path.orthogonalChaseStep(world, { x = 3, y = 3, z = 7 }, {}, target)
    test.eq({ near.dx, near.dy }, { 1, 1 }, "a diagonal that ends next to the target stays")
  end,

  ["a diagonal-only gap is crossed, not paced"] = function()
    local path = setup()
    local world = grid.build({
      "...#....",
      "...#....",
      "..A#....",
      "###.....",
      ".....P..",
    })
    local a = world.mark("A")
    local creature = { x = a.x, y = a.y, z = 7 }
    local target = world.mark("P")
    local decisions = 0
    while not (math.max(math.abs(creature.x - target.x), math.abs(creature.y - target.y)) == 1) do
      decisions = decisions + 1
      test.expect(decisions <= 5, "the chaser reaches the target within 5 decisions")
      local step = path.orthogonalChaseStep(world, creature, {}, target)
      test.expect(step ~= nil, "a step at decision " .. decisions)
      creature.x, creature.y = step.x, step.y
    end
    test.eq(decisions, 2)
  end,

  ["flee step"] = function()
    local path, _, prng = setup()
    local world = grid.build({
      "#####",
      "#...#",
      "#.A.#",
      "#.P.#",
      "#####",
    })
    local a = world.mark("A")
    local creature = { x = a.x, y = a.y, z = 7, kind = "rat", seed = 0 }
    local target = world.mark("P")
    local neighbors = path.getWalkableNeighbors(world, creature, {}, target)
    local twin = { x = a.x, y = a.y, z = 7, kind = "rat", seed = 0 }
    local got = path.moveAway(neighbors, creature, target)
    test.eq({ got.dx, got.dy, got.distance }, { 0, -1, 2 }, "the straight escape over the diagonals")
    prng.nextRandom(twin)
    test.eq(creature.aiSeed, twin.aiSeed, "one draw")
    local cornered = { x = 1, y = 1, z = 7 }
    local hunter = { x = 2, y = 2, z = 7 }
    test.eq(path.moveAway(path.getWalkableNeighbors(world, cornered, {}, hunter), cornered, hunter), nil)
    test.eq(cornered.aiSeed, nil, "no draw without an escape")
    test.eq(path.moveAway(neighbors, creature, nil), nil)
  end,

  ["the search step lies on a shortest path, on seeded grids"] = function()
    local path, tileKey = setup()
    local random = require("core.progression").createRandom(424242)
    for round = 1, 300 do
      local world = grid.build(grid.random(random, 16, 16, 0.3, true))
      local creature = { x = random.uniform(0, 15), y = random.uniform(0, 15), z = 7 }
      local target = { x = random.uniform(0, 15), y = random.uniform(0, 15), z = 7 }
      local occupants = {}
      for _ = 1, 4 do
        local o = { x = random.uniform(0, 15), y = random.uniform(0, 15), z = 7 }
        occupants[tileKey(o.x, o.y, 7)] = o
      end
      occupants[tileKey(creature.x, creature.y, 7)] = creature
      if not (creature.x == target.x and creature.y == target.y) then
        local step = path.findPathStep(world, creature, occupants, target, 1000)
        local d = bfsDistance(path, world, creature, occupants, target, creature.x, creature.y)
        if step == nil then
          test.eq(d, nil, "round " .. round .. ": no step means no path")
        else
          local after = bfsDistance(path, world, creature, occupants, target, step.x, step.y)
          test.eq(after, d - 1, "round " .. round .. ": the step shortens the path")
          test.eq(path.pathLength(world, step, creature, occupants, target, 1000), after, "round " .. round)
        end
      end
    end
  end,

  ["a steady view answers every search as its world does, looking at each tile once"] = function()
    local path, tileKey = setup()
    local random = require("core.progression").createRandom(5150)
    for round = 1, 100 do
      local world = grid.build(grid.random(random, 16, 16, 0.3, true))
      local looked = {}
      local counted = setmetatable({
        isWalkable = function(x, y, z)
          local k = tileKey(x, y, z)
          looked[k] = (looked[k] or 0) + 1
          return world.isWalkable(x, y, z)
        end,
      }, { __index = world })
      local steady = path.steadyWorld(counted)
      local target = { x = random.uniform(0, 15), y = random.uniform(0, 15), z = 7 }
      local occupants = {}
      for _ = 1, 6 do
        local o = { x = random.uniform(0, 15), y = random.uniform(0, 15), z = 7 }
        occupants[tileKey(o.x, o.y, 7)] = o
      end
      for i = 1, 4 do
        -- whole floats take the text-keyed search; both must share the view's answers
        local x, y = random.uniform(0, 15), random.uniform(0, 15)
        local creature = i % 2 == 0 and { x = x + 0.0, y = y + 0.0, z = 7 } or { x = x, y = y, z = 7 }
        local at = "round " .. round .. " creature " .. i
        for _, name in ipairs({ "findPathStep", "orthogonalChaseStep" }) do
          local a = { x = creature.x, y = creature.y, z = 7 }
          local b = { x = creature.x, y = creature.y, z = 7 }
          test.eq(path[name](steady, a, occupants, target, 64), path[name](world, b, occupants, target, 64),
            at .. ": " .. name)
        end
        test.eq(path.pathLength(steady, creature, creature, occupants, target, 64),
          path.pathLength(world, creature, creature, occupants, target, 64), at .. ": pathLength")
        test.eq(path.getWalkableNeighbors(steady, creature, occupants, target),
          path.getWalkableNeighbors(world, creature, occupants, target), at .. ": neighbours")
      end
      for k, n in pairs(looked) do test.eq(n, 1, "round " .. round .. ": tile " .. k .. " looked at once") end
    end
  end,
  ["chases of one update read from shared distances step as their own searches do"] = function()
    local path, tileKey = setup()
    local random = require("core.progression").createRandom(8086)
    -- node limits that cut some searches short or reach deeper than the distances are kept,
    -- open ground beyond what the distances are worked out for, and crowds round the target
    -- that wall parts of it in
    local limits = { 1000, 256, 64, 30, 9, 1 }
    for round = 1, 90 do
      local size = round % 3 == 0 and 40 or 14
      local world = grid.build(grid.random(random, size, size, round % 2 == 0 and 0.12 or 0.3, true))
      local steady = path.steadyWorld(world)
      local target = { x = random.uniform(2, size - 3), y = random.uniform(2, size - 3), z = 7 }
      local occupants, twin, crowd = {}, {}, {}
      local function put(e)
        occupants[tileKey(e.x, e.y, 7)] = e
        twin[path.packedKey(e.x, e.y, 7)] = e
      end
      for i = 1, 30 do
        local e = { x = target.x + random.uniform(-5, 5), y = target.y + random.uniform(-5, 5), z = 7, dir = 2 }
        if not (e.x == target.x and e.y == target.y) and occupants[tileKey(e.x, e.y, 7)] == nil
          and world.isWalkable(e.x, e.y, 7) then
          put(e)
          if i % 6 ~= 0 then crowd[#crowd + 1] = e end
        end
      end
      path.pairOccupants(occupants, twin)
      for _, orthogonal in ipairs({ true, false }) do
        local name = orthogonal and "orthogonalChaseStep" or "chaseStep"
        local plan = path.chasePlan(steady, occupants, orthogonal)
        for i, c in ipairs(crowd) do
          -- chasers with other limits read the same distances
          local limit = limits[(round + i) % #limits + 1]
          local at = "round " .. round .. " " .. name .. " chaser " .. i .. " limit " .. limit
          local dir = c.dir
          local want = path[name](world, c, occupants, target, limit)
          local wantDir = c.dir
          c.dir = dir
          local got = plan.chase(c, target, limit)
          test.eq(got, want, at)
          test.eq(c.dir, wantDir, at .. ": facing")
          if got then
            occupants[tileKey(c.x, c.y, 7)], twin[path.packedKey(c.x, c.y, 7)] = nil, nil
            c.x, c.y = got.x, got.y
            put(c)
            plan.moved()
          end
        end
      end
    end
  end,
}
