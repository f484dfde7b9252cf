-- core/movement_timing.lua: the duration of one step, straight or diagonal.
local M = {}

M.DIAGONAL_STEP_FACTOR = math.sqrt(2)
M.STEP_ROUND_MS = 50

-- A diagonal step lasts factor times a straight one, rounded up to the
-- 50 ms grid; the epsilon keeps an exact multiple from rising a step.
function M.stepCooldownMs(baseMs, dx, dy, factor)
  if (dx or 0) ~= 0 and (dy or 0) ~= 0 then
    local f = factor or M.DIAGONAL_STEP_FACTOR
    local slots = math.ceil(baseMs * f / M.STEP_ROUND_MS - 0.000000001)
    return slots * M.STEP_ROUND_MS
  end
  return baseMs
end

return M
