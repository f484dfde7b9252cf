-- core/simulation.lua: builds a simulation from options: the realm with its single player
-- "player", or the legacy single-player mode kept for parity with older saves and tools.
local util = require("core.util")
local realmModule = require("core.realm")
local document = require("core.map.codec.document")
local validation = require("core.map.validation")
local format = require("core.map.format")
local elements = require("core.map.elements")
local useModule = require("core.map.use")
local entities = require("core.data.entities.apply")
local coerce = require("core.data.entities.coerce")
local level = require("core.level")
local creatures = require("core.creatures")
local creatureAi = require("core.creature_ai")
local movement = require("core.movement")
local autowalk = require("core.autowalk")
local combat = require("core.combat")
local hitTexts = require("core.animated_text")
local visibility = require("core.visibility")
local look = require("core.look")
local position = require("core.position")
local battleModule = require("core.battle")

local M = {}

M.MAX_STEP_MS = realmModule.TICK_MS
M.DEFAULT_PASSAGE_LOCK_MS = 240

local TIME_ERROR = "Tempo decorrido inválido"
local INTENT_ERROR = "Intenção deve ser um deslocamento da grade de oito direções"
local POSITION_ERROR = "Posição inválida"

local finite = util.finite
local abs, max, min = math.abs, math.max, math.min

local function unit(v)
  return math.type(v) == "integer" and v >= -1 and v <= 1
    or (type(v) == "number" and v == math.floor(v) and v >= -1 and v <= 1)
end

-- Shared argument checks of both modes: elapsed time first, then the intent's parts.
local function stepArgs(elapsedMs, intent)
  if not (finite(elapsedMs) and elapsedMs >= 0) then error(TIME_ERROR, 0) end
  if intent ~= nil and type(intent) ~= "table" then error(INTENT_ERROR, 0) end
  intent = intent or {}
  local dx, dy = intent.dx, intent.dy
  if dx == nil then dx = 0 end
  if dy == nil then dy = 0 end
  if not (unit(dx) and unit(dy)) then error(INTENT_ERROR, 0) end
  return math.tointeger(dx), math.tointeger(dy)
end
M.stepArgs = stepArgs

local function integerPosition(p)
  return type(p) == "table" and math.type(p.x) == "integer" and math.type(p.y) == "integer"
    and math.type(p.z) == "integer"
end

---------------------------------------------------------------- realm session
local function realmSession(options)
  local realm = realmModule.create({ map = options.map, entities = options.entities, seed = options.seed })
  local character = type(options.character) == "table" and util.copy(options.character) or {}
  realm.join("player", character)
  local last = realm.view("player")

  local sim = { realm = realm, inventory = realm.player("player").inventory, corpses = realm.corpses,
    factory = realm.factory }

  function sim.step(elapsedMs, intent)
    local dx, dy = stepArgs(elapsedMs, intent)
    realm.setIntent("player", { dx = dx, dy = dy })
    realm.step(elapsedMs)
    last = realm.view("player")
    return last
  end

  function sim.command(input)
    if type(input) ~= "table" then error("Comando inválido", 0) end
    if not realmModule.COMMANDS[input.type] then error("Comando desconhecido: " .. tostring(input.type), 0) end
    local result = realm.command("player", input)
    last = realm.view("player")
    return { result = util.copy(result), state = last }
  end

  -- A copy of the last view, events included: they were already delivered with it.
  function sim.snapshot() return util.copy(last) end
  function sim.exportMap() return realm.exportMap() end
  function sim.describeWorld() return realm.describeWorld() end
  -- The world's live tile list, read-only: tiles change in place and are never copied here.
  function sim.tiles() return realm.world.values() end

  return sim
end

---------------------------------------------------------------- legacy simulation
local function legacySimulation(options)
  local nativeCombat = options.nativeCombat == true
  local lockMs = options.passageLockMs
  if lockMs == nil then lockMs = M.DEFAULT_PASSAGE_LOCK_MS end
  if not (finite(lockMs) and lockMs >= 0) then error("Prazo de passagem inválido", 0) end

  local map = document.normalizeMapDocument(options.map)
  validation.validateMap(map)
  entities.applyEntities(elements.truthy(options.entities) and options.entities or coerce.emptyEntities())
  local built = level.buildWorld(util.copy(map))
  local world, bounds = built.world, built.level
  local spawns = util.array({})
  if type(built.map.spawns) == "table" then
    for i, s in ipairs(built.map.spawns) do spawns[i] = util.copy(s) end
  end
  local index = creatures.createCreatureIndex(spawns)
  local start = integerPosition(built.map.start) and built.map.start or { x = 0, y = 0, z = 7 }
  local player = movement.createPlayer({ x = start.x, y = start.y, z = start.z, dir = start.dir })
  local hits = hitTexts.createHitTexts()

  local S = { clock = 0, passageUntil = 0, seq = 0, lastAttack = nil, events = util.array({}), walk = nil }

  local function emit(kind, data)
    local e = util.copy(data or {})
    e.type = kind
    if nativeCombat then
      S.seq = S.seq + 1
      e.id, e.clockMs = S.seq, S.clock
    end
    S.events[#S.events + 1] = e
  end

  local battle
  if nativeCombat then
    battle = battleModule.create(player, index, world, emit, hits)
  else
    creatures.initializeCreatureVitals(player)
    player.id = "player"
    for i, c in ipairs(index.list) do c.id = "creature-" .. i end
  end

  local function alive() return not nativeCombat or (finite(player.health) and player.health > 0) end

  local function blocked(x, y, z) return index.blocked(x, y, z) end

  local ctx = {
    world = world,
    isBlocked = blocked,
    onMoved = function() emit("player_moved", { position = { x = player.x, y = player.y, z = player.z } }) end,
    onFloorChange = function(change)
      S.passageUntil = S.clock + lockMs
      emit("floor_changed", change)
    end,
    onTeleport = function(destination) emit("teleported", { position = destination }) end,
  }

  local function findPath(target)
    if not alive() then return nil end
    return autowalk.findPath(world, blocked, player, target)
  end

  local function snapshot()
    local creaturesOut = util.array({})
    for i, c in ipairs(index.list) do creaturesOut[i] = util.copy(c) end
    local out = {
      player = util.copy(player), creatures = creaturesOut, level = util.copy(bounds), clockMs = S.clock,
      visibility = visibility.floorVisibility(world, player, 0, bounds), hits = util.copy(hits.hits),
      events = S.events, lastAttack = util.copy(S.lastAttack),
      walkTarget = S.walk and util.copy(S.walk.target) or nil,
    }
    if battle then
      out.targetId, out.autoAttack, out.health = battle.targetId, battle.autoAttack, player.health
    end
    return out
  end

  local function plainAttack()
    local best, bestCost
    for _, c in ipairs(index.list) do
      if finite(c.health) and c.health > 0 and c.z == player.z then
        local dx, dy = abs(c.x - player.x), abs(c.y - player.y)
        if max(dx, dy) == 1 and (bestCost == nil or dx + dy < bestCost) then best, bestCost = c, dx + dy end
      end
    end
    if not best then return { ok = false, reason = "no-target" } end
    local hit = combat.attackMelee(player, best)
    if hit.ok then
      hits.add(hit, S.clock)
      emit("attack", { ok = true, damage = hit.damage, killed = hit.killed, attackerId = player.id,
        targetId = best.id, attacker = { x = player.x, y = player.y, z = player.z },
        target = { x = best.x, y = best.y, z = best.z } })
    end
    return hit
  end

  local function swingSummary(hit)
    return { ok = true, damage = hit.damage, killed = hit.killed, targetId = hit.target and hit.target.id }
  end

  local sim = {}

  function sim.command(input)
    S.events = util.array({})
    if type(input) ~= "table" then error("Comando inválido", 0) end
    local kind, result = input.type, nil
    if kind == "attack" then
      result = battle and battle.attack(S.clock) or plainAttack()
      if result.ok then S.lastAttack = swingSummary(result) end
      result = { ok = result.ok, reason = result.reason, damage = result.damage, killed = result.killed }
    elseif battle and (kind == "select" or kind == "autoAttack" or kind == "cancelTarget" or kind == "respawn") then
      result = battle.command(input, S.clock)
      if kind == "respawn" and type(result) == "table" and result.ok then
        S.passageUntil, S.lastAttack, S.walk = S.clock, nil, nil
      end
    elseif kind == "walkTo" then
      if not integerPosition(input.position) then error(POSITION_ERROR, 0) end
      local steps = findPath(input.position)
      if steps and #steps > 0 then
        S.walk = { target = util.copy(input.position), steps = steps }
        result = { ok = true, steps = #steps }
      else
        S.walk = nil
        if steps == nil then
          emit("walk_failed", { position = util.copy(input.position) })
          result = { ok = false, reason = "no-path" }
        else
          result = { ok = true, reason = "here" }
        end
      end
    elseif kind == "stopWalk" then
      S.walk = nil
      result = true
    elseif kind == "look" then
      if not integerPosition(input.position) then error(POSITION_ERROR, 0) end
      local function creatureAt(x, y, z) return index.atPos(x, y, z) end
      result = look.describe(world, creatureAt, player, input.position, nil,
        visibility.lastVisibleFloor(player, bounds))
      emit("look", { text = result.text, position = util.copy(input.position) })
    elseif kind == "use" then
      if S.clock < S.passageUntil or not alive() then
        result = false
      else
        local target = input.position
        if target ~= nil then
          if not integerPosition(target) then error(POSITION_ERROR, 0) end
        else
          local d = position.DIRECTIONS[(player.dir or 0) + 1] or { dx = 0, dy = 0 }
          target = { x = player.x + d.dx, y = player.y + d.dy, z = player.z }
        end
        result = useModule.useTile(ctx, player, target)
      end
      emit("used", { result = result })
    else
      error("Comando desconhecido: " .. tostring(kind), 0)
    end
    return { result = util.copy(result), state = snapshot() }
  end

  local function tryStep(dx, dy)
    local before = { x = player.x, y = player.y, z = player.z }
    if not movement.tryMove(ctx, player, dx, dy) then return false end
    if not (player.x == before.x and player.y == before.y and player.z == before.z) then
      player.cool = creatureAi.stepCooldownMs(player.stepMs, dx, dy) / 1000
    end
    return true
  end

  function sim.step(elapsedMs, intent)
    local dx, dy = stepArgs(elapsedMs, intent)
    S.events = util.array({})
    local dt = min(M.MAX_STEP_MS, elapsedMs)
    S.clock = S.clock + dt
    world.updatePassages(elapsedMs)
    hits.update(S.clock)
    player.cool = (player.cool or 0) - dt / 1000

    local move, fromWalk
    if dx ~= 0 or dy ~= 0 then
      S.walk = nil
      move = { dx = dx, dy = dy }
    elseif S.walk then
      if #S.walk.steps == 0 or S.walk.target.z ~= player.z then
        S.walk = nil
      else
        move, fromWalk = S.walk.steps[1], true
      end
    end
    if move and player.cool <= 0 and S.clock >= S.passageUntil and alive() then
      if tryStep(move.dx, move.dy) then
        if fromWalk and S.walk then table.remove(S.walk.steps, 1) end
      elseif fromWalk then
        local steps = findPath(S.walk.target)
        if steps and #steps > 0 then
          S.walk.steps = steps
        else
          emit("walk_failed", { position = { x = player.x, y = player.y, z = player.z } })
          S.walk = nil
        end
      end
    end

    if battle then
      local hit = battle.update(S.clock)
      if hit and hit.ok then S.lastAttack = swingSummary(hit) end
    end

    if alive() then
      local before = {}
      for i, c in ipairs(index.list) do before[i] = { x = c.x, y = c.y, z = c.z } end
      creatureAi.updateCreatureAI({
        world = world, creatures = index, elapsedMs = dt, player = player, deadBlocks = not nativeCombat,
        onAttack = battle and function(hit) battle.record(hit, S.clock) end or nil,
      })
      for i, c in ipairs(index.list) do
        local b = before[i]
        if b.x ~= c.x or b.y ~= c.y or b.z ~= c.z then
          emit("creature_moved", { from = b, to = { id = c.id, x = c.x, y = c.y, z = c.z } })
        end
      end
    end
    return snapshot()
  end

  function sim.snapshot() return snapshot() end
  function sim.exportMap() return format.mapFromWorld(world, built.map) end
  function sim.describeWorld() return util.copy(world.values()) end
  function sim.tiles() return world.values() end

  return sim
end

function M.create(options)
  if type(options) ~= "table" or type(options.map) ~= "table" then error("Mapa obrigatório", 0) end
  if options.progression ~= false then return realmSession(options) end
  return legacySimulation(options)
end

return M
