-- view/client.lua: the presentation facade between view.app and the realm. Offline it runs the
-- local session; online it presents the server's states, gliding between ticks. Either way it
-- keeps the visual state (floor transitions, effects, motion, light mode) and builds the world
-- layer of the Frame with view.scene.
local util = require("core.util")
local session = require("core.session")
local level = require("core.level")
local lighting = require("core.lighting")
local entities = require("core.data.entities")
local coerce = require("core.data.entities.coerce")
local geometry = require("view.geometry")
local appearance = require("view.appearance")
local floorTransition = require("view.floor_transition")
local effectsModule = require("view.effects")
local motionModule = require("view.motion")
local scene = require("view.scene")

local M = {}

M.MAX_EXTRAPOLATION_MS = 150
M.DEFAULT_COOL = 0.11
local MAX_CLOCK = 2 ^ 53
local MAX_COORD = 2 ^ 24

local finite = util.finite
local S

local function reset(remote)
  S = {
    catalog = S and S.catalog, state = nil, transition = nil, effects = nil, motion = nil,
    presentation = nil, cached = nil, lightMode = 4, walkingUntil = 0, remote = remote,
    remoteWorld = nil, remoteLevel = nil, baseClock = 0, tileIndex = nil, tiles = nil,
    scryTransition = nil, scryTarget = nil, lastEntities = S and S.lastEntities,
  }
end
reset(false)

local function whole(v) return math.type(v) == "integer" or (finite(v) and v % 1 == 0) end

local function validPosition(p)
  return type(p) == "table" and whole(p.x) and whole(p.y) and whole(p.z)
    and math.abs(p.x) <= MAX_COORD and math.abs(p.y) <= MAX_COORD and p.z >= 0 and p.z <= 15
end

local function intPosition(p)
  p.x, p.y, p.z = math.tointeger(p.x), math.tointeger(p.y), math.tointeger(p.z)
  return p
end

-- Lights -------------------------------------------------------------------------------------

local function applyLight(presentation)
  local lights = lighting.WORLD_LIGHTS
  local mode = S.lightMode
  if mode >= 1 and mode <= 3 then
    presentation.worldLight, presentation.undergroundLight = lights[mode], lights[mode]
    presentation.lightName = lights[mode].name
  else
    presentation.worldLight, presentation.undergroundLight = lights[2], nil
    presentation.lightName = "subsolo escuro"
  end
end

-- Rendering ----------------------------------------------------------------------------------

local function scryActive(state)
  local scry = state.scry
  return type(scry) == "table" and type(scry.view) == "table" and finite(scry.expiresAt)
    and finite(state.clockMs) and state.clockMs < scry.expiresAt
end

local function copyFrame(frame)
  local out = {}
  for k, v in pairs(frame) do out[k] = v end
  if type(frame.camera) == "table" then out.camera = util.copy(frame.camera) end
  return out
end

local function tilesForScene()
  if S.remote then return S.remoteWorld.values(), S.tileIndex end
  return S.tiles, S.tileIndex
end

local function render()
  local state = S.state
  local visible, presentation = state, S.presentation
  local own = true
  if scryActive(state) then
    local scry = state.scry
    visible = util.assign({}, scry.view)
    visible.clockMs = state.clockMs
    if not S.scryTransition or S.scryTarget ~= scry.targetId then
      S.scryTransition = floorTransition.createFloorTransition(visible.level or state.level, { linearWalk = true })
      S.scryTarget = scry.targetId
    end
    presentation = S.scryTransition.update(visible.player, visible.visibility, state.clockMs)
    presentation.scryName = scry.targetName
    presentation.effects = util.array()
    own = false
  else
    S.scryTransition, S.scryTarget = nil, nil
    local camera = geometry.pixelCamera(presentation.camera)
    presentation.effects = S.effects.commands(camera, state.clockMs, presentation.playerPose)
  end
  applyLight(presentation)
  presentation.walking = own and state.clockMs < S.walkingUntil
  local tiles, index = tilesForScene()
  S.cached = scene.build(tiles, visible, S.catalog, presentation, index)
  return copyFrame(S.cached)
end

-- Accepting a state --------------------------------------------------------------------------

local function accept(next, deferRender)
  S.state = next
  local clock = next.clockMs
  for _, event in ipairs(next.events or {}) do
    if type(event) == "table" then
      local kind = event.type
      if kind == "floor_changed" then
        S.transition.beginFloorChange(event.from, event.to, clock, event.passage)
        S.walkingUntil = clock + floorTransition.STAIR_TRANSITION_MS
      elseif kind == "player_moved" then
        local cool = next.player and next.player.cool
        if not finite(cool) then cool = M.DEFAULT_COOL end
        S.walkingUntil = clock + math.max(1, cool * 1000)
      elseif kind == "respawned" then
        S.transition = floorTransition.createFloorTransition(next.level, { linearWalk = true })
      elseif kind == "teleported" then
        local at = event.position
        if type(at) == "table" then S.transition.beginFloorChange(at, at, clock, at) end
      end
    end
  end
  S.effects.consume(next.events, clock, next.player)
  S.effects.update(clock)
  S.motion.apply(next)
  S.presentation = S.transition.update(next.player, next.visibility, clock)
  if deferRender then return true end
  return render()
end

-- Local mode ---------------------------------------------------------------------------------

function M.load(input)
  if type(input) ~= "table" or type(input.catalog) ~= "table" or type(input.catalog.sprites) ~= "table"
      or type(input.catalog.items) ~= "table" then
    error("Catálogo obrigatório", 0)
  end
  local first = session.load({ map = input.map, entities = input.entities, nativeCombat = true,
    progression = input.progression ~= false, seed = input.seed, character = input.character })
  reset(false)
  S.catalog = input.catalog
  S.tiles = session.tiles()
  S.tileIndex = scene.index(S.tiles)
  S.transition = floorTransition.createFloorTransition(first.level, { linearWalk = true })
  S.effects = effectsModule.create(S.catalog)
  S.motion = motionModule.create()
  return accept(first, false)
end

function M.step(input)
  if S.remote or not S.state then error("Carregue o cliente antes", 0) end
  input = type(input) == "table" and input or {}
  return accept(session.step({ elapsedMs = input.elapsedMs, intent = input.intent }), false)
end

-- Remote mode --------------------------------------------------------------------------------

function M.loadRemote(input)
  if type(input) ~= "table" or type(input.catalog) ~= "table" or type(input.map) ~= "table" then
    error("Catálogo e mapa obrigatórios", 0)
  end
  local document = input.entities ~= nil and input.entities or coerce.emptyEntities()
  entities.applyEntities(document)
  local ok, built = pcall(level.buildWorld, util.copy(input.map))
  if not ok then
    entities.applyEntities(S.lastEntities or coerce.emptyEntities())
    error(built, 0)
  end
  reset(true)
  S.lastEntities = document
  S.catalog = input.catalog
  S.remoteWorld, S.remoteLevel = built.world, built.level
  S.tileIndex = scene.index(built.world.values())
  S.effects = effectsModule.create(S.catalog)
  S.motion = motionModule.create()
end

function M.isRemote() return S.remote == true end
function M.ready() return S.state ~= nil end

function M.describeTiles()
  if S.remote then return util.copy(S.remoteWorld.values()) end
  return session.describeWorld()
end

-- The live tile list the scene draws (read-only): no copy per call.
function M.tiles()
  if S.remote then return S.remoteWorld and S.remoteWorld.values() or util.array() end
  return S.tiles or util.array()
end

local ITEMS_OK = function(v)
  return type(v) == "string" or (type(v) == "table" and (type(v.id) == "string" or type(v.wall) == "string"))
end

local function applyTiles(list)
  if type(list) ~= "table" then return end
  local world = S.remoteWorld
  for _, entry in ipairs(list) do
    if type(entry) == "table" and whole(entry.x) and whole(entry.y) and whole(entry.z) then
      local tile = world.get(math.tointeger(entry.x), math.tointeger(entry.y), math.tointeger(entry.z))
      if tile then
        tile.ground = type(entry.ground) == "string" and entry.ground or nil
        tile.open = type(entry.open) == "boolean" and entry.open or nil
        tile.passage = (entry.passage == "open" or entry.passage == "closed") and entry.passage or nil
        local items = util.array()
        for _, it in ipairs(type(entry.items) == "table" and entry.items or {}) do
          if ITEMS_OK(it) then items[#items + 1] = util.copy(it) end
        end
        tile.items = items
      end
    end
  end
end

local LISTS = { "creatures", "corpses", "blood", "hits" }
local TABLES = { "inventory", "party", "flasks", "spells", "bestiary", "stats", "friends", "openCorpse", "observed" }

-- Repairs a view in place; the key that refuses it, or nil.
local function repairView(view, isScry)
  if type(view.player) ~= "table" or not validPosition(view.player) then return "player" end
  intPosition(view.player)
  local cool = view.player.cool
  if not (type(cool) == "number" and cool >= 0 and cool <= 5) then view.player.cool = nil end
  if type(view.level) ~= "table" then view.level = util.copy(S.remoteLevel) end
  if type(view.visibility) ~= "table" then view.visibility = { alpha = {} } end
  for _, key in ipairs(LISTS) do
    if type(view[key]) ~= "table" then view[key] = util.array() end
  end
  if isScry then return nil end
  local events = util.array()
  for _, e in ipairs(type(view.events) == "table" and view.events or {}) do
    if type(e) == "table" and type(e.type) == "string" then
      local bad = (e.type == "floor_changed" and not (validPosition(e.from) and validPosition(e.to)))
        or (e.type == "teleported" and not validPosition(e.position))
      if not bad then events[#events + 1] = e end
    end
  end
  view.events = events
  for _, key in ipairs(TABLES) do
    if view[key] ~= nil and type(view[key]) ~= "table" then view[key] = nil end
  end
  local scry = view.scry
  if scry ~= nil then
    local good = type(scry) == "table" and type(scry.view) == "table" and finite(scry.expiresAt)
      and type(scry.targetName) == "string" and repairView(scry.view, true) == nil
    if not good then view.scry = nil end
  end
  return nil
end

local function invalid(key) return false, "Estado do mundo inválido: " .. key end

function M.receive(next, deferRender)
  if not S.remote then error("Cliente não está em modo remoto", 0) end
  if type(next) ~= "table" then return invalid("state") end
  applyTiles(next.tiles)
  next.tiles = nil
  local clock = next.clockMs
  if not (finite(clock) and clock >= 0 and clock <= MAX_CLOCK) then return invalid("clockMs") end
  local bad = repairView(next, false)
  if bad then return invalid(bad) end
  local previous = S.state
  if next.inventory == nil and previous then next.inventory = previous.inventory end
  if not S.transition then
    S.transition = floorTransition.createFloorTransition(next.level, { linearWalk = true })
  end
  S.baseClock = math.max(S.baseClock, clock)
  next.clockMs = math.max(S.baseClock, previous and previous.clockMs or 0)
  return accept(next, deferRender)
end

function M.tick(elapsedMs)
  if not S.remote then error("Cliente não está em modo remoto", 0) end
  local state = S.state
  if not state then return nil end
  if not (finite(elapsedMs) and elapsedMs >= 0) then elapsedMs = 0 end
  local clock = state.clockMs
  state.clockMs = math.max(clock, math.min(S.baseClock + M.MAX_EXTRAPOLATION_MS, clock + elapsedMs))
  S.effects.update(state.clockMs)
  S.motion.apply(state)
  S.presentation = S.transition.update(state.player, state.visibility, state.clockMs)
  return render()
end

-- Both modes ---------------------------------------------------------------------------------

function M.pick(x, y)
  local state = S.state
  if not state or not S.presentation then error("Carregue o cliente antes", 0) end
  local camera = geometry.pixelCamera(S.presentation.camera)
  local z = state.player.z
  local base = geometry.pick(x, y, camera, z)
  local best, bestSum
  for _, c in ipairs(state.creatures or {}) do
    if type(c) == "table" and whole(c.x) and whole(c.y) and whole(c.z) and type(c.health) == "number"
        and c.health > 0 and c.z == z then
      if c.x == base.x and c.y == base.y then return base end
      local app = appearance.outfit(S.catalog, c.kind)
      if appearance.anchored(app) then
        local px, py = geometry.place(c, camera)
        local box = appearance.anchoredBox(S.catalog, app, px + geometry.TILE / 2, py + geometry.TILE / 2)
        if x >= box.x and x < box.x + box.w and y >= box.y and y < box.y + box.h then
          local sum = c.x + c.y
          if not bestSum or sum > bestSum then best, bestSum = c, sum end
        end
      end
    end
  end
  if best then return { x = best.x, y = best.y, z = z } end
  return base
end

function M.command(input)
  if type(input) ~= "table" then error("Comando inválido", 0) end
  if input.type == "light" then
    S.lightMode = S.lightMode % 4 + 1
    if not S.state then return nil end
    return render()
  end
  if S.remote then error("No modo remoto o comando vai para o servidor", 0) end
  if not S.state then error("Carregue o cliente antes", 0) end
  local command = util.copy(input)
  if command.screenX ~= nil or command.screenY ~= nil then
    if finite(command.screenX) and finite(command.screenY) then
      command.position = M.pick(command.screenX, command.screenY)
    end
    command.screenX, command.screenY = nil, nil
  end
  local answer = session.command(command)
  local state = type(answer) == "table" and answer.state or session.snapshot()
  return accept(state, false)
end

function M.snapshot()
  if not S.state then error("Carregue o cliente antes de consultar o estado", 0) end
  return util.copy(S.state)
end

function M.camera()
  if S.cached and type(S.cached.camera) == "table" then return util.copy(S.cached.camera) end
  if not S.presentation then error("Carregue o cliente antes", 0) end
  local c = geometry.pixelCamera(S.presentation.camera)
  return { x = c.x, y = c.y, z = c.z }
end

function M.frame()
  if not S.cached then error("Carregue o cliente antes de desenhar", 0) end
  return copyFrame(S.cached)
end

return M
