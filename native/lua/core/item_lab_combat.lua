-- core/item_lab_combat.lua: the lab's "combat" action, damage rolls against a target.
local util = require("core.util")
local inventory = require("core.inventory")
local progression = require("core.progression")
local labState = require("core.item_lab_state")
local sheet = require("core.item_lab_sheet")
local V = require("core.item_lab_validation")

local M = {}

M.DEFAULT_ATTACKS = 600

function M.apply(state, request)
  local attacks, ok = V.field(request.attacks, 1, 1000, M.DEFAULT_ATTACKS)
  if not ok then return V.refuse("attacks") end
  local values = {}
  for _, f in ipairs({ { "armor", 0, 0 }, { "defense", 0, 0 }, { "health", 1, 100 } }) do
    local v, fine = V.field(request[f[1]], f[2], 100000, f[3])
    if not fine then return V.refuse(f[1]) end
    values[f[1]] = v
  end
  local p = util.copy(state.player)
  progression.applyEquipment(p, inventory.bonus(state.inventory))
  local random = progression.createRandom(state.rngSeed)
  local s = sheet.swings(p, attacks, values.defense, values.armor, values.health, random)
  state.rngSeed = labState.seedOf(state.rngSeed + 1)
  return {
    ok = true,
    result = { attacks = attacks, min = s.min, max = s.max, average = s.average, dps = s.dps, kills = s.kills,
      targetHealth = values.health, equipmentDefense = progression.playerDefense(p), targetDefense = values.defense },
  }
end

return M
