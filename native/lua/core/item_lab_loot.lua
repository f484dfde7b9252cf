-- core/item_lab_loot.lua: the lab's "loot" action, species loot rolls into the bag.
local util = require("core.util")
local inventory = require("core.inventory")
local loot = require("core.loot")
local monsters = require("core.monsters")
local progression = require("core.progression")
local labState = require("core.item_lab_state")
local V = require("core.item_lab_validation")

local M = {}

M.UID_MARGIN = 10000

function M.apply(state, request)
  local count, ok = V.field(request.count, 1, 100, 1)
  if not ok then return V.refuse("count") end
  local species = request.species
  if type(species) ~= "string" or rawget(loot.TABLES, species) == nil or rawget(monsters.STATS, species) == nil then
    return V.refuse("species")
  end
  if state.nextUid > V.MAX_UID - M.UID_MARGIN then return V.refuse("uid-limit") end
  local level = monsters.STATS[species].tier.max
  local bonus = state.player.bonus or {}
  local factory = loot.createFactory(progression.createRandom(state.rngSeed), state.nextUid)
  local drops = {}
  for _ = 1, count do
    for _, item in ipairs(factory.monster(species, level, { goldFind = bonus.goldFind })) do drops[#drops + 1] = item end
  end
  local next = factory.nextUid()
  -- one gold drop can be a hundred stacks, so the margin alone does not bound the uids
  if next - 1 > V.MAX_UID then return V.refuse("uid-limit") end
  local rarities, bases, gold = util.object({}), util.object({}), 0
  for _, item in ipairs(drops) do
    local r = inventory.add(state.inventory, item)
    if not r.ok then return V.refuse("full") end
    rarities[item.rarity] = (rarities[item.rarity] or 0) + 1
    bases[item.base] = (bases[item.base] or 0) + 1
    if item.base == "gold" then gold = gold + (item.count or 0) end
  end
  -- only uids that hold a cell: a stack merged whole leaves none
  local added = util.array({})
  for _, item in ipairs(drops) do
    if labState.locate(state, item.uid) == item then added[#added + 1] = item.uid end
  end
  state.nextUid = next
  state.rngSeed = labState.seedOf(state.rngSeed + 1)
  return {
    ok = true,
    result = { added = added, dropped = #drops, species = species, kills = count, itemLevel = level,
      rarities = rarities, bases = bases, gold = gold },
  }
end

return M
