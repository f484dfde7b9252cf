-- core/constants.lua: the world's geometry numbers, shared by every rule.
local M = {}

M.SEA_FLOOR = 7          -- the surface; a smaller z is higher up
M.UNDERGROUND_FLOOR = 8  -- first floor below the surface
M.AWARE_RANGE = 2        -- floors seen below the player when underground
M.MAP_MAX_Z = 15         -- floors run from 0 (sky) to 15
M.VIEW_W = 15
M.VIEW_H = 11
M.FLOOR_DRAW_STEP_X = 0  -- floors are stacked exactly on screen
M.FLOOR_DRAW_STEP_Y = 0
M.MIN_AMBIENT_LIGHT = 0

return M
