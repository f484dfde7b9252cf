-- tests/lua/support/presentation_probe.lua: whole game frames as view.app assembles them
-- (world list, layout and themed backdrop) for the presentation pixel tests and screenshots.
-- frame(options): options.width/height (physical pixels); options.map (a map document) and
-- options.catalog (else the kit's) give the offline game's world frame after options.light
-- presses of "light"; options.states (server states, with the map) the online one; with
-- options.again the loaded game is kept and only the presses happen; options.walk (moves
-- {dx, dy}, each held until the player moved) and options.afterMs walk the offline player;
-- without a map the world is one flat rectangle.
local util = require("core.util")
local layout = require("view.layout")

local M = {}

M.COLORS = {
  base = { 14, 16, 20, 255 }, stripe = { 20, 23, 29, 255 }, frame = { 74, 78, 88, 255 },
}
M.FLAT = { 200, 40, 40, 255 }

-- Offline: each move held until the player stands elsewhere, then `afterMs` more in 16 ms steps.
local function walk(client, moves, afterMs)
  local world
  for _, move in ipairs(moves) do
    local from = client.snapshot().player
    for _ = 1, 100 do
      world = client.step({ elapsedMs = 16, intent = move })
      local p = client.snapshot().player
      if p.x ~= from.x or p.y ~= from.y or p.z ~= from.z then break end
    end
  end
  for _ = 16, afterMs or 0, 16 do world = client.step({ elapsedMs = 16, intent = { dx = 0, dy = 0 } }) end
  return world
end

local function worldFrame(o)
  if type(o.map) ~= "table" and not o.again then
    return { width = 240, height = 176, commands = util.array({
      { kind = "rect", x = 0, y = 0, w = 240, h = 176, color = util.array(util.copy(M.FLAT)) },
    }) }
  end
  local client = require("view.client")
  local catalog = o.catalog or require("view.ui.kit").catalog()
  local world
  if o.again then
    world = client.frame()
  elseif type(o.states) == "table" then
    client.loadRemote({ catalog = catalog, map = o.map })
    for _, s in ipairs(o.states) do world = client.receive(s) or world end
    if type(o.tickMs) == "number" then world = client.tick(o.tickMs) end
  else
    world = client.load({ catalog = catalog, map = o.map })
    if type(o.walk) == "table" then world = walk(client, o.walk, o.afterMs) end
  end
  for _ = 1, o.light or 0 do world = client.command({ type = "light" }) end
  return world
end

function M.frame(options)
  local o = type(options) == "table" and options or {}
  local L = layout.compute({ width = o.width, height = o.height })
  local f = {}
  for k, v in pairs(worldFrame(o)) do f[k] = v end
  f.camera = nil
  f.ui = { width = L.screen.width, height = L.screen.height, commands = util.array({}),
    backdrop = layout.backdrop(L, M.COLORS) }
  f.layout = layout.frame(L)
  return f
end

return M
