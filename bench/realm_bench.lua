-- bench/realm_bench.lua: a realm on the built-in map with four players at the start. Views
-- and commands cross the data boundary one call each, as a world server's would.
local realm = require("core.realm")

local M = {}

local state = {}
local IDS = { "p1", "p2", "p3", "p4" }

function M.setup(map)
  local r = realm.create({ map = map, seed = 11 })
  state.realm = r
  local base = require("core.items").EQUIPMENT_BASES[1]
  for _, id in ipairs(IDS) do
    r.join(id, { name = "Bench " .. id, experience = 2000000, items = { { base = base }, { base = base } } })
    r.command(id, { type = "setPvp", enabled = true })
  end
  local start = r.player("p1").entity
  state.start = { x = start.x, y = start.y, z = start.z }
  -- a corpse beside every player to loot from
  state.corpses = {}
  for i, id in ipairs(IDS) do
    local e = r.player(id).entity
    state.corpses[i] = r.corpses.add({ x = e.x, y = e.y, z = e.z, kind = "rat", name = "Rato", items = {} }, 0).id
  end
  M.prepare()
  return #r.index.list
end

-- Keeps the command mix doing work: time passes, health and mana refill, swings are ready,
-- corpses lie under their players and hold loot, and nobody is muted.
function M.prepare()
  local r = state.realm
  local s = r.internal.state
  s.clock = s.clock + 5000
  for i, id in ipairs(IDS) do
    local P = r.player(id)
    P.entity.mana, P.entity.health = P.entity.maxMana, P.entity.maxHealth
    P.cooldown = 0
    P.events = {}
    local corpse = r.corpses.byId(state.corpses[i])
    if corpse then
      corpse.x, corpse.y, corpse.z = P.entity.x, P.entity.y, P.entity.z
      if #corpse.items == 0 then corpse.items[1] = r.factory.create("gold", 1, "normal", 1) end
    end
    P.limiter = require("core.chat").createLimiter()
  end
  return true
end

function M.corpse(i)
  return state.corpses[i]
end

function M.start()
  return state.start
end

function M.view(id, options)
  return state.realm.view(id, options)
end

function M.command(id, input)
  return state.realm.command(id, input)
end

return M
