-- core/data/entities/lookup.lua: the effective label and description of a ground, wall, item or creature.
local elements = require("core.map.elements")
local creatures = require("core.creatures")
local labels = require("core.data.entities.labels")
local groups = require("core.data.entities.groups")
require("core.data.entities.apply")

local M = {}

local function absent(key)
  return key == nil or key == false or key == ""
end

local function find(tbl, key)
  local entry = tbl[key]
  if type(entry) == "table" then return entry end
  return nil
end

function M.entryOf(kind, key)
  if absent(key) or key ~= key then return nil end
  if kind == "creature" then return find(creatures.KINDS, key) end
  if kind == "ground" then return find(elements.GROUNDS, key) end
  if kind == "item" then return find(elements.ITEMS, key) end
  if kind == "wall" then
    local wall = find(elements.WALLS, key)
    if wall == nil and groups.isWallPieceKey(key) then wall = find(elements.ITEMS, key) end
    return wall
  end
  if kind ~= nil then return nil end
  return find(elements.GROUNDS, key) or find(elements.WALLS, key) or find(elements.ITEMS, key)
    or find(creatures.KINDS, key)
end

function M.labelOf(kind, key)
  if absent(key) then return "—" end
  if (kind == "ground" or kind == nil) and elements.isExactGroundKey(key) then
    local split = elements.splitGroundKey(key)
    if elements.GROUNDS[split.key] ~= nil then
      return labels.groundVariantLabel(split.key, split.variant)
    end
  end
  local entry = M.entryOf(kind, key)
  local label = entry and entry.label
  if type(label) == "string" and label ~= "" then return label end
  return labels.humanize(key)
end

function M.descriptionOf(kind, key)
  local entry = M.entryOf(kind, key)
  local description = entry and entry.description
  if type(description) == "string" then return description end
  return ""
end

return M
