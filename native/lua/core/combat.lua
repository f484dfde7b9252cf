-- core/combat.lua: a melee hit that applies an already computed damage to a target.
local util = require("core.util")
local creatures = require("core.creatures")

local M = {}

M.MELEE_RANGE = 1
M.MELEE_DAMAGE = 5
M.ATTACK_INTERVAL_MS = 1000

local finite = util.finite

local function refuse(reason, target)
  local answer = { ok = false, reason = reason, target = target, damage = 0 }
  if type(target) == "table" then
    if finite(target.health) then answer.health = target.health end
    if finite(target.maxHealth) then answer.maxHealth = target.maxHealth end
    answer.killed = target.health == 0
  else
    answer.killed = false
  end
  return answer
end

local function placed(e)
  return finite(e.x) and finite(e.y) and finite(e.z)
end

function M.strike(attacker, target, rawDamage)
  if type(attacker) ~= "table" or type(target) ~= "table" then
    return refuse("invalid-creature", target)
  end
  if attacker == target then return refuse("self-target", target) end
  if not placed(attacker) or not placed(target) then return refuse("invalid-position", target) end
  local reach = math.max(math.abs(attacker.x - target.x), math.abs(attacker.y - target.y))
  if attacker.z ~= target.z or reach ~= M.MELEE_RANGE then return refuse("out-of-range", target) end
  if finite(attacker.health) and math.floor(attacker.health) <= 0 then
    return refuse("attacker-dead", target)
  end
  creatures.initializeCreatureVitals(target)
  if target.health == 0 then return refuse("target-dead", target) end
  -- Floored before the clamp: the realm records whole numbers.
  local damage = finite(rawDamage) and math.floor(rawDamage) or 0
  damage = math.max(0, math.min(damage, target.health))
  damage = math.tointeger(damage) or damage
  target.health = target.health - damage
  return {
    ok = true,
    attacker = attacker,
    target = target,
    damage = damage,
    health = target.health,
    maxHealth = target.maxHealth,
    killed = target.health == 0,
  }
end

function M.attackMelee(attacker, target)
  return M.strike(attacker, target, M.MELEE_DAMAGE)
end

return M
