-- view/client.lua: the presentation between the application and the realm. Local mode runs
-- core.session; remote mode presents the states a world server sends and glides between them.
-- Both keep the visual state (floor transitions, effects, motion, light mode) and build the
-- world part of the frame with view.scene.
local util = require("core.util")
local session = require("core.session")
local level = require("core.level")
local lighting = require("core.lighting")
local entities = require("core.data.entities.apply")
local coerce = require("core.data.entities.coerce")
local geometry = require("view.geometry")
local appearance = require("view.appearance")
local floorTransition = require("view.floor_transition")
local motionModule = require("view.motion")
local effectsModule = require("view.effects")
local scene = require("view.scene")

local M = {}

M.MAX_EXTRAPOLATION_MS = 150
M.DEFAULT_COOL = 0.11
M.LIGHT_MODES = 4

local NOT_LOADED = "Carregue o cliente antes"
local NOT_REMOTE = "Cliente não está em modo remoto"
local BAD_STATE = "Estado do mundo inválido: "
local MAX_COORD = 2 ^ 24
local MAX_CLOCK = 2 ^ 53
local MAX_COOL = 5

local finite, floor, max, min, tointeger = util.finite, math.floor, math.max, math.min, math.tointeger

-- The presentation state; load and loadRemote replace it whole.
local S = nil
-- The entities document of the last successful load, put back when a later one fails.
local lastEntities = nil

local function newState(catalog, fields)
  local s = {
    catalog = catalog, state = nil, transition = nil, presentation = nil, cached = nil,
    effects = effectsModule.create(catalog), motion = motionModule.create(),
    lightMode = M.LIGHT_MODES, walkingUntil = 0, remote = false, remoteWorld = nil, remoteLevel = nil,
    baseClock = 0, tiles = nil, tileIndex = nil, scryTransition = nil, scryTarget = nil,
  }
  for k, v in pairs(fields) do s[k] = v end
  return s
end

local function newTransition(lv)
  return floorTransition.createFloorTransition(lv, { linearWalk = true })
end

---------------------------------------------------------------- rendering

local function applyLight(pres)
  local lights = lighting.WORLD_LIGHTS
  local mode = S.lightMode
  if mode <= 3 then
    local light = lights[mode]
    pres.worldLight, pres.undergroundLight, pres.lightName = light, light, light.name
  else
    pres.worldLight, pres.undergroundLight, pres.lightName = lights[2], nil, "subsolo escuro"
  end
end

-- A new top-level table and camera; the command list and light buffer are shared read-only.
local function frameCopy(f)
  local out = {}
  for k, v in pairs(f) do out[k] = v end
  if type(f.camera) == "table" then out.camera = { x = f.camera.x, y = f.camera.y, z = f.camera.z } end
  return out
end

local function render()
  local state = S.state
  local clock = state.clockMs
  local scry = state.scry
  local visible, pres
  if type(scry) == "table" and type(scry.view) == "table" and clock < scry.expiresAt then
    visible = {}
    for k, v in pairs(scry.view) do visible[k] = v end
    visible.clockMs = clock
    if S.scryTransition == nil or S.scryTarget ~= scry.targetId then
      S.scryTransition = newTransition(visible.level)
      S.scryTarget = scry.targetId
    end
    pres = S.scryTransition.update(visible.player, visible.visibility, clock)
    pres.scryName = scry.targetName
    pres.effects = util.array({})
  else
    S.scryTransition, S.scryTarget = nil, nil
    visible = state
    pres = S.presentation
    pres.scryName = nil
    pres.effects = S.effects.commands(geometry.pixelCamera(pres.camera), clock, pres.playerPose)
  end
  applyLight(pres)
  pres.walking = visible == state and clock < S.walkingUntil
  S.cached = scene.build(S.tiles, visible, S.catalog, pres, S.tileIndex)
  return frameCopy(S.cached)
end

-- Makes next the current state: its events drive the transition, effects and motion.
local function accept(next, defer)
  S.state = next
  local clock = next.clockMs
  local player = next.player
  local events = next.events or {}
  for _, ev in ipairs(events) do
    local kind = ev.type
    if kind == "floor_changed" then
      S.transition.beginFloorChange(ev.from, ev.to, clock, ev.passage)
      S.walkingUntil = clock + floorTransition.STAIR_TRANSITION_MS
    elseif kind == "player_moved" then
      local cool = player.cool
      if type(cool) ~= "number" then cool = M.DEFAULT_COOL end
      S.walkingUntil = clock + max(1, cool * 1000)
    elseif kind == "respawned" then
      S.transition = newTransition(next.level)
    elseif kind == "teleported" then
      S.transition.beginFloorChange(ev.position, ev.position, clock, ev.position)
    end
  end
  S.effects.consume(events, clock, player)
  S.effects.update(clock)
  S.motion.apply(next)
  S.presentation = S.transition.update(player, next.visibility, clock)
  if defer then return true end
  return render()
end

---------------------------------------------------------------- local mode

local function emptyEntities(doc)
  if type(doc) == "table" then return doc end
  return coerce.emptyEntities()
end

local function requireCatalog(input)
  local catalog = type(input) == "table" and input.catalog or nil
  if type(catalog) ~= "table" or type(catalog.sprites) ~= "table" or type(catalog.items) ~= "table" then
    return nil
  end
  return catalog
end

function M.load(input)
  local catalog = requireCatalog(input)
  if catalog == nil then error("Catálogo obrigatório", 0) end
  -- core.session keeps its old realm and puts its definitions back when this fails; a remote
  -- game's definitions are put back here.
  local ok, first = pcall(session.load, {
    map = input.map, entities = input.entities, nativeCombat = true,
    progression = input.progression ~= false, seed = input.seed, character = input.character,
  })
  if not ok then
    if S ~= nil and S.remote then entities.applyEntities(emptyEntities(lastEntities)) end
    error(first, 0)
  end
  lastEntities = input.entities
  local tiles = session.tiles()
  S = newState(catalog, {
    tiles = tiles, tileIndex = scene.index(tiles), transition = newTransition(first.level),
  })
  return accept(first, false)
end

local function loaded()
  if S == nil then error(NOT_LOADED, 0) end
  return S
end

local function localOnly()
  if loaded().remote then error("No modo remoto o comando vai para o servidor", 0) end
end

function M.step(input)
  localOnly()
  input = type(input) == "table" and input or {}
  return accept(session.step({ elapsedMs = input.elapsedMs, intent = input.intent }), false)
end

---------------------------------------------------------------- remote mode

function M.loadRemote(input)
  local catalog = requireCatalog(input)
  if catalog == nil or type(input.map) ~= "table" then error("Catálogo e mapa obrigatórios", 0) end
  local ok, built = pcall(function()
    entities.applyEntities(emptyEntities(input.entities))
    return level.buildWorld(util.copy(input.map))
  end)
  if not ok then
    entities.applyEntities(emptyEntities(lastEntities))
    error(built, 0)
  end
  lastEntities = input.entities
  local tiles = built.world.values()
  S = newState(catalog, {
    remote = true, remoteWorld = built.world, remoteLevel = built.level, tiles = tiles,
    tileIndex = scene.index(tiles),
  })
end

function M.isRemote() return S ~= nil and S.remote end

function M.ready() return S ~= nil and S.state ~= nil end

function M.describeTiles()
  loaded()
  if S.remote then return util.copy(S.remoteWorld.values()) end
  return session.describeWorld()
end

-- The live tile list the scene draws (read-only): no copy per call.
function M.tiles()
  if S == nil then return util.array({}) end
  return S.tiles
end

-- A whole number within bounds, as an integer; nil otherwise.
local function whole(v, lo, hi)
  if type(v) ~= "number" then return nil end
  local i = tointeger(v)
  if i == nil or i < lo or i > hi then return nil end
  return i
end

-- A position as the player rule takes it: whole x, y within ±2^24 and floor 0..15. Fixes the
-- coordinates to integers in place and answers whether it passed.
local function position(p)
  if type(p) ~= "table" then return false end
  local x, y = whole(p.x, -MAX_COORD, MAX_COORD), whole(p.y, -MAX_COORD, MAX_COORD)
  local z = whole(p.z, 0, 15)
  if not (x and y and z) then return false end
  p.x, p.y, p.z = x, y, z
  return true
end

-- The entry's own item tables are kept: receive consumes the state they came with.
local function tileItems(list)
  local out = util.array({})
  if type(list) ~= "table" then return out end
  for _, item in ipairs(list) do
    local kind = type(item)
    if kind == "string" or (kind == "table" and (type(item.id) == "string" or type(item.wall) == "string")) then
      out[#out + 1] = item
    end
  end
  return out
end

-- Changed tiles go into the world's own tile tables (the scene index keeps pointing at them).
local function applyTiles(list)
  if type(list) ~= "table" then return end
  local world = S.remoteWorld
  for _, e in ipairs(list) do
    if type(e) == "table" then
      local x = whole(e.x, -MAX_COORD, MAX_COORD)
      local y = whole(e.y, -MAX_COORD, MAX_COORD)
      local z = whole(e.z, -MAX_COORD, MAX_COORD)
      local tile = x and y and z and world.get(x, y, z)
      if tile then
        tile.ground = type(e.ground) == "string" and e.ground or nil
        tile.open = type(e.open) == "boolean" and e.open or nil
        tile.passage = (e.passage == "open" or e.passage == "closed") and e.passage or nil
        tile.items = tileItems(e.items)
      end
    end
  end
end

local function list(v)
  if type(v) == "table" then return v end
  return util.array({})
end

-- Floor opacities keyed by floor number (or its text), finite numbers only.
local function cleanVisibility(v)
  local alpha = util.object({})
  local raw = type(v) == "table" and v.alpha or nil
  if type(raw) == "table" then
    for k, a in pairs(raw) do
      local z = math.tointeger(tonumber(k))
      if z and z >= -64 and z <= 64 and finite(a) then alpha[z] = a end
    end
  end
  return { alpha = alpha }
end

local function cleanEvents(events)
  local out = util.array({})
  if type(events) ~= "table" then return out end
  for _, ev in ipairs(events) do
    local kind = type(ev) == "table" and ev.type or nil
    local keep = type(kind) == "string"
    if keep and kind == "floor_changed" then
      keep = position(ev.from) and position(ev.to) and (ev.passage == nil or position(ev.passage))
    elseif keep and kind == "teleported" then
      keep = position(ev.position)
    end
    if keep then out[#out + 1] = ev end
  end
  return out
end

-- The lists and tables the presentation reads, repaired in place (mistyped ones replaced).
local function repairView(v, fallbackLevel)
  if type(v.level) ~= "table" then v.level = util.copy(fallbackLevel) end
  v.visibility = cleanVisibility(v.visibility)
  local cool = v.player.cool
  if not (type(cool) == "number" and cool >= 0 and cool <= MAX_COOL) then v.player.cool = nil end
  v.creatures, v.corpses, v.blood, v.hits = list(v.creatures), list(v.corpses), list(v.blood), list(v.hits)
  v.events = cleanEvents(v.events)
end

local OPTIONAL_TABLES = { "inventory", "party", "flasks", "spells", "bestiary", "stats", "friends",
  "openCorpse", "observed" }

-- nil when the state is usable (after repairs), else the key that refuses it.
local function check(next)
  if type(next) ~= "table" then return "state" end
  local clock = next.clockMs
  if not (finite(clock) and clock >= 0 and clock <= MAX_CLOCK) then return "clockMs" end
  if not position(next.player) then return "player" end
  repairView(next, S.remoteLevel)
  local scry = next.scry
  if scry ~= nil then
    local view = type(scry) == "table" and scry.view or nil
    if type(view) == "table" and position(view.player) and finite(scry.expiresAt)
      and type(scry.targetName) == "string" then
      repairView(view, next.level)
    else
      next.scry = nil
    end
  end
  for _, key in ipairs(OPTIONAL_TABLES) do
    if next[key] ~= nil and type(next[key]) ~= "table" then next[key] = nil end
  end
  return nil
end

-- Answers the frame, true when deferred, or false and the reason when the state is refused
-- (state, clock and frame then stay as they were; its tile entries still apply).
function M.receive(next, deferRender)
  if not loaded().remote then error(NOT_REMOTE, 0) end
  if type(next) == "table" then
    applyTiles(next.tiles)
    next.tiles = nil
  end
  local bad = check(next)
  if bad then return false, BAD_STATE .. bad end
  local previous = S.state
  if next.inventory == nil and previous then next.inventory = previous.inventory end
  if previous == nil then S.transition = newTransition(next.level) end
  S.baseClock = max(S.baseClock, next.clockMs)
  next.clockMs = max(S.baseClock, previous and previous.clockMs or 0)
  return accept(next, deferRender == true)
end

-- Advances the presentation clock, never past 150 ms beyond the newest server clock and never
-- backwards.
function M.tick(elapsedMs)
  if not loaded().remote then error(NOT_REMOTE, 0) end
  local state = S.state
  if state == nil then return nil end
  if not (finite(elapsedMs) and elapsedMs >= 0) then elapsedMs = 0 end
  local clock = state.clockMs
  clock = max(clock, min(S.baseClock + M.MAX_EXTRAPOLATION_MS, clock + elapsedMs))
  state.clockMs = clock
  S.effects.update(clock)
  S.motion.apply(state)
  S.presentation = S.transition.update(state.player, state.visibility, clock)
  return render()
end

---------------------------------------------------------------- commands and queries

function M.pick(screenX, screenY)
  if S == nil or S.state == nil then error(NOT_LOADED, 0) end
  local state, catalog = S.state, S.catalog
  local camera = geometry.pixelCamera(S.presentation.camera)
  local base = geometry.pick(screenX, screenY, camera, state.player.z)
  local best, bestSum = nil, nil
  for _, c in ipairs(state.creatures) do
    if type(c) == "table" and util.integer(c.x) and util.integer(c.y) and c.z == base.z
      and type(c.health) == "number" and c.health > 0 then
      if c.x == base.x and c.y == base.y then return base end
      local app = appearance.outfit(catalog, c.kind)
      if app and appearance.anchored(app) then
        local cx, cy = geometry.place(c, camera)
        local box = appearance.anchoredBox(catalog, app, cx, cy)
        if screenX >= box.x and screenX < box.x + box.w and screenY >= box.y and screenY < box.y + box.h then
          local sum = c.x + c.y
          if bestSum == nil or sum > bestSum then best, bestSum = c, sum end
        end
      end
    end
  end
  if best then return { x = math.tointeger(best.x), y = math.tointeger(best.y), z = base.z } end
  return base
end

local function cycleLight()
  S.lightMode = S.lightMode % M.LIGHT_MODES + 1
end

function M.command(input)
  loaded()
  if type(input) == "table" and input.type == "light" then
    cycleLight()
    if S.state == nil then return nil end
    return render()
  end
  localOnly()
  local cmd = input
  if type(input) == "table" and (input.screenX ~= nil or input.screenY ~= nil) then
    cmd = {}
    for k, v in pairs(input) do cmd[k] = v end
    cmd.screenX, cmd.screenY = nil, nil
    if finite(input.screenX) and finite(input.screenY) then cmd.position = M.pick(input.screenX, input.screenY) end
  end
  local answer = session.command(cmd)
  return accept(answer.state, false)
end

-- Local mode hands out the state itself: every step and command accepts a fresh view of the
-- realm and nothing changes a state after it was rendered. Remote mode copies: tick moves the
-- clock and the motion of the state it keeps.
function M.snapshot()
  if S == nil or S.state == nil then error("Carregue o cliente antes de consultar o estado", 0) end
  if S.remote then return util.copy(S.state) end
  return S.state
end

function M.camera()
  if S == nil or S.presentation == nil then error(NOT_LOADED, 0) end
  local c = S.cached and S.cached.camera or geometry.pixelCamera(S.presentation.camera)
  return { x = c.x, y = c.y, z = c.z }
end

function M.frame()
  if S == nil or S.cached == nil then error("Carregue o cliente antes de desenhar", 0) end
  return frameCopy(S.cached)
end

return M
