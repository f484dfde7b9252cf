-- bench/scene_bench.lua: one busy view of the built-in map for the scene benchmarks: the start
-- camera, floors 6-7, 20 creatures, 10 hits, the rat king's telegraph and burst (37 tiles each),
-- two slashes and a level-up; by day, and at night with the player's, items' and liquids' lights.
local util = require("core.util")
local lighting = require("core.lighting")
local spells = require("core.monster_spells")
local session = require("core.session")
local scene = require("view.scene")
local geometry = require("view.geometry")
local effects = require("view.effects")
local information = require("view.information")
local floor_transition = require("view.floor_transition")
local motion = require("view.motion")

local M = {}

local B = {}

local function busy(catalog)
  local s = session.snapshot()
  local p = s.player
  s.creatures = util.array()
  for i = 1, 20 do
    local dx, dy = (i % 7) - 3, (i // 7) * 2 - 2
    s.creatures[i] = { id = "creature-" .. i, kind = i % 2 == 0 and "rat" or "goblin", name = "Rato " .. i,
      x = p.x + dx, y = p.y + dy, z = p.z, dir = i % 8, health = 5 + i % 5, maxHealth = 10, skull = i == 3 or nil }
  end
  s.hits = util.array()
  for i = 1, 10 do
    s.hits[i] = { x = p.x + (i % 5) - 2, y = p.y + (i // 5) - 1, z = p.z, amount = i * 7, startedAt = s.clockMs - i * 50 }
  end
  s.targetId = "creature-1"
  local centre = { x = p.x + 1, y = p.y, z = p.z }
  local tiles = spells.areaTiles(centre, 3)
  s.events = util.array({
    { type = "fx", id = "t", fx = "warning", kind = "telegraph", position = centre, radius = 3, tiles = tiles, durationMs = 1200 },
    { type = "fx", id = "b", fx = "fireburn", kind = "burst", position = centre, tiles = tiles, durationMs = 700 },
    { type = "attack", id = "a1", ok = true, attackerId = "player", targetId = "creature-1",
      target = { x = p.x + 1, y = p.y, z = p.z }, attacker = { x = p.x, y = p.y, z = p.z } },
    { type = "attack", id = "a2", ok = true, attackerId = "creature-2", targetId = "player",
      target = { x = p.x, y = p.y, z = p.z }, attacker = { x = p.x - 1, y = p.y, z = p.z } },
    { type = "level_up", id = "l", level = 5 },
  })
  local fx = effects.create(catalog)
  fx.consume(s.events, s.clockMs, p)
  motion.create().apply(s)
  local tr = floor_transition.createFloorTransition(s.level, { linearWalk = true })
  local pres = tr.update(p, s.visibility, s.clockMs)
  s.clockMs = s.clockMs + 100
  pres.effects = fx.commands(geometry.pixelCamera(pres.camera), s.clockMs, pres.playerPose)
  return s, pres, fx
end

function M.setup(map, catalog)
  information.configure({})
  B.catalog = catalog
  session.load({ map = map, nativeCombat = true, seed = 1 })
  B.tiles = session.describeWorld()
  B.index = scene.index(B.tiles)
  B.state, B.day = busy(B.catalog)
  B.night = util.assign({}, B.day)
  local noite = lighting.WORLD_LIGHTS[3]
  B.night.worldLight, B.night.undergroundLight = noite, noite
  local frame = scene.build(B.tiles, B.state, B.catalog, B.day, B.index)
  B.frames = { day = frame, night = scene.build(B.tiles, B.state, B.catalog, B.night, B.index) }
  return { commands = #frame.commands, nightCommands = #B.frames.night.commands,
    lightBytes = B.frames.night.lightmap and #B.frames.night.lightmap.pixels or 0 }
end

-- Builds `n` frames; answers the last one's command count.
function M.build(kind, n)
  local pres = kind == "night" and B.night or B.day
  local index = kind ~= "scan" and B.index or nil
  local frame
  for _ = 1, n do frame = scene.build(B.tiles, B.state, B.catalog, pres, index) end
  return #frame.commands
end

-- KB allocated per build over `n` builds, the collector held meanwhile.
function M.allocated(kind, n)
  local pres = kind == "night" and B.night or B.day
  collectgarbage("stop")
  local before = collectgarbage("count")
  for _ = 1, n do scene.build(B.tiles, B.state, B.catalog, pres, B.index) end
  local kb = (collectgarbage("count") - before) / n
  collectgarbage("restart")
  return kb
end

-- The frame built by setup, for the boundary's share.
function M.frame(kind)
  return B.frames[kind]
end

-- 512 live bursts drawn `n` times.
function M.effects512(n)
  if not B.many then
    B.many = effects.create(B.catalog)
    local p = B.state.player
    local list = util.array()
    for i = 1, 512 do
      list[i] = { type = "fx", id = i, fx = "fireburn", kind = "burst", durationMs = 5000,
        position = { x = p.x + (i % 13) - 6, y = p.y + (i // 13) % 9 - 4, z = p.z } }
    end
    B.many.consume(list, 0)
  end
  local camera = { x = B.state.player.x, y = B.state.player.y, z = B.state.player.z }
  local out
  for _ = 1, n do out = B.many.commands(camera, 100) end
  return #out
end

-- 55 labels and 100 hits drawn `n` times.
function M.labelsHits(n)
  if not B.labels then
    local p = B.state.player
    B.labels, B.hitState = {}, { clockMs = 1000, player = p, hits = util.array(), targetId = "creature-3" }
    for i = 1, 55 do
      B.labels[i] = { creature = { id = "creature-" .. i, name = "Rato " .. i, health = i % 10, maxHealth = 10, skull = i % 9 == 0 },
        app = { sprites = { "x" } }, x = 8 + (i * 37) % 224, y = 16 + (i * 23) % 150, opacity = 1 }
    end
    for i = 1, 100 do
      B.hitState.hits[i] = { x = p.x + (i % 13) - 6, y = p.y + (i // 13) % 9 - 4, z = p.z, amount = i, startedAt = 600 + i }
    end
  end
  local camera = { x = B.state.player.x, y = B.state.player.y, z = B.state.player.z }
  local list
  for _ = 1, n do
    list = util.array()
    information.world(list, B.labels, B.hitState, camera)
  end
  return #list
end

return M
