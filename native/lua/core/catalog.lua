-- core/catalog.lua: the "catalog" section of the art document, with its key order registered.
local util = require("core.util")
local assets = require("core.assets")

-- The registered order of a section: listed keys present in it, each once,
-- at its first place. Absent keys and unusable entries are left out.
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

local catalog = type(assets) == "table" and assets.catalog
if type(catalog) ~= "table" then catalog = util.object({}) end

local order = type(assets) == "table" and assets.order
if type(order) == "table" and next(order) ~= nil then
  for _, name in ipairs(util.keys(order)) do
    local section, list = catalog[name], order[name]
    if type(section) == "table" and util.isArray(list) then
      util.setOrder(section, sectionOrder(section, list))
    end
  end
end

return catalog
