-- core/flasks.lua: the two permanent flasks; a dose recovers its resource evenly over
-- its duration, and kills and temple rest recharge them.
local util = require("core.util")
local geometry = require("core.creatures.geometry")

local M = {}

M.DEFS = util.setOrder({
  life = { maxCharges = 60, cost = 20, recovery = 120, durationMs = 4000 },
  mana = { maxCharges = 60, cost = 20, recovery = 80, durationMs = 3000 },
}, { "life", "mana" })
M.KILL_CHARGES = 3
M.BOSS_CHARGES = 15
M.TEMPLE_REST_MS = 10000

local KINDS = { "life", "mana" }
local RESOURCE = { life = { "health", "maxHealth" }, mana = { "mana", "maxMana" } }

local dead = geometry.isDead

local function amounts(entity, kind)
  local r = RESOURCE[kind]
  local value, max = entity[r[1]], entity[r[2]]
  if not util.finite(value) then value = 0 end
  if not util.finite(max) then max = 0 end
  return value, max
end

local function stop(f)
  f.activeMs, f.elapsedMs, f.delivered = 0, 0, 0
end

function M.new(saved)
  local flasks = {}
  for _, kind in ipairs(KINDS) do
    local n = type(saved) == "table" and saved[kind]
    local charges = M.DEFS[kind].maxCharges
    if util.finite(n) then charges = math.max(0, math.min(charges, math.floor(n))) end
    flasks[kind] = { charges = math.tointeger(charges) or charges, activeMs = 0, elapsedMs = 0, delivered = 0 }
  end
  return flasks
end

function M.save(flasks)
  return { life = flasks.life.charges, mana = flasks.mana.charges }
end

function M.view(flasks)
  local out = {}
  for _, kind in ipairs(KINDS) do
    local v = util.copy(M.DEFS[kind])
    v.charges, v.activeMs = flasks[kind].charges, flasks[kind].activeMs
    out[kind] = v
  end
  return out
end

function M.use(flasks, kind, entity)
  if type(kind) ~= "string" or not RESOURCE[kind] then return false, "invalid" end
  if type(entity) ~= "table" or dead(entity) then return false, "dead" end
  local value, max = amounts(entity, kind)
  if value >= max then return false, "full" end
  local f, d = flasks[kind], M.DEFS[kind]
  if f.activeMs > 0 then return false, "active" end
  if f.charges < d.cost then return false, "empty" end
  f.charges = f.charges - d.cost
  f.activeMs, f.elapsedMs, f.delivered = d.durationMs, 0, 0
  return true, d.recovery
end

function M.step(flasks, entity, elapsedMs)
  local dt = elapsedMs
  if not util.finite(dt) or dt < 0 then dt = 0 end
  for _, kind in ipairs(KINDS) do
    local f, d = flasks[kind], M.DEFS[kind]
    if f.activeMs > 0 then
      local r = RESOURCE[kind]
      local value, max = amounts(entity, kind)
      if dead(entity) or value >= max then
        stop(f)
      else
        f.elapsedMs = math.min(d.durationMs, f.elapsedMs + dt)
        local total = math.floor(d.recovery * f.elapsedMs / d.durationMs)
        value = math.min(max, value + total - f.delivered)
        entity[r[1]] = math.tointeger(value) or value
        f.delivered = total
        f.activeMs = d.durationMs - f.elapsedMs
        if f.activeMs <= 0 or value >= max then stop(f) end
      end
    end
  end
end

function M.gain(flasks, n)
  if not util.finite(n) or n <= 0 then return end
  n = math.floor(n)
  if n <= 0 then return end
  for _, kind in ipairs(KINDS) do
    local f = flasks[kind]
    f.charges = math.min(M.DEFS[kind].maxCharges, f.charges + n)
  end
end

function M.refill(flasks)
  for _, kind in ipairs(KINDS) do
    flasks[kind].charges = M.DEFS[kind].maxCharges
    stop(flasks[kind])
  end
end

return M
