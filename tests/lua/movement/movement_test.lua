local test = require("test")
local util = require("core.util")
local vocabulary = require("support.vocabulary")

-- The 5x5 fixture on floors 7 and 8 (see tests/fixtures/movement/movement_map.json):
--   floor 7            floor 8
--   g g g g X          s s s s E     S stairs down, T teleport to 0,4,7, C crate,
--   g S g T g          s s s s s     H hole, D trapdoor, X closed trapdoor,
--   O g C g g          U s s s F     Z hole with a teleport to floor 16, O door,
--   g H g D Z          s s s s s     W water; U/E stairs up, F rotated flipped ramp,
--   g g g W g          V s r s K     V stairs up with exitUp north, r rope, K drain
local function load(doc)
  vocabulary.load(test.fixtureJson("fixtures/movement/catalog.json"))
  local format = require("core.map.format")
  if doc then return format.worldFromMap(doc), require("core.movement") end
  local world = format.worldFromMap(test.fixtureJson("fixtures/movement/movement_map.json"))
  -- Validation refuses a document destination off the floors; a live world can still hold one.
  world.addItem(4, 3, 7, { id = "pack-full-world-magic_b", destination = { x = 0, y = 0, z = 16 } })
  return world, require("core.movement")
end

local function key(p) return p.x .. "," .. p.y .. "," .. p.z end

-- The ctx double: isBlocked reads a set of tile keys, the callbacks append to a log.
local function context(world, blocked)
  local log = {}
  local set = {}
  for _, k in ipairs(blocked or {}) do set[k] = true end
  local ctx = {
    world = world,
    isBlocked = function(x, y, z) return set[x .. "," .. y .. "," .. z] == true end,
    onMoved = function() log[#log + 1] = "moved" end,
    onFloorChange = function(c)
      log[#log + 1] = string.format("%s %s>%s %s", c.action, key(c.from), key(c.to), c.id)
    end,
    onTeleport = function(d) log[#log + 1] = "teleport " .. key(d) end,
  }
  return ctx, log
end

local function walker(x, y, z, dir) return { x = x, y = y, z = z, dir = dir } end

return {
  ["one step and what the tile stepped on does"] = function()
    local rows = {
      { "into a crate: turns, stays", walker(2, 1, 7, 0), { 0, 1 }, nil, false, { 2, 1, 7, 4 }, {} },
      { "onto a creature", walker(0, 0, 7, 4), { 1, 0 }, { "1,0,7" }, false, { 0, 0, 7, 2 }, {} },
      { "into water", walker(4, 4, 7, 4), { -1, 0 }, nil, false, { 4, 4, 7, 6 }, {} },
      { "plain step", walker(0, 0, 7, 4), { 1, 0 }, nil, true, { 1, 0, 7, 2 }, { "moved" } },
      { "whole float step", walker(0, 0, 7, 4), { 1.0, 0 }, nil, true, { 1, 0, 7, 2 }, { "moved" } },
      { "half a tile", walker(0, 0, 7, 4), { 0.5, 0 }, nil, false, { 0, 0, 7, 4 }, {} },
      { "two tiles", walker(0, 0, 7, 4), { 2, 0 }, nil, false, { 0, 0, 7, 4 }, {} },
      { "no step", walker(1, 0, 7, 2), { 0, 0 }, nil, false, { 1, 0, 7, 2 }, {} },
      { "text step", walker(1, 0, 7, 2), { "1", 0 }, nil, false, { 1, 0, 7, 2 }, {} },
      { "stairs down turn away", walker(0, 1, 7, 0), { 1, 0 }, nil, true, { 2, 1, 8, 2 },
        { "moved", "down 0,1,7>2,1,8 stairs-down" } },
      { "hole keeps the facing", walker(0, 3, 7, 0), { 1, 0 }, nil, true, { 1, 3, 8, 2 },
        { "moved", "down 0,3,7>1,3,8 hole" } },
      { "hole over a creature", walker(0, 3, 7, 0), { 1, 0 }, { "1,3,8" }, true, { 1, 3, 7, 2 }, { "moved" } },
      { "teleport keeps the facing", walker(2, 0, 7, 4), { 1, 1 }, nil, true, { 0, 4, 7, 3 },
        { "moved", "teleport 0,4,7" } },
      { "teleport to floor 16, hole not tried", walker(4, 2, 7, 0), { 0, 1 }, nil, true, { 4, 3, 7, 4 }, { "moved" } },
      { "closed trapdoor", walker(3, 0, 7, 4), { 1, 0 }, nil, true, { 4, 0, 7, 2 }, { "moved" } },
      { "rope walked onto", walker(1, 4, 8, 4), { 1, 0 }, nil, true, { 2, 4, 8, 2 }, { "moved" } },
      { "stairs up with exitUp north", walker(1, 4, 8, 4), { -1, 0 }, nil, true, { 0, 3, 7, 0 },
        { "moved", "up 1,4,8>0,3,7 stairs-up" } },
      { "stairs up", walker(0, 3, 8, 4), { 0, -1 }, nil, true, { 1, 2, 7, 2 },
        { "moved", "up 0,3,8>1,2,7 stairs-up" } },
      { "flipped rotated ramp", walker(4, 3, 8, 4), { 0, -1 }, nil, true, { 4, 1, 7, 0 },
        { "moved", "up 4,3,8>4,1,7 ramp-up" } },
      { "stairs off the map", walker(3, 0, 8, 4), { 1, 0 }, nil, true, { 4, 0, 8, 2 }, { "moved" } },
    }
    for _, row in ipairs(rows) do
      local world, movement = load()
      local ctx, log = context(world, row[4])
      local state = row[2]
      local got = movement.tryMove(ctx, state, row[3][1], row[3][2])
      test.eq(got, row[5], row[1] .. ": answer")
      test.eq({ state.x, state.y, state.z, state.dir }, row[6], row[1] .. ": walker")
      test.eq(log, row[7], row[1] .. ": callbacks")
      test.eq(ctx.origin, nil, row[1] .. ": the caller's ctx gets no origin")
      test.expect(math.type(state.x) == "integer" and math.type(state.z) == "integer", row[1] .. ": whole coordinates")
    end
  end,

  ["the walker and the tile rules read a teleport's destination alike"] = function()
    local magic = "pack-full-world-magic_b"
    local function to(x, y, z) return { id = magic, destination = { x = x, y = y, z = z } } end
    -- Each stack goes on the hole at 1,3,7, stepped onto from 0,3,7.
    local rows = {
      { "floor 16: refused, hole not tried", { to(0, 4, 16) }, { x = 0, y = 4, z = 16 }, nil, { 1, 3, 7 }, { "moved" } },
      { "floor 16 before a good one", { to(0, 4, 16), to(0, 4, 7) }, { x = 0, y = 4, z = 16 }, nil, { 1, 3, 7 }, { "moved" } },
      { "half a tile: no teleport", { to(0.5, 4, 7) }, nil, nil, { 1, 3, 8 }, { "moved", "down 0,3,7>1,3,8 hole" } },
      { "text floor: no teleport", { to(0, 4, "7") }, nil, nil, { 1, 3, 8 }, { "moved", "down 0,3,7>1,3,8 hole" } },
      { "whole floats", { to(0.0, 4.0, 7.0) }, { x = 0, y = 4, z = 7 }, { x = 0, y = 4, z = 7 }, { 0, 4, 7 },
        { "moved", "teleport 0,4,7" } },
    }
    for _, row in ipairs(rows) do
      local world, movement = load()
      for _, item in ipairs(row[2]) do world.addItem(1, 3, 7, item) end
      local tileRules = require("core.map.tile")
      local tile = world.get(1, 3, 7)
      local d = tileRules.teleportDestination(tile)
      test.eq(d, row[3], row[1] .. ": destination")
      test.expect(d == nil or (math.type(d.x) == "integer" and math.type(d.z) == "integer"), row[1] .. ": integers")
      test.eq(tileRules.tileTeleport(tile), row[4], row[1] .. ": on the floors")
      local ctx, log = context(world)
      local state = walker(0, 3, 7, 2)
      test.eq(movement.tryMove(ctx, state, 1, 0), true, row[1])
      test.eq({ state.x, state.y, state.z }, row[5], row[1] .. ": walker")
      test.eq(log, row[6], row[1] .. ": callbacks")
    end
  end,

  ["a trapdoor opens under a walker, not when the landing is taken"] = function()
    for _, c in ipairs({ { nil, true, { 3, 3, 8 } }, { { "3,3,8" }, false, { 3, 3, 7 } } }) do
      local world, movement = load()
      local ctx = context(world, c[1])
      local state = walker(3, 2, 7, 4)
      test.eq(movement.tryMove(ctx, state, 0, 1), true)
      test.eq({ state.x, state.y, state.z }, c[3])
      test.eq(world.get(3, 3, 7).open, c[2], "open flag")
    end
  end,

  ["the floor-change report"] = function()
    local world, movement = load()
    local ctx = context(world)
    local report
    ctx.onFloorChange = function(c) report = c end
    movement.tryMove(ctx, walker(0, 1, 7, 4), 1, 0)
    test.eq(report, { from = { x = 0, y = 1, z = 7 }, passage = { x = 1, y = 1, z = 7 }, to = { x = 2, y = 1, z = 8 },
      action = "down", exit = { dx = 1, dy = 0 }, id = "stairs-down" })
    movement.followStairs(ctx, walker(1, 3, 7, 4))
    test.eq(report.from, { x = 1, y = 3, z = 7 }, "without a step the passage is the origin")
  end,

  ["ropes climb only when used"] = function()
    local world, movement = load()
    local ctx, log = context(world)
    local state = walker(2, 4, 8, 2)
    test.eq(movement.followStairs(ctx, state), false, "walking does not climb")
    test.eq(movement.followTransition(ctx, state), false)
    test.eq(movement.followStairs(ctx, state, { use = true }), true)
    test.eq({ state.x, state.y, state.z, state.dir }, { 2, 4, 7, 2 })
    test.eq(log, { "up 2,4,8>2,4,7 pack-full-item-rope" })
    local drain = walker(4, 4, 8, 2)
    test.eq(movement.followStairs(ctx, drain, { use = true }), false, "a drain over nothing")
    test.eq({ drain.x, drain.y, drain.z }, { 4, 4, 8 })
  end,

  ["chains make one transition per step"] = function()
    local function floor(z, tiles) return { z = z, tiles = util.array(tiles) } end
    local magic = "pack-full-world-magic_b"
    local doc = { format = "tarnwick.map", version = 2, floors = util.array({
      floor(7, {
        { x = 0, y = 0, ground = "grass" },
        { x = 1, y = 0, ground = "grass", items = { { id = magic, destination = { x = 2, y = 0, z = 7 } } } },
        { x = 2, y = 0, ground = "grass", items = { { id = magic, destination = { x = 1, y = 0, z = 7 } } } },
        { x = 3, y = 0, ground = "grass" },
        { x = 0, y = 2, ground = "grass" },
        { x = 1, y = 2, ground = "stairs-down" },
        { x = 0, y = 4, ground = "grass" },
        { x = 1, y = 4, ground = "hole" },
        { x = 5, y = 0, ground = "grass" },
        { x = 6, y = 0, ground = "grass", items = { { id = magic, destination = { x = 6, y = 0, z = 7 } } } },
      }),
      floor(8, { { x = 2, y = 2, ground = "stairs-down" }, { x = 1, y = 4, ground = "hole" } }),
      floor(9, { { x = 3, y = 2, ground = "stone" }, { x = 1, y = 4, ground = "stone" } }),
    }) }
    local world, movement = load(doc)
    local rows = {
      { "teleport pair", walker(0, 0, 7, 2), { 1, 0 }, { 2, 0, 7 }, { "moved", "teleport 2,0,7" } },
      { "stairs onto stairs", walker(0, 2, 7, 2), { 1, 0 }, { 2, 2, 8 }, { "moved", "down 0,2,7>2,2,8 stairs-down" } },
      { "hole over a hole", walker(0, 4, 7, 2), { 1, 0 }, { 1, 4, 8 }, { "moved", "down 0,4,7>1,4,8 hole" } },
      { "teleport onto itself", walker(5, 0, 7, 2), { 1, 0 }, { 6, 0, 7 }, { "moved" } },
    }
    for _, row in ipairs(rows) do
      local ctx, log = context(world)
      local state = row[2]
      test.eq(movement.tryMove(ctx, state, row[3][1], row[3][2]), true, row[1])
      test.eq({ state.x, state.y, state.z }, row[4], row[1])
      test.eq(log, row[5], row[1])
    end
    local ctx, log = context(world)
    local state, moved = walker(0, 0, 7, 2), 0
    for i = 1, 1000 do
      if movement.tryMove(ctx, state, i % 2 == 1 and 1 or -1, 0) then moved = moved + 1 end
    end
    test.eq(moved, 1000, "every one of 1000 alternating steps across the pair moved")
    test.expect(#log <= 2000, "at most one transition per step")
  end,

  ["destinations of map-document tiles"] = function()
    local _, movement = load()
    local magic = { id = "pack-full-world-magic_b", destination = { x = 9, y = 9, z = 7 } }
    local rows = {
      { "ground", { ground = "stairs-down" }, { x = 1, y = 1, z = 7 }, -1, { x = 2, y = 1, z = 8 } },
      { "ground with exitUp", { ground = "stairs-up", rotation = 2, exitUp = { dx = 0, dy = -1 } }, { x = 0, y = 4, z = 8 }, nil,
        { x = 0, y = 3, z = 7 } },
      { "turned ground", { ground = "stairs-up", rotation = 1 }, { x = 5, y = 5, z = 8 }, -1, { x = 5, y = 6, z = 7 } },
      { "unknown ground", { ground = "nope" }, { x = 1, y = 1, z = 7 }, -1, nil },
      { "plain ground", { ground = "grass" }, { x = 1, y = 1, z = 7 }, -1, nil },
      { "legacy ground", { ground = "ramp-up", rotation = 1 }, { x = 4, y = 2, z = 8 }, -1, { x = 4, y = 1, z = 7 } },
      { "legacy ground keeps the item indexes", { ground = "ramp-up", items = { "crate" } }, { x = 4, y = 2, z = 8 }, 0, nil },
      { "legacy ground, no index", { ground = "ramp-up", items = { "crate" } }, { x = 4, y = 2, z = 8 }, nil, { x = 3, y = 2, z = 7 } },
      { "item index", { ground = "grass", items = { "crate", { id = "ramp-up", rotation = 1 } } }, { x = 4, y = 2, z = 8 }, 1,
        { x = 4, y = 1, z = 7 } },
      { "item index without a floor change", { ground = "grass", items = { "crate" } }, { x = 4, y = 2, z = 8 }, 0, nil },
      { "index past the stack", { ground = "grass", items = { "crate" } }, { x = 4, y = 2, z = 8 }, 3, nil },
      { "teleport first", { ground = "hole", items = { magic } }, { x = 1, y = 1, z = 7 }, nil, { x = 9, y = 9, z = 7 } },
      { "the hole under a teleport", { ground = "hole", items = { magic } }, { x = 1, y = 1, z = 7 }, -1, { x = 1, y = 1, z = 8 } },
      { "teleport by index", { ground = "hole", items = { magic } }, { x = 1, y = 1, z = 7 }, 0, { x = 9, y = 9, z = 7 } },
      { "up from floor 0", { ground = "stairs-up" }, { x = 1, y = 1, z = 0 }, nil, nil },
      { "down from floor 15", { ground = "hole" }, { x = 1, y = 1, z = 15 }, nil, nil },
    }
    for _, row in ipairs(rows) do
      test.eq(movement.transitionDestination(row[2], row[3], row[4]), row[5], row[1])
    end
  end,

  ["senses and the new player"] = function()
    local world, movement = load()
    test.eq(movement.floorChange(world.get(1, 1, 7)), { action = "down", dx = 1, dy = 0, id = "stairs-down" })
    test.eq(movement.floorChange(world.get(1, 1, 7), "up").action, "up")
    test.eq(movement.floorChange(world.get(4, 0, 7)), nil, "closed passage")
    test.eq(movement.floorChange(world.get(3, 1, 7)), nil, "a teleport is no floor change")
    test.eq(movement.floorChange(nil), nil)
    test.eq({ movement.zStep("up"), movement.zStep("down"), movement.zStep("teleport") }, { -1, 1, 1 })
    test.eq({ movement.isFloorAction("up"), movement.isFloorAction("teleport") }, { true, false })
    local start = { x = 1, y = 2, z = 7, dir = 0, cool = 9 }
    local p = movement.createPlayer(start)
    test.eq(p, { x = 1, y = 2, z = 7, dir = 0, cool = 0, movingUntil = 0, stepMs = 110 })
    test.eq(start.cool, 9, "the start is not changed")
    test.eq(movement.createPlayer({ x = 1 }).dir, 4)
    test.eq(movement.stepCooldownMs(110, 1, 1), 200)
  end,
}
