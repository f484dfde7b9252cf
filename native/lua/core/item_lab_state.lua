-- core/item_lab_state.lua: the lab session: a fresh session, item lookup, entries and snapshots.
local util = require("core.util")
local items = require("core.items")
local affixes = require("core.affixes")
local inventory = require("core.inventory")
local loot = require("core.loot")
local progression = require("core.progression")
local catalog = require("core.crafting_catalog")

local M = {}

M.START_LEVEL = 20
M.WALLET = 1000000
M.MATERIALS = 100
M.HISTORY_MAX = 100

local TWO_32 = 4294967296

function M.seedOf(seed)
  if not util.finite(seed) then return 1 end
  return math.tointeger(math.floor(seed) % TWO_32)
end

-- Applies the equipment's bonus to the character again.
function M.applyEquipment(state)
  progression.applyEquipment(state.player, inventory.bonus(state.inventory))
end

-- A character of that level with every skill at skillLevel, wearing the session's equipment, at full health.
function M.character(state, level, skillLevel)
  local skills = {}
  for _, name in ipairs(progression.SKILL_ORDER) do skills[name] = { level = skillLevel, tries = 0 } end
  local player = progression.initPlayer({}, { experience = progression.expForLevel(level), skills = skills })
  state.player = player
  M.applyEquipment(state)
  player.health, player.mana = player.maxHealth, player.maxMana
  return player
end

function M.fullMaterials()
  local out = util.object({})
  for _, id in ipairs(util.keys(catalog.definitions)) do out[id] = M.MATERIALS end
  return out
end

local STUDY = {
  { "sword", 12, "magic", "Lâmina de estudo" },
  { "leather_armor", 10, "rare", "Armadura de estudo" },
  { "dagger", 8, "magic", "Doador de estudo" },
}

function M.new(seed)
  if seed == nil then seed = 1 end
  seed = M.seedOf(seed)
  local state = {
    revision = 0, seed = seed, rngSeed = seed, nextUid = 1,
    inventory = inventory.create({ tabs = inventory.BASE_TABS }),
    wallet = M.WALLET, materials = M.fullMaterials(),
    history = util.array({}), lastResult = util.object({}),
    dummy = { armor = 0, defense = 0, health = 100 },
  }
  local factory = loot.createFactory(progression.createRandom(seed), 1)
  for i, study in ipairs(STUDY) do
    local item = factory.create(study[1], study[2], study[3])
    item.name = study[4]
    inventory.add(state.inventory, item)
    if i == 1 then state.selectedUid = item.uid end
  end
  state.nextUid = factory.nextUid()
  M.character(state, M.START_LEVEL, M.START_LEVEL)
  return state
end

-- The item of that uid and its location, or nil.
function M.locate(state, uid)
  if uid == nil then return nil end
  for _, loc in ipairs(inventory.occupied(state.inventory)) do
    local item = inventory.get(state.inventory, loc)
    if type(item) == "table" and item.uid == uid then return item, loc end
  end
  return nil
end

function M.entries(state)
  local out = util.array({})
  for _, loc in ipairs(inventory.occupied(state.inventory)) do
    local item = inventory.get(state.inventory, loc)
    local lines = util.array({})
    for _, line in ipairs(items.effectiveMods(item)) do lines[#lines + 1] = affixes.describe(line) end
    out[#out + 1] = { uid = item.uid, item = util.copy(item), location = util.copy(loc),
      properties = items.properties(item), modLines = lines }
  end
  table.sort(out, function(a, b) return a.uid < b.uid end)
  return out
end

function M.snapshot(state)
  local sheet = require("core.item_lab_sheet")
  local out = util.copy(state)
  out.entries = M.entries(state)
  out.dummy = sheet.dummy(state)
  out.sheet = sheet.build(state)
  return out
end

return M
