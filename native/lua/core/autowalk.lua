-- core/autowalk.lua: the click-to-walk path to a tile on the same floor (bounded A*, costs 10/14).
local util = require("core.util")
local position = require("core.position")
local path = require("core.ai.path")

local M = {}

M.NORMAL_COST = 10
M.DIAGONAL_COST = 14
M.MAX_NODES = 1500
M.MAX_DISTANCE = 60

local abs, max, huge = math.abs, math.max, math.huge
local DIRECTIONS = position.DIRECTIONS

local function isSafeInteger(v)
  return util.safeInteger(v)
end

local EMPTY = {}
local DX, DY, STEP = {}, {}, {}
for i, d in ipairs(DIRECTIONS) do
  DX[i], DY[i] = d.dx, d.dy
  STEP[i] = (d.dx ~= 0 and d.dy ~= 0) and 14 or 10
end

-- The heuristic is consistent (a step changes it by at most 10 and costs at least
-- 10), so no node enters with a score below the one last picked: the open list is
-- a queue of tiles per score, each in entry order, and taking the front of the
-- lowest one picks what a full scan for the smallest score, first entered, would.
-- For the same reason a tile's first pick is its cheapest entry and no cheaper one
-- comes after it, so a tile only needs its best cost and the step that reached it,
-- and an entry is stale exactly when its cost is no longer the tile's best. The
-- search allocates little: in a large script heap every allocation costs a share
-- of a collection.
function M.findPath(world, blocked, from, to)
  if type(world) ~= "table" or type(from) ~= "table" or type(to) ~= "table" then return nil end
  if not (isSafeInteger(from.x) and isSafeInteger(from.y) and isSafeInteger(from.z) and isSafeInteger(to.x) and isSafeInteger(to.y) and isSafeInteger(to.z)) then
    return nil
  end
  if from.z ~= to.z then return nil end
  if from.x == to.x and from.y == to.y then return util.array({}) end
  local tx, ty, z = to.x, to.y, from.z
  if max(abs(tx - from.x), abs(ty - from.y)) > M.MAX_DISTANCE then return nil end
  local isWalkable = world.isWalkable
  if not isWalkable(tx, ty, z) then return nil end
  if type(blocked) ~= "function" then blocked = nil end
  -- A creature on the target can never be stepped past; no search needed.
  if blocked and blocked(tx, ty, z) then return nil end

  -- Tiles are keyed by their offset from the start packed into one number:
  -- the search never gets farther than MAX_NODES steps from the start, nor
  -- the target farther than MAX_DISTANCE.
  local limit = M.MAX_NODES
  local span = max(limit, M.MAX_DISTANCE) + 2
  local width = 2 * span + 1
  local ox, oy = from.x - span, from.y - span
  -- keys stay integers even for integral float coordinates; decoding adds
  -- ox and oy back, so the coordinates keep the start's number types
  local tkey = math.tointeger((tx - ox) * width + (ty - oy))
  local startKey = span * width + span
  local dxs, dys, steps, DK = DX, DY, STEP, {}
  for d = 1, 8 do DK[d] = DX[d] * width + DY[d] end
  local isFloorChange = path.isFloorChangeTile
  -- best: nil not looked at, false not enterable, else the cheapest known cost
  -- times 8 plus the direction (0-7) of the step that reached the tile at it.
  local best = { [startKey] = 0 }
  -- queues: tiles waiting per score; score, queue, head: the one being taken.
  local score = max(abs(tx - from.x), abs(ty - from.y)) * 10
  local queue, head = { startKey }, 1
  local queues = { [score] = queue }
  local open, expanded = 1, 0
  while open > 0 and expanded < limit do
    local key = queue[head]
    while key == nil do
      queues[score] = nil
      score = score + 1
      queue, head = queues[score] or EMPTY, 1
      key = queue[1]
    end
    head = head + 1
    open = open - 1
    local x, y = key // width + ox, key % width + oy
    local rx, ry = tx - x, ty - y
    local hx, hy = rx, ry
    if hx < 0 then hx = -hx end
    if hy < 0 then hy = -hy end
    local cost = score - (hx > hy and hx or hy) * 10
    if best[key] // 8 == cost then
      expanded = expanded + 1
      if key == tkey then
        local count, n = 0, key
        while n ~= startKey do count, n = count + 1, n - DK[best[n] % 8 + 1] end
        local out = util.array({})
        n = key
        for i = count, 1, -1 do
          local p = n - DK[best[n] % 8 + 1]
          out[i] = { dx = (n // width + ox) - (p // width + ox), dy = (n % width + oy) - (p % width + oy) }
          n = p
        end
        return out
      end
      for d = 1, 8 do
        local nkey = key + DK[d]
        local known = best[nkey]
        if known == nil then
          local nx, ny = x + dxs[d], y + dys[d]
          if isWalkable(nx, ny, z) and not (blocked and blocked(nx, ny, z))
            and (nkey == tkey or not isFloorChange(world, nx, ny, z)) then
            known = huge
          else
            known = false
            best[nkey] = false
          end
        end
        if known then
          local c = cost + steps[d]
          -- a lower cost whatever the direction kept in the low bits
          if c * 8 + 7 < known then
            best[nkey] = c * 8 + d - 1
            hx, hy = rx - dxs[d], ry - dys[d]
            if hx < 0 then hx = -hx end
            if hy < 0 then hy = -hy end
            local f = c + (hx > hy and hx or hy) * 10
            local q = queues[f]
            if q == nil then
              q = {}
              queues[f] = q
            end
            q[#q + 1] = nkey
            open = open + 1
          end
        end
      end
    end
  end
  return nil
end

return M
