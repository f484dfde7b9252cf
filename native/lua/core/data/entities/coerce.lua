-- core/data/entities/coerce.lua: normalises the entities document against the list of allowed fields.
local util = require("core.util")
local patterns = require("core.data.entities.patterns")
local groups = require("core.data.entities.groups")

local M = {}

M.ENTITIES_FORMAT = "tarnwick.entities"
M.ENTITIES_VERSION = 1
M.ENTITY_TYPES = util.array({ "ground", "wall", "item", "creature" })

local function set(list)
  local out = {}
  for _, v in ipairs(list) do out[v] = true end
  return out
end

local GROUND_GROUP_SET = set(groups.GROUND_GROUPS)
local ITEM_GROUP_SET = set(groups.ITEM_GROUPS)
local LAYERS = set({ "bottom", "top" })
local BEHAVIORS = set({ "wander", "chase", "none" })

local function isObject(v)
  return type(v) == "table" and not util.isArray(v)
end

-- Space, tab, line feed, vertical tab, form feed and carriage return.
local function trim(s)
  return (s:gsub("^[ \t\n\v\f\r]+", ""):gsub("[ \t\n\v\f\r]+$", ""))
end

-- Valid UTF-8 only; trimmed, cut to max characters, trimmed again so that a
-- cut never leaves white space a second pass would remove. Nothing left is no
-- value: a blank name or sprite would only hide the factory one.
local function text(max)
  return function(v)
    if type(v) ~= "string" or utf8.len(v) == nil then return nil end
    local s = trim(v)
    local cut = utf8.offset(s, max + 1)
    if cut then s = trim(s:sub(1, cut - 1)) end
    if s == "" then return nil end
    return s
  end
end

local function integer(min, max)
  return function(v)
    if not util.finite(v) then return nil end
    local n = math.floor(v + 0.5)
    if n < min then n = min elseif n > max then n = max end
    return math.tointeger(n)
  end
end

local function boolean(v)
  if v == true or v == false then return v end
  return nil
end

local function oneOf(allowed)
  return function(v)
    if type(v) == "string" and allowed[v] then return v end
    return nil
  end
end

local label, description, sprite = text(60), text(600), text(80)
local intensity, color = integer(0, 255), integer(0, 16777215)

local function light(v)
  if not isObject(v) then return nil end
  local i, c = intensity(v.intensity), color(v.color)
  if i == nil or c == nil then return nil end
  return util.setOrder({ intensity = i, color = c }, { "intensity", "color" })
end

local function shapes(v)
  if not isObject(v) then return nil end
  local out, order = {}, {}
  for _, shape in ipairs(groups.WALL_SHAPES) do
    local s = sprite(v[shape])
    if s ~= nil then
      out[shape] = s
      order[#order + 1] = shape
    end
  end
  if #order == 0 then return nil end
  return util.setOrder(out, order)
end

-- A wall piece takes a sprite name, a brush one sprite per shape; without a
-- name either form is accepted.
local function wallAppearance(v, name)
  local piece = name ~= nil and groups.isWallPieceKey(name)
  if name == nil then
    if type(v) == "string" then return sprite(v) end
    return shapes(v)
  end
  if piece then return sprite(v) end
  return shapes(v)
end

local layer = oneOf(LAYERS)

M.FIELDS = {
  ground = {
    { key = "label", rule = label }, { key = "description", rule = description },
    { key = "group", rule = oneOf(GROUND_GROUP_SET) }, { key = "blocking", rule = boolean },
    { key = "appearance", rule = sprite },
  },
  wall = {
    { key = "label", rule = label }, { key = "description", rule = description },
    { key = "appearance", rule = wallAppearance }, { key = "blocking", rule = boolean },
    { key = "light", rule = light }, { key = "layer", rule = layer },
  },
  item = {
    { key = "label", rule = label }, { key = "description", rule = description },
    { key = "group", rule = oneOf(ITEM_GROUP_SET) }, { key = "layer", rule = layer },
    { key = "blocking", rule = boolean }, { key = "light", rule = light },
    { key = "appearance", rule = sprite }, { key = "door", rule = boolean },
    { key = "appearanceOpen", rule = sprite },
  },
  creature = {
    { key = "label", rule = label }, { key = "description", rule = description },
    { key = "outfit", rule = sprite }, { key = "maxHealth", rule = integer(1, 100000) },
    { key = "behavior", rule = oneOf(BEHAVIORS) },
  },
}

-- name (optional) is the entry's name; a wall's appearance form depends on it.
function M.normalizeEntity(kind, raw, name)
  local fields = type(kind) == "string" and M.FIELDS[kind] or nil
  if fields == nil or not isObject(raw) then return nil end
  local out, order = util.object({}), {}
  for _, field in ipairs(fields) do
    local v = rawget(raw, field.key)
    if v ~= nil then
      v = field.rule(v, name)
      if v ~= nil then
        out[field.key] = v
        order[#order + 1] = field.key
      end
    end
  end
  if #order == 0 then return nil end
  return util.setOrder(out, order)
end

-- "item:door" gives "item" and "door"; a second ":" ends the name.
function M.splitTypeName(key)
  if type(key) ~= "string" then return nil end
  local colon = key:find(":", 1, true)
  if not colon then return nil end
  local kind, rest = key:sub(1, colon - 1), key:sub(colon + 1)
  local second = rest:find(":", 1, true)
  if second then rest = rest:sub(1, second - 1) end
  return kind, rest
end

function M.entityKey(kind, name)
  return tostring(kind) .. ":" .. tostring(name)
end

function M.emptyEntities()
  return { format = M.ENTITIES_FORMAT, version = M.ENTITIES_VERSION, entities = util.object({}) }
end

function M.normalizeEntities(raw)
  local doc = M.emptyEntities()
  if type(raw) ~= "table" then return doc end
  local source = raw
  local entities = rawget(raw, "entities")
  if entities ~= nil then source = entities end
  if not isObject(source) then return doc end
  local out = doc.entities
  for _, key in ipairs(util.keys(source)) do
    if type(key) == "string" then
      local kind, name = M.splitTypeName(key)
      if kind and M.FIELDS[kind] and patterns.isEntityName(name) then
        local entry = M.normalizeEntity(kind, source[key], name)
        if entry then out[key] = entry end
      end
    end
  end
  return doc
end

function M.setEntity(defs, kind, name, patch)
  local doc = M.normalizeEntities(defs)
  local key = M.entityKey(kind, name)
  local merged = {}
  local current = doc.entities[key]
  if current then util.assign(merged, current) end
  if type(patch) == "table" then
    for k, v in pairs(patch) do merged[k] = v end
  end
  local entry = patterns.isEntityName(name) and M.normalizeEntity(kind, merged, name) or nil
  doc.entities[key] = entry
  return doc
end

return M
