local test = require("test")
local util = require("core.util")
local spells = require("core.monster_spells")
local monsters = require("core.monsters")

-- A generator that answers the low bound of every range, counting its draws.
local function lowRandom()
  local r = { draws = 0 }
  function r.uniform(lo, hi)
    if hi > lo then r.draws = r.draws + 1 end
    return lo
  end
  return r
end

-- A recording environment: players is a list of entities; env.clock follows the test.
local function world(caster, players, opts)
  opts = opts or {}
  local env = { random = lowRandom(), said = {}, fxs = {}, hurts = {}, clock = 0 }
  function env.targets()
    local list = {}
    for i, p in ipairs(players) do list[i] = { entity = p, P = p.id } end
    return list
  end
  if opts.victims then env.victims = opts.victims end
  function env.say(c, text) env.said[#env.said + 1] = { at = env.clock, text = text } end
  function env.fx(position, data) env.fxs[#env.fxs + 1] = { at = env.clock, position = position, data = data } end
  function env.hurt(target, c, amount, spell)
    env.hurts[#env.hurts + 1] = { at = env.clock, id = target.entity.id, amount = amount, spell = spell.id, element = spell.element }
    if opts.onHurt then opts.onHurt(target, c) end
  end
  env.isFloor = opts.isFloor
  local ctl = spells.create(env)
  function env.run(ms, step, each)
    step = step or 50
    local stop = env.clock + ms
    while env.clock < stop do
      env.clock = env.clock + step
      if each then each(env.clock) end
      ctl.update(caster, step)
    end
  end
  return env, ctl
end

local function king() return { id = "creature-1", kind = "rat_king", x = 10, y = 10, z = 7, health = 1500 } end
local function player(id, x, y, z) return { id = id, x = x, y = y, z = z or 7, health = 1000 } end

local function castTimes(env, words)
  local out = {}
  for _, s in ipairs(env.said) do if s.text == words then out[#out + 1] = s.at end end
  return out
end

return {
  ["stats answer the rat's for unknown kinds and articles default to um"] = function()
    test.eq(monsters.stats("rat_king").health, 1500)
    test.eq(monsters.stats("giant_spider").poison, { min = 8, max = 22 })
    test.eq(monsters.stats("rat_king").tier, { min = 9, max = 12 })
    for _, kind in ipairs({ "ghost", 5, nil }) do
      local s = monsters.stats(kind)
      test.eq({ s.health, s.maxDamage, s.attackMs }, { 20, 8, 2000 }, tostring(kind))
    end
    test.eq({ monsters.article("spider"), monsters.article("giant_spider"), monsters.article("rat"),
      monsters.article({}) }, { "uma", "uma", "um", "um" })
    test.eq(spells.spellsOf("rat"), util.array())
    test.eq(spells.spellsOf("rat_king"), { "exori_flam", "exevo_gran_mas_flam" })
  end,

  ["the rat king casts on its timeline and never two spells in one tick"] = function()
    local c = king()
    local env = world(c, { player("p:1", 15, 10) })
    env.run(20000)
    test.eq(castTimes(env, "EXORI FLAM!"), { 1500, 6500, 11500, 16500 })
    test.eq(castTimes(env, "EXEVO GRAN MAS FLAM!"), { 6000, 18000 })

    -- both ready at once: the projectile first, the explosion on the next tick
    local c2 = king()
    local env2, ctl2 = world(c2, { player("p:1", 15, 10) })
    env2.clock = 6000
    ctl2.update(c2, 6000)
    test.eq(#env2.said, 1)
    test.eq(env2.said[1].text, "EXORI FLAM!")
    env2.clock = 6050
    ctl2.update(c2, 50)
    test.eq(env2.said[2].text, "EXEVO GRAN MAS FLAM!")
  end,

  ["timers stay frozen while every target is out of range"] = function()
    local c = king()
    local p = player("p:1", 30, 10)
    local env = world(c, { p })
    env.run(10000)
    test.eq(#env.said, 0)
    p.x = 16 -- 6 tiles: in range of both spells
    env.run(1500)
    test.eq(castTimes(env, "EXORI FLAM!"), { 11500 })
    -- another floor and a dead player count as out of range
    local c2 = king()
    local env2 = world(c2, { player("p:2", 12, 10, 8), { id = "p:3", x = 12, y = 10, z = 7, dead = true } })
    env2.run(10000)
    test.eq(#env2.said, 0)
  end,

  ["a projectile hits the tile it was aimed at after its flight"] = function()
    local cases = {
      { name = "stays", move = nil, hurt = true },
      { name = "steps off during the flight", move = 1700, hurt = false },
      { name = "steps off after the impact", move = 1950, hurt = true },
    }
    for _, case in ipairs(cases) do
      local c = king()
      local p = player("p:1", 14, 10)
      local env = world(c, { p })
      env.run(2000, 50, function(t) if t == case.move then p.x = 13 end end)
      local flam = {}
      for _, h in ipairs(env.hurts) do if h.spell == "exori_flam" then flam[#flam + 1] = h end end
      test.eq(#flam, case.hurt and 1 or 0, case.name)
      if case.hurt then test.eq({ flam[1].at, flam[1].amount, flam[1].element }, { 1900, 28, "fire" }, case.name) end
    end
    -- the effects of one cast: the flight at the caster, the burst on the tile
    local c = king()
    local env = world(c, { player("p:1", 14, 10) })
    env.run(1900)
    test.eq(env.fxs[1].data, { fx = "fireball", kind = "projectile", from = { x = 10, y = 10, z = 7 },
      to = { x = 14, y = 10, z = 7 }, durationMs = 400, spell = "exori_flam", element = "fire" })
    test.eq(env.fxs[1].position, { x = 10, y = 10, z = 7 })
    test.eq(env.fxs[2].data, { fx = "fireimpact", kind = "burst", position = { x = 14, y = 10, z = 7 },
      durationMs = 300, spell = "exori_flam", element = "fire" })
  end,

  ["the explosion hurts who stays inside the telegraphed area"] = function()
    local cases = {
      { name = "stays", to = nil, hurt = true },
      { name = "leaves within the telegraph", to = { 14, 10 }, hurt = false },
      { name = "moves to a corner left out", to = { 13, 13 }, hurt = false },
      { name = "moves inside the area", to = { 12, 12 }, hurt = true },
    }
    for _, case in ipairs(cases) do
      local c = king()
      local p = player("p:1", 11, 10)
      -- the first projectile is aimed elsewhere: a farther player at the edge of range
      local far = player("p:9", 16, 10)
      local env = world(c, { p, far })
      env.run(7200, 50, function(t)
        if t == 6500 and case.to then p.x, p.y = case.to[1], case.to[2] end
      end)
      local boom = {}
      for _, h in ipairs(env.hurts) do if h.spell == "exevo_gran_mas_flam" then boom[#boom + 1] = h end end
      test.eq(#boom, case.hurt and 1 or 0, case.name)
      if case.hurt then test.eq({ boom[1].at, boom[1].id, boom[1].amount }, { 7200, "p:1", 85 }, case.name) end
    end
  end,

  ["the area covers 37 tiles without its corners and only floor tiles"] = function()
    local center = { x = 0, y = 0, z = 7 }
    test.eq(#spells.areaTiles(center, 3), 37)
    test.eq(spells.areaTiles(center, 3)[1], { x = -1, y = -3, z = 7 })
    local noWest = spells.areaTiles(center, 3, function(x) return x >= 0 end)
    test.eq(#noWest, 37 - 15)
    local cases = {
      { 3, 3, 7, false }, { 3, 2, 7, false }, { 3, 1, 7, true }, { 0, 3, 7, true }, { 0, 0, 7, true },
      { 0, 0, 6, false },
    }
    for _, c in ipairs(cases) do
      test.eq(spells.inArea(center, 3, c[1], c[2], c[3]), c[4], table.concat(c, ",", 1, 3))
    end
  end,

  ["pickTarget aims at the farthest living player in range, the first on ties"] = function()
    local caster = { x = 0, y = 0, z = 7 }
    local function t(id, x, y, z, extra)
      local e = { id = id, x = x, y = y, z = z or 7, health = 10 }
      for k, v in pairs(extra or {}) do e[k] = v end
      return { entity = e }
    end
    local flam = spells.SPELLS.exori_flam
    local cases = {
      { "farthest", { t("a", 4, 0), t("b", 6, 0) }, "b" },
      { "first on equal distance", { t("a", 5, 1), t("b", -5, 5) }, "a" },
      { "out of range", { t("a", 7, 0), t("b", 2, 0) }, "b" },
      { "other floor", { t("a", 5, 0, 6), t("b", 2, 0) }, "b" },
      { "dead", { t("a", 5, 0, 7, { health = 0 }), t("b", 2, 0), t("c", 3, 0, 7, { dead = true }) }, "b" },
      { "none", { t("a", 9, 9) }, nil },
    }
    for _, c in ipairs(cases) do
      local got = spells.pickTarget(flam, caster, c[2])
      test.eq(got and got.entity.id, c[3], c[1])
    end
    local nearest = { range = 6, target = "nearest" }
    test.eq(spells.pickTarget(nearest, caster, { t("a", 4, 0), t("b", 2, 0) }).entity.id, "b")
  end,

  ["the caster is never a victim and a clear during damage ends the update"] = function()
    local c = king()
    local p = player("p:1", 11, 10)
    local ctl
    local cleared = false
    local env
    env, ctl = world(c, { p }, {
      victims = function(caster)
        return { { entity = caster }, { entity = p }, { entity = player("p:2", 10, 11) } }
      end,
      onHurt = function(target, caster)
        if not cleared then cleared = true ctl.clear(caster) end
      end,
    })
    env.run(1900)
    test.eq(#env.hurts, 1)
    test.eq(env.hurts[1].id, "p:1")
    test.eq(ctl.pendingCount(c), 0)
    -- after the clear the timers start over from firstMs
    env.run(1500)
    test.eq(castTimes(env, "EXORI FLAM!"), { 1500, 3400 })
  end,

  ["kinds without spells, dead casters and bad steps do nothing"] = function()
    local rat = { id = "creature-2", kind = "rat", x = 10, y = 10, z = 7, health = 20 }
    local env, ctl = world(rat, { player("p:1", 11, 10) })
    env.run(10000)
    test.eq(#env.said, 0)
    local c = king()
    local env2, ctl2 = world(c, { player("p:1", 12, 10) })
    for _, dt in ipairs({ -5000, 0 / 0, -math.huge }) do ctl2.update(c, dt) end
    env2.clock = 1500
    ctl2.update(c, 1499)
    test.eq(#env2.said, 0)
    ctl2.update(c, 1)
    test.eq(#env2.said, 1)
    test.eq(ctl2.pendingCount(c), 1)
    c.health = 0
    ctl2.update(c, 5000)
    test.eq(ctl2.pendingCount(c), 1)
    test.eq(ctl.pendingCount(rat), 0)
  end,
}
