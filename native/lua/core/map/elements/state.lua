-- core/map/elements/state.lua: the live definition tables, shared by identity.
local util = require("core.util")
local assets = require("core.assets")

local fromCatalog = require("core.catalog")
local catalog = type(fromCatalog) == "table" and fromCatalog or nil
if catalog == nil then catalog = type(assets) == "table" and assets.catalog or nil end
if type(catalog) ~= "table" then catalog = util.object({}) end

-- core.catalog has registered the key order of every section already.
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
