-- core/item_lab_validation.lua: request numbers, tier resolution and the item check of the lab's import.
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")
local uniques = require("core.uniques")

local M = {}

M.MAX_UID = 9007199254740991
M.MAX_SEED = 4294967295
M.MAX_RESOURCE = 1000000
M.MAX_LEVEL = 100
M.MAX_LINES = 5
M.MAX_NAME_BYTES = 128
M.MAX_UPGRADES = 100

-- A whole number as an integer (3.0 becomes 3), else nil.
function M.int(v)
  if util.safeInteger(v) then return math.tointeger(v) end
  return nil
end

-- A request field: absent gives the default; otherwise an integer in lo..hi, else nil and false.
function M.field(v, lo, hi, default)
  if v == nil then return default, true end
  local n = M.int(v)
  if n == nil or n < lo or n > hi then return nil, false end
  return n, true
end

function M.refuse(reason, message)
  return { ok = false, reason = reason, message = message }
end

-- Keys of t all in the allowed set.
function M.only(t, allowed)
  if type(t) ~= "table" then return false end
  for k in pairs(t) do
    if not allowed[k] then return false end
  end
  return true
end

function M.set(list)
  local out = {}
  for _, k in ipairs(list) do out[k] = true end
  return out
end

-- Length of a list whose keys are exactly 1..n, else nil.
function M.denseLength(t)
  if type(t) ~= "table" then return nil end
  local n = 0
  for k in pairs(t) do
    if math.type(k) ~= "integer" or k < 1 then return nil end
    n = n + 1
  end
  for i = 1, n do
    if t[i] == nil then return nil end
  end
  return n
end

-- valid, tier: a requested tier must exist, be unlocked and hold the value; without
-- one, the single unlocked tier holding it is taken, several leave the tier unknown.
function M.resolveTier(affix, level, value, requested)
  if type(affix) ~= "table" or type(affix.tiers) ~= "table" or not util.finite(value) then return false, nil end
  level = util.finite(level) and level or 1
  local function holds(tier)
    return type(tier) == "table" and tier.level <= level and value >= tier.min and value <= tier.max
  end
  if requested ~= nil then
    local index = M.int(requested)
    if index == nil or not holds(affix.tiers[index]) then return false, nil end
    return true, index
  end
  local found, count = nil, 0
  for i, tier in ipairs(affix.tiers) do
    if holds(tier) then
      found, count = i, count + 1
    end
  end
  if count == 0 then return false, nil end
  if count > 1 then return true, nil end
  return true, found
end

local ITEM_FIELDS = M.set({ "uid", "base", "name", "rarity", "itemLevel", "count", "unique", "mods", "requiredLevel",
  "flavor", "crafting", "baseUpgrades", "echoUpgrades" })
local LINE_FIELDS = M.set({ "id", "stat", "value", "kind", "skill", "tier", "lockUses" })
local CRAFTING_FIELDS = M.set({ "version", "slots", "baseUpgrades", "echoUpgrades", "preservations" })
local ECHO_KEYS = M.set({ "1", "2", "3", "4" })
local LINE_COUNTS = { normal = { 0, 0 }, magic = { 1, 2 }, rare = { 1, 4 } }

-- A table of upgrade counts 0..100 under allowed keys, as a fresh object; nil and the sum, or false.
local function upgrades(t, allowed)
  if t == nil then return nil, 0 end
  if type(t) ~= "table" then return false end
  local out, sum = util.object({}), 0
  for _, k in ipairs(util.keys(t)) do
    local n = M.int(t[k])
    if not allowed(k) or n == nil or n < 0 or n > M.MAX_UPGRADES then return false end
    out[k] = n
    sum = sum + n
  end
  return out, sum
end

local function sameCounts(a, b)
  if a == nil or b == nil then return true end
  for k, v in pairs(a) do
    if (b[k] or 0) ~= v then return false end
  end
  for k, v in pairs(b) do
    if (a[k] or 0) ~= v then return false end
  end
  return true
end

-- The lines of a unique: exactly its own, in order, each within its range, no tier, no protection.
local function uniqueLines(raw, def, base)
  local n = M.denseLength(raw)
  if n ~= #def.mods then return nil end
  local out = util.array({})
  for i, m in ipairs(def.mods) do
    local line = raw[i]
    local affix = affixes.BY_ID[m.affix]
    if not M.only(line, LINE_FIELDS) or line.id ~= m.affix then return nil end
    local value = M.int(line.value)
    if value == nil or value < m.min or value > m.max or line.tier ~= nil then return nil end
    if line.lockUses ~= nil and M.int(line.lockUses) ~= 0 then return nil end
    local stat, skill = affixes.statFor(affix, base)
    if line.stat ~= stat or line.kind ~= affix.kind or line.skill ~= skill then return nil end
    out[i] = { id = affix.id, stat = stat, skill = skill, value = value, kind = affix.kind, lockUses = line.lockUses ~= nil and 0 or nil }
  end
  return out
end

local function rolledLines(raw, it, base)
  local n = M.denseLength(raw)
  if n == nil or n > M.MAX_LINES then return nil end
  local counts = LINE_COUNTS[it.rarity]
  if items.isStackable(it) then counts = { 0, 0 } end
  if not counts or n < counts[1] or n > counts[2] then return nil end
  local limits = it.rarity == "rare" and affixes.RARE_MAX or affixes.MAGIC_MAX
  local perKind, taken, statKinds, protected = { prefix = 0, suffix = 0 }, {}, {}, 0
  local out = util.array({})
  for i = 1, n do
    local line = raw[i]
    if not M.only(line, LINE_FIELDS) then return nil end
    local affix = type(line.id) == "string" and rawget(affixes.BY_ID, line.id) or nil
    if not affix or affix.uniqueOnly or affixes.isTaken(taken, affix) then return nil end
    if not affixes.fits(affix, base) or affix.tiers[1].level > it.itemLevel then return nil end
    local stat, skill = affixes.statFor(affix, base)
    if line.stat ~= stat or line.kind ~= affix.kind or line.skill ~= skill then return nil end
    local value = M.int(line.value)
    if value == nil then return nil end
    local valid, tier = M.resolveTier(affix, it.itemLevel, value, line.tier)
    if not valid then return nil end
    local uses = 0
    if line.lockUses ~= nil then
      uses = M.int(line.lockUses)
      if uses == nil or uses < 0 or uses > 5 then return nil end
    end
    if uses > 0 then protected = protected + 1 end
    local statKind = affix.kind .. ":" .. stat
    if statKinds[statKind] then return nil end
    statKinds[statKind] = true
    perKind[affix.kind] = perKind[affix.kind] + 1
    if perKind[affix.kind] > limits[affix.kind] then return nil end
    affixes.markTaken(taken, affix)
    out[i] = { id = affix.id, stat = stat, skill = skill, value = value, kind = affix.kind,
      tier = line.tier ~= nil and tier or nil, lockUses = line.lockUses ~= nil and uses or nil }
  end
  if protected > 2 then return nil end
  return out
end

-- Upgrades at the top level and in the workbench data must agree; the rebuilt fields, or nil.
local function workbench(raw, base)
  local function baseKey(k) return type(k) == "string" and util.includes(items.LOCAL_STATS, k) and base[k] ~= nil end
  local function echoKey(k) return ECHO_KEYS[k] == true end
  local topBase, baseSum = upgrades(raw.baseUpgrades, baseKey)
  local topEcho, echoSum = upgrades(raw.echoUpgrades, echoKey)
  if topBase == false or topEcho == false then return nil end
  local data = raw.crafting
  local out = {}
  if data ~= nil then
    if not M.only(data, CRAFTING_FIELDS) or data.version ~= 1 then return nil end
    local slots = M.int(data.slots)
    if slots == nil or slots < 0 or slots > 100 then return nil end
    if data.preservations ~= nil and M.denseLength(data.preservations) ~= 0 then return nil end
    local innerBase, innerBaseSum = upgrades(data.baseUpgrades, baseKey)
    local innerEcho, innerEchoSum = upgrades(data.echoUpgrades, echoKey)
    if innerBase == false or innerEcho == false then return nil end
    if not sameCounts(topBase, innerBase) or not sameCounts(topEcho, innerEcho) then return nil end
    baseSum, echoSum = math.max(baseSum, innerBaseSum), math.max(echoSum, innerEchoSum)
    local b = innerBase or topBase or util.object({})
    local e = innerEcho or topEcho or util.object({})
    out.crafting = { version = 1, slots = slots, baseUpgrades = b, echoUpgrades = e, preservations = util.array({}) }
    out.baseUpgrades = raw.baseUpgrades ~= nil and b or nil
    out.echoUpgrades = raw.echoUpgrades ~= nil and e or nil
  else
    out.baseUpgrades, out.echoUpgrades = topBase, topEcho
  end
  if baseSum + echoSum > M.MAX_UPGRADES then return nil end
  return out
end

-- The import's item check: a rebuilt item, or nil when anything is off.
function M.checkItem(raw)
  if not M.only(raw, ITEM_FIELDS) then return nil end
  local uid = M.int(raw.uid)
  if uid == nil or uid < 1 or uid > M.MAX_UID then return nil end
  local base = type(raw.base) == "string" and rawget(items.BASES, raw.base) or nil
  local rarity = raw.rarity
  if not base or type(rarity) ~= "string" or rawget(items.RARITIES, rarity) == nil then return nil end
  local level = M.int(raw.itemLevel)
  if level == nil or level < 1 or level > M.MAX_LEVEL then return nil end
  local name = raw.name
  if name ~= nil and (type(name) ~= "string" or #name < 1 or #name > M.MAX_NAME_BYTES) then return nil end
  local it = { uid = uid, base = raw.base, rarity = rarity, itemLevel = level }
  if raw.requiredLevel ~= nil then
    local required = M.int(raw.requiredLevel)
    if required == nil or required < (base.level or 1) or required > M.MAX_LEVEL then return nil end
    it.requiredLevel = required
  end
  if items.isStackable(it) then
    local count = M.int(raw.count)
    if count == nil or count < 1 or count > base.stack or rarity ~= "normal" then return nil end
    it.count = count
  elseif raw.count ~= nil then
    return nil
  end
  local def
  if rarity == "unique" or raw.unique ~= nil then
    def = type(raw.unique) == "string" and rawget(uniques.BY_ID, raw.unique) or nil
    if rarity ~= "unique" or not def or def.base ~= raw.base then return nil end
    if raw.flavor ~= nil and raw.flavor ~= def.flavor then return nil end
    it.unique, it.flavor = def.id, def.flavor
  elseif raw.flavor ~= nil then
    return nil
  end
  local mods = raw.mods == nil and {} or raw.mods
  if def then it.mods = uniqueLines(mods, def, base) else it.mods = rolledLines(mods, it, base) end
  if it.mods == nil then return nil end
  local bench = workbench(raw, base)
  if bench == nil then return nil end
  it.crafting, it.baseUpgrades, it.echoUpgrades = bench.crafting, bench.baseUpgrades, bench.echoUpgrades
  it.name = name or (def and def.name) or base.name
  return it
end

return M
