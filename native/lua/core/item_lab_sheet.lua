-- core/item_lab_sheet.lua: the lab character's sheet and its damage test against the dummy.
local util = require("core.util")
local inventory = require("core.inventory")
local progression = require("core.progression")

local M = {}

M.SAMPLES = 600
M.DAMAGE_SEED = 20260101

-- Bonus fields the rules read; the rest of a bonus is shown as other stats.
local RULE_STATS = { "maxHealth", "maxMana", "armor", "damagePct", "healthRegen", "speed", "attackSpeed", "lifeOnHit",
  "goldFind", "manaRegen", "capacity", "blockCharges", "blockRegenPct", "maxHealthPct", "maxManaPct", "critChance",
  "critDamagePct", "ignoreDefensePct", "lifeStealPct", "manaStealPct", "lifeOnKill", "manaOnKill", "damageTakenPct",
  "thornsPct", "expPct", "trainingPct", "magicFind" }
local ELEMENTAL = { "fire", "ice", "cold", "poison", "energy", "lightning", "elemental" }

local function finite(v)
  return util.finite(v) and v or 0
end

local function round2(v)
  return math.floor(finite(v) * 100 + 0.5) / 100
end

local function isElemental(stat)
  local s = stat:lower()
  for _, word in ipairs(ELEMENTAL) do
    if s:find(word, 1, true) then return true end
  end
  return false
end

function M.dummy(state)
  return util.copy(state.dummy)
end

-- A copy of the character wearing the session's equipment.
local function wearer(state)
  local p = util.copy(state.player)
  progression.applyEquipment(p, inventory.bonus(state.inventory))
  return p
end

-- Swings against a defender whose block charges recharge by one attack interval between swings.
function M.swings(p, count, defense, armor, targetHealth, random, scratch)
  local interval = progression.attackIntervalMs(p)
  local defender = { blockCount = progression.MAX_BLOCK_COUNT, blockMs = 0 }
  local out = { min = nil, max = 0, total = 0, kills = 0, zero = 0, crits = 0, critMax = 0, life = 0, mana = 0 }
  local left = targetHealth
  for i = 1, count do
    if i > 1 then progression.regenerateBlocks(defender, interval) end
    local damage, critical = progression.playerSwing(p, defense, armor, random, defender)
    damage = finite(damage)
    out.min = out.min and math.min(out.min, damage) or damage
    out.max = math.max(out.max, damage)
    out.total = out.total + damage
    if damage <= 0 then out.zero = out.zero + 1 end
    if critical then
      out.crits = out.crits + 1
      out.critMax = math.max(out.critMax, damage)
    end
    if scratch then
      local life, mana = progression.leech(scratch, damage)
      out.life, out.mana = out.life + life, out.mana + mana
    end
    -- successive targets: overkill is lost
    left = left - damage
    if left <= 0 then
      out.kills = out.kills + 1
      left = targetHealth
    end
  end
  out.min = out.min or 0
  out.interval = interval
  out.average = count > 0 and out.total / count or 0
  out.dps = (interval > 0 and count > 0) and out.total / (count * interval / 1000) or 0
  return out
end

local function damageTest(p, dummy)
  local random = progression.createRandom(M.DAMAGE_SEED)
  local scratch = { bonus = p.bonus, leechLife = 0, leechMana = 0 }
  local n = M.SAMPLES
  local s = M.swings(p, n, dummy.defense, dummy.armor, dummy.health, random, scratch)
  local test = {
    min = s.min, max = s.max, average = round2(s.average), dps = round2(s.dps),
    blockedPct = round2(s.zero * 100 / n), kills = s.kills, samples = n, maxHit = s.max, crits = s.crits,
    critHits = round2(s.crits * 100 / n), critMaxHit = s.critMax,
    lifeStealPerHit = round2(s.life / n), manaStealPerHit = round2(s.mana / n),
  }
  if s.average > 0 then
    test.hitsToKill = math.tointeger(math.ceil(dummy.health / s.average))
    test.secondsToKill = round2(test.hitsToKill * s.interval / 1000)
  end
  return test
end

local function bonuses(b)
  local out = util.array({})
  for _, stat in ipairs(RULE_STATS) do
    local v = b[stat]
    if util.finite(v) and v ~= 0 then out[#out + 1] = { stat = stat, value = v, simulated = true } end
  end
  local extra = type(b.extra) == "table" and b.extra or {}
  local names = {}
  for stat, v in pairs(extra) do
    if type(stat) == "string" and util.finite(v) and v ~= 0 then names[#names + 1] = stat end
  end
  table.sort(names)
  for _, stat in ipairs(names) do
    out[#out + 1] = { stat = stat, value = extra[stat], simulated = not isElemental(stat) }
  end
  return out
end

function M.build(state)
  local p = wearer(state)
  local b = p.bonus or {}
  local skills = util.object({})
  for _, name in ipairs(progression.SKILL_ORDER) do
    local s = p.skills[name]
    skills[name] = { level = s.level, bonus = s.bonus, effective = progression.skillLevel(p, name), percent = s.percent }
  end
  util.setOrder(skills, progression.SKILL_ORDER)
  local interval = progression.attackIntervalMs(p)
  local weaponSkill = type(b.weaponSkill) == "string" and b.weaponSkill or "fist"
  return {
    level = p.level, experience = p.experience, nextLevelExperience = p.experienceForNextLevel,
    health = p.health, maxHealth = p.maxHealth, mana = p.mana, maxMana = p.maxMana, magicLevel = p.magicLevel,
    capacity = p.capacity, speed = p.speed, stepMs = p.stepMs,
    healthRegen = 1 + finite(b.healthRegen), manaRegen = 1 + finite(b.manaRegen),
    critChance = progression.critChance(p), critMultiplier = round2(progression.critMultiplier(p)),
    blockCharges = progression.maxBlocks(p), blockRegenMs = progression.blockRegenMs(p),
    skills = skills, weaponSkill = weaponSkill,
    attack = util.finite(b.weaponAttack) and b.weaponAttack or progression.FIST_ATTACK,
    defense = progression.playerDefense(p), armor = progression.playerArmor(p),
    attackIntervalMs = interval, attacksPerSecond = interval > 0 and round2(1000 / interval) or 0,
    goldFind = finite(b.goldFind), bonuses = bonuses(b), dummy = M.dummy(state),
    damage = damageTest(p, state.dummy),
  }
end

return M
