-- core/creatures/geometry.lua: position and distance predicates of creatures.

local M = {}

-- util.finite written out for the per-creature checks of every tick: v - v is 0 only for a
-- finite number.
function M.validPosition(creature)
  if type(creature) ~= "table" then return false end
  local x, y, z = creature.x, creature.y, creature.z
  return type(x) == "number" and x - x == 0 and type(y) == "number" and y - y == 0
    and type(z) == "number" and z - z == 0
end

function M.isDead(creature)
  if type(creature) ~= "table" then return false end
  if creature.dead == true then return true end
  local health = creature.health
  return type(health) == "number" and health - health == 0 and health <= 0
end

function M.chebyshevDistance(a, b)
  return math.max(math.abs(a.x - b.x), math.abs(a.y - b.y))
end

function M.isMeleeAdjacent(a, b)
  return a.z == b.z and M.chebyshevDistance(a, b) == 1
end

function M.sign(n)
  if type(n) ~= "number" then return 0 end
  if n > 0 then return 1 end
  if n < 0 then return -1 end
  return 0
end

return M
