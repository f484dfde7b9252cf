-- view/floor_transition.lua: glides the camera and the player's drawn position between the
-- realm's whole-tile states, and fades each floor's opacity.
local util = require("core.util")
local constants = require("core.constants")

local M = {}

M.FLOOR_TRANSITION_MS = 240
M.STAIR_TRANSITION_MS = 240
M.WALK_TRANSITION_MS = 130
M.CHAIN_SLACK_MS = 100
M.MIN_VISIBLE_ALPHA = 0.03

local finite = util.finite
local floor, ceil = math.floor, math.ceil
local TOP, BOTTOM = 0, constants.MAP_MAX_Z

local function valid(p)
  return type(p) == "table" and finite(p.x) and finite(p.y) and finite(p.z)
end
M.validPosition = valid

local function copy(p)
  return { x = p.x, y = p.y, z = p.z }
end

local function progress(now, start, d)
  local t = (now - start) / d
  if not (t > 0) then return 0 end
  if t > 1 then return 1 end
  return t
end

local function mix(a, b, t)
  return a + (b - a) * t
end

-- A floor number clamped to the map's floors; `default` when it is no number.
local function floorNumber(v, default, round)
  if not finite(v) then return default end
  v = round(v)
  if v < TOP then return TOP end
  if v > BOTTOM then return BOTTOM end
  return math.tointeger(v) or v
end

-- The level's floors as whole numbers within 0..15, so no loop over them can run away.
function M.floorRange(level)
  if type(level) ~= "table" then return TOP, BOTTOM end
  local lo = floorNumber(level.minZ, TOP, floor)
  local hi = floorNumber(level.maxZ, BOTTOM, ceil)
  if lo > hi then lo, hi = hi, lo end
  return lo, hi
end

local function opacity(v)
  if type(v) ~= "number" or not (v > 0) then return 0 end
  if v > 1 then return 1 end
  return v
end

-- A visibility map keyed by floor number: whole-number keys and their decimal texts.
function M.alphaByFloor(alpha)
  local out = util.object()
  if type(alpha) ~= "table" then return out end
  for k, v in pairs(alpha) do
    local z
    if math.type(k) == "integer" then
      z = k
    elseif type(k) == "number" then
      z = k % 1 == 0 and math.tointeger(k) or nil
    elseif type(k) == "string" then
      local n = math.tointeger(tonumber(k))
      if n and tostring(n) == k then z = n end
    end
    if z and z >= TOP and z <= BOTTOM then out[z] = opacity(v) end
  end
  return out
end

function M.createFloorTransition(level, options)
  local minZ, maxZ = M.floorRange(level)
  local linearWalk = type(options) == "table" and options.linearWalk == true
  local from, target, pose, passage
  local startedAt, duration, walking = 0, M.WALK_TRANSITION_MS, false
  local alpha, fromAlpha, targetAlpha = util.object(), util.object(), util.object()
  local alphaStartedAt = 0

  local function poseAt(now)
    local t = progress(now, startedAt, duration)
    if passage and t < 0.5 then
      local k = t * 2
      return { x = mix(from.x, passage.x, k), y = mix(from.y, passage.y, k), z = from.z }
    end
    local start, k = from, nil
    if passage then
      start, k = passage, (t - 0.5) * 2
    elseif walking and linearWalk then
      k = t
    else
      k = t * t * (3 - 2 * t)
    end
    return { x = mix(start.x, target.x, k), y = mix(start.y, target.y, k), z = mix(start.z, target.z, k) }
  end

  local api = {}

  function api.update(player, visibility, now)
    if not finite(now) then now = 0 end
    local here = valid(player) and copy(player) or nil
    local seen = M.alphaByFloor(type(visibility) == "table" and visibility.alpha or nil)
    if target == nil then
      local start = here or { x = player and player.x, y = player and player.y, z = player and player.z }
      from, target, pose = start, copy(start), copy(start)
      for z = minZ, maxZ do
        alpha[z], fromAlpha[z], targetAlpha[z] = seen[z], seen[z], seen[z]
      end
    end
    pose = valid(target) and poseAt(now) or copy(target)

    if here and (here.x ~= target.x or here.y ~= target.y or here.z ~= target.z) then
      local previousEnd = startedAt + duration
      local sameFloor = here.z == target.z
      local chained = linearWalk and walking and not passage and sameFloor
        and now >= previousEnd and now - previousEnd <= M.CHAIN_SLACK_MS
      -- a pose that is no position (the first view had none) starts the move from its end
      from = valid(pose) and pose or copy(here)
      passage = nil
      if sameFloor then
        walking = true
        local cool = player.cool
        duration = (finite(cool) and cool > 0) and cool * 1000 or M.WALK_TRANSITION_MS
      else
        walking = false
        duration = M.FLOOR_TRANSITION_MS
      end
      target = here
      startedAt = chained and previousEnd or now
      pose = chained and poseAt(now) or copy(from)
    end

    local t = progress(now, alphaStartedAt, M.FLOOR_TRANSITION_MS)
    local changed = false
    for z = minZ, maxZ do
      alpha[z] = mix(fromAlpha[z] or 0, targetAlpha[z] or 0, t)
      if (targetAlpha[z] or 0) ~= (seen[z] or 0) then changed = true end
    end
    if changed then
      fromAlpha = util.object(util.assign({}, alpha))
      targetAlpha = seen
      alphaStartedAt = now
    end

    local last = minZ
    local own = here and floorNumber(here.z, nil, floor)
    if own and own > last then last = own end
    for z = minZ, maxZ do
      if alpha[z] >= M.MIN_VISIBLE_ALPHA and z > last then last = z end
    end

    local stepT
    if walking and linearWalk then stepT = progress(now, startedAt, duration) end
    local shown = util.object(util.assign({}, alpha))
    return {
      camera = pose, playerPose = pose, stepT = stepT, alpha = shown, last = last,
      floorChanging = passage ~= nil and now < startedAt + duration,
    }
  end

  function api.beginFloorChange(fromPosition, targetPosition, now, passagePosition)
    if not valid(targetPosition) then return end
    if not finite(now) then now = 0 end
    local current = target ~= nil and valid(target) and valid(from) and poseAt(now) or nil
    if valid(current) then
      from = current
    elseif valid(fromPosition) then
      from = copy(fromPosition)
    else
      from = copy(targetPosition)
    end
    if valid(passagePosition) then
      passage = copy(passagePosition)
    elseif valid(fromPosition) then
      passage = copy(fromPosition)
    else
      passage = copy(from)
    end
    target = copy(targetPosition)
    pose = copy(from)
    startedAt, duration, walking = now, M.STAIR_TRANSITION_MS, false
  end

  return api
end

return M
