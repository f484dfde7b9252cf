-- tests/lua/support/presentation_probe.lua: whole game frames as view.app assembles them
-- (world list, layout and themed backdrop) for the presentation pixel tests and screenshots.
-- frame(options): options.width/height (physical pixels); options.map (a map document) and
-- options.catalog give the offline game's world frame after options.light presses of
-- "light"; options.states (server states, with the map) the online one; without a map the
-- world is one flat rectangle.
local util = require("core.util")
local layout = require("view.layout")

local M = {}

M.COLORS = {
  base = { 14, 16, 20, 255 }, stripe = { 20, 23, 29, 255 }, frame = { 74, 78, 88, 255 },
}
M.FLAT = { 200, 40, 40, 255 }

local function worldFrame(o)
  if type(o.map) ~= "table" then
    return { width = 240, height = 176, commands = util.array({
      { kind = "rect", x = 0, y = 0, w = 240, h = 176, color = util.array(util.copy(M.FLAT)) },
    }) }
  end
  local client = require("view.client")
  local world
  if type(o.states) == "table" then
    client.loadRemote({ catalog = o.catalog, map = o.map })
    for _, s in ipairs(o.states) do world = client.receive(s) or world end
    if type(o.tickMs) == "number" then world = client.tick(o.tickMs) end
  else
    world = client.load({ catalog = o.catalog, map = o.map })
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
