-- core/creature_ai.lua: each creature, on its own time, chases and strikes, flees or wanders.
local util = require("core.util")
local position = require("core.position")
local timing = require("core.movement_timing")
local creatures = require("core.creatures")
local geometry = require("core.creatures.geometry")
local world_ = require("core.map.world")
local prng = require("core.ai.prng")
local path = require("core.ai.path")
local combat = require("core.combat")

local M = {}

M.CREATURE_AI_ACQUIRE_RANGE = 6
M.CREATURE_AI_STEP_MS = 650
M.CREATURE_AI_WANDER_CHANCE = 0.3
M.CREATURE_AI_PATH_MAX_NODES = path.PATH_MAX_NODES
M.DIAGONAL_STEP_FACTOR = timing.DIAGONAL_STEP_FACTOR
M.stepCooldownMs = timing.stepCooldownMs

local finite = util.finite
local tileKey = world_.tileKey
local validPosition, isDead = geometry.validPosition, geometry.isDead
local sign = geometry.sign

local WANDER = { behavior = "wander" }

local function profileOf(creature)
  local kind = creatures.KINDS[creature.kind]
  local ai = kind and type(kind.ai) == "table" and kind.ai or WANDER
  local stepMs = M.CREATURE_AI_STEP_MS
  if finite(ai.stepMs) and ai.stepMs > 0 then stepMs = ai.stepMs end
  local wander = M.CREATURE_AI_WANDER_CHANCE
  if finite(ai.wanderChance) then wander = math.min(1, math.max(0, ai.wanderChance)) end
  return ai.behavior, stepMs, wander
end

local mathType = math.type

-- tileKey's text; integer coordinates are simply joined (the common case).
local function keyAt(x, y, z)
  if mathType(x) == "integer" and mathType(y) == "integer" and mathType(z) == "integer" then
    return x .. "," .. y .. "," .. z
  end
  return tileKey(x, y, z)
end

local function keyOf(e)
  return keyAt(e.x, e.y, e.z)
end

local packedKey = path.packedKey

-- The occupants' twin under packed keys (path.pairOccupants): it mirrors every entry of an
-- entity with whole coordinates; one out of the packed range leaves the twin unused.
local function twinSet(twin, e, value)
  local k = packedKey(e.x, e.y, e.z)
  if k then
    twin[k] = value
  elseif math.tointeger(e.x) and math.tointeger(e.y) and math.tointeger(e.z) then
    twin.broken = true
  end
end

local function twinClear(twin, e)
  local k = packedKey(e.x, e.y, e.z)
  if k and twin[k] == e then twin[k] = nil end
end

-- Moves through the creature set (index or plain list), then the occupants and their twin,
-- and tells the update's chases.
local function moveCreature(set, occupants, twin, plan, creature, dest)
  local target = { x = dest.x, y = dest.y, z = dest.z }
  local oldKey = keyOf(creature)
  local oldPacked = packedKey(creature.x, creature.y, creature.z)
  if type(set.moveTo) == "function" then
    if not set.moveTo(creature, target) then return false end
  elseif type(set.at) == "table" then
    local newKey = keyAt(target.x, target.y, target.z)
    local there = set.at[newKey]
    if there ~= nil and there ~= creature then return false end
    if set.at[oldKey] == creature then set.at[oldKey] = nil end
    creature.x, creature.y, creature.z = target.x, target.y, target.z
    set.at[newKey] = creature
  else
    creature.x, creature.y, creature.z = target.x, target.y, target.z
  end
  if occupants[oldKey] == creature then occupants[oldKey] = nil end
  occupants[keyOf(creature)] = creature
  if oldPacked and twin[oldPacked] == creature then twin[oldPacked] = nil end
  twinSet(twin, creature, creature)
  if twin.broken then path.pairOccupants(occupants, nil) end
  plan.moved()
  creature.dir = position.dirIndex(dest.dx, dest.dy, creature.dir)
  return true
end

function M.updateCreatureAI(options)
  local result = { considered = 0, moved = 0, attacked = 0 }
  if type(options) ~= "table" then return result end
  local world, set, elapsed = options.world, options.creatures, options.elapsedMs
  if type(world) ~= "table" or type(world.isWalkable) ~= "function" then return result end
  if type(set) ~= "table" then return result end
  local list = set
  if type(set.list) == "table" then list = set.list end
  if not (finite(elapsed) and elapsed > 0) then return result end

  local deadFree = options.deadBlocks == false
  local occupants, twin = {}, {}
  local count = #list
  for i = 1, count do
    local c = list[i]
    if validPosition(c) and not (deadFree and isDead(c)) then
      occupants[keyOf(c)] = c
      twinSet(twin, c, c)
    end
  end
  if type(options.blockers) == "table" then
    for _, b in ipairs(options.blockers) do
      if validPosition(b) and not isDead(b) then
        occupants[keyOf(b)] = b
        twinSet(twin, b, b)
      end
    end
  end

  local targetFor = type(options.targetFor) == "function" and options.targetFor or nil
  local attack = type(options.attack) == "function" and options.attack or combat.attackMelee
  local onAttack = type(options.onAttack) == "function" and options.onAttack or nil
  local stepMsOf = type(options.stepMsOf) == "function" and options.stepMsOf or nil
  local stepMsFor = type(options.stepMsFor) == "function" and options.stepMsFor or nil
  local thinkMs = options.thinkMs
  if not (finite(thinkMs) and thinkMs >= 0) then thinkMs = nil end
  local steady = path.steadyWorld(world)
  if not twin.broken then path.pairOccupants(occupants, twin) end
  local plan = path.chasePlan(steady, occupants, options.orthogonalChase == true)

  for i = 1, count do
    local c = list[i]
    local target
    if type(c) == "table" then
      if targetFor then target = targetFor(c) else target = options.player end
    end
    local counts = validPosition(target) and not isDead(target)
    if validPosition(c) and c ~= target and c.kind ~= "hero" and not isDead(c) then
      result.considered = result.considered + 1
      local cooldown = finite(c.aiCooldownMs) and c.aiCooldownMs or 0
      cooldown = math.max(0, cooldown - elapsed)
      c.aiCooldownMs = cooldown
      if cooldown <= 0 then
        local behavior, stepMs, wander = profileOf(c)
        local near = counts and target.z == c.z
          and geometry.chebyshevDistance(c, target) <= M.CREATURE_AI_ACQUIRE_RANGE
        if stepMsOf then
          local v = stepMsOf(c, near)
          if finite(v) and v > 0 then stepMs = v end
        end
        -- The enterable neighbours, worked out only by the decisions that use them; lifting
        -- the target below changes none of them (its tile is never enterable).
        local seen = counts and target or nil
        local targetKey = counts and keyOf(target)
        local lifted = counts and occupants[targetKey] == target
        if lifted then
          occupants[targetKey] = nil
          twinClear(twin, target)
        end

        local dest, wait
        if near and behavior == "chase" and geometry.isMeleeAdjacent(c, target) then
          c.dir = position.dirIndex(sign(target.x - c.x), sign(target.y - c.y), c.dir)
          local hit = attack(c, target)
          if type(hit) == "table" and hit.ok then
            result.attacked = result.attacked + 1
            if onAttack then onAttack(hit, c) end
          end
          wait = thinkMs
        elseif near and behavior == "chase" then
          dest = plan.chase(c, target, M.CREATURE_AI_PATH_MAX_NODES)
        elseif near and behavior == "flee" then
          dest = path.moveAway(path.getWalkableNeighbors(steady, c, occupants, seen), c, target)
        elseif behavior ~= "none" and prng.nextRandom(c) < wander then
          dest = prng.choose(path.preferOrthogonal(path.getWalkableNeighbors(steady, c, occupants, seen)), c)
        end

        if lifted then
          occupants[targetKey] = target
          twinSet(twin, target, target)
        end
        if dest then
          local there = occupants[keyAt(dest.x, dest.y, dest.z)]
          if there ~= nil and there ~= c then dest = nil end
        end
        if dest and moveCreature(set, occupants, twin, plan, c, dest) then
          result.moved = result.moved + 1
          local after
          if stepMsFor then
            after = stepMsFor(stepMs, dest.dx, dest.dy)
            if not (finite(after) and after >= 0) then after = nil end
          end
          c.aiCooldownMs = after or timing.stepCooldownMs(stepMs, dest.dx, dest.dy)
        else
          c.aiCooldownMs = wait or stepMs
        end
      end
    end
  end
  return result
end

return M
