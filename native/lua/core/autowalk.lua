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

-- Open list: a binary heap ordered by score, then by entry sequence, so the
-- picks equal those of a full scan for the smallest score, first entered.
local function before(a, b)
  if a.score ~= b.score then return a.score < b.score end
  return a.seq < b.seq
end

local function push(heap, entry)
  local i = #heap + 1
  heap[i] = entry
  while i > 1 do
    local parent = i // 2
    if before(heap[i], heap[parent]) then
      heap[i], heap[parent] = heap[parent], heap[i]
      i = parent
    else
      break
    end
  end
end

local function pop(heap)
  local n = #heap
  local top = heap[1]
  heap[1] = heap[n]
  heap[n] = nil
  n = n - 1
  local i = 1
  while true do
    local l, r, m = 2 * i, 2 * i + 1, i
    if l <= n and before(heap[l], heap[m]) then m = l end
    if r <= n and before(heap[r], heap[m]) then m = r end
    if m == i then break end
    heap[i], heap[m] = heap[m], heap[i]
    i = m
  end
  return top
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
  if not world.isWalkable(tx, ty, z) then return nil end
  if type(blocked) ~= "function" then blocked = nil end
  -- A creature on the target can never be stepped past; no search needed.
  if blocked and blocked(tx, ty, z) then return nil end

  -- Node keys are whole coordinates packed into one number: the search stays
  -- within MAX_NODES steps of a start whose coordinates are whole.
  local span = 2 * (M.MAX_NODES + 2)
  local function keyOf(x, y) return (x - from.x + span) * (2 * span + 1) + (y - from.y + span) end

  local cost, closed, entering = {}, {}, {}
  local heap, seq = {}, 0
  local startKey = keyOf(from.x, from.y)
  cost[startKey] = 0
  push(heap, { x = from.x, y = from.y, cost = 0, score = max(abs(tx - from.x), abs(ty - from.y)) * 10, seq = 0 })
  local expanded = 0
  while #heap > 0 and expanded < M.MAX_NODES do
    local node = pop(heap)
    local key = keyOf(node.x, node.y)
    if not closed[key] then
      closed[key] = true
      expanded = expanded + 1
      if node.x == tx and node.y == ty then
        local steps = {}
        local n = node
        while n.parent do
          steps[#steps + 1] = { dx = n.x - n.parent.x, dy = n.y - n.parent.y }
          n = n.parent
        end
        local out = util.array({})
        for i = #steps, 1, -1 do out[#out + 1] = steps[i] end
        return out
      end
      for i = 1, 8 do
        local d = DIRECTIONS[i]
        local nx, ny = node.x + d.dx, node.y + d.dy
        local nkey = keyOf(nx, ny)
        if not closed[nkey] then
          local ok = entering[nkey]
          if ok == nil then
            ok = world.isWalkable(nx, ny, z) and not (blocked and blocked(nx, ny, z))
              and ((nx == tx and ny == ty) or not path.isFloorChangeTile(world, nx, ny, z))
            ok = ok and true or false
            entering[nkey] = ok
          end
          if ok then
            local c = node.cost + ((d.dx ~= 0 and d.dy ~= 0) and M.DIAGONAL_COST or M.NORMAL_COST)
            local known = cost[nkey]
            if known == nil or c < known then
              cost[nkey] = c
              seq = seq + 1
              push(heap, {
                x = nx, y = ny, cost = c, parent = node, seq = seq,
                score = c + max(abs(tx - nx), abs(ty - ny)) * 10,
              })
            end
          end
        end
      end
    end
  end
  return nil
end

return M
