local test = require("test")
local util = require("core.util")
local progression = require("core.progression")
local timing = require("core.movement_timing")

local function newPlayer(saved, bonus)
  local p = progression.initPlayer({}, saved)
  if bonus then progression.applyEquipment(p, bonus) end
  return p
end

local function recorder()
  local events = {}
  return events, function(kind, data) events[#events + 1] = { kind, data } end
end

-- Every number stored on the entity, at any depth, must be finite.
local function assertFinite(value, path)
  if type(value) == "number" then
    test.expect(util.finite(value), path .. " is not finite: " .. tostring(value))
  elseif type(value) == "table" then
    for _, k in ipairs(util.keys(value)) do assertFinite(value[k], path .. "." .. tostring(k)) end
  end
end

return {
  ["experience requirements and levels"] = function()
    local want = { 0, 100, 200, 400, 800, 1500, 2600, 4200, 6400, 9300, 13000, 17600 }
    for lv, exp in ipairs(want) do
      test.eq(progression.expForLevel(lv), exp, "level " .. lv)
      test.eq(progression.levelForExp(exp), lv, "levelForExp " .. exp)
      if lv > 1 then test.eq(progression.levelForExp(exp - 1), lv - 1, "just below level " .. lv) end
    end
    local cases = {
      { 20, 98800 }, { 100, 15694800 }, { 101, 16180000 },
      { progression.MAX_LEVEL, 16656669499800 },
      { 0, 0 }, { -5, 0 }, { 0 / 0, 0 }, { 2.9, 100 },
      { 1e9, progression.expForLevel(progression.MAX_LEVEL + 1) },
    }
    for _, c in ipairs(cases) do
      test.eq(progression.expForLevel(c[1]), c[2], "expForLevel " .. tostring(c[1]))
    end
    test.eq(progression.levelForExp(1e300), progression.MAX_LEVEL)
    test.eq(progression.levelForExp(0 / 0), 1)
    test.eq(progression.levelForExp(-10), 1)
    test.eq(progression.levelForExp(16656669499800), progression.MAX_LEVEL)
    test.eq(progression.levelForExp(15694800), 100)
  end,

  ["step time for speed, ground and diagonal"] = function()
    local cases = {
      { 260, 500 }, { 278, 450 }, { 288, 450 }, { 200, 600 }, { 164, 750 }, { 160, 750 },
      { 152, 800 }, { 154, 800 }, { 134, 900 }, { 120, 1000 },
      { -300, 150000 }, { 1e300, 50 }, { 0 / 0, 150000 },
    }
    for _, c in ipairs(cases) do
      test.eq(progression.stepDurationMs(c[1]), c[2], "speed " .. tostring(c[1]))
    end
    test.eq(progression.stepDurationMs(260, 0 / 0), 500, "bad ground speed means 150")
    test.eq(progression.stepDurationMs(260, -1), 500)
    test.eq(progression.stepDurationMs(260, 300), 950)
    local diagonal = { { 500, 750 }, { 600, 850 }, { 750, 1100 } }
    for _, c in ipairs(diagonal) do
      test.eq(progression.stepMsFor(c[1], 1, -1), c[2], "diagonal " .. c[1])
      test.eq(progression.stepMsFor(c[1], 0, 1), c[1], "straight " .. c[1])
    end
    test.eq(progression.DIAGONAL_STEP_FACTOR, timing.DIAGONAL_STEP_FACTOR)
  end,

  ["a new character"] = function()
    local p = newPlayer()
    local got = {
      p.level, p.experience, p.health, p.maxHealth, p.mana, p.maxMana, p.capacity, p.speed, p.stepMs,
      progression.stepMsFor(p.stepMs, 1, 1), progression.playerMaxDamage(p), progression.playerDefense(p),
      progression.attackIntervalMs(p), p.blockCount, p.experienceForLevel, p.experienceForNextLevel,
    }
    test.eq(got, { 1, 0, 150, 150, 0, 0, 400, 260, 500, 750, 8, 4, 2000, 2, 0, 100 })
    test.eq(util.keys(p.skills), progression.SKILL_ORDER)
    for _, name in ipairs(progression.SKILL_ORDER) do
      test.eq(p.skills[name], { level = 10, tries = 0, percent = 0, bonus = 0 }, name)
      test.eq(progression.skillLevel(p, name), 10)
    end
    test.eq(progression.skillLevel(p, "magic"), 10, "a skill the character lacks")
    test.eq({ progression.maxMeleeDamage(1, 10, 7) }, { 8 })
  end,

  ["a save restores progression and clamps bad numbers"] = function()
    local p = newPlayer({
      experience = 9300, health = 20.7, mana = 1e9,
      skills = { sword = { level = 12, tries = 150 }, club = { level = 3 }, axe = { level = 0 / 0, tries = -4 } },
    })
    test.eq({ p.level, p.health, p.mana, p.maxMana }, { 10, 20, 45, 45 })
    test.eq(p.skills.sword, { level = 12, tries = 150, percent = 75, bonus = 0 })
    test.eq(p.skills.club.level, 10, "below the starting level")
    test.eq({ p.skills.axe.level, p.skills.axe.tries }, { 10, 0 })
    test.eq(newPlayer({ experience = "abc" }).experience, 0)
    test.eq(newPlayer({ experience = 1e300 }).experience, progression.expForLevel(progression.MAX_LEVEL))
    test.eq(newPlayer({ health = 0 / 0 }).health, 150, "a non-finite health counts as unset")
  end,

  ["experience from kills levels up and fills the bars"] = function()
    local p = newPlayer()
    local events, emit = recorder()
    test.eq(progression.gainExperience(p, 40, emit), 200)
    test.eq({ p.experience, p.level, p.health, p.maxHealth, p.mana, p.maxMana }, { 200, 3, 160, 160, 10, 10 })
    test.eq(events, {
      { "experience_gained", { amount = 200, experience = 200 } },
      { "level_up", { level = 3, from = 1 } },
    })
    p.health = 5
    test.eq(progression.gainExperience(p, 20, emit), 100)
    test.eq({ p.level, p.health, #events }, { 3, 5, 3 }, "no level change keeps the health")
    for _, amount in ipairs({ 0, -3, 0.1, 0 / 0, math.huge, "x" }) do
      test.eq(progression.gainExperience(p, amount, emit), 0, "amount " .. tostring(amount))
    end
    test.eq({ p.experience, #events }, { 300, 3 })
    test.eq(progression.gainExperience(p, 100), 500, "no emit function")

    local q = newPlayer({ experience = progression.expForLevel(progression.MAX_LEVEL) - 2 })
    test.eq(progression.gainExperience(q, 1e300), 2, "experience stops at the top level")
    test.eq(progression.gainExperience(q, 10), 0)

    test.eq(progression.killExperience(p, 100), 100)
    progression.applyEquipment(p, { expPct = 15 })
    test.eq(progression.killExperience(p, 100), 115)
    test.eq(progression.killExperience(p, 0 / 0), 0)
  end,

  ["world rates replaced by the host, bad ones ignored"] = function()
    local cases = {
      { 10, 50 }, { 0.5, 2 }, { 0, 25 }, { -1, 25 }, { 0 / 0, 25 }, { math.huge, 25 }, { 1000, 5000 },
      { 1001, 25 }, { "7", 25 },
    }
    for _, c in ipairs(cases) do
      progression.EXPERIENCE_RATE = c[1]
      test.eq(progression.gainExperience(newPlayer(), 5), c[2], "rate " .. tostring(c[1]))
    end
    progression.EXPERIENCE_RATE = 5
    progression.SKILL_RATE = 2
    test.eq(progression.trainingTries(newPlayer(), 10), 20)
    progression.SKILL_RATE = 5
    progression.REGEN_RATE = 6
    local p = newPlayer()
    p.health = 100
    progression.regenerate(p, 1000)
    test.eq({ p.health, p.regenMs }, { 101, 0.0 }, "rate 6 ticks every 1000 ms")
    progression.REGEN_RATE = 1e9
    progression.regenerate(p, 1999)
    test.eq({ p.health, p.regenMs }, { 101, 1999.0 }, "a rate above the cap means 3")
    progression.REGEN_RATE = 3
  end,

  ["death loses a tenth of the experience"] = function()
    local cases = {
      { 850, 85, 765, 5, 4 },
      { 1000, 100, 900, 5, 5 },
      { 0, 0, 0, 1, 1 },
      { 9, 0, 9, 1, 1 },
    }
    for _, c in ipairs(cases) do
      local p = newPlayer({ experience = c[1], health = 3, mana = 1 })
      test.eq(p.level, c[4])
      test.eq(progression.applyDeath(p), c[2], "loss at " .. c[1])
      test.eq({ p.experience, p.level, p.health, p.mana }, { c[3], c[5], p.maxHealth, p.maxMana })
    end
  end,

  ["skill training"] = function()
    local p = newPlayer()
    local events, emit = recorder()
    local tries = progression.trainingTries(p, 10)
    test.eq(tries, 50)
    progression.addSkillTries(p, "fist", tries, emit)
    test.eq(p.skills.fist, { level = 11, tries = 0, percent = 0, bonus = 0 })
    test.eq(events, { { "skill_up", { skill = "fist", level = 11 } } })
    progression.addSkillTries(p, "fist", nil, emit)
    test.eq({ p.skills.fist.tries, p.skills.fist.percent }, { 1, 1 }, "an absent count is one try")
    progression.addSkillTries(p, "fist", -20)
    test.eq(p.skills.fist.tries, 1, "a negative count adds nothing")
    progression.addSkillTries(p, "magic", 500)
    test.eq(p.skills.magic, nil)

    local requirements = {
      { "fist", 11, 50 }, { "fist", 12, 75 }, { "club", 12, 100 }, { "distance", 11, 30 },
      { "shielding", 11, 100 }, { "shielding", 13, 225 }, { "nope", 11, 0 },
    }
    for _, c in ipairs(requirements) do
      test.eq(progression.triesForSkill(c[1], c[2]), c[3], c[1] .. " " .. c[2])
    end

    local many = newPlayer()
    progression.addSkillTries(many, "club", 1e300, emit)
    test.expect(many.skills.club.level >= 1000, "a huge count raises the level as far as it can")
    progression.addSkillTries(many, "club", 1e300)
    assertFinite(many.skills, "skills")

    local trained = newPlayer(nil, { trainingPct = 50 })
    local got = {}
    for i = 1, 4 do got[i] = progression.trainingTries(trained, 1) end
    test.eq(got, { 7, 8, 7, 8 }, "the fraction of a try carries over")
    local slowed = newPlayer(nil, { trainingPct = -300 })
    test.eq(progression.trainingTries(slowed, 10), 0)
  end,

  ["equipment bonuses"] = function()
    local p = newPlayer(nil, {
      maxHealth = 50, maxHealthPct = 10, maxMana = 20, maxManaPct = -50, capacity = 30, speed = 28,
      skills = { sword = 2 }, weaponSkill = "sword", weaponAttack = 20, weaponDefense = 10, damagePct = 50,
      armor = 4, critChance = 150, critDamagePct = 50, ignoreDefensePct = 30, attackSpeed = 25,
    })
    test.eq({ p.maxHealth, p.maxMana, p.capacity, p.speed, p.stepMs, p.health }, { 220, 10, 430, 288, 450, 150 })
    test.eq(progression.skillLevel(p, "sword"), 12)
    test.eq({ progression.playerMaxDamage(p) }, { 41, "sword" })
    test.eq(progression.playerDefense(p), 7)
    test.eq({ progression.playerArmor(p), progression.critChance(p), progression.critMultiplier(p) }, { 4, 100, 2.0 })
    test.eq({ progression.defenseKept(p), progression.attackIntervalMs(p) }, { 0.7, 1600 })
    progression.applyEquipment(p, { shieldDefense = 20, weaponDefense = 10, armor = -3, attackSpeed = -50 })
    test.eq({ progression.playerDefense(p), progression.playerArmor(p), progression.attackIntervalMs(p) }, { 14, 0, 2000 })
    p.health = 220
    progression.applyEquipment(p, { shieldDefense = 20 })
    test.eq(p.health, 150, "health is kept at most at the new maximum")
    progression.applyEquipment(p, { skills = { fist = -40 }, weaponAttack = 5 })
    test.eq({ progression.playerMaxDamage(p) }, { 0, "fist" })
    test.eq(progression.playerDefense(p), 0)
    test.eq(progression.maxMeleeDamage(1, 10, 7, 0), 8, "a zero factor means 1")
    test.eq(progression.maxMeleeDamage(1, 10, 7, 2), 4)
  end,

  ["incoming damage, thorns and leech"] = function()
    local cases = {
      { { damageTakenPct = -80 }, 100, 50 }, { { damageTakenPct = 10 }, 100, 110 },
      { { damageTakenPct = -20 }, 7, 6 }, { { damageTakenPct = 10 }, 0, 0 }, { {}, 33, 33 },
    }
    for _, c in ipairs(cases) do
      test.eq(progression.applyIncoming(newPlayer(nil, c[1]), c[2]), c[3], util.keys(c[1])[1])
    end
    local thorny = newPlayer(nil, { thornsPct = 25 })
    test.eq({ progression.thornsDamage(thorny, 10), progression.thornsDamage(thorny, 0) }, { 3, 0 })
    test.eq(progression.thornsDamage(newPlayer(nil, { thornsPct = -5 }), 10), 0)

    local p = newPlayer(nil, { lifeStealPct = 10 })
    p.health = 100
    for _ = 1, 5 do progression.restore(p, progression.leech(p, 3)) end
    test.eq(p.health, 101, "five hits of 3 restore one health")
    local q = newPlayer(nil, { lifeOnHit = 2, manaStealPct = 50, maxMana = 100 })
    q.health, q.mana = 10, 10
    test.eq({ progression.leech(q, 3) }, { 2, 1 })
    test.eq({ progression.leech(q, 3) }, { 2, 2 })
    test.eq({ progression.leech(q, 0) }, { 0, 0 })
    q.health = 0
    progression.restore(q, 50, 50)
    test.eq({ q.health, q.mana }, { 0, 10 }, "the dead are not restored")
    local killer = newPlayer(nil, { lifeOnKill = 500, manaOnKill = 3, maxMana = 10 })
    killer.health, killer.mana = 1, 1
    progression.restoreOnKill(killer)
    test.eq({ killer.health, killer.mana }, { 150, 4 })
  end,

  ["passive regeneration"] = function()
    local cases = {
      { "base point", {}, 2000, 101, 0.0 },
      { "short of a tick", {}, 1999, 100, 1999.0 },
      { "negative equipment regeneration cancels the base point", { healthRegen = -3 }, 2000, 100, 0.0 },
      { "equipment regeneration adds to each tick", { healthRegen = 2 }, 4000, 106, 0.0 },
      { "a huge time fills health at once", {}, 1e15, 150, nil },
    }
    for _, c in ipairs(cases) do
      local p = newPlayer(nil, c[2])
      p.health = 100
      progression.regenerate(p, c[3])
      test.eq(p.health, c[4], c[1])
      if c[5] then test.eq(p.regenMs, c[5], c[1]) else test.expect(p.regenMs >= 0 and p.regenMs < 2000, c[1]) end
    end
    local p = newPlayer(nil, { maxMana = 10, manaRegen = 1 })
    p.health, p.mana = 100, 0
    progression.regenerate(p, 1500)
    for _, dt in ipairs({ 0 / 0, -5, math.huge, "1" }) do progression.regenerate(p, dt) end
    test.eq({ p.health, p.mana, p.regenMs }, { 100, 0, 1500.0 }, "bad times change nothing")
    progression.regenerate(p, 500)
    test.eq({ p.health, p.mana, p.regenMs }, { 101, 2, 0.0 })
    progression.regenerate(p, 1000, true)
    test.eq(p.regenMs, 0, "combat resets the clock")
    p.health = 0
    progression.regenerate(p, 5000)
    test.eq({ p.health, p.regenMs }, { 0, 0 }, "the dead do not regenerate")
    p.health, p.regenMs = 150, 0 / 0
    progression.regenerate(p, 100)
    test.eq(p.regenMs, 100.0, "a stored bad clock counts as 0")
  end,

  ["block charges recharge up to the maximum"] = function()
    local c = {}
    test.eq({ progression.maxBlocks(c), progression.blockRegenMs(c) }, { 2, 1000 })
    progression.regenerateBlocks(c, 1500)
    test.eq({ c.blockCount, c.blockMs }, { 2, 500 }, "no time banked at the maximum")
    c.blockCount = 0
    progression.regenerateBlocks(c, 600)
    test.eq({ c.blockCount, c.blockMs }, { 1, 100 })
    progression.regenerateBlocks(c, 0 / 0)
    test.eq({ c.blockCount, c.blockMs }, { 1, 100 })
    local fast = { bonus = { blockRegenPct = 100, blockCharges = 1.7 }, blockCount = 0, blockMs = 0 }
    test.eq({ progression.maxBlocks(fast), progression.blockRegenMs(fast) }, { 3, 500 })
    progression.regenerateBlocks(fast, 10000)
    test.eq({ fast.blockCount, fast.blockMs }, { 3, 0 })
    test.eq(progression.maxBlocks({ bonus = { blockCharges = -4, blockRegenPct = -50 } }), 2)
  end,

  ["block rule uses a charge, then defense, then armour"] = function()
    local scripted = require("support.scripted_random")
    local cases = {
      { "defense stops the hit", { blockCount = 2 }, 5, 6, 0, { { "uniform", 5 } }, { 0, "defense", true }, 1 },
      { "defense then armour", { blockCount = 1 }, 10, 6, 5, { { "uniform", 3 }, { "uniform", 2 } }, { 5, nil, true }, 0 },
      { "no charge: armour only", { blockCount = 0 }, 10, 6, 4, { { "uniform", 3 } }, { 7, nil, false }, 0 },
      { "light armour takes one point", {}, 1, 0, 2, {}, { 0, "armor", true }, 1 },
      { "no defense and no armour", { blockCount = 0 }, 4, 0, 0, {}, { 4, nil, false }, 0 },
    }
    for _, c in ipairs(cases) do
      local random = scripted.new(c[6])
      local got = { progression.blockHit(c[2], c[3], c[4], c[5], random) }
      test.eq(got, c[7], c[1])
      test.eq(c[2].blockCount, c[8], c[1] .. " charges")
      test.eq(random.draws, #c[6], c[1] .. " draws")
    end
  end,

  ["a swing draws damage, then the critical, then the block"] = function()
    local p = newPlayer(nil, { critChance = 100, ignoreDefensePct = 50 })
    local random = progression.createRandom(7)
    local twin = progression.createRandom(7)
    local defender = { blockCount = 0 }
    local damage, critical, block, skill = progression.playerSwing(p, 10, 8, random, defender)
    local want = math.floor(twin.normal(0, 8) * 1.5 + 0.5)
    twin.float()
    want = want - twin.uniform(2, 3)
    if want <= 0 then want, block = 0, "armor" end
    test.eq({ damage, critical, skill }, { want, true, "fist" })
    test.eq(random.float(), twin.float(), "the same draws in the same order")

    local plain = newPlayer()
    local r1, r2 = progression.createRandom(3), progression.createRandom(3)
    test.eq({ progression.playerSwing(plain, 0, 0, r1) }, { r2.normal(0, 8), false, nil, "fist" })
    test.eq(r1.float(), r2.float(), "no critical draw without a chance")
  end,

  ["Random reference sequences"] = function()
    local r = progression.createRandom(1)
    local states = {}
    for i = 1, 5 do states[i] = math.tointeger(r.float() * 4294967296) end
    test.eq(states, { 1015568748, 1586005467, 2165703038, 3027450565, 217083232 })
    local function draws(seed, kind, lo, hi)
      local g = progression.createRandom(seed)
      local out = {}
      for i = 1, 5 do out[i] = g[kind](lo, hi) end
      return out
    end
    test.eq(draws(1, "uniform", 1, 6), { 2, 3, 4, 5, 1 })
    test.eq(draws(1, "normal", 0, 8), { 2, 3, 1, 3, 0 })
    test.eq(draws(1, "normal", 8, 0), { 2, 3, 1, 3, 0 }, "bounds in either order")
    for _, seed in ipairs({ 0 / 0, math.huge, -math.huge, "x", true }) do
      test.eq(draws(seed, "uniform", 1, 6), { 2, 3, 4, 5, 1 }, "bad seed " .. tostring(seed))
      test.eq(draws(seed, "normal", 0, 100), draws(1, "normal", 0, 100))
    end
    test.eq(draws(nil, "uniform", 1, 1000), draws(1, "uniform", 1, 1000))
    test.eq(draws(1 + 4294967296, "uniform", 1, 1000), draws(1, "uniform", 1, 1000), "seed modulo 2^32")
    test.eq(draws(-1, "uniform", 1, 1000), draws(4294967295, "uniform", 1, 1000))
    test.eq(draws(2.9, "uniform", 1, 1000), draws(2, "uniform", 1, 1000))
    test.eq(draws(1e300, "uniform", 1, 1000), draws(0, "uniform", 1, 1000), "a huge whole seed is a multiple of 2^32")

    local g, twin = progression.createRandom(5), progression.createRandom(5)
    local noDraw = {
      { "uniform", 3, 3, 3 }, { "uniform", 5, 2, 5 }, { "uniform", 1, 0 / 0, 1 }, { "uniform", 0 / 0, 4, 0 },
      { "uniform", 2, math.huge, 2 }, { "normal", 1, math.huge, 1 }, { "normal", -math.huge, 4, 0 },
    }
    for _, c in ipairs(noDraw) do
      test.eq(g[c[1]](c[2], c[3]), c[4], c[1] .. "(" .. tostring(c[2]) .. ", " .. tostring(c[3]) .. ")")
    end
    test.eq(g.float(), twin.float(), "none of those drew")
    local wide = progression.createRandom(1).uniform(-2 ^ 62, 2 ^ 62)
    test.expect(math.type(wide) == "integer" and wide >= -2 ^ 62 and wide <= 2 ^ 62, "a wide span does not wrap")
    test.eq(math.type(progression.createRandom(1).uniform(1, 6)), "integer")
    local bounded = progression.createRandom(99)
    for _ = 1, 2000 do
      local v = bounded.normal(-3, 3)
      test.expect(v >= -3 and v <= 3)
    end
  end,

  ["outside numbers never leave a non-finite value behind"] = function()
    local bad = { 0 / 0, math.huge, -math.huge, -5, 1e300, "12", "x", true, 3.5, 0 }
    local gen = progression.createRandom(20261016)
    local function pick() return bad[gen.uniform(1, #bad)] end
    local fields = {
      "maxHealth", "maxHealthPct", "maxMana", "maxManaPct", "capacity", "speed", "armor", "damagePct",
      "healthRegen", "manaRegen", "attackSpeed", "lifeOnHit", "blockCharges", "blockRegenPct", "critChance",
      "critDamagePct", "ignoreDefensePct", "lifeStealPct", "manaStealPct", "lifeOnKill", "manaOnKill",
      "damageTakenPct", "thornsPct", "expPct", "trainingPct", "weaponAttack", "weaponDefense", "shieldDefense",
    }
    for round = 1, 500 do
      local saved = { experience = pick(), health = pick(), mana = pick(), magicLevel = pick(), skills = {} }
      for _, name in ipairs(progression.SKILL_ORDER) do saved.skills[name] = { level = pick(), tries = pick() } end
      local bonus = { skills = { fist = pick(), sword = pick(), shielding = pick() } }
      for _, f in ipairs(fields) do if gen.uniform(0, 2) > 0 then bonus[f] = pick() end end
      if gen.uniform(0, 1) == 1 then bonus.weaponSkill = progression.SKILL_ORDER[gen.uniform(1, 6)] end
      local p = progression.initPlayer({}, saved)
      progression.applyEquipment(p, bonus)
      local events, emit = recorder()
      local damage = progression.playerSwing(p, pick(), pick(), gen, p)
      local incoming = progression.applyIncoming(p, damage)
      progression.leech(p, incoming)
      progression.thornsDamage(p, incoming)
      progression.addSkillTries(p, "fist", progression.trainingTries(p, pick()), emit)
      progression.addSkillTries(p, "club", pick(), emit)
      progression.gainExperience(p, progression.killExperience(p, pick()), emit)
      progression.regenerate(p, pick())
      progression.regenerate(p, 2000)
      progression.regenerateBlocks(p, pick())
      progression.restoreOnKill(p)
      progression.applyDeath(p)
      p.bonus = nil
      assertFinite(p, "round " .. round)
      test.native.toJson(p)
      test.expect(util.finite(damage) and util.finite(incoming), "round " .. round .. " damage")
      test.expect(p.level >= 1 and p.level <= progression.MAX_LEVEL)
    end
  end,
}
