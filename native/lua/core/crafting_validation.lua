-- core/crafting_validation.lua: checks an item's lines and workbench data without drawing.
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")

local M = {}

local MAX_PROTECTED = 2
local MAX_LOCK_USES = 5
local MAX_SLOTS = 100
local MAX_UPGRADES = 100
local VALUE_LIMIT = 1e6

local function denseLength(list)
  local n = 0
  for k in pairs(list) do
    if math.type(k) ~= "integer" or k < 1 then return nil end
    n = n + 1
  end
  for i = 1, n do
    if list[i] == nil then return nil end
  end
  return n
end

-- A stored tier counts when it exists, is unlocked at the item level and holds the
-- value: tiers overlap, so "the one tier containing the value" is not always unique.
local function tierHolds(affix, index, itemLevel, value)
  local tier = affix.tiers[index]
  return tier ~= nil and tier.level <= itemLevel and value >= tier.min and value <= tier.max
end

function M.mods(item)
  if type(item) ~= "table" then return false end
  local base = items.base(item)
  local lines = item.mods
  if not base or type(lines) ~= "table" then return false end
  local level = item.itemLevel
  if not util.integer(level) then return false end
  local n = denseLength(lines)
  if n == nil then return false end
  local rarity = item.rarity
  if rarity == "normal" and n > 0 then return false end
  local limits = rarity == "rare" and affixes.RARE_MAX or affixes.MAGIC_MAX
  local perKind = { prefix = 0, suffix = 0 }
  local taken, protected = {}, 0
  for i = 1, n do
    local line = lines[i]
    if type(line) ~= "table" then return false end
    local affix = type(line.id) == "string" and rawget(affixes.BY_ID, line.id) or nil
    if not affix or affix.uniqueOnly or affixes.isTaken(taken, affix) then return false end
    if not affixes.fits(affix, base) or line.kind ~= affix.kind then return false end
    local value = line.value
    if not util.integer(value) or value > VALUE_LIMIT or value < -VALUE_LIMIT then return false end
    local uses = line.lockUses
    if uses == nil then uses = 0 end
    if not util.integer(uses) or uses < 0 or uses > MAX_LOCK_USES then return false end
    if line.stat ~= affixes.statFor(affix, base) then return false end
    perKind[affix.kind] = perKind[affix.kind] + 1
    if perKind[affix.kind] > limits[affix.kind] then return false end
    local held = false
    for t = 1, #affix.tiers do
      if tierHolds(affix, t, level, value) then held = true break end
    end
    if not held then return false end
    if line.tier ~= nil and not (util.integer(line.tier) and tierHolds(affix, line.tier, level, value)) then
      return false
    end
    if uses > 0 then protected = protected + 1 end
    affixes.markTaken(taken, affix)
  end
  return protected <= MAX_PROTECTED
end

local function upgradeSum(t, keyOk)
  if type(t) ~= "table" then return nil end
  local sum = 0
  for k, v in pairs(t) do
    if not keyOk(k) or not util.integer(v) or v < 0 then return nil end
    sum = sum + v
    if sum > MAX_UPGRADES then return nil end
  end
  return sum
end

local ECHO_KEYS = { ["1"] = true, ["2"] = true, ["3"] = true, ["4"] = true }

function M.metadata(item)
  if type(item) ~= "table" then return false end
  local base = items.base(item)
  local data = item.crafting
  if not base or type(data) ~= "table" or data.version ~= 1 then return false end
  local slots = data.slots
  if not util.integer(slots) or slots < 0 or slots > MAX_SLOTS then return false end
  local baseSum = upgradeSum(data.baseUpgrades, function(k)
    return type(k) == "string" and util.includes(items.LOCAL_STATS, k) and base[k] ~= nil
  end)
  if baseSum == nil then return false end
  local echoSum = upgradeSum(data.echoUpgrades, function(k) return ECHO_KEYS[k] == true end)
  if echoSum == nil then return false end
  return baseSum + echoSum <= MAX_UPGRADES
end

return M
