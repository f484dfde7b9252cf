-- bench/presentation_bench.lua: view.client over the built-in map. Online: a realm host's state
-- of the start (handed in by the benchmark) glided by tick, and busy states (55 creatures, 20
-- events, 500 tile entries) received deferred. Offline: the fight of bench.app_frame stepped
-- through the facade, beside its session step and scene build alone, and the snapshot.
local util = require("core.util")
local lighting = require("core.lighting")
local session = require("core.session")
local client = require("view.client")
local scene = require("view.scene")
local layout = require("view.layout")
local geometry = require("view.geometry")
local effects = require("view.effects")
local floor_transition = require("view.floor_transition")
local fight = require("bench.app_frame")

local M = {}

local B = { maps = {} }

local COLORS = { base = { 14, 16, 20, 255 }, stripe = { 20, 23, 29, 255 }, frame = { 74, 78, 88, 255 } }

function M.setup(catalog, maps)
  B.catalog = catalog
  B.maps = maps
  return true
end

local function remote(name, state)
  client.loadRemote({ catalog = B.catalog, map = B.maps[name] })
  return client.receive(state)
end

-- The start state received on the built-in map; answers the world command count.
function M.remoteStart(state)
  local f = remote("thornmere", state)
  return #f.commands
end

-- `n` presentation ticks of 16 ms; answers the last frame's command count.
function M.tick(n)
  local f
  for _ = 1, n do f = client.tick(16) end
  return #f.commands
end

-- The last world frame as view.app hands it over: layout and backdrop at width x height.
function M.keep(width, height)
  local L = layout.compute({ width = width, height = height })
  local f = client.frame()
  f.camera = nil
  f.ui = { width = L.screen.width, height = L.screen.height, commands = util.array({}),
    backdrop = layout.backdrop(L, COLORS) }
  f.layout = layout.frame(L)
  B.kept = f
  B.keptNoLight = util.assign({}, f)
  B.keptNoLight.lightmap = nil
  return #f.commands + #f.ui.backdrop
end

function M.kept() return B.kept end

-- The same frame without its light buffer (10,560 numbers at dusk), for the cost per command.
function M.keptNoLight() return B.keptNoLight end

-- Backdrop rectangles and the bound (sw + sh) / 8 + 8 at width x height.
function M.backdrop(width, height)
  local L = layout.compute({ width = width, height = height })
  local sw, sh = L.screen.width, L.screen.height
  return { rects = #layout.backdrop(L, COLORS), bound = (sw + sh) / 8 + 8 }
end

-- A busy state of map `name` from its realm state: 55 creatures around the player, 20 events
-- and, unless `noTiles`, 500 tile entries: the map's first 500 tiles as they are.
function M.busy(name, state, noTiles)
  remote(name, util.copy(state))
  local s = util.copy(state)
  local p = s.player
  s.creatures = util.array({})
  for i = 1, 55 do
    s.creatures[i] = { id = "c" .. i, kind = i % 2 == 0 and "rat" or "goblin", name = "Rato " .. i,
      x = p.x + (i % 11) - 5, y = p.y + (i // 11) - 2, z = p.z, dir = i % 8, health = 5 + i % 5, maxHealth = 10 }
  end
  s.events = util.array({})
  for i = 1, 20 do
    local c = s.creatures[i]
    s.events[i] = i % 2 == 0
      and { type = "attack", id = i, ok = true, attackerId = "player", targetId = c.id,
        target = { x = c.x, y = c.y, z = c.z }, attacker = { x = p.x, y = p.y, z = p.z } }
      or { type = "fx", id = i, fx = "fireburn", kind = "burst", durationMs = 700,
        position = { x = c.x, y = c.y, z = c.z } }
  end
  s.tiles = util.array({})
  if not noTiles then
    for i, t in ipairs(client.tiles()) do
      if i > 500 then break end
      s.tiles[i] = { x = t.x, y = t.y, z = t.z, ground = t.ground, items = util.copy(t.items or {}) }
    end
  end
  B.round = 0
  B.clock = s.clockMs
  return s
end

-- Receives the busy state deferred, as a fresh server state: new clock and event ids.
function M.receive(s)
  B.round = B.round + 1
  s.clockMs = B.clock + B.round * 50
  for i, ev in ipairs(s.events) do ev.id = B.round * 100 + i end
  return client.receive(s, true)
end

-- The conversion alone: the state crosses the boundary and is dropped.
function M.sink(_) return true end

---------------------------------------------------------------- offline

-- The built-in map loaded offline with every creature gathered around the player.
function M.fight()
  client.load({ catalog = B.catalog, map = B.maps.thornmere, seed = 1 })
  return fight.arrange()
end

function M.step(n)
  local f
  for _ = 1, n do
    fight.keep()
    f = client.step({ elapsedMs = 16 })
  end
  return #f.commands
end

function M.sessionStep(n)
  for _ = 1, n do
    fight.keep()
    session.step({ elapsedMs = 16 })
  end
  return true
end

-- The scene build alone over the facade's current state (either mode), with a presentation
-- made as the facade makes it in its default light mode (dusk above ground).
function M.sceneBuild(n)
  local s = client.snapshot()
  local tr = floor_transition.createFloorTransition(s.level, { linearWalk = true })
  local pres = tr.update(s.player, s.visibility, s.clockMs)
  pres.effects = effects.create(B.catalog).commands(geometry.pixelCamera(pres.camera), s.clockMs, pres.playerPose)
  pres.worldLight = lighting.WORLD_LIGHTS[2]
  local tiles = client.tiles()
  if B.indexed ~= tiles then B.index, B.indexed = scene.index(tiles), tiles end
  local f
  for _ = 1, n do f = scene.build(tiles, s, B.catalog, pres, B.index) end
  return #f.commands
end

-- The start state offline, and `n` snapshots of it.
function M.start()
  client.load({ catalog = B.catalog, map = B.maps.thornmere, seed = 1 })
  return true
end

function M.snapshots(n)
  for _ = 1, n do client.snapshot() end
  return true
end

return M
