-- core/item_compare.lua: numbers and verdicts for comparing an item with the equipped one.
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")
local uniques = require("core.uniques")

local M = {}

M.BASE_ROWS = util.array({
  { key = "attack", label = "Ataque" },
  { key = "defense", label = "Defesa" },
  { key = "armor", label = "Armadura" },
})

local BASE_LABEL = {}
for _, row in ipairs(M.BASE_ROWS) do BASE_LABEL[row.key] = row.label end

local LOCAL = {}
for _, stat in ipairs(items.LOCAL_STATS) do LOCAL[stat] = true end

local function number(v)
  if util.finite(v) then return v end
  return 0
end

local function firstAffix(stat)
  for _, affix in ipairs(affixes.LIST) do
    if affix.stat == stat then return affix end
  end
  return nil
end

local function sameItem(a, b)
  if a == b then return true end
  return type(a) == "table" and type(b) == "table" and a.uid ~= nil and b.uid ~= nil and a.uid == b.uid
end

function M.equippedFor(inventory, item)
  local b = items.base(item)
  if not b or not b.slot then return nil end
  local equipment = type(inventory) == "table" and inventory.equipment
  if type(equipment) ~= "table" then return nil end
  local found
  if b.slot == "ring" then
    found = equipment.ringLeft
    if type(found) ~= "table" then found = equipment.ringRight end
  else
    found = equipment[b.slot]
  end
  if type(found) ~= "table" or sameItem(found, item) then return nil end
  return found
end

function M.stats(item)
  local out = util.object({})
  local p = items.properties(item)
  if p.attack ~= nil then out.attack = p.attack end
  if p.defense ~= nil then out.defense = p.defense end
  if p.armor ~= nil and p.armor > 0 then out.armor = p.armor end
  for _, line in ipairs(items.effectiveMods(item)) do
    if not LOCAL[line.stat] then
      out[line.stat] = (out[line.stat] or 0) + line.value
    end
  end
  return out
end

function M.isPercent(stat)
  local affix = firstAffix(stat)
  return affix ~= nil and affix.text:find("%%", 1, true) ~= nil
end

local function numberText(v)
  local i = math.tointeger(v)
  if i then return tostring(i) end
  if v % 1 == 0 and math.abs(v) < 2 ^ 53 then return string.format("%d", v) end
  return string.format("%g", v)
end

local function signed(v)
  if v > 0 then return "+" .. numberText(v) end
  if v < 0 then return "-" .. numberText(-v) end
  return "0"
end

function M.describe(stat, value)
  value = number(value)
  if BASE_LABEL[stat] then return BASE_LABEL[stat] .. " " .. numberText(value) end
  local affix = firstAffix(stat)
  if affix then
    local skill = (type(stat) == "string" and stat:sub(1, 6) == "skill:") and stat:sub(7) or nil
    return affixes.describe({ id = affix.id, stat = stat, value = value, skill = skill })
  end
  return tostring(stat) .. " " .. signed(value)
end

function M.lowerIsBetter(stat)
  return uniques.HARMFUL_WHEN_POSITIVE[stat] == true
end

function M.verdict(stat, mine, other)
  local delta = number(mine) - number(other)
  if delta == 0 then return "same" end
  if M.lowerIsBetter(stat) then delta = -delta end
  return delta > 0 and "better" or "worse"
end

function M.formatDelta(stat, delta)
  local text = signed(number(delta))
  if M.isPercent(stat) then text = text .. "%" end
  return text
end

function M.compare(item, other)
  if type(item) ~= "table" or type(other) ~= "table" then return nil end
  local mine, theirs = M.stats(item), M.stats(other)
  local rows, byKey = util.array({}), util.object({})
  local better, worse = 0, 0
  local keys = {}
  local function add(key, isBase, lost)
    if byKey[key] then return end
    local value, otherValue = mine[key] or 0, theirs[key] or 0
    local delta = value - otherValue
    local row = {
      key = key, base = isBase, value = value, other = otherValue, delta = delta,
      verdict = M.verdict(key, value, otherValue), percent = M.isPercent(key), lost = lost,
      has = mine[key] ~= nil, hadOther = theirs[key] ~= nil,
    }
    rows[#rows + 1] = row
    byKey[key] = row
    keys[#keys + 1] = key
    if row.verdict == "better" then better = better + 1 elseif row.verdict == "worse" then worse = worse + 1 end
  end
  for _, baseRow in ipairs(M.BASE_ROWS) do
    if mine[baseRow.key] ~= nil or theirs[baseRow.key] ~= nil then add(baseRow.key, true, false) end
  end
  for _, line in ipairs(items.effectiveMods(item)) do
    if not LOCAL[line.stat] then add(line.stat, false, false) end
  end
  for _, line in ipairs(items.effectiveMods(other)) do
    if not LOCAL[line.stat] then add(line.stat, false, mine[line.stat] == nil) end
  end
  util.setOrder(byKey, keys)
  return { rows = rows, byKey = byKey, better = better, worse = worse }
end

return M
