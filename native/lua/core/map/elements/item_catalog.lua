-- core/map/elements/item_catalog.lua: builds ITEMS and the rotation families.
local util = require("core.util")
local state = require("core.map.elements.state")
local common = require("core.map.elements.common")
local rules = require("core.map.elements.rules")

local M = {}

local truthy, pick = common.truthy, common.pick
local ITEMS = state.ITEMS
local ROTATION_FAMILIES = state.ROTATION_FAMILIES

local function firstImage(entry)
  if entry.appearance ~= nil then return entry.appearance end
  local items = entry.items
  if type(items) == "table" then return items[1] end
  return items
end

local function copyOf(v)
  if v == nil then return nil end
  return util.copy(v)
end

local function itemDefinition(key, entry)
  local rule = entry.rule
  if type(rule) ~= "table" then rule = rules.DOODAD_RULES[key] or { layer = "bottom" } end
  local action = pick(rule.action, entry.action)
  local floor = common.isFloorAction(action)
  local directions = copyOf(pick(rule.directions, entry.directions))
  local layer = floor and "bottom" or (rule.layer or "bottom")
  local blocking = truthy(rule.blocking)
  local blockProjectile = truthy(rule.blockProjectile)
  local def = {
    key = key,
    item = firstImage(entry),
    label = common.labelOf(entry, key),
    w = rule.w or 1,
    h = rule.h or 1,
    layer = layer,
    blocking = blocking,
    blockProjectile = blockProjectile,
    onBottom = layer == "bottom" and (blocking or blockProjectile),
    action = action,
    teleport = action == "teleport",
    spriteFlipX = truthy(entry.flipX),
    spriteFlipY = truthy(entry.flipY),
    door = truthy(entry.door) or truthy(rule.door),
    stepOpen = truthy(rule.stepOpen),
    useOnly = truthy(rule.useOnly),
    variants = copyOf(entry.items),
    directions = directions,
    openDirections = copyOf(entry.openDirections),
    light = copyOf(rule.light),
    baseGround = pick(rule.baseGround, entry.baseGround),
    openItem = pick(entry.appearanceOpen, rule.appearanceOpen),
    preview = pick(entry.preview, rule.preview),
  }
  if rule.rotate ~= nil then
    def.rotate = rule.rotate
  elseif type(directions) == "table" and #directions > 0 then
    def.rotate = #directions
  elseif floor or common.rotatableItem(key) or common.rotatableGround(key) then
    def.rotate = 4
  else
    def.rotate = 0
  end
  if floor then
    local senses = common.defaultSenses(action, key)
    def.up = util.copy(pick(rule.up, rule.front, senses.up))
    def.down = util.copy(pick(rule.down, rule.front, senses.down))
    def.exit = action == "up" and def.up or def.down
  end
  return def
end

local function build()
  local doodads = state.catalog.doodads
  if type(doodads) ~= "table" then doodads = {} end
  local order = {}
  for _, key in ipairs(util.keys(doodads)) do
    local entry = doodads[key]
    if type(entry) == "table" then
      ITEMS[key] = itemDefinition(key, entry)
      order[#order + 1] = key
    end
  end
  util.setOrder(ITEMS, order)

  local families, familyOrder = {}, {}
  for _, key in ipairs(order) do
    local token, family = common.directionSuffix(key)
    if token then
      local members = families[family]
      if not members then
        members = {}
        families[family] = members
        familyOrder[#familyOrder + 1] = family
      end
      members[#members + 1] = { key = key, rank = rules.DIRECTION_ORDER[token] or 9 }
    end
  end
  for _, family in ipairs(familyOrder) do
    local members = families[family]
    if #members >= 2 then
      common.stableSort(members, function(a, b) return a.rank < b.rank end)
      local list = util.array({})
      for i, m in ipairs(members) do list[i] = m.key end
      for _, m in ipairs(members) do ROTATION_FAMILIES[m.key] = list end
    end
  end
end

build()

M.ITEMS = ITEMS
M.ROTATION_FAMILIES = ROTATION_FAMILIES

return M
