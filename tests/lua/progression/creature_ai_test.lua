local test = require("test")
local vocabulary = require("support.vocabulary")
local grid = require("support.grid_world")

local function setup()
  vocabulary.load(vocabulary.fixture(test))
  return require("core.creature_ai"), require("core.creatures"), require("core.ai.prng")
end

local ROOM = {
  "############",
  "#..........#",
  "#..........#",
  "#..........#",
  "#..........#",
  "#..........#",
  "############",
}

local function creature(kind, x, y, extra)
  local c = { kind = kind, x = x, y = y, z = 7 }
  for k, v in pairs(extra or {}) do c[k] = v end
  return c
end

local function player(x, y, z)
  return { id = "player", kind = "hero", x = x, y = y, z = z or 7, health = 150, maxHealth = 150 }
end

-- A twin that has made the given draws, to compare generator states.
local function drawn(c, n, prng)
  local twin = { kind = c.kind, seed = c.seed, x = c.x, y = c.y }
  for _ = 1, n do prng.nextRandom(twin) end
  return twin.aiSeed
end

local function recordingAttack(log, answer)
  return function(c, target)
    log[#log + 1] = { c, target }
    return answer
  end
end

return {
  ["updates that do nothing"] = function()
    local ai, creatures = setup()
    local world = grid.build(ROOM)
    local rat = creature("rat", 3, 3, { aiCooldownMs = 100 })
    local index = creatures.createCreatureIndex({ rat })
    for _, elapsed in ipairs({ 0, -50, 0 / 0, math.huge, "40", nil }) do
      test.eq(ai.updateCreatureAI({ world = world, creatures = index, player = player(5, 3), elapsedMs = elapsed }),
        { considered = 0, moved = 0, attacked = 0 }, "elapsed " .. tostring(elapsed))
    end
    test.eq(rat.aiCooldownMs, 100, "cooldowns are not lowered")
    local zero = { considered = 0, moved = 0, attacked = 0 }
    test.eq(ai.updateCreatureAI({ creatures = index, elapsedMs = 50 }), zero, "no world")
    test.eq(ai.updateCreatureAI({ world = { isWalkable = true }, creatures = index, elapsedMs = 50 }), zero)
    test.eq(ai.updateCreatureAI({ world = world, creatures = 5, elapsedMs = 50 }), zero)
    test.eq(ai.updateCreatureAI({ world = world, creatures = {}, elapsedMs = 50 }), zero)
    test.eq(ai.updateCreatureAI(), zero)
    local junk = ai.updateCreatureAI({ world = world, creatures = { "junk", creature("rat", 3, 3) }, elapsedMs = 50,
      targetFor = function(c) return c.target end })
    test.eq(junk.considered, 1, "entries that are no creatures are passed over")
  end,

  ["timeline of single decisions"] = function()
    local ai, creatures, prng = setup()
    -- name, creatures, target, options, elapsed, want counts, want per creature {x, y, cooldown, draws}, strikes
    local rows = {
      { "a cooling creature only counts", { creature("rat", 2, 2, { aiCooldownMs = 100 }) }, player(8, 2), {}, 40,
        { 1, 0, 0 }, { { 2, 2, 60, 0 } }, 0 },
      { "a rat two tiles away steps toward the target", { creature("rat", 3, 3) }, player(5, 3), {}, 50,
        { 1, 1, 0 }, { { 4, 3, 650, 0 } }, 0 },
      { "a diagonal step waits the rounded longer time", { creature("rat", 3, 3) }, player(5, 5), {}, 50,
        { 1, 1, 0 }, { { 4, 4, 950, 0 } }, 0 },
      { "next to the target it strikes and waits the think time", { creature("rat", 3, 3) }, player(4, 4),
        { thinkMs = 1000 }, 50, { 1, 0, 1 }, { { 3, 3, 1000, 0 } }, 1 },
      { "without a think time it waits its step time", { creature("rat", 3, 3) }, player(4, 3), {}, 50,
        { 1, 0, 1 }, { { 3, 3, 650, 0 } }, 1 },
      { "a refused strike is not counted", { creature("rat", 3, 3) }, player(4, 3),
        { attackAnswer = { ok = false } }, 50, { 1, 0, 0 }, { { 3, 3, 650, 0 } }, 1 },
      { "the rat king out of range draws once and stays", { creature("rat_king", 2, 2) }, player(9, 2), {}, 50,
        { 1, 0, 0 }, { { 2, 2, 650, 1 } }, 0 },
      { "a target on another floor does not count as near", { creature("rat_king", 3, 3) }, player(4, 3, 6), {}, 50,
        { 1, 0, 0 }, { { 3, 3, 650, 1 } }, 0 },
      { "no target: an idle decision", { creature("rat_king", 3, 3) }, nil, {}, 50,
        { 1, 0, 0 }, { { 3, 3, 650, 1 } }, 0 },
      { "a dead target does not count", { creature("rat_king", 3, 3) }, { x = 4, y = 3, z = 7, health = 0 }, {}, 50,
        { 1, 0, 0 }, { { 3, 3, 650, 1 } }, 0 },
      { "heroes and the dead are skipped", { creature("hero", 3, 3), creature("rat", 5, 5, { health = 0 }) },
        player(4, 3), {}, 50, { 0, 0, 0 }, { { 3, 3, nil, 0 }, { 5, 5, nil, 0 } }, 0 },
      { "a wander kind out of chances stays", { creature("slime", 3, 3) }, player(9, 5), { wanderChance = 0 }, 50,
        { 1, 0, 0 }, { { 3, 3, 650, 1 } }, 0 },
      { "a profile step time", { creature("rat", 3, 3) }, player(5, 3), { stepMs = 400 }, 50,
        { 1, 1, 0 }, { { 4, 3, 400, 0 } }, 0 },
      { "stepMsOf and stepMsFor replace the timing", { creature("rat", 3, 3) }, player(5, 5),
        { stepMsOf = function(_, near) return near and 300 or 999 end,
          stepMsFor = function(ms, dx, dy) return ms + dx + dy end }, 50,
        { 1, 1, 0 }, { { 4, 4, 302, 0 } }, 0 },
      { "bad timing answers fall back", { creature("rat", 3, 3) }, player(5, 5),
        { stepMsOf = function() return 0 / 0 end, stepMsFor = function() return -1 end }, 50,
        { 1, 1, 0 }, { { 4, 4, 950, 0 } }, 0 },
      { "a second creature racing for one tile waits", { creature("rat", 1, 1), creature("rat", 1, 3) },
        player(4, 2), {}, 50, { 2, 1, 0 }, { { 2, 2, 950, 0 }, { 1, 3, 650, 0 } }, 0,
        { "#######", "#.#####", "##.....", "#.#####", "#######" } },
      { "the target itself is never moved", { player(4, 3), creature("rat", 3, 3) }, "first", {}, 50,
        { 1, 0, 1 }, { { 4, 3, nil, 0 }, { 3, 3, 650, 0 } }, 1 },
    }
    for _, row in ipairs(rows) do
      local name, list, target, opts = row[1], row[2], row[3], row[4]
      if target == "first" then target = list[1] end
      local saved = {}
      for _, k in ipairs({ "rat", "rat_king", "slime" }) do saved[k] = creatures.KINDS[k].ai end
      if opts.wanderChance or opts.stepMs then
        for _, k in ipairs({ "rat", "slime" }) do
          creatures.KINDS[k].ai = { behavior = saved[k].behavior, wanderChance = opts.wanderChance, stepMs = opts.stepMs }
        end
      end
      local index = creatures.createCreatureIndex(list)
      local strikes = {}
      local result = ai.updateCreatureAI({
        world = grid.build(row[9] or ROOM), creatures = index, player = target, elapsedMs = row[5],
        attack = recordingAttack(strikes, opts.attackAnswer or { ok = true }),
        thinkMs = opts.thinkMs, stepMsOf = opts.stepMsOf, stepMsFor = opts.stepMsFor,
      })
      for k, v in pairs(saved) do creatures.KINDS[k].ai = v end
      test.eq({ result.considered, result.moved, result.attacked }, row[6], name .. ": counts")
      for i, want in ipairs(row[7]) do
        local c = list[i]
        test.eq({ c.x, c.y, c.aiCooldownMs }, { want[1], want[2], want[3] }, name .. ": creature " .. i)
        if c.kind ~= "hero" then
          local start = { kind = c.kind, seed = c.seed, x = row[2][i].x, y = row[2][i].y }
          test.eq(c.aiSeed, want[4] > 0 and drawn(start, want[4], prng) or nil, name .. ": draws of creature " .. i)
        end
      end
      test.eq(#strikes, row[8], name .. ": strikes")
    end
  end,

  ["a chaser out of range wanders on its own draws"] = function()
    local ai, creatures, prng = setup()
    local moves, stays = 0, 0
    for seed = 0, 59 do
      local rat = creature("rat", 3, 3)
      local index = creatures.createCreatureIndex({ rat })
      rat.seed = seed
      local twin = { kind = "rat", seed = seed, x = 3, y = 3 }
      local r = prng.nextRandom(twin)
      ai.updateCreatureAI({ world = grid.build(ROOM), creatures = index, player = player(10, 5), elapsedMs = 50 })
      if r < 0.3 then
        moves = moves + 1
        local pick = prng.choose({ { 0, -1 }, { 1, 0 }, { 0, 1 }, { -1, 0 } }, twin)
        test.eq({ rat.x, rat.y, rat.aiCooldownMs }, { 3 + pick[1], 3 + pick[2], 650 }, "seed " .. seed)
      else
        stays = stays + 1
        test.eq({ rat.x, rat.y, rat.aiCooldownMs }, { 3, 3, 650 }, "seed " .. seed)
      end
      test.eq(rat.aiSeed, twin.aiSeed, "seed " .. seed .. ": draws")
    end
    test.expect(moves > 5 and stays > 5, "both outcomes occur")
  end,

  ["fleeing"] = function()
    local ai, creatures = setup()
    local saved = creatures.KINDS.slime.ai
    creatures.KINDS.slime.ai = { behavior = "flee" }
    local cornered = creature("slime", 1, 1)
    local runner = creature("slime", 5, 3)
    local index = creatures.createCreatureIndex({ cornered, runner })
    local target = player(2, 2)
    ai.updateCreatureAI({ world = grid.build(ROOM), creatures = index, player = target, elapsedMs = 50 })
    test.eq({ cornered.x, cornered.y, cornered.aiCooldownMs, cornered.aiSeed }, { 1, 1, 650, nil },
      "nothing farther: it stays and waits one step time")
    test.eq({ runner.x, runner.y, runner.aiCooldownMs }, { 6, 3, 650 }, "straight away from the target")
    test.expect(runner.aiSeed ~= nil, "one draw for the escape")
    creatures.KINDS.slime.ai = saved
  end,

  ["dead creatures block unless told otherwise"] = function()
    local ai, creatures = setup()
    local world = grid.build({
      "#######",
      "#.#...#",
      "#R.P..#",
      "#.#...#",
      "#######",
    })
    for _, c in ipairs({ { nil, 1, 2 }, { false, 2, 2 } }) do
      local rat = creature("rat", 1, 2)
      local body = creature("rat", 2, 2, { health = 0 })
      local index = creatures.createCreatureIndex({ rat, body })
      index.at["2,2,7"] = nil
      local result = ai.updateCreatureAI({ world = world, creatures = { rat, body }, player = player(3, 2),
        elapsedMs = 50, deadBlocks = c[1] })
      test.eq({ rat.x, rat.y, result.moved }, { c[2], c[3], c[1] == false and 1 or 0 },
        "deadBlocks " .. tostring(c[1]))
    end
  end,

  ["moves go through the index, a list with `at`, or a plain list"] = function()
    local ai, creatures = setup()
    local world = grid.build(ROOM)
    local a = creature("rat", 3, 3)
    local index = creatures.createCreatureIndex({ a })
    ai.updateCreatureAI({ world = world, creatures = index, player = player(6, 3), elapsedMs = 50 })
    test.eq({ a.x, index.atPos(4, 3, 7), index.atPos(3, 3, 7), a.dir }, { 4, a, nil, 2 })

    local b = creature("rat", 3, 3)
    local set = { list = { b }, at = { ["3,3,7"] = b } }
    ai.updateCreatureAI({ world = world, creatures = set, player = player(3, 5), elapsedMs = 50 })
    test.eq({ b.y, set.at["3,4,7"], set.at["3,3,7"], b.dir }, { 4, b, nil, 4 })

    local c = creature("rat", 3, 3)
    ai.updateCreatureAI({ world = world, creatures = { c }, player = player(1, 3), elapsedMs = 50 })
    test.eq({ c.x, c.dir }, { 2, 6 })

    local floaty = creature("rat", 3.0, 3.0)
    local blocker = creature("rat", 4, 2)
    local both = creatures.createCreatureIndex({ floaty, blocker })
    ai.updateCreatureAI({ world = world, creatures = both, player = player(5, 3), elapsedMs = 50 })
    test.eq({ floaty.x, floaty.y, both.atPos(4, 3, 7), both.atPos(3, 3, 7) }, { 4.0, 3.0, floaty, nil },
      "whole float coordinates share the integer keys")

    local refused = creature("rat", 3, 3)
    local stubborn = { list = { refused }, moveTo = function() return false end }
    local result = ai.updateCreatureAI({ world = world, creatures = stubborn, player = player(6, 3), elapsedMs = 50 })
    test.eq({ refused.x, result.moved, refused.aiCooldownMs }, { 3, 0, 650 }, "a refused move waits")
  end,

  ["strikes: the legacy default, onAttack, facing, several targets"] = function()
    local ai, creatures = setup()
    local world = grid.build(ROOM)
    local rat = creature("rat", 3, 3, { dir = 0 })
    local target = player(4, 4)
    local index = creatures.createCreatureIndex({ rat })
    local seen = {}
    local result = ai.updateCreatureAI({ world = world, creatures = index, player = target, elapsedMs = 50,
      onAttack = function(hit, c) seen[#seen + 1] = { hit.damage, c == rat } end })
    test.eq({ result.attacked, target.health, rat.dir }, { 1, 145, 3 })
    test.eq(seen, { { 5, true } })

    local left, right = creature("rat", 2, 3), creature("rat", 9, 3)
    local p1, p2 = player(1, 3), player(10, 3)
    local strikes = {}
    local list = { left, right }
    creatures.createCreatureIndex(list)
    ai.updateCreatureAI({ world = world, creatures = list, elapsedMs = 50, thinkMs = 1000,
      targetFor = function(c) return c == left and p1 or p2 end,
      attack = function(c, t)
        strikes[#strikes + 1] = t
        list[#list + 1] = creature("rat", 5, 5)
        return nil
      end })
    test.eq(strikes, { p1, p2 }, "each creature strikes its own target")
    test.eq({ #list, left.aiCooldownMs }, { 4, 1000 }, "creatures added during the update wait for the next")
  end,

  ["blockers occupy tiles, players are not struck through"] = function()
    local ai, creatures = setup()
    local world = grid.build({
      "######",
      "#R.B.#",
      "######",
    })
    local rat = creature("rat", 1, 1)
    local index = creatures.createCreatureIndex({ rat })
    local other = player(2, 1)
    local target = player(4, 1)
    local result = ai.updateCreatureAI({ world = world, creatures = index, player = target, elapsedMs = 50,
      blockers = { other, target } })
    test.eq({ rat.x, result.moved }, { 1, 0 }, "another player in the corridor blocks the way")
    other.health = 0
    ai.updateCreatureAI({ world = world, creatures = index, player = target, elapsedMs = 650, blockers = { other, target } })
    test.eq(rat.x, 2, "a dead blocker does not")
  end,

  ["the same inputs replay the same moves"] = function()
    local ai, creatures = setup()
    local function run()
      local list = {}
      for i = 1, 8 do list[i] = creature(i % 3 == 0 and "slime" or "rat", 1 + i, 1 + (i % 5)) end
      local index = creatures.createCreatureIndex(list)
      local target = player(10, 5)
      local world = grid.build(ROOM)
      local trace = {}
      for tick = 1, 200 do
        if tick % 40 == 0 then target.x = 11 - target.x end
        ai.updateCreatureAI({ world = world, creatures = index, player = target, elapsedMs = 50, thinkMs = 1000,
          orthogonalChase = true, blockers = { target }, attack = function() return { ok = true } end })
        for _, c in ipairs(list) do trace[#trace + 1] = c.x * 100 + c.y end
      end
      return trace, list
    end
    local a, list = run()
    local b = run()
    test.eq(a, b)
    local keys = {}
    for _, c in ipairs(list) do
      local k = c.x .. "," .. c.y
      test.expect(not keys[k], "two creatures share " .. k)
      keys[k] = true
    end
  end,

  ["the step timing is the movement timing's"] = function()
    local ai = setup()
    local timing = require("core.movement_timing")
    test.expect(ai.stepCooldownMs == timing.stepCooldownMs, "the same function")
    test.eq({ ai.DIAGONAL_STEP_FACTOR, ai.CREATURE_AI_STEP_MS, ai.CREATURE_AI_ACQUIRE_RANGE,
      ai.CREATURE_AI_WANDER_CHANCE, ai.CREATURE_AI_PATH_MAX_NODES }, { math.sqrt(2), 650, 6, 0.3, 256 })
  end,
}
