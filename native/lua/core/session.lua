-- core/session.lua: the offline facade of this script state: one active simulation, plain data
-- in and out, no callbacks.
local util = require("core.util")
local simulation = require("core.simulation")
local entities = require("core.data.entities.apply")
local coerce = require("core.data.entities.coerce")
local elements = require("core.map.elements")

local M = {}

local NOT_LOADED = "Carregue o mapa antes de avançar a simulação"

local active = nil
local activeEntities = nil

local function current()
  if active == nil then error(NOT_LOADED, 0) end
  return active
end

-- Creation applies the entities document module-wide before it can fail on the map; a failed
-- load puts the definitions of the kept simulation back.
function M.load(options)
  local ok, built = pcall(simulation.create, options)
  if not ok then
    entities.restoreBase()
    if active ~= nil then
      entities.applyEntities(elements.truthy(activeEntities) and activeEntities or coerce.emptyEntities())
    end
    error(built, 0)
  end
  active = built
  activeEntities = type(options) == "table" and util.copy(options.entities) or nil
  return active.snapshot()
end

function M.step(input)
  local sim = current()
  if type(input) ~= "table" then input = {} end
  return sim.step(input.elapsedMs, input.intent)
end

function M.command(input)
  return current().command(input)
end

function M.snapshot() return current().snapshot() end
function M.exportMap() return current().exportMap() end
function M.describeWorld() return current().describeWorld() end
-- The live tile list of the active simulation, for a renderer that must not copy it per frame.
function M.tiles() return current().tiles() end
function M.initialized() return active ~= nil end
function M.active() return current() end

return M
