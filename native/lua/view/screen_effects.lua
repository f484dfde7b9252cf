-- view/screen_effects.lua: full-screen colour flashes, returned as UI commands.
local util = require("core.util")
local effects = require("view.effects")

local M = {}

M.PRESETS = util.object({
  damage = { color = { 255, 24, 24 }, durationMs = 450, alpha = 100, pulses = 2 },
})
M.REMEMBERED_IDS = 512

local finite = util.finite
local floor, cos, pi = math.floor, math.cos, math.pi

local function byte(v)
  return finite(v) and v >= 0 and v <= 255
end

function M.create()
  local active = {}
  local isNew = effects.idWindow(M.REMEMBERED_IDS)

  local api = {}

  function api.trigger(name, now, options)
    local preset = type(name) == "string" and M.PRESETS[name] or nil
    if not preset or not finite(now) then return false end
    if options ~= nil and type(options) ~= "table" then return false end
    local effect = util.assign(util.copy(preset), util.copy(options))
    local color = effect.color
    if not (finite(effect.durationMs) and effect.durationMs > 0 and byte(effect.alpha)
      and finite(effect.pulses) and effect.pulses >= 0
      and type(color) == "table" and byte(color[1]) and byte(color[2]) and byte(color[3])) then
      return false
    end
    effect.startedAt, effect.name = now, name
    active[name] = effect
    return true
  end

  function api.consume(events, now)
    if type(events) ~= "table" then return end
    for i = 1, #events do
      local e = events[i]
      if type(e) == "table" and e.type == "player_hurt" and e.whileScrying == true
        and finite(e.damage) and e.damage > 0 and isNew(e.id) then
        api.trigger("damage", now)
      end
    end
  end

  function api.commands(screen, now)
    local list = util.array()
    local w, h = type(screen) == "table" and screen.width, type(screen) == "table" and screen.height
    for _, name in ipairs(util.keys(active)) do
      local e = active[name]
      local age = now - e.startedAt
      if age >= e.durationMs then
        active[name] = nil
      elseif age >= 0 and finite(w) and finite(h) then
        local progress = age / e.durationMs
        local pulse = (1 + cos(progress * 2 * pi * e.pulses)) / 2
        local alpha = floor(e.alpha * pulse * (1 - progress))
        if alpha > 0 then
          list[#list + 1] = { kind = "rect", x = 0, y = 0, w = w, h = h, role = "screen-flash", effect = name,
            color = { e.color[1], e.color[2], e.color[3], alpha } }
        end
      end
    end
    return list
  end

  return api
end

return M
