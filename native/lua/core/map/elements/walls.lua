-- core/map/elements/walls.lua: WALLS (the catalog's wall kinds) and WALL_DEF.
local util = require("core.util")
local state = require("core.map.elements.state")
local common = require("core.map.elements.common")

local M = {}

local WALLS = state.WALLS

-- The rule every wall item shares.
M.WALL_DEF = { h = 1, layer = "top", blocking = true, blockProjectile = true, onBottom = true }

local function build()
  local walls = state.catalog.walls
  if type(walls) ~= "table" then walls = {} end
  local order = {}
  for _, key in ipairs(util.keys(walls)) do
    local entry = walls[key]
    if type(entry) == "table" then
      local def = util.copy(entry)
      def.label = common.labelOf(entry, key)
      def.friends = type(entry.friends) == "table" and util.array(def.friends) or util.array({})
      WALLS[key] = def
      order[#order + 1] = key
    end
  end
  util.setOrder(WALLS, order)
end

build()

M.WALLS = WALLS

return M
