-- core/map/elements.lua: the public face of the map vocabulary (grounds, items, walls, orientation).
local state = require("core.map.elements.state")
local ground = require("core.map.elements.ground")
local items = require("core.map.elements.items")
local walls = require("core.map.elements.walls")
local orientation = require("core.map.elements.orientation")
local common = require("core.map.elements.common")

local M = {}

for _, part in ipairs({ orientation, ground, walls, items }) do
  for name, value in pairs(part) do
    if type(value) == "function" then M[name] = value end
  end
end

M.truthy = common.truthy
M.GROUNDS = state.GROUNDS
M.WALLS = state.WALLS
M.ITEMS = state.ITEMS
M.WALL_DEF = walls.WALL_DEF
M.ROTATION_FAMILIES = state.ROTATION_FAMILIES
M.GROUND_DONT_HIDE = state.GROUND_DONT_HIDE
M.GROUND_DONT_HIDE_ORDER = state.GROUND_DONT_HIDE_ORDER

return M
