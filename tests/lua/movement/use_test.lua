local test = require("test")
local vocabulary = require("support.vocabulary")

-- The movement fixture: a door at 0,2,7, a trapdoor at 3,3,7, a rope at 2,4,8.
local function load()
  vocabulary.load(test.fixtureJson("fixtures/movement/catalog.json"))
  local world = require("core.map.format").worldFromMap(test.fixtureJson("fixtures/movement/movement_map.json"))
  return world, require("core.map.use"), require("core.map.doors")
end

local function context(world, blocked)
  local set = {}
  for _, k in ipairs(blocked or {}) do set[k] = true end
  return { world = world, isBlocked = function(x, y, z) return set[x .. "," .. y .. "," .. z] == true end }
end

local function actor(x, y, z, dir) return { id = "player", x = x, y = y, z = z, dir = dir } end

return {
  ["doors open and close, never on someone"] = function()
    local world, use, doors = load()
    local tile = world.get(0, 2, 7)
    test.eq(tile.items[1], { id = "door" })
    tile.items[1] = "door"
    local ctx = context(world)
    test.eq(doors.doorState(tile), false)
    test.eq(world.isWalkable(0, 2, 7), false, "a closed door blocks")
    test.eq(use.useTile(ctx, actor(1, 2, 7), { x = 0, y = 2, z = 7 }), true)
    test.eq(tile.items[1], { id = "door", open = true }, "a string door becomes a table")
    test.eq(world.isWalkable(0, 2, 7), true, "an open door lets walkers through")
    test.eq(use.useTile(context(world, { "0,2,7" }), actor(1, 2, 7), { x = 0, y = 2, z = 7 }), false,
      "an occupied door stays open")
    test.eq(use.useTile(ctx, actor(0, 2, 7), { x = 0, y = 2, z = 7 }), false, "not on the actor's own tile")
    test.eq(doors.doorState(tile), true)
    test.eq(use.useTile(ctx, actor(1, 2, 7), { x = 0, y = 2, z = 7 }), true)
    test.eq(doors.doorState(tile), false)
    test.eq(doors.doorState(world.get(1, 2, 7)), nil, "no door")
    test.eq(doors.toggleDoor(world.get(1, 2, 7)), nil)
  end,

  ["reach, floors and bad targets"] = function()
    local world, use = load()
    local ctx = context(world)
    local rows = {
      { "two columns away", actor(2, 2, 7), { x = 0, y = 2, z = 7 } },
      { "another floor", actor(1, 2, 8), { x = 0, y = 2, z = 7 } },
      { "no tile", actor(0, 0, 7), { x = -1, y = 0, z = 7 } },
      { "nothing to use", actor(0, 0, 7), { x = 1, y = 0, z = 7 } },
      { "half a tile", actor(1, 2, 7), { x = 0.5, y = 2, z = 7 } },
      { "text coordinates", actor(1, 2, 7), { x = "0", y = 2, z = 7 } },
      { "no target", actor(1, 2, 7), nil },
    }
    for _, r in ipairs(rows) do test.eq(use.useTile(ctx, r[2], r[3]), false, r[1]) end
  end,

  ["a used rope moves the actor with its facing"] = function()
    local world, use = load()
    local me = actor(1, 4, 8, 2)
    local log = {}
    local ctx = context(world)
    ctx.onFloorChange = function(c) log[#log + 1] = c end
    test.eq(use.useTile(ctx, me, { x = 2, y = 4, z = 8 }), true)
    test.eq(me, { id = "player", x = 2, y = 4, z = 7, dir = 2 })
    test.eq(log[1].from, { x = 1, y = 4, z = 8 }, "the climb starts where the actor stood")
    test.eq(ctx.origin, nil)
    local stuck = actor(3, 4, 8, 2)
    test.eq(use.useTile(context(world, { "2,4,7" }), stuck, { x = 2, y = 4, z = 8 }), false, "the top is taken")
    test.eq(stuck, actor(3, 4, 8, 2), "a refused climb changes nothing")
    test.eq(use.useTile(ctx, actor(3, 4, 8), { x = 4, y = 4, z = 8 }), false, "a drain over nothing")
  end,

  ["a used trapdoor is fixed open or closed"] = function()
    local world, use = load()
    local ctx = context(world)
    local tile = world.get(3, 3, 7)
    world.openPassage(tile, -1)
    test.eq(tile.open, true)
    test.eq(use.useTile(ctx, actor(3, 2, 7), { x = 3, y = 3, z = 7 }), true)
    test.eq({ tile.passage, tile.open }, { "closed", false }, "open by timer, fixed closed")
    test.eq(world.updatePassages(60000), 0)
    test.eq(world.openPassage(tile, -1), false, "timers leave a fixed passage alone")
    test.eq(use.useTile(ctx, actor(3, 2, 7), { x = 3, y = 3, z = 7 }), true)
    test.eq({ tile.passage, tile.open }, { "open", true })
  end,

  ["using the tile in front"] = function()
    local world, _, doors = load()
    local seen
    local function onUse(tile) seen = tile; return { ok = true } end
    local rows = {
      { "facing west, no tile", actor(0, 0, 7, 6), { ok = false, reason = "no-tile" }, nil },
      { "facing east", actor(0, 0, 7, 2), { ok = true }, { 1, 0 } },
      { "unknown facing means south", actor(0, 0, 7, 9), { ok = true }, { 0, 1 } },
      { "fractional facing means south", actor(0, 0, 7, 2.5), { ok = true }, { 0, 1 } },
    }
    for _, r in ipairs(rows) do
      seen = nil
      test.eq(doors.useFacingTile(world, r[2], onUse), r[3], r[1])
      if r[4] then test.eq({ seen.x, seen.y }, r[4], r[1]) end
    end
    for _, answer in ipairs({ false, nil }) do
      test.eq(doors.useFacingTile(world, actor(0, 0, 7, 2), function() return answer end),
        { ok = false, reason = "nothing-to-use" })
    end
  end,
}
