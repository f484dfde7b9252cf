-- core/data/pack/transitions.lua: moves the pack's floor-change and edge grounds to items on a base ground.
-- The migrations edit the catalog tables in place and deep-copy whatever they move or mirror.
local util = require("core.util")
local lang = require("core.data.labels.lang")
local classify = require("core.data.pack.classify")

local M = {}

M.PACK_TRANSITION_GROUPS = {
  stairs = "Escadas",
  holes = "Buracos",
  edges = "Bordas",
  teleport = "Teleportes",
}

local function str(v)
  return type(v) == "string" and v or ""
end

local function has(s, part)
  return s:find(part, 1, true) ~= nil
end

-- The art an entry shows: the first of its items ("undefined" for an empty list),
-- its single item, else its appearance; "" when that is no string.
local function artOf(entry)
  if type(entry) ~= "table" then return "" end
  local items, art = entry.items, nil
  if type(items) == "table" then
    art = items[1]
    if art == nil then art = "undefined" end
  elseif type(items) == "string" then
    art = items
  else
    art = entry.appearance
  end
  return str(art)
end

local function nameAndArt(key, entry)
  return lang.lower(str(key) .. " " .. artOf(entry))
end

function M.groundTransitionKind(key, entry)
  if str(key):sub(1, 5) ~= "pack-" then return nil end
  local text = nameAndArt(key, entry)
  if classify.isEdgeName(text) then return "edge" end
  if classify.isTransitionName(text) then return "transition" end
  return nil
end

local function isPitEdge(text)
  return has(text, "pitedge") or has(text, "pit-edge") or has(text, "pit_edge")
end

function M.isFallHole(key, entry)
  local text = nameAndArt(key, entry)
  if has(text, "hole") or has(text, "trapdoor") then return true end
  return has(text, "pit") and not isPitEdge(text)
end

-- Whether word occurs in s bounded by "-", "_" or either end.
local function holdsWord(s, word)
  local start = 1
  while true do
    local i, j = s:find(word, start, true)
    if not i then return false end
    local before, after = s:sub(i - 1, i - 1), s:sub(j + 1, j + 1)
    local okBefore = i == 1 or before == "-" or before == "_"
    local okAfter = after == "" or after == "-" or after == "_"
    if okBefore and okAfter then return true end
    start = i + 1
  end
end

function M.findBaseGround(grounds, tokens)
  if type(grounds) ~= "table" or type(tokens) ~= "table" then return nil end
  local keys = util.keys(grounds)
  for _, token in ipairs(tokens) do
    if type(token) == "string" and token ~= "" then
      local word = lang.lower(token)
      for _, key in ipairs(keys) do
        if type(key) == "string" and holdsWord(lang.lower(key), word) then return key end
      end
    end
  end
  return nil
end

-- The liquid named right before "-edge" (underscores read as hyphens).
local function edgeLiquid(text)
  local s = text:gsub("_", "-")
  for _, liquid in ipairs(classify.LIQUIDS) do
    if has(s, liquid .. "-edge") then return liquid end
  end
  return nil
end

function M.groundToDoodad(key, entry, grounds, kind)
  kind = kind or "transition"
  if type(entry) ~= "table" then entry = {} end
  local text = nameAndArt(key, entry)
  local fall = M.isFallHole(key, entry)
  local rule = { layer = has(text, "stair") and "top" or "bottom" }
  if fall then rule.blocking = false else rule.blocking = util.copy(entry.blocking) end
  rule.action = util.copy(entry.action)
  if rule.action == nil and fall then rule.action = "down" end
  rule.up = util.copy(entry.up)
  rule.down = util.copy(entry.down)
  if kind == "edge" then
    local liquid = edgeLiquid(text)
    if liquid then rule.baseGround = M.findBaseGround(grounds, { liquid }) end
  end
  rule.blockProjectile = util.copy(entry.blockProjectile)
  local appearance = entry.appearance
  if appearance == nil then
    local items = entry.items
    appearance = type(items) == "table" and items[1] or items
  end
  return {
    items = util.copy(entry.items),
    rule = rule,
    appearance = appearance ~= nil and util.copy(appearance) or "",
    label = util.copy(entry.label),
    anim = util.copy(entry.anim),
    frameMs = util.copy(entry.frameMs),
    flipX = util.copy(entry.flipX),
    flipY = util.copy(entry.flipY),
  }
end

local MIRRORED_RULE = { "action", "up", "down", "front", "layer", "blocking", "dontHide", "baseGround", "useOnly",
  "rotate", "stepOpen" }

local function section(catalog, name)
  local t = type(catalog) == "table" and catalog[name] or nil
  if type(t) ~= "table" then return nil end
  return t
end

function M.mirrorGroundPieces(catalog)
  local out = util.array({})
  local migrations, grounds, items = section(catalog, "groundMigrations"), section(catalog, "grounds"),
    section(catalog, "doodads")
  if not (migrations and grounds and items) then return out end
  for _, key in ipairs(util.keys(migrations)) do
    local item = items[key]
    if type(item) == "table" and grounds[key] == nil then
      local ground = {
        items = util.array({ artOf(item) }),
        appearance = util.copy(item.appearance),
        directions = util.copy(item.directions),
        label = util.copy(item.label),
        anim = false,
        appearanceOpen = util.copy(item.appearanceOpen),
        preview = util.copy(item.preview),
      }
      local rule = type(item.rule) == "table" and item.rule or {}
      for _, field in ipairs(MIRRORED_RULE) do ground[field] = util.copy(rule[field]) end
      grounds[key] = ground
      out[#out + 1] = key
    end
  end
  return out
end

function M.relocateGroundTransitions(catalog)
  local moved = util.object({})
  local grounds, items = section(catalog, "grounds"), section(catalog, "doodads")
  if not (grounds and items) then return moved end
  for _, key in ipairs(util.keys(grounds)) do
    local entry = grounds[key]
    local kind = M.groundTransitionKind(key, entry)
    -- an existing doodad of the same key is never overwritten: that ground stays
    if kind and items[key] == nil then
      items[key] = M.groundToDoodad(key, entry, grounds, kind)
      grounds[key] = nil
      moved[key] = kind
    end
  end
  return moved
end

function M.migrateGroundRef(catalog, key)
  local items = section(catalog, "doodads")
  local item = items and items[key]
  if type(item) ~= "table" then return nil end
  local kind = M.groundTransitionKind(key, item)
  if not kind then return nil end
  local rule = type(item.rule) == "table" and item.rule or {}
  return { item = key, kind = kind, baseGround = rule.baseGround }
end

return M
