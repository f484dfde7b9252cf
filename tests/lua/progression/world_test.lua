local test = require("test")
local util = require("core.util")
local vocabulary = require("support.vocabulary")

-- Real worlds from map documents over the fixture catalog.
local function load(name)
  vocabulary.load(vocabulary.fixture(test))
  local map = test.fixtureJson("fixtures/progression/" .. name .. ".json")
  local world = require("core.map.format").worldFromMap(map)
  local creatures = require("core.creatures")
  local index = creatures.createCreatureIndex(util.copy(map.spawns))
  local player = { id = "player", kind = "hero", x = map.start.x, y = map.start.y, z = map.start.z,
    health = 150, maxHealth = 150 }
  return world, index, player, map
end

-- The options the realm step passes, with a recording strike.
local function realmOptions(world, index, player, strikes)
  local progression = require("core.progression")
  return {
    world = world, creatures = index, elapsedMs = 50, deadBlocks = false,
    targetFor = function() return player end, blockers = { player },
    attack = function(c, target)
      strikes[#strikes + 1] = c.kind
      return { ok = true, target = target, damage = 0 }
    end,
    stepMsOf = function(_, near) return near and 1300 or 650 end,
    thinkMs = 1000, orthogonalChase = true, stepMsFor = progression.stepMsFor,
  }
end

local function adjacent(a, b)
  return a.z == b.z and math.max(math.abs(a.x - b.x), math.abs(a.y - b.y)) == 1
end

return {
  ["the chaser crosses the diagonal gap"] = function()
    local world, index, player = load("ai_gap")
    local ai = require("core.creature_ai")
    local rat = index.list[1]
    local strikes = {}
    local options = realmOptions(world, index, player, strikes)
    local moves, ticks = 0, 0
    while not adjacent(rat, player) do
      ticks = ticks + 1
      test.expect(ticks <= 200, "the rat never arrived")
      moves = moves + ai.updateCreatureAI(options).moved
    end
    test.expect(moves <= 5, "adjacent within 5 decisions, took " .. moves)
    test.eq({ rat.x, rat.y }, { 4, 3 })
    test.eq(index.atPos(4, 3, 7), rat)
    for _ = 1, 60 do ai.updateCreatureAI(options) end
    test.expect(#strikes >= 2, "then it strikes every think time")
    test.eq({ rat.x, rat.y }, { 4, 3 }, "and stays")
  end,

  ["a room of three kinds keeps its rules over many ticks"] = function()
    local function run()
      local world, index, player = load("ai_room")
      local ai = require("core.creature_ai")
      local path = require("core.ai.path")
      local strikes = {}
      local options = realmOptions(world, index, player, strikes)
      local king = index.list[2]
      local trace = {}
      for tick = 1, 400 do
        if tick == 200 then player.x, player.y = 1, 8 end
        ai.updateCreatureAI(options)
        local used = {}
        for _, c in ipairs(index.list) do
          local key = c.x .. "," .. c.y
          test.expect(not used[key], "tick " .. tick .. ": two creatures on " .. key)
          used[key] = true
          test.expect(world.isWalkable(c.x, c.y, 7) and not path.isFloorChangeTile(world, c.x, c.y, 7),
            "tick " .. tick .. ": " .. c.kind .. " on a tile it may not enter")
          test.expect(not (c.x == player.x and c.y == player.y), "on the player's tile")
          trace[#trace + 1] = c.x * 100 + c.y
        end
        test.eq({ king.x, king.y }, { 8, 7 }, "the rat king never wanders")
      end
      return trace, strikes
    end
    local trace, strikes = run()
    test.expect(util.includes(strikes, "rat_king"), "the king strikes the player next to it")
    test.expect(util.includes(strikes, "rat"), "the rat reaches the player")
    test.eq({ run() }, { trace, strikes }, "the same inputs replay the same game")
  end,

  ["click-to-walk over a real world"] = function()
    local world, index, player = load("ai_room")
    local autowalk = require("core.autowalk")
    local function walk(from, steps)
      local at = { x = from.x, y = from.y }
      local visited = {}
      for _, s in ipairs(steps) do
        at.x, at.y = at.x + s.dx, at.y + s.dy
        visited[#visited + 1] = at.x .. "," .. at.y
      end
      return at, visited
    end
    local blocked = index.blocked
    local from = { x = 2, y = 3, z = 7 }
    local steps = autowalk.findPath(world, blocked, from, { x = 6, y = 4, z = 7 })
    local at, visited = walk(from, steps)
    test.eq({ at.x, at.y }, { 6, 4 }, "a stair may be the target")
    test.expect(not util.includes(visited, "4,3") and not util.includes(visited, "5,4"),
      "the pit and the stair on the way are walked around")
    test.eq(autowalk.findPath(world, blocked, from, { x = 8, y = 1, z = 7 }), nil, "a crate")
    test.eq(autowalk.findPath(world, blocked, from, { x = 1, y = 1, z = 7 }), nil, "the rat stands there")
    local around = autowalk.findPath(world, blocked, { x = 1, y = 2, z = 7 }, { x = 2, y = 1, z = 7 })
    test.eq(around, { { dx = 1, dy = -1 } })
    test.eq(#autowalk.findPath(world, blocked, player, { x = 1, y = 8, z = 7 }), 7)
  end,
}
