-- view/ui/city_title.lua: the city title's timing: shown 2500 ms, fading in over 500 ms and out
-- over 900 ms.
local M = {}

M.DURATION_MS = 2500
M.FADE_IN_MS = 500
M.FADE_OUT_MS = 900

local floor = math.floor

function M.alpha(elapsedMs)
  if type(elapsedMs) ~= "number" or elapsedMs ~= elapsedMs or elapsedMs < 0 or elapsedMs >= M.DURATION_MS then
    return 0
  end
  if elapsedMs < M.FADE_IN_MS then return floor(elapsedMs / M.FADE_IN_MS * 255) end
  local remaining = M.DURATION_MS - elapsedMs
  if remaining < M.FADE_OUT_MS then return floor(remaining / M.FADE_OUT_MS * 255) end
  return 255
end

return M
