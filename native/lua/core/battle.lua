-- core/battle.lua: the legacy single-player mode's target, melee schedule and respawns.
local util = require("core.util")
local combat = require("core.combat")
local creatures = require("core.creatures")
local position = require("core.position")
local worldModule = require("core.map.world")

local M = {}

M.DEFAULT_RESPAWN_SECONDS = 30

local finite = util.finite
local tileKey = worldModule.tileKey
local SWING_MS = 1000

local function pos(e)
  return { x = e.x, y = e.y, z = e.z }
end

local function alive(e)
  return finite(e.health) and e.health > 0
end

local function sign(v)
  if v > 0 then return 1 elseif v < 0 then return -1 end
  return 0
end

local function integerPosition(p)
  return type(p) == "table" and math.type(p.x) == "integer" and math.type(p.y) == "integer"
    and math.type(p.z) == "integer"
end

-- player: the movement rules' player; index: creature index; emit(type, data); hits: hit texts.
function M.create(player, index, world, emit, hits)
  creatures.initializeCreatureVitals(player)
  player.id = "player"
  local respawnState = util.copy(player)
  local homes, respawnAt = {}, {}
  for i, c in ipairs(index.list) do
    c.id = "creature-" .. i
    homes[c.id] = pos(c)
  end

  local battle = { targetId = nil, autoAttack = false, nextSwingAt = 0 }

  local function byId(id)
    if type(id) ~= "string" then return nil end
    for _, c in ipairs(index.list) do
      if c.id == id then return c end
    end
    return nil
  end

  local function target()
    local c = byId(battle.targetId)
    if c and alive(c) and c.z == player.z then return c end
    return nil
  end

  local function deselect()
    battle.targetId, battle.autoAttack = nil, false
  end

  function battle.record(hit, now)
    if type(hit) ~= "table" or hit.ok ~= true then return end
    local attacker, victim = hit.attacker, hit.target
    hits.add(hit, now)
    emit("attack", { ok = true, damage = hit.damage, killed = hit.killed, attackerId = attacker.id,
      targetId = victim.id, attacker = pos(attacker), target = pos(victim) })
    if not hit.killed then return end
    if victim == player then
      emit("player_died", { targetId = victim.id, position = pos(victim) })
      deselect()
    else
      emit("creature_died", { targetId = victim.id, position = pos(victim) })
      local key = tileKey(victim.x, victim.y, victim.z)
      if index.at[key] == victim then index.at[key] = nil end
      if battle.targetId == victim.id then deselect() end
      local seconds = victim.respawnSeconds
      if not (finite(seconds) and seconds >= 0) then seconds = M.DEFAULT_RESPAWN_SECONDS end
      respawnAt[victim.id] = now + seconds * 1000
    end
  end

  function battle.attack(now)
    if not alive(player) then return { ok = false, reason = "attacker-dead" } end
    if now < battle.nextSwingAt then return { ok = false, reason = "cooldown" } end
    local c = target()
    if not c then return { ok = false, reason = "no-target" } end
    local hit = combat.attackMelee(player, c)
    if hit.ok then
      battle.nextSwingAt = now + SWING_MS
      player.dir = position.dirIndex(sign(c.x - player.x), sign(c.y - player.y), player.dir)
      battle.record(hit, now)
    end
    return hit
  end

  local function select(input)
    local c
    if input.position ~= nil then
      if not integerPosition(input.position) then error("Posição de alvo inválida", 0) end
      local p = input.position
      c = index.atPos(p.x, p.y, p.z)
    else
      c = byId(input.id)
    end
    if alive(player) and c and alive(c) and c.z == player.z then
      battle.targetId = c.id
    else
      battle.targetId = nil
    end
    battle.autoAttack = battle.targetId ~= nil
    emit("target_selected", { targetId = battle.targetId })
    return battle.targetId ~= nil
  end

  function battle.command(input, now)
    local kind = input.type
    if kind == "select" then return select(input) end
    if kind == "autoAttack" then
      if input.enabled ~= true then
        deselect()
        return false
      end
      battle.autoAttack = alive(player) and target() ~= nil
      return battle.autoAttack
    end
    if kind == "cancelTarget" then
      deselect()
      return true
    end
    if kind == "respawn" then
      if alive(player) then return { ok = false, reason = "player-alive" } end
      if index.blocked(respawnState.x, respawnState.y, respawnState.z) then
        return { ok = false, reason = "spawn-blocked" }
      end
      for k in pairs(player) do player[k] = nil end
      util.assign(player, util.copy(respawnState))
      player.health, player.cool = player.maxHealth, 0
      for i = #hits.hits, 1, -1 do hits.hits[i] = nil end
      deselect()
      battle.nextSwingAt = now
      emit("respawned", { position = pos(player) })
      return { ok = true }
    end
    error("Comando de combate desconhecido: " .. tostring(kind), 0)
  end

  function battle.update(now)
    for _, c in ipairs(index.list) do
      local due = respawnAt[c.id]
      if due and now >= due then
        local home = homes[c.id]
        local onPlayer = home.x == player.x and home.y == player.y and home.z == player.z
        if not onPlayer and world.isWalkable(home.x, home.y, home.z) and not index.blocked(home.x, home.y, home.z)
          and index.moveTo(c, home) then
          c.health, c.aiCooldownMs = c.maxHealth, 0
          respawnAt[c.id] = nil
          emit("creature_respawned", { targetId = c.id, position = pos(home) })
        end
      end
    end
    if battle.targetId ~= nil and not target() then deselect() end
    local c = target()
    if battle.autoAttack and c and alive(player) and now >= battle.nextSwingAt
      and c.z == player.z and math.max(math.abs(c.x - player.x), math.abs(c.y - player.y)) == 1 then
      return battle.attack(now)
    end
    return nil
  end

  return battle
end

return M
