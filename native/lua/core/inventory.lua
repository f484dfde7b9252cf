-- core/inventory.lua: equipment slots, bag tabs of 8 x 5 cells, stacks and the equipment bonus.
local util = require("core.util")
local items = require("core.items")

local M = {}

M.COLUMNS = 8
M.ROWS = 5
M.TAB_SIZE = 40
M.BASE_TABS = 2
M.MAX_TABS = 8

local BONUS_FIELDS = {
  "maxHealth", "maxMana", "armor", "damagePct", "healthRegen", "speed", "attackSpeed", "lifeOnHit",
  "goldFind", "manaRegen", "capacity", "blockCharges", "blockRegenPct", "maxHealthPct", "maxManaPct",
  "critChance", "critDamagePct", "ignoreDefensePct", "lifeStealPct", "manaStealPct", "lifeOnKill",
  "manaOnKill", "damageTakenPct", "thornsPct", "expPct", "trainingPct", "magicFind",
}
local IS_BONUS_FIELD = {}
for _, f in ipairs(BONUS_FIELDS) do IS_BONUS_FIELD[f] = true end

local LOCAL = {}
for _, stat in ipairs(items.LOCAL_STATS) do LOCAL[stat] = true end

local CELL_KEYS = {}
for s = 1, M.TAB_SIZE do CELL_KEYS[s] = tostring(s) end

local function newTab()
  return { slots = util.object({}) }
end

-- A stack's count from a save or a peer: a floored integer of at least 1.
-- Written back so that a NaN or fractional count can never top up from nothing.
local function stackCount(item)
  local c = item.count
  if not util.finite(c) or c < 1 then return 1 end
  c = math.floor(c)
  return math.tointeger(c) or c
end

local function settleCount(item)
  local c = stackCount(item)
  item.count = c
  return c
end

local function tabList(inv)
  if type(inv) == "table" and type(inv.tabs) == "table" then return inv.tabs end
  return nil
end

local function maxTabs(inv)
  local m = inv.maxTabs
  if util.integer(m) and m >= M.MAX_TABS then return m end
  return M.MAX_TABS
end

local function openTabs(inv)
  if type(inv) ~= "table" then return 0 end
  local u = inv.unlocked
  if not util.integer(u) or u < 1 then return 1 end
  return math.min(u, maxTabs(inv))
end

local function cells(inv, t)
  local tabs = tabList(inv)
  local tab = tabs and tabs[t]
  if type(tab) == "table" and type(tab.slots) == "table" then return tab.slots end
  return nil
end

local function writableCells(inv, t)
  if type(inv.tabs) ~= "table" then inv.tabs = util.array({}) end
  for i = 1, t do
    if type(inv.tabs[i]) ~= "table" then inv.tabs[i] = newTab() end
  end
  local tab = inv.tabs[t]
  if type(tab.slots) ~= "table" then tab.slots = util.object({}) end
  return tab.slots
end

local function equipment(inv)
  if type(inv) == "table" and type(inv.equipment) == "table" then return inv.equipment end
  return nil
end

local function writableEquipment(inv)
  if type(inv.equipment) ~= "table" then inv.equipment = util.object({}) end
  return inv.equipment
end

local function isSlot(name)
  return type(name) == "string" and rawget(items.SLOT_KIND, name) ~= nil
end

local function cellLoc(t, s) return { tab = t, slot = s } end

function M.create(options)
  local tabs = type(options) == "table" and options.tabs or nil
  if not util.finite(tabs) then tabs = M.BASE_TABS end
  local unlocked = math.max(1, math.min(M.MAX_TABS, math.floor(tabs)))
  local inv = {
    unlocked = math.tointeger(unlocked), maxTabs = M.MAX_TABS, columns = M.COLUMNS, rows = M.ROWS,
    tabs = util.array({}), equipment = util.object({}),
  }
  for t = 1, M.MAX_TABS do inv.tabs[t] = newTab() end
  return inv
end

function M.unlockTab(inv)
  if openTabs(inv) >= M.MAX_TABS then return false end
  inv.unlocked = openTabs(inv) + 1
  writableCells(inv, inv.unlocked)
  return true
end

function M.validLocation(inv, loc)
  if type(loc) ~= "table" then return false end
  if loc.equip ~= nil then return isSlot(loc.equip) end
  local t, s = loc.tab, loc.slot
  return util.integer(t) and util.integer(s) and t >= 1 and t <= openTabs(inv) and s >= 1 and s <= M.TAB_SIZE
end

function M.get(inv, loc)
  if type(loc) ~= "table" then return nil end
  if loc.equip ~= nil then
    local eq = equipment(inv)
    if not eq or not isSlot(loc.equip) then return nil end
    return eq[loc.equip]
  end
  if not util.integer(loc.tab) or not util.integer(loc.slot) then return nil end
  local c = cells(inv, loc.tab)
  return c and c[tostring(math.tointeger(loc.slot))] or nil
end

local function put(inv, loc, item)
  if loc.equip ~= nil then
    writableEquipment(inv)[loc.equip] = item
  else
    writableCells(inv, loc.tab)[tostring(math.tointeger(loc.slot))] = item
  end
end

local function freeIn(inv, t)
  local c = cells(inv, t)
  for s = 1, M.TAB_SIZE do
    if not c or c[CELL_KEYS[s]] == nil then return cellLoc(t, s) end
  end
  return nil
end

function M.freeSlot(inv, preferTab)
  local open = openTabs(inv)
  if util.integer(preferTab) and preferTab >= 1 and preferTab <= open then
    local loc = freeIn(inv, preferTab)
    if loc then return loc end
  end
  for t = 1, open do
    if t ~= preferTab then
      local loc = freeIn(inv, t)
      if loc then return loc end
    end
  end
  return nil
end

function M.freeCount(inv)
  local n = 0
  for t = 1, openTabs(inv) do
    local c = cells(inv, t)
    for s = 1, M.TAB_SIZE do
      if not c or c[CELL_KEYS[s]] == nil then n = n + 1 end
    end
  end
  return n
end

function M.add(inv, item, preferTab)
  local b = items.base(item)
  if not b then return { ok = false, reason = "invalid" } end
  local open = openTabs(inv)
  if not (util.integer(preferTab) and preferTab >= 1 and preferTab <= open) then preferTab = nil end
  local merged, lastLoc = false, nil
  local loc
  if items.isStackable(item) then
    -- one pass over the open tabs tops up stacks and notes the free cell freeSlot would give
    local left = settleCount(item)
    local baseId = item.base
    local free, preferredFree
    for t = 1, open do
      local c = cells(inv, t) or {}
      for s = 1, M.TAB_SIZE do
        local other = c[CELL_KEYS[s]]
        if other == nil then
          if t == preferTab then
            preferredFree = preferredFree or cellLoc(t, s)
          else
            free = free or cellLoc(t, s)
          end
        elseif type(other) == "table" and other.base == baseId and other ~= item then
          local have = other.count
          if math.type(have) ~= "integer" or have < 1 then have = stackCount(other) end
          local room = items.STACK_MAX - have
          if room > 0 then
            local moved = math.min(room, left)
            other.count = have + moved
            left = left - moved
            item.count = left
            merged, lastLoc = true, cellLoc(t, s)
            if left == 0 then return { ok = true, loc = lastLoc, merged = true } end
          end
        end
      end
    end
    loc = preferredFree or free
  else
    loc = M.freeSlot(inv, preferTab)
  end
  if not loc then
    if merged then return { ok = false, reason = "full", merged = true } end
    return { ok = false, reason = "full" }
  end
  put(inv, loc, item)
  return { ok = true, loc = loc }
end

function M.restore(inv, item, loc)
  if type(inv) ~= "table" or not items.base(item) or not M.validLocation(inv, loc) then return false end
  if M.get(inv, loc) ~= nil then return false end
  -- a save cannot wear what the slot would refuse
  if loc.equip ~= nil and not items.fits(item, loc.equip) then return false end
  if items.isStackable(item) then settleCount(item) end
  put(inv, loc, item)
  return true
end

function M.keep(inv, item)
  local r = M.add(inv, item)
  if r.ok then return r.loc end
  if r.reason ~= "full" then return nil end
  if not M.unlockTab(inv) then
    -- beyond the account's tabs: an item that must be kept gets a tab of its own
    local n = openTabs(inv) + 1
    if n > maxTabs(inv) then inv.maxTabs = n end
    writableCells(inv, n)
    inv.unlocked = n
  end
  r = M.add(inv, item, openTabs(inv))
  return r.ok and r.loc or nil
end

function M.remove(inv, loc)
  local item = M.get(inv, loc)
  if item == nil then return nil end
  put(inv, loc, nil)
  return item
end

function M.accepts(loc, item, level)
  if item == nil or type(loc) ~= "table" or loc.equip == nil then return true end
  if not items.fits(item, loc.equip) then return false, "wrong-slot" end
  local lv = util.finite(level) and level or 1
  if lv < items.properties(item).level then return false, "level" end
  return true
end

function M.move(inv, from, to, level)
  if not M.validLocation(inv, from) or not M.validLocation(inv, to) then return { ok = false, reason = "invalid" } end
  local item = M.get(inv, from)
  if item == nil then return { ok = false, reason = "empty" } end
  local target = M.get(inv, to)
  if target == item then return { ok = true } end
  if type(target) == "table" and items.isStackable(item) and target.base == item.base then
    local have, moving = stackCount(target), stackCount(item)
    local moved = math.min(math.max(0, items.STACK_MAX - have), moving)
    target.count = have + moved
    item.count = moving - moved
    if item.count == 0 then put(inv, from, nil) end
    return { ok = true, merged = true }
  end
  local ok, reason = M.accepts(to, item, level)
  if not ok then return { ok = false, reason = reason } end
  ok, reason = M.accepts(from, target, level)
  if not ok then return { ok = false, reason = reason } end
  put(inv, to, item)
  put(inv, from, target)
  return { ok = true }
end

function M.equipSlotFor(inv, item)
  local b = items.base(item)
  if not b or not b.slot then return nil end
  if b.slot ~= "ring" then return b.slot end
  local eq = equipment(inv)
  if not eq or eq.ringLeft == nil then return "ringLeft" end
  if eq.ringRight == nil then return "ringRight" end
  return "ringLeft"
end

function M.equip(inv, from, level)
  if not M.validLocation(inv, from) then return { ok = false, reason = "invalid" } end
  local item = M.get(inv, from)
  if item == nil then return { ok = false, reason = "empty" } end
  local slot = M.equipSlotFor(inv, item)
  if not slot then return { ok = false, reason = "not-equipable" } end
  return M.move(inv, from, { equip = slot }, level)
end

function M.unequip(inv, slot)
  local loc = M.freeSlot(inv)
  if not loc then return { ok = false, reason = "full" } end
  return M.move(inv, { equip = slot }, loc)
end

function M.bonus(inv)
  local b = { skills = util.object({}), extra = util.object({}) }
  for _, f in ipairs(BONUS_FIELDS) do b[f] = 0 end
  local eq = equipment(inv)
  if not eq then return b end
  local seenTables, seenUids = {}, {}
  for _, slot in ipairs(items.SLOTS) do
    local item = eq[slot]
    if type(item) == "table" and not seenTables[item] and not (item.uid ~= nil and seenUids[item.uid])
        and items.fits(item, slot) then
      seenTables[item] = true
      if item.uid ~= nil then seenUids[item.uid] = true end
      local p = items.properties(item)
      b.armor = b.armor + (p.armor or 0)
      if slot == "weapon" then
        b.weaponAttack, b.weaponDefense, b.weaponSkill = p.attack, p.defense, p.skill
      elseif slot == "shield" then
        b.shieldDefense = p.defense
      end
      for _, line in ipairs(items.effectiveMods(item)) do
        local stat = line.stat
        if stat:sub(1, 6) == "skill:" then
          local name = stat:sub(7)
          b.skills[name] = (b.skills[name] or 0) + line.value
        elseif not LOCAL[stat] then
          if IS_BONUS_FIELD[stat] then
            b[stat] = b[stat] + line.value
          else
            b.extra[stat] = (b.extra[stat] or 0) + line.value
          end
        end
      end
    end
  end
  return b
end

function M.countOf(inv, baseId)
  local n = 0
  for t = 1, openTabs(inv) do
    local c = cells(inv, t)
    if c then
      for s = 1, M.TAB_SIZE do
        local item = c[CELL_KEYS[s]]
        if type(item) == "table" and item.base == baseId then
          n = n + (items.isStackable(item) and stackCount(item) or 1)
        end
      end
    end
  end
  return n
end

function M.occupied(inv)
  local out = util.array({})
  local eq = equipment(inv)
  if eq then
    for _, slot in ipairs(items.SLOTS) do
      if eq[slot] ~= nil then out[#out + 1] = { equip = slot } end
    end
  end
  for t = 1, openTabs(inv) do
    local c = cells(inv, t)
    if c then
      for s = 1, M.TAB_SIZE do
        if c[CELL_KEYS[s]] ~= nil then out[#out + 1] = cellLoc(t, s) end
      end
    end
  end
  return out
end

function M.consume(inv, loc)
  local item = M.get(inv, loc)
  if type(item) ~= "table" then return nil end
  if items.isStackable(item) then
    local c = stackCount(item)
    if c > 1 then
      item.count = c - 1
      return item
    end
  end
  put(inv, loc, nil)
  return item
end

return M
