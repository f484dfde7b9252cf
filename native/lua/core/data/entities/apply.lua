-- core/data/entities/apply.lua: applies the entities document over the live tables, starting from the factory state.
local util = require("core.util")
local elements = require("core.map.elements")
local creatures = require("core.creatures")
local coerce = require("core.data.entities.coerce")
local groups = require("core.data.entities.groups")

local M = {}

local LIVE = {
  { name = "ground", table = elements.GROUNDS },
  { name = "wall", table = elements.WALLS },
  { name = "item", table = elements.ITEMS },
  { name = "creature", table = creatures.KINDS },
}

-- The factory state, taken once the definition tables and the kinds are built.
M.BASE = {}
for _, live in ipairs(LIVE) do M.BASE[live.name] = util.copy(live.table) end

local function restoreEntry(entry, base)
  for k in pairs(entry) do
    if base[k] == nil then entry[k] = nil end
  end
  for k, v in pairs(base) do
    if type(v) == "table" then entry[k] = util.copy(v) else entry[k] = v end
  end
end

function M.restoreBase()
  for _, live in ipairs(LIVE) do
    local base, tbl = M.BASE[live.name], live.table
    for key, copy in pairs(base) do
      local entry = rawget(tbl, key)
      if type(entry) == "table" and type(copy) == "table" then restoreEntry(entry, copy) end
    end
  end
end

local function setAppearance(def, sprite)
  def.item = sprite
  def.variants = util.array({ sprite })
end

-- Layer, blocking or door authored: the draw order and collision follow.
local function settleBottom(def, entry)
  if entry.layer == nil and entry.blocking == nil and entry.door == nil then return end
  local layer = entry.layer or def.layer or "bottom"
  def.onBottom = layer == "bottom" and (def.blocking == true or def.blockProjectile == true)
end

local function applyPiece(def, entry)
  if entry.label ~= nil then def.label = entry.label end
  if entry.description ~= nil then def.description = entry.description end
  if type(entry.appearance) == "string" then setAppearance(def, entry.appearance) end
  if entry.layer ~= nil then def.layer = entry.layer end
  if entry.blocking ~= nil then def.blocking = entry.blocking end
  if entry.light ~= nil then def.light = util.copy(entry.light) end
end

local function applyGround(name, entry)
  local def = elements.GROUNDS[name]
  if type(def) ~= "table" then return end
  if entry.label ~= nil then def.label = entry.label end
  if entry.description ~= nil then def.description = entry.description end
  if entry.group ~= nil then def.group = entry.group end
  if entry.blocking ~= nil then def.blocking = entry.blocking end
  if entry.appearance ~= nil then def.item = entry.appearance end
end

local function applyWall(name, entry)
  local wall = elements.WALLS[name]
  if type(wall) == "table" then
    if entry.label ~= nil then wall.label = entry.label end
    if entry.description ~= nil then wall.description = entry.description end
    if type(entry.appearance) == "table" then
      for _, shape in ipairs(groups.WALL_SHAPES) do
        if entry.appearance[shape] ~= nil then wall[shape] = entry.appearance[shape] end
      end
    end
    return
  end
  local def = groups.isWallPieceKey(name) and elements.ITEMS[name] or nil
  if type(def) ~= "table" then return end
  applyPiece(def, entry)
  settleBottom(def, entry)
end

local function applyItem(name, entry)
  local def = elements.ITEMS[name]
  if type(def) ~= "table" then return end
  applyPiece(def, entry)
  if entry.group ~= nil then def.group = entry.group end
  if entry.door ~= nil then def.door = entry.door end
  if entry.appearanceOpen ~= nil then def.openItem = entry.appearanceOpen end
  if entry.door == true and entry.blocking == nil then def.blocking = true end
  settleBottom(def, entry)
end

local function applyCreature(name, entry)
  local kind = creatures.KINDS[name]
  if type(kind) ~= "table" then return end
  if entry.label ~= nil then kind.name = entry.label end
  if entry.description ~= nil then kind.description = entry.description end
  if entry.outfit ~= nil then kind.outfit = entry.outfit end
  if entry.maxHealth ~= nil then kind.maxHealth = entry.maxHealth end
  if entry.behavior ~= nil then
    local ai = type(kind.ai) == "table" and util.copy(kind.ai) or {}
    ai.behavior = entry.behavior
    kind.ai = ai
  end
end

local APPLY = { ground = applyGround, wall = applyWall, item = applyItem, creature = applyCreature }

function M.applyEntities(raw)
  local doc = coerce.normalizeEntities(raw)
  M.restoreBase()
  for _, key in ipairs(util.keys(doc.entities)) do
    local kind, name = coerce.splitTypeName(key)
    local apply = APPLY[kind]
    if apply then apply(name, doc.entities[key]) end
  end
  return doc
end

return M
