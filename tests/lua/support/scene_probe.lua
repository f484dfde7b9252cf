-- tests/lua/support/scene_probe.lua: named world scenes for the scene pixel tests, the
-- screenshots and the benchmarks. frame(options) answers a Frame table built by view.scene;
-- options.name picks the scene. The atlas index is the one ui_probe.setup gave the kit.
local util = require("core.util")
local kit = require("view.ui.kit")
local scene = require("view.scene")
local geometry = require("view.geometry")
local effects = require("view.effects")
local floor_transition = require("view.floor_transition")
local motion = require("view.motion")

local M = {}

local NIGHT = { intensity = 45, color = 0x3d4a7a }

function M.tile(x, y, z, ground, items)
  return { x = x, y = y, z = z, ground = ground, groundVariant = 0, borders = util.array(), items = util.array(items or {}) }
end

function M.state(fields)
  local s = { clockMs = 1000, player = { x = 30, y = 30, z = 7, health = 10, maxHealth = 10, dir = 4 },
    creatures = util.array(), corpses = util.array(), blood = util.array(), hits = util.array(),
    level = { minZ = 6, maxZ = 8 }, events = util.array() }
  for k, v in pairs(fields or {}) do s[k] = v end
  return s
end

function M.presentation(fields)
  local p = { camera = { x = 10, y = 10, z = 7 }, playerPose = { x = 30, y = 30, z = 7 },
    alpha = util.object({ [6] = 1, [7] = 1, [8] = 1 }), last = 8, floorChanging = false, effects = util.array() }
  for k, v in pairs(fields or {}) do p[k] = v end
  return p
end

function M.rat(x, y, z, extra)
  local c = { id = "creature-1", kind = "rat", name = "Rato", x = x, y = y, z = z, dir = 4, health = 6, maxHealth = 10 }
  for k, v in pairs(extra or {}) do c[k] = v end
  return c
end

local function frameOf(built)
  return { width = built.width, height = built.height, commands = built.commands, lightmap = built.lightmap }
end

local SCENES = {}
M.SCENES = SCENES

-- The atlas index without outfits: creatures then draw nothing of their own.
local function withoutOutfits()
  local copy = util.assign({}, kit.catalog())
  copy.outfits = {}
  return copy
end

-- grass on floor 7 at (9, 10) and on floor 8 at (11, 10)
SCENES.darkening = function()
  local tiles = { M.tile(9, 10, 7, "grass"), M.tile(11, 10, 8, "grass") }
  return scene.build(tiles, M.state(), kit.catalog(), M.presentation())
end

-- a rat on (10, 10), with a wall on its tile when options.wall, or the wall alone
SCENES.wall = function(o)
  local items = o.wall and { { wall = "stone", shape = "vertical" } } or {}
  local creatures = o.alone and util.array() or util.array({ M.rat(10, 10, 7) })
  return scene.build({ M.tile(10, 10, 7, nil, items) }, M.state({ creatures = creatures }), kit.catalog(), M.presentation())
end

-- a chair on (10, 10), mirrored when options.flip
SCENES.mirror = function(o)
  local tiles = { M.tile(10, 10, 7, nil, { { id = "chair", flipX = o.flip == true } }) }
  return scene.build(tiles, M.state(), kit.catalog(), M.presentation())
end

-- a one-tile telegraph on the camera tile, at its start
SCENES.telegraph = function()
  local fx = effects.create(kit.catalog())
  fx.consume({ { type = "fx", id = 1, fx = "warning", kind = "telegraph", position = { x = 10, y = 10, z = 7 },
    radius = 0, durationMs = 1200 } }, 1000)
  return scene.build({}, M.state(), kit.catalog(), M.presentation({ effects = fx.commands({ x = 10, y = 10, z = 7 }, 1000) }))
end

-- the target marker round a selected rat on a ground-less tile
SCENES.target = function()
  local state = M.state({ creatures = util.array({ M.rat(10, 10, 7) }), targetId = "creature-1" })
  return scene.build({ M.tile(10, 10, 7, nil) }, state, withoutOutfits(), M.presentation())
end

-- night over grass with a torch light at the top edge of the view
SCENES.light = function()
  local tiles = {}
  for y = 5, 15 do for x = 3, 17 do tiles[#tiles + 1] = M.tile(x, y, 7, "grass") end end
  local state = M.state({ creatures = util.array({ M.rat(10, 5, 7, { light = { intensity = 3, color = 0xffffff } }) }) })
  return scene.build(tiles, state, withoutOutfits(), M.presentation({ worldLight = NIGHT }))
end

-- The offline game at the built-in map's start, stepped through motion, effects and the
-- transition as the presentation facade does; `visit` may change the view before each build.
function M.offline(o)
  o = o or {}
  local session = require("core.session")
  local state = session.load({ map = o.map, entities = o.entities, nativeCombat = true, seed = 1 })
  local tiles = session.describeWorld()
  local run = {
    tiles = tiles, index = scene.index(tiles), catalog = kit.catalog(), state = state,
    transition = floor_transition.createFloorTransition(state.level, { linearWalk = true }),
    motion = motion.create(), effects = effects.create(kit.catalog()),
  }
  function run.present(extra)
    local s = run.state
    run.effects.consume(s.events, s.clockMs, s.player)
    run.effects.update(s.clockMs)
    run.motion.apply(s)
    local p = run.transition.update(s.player, s.visibility, s.clockMs)
    p.effects = run.effects.commands(geometry.pixelCamera(p.camera), s.clockMs, p.playerPose)
    for k, v in pairs(extra or {}) do p[k] = v end
    return p
  end
  function run.step(ms, intent)
    run.state = session.step({ elapsedMs = ms, intent = intent or { dx = 0, dy = 0 } })
    return run.state
  end
  function run.build(p)
    return scene.build(run.tiles, run.state, run.catalog, p, run.index)
  end
  return run
end

-- Screenshots of the built-in map: shot({name, map}) answers a Frame table.
local SHOTS = {}
M.SHOTS = SHOTS

local function startView(run, extra)
  run.step(50)
  return run.build(run.present(extra))
end

SHOTS.town = function(run) return startView(run) end

-- the first floor below the surface where something gives light, dark with its light pools
SHOTS.night = function(run)
  local elements = require("core.map.elements")
  local spot
  for _, t in ipairs(run.tiles) do
    if t.z == 8 then
      for _, it in ipairs(t.items or {}) do
        local def = elements.itemDef(it)
        if def and def.light then spot = spot or t end
      end
    end
  end
  spot = spot or { x = run.state.player.x, y = run.state.player.y, z = 8 }
  local p = { x = spot.x, y = spot.y + 1, z = 8 }
  run.state.player.x, run.state.player.y, run.state.player.z = p.x, p.y, p.z
  return run.build({ camera = p, playerPose = p, alpha = util.object({ [8] = 1, [9] = 1 }), last = 9, effects = util.array() })
end

-- half way down the first stair of the surface (120 ms of 240)
SHOTS.stair = function(run)
  local elements = require("core.map.elements")
  local stair
  for _, t in ipairs(run.tiles) do
    local def = t.z == 7 and elements.GROUNDS[t.ground]
    if def and def.action == "down" then stair = stair or t end
  end
  stair = stair or run.state.player
  local exit = elements.GROUNDS[stair.ground] and elements.GROUNDS[stair.ground].exit or { dx = 0, dy = 1 }
  local from = { x = stair.x, y = stair.y - 1, z = 7 }
  local to = { x = stair.x + (exit.dx or 0), y = stair.y + (exit.dy or 0), z = 8 }
  local tr = floor_transition.createFloorTransition(run.state.level, { linearWalk = true })
  local visibility = { alpha = { [7] = 1, [8] = 1 } }
  tr.update(from, visibility, 0)
  tr.beginFloorChange(from, to, 0, stair)
  run.state.player.x, run.state.player.y, run.state.player.z = to.x, to.y, to.z
  local p = tr.update(to, visibility, 120)
  p.effects = util.array()
  return run.build(p)
end

-- the rat king's area warning (37 tiles) at the start, 300 ms in
SHOTS.telegraph = function(run)
  local spells = require("core.monster_spells")
  local s = run.step(50)
  local c = { x = s.player.x + 1, y = s.player.y, z = s.player.z }
  local tiles = spells.areaTiles(c, 3)
  s.events = util.array({ { type = "fx", id = "rk", fx = "warning", kind = "telegraph", position = c, radius = 3,
    tiles = tiles, durationMs = 1200 } })
  local p = run.present()
  run.state.clockMs = s.clockMs + 300
  p.effects = run.effects.commands(geometry.pixelCamera(p.camera), run.state.clockMs, p.playerPose)
  return run.build(p)
end

-- named creatures with health bars and skulls, the target, and a hit of 40
SHOTS.labels = function(run)
  local s = run.step(50)
  local px, py, z = s.player.x, s.player.y, s.player.z
  s.creatures = util.array({
    M.rat(px + 2, py, z, { id = "c-1", health = 9, maxHealth = 10 }),
    M.rat(px - 2, py + 1, z, { id = "c-2", name = "Rato Velho", health = 2, maxHealth = 10, skull = true }),
    M.rat(px + 1, py - 2, z, { id = "c-3", kind = "goblin", name = "Goblin", health = 5, maxHealth = 10 }),
  })
  s.player.skull = true
  s.targetId = "c-1"
  s.hits = util.array({ { x = px + 2, y = py, z = z, amount = 40, startedAt = s.clockMs - 200 },
    { x = px - 2, y = py + 1, z = z, amount = 7, startedAt = s.clockMs - 100 } })
  s.events = util.array()
  return run.build(run.present())
end

-- another player's view while scrying: no labels but the scried name
SHOTS.scry = function(run)
  local s = run.step(50)
  s.creatures = util.array({ M.rat(s.player.x + 2, s.player.y, s.player.z) })
  return run.build(run.present({ scryName = "Bia", effects = util.array() }))
end

-- the giant spider alive, and one dead beside it
SHOTS.spider = function(run)
  local s = run.step(50)
  local px, py, z = s.player.x, s.player.y, s.player.z
  s.creatures = util.array({ { id = "c-9", kind = "giant_spider", name = "Aranha Gigante", x = px + 3, y = py + 1, z = z,
    dir = 6, health = 80, maxHealth = 100 } })
  s.corpses = util.array({ { x = px - 2, y = py + 2, z = z, kind = "giant_spider", dir = 2, blood = "td_world_blood_a",
    bloodColor = "green", sack = "td_items_sack_tint", best = "unique" } })
  s.events = util.array()
  return run.build(run.present())
end

function M.shot(options)
  local o = type(options) == "table" and options or {}
  local make = SHOTS[o.name]
  if not make then error("cena desconhecida: " .. tostring(o.name), 0) end
  return frameOf(make(M.offline({ map = o.map })))
end

function M.frame(options)
  local o = type(options) == "table" and options or {}
  local make = SCENES[o.name]
  if not make then error("cena desconhecida: " .. tostring(o.name), 0) end
  return frameOf(make(o))
end

return M
