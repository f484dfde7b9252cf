-- core/animated_text.lua: floating damage numbers, one per tile, adding up hits that land close in time.
local util = require("core.util")
local wholeAsInteger = util.wholeAsInteger

local M = {}

M.HIT_DURATION_MS = 1000
M.HIT_RISE_TILES = 1.5

local MERGE_MS = M.HIT_DURATION_MS / 2.5


function M.createHitTexts()
  local hits = util.array({})
  local texts = { hits = hits }

  function texts.add(result, now)
    if type(result) ~= "table" or result.ok ~= true or not util.finite(now) then return end
    local damage = result.damage
    if not (util.finite(damage) and damage > 0) then return end
    local target = result.target
    if type(target) ~= "table" then return end
    local x, y, z = target.x, target.y, target.z
    if not (util.finite(x) and util.finite(y) and util.finite(z)) then return end
    for i = #hits, 1, -1 do
      local hit = hits[i]
      if hit.x == x and hit.y == y and hit.z == z then
        local age = now - hit.startedAt
        if age >= 0 and age < MERGE_MS then
          hit.amount = wholeAsInteger(hit.amount + damage)
          return
        end
      end
    end
    hits[#hits + 1] = { x = wholeAsInteger(x), y = wholeAsInteger(y), z = wholeAsInteger(z), amount = wholeAsInteger(damage), startedAt = now }
  end

  function texts.update(now)
    local n, kept = #hits, 0
    for i = 1, n do
      local hit = hits[i]
      if not (now - hit.startedAt >= M.HIT_DURATION_MS) then
        kept = kept + 1
        hits[kept] = hit
      end
    end
    for i = n, kept + 1, -1 do hits[i] = nil end
  end

  return texts
end

function M.hitTextPose(hit, now)
  local t = (now - hit.startedAt) / M.HIT_DURATION_MS
  if not (t > 0) then t = 0 elseif t > 1 then t = 1 end
  return { rise = t * M.HIT_RISE_TILES, opacity = math.min(1, (1 - t) * 6) }
end

return M
