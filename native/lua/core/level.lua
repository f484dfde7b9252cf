-- core/level.lua: a map document turned into the simulation's live world and level bounds.
local format = require("core.map.format")

local M = {}

function M.buildWorld(rawMap)
  if type(rawMap) ~= "table" then
    error("level.buildWorld(rawMap): o mapa é obrigatório (não há mapa embutido)", 0)
  end
  return { world = format.worldFromMap(rawMap), level = format.levelFromMap(rawMap), map = rawMap }
end

return M
