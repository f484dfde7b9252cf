-- core/map/elements/state.lua: tabelas vivas de definições, compartilhadas por identidade.
local util = require("core.util")
local assets = require("core.assets")

local fromCatalog = require("core.catalog")
local catalog = type(fromCatalog) == "table" and fromCatalog or nil
if catalog == nil then catalog = type(assets) == "table" and assets.catalog or nil end
if type(catalog) ~= "table" then catalog = util.object({}) end

local function sectionOrder(section, list)
  local out, seen = {}, {}
  for i = 1, #list do
    local k = list[i]
    local kind = type(k)
    if (kind == "string" or kind == "number") and section[k] ~= nil and not seen[k] then
      seen[k] = true
      out[#out + 1] = k
    end
  end
  return out
end

local order = type(assets) == "table" and assets.order or nil
if type(order) == "table" then
  for _, name in ipairs({ "grounds", "walls", "doodads", "creatures" }) do
    local section, list = catalog[name], order[name]
    if type(section) == "table" and util.isArray(list) then
      util.setOrder(section, sectionOrder(section, list))
    end
  end
end

return {
  catalog = catalog,
  assets = assets,
  GROUNDS = {},
  WALLS = {},
  ITEMS = {},
  GROUND_DONT_HIDE = {},
  GROUND_DONT_HIDE_ORDER = util.array({}),
  ROTATION_FAMILIES = {},
  transitionBaseGround = nil,
}
