-- core/item_lab_import.lua: rebuilds a lab session from an export (an allow-list; every value is rebuilt).
local util = require("core.util")
local inventory = require("core.inventory")
local progression = require("core.progression")
local catalog = require("core.crafting_catalog")
local labState = require("core.item_lab_state")
local V = require("core.item_lab_validation")

local M = {}

M.MAX_PAYLOAD = 1048576
M.MAX_DEPTH = 20
M.MAX_ENTRIES = 330
M.MAX_VITAL = 100000000
M.MAX_DUMMY_GUARD = 100000
M.MAX_DUMMY_HEALTH = 1000000

local DATA_FIELDS = V.set({ "version", "state" })
local STATE_FIELDS = V.set({ "entries", "inventory", "player", "wallet", "materials", "selectedUid", "history",
  "lastResult", "revision", "seed", "rngSeed", "nextUid", "dummy", "sheet" })
local INVENTORY_FIELDS = V.set({ "unlocked", "maxTabs", "columns", "rows", "tabs", "equipment" })
local ENTRY_FIELDS = V.set({ "uid", "item", "location", "properties", "modLines" })
local PLAYER_FIELDS = V.set({ "experience", "level", "health", "mana", "magicLevel", "skills" })
local SKILL_FIELDS = V.set({ "level", "tries" })
local DUMMY_FIELDS = V.set({ "armor", "defense", "health" })

-- The payload's estimated size, within budget, nesting and shape; false past any limit.
local function fitsPayload(data)
  local size, onPath = 0, {}
  local function walk(v, depth)
    if size > M.MAX_PAYLOAD then return false end
    local kind = type(v)
    if kind == "string" then
      size = size + #v + 2
    elseif kind == "number" then
      if not util.finite(v) then return false end
      size = size + 8
    elseif kind == "boolean" then
      size = size + 1
    elseif kind == "table" then
      -- a shared table counts at each reach; only one on the current path is a cycle
      if depth > M.MAX_DEPTH or onPath[v] then return false end
      onPath[v] = true
      size = size + 2
      for k, item in next, v do
        local keyKind = type(k)
        if keyKind ~= "string" and keyKind ~= "number" then return false end
        if not walk(k, depth) or not walk(item, depth + 1) then return false end
      end
      onPath[v] = nil
    else
      return false
    end
    return size <= M.MAX_PAYLOAD
  end
  return walk(data, 1)
end

local function seedOk(v)
  local n = V.int(v)
  return n ~= nil and n >= 0 and n <= V.MAX_SEED, n
end

local function limits(state)
  local n = V.denseLength(state.entries)
  local seedFine, seed = seedOk(state.seed)
  if n == nil or n > M.MAX_ENTRIES or not seedFine then return "limits" end
  if state.history ~= nil and V.denseLength(state.history) ~= 0 then return "history" end
  if state.lastResult ~= nil then return "last-result" end
  local rngSeed = seed
  if state.rngSeed ~= nil then
    local fine
    fine, rngSeed = seedOk(state.rngSeed)
    if not fine then return "seed" end
  end
  local inv = state.inventory
  local tabs = type(inv) == "table" and V.int(inv.unlocked) or nil
  if not V.only(inv, INVENTORY_FIELDS) or tabs == nil or tabs < 1 or tabs > inventory.MAX_TABS then return "inventory" end
  local wallet = V.int(state.wallet)
  if wallet == nil or wallet < 0 or wallet > V.MAX_RESOURCE or type(state.materials) ~= "table" then return "resources" end
  return nil, { count = n, seed = seed, rngSeed = rngSeed, tabs = tabs, wallet = wallet }
end

local function location(raw)
  if type(raw) ~= "table" then return nil end
  if raw.equip ~= nil then
    if not V.only(raw, { equip = true }) or type(raw.equip) ~= "string" then return nil end
    return { equip = raw.equip }
  end
  if not V.only(raw, { tab = true, slot = true }) then return nil end
  local tab, slot = V.int(raw.tab), V.int(raw.slot)
  if tab == nil or slot == nil then return nil end
  return { tab = tab, slot = slot }
end

local function rebuildInventory(entries, count, tabs)
  local inv = inventory.create({ tabs = tabs })
  local seen, uids, equipped = {}, util.array({}), {}
  for i = 1, count do
    local entry = entries[i]
    if not V.only(entry, ENTRY_FIELDS) then return "entry" end
    local item = V.checkItem(entry.item)
    if not item or V.int(entry.uid) ~= item.uid or seen[item.uid] then return "item" end
    seen[item.uid] = true
    uids[#uids + 1] = item.uid
    local loc = location(entry.location)
    if not loc or not inventory.validLocation(inv, loc) or inventory.get(inv, loc) ~= nil then return "location" end
    if loc.equip ~= nil then
      if not inventory.accepts(loc, item, V.MAX_LEVEL) then return "equipment" end
      equipped[#equipped + 1] = { item = item, loc = loc }
    end
    if not inventory.restore(inv, item, loc) then return "location" end
  end
  return nil, inv, seen, equipped
end

local function materialsOf(raw)
  local out = util.object({})
  for _, k in ipairs(util.keys(raw)) do
    if k ~= "salvage_basic" and (type(k) ~= "string" or rawget(catalog.definitions, k) == nil) then return nil end
    local n = V.int(raw[k])
    if n == nil or n < 0 or n > V.MAX_RESOURCE then return nil end
    out[k] = n
  end
  return out
end

-- The stored fields of a character, checked; the reason of the first fault, or nil and the saved form.
local function storedPlayer(raw)
  if not V.only(raw, PLAYER_FIELDS) then return "player" end
  local experience = V.int(raw.experience)
  if experience == nil or experience < 0 or experience >= progression.expForLevel(101)
      or V.int(raw.level) ~= progression.levelForExp(experience) then
    return "player"
  end
  local skills = raw.skills
  if type(skills) ~= "table" then return "skills" end
  local count = 0
  for name in pairs(skills) do
    if type(name) ~= "string" or rawget(progression.SKILLS, name) == nil then return "skills" end
    count = count + 1
  end
  if count ~= #progression.SKILL_ORDER then return "skills" end
  local vitals = {}
  for _, f in ipairs({ "health", "mana", "magicLevel" }) do
    local n = V.int(raw[f])
    if n == nil or n < 0 or n > M.MAX_VITAL then return "player" end
    vitals[f] = n
  end
  local saved = { experience = experience, magicLevel = vitals.magicLevel, skills = {} }
  for _, name in ipairs(progression.SKILL_ORDER) do
    local s = skills[name]
    local level, tries = V.int(type(s) == "table" and s.level), V.int(type(s) == "table" and s.tries)
    if not V.only(s, SKILL_FIELDS) or level == nil or level < progression.START_SKILL or level > 100 or tries == nil
        or tries < 0 or tries >= math.max(1, progression.triesForSkill(name, level + 1)) then
      return "skills"
    end
    saved.skills[name] = { level = level, tries = tries }
  end
  return nil, saved, vitals
end

local function dummyOf(raw)
  if raw == nil then return { armor = 0, defense = 0, health = 100 } end
  if not V.only(raw, DUMMY_FIELDS) then return nil end
  local armor, a = V.field(raw.armor, 0, M.MAX_DUMMY_GUARD, 0)
  local defense, d = V.field(raw.defense, 0, M.MAX_DUMMY_GUARD, 0)
  local health, h = V.field(raw.health, 1, M.MAX_DUMMY_HEALTH, 100)
  if not (a and d and h) then return nil end
  return { armor = armor, defense = defense, health = health }
end

-- Replaces the session's contents with the imported one, or answers the refusal.
function M.apply(state, request)
  local data = request.data
  if not fitsPayload(data) then return V.refuse("payload-size") end
  if not V.only(data, DATA_FIELDS) or data.version ~= 1 or not V.only(data.state, STATE_FIELDS) then
    return V.refuse("schema")
  end
  local raw = data.state
  local reason, head = limits(raw)
  if reason then return V.refuse(reason) end
  local inv, uids, equipped
  reason, inv, uids, equipped = rebuildInventory(raw.entries, head.count, head.tabs)
  if reason then return V.refuse(reason) end
  local materials = materialsOf(raw.materials)
  if not materials then return V.refuse("materials") end
  local saved, vitals
  reason, saved, vitals = storedPlayer(raw.player)
  if reason then return V.refuse(reason) end
  local player = progression.initPlayer({}, saved)
  -- the bonus first: initPlayer clamps to the unequipped maxima
  progression.applyEquipment(player, inventory.bonus(inv))
  if vitals.health > player.maxHealth or vitals.mana > player.maxMana then return V.refuse("vitals") end
  player.health, player.mana = vitals.health, vitals.mana
  for _, e in ipairs(equipped) do
    if not inventory.accepts(e.loc, e.item, player.level) then return V.refuse("equipment-level") end
  end
  local nextUid = V.int(raw.nextUid)
  if nextUid == nil or nextUid > V.MAX_UID - 1 then return V.refuse("uid") end
  for uid in pairs(uids) do
    if uid >= nextUid then return V.refuse("uid") end
  end
  if raw.revision ~= nil then
    local revision = V.int(raw.revision)
    if revision == nil or revision < 0 then return V.refuse("revision") end
  end
  local dummy = dummyOf(raw.dummy)
  if not dummy then return V.refuse("dummy") end
  local selected = V.int(raw.selectedUid)
  for k in pairs(state) do state[k] = nil end
  util.assign(state, {
    seed = head.seed, rngSeed = head.rngSeed, nextUid = nextUid, wallet = head.wallet, materials = materials,
    inventory = inv, player = player, dummy = dummy, history = util.array({}), lastResult = util.object({}),
    selectedUid = (selected and uids[selected]) and selected or nil,
  })
  return { ok = true, result = { imported = true, historyIgnored = true } }
end

-- A character reduced to the fields a save keeps.
function M.exportPlayer(player)
  local skills = util.object({})
  for _, name in ipairs(progression.SKILL_ORDER) do
    local s = player.skills[name]
    skills[name] = { level = s.level, tries = s.tries }
  end
  util.setOrder(skills, progression.SKILL_ORDER)
  return { experience = player.experience, level = player.level, health = player.health, mana = player.mana,
    magicLevel = player.magicLevel, skills = skills }
end

return M
