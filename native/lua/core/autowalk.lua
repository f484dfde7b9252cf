-- core/autowalk.lua: caminho do clique até um tile no mesmo andar (A* limitado, custos 10/14).
local util = require("core.util")
local position = require("core.position")
local path = require("core.ai.path")

local M = {}

M.NORMAL_COST = 10
M.DIAGONAL_COST = 14
M.MAX_NODES = 1500
M.MAX_DISTANCE = 60

local abs, max = math.abs, math.max
local DIRECTIONS = position.DIRECTIONS

local function whole(v)
  return util.safeInteger(v)
end

-- Nodes live in parallel arrays indexed by their entry number; the open list
-- is a binary heap of entry numbers ordered by score, then entry number, so
-- its picks equal those of a full scan for the smallest score, first entered.
local function push(heap, n, score, id)
  local i = n + 1
  while i > 1 do
    local parent = i // 2
    local p = heap[parent]
    local ps = score[p]
    if ps < score[id] or (ps == score[id] and p < id) then break end
    heap[i] = p
    i = parent
  end
  heap[i] = id
  return n + 1
end

local function pop(heap, n, score)
  local top = heap[1]
  local last = heap[n]
  heap[n] = nil
  n = n - 1
  if n == 0 then return top, 0 end
  local ls = score[last]
  local i = 1
  while true do
    local l = 2 * i
    if l > n then break end
    local r = l + 1
    local c = heap[l]
    local cs = score[c]
    if r <= n then
      local rc = heap[r]
      local rs = score[rc]
      if rs < cs or (rs == cs and rc < c) then c, cs, l = rc, rs, r end
    end
    if ls < cs or (ls == cs and last < c) then break end
    heap[i] = c
    i = l
  end
  heap[i] = last
  return top, n
end

local REFUSED, OPEN, CLOSED = 0, 1, 2

local DX, DY, STEP = {}, {}, {}
for i, d in ipairs(DIRECTIONS) do
  DX[i], DY[i] = d.dx, d.dy
  STEP[i] = (d.dx ~= 0 and d.dy ~= 0) and 14 or 10
end

function M.findPath(world, blocked, from, to)
  if type(world) ~= "table" or type(from) ~= "table" or type(to) ~= "table" then return nil end
  if not (whole(from.x) and whole(from.y) and whole(from.z) and whole(to.x) and whole(to.y) and whole(to.z)) then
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
  -- the search never gets farther than MAX_NODES steps from the start.
  local span = M.MAX_NODES + 2
  local width = 2 * span + 1
  local ox, oy = from.x - span, from.y - span
  local isFloorChange = path.isFloorChangeTile
  -- mark: nil not looked at, REFUSED, OPEN (enterable), CLOSED.
  local costOf, mark = {}, {}
  local X, Y, C, P, F = { from.x }, { from.y }, { 0 }, { 0 }, { max(abs(tx - from.x), abs(ty - from.y)) * 10 }
  local heap, open, entries = { 1 }, 1, 1
  costOf[(from.x - ox) * width + (from.y - oy)] = 0
  local expanded, limit = 0, M.MAX_NODES
  while open > 0 and expanded < limit do
    local id
    id, open = pop(heap, open, F)
    local x, y = X[id], Y[id]
    local key = (x - ox) * width + (y - oy)
    if mark[key] ~= CLOSED then
      mark[key] = CLOSED
      expanded = expanded + 1
      if x == tx and y == ty then
        local count, n = 0, id
        while P[n] ~= 0 do count, n = count + 1, P[n] end
        local out = util.array({})
        n = id
        for i = count, 1, -1 do
          local p = P[n]
          out[i] = { dx = X[n] - X[p], dy = Y[n] - Y[p] }
          n = p
        end
        return out
      end
      local cost = C[id]
      for d = 1, 8 do
        local nx, ny = x + DX[d], y + DY[d]
        local nkey = (nx - ox) * width + (ny - oy)
        local m = mark[nkey]
        if m == nil then
          m = (isWalkable(nx, ny, z) and not (blocked and blocked(nx, ny, z))
            and ((nx == tx and ny == ty) or not isFloorChange(world, nx, ny, z))) and OPEN or REFUSED
          mark[nkey] = m
        end
        if m == OPEN then
          local c = cost + STEP[d]
          local known = costOf[nkey]
          if known == nil or c < known then
            costOf[nkey] = c
            entries = entries + 1
            X[entries], Y[entries], C[entries], P[entries] = nx, ny, c, id
            local hx, hy = tx - nx, ty - ny
            if hx < 0 then hx = -hx end
            if hy < 0 then hy = -hy end
            F[entries] = c + (hx > hy and hx or hy) * 10
            open = push(heap, open, F, entries)
          end
        end
      end
    end
  end
  return nil
end

return M
