-- editor/document/variants.lua: random art variants per brush stroke and painting a chosen material.
local util = require("core.util")
local elements = require("core.map.elements")
local autoborder = require("core.map.autoborder")
local paint = require("editor.document.paint")
local base = require("editor.document.base")

local M = {}

M.WALL_SHAPE_CODES = {
  horizontal = { shape = "horizontal" },
  vertical = { shape = "vertical" },
}

-- 0 (the base art) or a variant 1..count-1; random answers a number in [0, 1).
function M.variantAt(count, chance, random)
  count = util.finite(count) and math.floor(count) or 0
  if count <= 1 then return 0 end
  if chance == nil then chance = 100 end
  if type(chance) ~= "number" or chance ~= chance then chance = 0 end
  chance = math.max(0, math.min(100, chance))
  if chance == 0 then return 0 end
  if type(random) ~= "function" then random = math.random end
  if random() * 100 >= chance then return 0 end
  local v = 1 + math.floor(random() * (count - 1))
  return math.tointeger(math.min(v, count - 1)) or 0
end

M.wallVariantAt = M.variantAt

-- A pick that names one of the ground's variants, else nil.
local function pickOf(pick, count)
  if not util.safeInteger(pick) then return nil end
  if pick < 0 or pick > math.max(1, count) - 1 then return nil end
  return math.tointeger(pick)
end

function M.paintMaterial(map, position, opts)
  opts = type(opts) == "table" and opts or {}
  if type(position) ~= "table" then position = {} end
  local x, y, z = base.checkPosition(position.x, position.y, position.z)
  local kind, key = opts.type, opts.key
  local request = { tool = kind, rotation = opts.rotation, manual = opts.manual == true }
  if kind == "wall" then
    if elements.WALLS[key] == nil then
      -- a wall piece is painted as an item
      request.tool = "item"
    else
      if opts.wallAuto == false then
        local code = M.WALL_SHAPE_CODES[opts.wallShape] or M.WALL_SHAPE_CODES.vertical
        request.wallManual = true
        request.wallShape = code.shape
      end
      if opts.vary then
        request.wallVariant = M.variantAt(autoborder.wallVariantCount(key), opts.varyChance or 0, opts.random)
      end
    end
  elseif kind == "ground" then
    local split = elements.splitGroundKey(key)
    local count = #elements.groundVariants(split.key)
    local variant = pickOf(opts.pick, count)
    if variant == nil and elements.isExactGroundKey(key) then variant = split.variant end
    if variant == nil and opts.vary then variant = M.variantAt(count, opts.varyChance or 0, opts.random) end
    request.groundVariant = variant or 0
    key = split.key
  end
  request.ground, request.wall, request.item = key, key, key
  paint.paintTileData(map, z, x, y, request)
end

return M
