-- core/data/entities/schema.lua: the editing schema (field, label, control), lists and palette of the entities.
local util = require("core.util")
local elements = require("core.map.elements")
local common = require("core.map.elements.common")
local creatures = require("core.creatures")
local labels = require("core.data.entities.labels")
local groups = require("core.data.entities.groups")
local coerce = require("core.data.entities.coerce")
local lookup = require("core.data.entities.lookup")

local M = {}

local truthy = common.truthy
local GROUNDS, WALLS, ITEMS = elements.GROUNDS, elements.WALLS, elements.ITEMS

-- Kept out of the lists: keys of the catalog's hidden list, or entries flagged hidden.
local function isHidden(section, key)
  local catalog = require("core.map.elements.state").catalog
  if type(catalog) ~= "table" then return false end
  local list = catalog.hidden
  if type(list) == "table" and util.includes(list, key) then return true end
  local entries = catalog[section]
  return type(entries) == "table" and type(entries[key]) == "table" and truthy(entries[key].hidden)
end

local function text(v, default)
  if type(v) == "string" then return v end
  return default
end

function M.groundRank(key)
  if elements.isSemanticGround(key) then return 0 end
  if type(key) == "string" and key:sub(1, 10) == "pack-full-" then return 2 end
  return 1
end

function M.groundBehaviour(key)
  local def = GROUNDS[key] or {}
  return table.concat({
    text(def.action, ""),
    def.blocking and "b" or "",
    text(def.layer, ""),
    def.anim and "a" or "",
    truthy(def.rotate) and "r" or "",
  }, "|")
end

-- One ground per art root and behaviour: the lowest rank wins, the first on ties.
function M.groundKeysUnique()
  local roots, rootOrder = {}, {}
  for _, key in ipairs(util.keys(GROUNDS)) do
    local def = GROUNDS[key]
    if not isHidden("grounds", key) and not elements.isExactGroundKey(key) then
      local root = elements.groundArtRoot(key)
      if not roots[root] then
        roots[root] = {}
        rootOrder[#rootOrder + 1] = root
      end
      table.insert(roots[root], key)
    end
  end
  local kept = {}
  for _, root in ipairs(rootOrder) do
    local members, low = roots[root], {}
    for _, key in ipairs(members) do
      if M.groundRank(key) < 2 then low[#low + 1] = key end
    end
    if #low > 0 then members = low end
    local best, order = {}, {}
    for _, key in ipairs(members) do
      local sig = M.groundBehaviour(key)
      if best[sig] == nil then
        best[sig] = key
        order[#order + 1] = sig
      elseif M.groundRank(key) < M.groundRank(best[sig]) then
        best[sig] = key
      end
    end
    for _, sig in ipairs(order) do kept[best[sig]] = true end
  end
  return kept
end

function M.entitiesOfType(kind)
  local out = util.array({})
  if kind == "wall" then
    for _, key in ipairs(util.keys(WALLS)) do out[#out + 1] = key end
    for _, key in ipairs(util.keys(ITEMS)) do
      if groups.isWallPieceKey(key) then out[#out + 1] = key end
    end
  elseif kind == "item" then
    for _, key in ipairs(util.keys(ITEMS)) do
      local group = groups.defaultGroup("item", key)
      if not groups.isWallPieceKey(key) and not isHidden("doodads", key)
        and group ~= "interface" and group ~= "portrait" then
        out[#out + 1] = key
      end
    end
  elseif kind == "ground" then
    local kept = M.groundKeysUnique()
    for _, key in ipairs(util.keys(GROUNDS)) do
      if kept[key] then
        out[#out + 1] = key
        if elements.isSemanticGround(key) then
          for i = 1, #elements.groundVariants(key) do out[#out + 1] = key .. "#" .. (i - 1) end
        end
      end
    end
  elseif kind == "creature" then
    for _, key in ipairs(util.keys(creatures.KINDS)) do out[#out + 1] = key end
  else
    for _, key in ipairs(util.keys(GROUNDS)) do out[#out + 1] = key end
  end
  return out
end

local function currentGroup(kind, key)
  local entry
  if kind == "ground" then
    entry = GROUNDS[elements.splitGroundKey(key).key]
  elseif kind == "item" then
    entry = ITEMS[key]
  end
  local authored = entry and entry.group
  if type(authored) == "string" then return authored end
  return groups.defaultGroup(kind, key)
end

function M.entitiesInGroup(kind, group)
  local all = M.entitiesOfType(kind)
  if group == nil or group == "all" then return all end
  local out = util.array({})
  for _, key in ipairs(all) do
    if currentGroup(kind, key) == group then out[#out + 1] = key end
  end
  return out
end

function M.isAutoEntity(kind, key)
  if kind == "ground" then
    if elements.isExactGroundKey(key) or GROUNDS[key] == nil then return false end
    return #elements.groundVariants(key) > 1 or elements.isSemanticGround(key)
  elseif kind == "wall" then
    return not groups.isWallPieceKey(key) and type(key) == "string" and WALLS[key] ~= nil
  end
  return false
end

local BUCKETS = { { id = "auto", label = "Automáticos" }, { id = "sprites", label = "Sprites" } }

local function bucketOf(kind, key)
  return M.isAutoEntity(kind, key) and "auto" or "sprites"
end

function M.paletteEntitiesInGroup(kind, bucket)
  local out, brushes = util.array({}), {}
  for _, key in ipairs(M.entitiesOfType(kind)) do
    if bucketOf(kind, key) == bucket then
      if kind == "ground" and bucket == "auto" then
        local brush = elements.groundBrush(key)
        if not brushes[brush] then
          brushes[brush] = true
          out[#out + 1] = key
        end
      else
        out[#out + 1] = key
      end
    end
  end
  return out
end

function M.paletteGroups(kind)
  local present = {}
  for _, key in ipairs(M.entitiesOfType(kind)) do present[bucketOf(kind, key)] = true end
  local out = util.array({})
  for _, b in ipairs(BUCKETS) do
    if present[b.id] then out[#out + 1] = { id = b.id, label = b.label } end
  end
  return out
end

function M.hasOverride(defs, kind, name)
  local entities = type(defs) == "table" and defs.entities
  return type(entities) == "table" and entities[coerce.entityKey(kind, name)] ~= nil
end

local function lightOf(v)
  if type(v) ~= "table" then return nil end
  return { intensity = v.intensity, color = v.color }
end

function M.currentEntity(kind, name)
  if kind == "ground" then
    local split = elements.splitGroundKey(name)
    local def = GROUNDS[split.key]
    if type(def) ~= "table" then return nil end
    local exact = elements.isExactGroundKey(name)
    local appearance = def.item
    if exact and split.variant > 0 then
      local variants = elements.groundVariants(split.key)
      appearance = variants[split.variant + 1] or def.item
    end
    return {
      label = exact and labels.groundVariantLabel(split.key, split.variant) or lookup.labelOf("ground", split.key),
      description = text(def.description, ""),
      group = currentGroup("ground", name),
      blocking = def.blocking == true,
      appearance = text(appearance, ""),
    }
  elseif kind == "wall" then
    local wall = type(name) == "string" and WALLS[name] or nil
    if type(wall) == "table" then
      return {
        label = lookup.labelOf("wall", name),
        description = text(wall.description, ""),
        group = groups.defaultGroup("wall", name),
        appearance = { horizontal = text(wall.horizontal, ""), vertical = text(wall.vertical, "") },
      }
    end
    local def = groups.isWallPieceKey(name) and ITEMS[name] or nil
    if type(def) ~= "table" then return nil end
    return {
      label = lookup.labelOf("wall", name),
      description = text(def.description, ""),
      group = groups.defaultGroup("wall", name),
      appearance = text(def.item, ""),
      blocking = def.blocking == true,
      light = lightOf(def.light),
    }
  elseif kind == "item" then
    local def = ITEMS[name]
    if type(def) ~= "table" then return nil end
    return {
      label = lookup.labelOf("item", name),
      description = text(def.description, ""),
      group = currentGroup("item", name),
      layer = text(def.layer, "bottom"),
      blocking = def.blocking == true,
      light = lightOf(def.light),
      appearance = text(def.item, ""),
      door = def.door == true,
      appearanceOpen = text(def.openItem, ""),
    }
  elseif kind == "creature" then
    local def = creatures.KINDS[name]
    if type(def) ~= "table" then return nil end
    local label = def.name
    if type(label) ~= "string" or label == "" then label = labels.humanize(name) end
    local maxHealth = def.maxHealth
    if type(maxHealth) ~= "number" then maxHealth = 20 end
    return {
      label = label,
      description = text(def.description, ""),
      outfit = text(def.outfit, ""),
      maxHealth = maxHealth,
      behavior = type(def.ai) == "table" and text(def.ai.behavior, "wander") or "wander",
    }
  end
  return nil
end

local function field(key, label, kind, extra)
  local f = { key = key, label = label, kind = kind }
  if extra then util.assign(f, extra) end
  return f
end

local LAYER_OPTIONS = {
  { id = "bottom", label = "No chão (pilha)" },
  { id = "top", label = "Por cima da parede/criatura" },
}
local BEHAVIOR_OPTIONS = {
  { id = "wander", label = "Vagueia" }, { id = "chase", label = "Persegue" },
  { id = "none", label = "Parado" },
}

function M.entitySchema(kind, key)
  local list = util.array({ field("label", "Nome", "text"), field("description", "Look (descrição)", "textarea") })
  local function add(...) list[#list + 1] = field(...) end
  if kind == "ground" then
    add("group", "Categoria", "select", { options = util.copy(groups.GROUPS.ground) })
    add("appearance", "Aparência", "sprite")
    add("blocking", "Bloqueia passagem", "bool")
  elseif kind == "wall" then
    if groups.isWallPieceKey(key) then
      add("appearance", "Aparência", "sprite")
      add("blocking", "Bloqueia passagem", "bool")
      add("light", "Luz", "light")
    else
      add("appearance", "Aparência por forma", "shapes")
    end
  elseif kind == "item" then
    add("group", "Categoria", "select", { options = util.copy(groups.GROUPS.item) })
    add("appearance", "Aparência", "sprite")
    add("layer", "Onde fica", "select", { options = util.copy(LAYER_OPTIONS) })
    add("blocking", "Bloqueia passagem", "bool")
    add("door", "É uma porta (abre/fecha)", "bool")
    add("appearanceOpen", "Aparência aberta", "sprite")
    add("light", "Luz", "light")
  elseif kind == "creature" then
    add("outfit", "Sprite (outfit)", "sprite")
    add("maxHealth", "Vida", "number", { min = 1, max = 100000 })
    add("behavior", "Comportamento", "select", { options = util.copy(BEHAVIOR_OPTIONS) })
  end
  return list
end

return M
