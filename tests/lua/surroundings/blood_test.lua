local test = require("test")
local blood = require("core.blood")

local STAGES = blood.STAGES

local function rat(x, y) return { kind = "rat", x = x, y = y, z = 7, maxHealth = 100 } end

-- Stage names of the store's summaries at `now`, in list order.
local function shown(store, now)
  local out = {}
  for i, s in ipairs(store.summaries(now)) do out[i] = s.blood end
  return out
end

return {
  ["share of max health picks the stain size"] = function()
    local cases = {
      { 5, 20, 1 }, { 25, 100, 1 }, { 10, 100, 2 }, { 24.9, 100, 2 }, { 3, 100, 3 }, { 9.99, 100, 3 },
      { 1, 100, 4 }, { 2.9, 100, 4 },
      { 0, 100, nil }, { -1, 100, nil }, { 5, 0, nil }, { 0 / 0, 100, nil }, { 5, math.huge, nil },
      { math.huge, 100, nil }, { "5", 20, nil },
    }
    for _, c in ipairs(cases) do
      local got = blood.stageForDamage(c[1], c[2])
      test.eq(got, c[3], tostring(c[1]) .. "/" .. tostring(c[2]))
      if got then test.eq(math.type(got), "integer") end
    end
  end,

  ["blood profiles of kinds"] = function()
    local cases = { player = "red", rat = "red", troll = "red", ["pack-full-troll"] = "red", spider = "green",
      ["pack-full-slime"] = "green", skeleton = "none", ghost = "none", ["pack-full-"] = "none",
      ["pack-full-skeleton"] = "none" }
    for kind, want in pairs(cases) do test.eq(blood.profile(kind), want, kind) end
    test.eq(blood.profile(nil), "none")
    test.eq(blood.profile(5), "none")
  end,

  ["a stain shrinks stage by stage and vanishes"] = function()
    local store = blood.create()
    local stain = store.add(rat(1, 1), 30, 1000)
    test.eq(stain, { x = 1, y = 1, z = 7, profile = "red", stage = 1, createdAt = 1000 })
    local timeline = {
      { 1000, { STAGES[1] } }, { 15999, { STAGES[1] } }, { 16000, { STAGES[2] } }, { 46000, { STAGES[4] } },
      { 60999, { STAGES[4] } }, { 61000, {} },
    }
    for _, step in ipairs(timeline) do test.eq(shown(store, step[1]), step[2], "at " .. step[1]) end
    test.eq(store.summaries(1000)[1], { x = 1, y = 1, z = 7, blood = STAGES[1], bloodColor = "red", profile = "red" })
    store.update(60999)
    test.eq(#store.list, 1, "still there at the last stage")
    store.update(61000)
    test.eq(#store.list, 0, "dropped past the last stage")
  end,

  ["a new hit on a stain keeps the larger size and restarts its timer"] = function()
    local cases = {
      -- first hit's damage, second hit's damage 20 s later, stage after the second hit
      { 30, 3, 2 }, -- stage 1 aged to 2 by a stage-3 hit: stays 2
      { 30, 30, 1 }, -- a stage-1 hit makes it stage 1 again
      { 1, 3, 3 }, -- stage 4 grows to 3
    }
    for _, c in ipairs(cases) do
      local store = blood.create()
      store.add(rat(2, 2), c[1], 0)
      local stain = store.add(rat(2, 2), c[2], 20000)
      test.eq(#store.list, 1, "one stain per tile and profile")
      test.eq({ stain.stage, stain.createdAt }, { c[3], 20000 }, "hits " .. c[1] .. " then " .. c[2])
      test.eq(shown(store, 20000 + 14999), { STAGES[c[3]] }, "fresh timer")
    end
  end,

  ["player, green and bloodless hits"] = function()
    local store = blood.create()
    test.eq(store.add({ kind = "skeleton", x = 1, y = 1, z = 7, maxHealth = 20 }, 10, 0), nil, "skeletons do not bleed")
    test.eq(store.add({ kind = "skeleton", x = 1, y = 1, z = 7, maxHealth = 20 }, 10, 0, true).profile, "red",
      "a player bleeds red whatever its kind")
    local green = store.add({ kind = "spider", x = 1, y = 1, z = 7, maxHealth = 20 }, 10, 0)
    test.eq(green.profile, "green")
    test.eq(#store.list, 2, "two profiles share a tile")
    test.eq(store.add(rat(3, 3), 0, 0), nil, "no damage, no stain")
    test.eq(store.add({ kind = "rat", x = 3, y = 3, z = 7 }, 5, 0), nil, "no max health, no stain")
    test.eq(store.add(rat(3, 3), 5, 0 / 0), nil, "a clock that is not a number adds nothing")
    test.eq(store.add(rat(3, 3), 5, math.huge), nil)
    test.eq(#store.list, 2)
  end,

  ["whole float positions come out as integers"] = function()
    local store = blood.create()
    store.add({ kind = "rat", x = 2.0, y = -0.0, z = 7.0, maxHealth = 20.0 }, 5.0, 1000.0)
    test.eq(test.native.toJson(store.summaries(1000)),
      '[{"blood":"td_world_blood_b","bloodColor":"red","profile":"red","x":2,"y":0,"z":7}]')
  end,

  ["a re-hit dated earlier still expires on time"] = function()
    local store = blood.create()
    store.add(rat(1, 1), 30, 100000)
    store.add(rat(1, 1), 30, 0)
    store.update(59999)
    test.eq(#store.list, 1)
    store.update(60000)
    test.eq(#store.list, 0)
  end,

  ["the 257th stain pushes out the oldest"] = function()
    local store = blood.create()
    for i = 1, 256 do store.add(rat(i, 0), 30, i) end
    test.eq(#store.list, 256)
    store.add(rat(1000, 0), 30, 300)
    test.eq(#store.list, 256)
    test.eq({ store.list[1].x, store.list[256].x }, { 2, 1000 })
  end,

  ["expired stains make room before the oldest is pushed out"] = function()
    local store = blood.create()
    for i = 1, 256 do store.add(rat(i, 0), 30, 0) end
    store.add(rat(500, 0), 30, 100000)
    test.eq(#store.list, 1, "all 256 had expired")
    test.eq(store.list[1].x, 500)
  end,
  ["a stain's summary is handed out again while it reads the same"] = function()
    local store = blood.create()
    store.add(rat(1, 2), 30, 0)
    local first = store.summaries(0)[1]
    test.expect(store.summaries(14999)[1] == first, "the same stage: the same table")
    local smaller = store.summaries(15000)[1]
    test.eq(smaller, { x = 1, y = 2, z = 7, blood = STAGES[2], bloodColor = "red", profile = "red" })
    test.eq(first.blood, STAGES[1], "a summary kept before is as it was")
    store.add(rat(1, 2), 30, 16000)
    test.eq(store.summaries(16000)[1].blood, STAGES[1], "a new hit: the larger stain again")
    store.list[1].y = 2.0
    test.eq(store.summaries(16000)[1], { x = 1, y = 2.0, z = 7, blood = STAGES[1], bloodColor = "red", profile = "red" },
      "the same place as a whole float")
  end,
}
