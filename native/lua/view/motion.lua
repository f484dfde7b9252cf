-- view/motion.lua: gives other creatures a short glide from the tile they left.
local util = require("core.util")
local timing = require("core.movement_timing")

local M = {}

M.AI_STEP_MS = 650
M.MAX_STEP_MS = 10000
M.MAX_REMEMBERED = 2048

local finite = util.finite

local function valid(p)
  return type(p) == "table" and finite(p.x) and finite(p.y) and finite(p.z)
end

-- Ids count only as text or numbers.
local function idOf(v)
  local kind = type(v)
  if kind == "string" or kind == "number" then return v end
  return nil
end
M.idOf = idOf

local function sign(a, b)
  if not (finite(a) and finite(b)) or a == b then return 0 end
  return a > b and 1 or -1
end

local function stepMs(event, from, to)
  local ms = event.durationMs
  if not (finite(ms) and ms > 0) then
    local dx, dy = 0, 0
    if type(to) == "table" then dx, dy = sign(to.x, from.x), sign(to.y, from.y) end
    ms = timing.stepCooldownMs(M.AI_STEP_MS, dx, dy)
  end
  return math.min(ms, M.MAX_STEP_MS)
end

function M.create()
  local tracks = {}
  local seen, remembered = {}, 0

  local api = {}

  function api.apply(state)
    local clock = state.clockMs
    if not finite(clock) then clock = 0 end
    local events = state.events
    if type(events) == "table" then
      for i = 1, #events do
        local event = events[i]
        if type(event) == "table" then
          local id = idOf(event.id)
          local fresh = id == nil or not seen[id]
          if fresh and id ~= nil then
            seen[id] = true
            remembered = remembered + 1
          end
          if fresh then
            local kind = event.type
            if kind == "creature_moved" then
              local to, from = event.to, event.from
              local who = type(to) == "table" and idOf(to.id) or nil
              if who ~= nil and valid(from) then
                tracks[who] = { from = { x = from.x, y = from.y, z = from.z }, start = clock,
                  untilMs = clock + stepMs(event, from, to) }
              end
            elseif kind == "creature_died" or kind == "creature_respawned" then
              local who = idOf(event.targetId)
              if who ~= nil then tracks[who] = nil end
            end
          end
        end
      end
    end
    if remembered > M.MAX_REMEMBERED then
      seen, remembered = {}, 0
    end

    local creatures = state.creatures
    if type(creatures) == "table" then
      for i = 1, #creatures do
        local c = creatures[i]
        if type(c) == "table" then
          local id = idOf(c.id)
          local track = id ~= nil and tracks[id] or nil
          if track and clock < track.untilMs then
            c.movingFrom = { x = track.from.x, y = track.from.y, z = track.from.z }
            c.movingStartedAt, c.movingUntil = track.start, track.untilMs
          else
            if id ~= nil then tracks[id] = nil end
            c.movingFrom, c.movingStartedAt, c.movingUntil = nil, nil, nil
          end
        end
      end
    end
    -- tracks of creatures that left the view end with their step
    for id, track in pairs(tracks) do
      if not (clock < track.untilMs) then tracks[id] = nil end
    end
  end

  return api
end

return M
