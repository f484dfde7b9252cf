-- core/realm_host.lua: the world server's facade: one realm per script state, one call per tick.
-- Player ids are the host's character ids as text; they are passed on unchanged.
local util = require("core.util")
local realmModule = require("core.realm")
local progression = require("core.progression")
local loot = require("core.loot")
local entities = require("core.data.entities.apply")
local coerce = require("core.data.entities.coerce")
local elements = require("core.map.elements")

local M = {}

M.MAX_RATE = 1000
M.DEFAULT_RATES = { experience = 5, skill = 5, regen = 3, loot = 1 }

local NO_REALM = "Crie o reino antes"

local realm = nil
local realmEntities = nil

-- Any finite multiplier above 0 counts; one above the cap runs at the cap.
local function hostRate(v)
  if not (util.finite(v) and v > 0) then return nil end
  return math.min(v, M.MAX_RATE)
end

local function currentRates()
  return { experience = progression.EXPERIENCE_RATE, skill = progression.SKILL_RATE,
    regen = progression.REGEN_RATE, loot = loot.DROP_RATE }
end

local function setRates(r)
  progression.EXPERIENCE_RATE, progression.SKILL_RATE = r.experience, r.skill
  progression.REGEN_RATE, loot.DROP_RATE = r.regen, r.loot
end

-- Every create starts from the defaults, so the rates of an earlier create never leak.
local function applyRates(rates)
  local r = util.copy(M.DEFAULT_RATES)
  if type(rates) == "table" then
    for _, name in ipairs({ "experience", "skill", "regen", "loot" }) do
      r[name] = hostRate(rates[name]) or r[name]
    end
  end
  setRates(r)
end

local function current()
  if realm == nil then error(NO_REALM, 0) end
  return realm
end

function M.create(options)
  local keptRates = currentRates()
  local ok, built = pcall(function()
    if type(options) ~= "table" then error("Mapa obrigatório", 0) end
    applyRates(options.rates)
    return realmModule.create({ map = options.map, entities = options.entities, seed = options.seed,
      firstUid = options.firstUid })
  end)
  if not ok then
    entities.restoreBase()
    if realm ~= nil then
      entities.applyEntities(elements.truthy(realmEntities) and realmEntities or coerce.emptyEntities())
    end
    setRates(keptRates)
    error(built, 0)
  end
  realm = built
  realmEntities = util.copy(options.entities)
  return true
end

-- A duplicate join answers the displaced save too, for the host to store.
function M.join(id, character)
  local _, displaced = current().join(id, character)
  return true, displaced
end

function M.leave(id) return current().leave(id) end
function M.has(id) return current().has(id) end
function M.count() return current().count() end
function M.announce(text, durationMs) return current().announce(text, durationMs) end
function M.save(id) return current().save(id) end

function M.intent(id, dx, dy)
  return current().setIntent(id, { dx = dx, dy = dy })
end

-- Answers reach the client only through the next view; the host gets {ok, reason}.
function M.command(id, command)
  local answer = current().command(id, command)
  if type(answer) ~= "table" then return { ok = answer == true } end
  local out = { ok = answer.ok == true }
  if type(answer.reason) == "string" then out.reason = answer.reason end
  return out
end

function M.tick(elapsedMs)
  local r = current()
  r.step(elapsedMs)
  local views = {}
  for _, id in ipairs(r.ids()) do
    views[id] = r.view(id, { range = true, tiles = true })
  end
  return views
end

function M.saveAll()
  local r = current()
  local saves = {}
  for _, id in ipairs(r.ids()) do saves[id] = r.save(id) end
  return saves
end

return M
