-- core/creatures/geometry.lua: position and distance predicates of creatures.
local util = require("core.util")

local M = {}

function M.validPosition(creature)
  return type(creature) == "table" and util.finite(creature.x) and util.finite(creature.y)
    and util.finite(creature.z)
end

function M.isDead(creature)
  if type(creature) ~= "table" then return false end
  if creature.dead == true then return true end
  return util.finite(creature.health) and creature.health <= 0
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
