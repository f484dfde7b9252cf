-- core/progression.lua: levels, skills, regeneration, blocking, combat formulas and the Random generator.
local util = require("core.util")
local timing = require("core.movement_timing")

local M = {}

local floor, max, min = math.floor, math.max, math.min
local finite = util.finite

M.START_LEVEL = 1
M.START_HEALTH = 150
M.START_MANA = 0
M.START_CAPACITY = 400
M.START_SKILL = 10
M.START_MAGIC_LEVEL = 0
M.GAIN_HEALTH = 5
M.GAIN_MANA = 5
M.GAIN_CAPACITY = 10
M.ATTACK_SPEED_MS = 2000
M.BASE_SPEED = 220
M.PLAYER_SPEED_BONUS = 40
M.REGEN_TICK_MS = 6000
M.REGEN_HEALTH = 1
M.REGEN_MANA = 1
M.EXPERIENCE_RATE = 5
M.SKILL_RATE = 5
M.REGEN_RATE = 3
M.DEATH_EXPERIENCE_LOSS = 0.10
M.BLOCK_REGEN_MS = 1000
M.MAX_BLOCK_COUNT = 2
M.CRIT_BASE_MULTIPLIER = 1.5
M.MAX_CRIT_CHANCE = 100
M.MAX_IGNORE_DEFENSE_PCT = 100
M.MAX_DAMAGE_REDUCTION_PCT = 50
M.FIST_ATTACK = 7
M.FIST_DEFENSE = 7
M.SPEED_A = 857.36
M.SPEED_B = 261.29
M.SPEED_C = -4795.01
M.DEFAULT_GROUND_SPEED = 150
M.STEP_ROUND_MS = 50
M.DIAGONAL_STEP_FACTOR = timing.DIAGONAL_STEP_FACTOR
M.MAX_LEVEL = 10000

M.SKILL_ORDER = { "fist", "club", "sword", "axe", "distance", "shielding" }
M.SKILLS = {
  fist = { base = 50, multiplier = 1.5 },
  club = { base = 50, multiplier = 2.0 },
  sword = { base = 50, multiplier = 2.0 },
  axe = { base = 50, multiplier = 2.0 },
  distance = { base = 30, multiplier = 2.0 },
  shielding = { base = 100, multiplier = 1.5 },
}
util.setOrder(M.SKILLS, M.SKILL_ORDER)

local DEFAULT_RATES = { EXPERIENCE_RATE = 5, SKILL_RATE = 5, REGEN_RATE = 3 }
local MAX_RATE = 1000
local MAX_SAFE = 9007199254740991
local TWO_32 = 1 << 32
local INV_TWO_32 = 1 / 4294967296
local TWO_PI = 2 * math.pi
local HUGE = math.huge
local sqrt, log, cos = math.sqrt, math.log, math.cos

-- Outside numbers: anything that is not finite counts as absent.
local function num(v, default)
  if type(v) == "number" and v - v == 0 then return v end
  return default or 0
end

-- A stored whole number: floored, kept within the safe integers.
local function flooredSafe(v)
  if v ~= v then return 0 end
  v = floor(v)
  if v > MAX_SAFE then return MAX_SAFE end
  if v < -MAX_SAFE then return -MAX_SAFE end
  return math.tointeger(v) or v
end

-- x raised by pct percent, as x * (100 + pct) / 100: whole results stay
-- exact (100 * 1.15 would floor to 114).
local function percentOf(x, pct)
  return x * (100 + pct) / 100
end

-- World rates may be replaced by the host; a bad one means the default.
local function rate(name)
  local v = M[name]
  if finite(v) and v > 0 and v <= MAX_RATE then return v end
  return DEFAULT_RATES[name]
end

-- Read-only stand-in for a missing bonus (creatures carry none).
local NO_BONUS = {}

local function bonusOf(p)
  local b = p.bonus
  if type(b) == "table" then return b end
  return NO_BONUS
end

local function field(b, name)
  return num(b[name], 0)
end

local function isDead(p)
  return p.dead == true or (finite(p.health) and p.health <= 0)
end

local function emitTo(emit, kind, data)
  if type(emit) == "function" then emit(kind, data) end
end

local u32 = require("core.ai.prng").u32

-- Levels and experience ------------------------------------------------------

function M.expForLevel(level)
  local lv = 1
  if finite(level) then
    lv = min(max(floor(level), 1), M.MAX_LEVEL + 1)
  end
  lv = math.tointeger(lv)
  return (((lv - 6) * lv + 17) * lv - 12) // 6 * 100
end

local function maxExperience()
  return M.expForLevel(M.MAX_LEVEL)
end

-- The requirement strictly increases with the level, so a binary search
-- finds the same level as counting up.
function M.levelForExp(experience)
  if not finite(experience) then
    if experience == math.huge then return M.MAX_LEVEL end
    return 1
  end
  local lo, hi = 1, M.MAX_LEVEL
  while lo < hi do
    local mid = (lo + hi + 1) // 2
    if M.expForLevel(mid) <= experience then lo = mid else hi = mid - 1 end
  end
  return lo
end

function M.speedForLevel(level)
  return M.BASE_SPEED + M.PLAYER_SPEED_BONUS + 2 * (level - 1)
end

function M.stepDurationMs(speed, groundSpeed)
  if not (finite(groundSpeed) and groundSpeed > 0) then groundSpeed = M.DEFAULT_GROUND_SPEED end
  local calculated = 1
  if type(speed) == "number" and speed > -M.SPEED_B then
    calculated = floor(M.SPEED_A * math.log(floor(speed / 2) + M.SPEED_B) + M.SPEED_C + 0.5)
    if calculated < 1 then calculated = 1 end
  end
  local duration = floor(1000 * groundSpeed / calculated)
  duration = math.ceil(duration / M.STEP_ROUND_MS) * M.STEP_ROUND_MS
  return flooredSafe(max(M.STEP_ROUND_MS, duration))
end

function M.stepMsFor(stepMs, dx, dy)
  return timing.stepCooldownMs(stepMs, dx, dy)
end

-- Skills ---------------------------------------------------------------------

function M.triesForSkill(name, level)
  local skill = M.SKILLS[name]
  if not skill or not finite(level) then return 0 end
  local v = floor(skill.base * skill.multiplier ^ (level - 11))
  return math.tointeger(v) or v
end

local function nextRequirement(name, level)
  return max(1, M.triesForSkill(name, level + 1))
end

local function skillPercent(name, s)
  local pct = floor(s.tries * 100 / nextRequirement(name, s.level))
  if pct ~= pct then pct = 0 end
  return flooredSafe(min(99, pct))
end

-- Derived values -------------------------------------------------------------

local function applyLevel(p)
  local b = bonusOf(p)
  local level = num(p.level, M.START_LEVEL)
  local health = M.START_HEALTH + M.GAIN_HEALTH * (level - 1) + field(b, "maxHealth")
  p.maxHealth = flooredSafe(max(1, floor(percentOf(health, field(b, "maxHealthPct")))))
  local mana = M.START_MANA + M.GAIN_MANA * (level - 1) + field(b, "maxMana")
  p.maxMana = flooredSafe(max(0, floor(percentOf(mana, field(b, "maxManaPct")))))
  p.capacity = flooredSafe(M.START_CAPACITY + M.GAIN_CAPACITY * (level - 1) + field(b, "capacity"))
  p.speed = flooredSafe(max(1, M.speedForLevel(level) + field(b, "speed")))
  p.stepMs = M.stepDurationMs(p.speed)
  local bonusSkills = type(b.skills) == "table" and b.skills or {}
  if type(p.skills) == "table" then
    for _, name in ipairs(M.SKILL_ORDER) do
      local s = p.skills[name]
      if type(s) == "table" then s.bonus = flooredSafe(num(bonusSkills[name], 0)) end
    end
  end
  p.experienceForLevel = M.expForLevel(level)
  p.experienceForNextLevel = M.expForLevel(level + 1)
  if finite(p.health) then p.health = flooredSafe(min(p.health, p.maxHealth)) else p.health = p.maxHealth end
  if finite(p.mana) then p.mana = flooredSafe(min(p.mana, p.maxMana)) else p.mana = p.maxMana end
end

local function setExperience(p, experience)
  p.experience = flooredSafe(min(max(0, experience), maxExperience()))
  p.level = M.levelForExp(p.experience)
end

function M.initPlayer(p, saved)
  if type(saved) ~= "table" then saved = {} end
  setExperience(p, num(saved.experience, 0))
  p.health = finite(saved.health) and flooredSafe(saved.health) or nil
  p.mana = finite(saved.mana) and flooredSafe(saved.mana) or nil
  p.magicLevel = flooredSafe(num(saved.magicLevel, M.START_MAGIC_LEVEL))
  local savedSkills = type(saved.skills) == "table" and saved.skills or {}
  local skills = {}
  for _, name in ipairs(M.SKILL_ORDER) do
    local s = type(savedSkills[name]) == "table" and savedSkills[name] or {}
    local entry = {
      level = flooredSafe(max(M.START_SKILL, num(s.level, M.START_SKILL))),
      tries = flooredSafe(max(0, num(s.tries, 0))),
      bonus = 0,
    }
    entry.percent = skillPercent(name, entry)
    skills[name] = entry
  end
  util.setOrder(skills, M.SKILL_ORDER)
  p.skills = skills
  p.regenMs = 0
  p.blockCount = M.MAX_BLOCK_COUNT
  p.blockMs = 0
  p.trainingRemainder = 0
  p.leechLife = 0
  p.leechMana = 0
  applyLevel(p)
  return p
end

function M.applyEquipment(p, bonus)
  if type(bonus) == "table" then p.bonus = bonus else p.bonus = nil end
  applyLevel(p)
  return p
end

function M.skillLevel(p, name)
  local s = type(p.skills) == "table" and p.skills[name]
  if type(s) ~= "table" then return M.START_SKILL end
  return num(s.level, M.START_SKILL) + num(s.bonus, 0)
end

function M.gainExperience(p, amount, emit)
  if not finite(amount) then return 0 end
  local before = num(p.experience, 0)
  local gained = floor(amount * rate("EXPERIENCE_RATE"))
  if not (gained > 0) then return 0 end
  gained = flooredSafe(min(gained, maxExperience() - before))
  if gained <= 0 then return 0 end
  local from = p.level
  setExperience(p, before + gained)
  emitTo(emit, "experience_gained", { amount = gained, experience = p.experience })
  if p.level ~= from then
    applyLevel(p)
    p.health = p.maxHealth
    p.mana = p.maxMana
    emitTo(emit, "level_up", { level = p.level, from = from })
  end
  return gained
end

function M.killExperience(p, amount)
  amount = num(amount, 0)
  local pct = field(bonusOf(p), "expPct")
  if pct ~= 0 then return flooredSafe(percentOf(amount, pct)) end
  return amount
end

function M.trainingTries(p, count)
  count = max(0, num(count, 0))
  local total = count * rate("SKILL_RATE")
  local pct = field(bonusOf(p), "trainingPct")
  if pct == 0 then return flooredSafe(max(0, total + 1e-9)) end
  total = percentOf(total, pct) + num(p.trainingRemainder, 0)
  if not finite(total) then total = 0 end
  local tries = max(0, floor(total + 1e-9))
  p.trainingRemainder = max(0, total - tries)
  return flooredSafe(tries)
end

function M.addSkillTries(p, name, count, emit)
  local s = type(p.skills) == "table" and p.skills[name]
  if type(s) ~= "table" or not M.SKILLS[name] then return end
  if count == nil or not finite(count) then count = 1 end
  count = floor(max(0, count))
  local tries = num(s.tries, 0) + count
  local level = num(s.level, M.START_SKILL)
  -- The requirement grows geometrically and becomes inf, so this ends.
  local need = nextRequirement(name, level)
  while tries >= need do
    tries = tries - need
    level = level + 1
    s.level = flooredSafe(level)
    emitTo(emit, "skill_up", { skill = name, level = s.level })
    need = nextRequirement(name, level)
  end
  s.tries = math.tointeger(tries) or tries
  s.level = flooredSafe(level)
  s.percent = skillPercent(name, s)
end

function M.applyDeath(p)
  local experience = num(p.experience, 0)
  local lost = flooredSafe(experience * M.DEATH_EXPERIENCE_LOSS)
  setExperience(p, experience - lost)
  applyLevel(p)
  p.health = p.maxHealth
  p.mana = p.maxMana
  return lost
end

-- Regeneration and blocks ----------------------------------------------------

local function regenTickMs()
  return max(1, M.REGEN_TICK_MS / rate("REGEN_RATE"))
end

function M.regenerate(p, dtMs, inCombat)
  if not (finite(dtMs) and dtMs >= 0) then return end
  if isDead(p) or inCombat then
    p.regenMs = 0
    return
  end
  local tick = regenTickMs()
  local elapsed = num(p.regenMs, 0) + dtMs
  local ticks = floor(elapsed / tick)
  p.regenMs = elapsed - ticks * tick
  if ticks <= 0 then return end
  local b = bonusOf(p)
  local function gain(value, maximum, extra)
    if not (finite(value) and finite(maximum)) then return value end
    local add = min(maximum - value, ticks * max(0, 1 + extra))
    if add <= 0 then return value end
    return flooredSafe(value + add)
  end
  p.health = gain(p.health, p.maxHealth, field(b, "healthRegen"))
  p.mana = gain(p.mana, p.maxMana, field(b, "manaRegen"))
end

function M.maxBlocks(c)
  return flooredSafe(M.MAX_BLOCK_COUNT + max(0, floor(field(bonusOf(c), "blockCharges"))))
end

function M.blockRegenMs(c)
  local pct = max(0, field(bonusOf(c), "blockRegenPct"))
  return flooredSafe(max(1, floor(M.BLOCK_REGEN_MS * 100 / (100 + pct))))
end

function M.regenerateBlocks(c, dtMs)
  if not (finite(dtMs) and dtMs >= 0) then return end
  local count = num(c.blockCount, M.MAX_BLOCK_COUNT)
  local period = M.blockRegenMs(c)
  local elapsed = num(c.blockMs, 0) + dtMs
  local charges = floor(elapsed / period)
  c.blockMs = elapsed - charges * period
  local most = M.maxBlocks(c)
  if count < most then count = min(most, count + charges) end
  c.blockCount = flooredSafe(count)
end

-- Random ---------------------------------------------------------------------

-- 32-bit linear congruential generator; the state stays a Lua integer.
function M.createRandom(seed)
  if not finite(seed) then seed = 1 end
  local state = u32(seed)
  local r = {}

  function r.float()
    state = (1664525 * state + 1013904223) & 0xFFFFFFFF
    return state / TWO_32
  end

  function r.uniform(lo, hi)
    if not finite(lo) then return 0 end
    if not finite(hi) or hi <= lo then return lo end
    local span = (hi + 0.0) - lo + 1
    local v = lo + floor(r.float() * span)
    return math.tointeger(v) or v
  end

  -- The draws of float are inlined: normal sits on every swing and spell.
  function r.normal(lo, hi)
    if type(lo) ~= "number" or lo ~= lo or lo == HUGE or lo == -HUGE then return 0 end
    if type(hi) ~= "number" or hi ~= hi or hi == HUGE or hi == -HUGE then return lo end
    local s, v = state, 0.5
    -- At most 7 rejections in a row occur over the whole period; the cap
    -- only guards the loop.
    for _ = 1, 32 do
      s = (1664525 * s + 1013904223) & 0xFFFFFFFF
      local u1 = s * INV_TWO_32
      if u1 < 1e-12 then u1 = 1e-12 end
      s = (1664525 * s + 1013904223) & 0xFFFFFFFF
      local candidate = 0.5 + 0.25 * sqrt(-2 * log(u1)) * cos(TWO_PI * (s * INV_TWO_32))
      if candidate >= 0 and candidate <= 1 then
        v = candidate
        break
      end
    end
    state = s
    local a, b = lo, hi
    if b < a then a, b = b, a end
    local out = a + floor(v * (b - a) + 0.5)
    if math.type(out) == "float" then return math.tointeger(out) or out end
    return out
  end

  return r
end

-- Melee formulas -------------------------------------------------------------

function M.maxMeleeDamage(level, skill, attack, factor)
  if not (finite(factor) and factor > 0) then factor = 1 end
  level, skill, attack = num(level, 0), num(skill, 0), num(attack, 0)
  local v = floor(floor(level / 5) + ((skill / 4 + 1) * (attack / 3)) * 1.03 / factor + 0.5)
  return flooredSafe(max(0, v))
end

local function weaponSkillOf(b)
  if type(b.weaponSkill) == "string" then return b.weaponSkill end
  return "fist"
end

function M.playerMaxDamage(p)
  local b = bonusOf(p)
  local skill = weaponSkillOf(b)
  local attack = num(b.weaponAttack, M.FIST_ATTACK)
  local most = M.maxMeleeDamage(p.level, M.skillLevel(p, skill), attack)
  return flooredSafe(max(0, floor(percentOf(most, field(b, "damagePct")) + 0.5))), skill
end

function M.playerDefense(p)
  local b = bonusOf(p)
  local skill = M.skillLevel(p, "fist")
  local defense = M.FIST_DEFENSE
  if finite(b.weaponDefense) then
    defense = b.weaponDefense
    skill = M.skillLevel(p, weaponSkillOf(b))
  end
  if finite(b.shieldDefense) then
    defense = b.shieldDefense
    skill = M.skillLevel(p, "shielding")
  end
  return flooredSafe(max(0, floor((skill / 4 + 2.23) * defense * 0.15)))
end

function M.playerArmor(p)
  return max(0, field(bonusOf(p), "armor"))
end

function M.critChance(p)
  return min(M.MAX_CRIT_CHANCE, max(0, field(bonusOf(p), "critChance")))
end

function M.critMultiplier(p)
  return M.CRIT_BASE_MULTIPLIER + max(0, field(bonusOf(p), "critDamagePct")) / 100
end

function M.defenseKept(p)
  local pct = min(M.MAX_IGNORE_DEFENSE_PCT, max(0, field(bonusOf(p), "ignoreDefensePct")))
  return 1 - pct / 100
end

function M.attackIntervalMs(p)
  local speed = max(0, field(bonusOf(p), "attackSpeed"))
  return flooredSafe(M.ATTACK_SPEED_MS * 100 / (100 + speed))
end

function M.blockHit(defender, damage, defense, armor, random)
  damage = num(damage, 0)
  defense, armor = num(defense, 0), num(armor, 0)
  local used = false
  if type(defender) == "table" then
    local count = num(defender.blockCount, M.MAX_BLOCK_COUNT)
    if count >= 1 then
      defender.blockCount = flooredSafe(count - 1)
      used = true
    end
  end
  if used and defense > 0 then
    damage = damage - random.uniform(floor(defense / 2), defense)
    if damage <= 0 then return 0, "defense", used end
  end
  if armor > 3 then
    damage = damage - random.uniform(floor(armor / 2), armor - (armor % 2 + 1))
  elseif armor >= 1 then
    damage = damage - 1
  end
  if damage <= 0 then return 0, "armor", used end
  return damage, nil, used
end

function M.playerSwing(p, defense, armor, random, defender)
  local most, skill = M.playerMaxDamage(p)
  local damage = random.normal(0, most)
  local critical = false
  local chance = M.critChance(p)
  if chance > 0 and random.float() < chance / 100 then
    critical = true
    damage = flooredSafe(damage * M.critMultiplier(p) + 0.5)
  end
  local block
  if defender ~= nil then
    defense, armor = num(defense, 0), num(armor, 0)
    local kept = M.defenseKept(p)
    if kept < 1 then
      defense = floor(defense * kept)
      armor = floor(armor * kept)
    end
    damage, block = M.blockHit(defender, damage, defense, armor, random)
  end
  return damage, critical, block, skill
end

function M.applyIncoming(p, damage)
  local pct = field(bonusOf(p), "damageTakenPct")
  if pct ~= 0 and finite(damage) and damage > 0 then
    pct = max(-M.MAX_DAMAGE_REDUCTION_PCT, pct)
    return flooredSafe(max(0, floor(percentOf(damage, pct) + 0.5)))
  end
  return damage
end

function M.thornsDamage(p, damage)
  local pct = field(bonusOf(p), "thornsPct")
  if pct > 0 and finite(damage) and damage > 0 then
    return flooredSafe(damage * pct / 100 + 0.5)
  end
  return 0
end

-- Fractions of a point carry over to the next hit.
function M.leech(p, damage)
  if not (finite(damage) and damage > 0) then return 0, 0 end
  local b = bonusOf(p)
  local life = field(b, "lifeOnHit") + damage * field(b, "lifeStealPct") / 100 + num(p.leechLife, 0)
  local mana = damage * field(b, "manaStealPct") / 100 + num(p.leechMana, 0)
  if not finite(life) then life = 0 end
  if not finite(mana) then mana = 0 end
  local lifeGain, manaGain = floor(life + 1e-9), floor(mana + 1e-9)
  p.leechLife = max(0, life - lifeGain)
  p.leechMana = max(0, mana - manaGain)
  return flooredSafe(lifeGain), flooredSafe(manaGain)
end

function M.restore(p, life, mana)
  if type(p) ~= "table" or isDead(p) then return end
  life, mana = max(0, num(life, 0)), max(0, num(mana, 0))
  if finite(p.health) and finite(p.maxHealth) and p.health < p.maxHealth then
    p.health = flooredSafe(min(p.maxHealth, p.health + life))
  end
  if finite(p.mana) and finite(p.maxMana) and p.mana < p.maxMana then
    p.mana = flooredSafe(min(p.maxMana, p.mana + mana))
  end
end

function M.restoreOnKill(p)
  local b = bonusOf(p)
  M.restore(p, field(b, "lifeOnKill"), field(b, "manaOnKill"))
end

return M
