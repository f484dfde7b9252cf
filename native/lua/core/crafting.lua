-- core/crafting.lua: the workbench operations on an item's modifier lines.
-- Every refusal is decided before the first draw, so a refused operation never
-- moves the caller's generator; the input item is never changed.
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")
local catalogs = require("core.crafting_catalog")
local validation = require("core.crafting_validation")

local M = {}

local DEFAULT_SLOTS = 3
local PROTECT_USES = 5
local MAX_PROTECTED = 2
local MAX_UPGRADES = 100
local MAX_SLOTS = 100
local KINDS = { "prefix", "suffix" }

local RARITIES = {
  despertar = { normal = true, magic = true },
  vigor = { normal = true, magic = true, rare = true },
  calamidade = { normal = true, magic = true, rare = true },
}
local DEFAULT_RARITIES = { magic = true, rare = true }

local CALAMITY_MESSAGES = {
  weaken = "A linha foi enfraquecida.",
  strengthen = "A posição foi reforçada.",
  slot = "Saldo líquido de +1 slot de reforço.",
}

function M.catalog()
  return catalogs.all()
end

local function truthy(v)
  return v ~= nil and v ~= false
end

local function inferTier(affix, itemLevel, value)
  if not util.finite(value) or not util.finite(itemLevel) then return nil end
  local found
  for t, tier in ipairs(affix.tiers) do
    if tier.level <= itemLevel and value >= tier.min and value <= tier.max then
      if found then return nil end
      found = t
    end
  end
  return found
end

local function upgradeCopy(item, data, field)
  local source = (type(data) == "table" and type(data[field]) == "table" and data[field])
    or (type(item[field]) == "table" and item[field]) or nil
  return util.object(source and util.copy(source) or {})
end

function M.prepare(item, slots)
  if type(item) ~= "table" then item = {} end
  local copy = util.copy(item)
  local data = type(item.crafting) == "table" and item.crafting or nil
  local crafting = {
    version = 1,
    slots = slots ~= nil and slots or (data and data.slots) or DEFAULT_SLOTS,
    baseUpgrades = upgradeCopy(item, data, "baseUpgrades"),
    echoUpgrades = upgradeCopy(item, data, "echoUpgrades"),
    preservations = util.array(data and type(data.preservations) == "table" and util.copy(data.preservations) or {}),
  }
  copy.crafting = crafting
  copy.baseUpgrades = crafting.baseUpgrades
  copy.echoUpgrades = crafting.echoUpgrades
  if type(copy.mods) == "table" then
    local i = 1
    while rawget(copy.mods, i) ~= nil do
      local line = copy.mods[i]
      if type(line) == "table" then
        local affix = type(line.id) == "string" and rawget(affixes.BY_ID, line.id) or nil
        if line.tier == nil and affix then line.tier = inferTier(affix, copy.itemLevel, line.value) end
        if line.lockUses == nil then line.lockUses = 0 end
      end
      i = i + 1
    end
  end
  return copy
end

-- Helpers over a prepared, validated copy ------------------------------------

local function affixOf(line) return affixes.BY_ID[line.id] end
local function protected(line) return (line.lockUses or 0) > 0 end

local function takenBy(lines, except)
  local taken = {}
  for i, line in ipairs(lines) do
    if i ~= except then affixes.markTaken(taken, affixOf(line)) end
  end
  return taken
end

local function poolFor(it, base, kind, except)
  return affixes.eligible(base, it.itemLevel, kind, takenBy(it.mods, except))
end

local function linePool(it, base, i)
  return poolFor(it, base, affixOf(it.mods[i]).kind, i)
end

local function countKinds(lines)
  local n = { prefix = 0, suffix = 0 }
  for _, line in ipairs(lines) do n[line.kind] = n[line.kind] + 1 end
  return n
end

-- kinds still under the limit whose pool for a new line is not empty
local function openKinds(it, base, limits)
  local n = countKinds(it.mods)
  local out = {}
  for _, kind in ipairs(KINDS) do
    if n[kind] < limits[kind] and #poolFor(it, base, kind, nil) > 0 then out[#out + 1] = kind end
  end
  return out
end

local function anyEmptyPool(it, base)
  for i, line in ipairs(it.mods) do
    if not protected(line) and #linePool(it, base, i) == 0 then return true end
  end
  return false
end

local function validLine(it, line)
  return util.integer(line) and line >= 1 and line <= #it.mods
end

-- 2.0 names line 2: as a float it would key the echo reinforcement "2.0"
local function lineOption(options)
  local line = options.line
  if util.integer(line) then return math.tointeger(line) or line end
  return line
end

local function tierKnown(it, i)
  local line = it.mods[i]
  return util.integer(line.tier) and affixOf(line).tiers[line.tier] ~= nil
end

local function upgradeTotal(it)
  local sum = 0
  for _, t in ipairs({ it.crafting.baseUpgrades, it.crafting.echoUpgrades }) do
    for _, v in pairs(t) do sum = sum + v end
  end
  return sum
end

local function baseStats(base)
  local out = {}
  for _, stat in ipairs(items.LOCAL_STATS) do
    if base[stat] ~= nil then out[#out + 1] = stat end
  end
  return out
end

local function sameUid(a, b)
  return a.uid ~= nil and b.uid ~= nil and a.uid == b.uid
end

local function levelOk(level)
  return util.integer(level) and level >= 1 and level <= 100
end

-- The donor's lines, in order, as lines for the receiver; or a refusal.
local function transfers(it, base, donor)
  local out, taken = {}, {}
  local limits = it.rarity == "rare" and affixes.RARE_MAX or affixes.MAGIC_MAX
  local perKind = { prefix = 0, suffix = 0 }
  for _, line in ipairs(donor.mods) do
    local affix = rawget(affixes.BY_ID, line.id)
    if not affix or affix.uniqueOnly or not affixes.fits(affix, base) or affixes.isTaken(taken, affix)
        or line.kind ~= affix.kind or affixes.statFor(affix, base) ~= line.stat then
      return nil, "incompatible-affix"
    end
    perKind[affix.kind] = perKind[affix.kind] + 1
    if perKind[affix.kind] > limits[affix.kind] then return nil, "affix-limit" end
    local tier = util.integer(line.tier) and affix.tiers[line.tier] or nil
    if not tier or tier.level > donor.itemLevel or line.value < tier.min or line.value > tier.max then
      return nil, "tier-unknown"
    end
    local best = affixes.bestTier(affix, it.itemLevel)
    local target = affix.tiers[best]
    local percentile = tier.max == tier.min and 0 or (line.value - tier.min) / (tier.max - tier.min)
    local value = math.floor(target.min + percentile * (target.max - target.min) + 0.5)
    value = math.max(target.min, math.min(target.max, value))
    local stat, skill = affixes.statFor(affix, base)
    out[#out + 1] = { id = affix.id, stat = stat, skill = skill, value = math.tointeger(value) or value,
      kind = affix.kind, tier = best, lockUses = 0 }
    affixes.markTaken(taken, affix)
  end
  if #out == 0 then return nil, "no-lines" end
  return out
end

-- Every refusal, in order; answers the reason, or nil with the prepared copy.
local function refusal(item, operation, options, random, withRandom)
  if type(options) ~= "table" then return "invalid-options" end
  if type(operation) ~= "string" or rawget(catalogs.definitions, operation) == nil then return "unknown-operation" end
  local base = items.base(item)
  if not base then return "invalid-item" end
  if item.rarity == "unique" or item.unique ~= nil then return "unique-blocked" end
  if not base.slot then return "not-equipment" end
  if not levelOk(item.itemLevel) then return "invalid-item-level" end
  if type(item.mods) ~= "table" then return "invalid-item" end
  if withRandom and (type(random) ~= "table" or type(random.uniform) ~= "function") then return "invalid-item" end
  local allowed = RARITIES[operation] or DEFAULT_RARITIES
  if type(item.rarity) ~= "string" or not allowed[item.rarity] then return "wrong-rarity" end
  if item.crafting ~= nil and type(item.crafting) ~= "table" then return "invalid-crafting-data" end
  if not validation.mods(item) then return "invalid-mod" end
  local it = M.prepare(item)
  if not validation.metadata(it) then return "invalid-crafting-data" end

  local lines = it.mods
  local line = lineOption(options)
  local slots = it.crafting.slots
  if operation == "despertar" then
    if it.rarity == "normal" then
      if #lines > 0 then return "normal-has-mods" end
      if #openKinds(it, base, affixes.MAGIC_MAX) == 0 then return "pool-empty" end
    elseif #lines >= 2 then
      if anyEmptyPool(it, base) then return "pool-empty" end
    elseif #openKinds(it, base, affixes.MAGIC_MAX) == 0 then
      return "pool-empty"
    end
  elseif operation == "ascensao" then
    if #lines >= 4 then
      if anyEmptyPool(it, base) then return "pool-empty" end
    elseif #openKinds(it, base, affixes.RARE_MAX) == 0 then
      return "pool-empty"
    end
  elseif operation == "renovacao" then
    if #lines == 0 then return "no-lines" end
    if anyEmptyPool(it, base) then return "pool-empty" end
  elseif operation == "precisao" then
    if not validLine(it, line) then return "line-required" end
    if not protected(lines[line]) and #linePool(it, base, line) == 0 then return "pool-empty" end
  elseif operation == "lapidacao" then
    if line == nil then
      if #lines == 0 then return "no-lines" end
      local any = false
      for i = 1, #lines do any = any or tierKnown(it, i) end
      if not any then return "tier-unknown" end
    else
      if not validLine(it, line) then return "line-required" end
      if not tierKnown(it, line) then return "tier-unknown" end
    end
  elseif operation == "preservacao" then
    if not validLine(it, line) then return "line-required" end
    local count = 0
    for _, l in ipairs(lines) do if protected(l) then count = count + 1 end end
    if count >= MAX_PROTECTED then return "protection-limit" end
  elseif operation == "transposicao" then
    local donor = options.donor
    if type(donor) ~= "table" or donor == item or sameUid(donor, item) then return "donor-required" end
    if not truthy(options.confirm) then return "confirm-required" end
    local donorBase = items.base(donor)
    if not donorBase or donorBase.class ~= base.class or donorBase.slot ~= base.slot
        or donor.rarity ~= item.rarity or not levelOk(donor.itemLevel) then
      return "incompatible-donor"
    end
    for _, l in ipairs(lines) do if protected(l) then return "receiver-protected" end end
    if not validation.mods(donor) then return "incompatible-affix" end
    local moved, reason = transfers(it, base, M.prepare(donor))
    if not moved then return reason end
    return nil, it, moved
  elseif operation == "vigor" then
    if slots < 1 then return "no-slots" end
    if upgradeTotal(it) >= MAX_UPGRADES then return "upgrade-limit" end
    local stats = baseStats(base)
    if #stats == 0 then return "no-base-stat" end
    if options.stat ~= nil and not util.includes(stats, options.stat) then return "stat-required" end
  elseif operation == "eco" then
    if not validLine(it, line) then return "line-required" end
    if slots < 1 then return "no-slots" end
    if upgradeTotal(it) >= MAX_UPGRADES then return "upgrade-limit" end
  elseif operation == "caos" then
    if #lines == 0 then return "no-lines" end
    if line ~= nil and not validLine(it, line) then return "line-required" end
    local first, last = 1, #lines
    if line ~= nil then first, last = line, line end
    for i = first, last do
      if not protected(lines[i]) then
        if not tierKnown(it, i) then return "tier-unknown" end
        if #linePool(it, base, i) == 0 then return "pool-empty" end
      end
    end
  elseif operation == "calamidade" then
    if not truthy(options.confirm) then return "confirm-required" end
    if #lines == 0 then return "no-lines" end
    if slots < 1 then return "no-slots" end
    if line ~= nil and not validLine(it, line) then return "line-required" end
    if not tierKnown(it, line or 1) then return "tier-unknown" end
    if upgradeTotal(it) >= MAX_UPGRADES then return "upgrade-limit" end
    if slots >= MAX_SLOTS then return "slot-limit" end
  end
  return nil, it
end

function M.check(item, operation, options)
  return (refusal(item, operation, options, nil, false))
end

-- Operations on the prepared copy ----------------------------------------------

local function newLine(it, base, affix, random)
  local tierIndex = affixes.bestTier(affix, it.itemLevel)
  local tier = affix.tiers[tierIndex]
  local stat, skill = affixes.statFor(affix, base)
  return { id = affix.id, stat = stat, skill = skill, value = random.uniform(tier.min, tier.max),
    kind = affix.kind, tier = tierIndex, lockUses = 0 }
end

local function choose(list, random)
  return list[random.uniform(1, #list)]
end

local function remake(it, base, i, random, reached)
  reached[i] = true
  local line = it.mods[i]
  if protected(line) then return end
  local affix = affixes.pick(linePool(it, base, i), random)
  it.mods[i] = newLine(it, base, affix, random)
end

local function remakeAll(it, base, random, reached)
  for i = 1, #it.mods do remake(it, base, i, random, reached) end
end

local function addLine(it, base, limits, random)
  local kind = choose(openKinds(it, base, limits), random)
  local affix = affixes.pick(poolFor(it, base, kind, nil), random)
  it.mods[#it.mods + 1] = newLine(it, base, affix, random)
end

local function reroll(it, i, random)
  local line = it.mods[i]
  local tier = affixOf(line).tiers[line.tier]
  line.value = random.uniform(tier.min, tier.max)
end

local function refuse(reason)
  return { ok = false, reason = reason, message = reason }
end

function M.apply(item, operation, options, random)
  local reason, it, moved = refusal(item, operation, options, random, true)
  if reason then return refuse(reason) end
  local base = items.base(it)
  local cost = catalogs.definitions[operation].cost
  local reached = {}
  local line = lineOption(options)
  local outcome
  if operation == "despertar" then
    if it.rarity == "normal" then
      addLine(it, base, affixes.MAGIC_MAX, random)
      it.rarity = "magic"
    elseif #it.mods >= 2 then
      remakeAll(it, base, random, reached)
    else
      addLine(it, base, affixes.MAGIC_MAX, random)
    end
  elseif operation == "ascensao" then
    it.rarity = "rare"
    if #it.mods >= 4 then
      remakeAll(it, base, random, reached)
    else
      addLine(it, base, affixes.RARE_MAX, random)
    end
  elseif operation == "renovacao" then
    remakeAll(it, base, random, reached)
  elseif operation == "precisao" then
    remake(it, base, line, random, reached)
  elseif operation == "lapidacao" then
    if line == nil then
      local candidates = {}
      for i = 1, #it.mods do if tierKnown(it, i) then candidates[#candidates + 1] = i end end
      line = choose(candidates, random)
    end
    reached[line] = true
    if not protected(it.mods[line]) then reroll(it, line, random) end
  elseif operation == "preservacao" then
    it.mods[line].lockUses = PROTECT_USES
  elseif operation == "transposicao" then
    it.mods = util.array(moved)
  elseif operation == "vigor" then
    local stat = options.stat
    if stat == nil then stat = choose(baseStats(base), random) end
    local ups = it.crafting.baseUpgrades
    ups[stat] = (ups[stat] or 0) + 1
    it.crafting.slots = it.crafting.slots - 1
  elseif operation == "eco" then
    local ups, key = it.crafting.echoUpgrades, tostring(line)
    ups[key] = (ups[key] or 0) + 1
    it.crafting.slots = it.crafting.slots - 1
  elseif operation == "caos" then
    if line == nil then line = random.uniform(1, #it.mods) end
    local mode = random.uniform(1, 2)
    reached[line] = true
    if not protected(it.mods[line]) then
      if mode == 1 then remake(it, base, line, random, reached) else reroll(it, line, random) end
    end
  elseif operation == "calamidade" then
    local target = line or 1
    it.crafting.slots = it.crafting.slots - 1
    local n = random.uniform(1, 100)
    if n <= 5 then
      return { ok = true, destroyed = true, item = nil, cost = cost, outcome = "destroy",
        message = "O item foi destruído." }
    elseif n <= 25 then
      outcome = "weaken"
      local l = it.mods[target]
      local tier = affixOf(l).tiers[l.tier]
      if tier.max < 0 then l.value = math.min(tier.max, l.value + 1) else l.value = math.max(tier.min, l.value - 1) end
    elseif n <= 55 then
      outcome = "strengthen"
      local ups, key = it.crafting.echoUpgrades, tostring(target)
      ups[key] = (ups[key] or 0) + 1
    else
      outcome = "slot"
      it.crafting.slots = it.crafting.slots + 2
    end
  end

  for i = 1, #it.mods do
    local l = it.mods[i]
    if reached[i] and protected(l) then l.lockUses = l.lockUses - 1 end
  end
  if it.rarity == "magic" and it.mods[1] then
    it.name = base.name .. " " .. affixOf(it.mods[1]).title
  end
  it.uid, it.base, it.itemLevel, it.location = item.uid, item.base, item.itemLevel, util.copy(item.location)
  it.mods = util.array(it.mods)
  local answer = { ok = true, item = it, cost = cost, donorDestroyed = operation == "transposicao" }
  if outcome then
    answer.outcome = outcome
    answer.message = CALAMITY_MESSAGES[outcome]
  end
  return answer
end

return M
