-- The floor transition's timeline and the creatures' glide.
local test = require("test")
local util = require("core.util")
local floor_transition = require("view.floor_transition")
local motion = require("view.motion")

local LEVEL = { minZ = 6, maxZ = 8 }
local SEEN = { alpha = { [6] = 1, [7] = 1, [8] = 0 } }

local function walker(options)
  return floor_transition.createFloorTransition(LEVEL, options or { linearWalk = true })
end

local function at(x, y, z, cool)
  return { x = x, y = y, z = z, cool = cool }
end

local function near(a, b) return math.abs(a - b) < 1e-9 end

return {
  ["step durations and chaining"] = function()
    local cases = {
      { "cool 0.2 lasts 200 ms", 0.2, { [100] = 0.5, [200] = 1 } },
      { "no cool lasts 130 ms", nil, { [65] = 0.5, [130] = 1 } },
      { "cool 0 lasts 130 ms", 0, { [65] = 0.5 } },
      { "NaN cool lasts 130 ms", 0 / 0, { [65] = 0.5 } },
    }
    for _, c in ipairs(cases) do
      local tr = walker()
      tr.update(at(10, 10, 7), SEEN, 0)
      tr.update(at(11, 10, 7, c[2]), SEEN, 0)
      for _, ms in ipairs(util.keys(c[3])) do
        local p = tr.update(at(11, 10, 7, c[2]), SEEN, ms)
        test.expect(near(p.playerPose.x, 10 + c[3][ms]), c[1] .. " at " .. ms .. ": " .. p.playerPose.x)
        test.expect(near(p.stepT, c[3][ms]), c[1] .. " stepT")
      end
    end

    -- a step 50 ms after the last one ended continues from that end time
    local tr = walker()
    tr.update(at(10, 10, 7), SEEN, 0)
    tr.update(at(11, 10, 7), SEEN, 0)
    local p = tr.update(at(12, 10, 7), SEEN, 180)
    test.expect(near(p.playerPose.x, 11 + 50 / 130), "chained: already 50 ms in, got " .. p.playerPose.x)
    tr = walker()
    tr.update(at(10, 10, 7), SEEN, 0)
    tr.update(at(11, 10, 7), SEEN, 0)
    p = tr.update(at(12, 10, 7), SEEN, 280)
    test.expect(near(p.playerPose.x, 11), "150 ms later the step starts fresh")
    test.expect(p.camera == p.playerPose, "camera and pose are one table")

    -- without linear walking a step eases in and out
    tr = walker({})
    tr.update(at(10, 10, 7), SEEN, 0)
    tr.update(at(11, 10, 7), SEEN, 0)
    p = tr.update(at(11, 10, 7), SEEN, 32.5)
    test.expect(near(p.playerPose.x, 10 + 0.25 * 0.25 * (3 - 0.5)), "smoothstep at a quarter")
    test.eq(p.stepT, nil)
  end,

  ["stairs, floor changes and opacity"] = function()
    local tr = walker()
    tr.update(at(10, 10, 7), SEEN, 0)
    tr.beginFloorChange(at(10, 10, 7), at(12, 12, 8), 1000, at(11, 10, 7))
    local cases = {
      { 1060, { x = 10.5, y = 10.0, z = 7 }, true },
      { 1120, { x = 11.0, y = 10.0, z = 7.0 }, true },
      { 1180, { x = 11.5, y = 11.0, z = 7.5 }, true },
      { 1240, { x = 12.0, y = 12.0, z = 8.0 }, false },
    }
    for _, c in ipairs(cases) do
      local p = tr.update(at(12, 12, 8), SEEN, c[1])
      test.eq(p.playerPose, c[2], "stair pose at " .. c[1])
      test.eq(p.floorChanging, c[3], "floorChanging at " .. c[1])
    end

    -- a fall without stairs takes 240 ms, eased
    tr = walker()
    tr.update(at(10, 10, 7), SEEN, 0)
    local p = tr.update(at(10, 10, 8), SEEN, 0)
    test.eq(p.floorChanging, false)
    p = tr.update(at(10, 10, 8), SEEN, 120)
    test.expect(near(p.playerPose.z, 7.5), "half way down")

    -- floor 7 fades out over 240 ms and stays drawn while at least 0.03
    tr = walker()
    tr.update(at(10, 10, 6), SEEN, 0)
    local dark = { alpha = { ["6"] = 1, ["7"] = 0, ["8"] = 0 } }
    p = tr.update(at(10, 10, 6), dark, 100)
    test.eq(p.alpha[7], 1.0)
    p = tr.update(at(10, 10, 6), dark, 220)
    test.expect(near(p.alpha[7], 0.5), "half faded")
    test.eq(p.last, 7)
    p = tr.update(at(10, 10, 6), dark, 335)
    test.expect(p.alpha[7] < 0.03 and p.last == 6, "faded out of the drawn floors")
    p = tr.update(at(10, 10, 6), dark, 400)
    test.eq(p.alpha[7], 0.0)
  end,

  ["visibility keys and levels from a server"] = function()
    local keys = {
      { "number and text mean one floor", { [7] = 1, ["8"] = 0.5 }, { [7] = 1, [8] = 0.5 } },
      { "fractions and words are ignored", { [7.5] = 1, ["7.0"] = 1, ["x"] = 1, ["07"] = 1 }, {} },
      { "opacity is clamped", { [6] = 3, [7] = -1, [8] = "1" }, { [6] = 1, [7] = 0, [8] = 0 } },
      { "floors beyond 15 are ignored", { [16] = 1, ["-1"] = 1, [1e300] = 1 }, {} },
    }
    for _, c in ipairs(keys) do
      local got = floor_transition.alphaByFloor(c[2])
      local plain = {}
      for k, v in pairs(got) do plain[k] = v end
      test.eq(plain, c[3], c[1])
    end
    local levels = {
      { "a huge level", { minZ = -1e9, maxZ = 1e9 }, { 0, 15 } },
      { "no level", nil, { 0, 15 } },
      { "text floors", { minZ = "6", maxZ = {} }, { 0, 15 } },
      { "turned round", { minZ = 9, maxZ = 6 }, { 6, 9 } },
    }
    for _, c in ipairs(levels) do test.eq({ floor_transition.floorRange(c[2]) }, c[3], c[1]) end
    local tr = floor_transition.createFloorTransition({ minZ = -1e9, maxZ = 1e9 }, { linearWalk = true })
    local p = tr.update(at(10, 10, 1e9), { alpha = { [1e9] = 1 } }, 0)
    test.eq(p.last, 15, "a floor beyond the map draws from the deepest one")
    p = tr.update({ x = 0 / 0, y = 1, z = 7 }, SEEN, 10)
    test.expect(near(p.playerPose.x, 10), "a position that is no position starts no move")
  end,

  ["creatures glide from the tile they left"] = function()
    local m = motion.create()
    local function moved(id, from, to, durationMs)
      return { type = "creature_moved", id = id, from = from, to = to, durationMs = durationMs }
    end
    local function state(clock, events, creatures)
      return { clockMs = clock, events = events, creatures = creatures }
    end
    local rat = { id = "creature-1", x = 11, y = 10, z = 7 }
    local s = state(1000, { moved(1, { x = 10, y = 10, z = 7 }, { id = "creature-1", x = 11, y = 10, z = 7 }) }, { rat })
    m.apply(s)
    test.eq({ rat.movingFrom, rat.movingStartedAt, rat.movingUntil }, { { x = 10, y = 10, z = 7 }, 1000, 1650 })

    local diagonal = { id = "creature-2" }
    m.apply(state(1000, { moved(2, { x = 10, y = 10, z = 7 }, { id = "creature-2", x = 11, y = 11, z = 7 }) }, { diagonal }))
    test.expect(diagonal.movingUntil > 1650, "a diagonal step lasts longer: " .. diagonal.movingUntil)

    local replay = { id = "creature-1" }
    m.apply(state(1200, { moved(1, { x = 0, y = 0, z = 7 }, { id = "creature-1" }) }, { replay }))
    test.eq(replay.movingStartedAt, 1000, "a seen event restarts nothing")

    local player = { id = "p:7" }
    m.apply(state(2000, { moved(3, { x = 1, y = 1, z = 7 }, { id = "p:7" }, 200) }, { player }))
    test.eq(player.movingUntil, 2200, "players glide for their event's duration")
    m.apply(state(2300, util.array(), { player }))
    test.eq(player.movingFrom, nil, "the glide ends")

    local bad = {
      { "no from", moved(10, nil, { id = "creature-9" }) },
      { "from of text", moved(11, { x = "1", y = 1, z = 7 }, { id = "creature-9" }) },
      { "a table id", moved(12, { x = 1, y = 1, z = 7 }, { id = {} }) },
      { "no to", moved(13, { x = 1, y = 1, z = 7 }, nil) },
    }
    for _, c in ipairs(bad) do
      local c9 = { id = "creature-9" }
      m.apply(state(3000, { c[2] }, { c9 }))
      test.eq(c9.movingFrom, nil, c[1])
    end
    local long = { id = "creature-9" }
    m.apply(state(3000, { moved(14, { x = 1, y = 1, z = 7 }, { id = "creature-9" }, 1e308) }, { long }))
    test.eq(long.movingUntil, 13000, "durations are capped")
    m.apply(state(3001, { { type = "creature_died", targetId = "creature-9", id = 15 } }, { long }))
    test.eq(long.movingFrom, nil, "a death drops the track")

    -- after 2048 remembered ids an old event counts as new again
    m = motion.create()
    local events = util.array()
    for i = 1, 2049 do events[i] = { type = "noise", id = i } end
    m.apply(state(0, events, {}))
    local again = { id = "creature-1" }
    m.apply(state(10, { moved(1, { x = 10, y = 10, z = 7 }, { id = "creature-1" }) }, { again }))
    test.eq(again.movingStartedAt, 10)
  end,
}
