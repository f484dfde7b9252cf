-- core/item_lab.lua: the item lab's request interface: one session per script state, revisions,
-- history and export. Actions run on a copy of the session, which is committed only on success.
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")
local uniques = require("core.uniques")
local inventory = require("core.inventory")
local loot = require("core.loot")
local monsters = require("core.monsters")
local progression = require("core.progression")
local crafting = require("core.crafting")
local craftingCatalog = require("core.crafting_catalog")
local labState = require("core.item_lab_state")
local recipes = require("core.item_lab_recipes")
local importer = require("core.item_lab_import")
local V = require("core.item_lab_validation")

local M = {}

-- The session and the revision belong to the script state.
local session
local revision = 0

local SALVAGE = { normal = 1, magic = 2, rare = 3, unique = 5 }

local function ensure()
  if not session then
    session = labState.new(1)
    session.revision = revision
  end
  return session
end

local function clearSelection(state, uid)
  if state.selectedUid == uid then state.selectedUid = nil end
end

local function located(state, request)
  local uid = V.int(request.uid)
  local item, loc = labState.locate(state, uid)
  return item, loc, uid
end

local function done(result, message)
  return { ok = true, result = result or util.object({}), message = message }
end

local function uniqueOf(id, baseId)
  local def = type(id) == "string" and rawget(uniques.BY_ID, id) or nil
  if def and def.base == baseId then return def end
  return nil
end

local actions = {}

function actions.create(state, request)
  local count, ok = V.field(request.count, 1, 100, 1)
  if not ok then return V.refuse("count") end
  if state.nextUid + count - 1 > V.MAX_UID then return V.refuse("uid-limit") end
  local baseId = request.base
  local base = type(baseId) == "string" and rawget(items.BASES, baseId) or nil
  if not base then return V.refuse("base") end
  local uniqueId = request.unique
  local def = type(uniqueId) == "string" and rawget(uniques.BY_ID, uniqueId) or nil
  local level
  level, ok = V.field(request.itemLevel, 1, V.MAX_LEVEL, def and def.level or base.level)
  if not ok then return V.refuse("item-level") end
  local rarity = request.rarity
  if rarity == nil then rarity = uniqueId ~= nil and "unique" or "normal" end
  if type(rarity) ~= "string" or rawget(items.RARITIES, rarity) == nil then return V.refuse("rarity") end
  if rarity == "unique" and uniqueId == nil then return V.refuse("unique-required") end
  if uniqueId ~= nil and rarity ~= "unique" then return V.refuse("unique-rarity") end
  local stackable = base.stack ~= nil
  if stackable and rarity ~= "normal" then return V.refuse("stack-rarity") end
  if rarity == "unique" and not uniqueOf(uniqueId, baseId) then return V.refuse("unique") end
  local made = {}
  for _ = 1, stackable and 1 or count do
    local factory = loot.createFactory(progression.createRandom(state.rngSeed), state.nextUid)
    local item
    if rarity == "unique" then
      item = factory.unique(uniqueId, level)
    else
      item = factory.create(baseId, level, rarity, count)
    end
    if not inventory.add(state.inventory, item).ok then return V.refuse("full") end
    made[#made + 1] = item
    state.rngSeed = labState.seedOf(state.rngSeed + 1)
    state.nextUid = factory.nextUid()
  end
  local created = util.array({})
  for _, item in ipairs(made) do
    if labState.locate(state, item.uid) == item then created[#created + 1] = item.uid end
  end
  labState.applyEquipment(state)
  return done({ created = created, count = stackable and count or nil })
end

function actions.select(state, request)
  local item, _, uid = located(state, request)
  if not item then return V.refuse("item") end
  state.selectedUid = uid
  return done({ uid = uid })
end

function actions.remove(state, request)
  local item, loc, uid = located(state, request)
  if not item then return V.refuse("item") end
  inventory.remove(state.inventory, loc)
  clearSelection(state, uid)
  labState.applyEquipment(state)
  return done({ uid = uid })
end

function actions.move(state, request)
  local from, to = request.from, request.to
  local moving = type(from) == "table" and inventory.get(state.inventory, from) or nil
  local r = inventory.move(state.inventory, from, to, state.player.level)
  if not r.ok then return V.refuse(r.reason or "move") end
  local selected = state.selectedUid
  if selected ~= nil and not labState.locate(state, selected) then
    -- a stack merged whole: the selection follows it
    local target = inventory.get(state.inventory, to)
    if r.merged and moving and moving.uid == selected and type(target) == "table" then
      state.selectedUid = target.uid
    else
      state.selectedUid = nil
    end
  end
  labState.applyEquipment(state)
  return done({ merged = r.merged == true })
end

function actions.equip(state, request)
  local item, loc, uid = located(state, request)
  if not item then return V.refuse("item") end
  local r = inventory.equip(state.inventory, loc, state.player.level)
  if not r.ok then return V.refuse(r.reason or "equip") end
  labState.applyEquipment(state)
  return done({ uid = uid })
end

function actions.unequip(state, request)
  local item, loc, uid = located(state, request)
  if not item then return V.refuse("item") end
  if loc.equip == nil then return V.refuse("not-equipped") end
  local r = inventory.unequip(state.inventory, loc.equip)
  if not r.ok then return V.refuse(r.reason or "unequip") end
  labState.applyEquipment(state)
  return done({ uid = uid })
end

function actions.refill(state)
  state.wallet = labState.WALLET
  local materials = labState.fullMaterials()
  materials.salvage_basic = labState.MATERIALS
  for k, v in pairs(state.materials) do
    if materials[k] == nil then materials[k] = v end
  end
  state.materials = materials
  return done({ wallet = state.wallet })
end

function actions.progress(state, request)
  local p = state.player
  local level, ok = V.field(request.level, 1, V.MAX_LEVEL, p.level)
  local skill, fine = V.field(request.skill, progression.START_SKILL, 100, math.max(progression.START_SKILL, level or 1))
  if not (ok and fine) then return V.refuse("progress") end
  for _, loc in ipairs(inventory.occupied(state.inventory)) do
    if loc.equip ~= nil and items.properties(inventory.get(state.inventory, loc)).level > level then
      return V.refuse("equipped-level")
    end
  end
  labState.character(state, level, skill)
  return done({ level = level, skill = skill })
end

function actions.dummy(state, request)
  local d = state.dummy
  local armor, a = V.field(request.armor, 0, 100000, d.armor)
  local defense, b = V.field(request.defense, 0, 100000, d.defense)
  local health, c = V.field(request.health, 1, 1000000, d.health)
  if not (a and b and c) then return V.refuse("dummy") end
  state.dummy = { armor = armor, defense = defense, health = health }
  return done(util.copy(state.dummy))
end

function actions.salvage(state, request)
  if request.confirm ~= true then return V.refuse("confirmation-required") end
  local item, loc, uid = located(state, request)
  if not item or loc.equip ~= nil then return V.refuse("item") end
  local class = items.base(item).class
  if class == "currency" or class == "orb" then return V.refuse("not-recyclable") end
  local reward = SALVAGE[item.rarity] or SALVAGE.normal
  local have = state.materials.salvage_basic or 0
  if have + reward > V.MAX_RESOURCE then return V.refuse("material-limit") end
  state.materials.salvage_basic = have + reward
  inventory.remove(state.inventory, loc)
  clearSelection(state, uid)
  return done({ uid = uid, recipe = "salvage_basic", materials = reward, experimental = true })
end

function actions.recipe(state, request)
  local recipe = recipes.find(request.id)
  if not recipe then return V.refuse("recipe") end
  local have = state.materials.salvage_basic or 0
  if have < recipe.cost then return V.refuse("materials") end
  local out = (state.materials[recipe.output] or 0) + 1
  if out > V.MAX_RESOURCE then return V.refuse("material-limit") end
  state.materials.salvage_basic = have - recipe.cost
  state.materials[recipe.output] = out
  return done({ id = recipe.id, spent = recipe.cost, received = recipe.output })
end

actions.craft = require("core.item_lab_craft").apply
actions.loot = require("core.item_lab_loot").apply
actions.combat = require("core.item_lab_combat").apply
actions.character = require("core.item_lab_character").apply
actions.import = importer.apply

function M.catalog()
  local bases = util.array({})
  local ids = util.keys(items.BASES)
  table.sort(ids)
  for _, id in ipairs(ids) do bases[#bases + 1] = util.assign(util.copy(items.BASES[id]), { id = id }) end
  local rarities = util.array({})
  for _, id in ipairs(items.RARITY_ORDER) do rarities[#rarities + 1] = { id = id, name = items.RARITIES[id].label } end
  local affixList = util.array({})
  for _, a in ipairs(affixes.LIST) do
    affixList[#affixList + 1] = { id = a.id, kind = a.kind, stat = a.stat, text = a.text, title = a.title,
      tiers = util.copy(a.tiers), slots = util.copy(a.slots), weight = a.weight, family = a.family,
      uniqueOnly = a.uniqueOnly == true }
  end
  local species = util.array({})
  local kinds = util.keys(loot.TABLES)
  table.sort(kinds)
  for _, kind in ipairs(kinds) do
    local stats = rawget(monsters.STATS, kind)
    if stats then
      species[#species + 1] = { id = kind, name = kind .. " · nível do loot " .. stats.tier.max, stats = util.copy(stats) }
    end
  end
  return {
    bases = bases, rarities = rarities, uniques = util.copy(uniques.LIST), affixes = affixList,
    operations = crafting.catalog(), species = species, recipes = recipes.catalog(), slots = util.copy(items.SLOTS),
  }
end

local function exported(state)
  local snap = labState.snapshot(state)
  snap.history, snap.lastResult = nil, nil
  snap.player = importer.exportPlayer(state.player)
  return { version = 1, state = snap }
end

local function stale(request)
  local expected = request.expectedRevision
  return expected ~= nil and V.int(expected) ~= revision
end

local function errorText(err)
  if type(err) == "string" then return err end
  return "erro interno"
end

local function commit(action, state, answer, seedBefore)
  revision = revision + 1
  state.revision = revision
  local result = answer.result or util.object({})
  state.lastResult = util.copy(result)
  local history = state.history
  history[#history + 1] = { revision = revision, action = action, seed = seedBefore, nextSeed = state.rngSeed,
    cost = answer.cost or 0, message = answer.message or result.message, result = util.copy(result) }
  while #history > labState.HISTORY_MAX do table.remove(history, 1) end
  session = state
  return { ok = true, state = labState.snapshot(state), result = util.copy(result) }
end

function M.dispatch(request)
  if type(request) ~= "table" or type(request.action) ~= "string" then return V.refuse("request") end
  local action = request.action
  if action == "catalog" then return { ok = true, catalog = M.catalog() } end
  if action == "snapshot" then return { ok = true, state = labState.snapshot(ensure()) } end
  if action == "new" then
    if session and stale(request) or (session and request.expectedRevision == nil) then
      return V.refuse("stale-revision")
    end
    local seed, ok = V.field(request.seed, 0, V.MAX_SEED, 1)
    if not ok then return V.refuse("seed") end
    revision = revision + 1
    session = labState.new(seed)
    session.revision = revision
    return { ok = true, state = labState.snapshot(session) }
  end
  local state = ensure()
  if stale(request) then return V.refuse("stale-revision") end
  if action == "export" then return { ok = true, result = exported(state) } end
  local run = actions[action]
  if not run then return V.refuse("action") end
  local work = util.copy(state)
  local seedBefore = work.rngSeed
  local fine, answer = pcall(run, work, request)
  if not fine then return { ok = false, reason = "internal", message = errorText(answer) } end
  if not answer.ok then return answer end
  return commit(action, work, answer, seedBefore)
end

return M
