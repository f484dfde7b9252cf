-- view/floor_depth.lua: how much darker a floor below the camera is drawn.
local M = {}

M.FACTOR = 0.45
M.MIN_BRIGHTNESS = 0.1

function M.floorBrightness(z, cameraZ)
  return math.max(M.MIN_BRIGHTNESS, M.FACTOR ^ math.max(0, z - cameraZ))
end

return M
