-- core/boss.lua: the two-player boss. The rat king's hive shield drops only while two
-- different players stand on its two plates; then it is vulnerable for a while and
-- calls pups. The realm supplies clock, players, events and summoning through `env`.
local util = require("core.util")
local geometry = require("core.creatures.geometry")

local M = {}

M.DEFS = {
  rat_king = {
    plates = util.array({ { dx = -4, dy = 0 }, { dx = 4, dy = 0 } }),
    vulnerableMs = 8000,
    minion = { kind = "rat", count = 3, max = 6, radius = 3 },
    minShare = 0.05,
    lockMs = 60000,
    resetRange = 16,
    resetIdleMs = 20000,
    warnEveryMs = 2500,
  },
}

local SHIELD_WARNING = "O Rato Rei está protegido pelo Escudo da Colmeia! "
  .. "Dois aventureiros precisam pisar nas duas placas ao mesmo tempo."

local function defOf(kind)
  if type(kind) ~= "string" then return nil end
  return M.DEFS[kind]
end

function M.isBoss(kind)
  return defOf(kind) ~= nil
end

function M.pressedBy(a, b)
  return a ~= nil and b ~= nil and a ~= b
end

function M.platePositions(def, home)
  local out = util.array({})
  for i, p in ipairs(def.plates) do
    out[i] = { x = home.x + p.dx, y = home.y + p.dy, z = home.z }
  end
  return out
end

local function pos(p) return { x = p.x, y = p.y, z = p.z } end

local function dead(e)
  return type(e) ~= "table" or geometry.isDead(e)
end

-- Numbers before strings; each by value or bytes.
local function before(a, b)
  local ta, tb = type(a), type(b)
  if ta ~= tb then return ta == "number" end
  return a < b
end

local function stepOf(dtMs)
  if not util.finite(dtMs) or dtMs < 0 then return 0 end
  return dtMs
end

function M.create(env)
  local states = {}
  local api = {}

  local function fresh()
    return {
      downMs = 0, cycles = 0, damage = {}, idleMs = 0, warned = {},
      held = { false, false }, needRelease = false,
    }
  end

  local function stateOf(c)
    local s = states[c.id]
    if not s then
      s = fresh()
      states[c.id] = s
    end
    return s
  end

  local function dismissMinions(c)
    local list = env.minionsOf(c) or {}
    local copy = {}
    for i, m in ipairs(list) do copy[i] = m end
    for _, m in ipairs(copy) do env.dismiss(m) end
  end

  function api.register(c)
    c.boss = true
    c.shield = true
    states[c.id] = fresh()
  end

  function api.shielded(c)
    return type(c) == "table" and M.isBoss(c.kind) and c.shield == true
  end

  function api.reset(c)
    dismissMinions(c)
    states[c.id] = nil
    api.register(c)
  end

  function api.absorb(c, P, damage)
    if not api.shielded(c) then return damage end
    local def, s = defOf(c.kind), stateOf(c)
    local now = env.clock()
    local last = P and s.warned[P.id]
    if P and (last == nil or now - last >= def.warnEveryMs) then
      s.warned[P.id] = now
      env.log(P, "system", SHIELD_WARNING, { tone = "warn", boss = c.kind })
      env.fx(pos(c), { fx = "sparkle", kind = "burst", position = pos(c), durationMs = 400, reason = "shield" })
    end
    return 0
  end

  function api.noteDamage(c, P, amount)
    if type(c) ~= "table" or not M.isBoss(c.kind) or type(P) ~= "table" or P.id == nil then return end
    if not util.finite(amount) or amount <= 0 then return end
    local s = stateOf(c)
    local entry = s.damage[P.id]
    if entry then
      entry.amount = entry.amount + amount
    else
      s.damage[P.id] = { P = P, amount = amount }
    end
  end

  function api.participants(c)
    local out = util.array({})
    local s = states[c.id]
    local def = defOf(c.kind)
    if not s or not def then return out end
    local need = def.minShare * (util.finite(c.maxHealth) and c.maxHealth or 0)
    for id, entry in pairs(s.damage) do
      if entry.amount >= need and env.online(entry.P) then
        out[#out + 1] = { P = entry.P, damage = entry.amount, id = id }
      end
    end
    table.sort(out, function(a, b)
      if a.damage ~= b.damage then return a.damage > b.damage end
      return before(a.id, b.id)
    end)
    return out
  end

  function api.onDeath(c)
    dismissMinions(c)
    c.shield = false
  end

  function api.clearPlayer(playerId)
    for _, s in pairs(states) do
      s.damage[playerId] = nil
      s.warned[playerId] = nil
    end
  end

  function api.state(c)
    return states[c.id]
  end

  local function dropShield(c, def, s, occupants)
    c.shield = false
    s.downMs = def.vulnerableMs
    s.cycles = s.cycles + 1
    env.emit(pos(c), "boss_shield", { targetId = c.id, shield = false, durationMs = def.vulnerableMs, cycle = s.cycles })
    env.fx(pos(c), { fx = "lightning", kind = "burst", position = pos(c), radius = 1, durationMs = 600, reason = "shield_down" })
    local text = string.format("O Escudo da Colmeia caiu! O Rato Rei está vulnerável por %d s.",
      math.floor(def.vulnerableMs / 1000))
    for _, P in ipairs(occupants) do
      env.log(P, "system", text, { tone = "good", highlight = true })
    end
    local living = #(env.minionsOf(c) or {})
    local count = math.max(0, math.min(def.minion.count, def.minion.max - living))
    for _ = 1, count do env.summon(c, def.minion.kind, pos(c)) end
  end

  local function raiseShield(c, s)
    c.shield = true
    s.downMs = 0
    s.needRelease = true
    env.emit(pos(c), "boss_shield", { targetId = c.id, shield = true, cycle = s.cycles })
    env.fx(pos(c), { fx = "sparkle", kind = "burst", position = pos(c), radius = 1, durationMs = 600, reason = "shield_up" })
  end

  local function playerNear(def, home)
    local hx, hy, hz, range = home.x, home.y, home.z, def.resetRange
    local players = env.players() or {}
    for i = 1, #players do
      local e = players[i].entity
      if type(e) == "table" and e.z == hz and math.abs(e.x - hx) <= range and math.abs(e.y - hy) <= range
        and not dead(e) then
        return true
      end
    end
    return false
  end

  local function dirty(c, s, home)
    if util.finite(c.health) and util.finite(c.maxHealth) and c.health < c.maxHealth then return true end
    if c.shield ~= true then return true end
    if c.x ~= home.x or c.y ~= home.y or c.z ~= home.z then return true end
    return next(s.damage) ~= nil
  end

  function api.update(c, dtMs)
    local def = type(c) == "table" and defOf(c.kind)
    if not def or dead(c) then return end
    if not states[c.id] then api.register(c) end
    local s = states[c.id]
    local dt = stepOf(dtMs)
    local home = env.homeOf(c)

    local occupants = {}
    if home then
      for i, plate in ipairs(M.platePositions(def, home)) do
        local P = env.playerAt(plate.x, plate.y, plate.z)
        if P and not s.held[i] then
          env.fx(pos(plate), { fx = "sparkle", kind = "burst", position = pos(plate), durationMs = 600, reason = "plate" })
        end
        s.held[i] = P ~= nil
        occupants[i] = P
      end
    end

    if c.shield then
      local a, b = occupants[1], occupants[2]
      local pressed = M.pressedBy(a and a.id, b and b.id)
      if s.needRelease then
        if not pressed then s.needRelease = false end
      elseif pressed then
        dropShield(c, def, s, { a, b })
      end
    else
      s.downMs = s.downMs - dt
      if s.downMs <= 0 then raiseShield(c, s) end
    end

    if not home then return end
    if playerNear(def, home) then
      s.idleMs = 0
      return
    end
    s.idleMs = s.idleMs + dt
    if s.idleMs < def.resetIdleMs or not dirty(c, s, home) then return end
    local atHome = c.x == home.x and c.y == home.y and c.z == home.z
    if not atHome and not env.teleportHome(c) then return end
    c.health = c.maxHealth
    api.reset(c)
    if env.onReset then env.onReset(c) end
    env.emit(pos(home), "boss_shield", { targetId = c.id, shield = true, cycle = 0 })
  end

  return api
end

return M
