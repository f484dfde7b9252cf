-- core/item_lab_craft.lua: the lab's "craft" action, a workbench operation on a session item.
local util = require("core.util")
local inventory = require("core.inventory")
local crafting = require("core.crafting")
local catalog = require("core.crafting_catalog")
local progression = require("core.progression")
local labState = require("core.item_lab_state")
local V = require("core.item_lab_validation")

local M = {}

local LINE = { precisao = true, lapidacao = true, preservacao = true, eco = true }
local DANGER = { calamidade = true, transposicao = true }
local DONOR = "transposicao"

local function inBag(loc)
  return loc ~= nil and loc.equip == nil
end

function M.apply(state, request)
  local target, loc = labState.locate(state, V.int(request.uid))
  if not target then return V.refuse("target") end
  local operation = request.operation
  if type(operation) ~= "string" or rawget(catalog.definitions, operation) == nil then return V.refuse("operation") end
  local donor, donorLoc
  if request.donorUid ~= nil then
    donor, donorLoc = labState.locate(state, V.int(request.donorUid))
    if operation == DONOR and (not donor or donor == target or not inBag(donorLoc)) then return V.refuse("donor") end
  end
  local line
  if request.line ~= nil then
    line = V.int(request.line)
    if line == nil then return V.refuse("line-required") end
  end
  if LINE[operation] and line == nil then return V.refuse("line-required") end
  if operation == DONOR and not donor then return V.refuse("donor-required") end
  if DANGER[operation] and request.confirm ~= true then return V.refuse("confirmation-required") end
  local random = progression.createRandom(state.rngSeed)
  local options = { line = line, donor = operation == DONOR and donor or nil, confirm = request.confirm == true,
    stat = request.stat }
  local answer = crafting.apply(util.copy(target), operation, options, random)
  if not answer.ok then return V.refuse(answer.reason, answer.message) end
  local before = util.copy(target)
  inventory.remove(state.inventory, loc)
  if not answer.destroyed then inventory.restore(state.inventory, answer.item, loc) end
  local donorDestroyed = answer.donorDestroyed == true and donor ~= nil
  if donorDestroyed then inventory.remove(state.inventory, donorLoc) end
  local selected = state.selectedUid
  if (answer.destroyed and selected == target.uid) or (donorDestroyed and selected == donor.uid) then
    state.selectedUid = nil
  end
  state.rngSeed = labState.seedOf(state.rngSeed + 1)
  labState.applyEquipment(state)
  return {
    ok = true, cost = answer.cost,
    result = { uid = target.uid, operation = operation, destroyed = answer.destroyed == true,
      donorDestroyed = donorDestroyed, item = util.copy(answer.item), before = before,
      outcome = answer.outcome, message = answer.message },
  }
end

return M
