-- core/movement.lua: the step of whoever walks (teleports, stairs, holes, ropes) and the new player.
local util = require("core.util")
local position = require("core.position")
local timing = require("core.movement_timing")
local elements = require("core.map.elements")
local senses = require("core.movement.senses")
local tileRules = require("core.map.tile")

local M = {}

for name, value in pairs(senses) do M[name] = value end
M.DIAGONAL_STEP_FACTOR = timing.DIAGONAL_STEP_FACTOR
M.STEP_ROUND_MS = timing.STEP_ROUND_MS
M.stepCooldownMs = timing.stepCooldownMs
M.FLOOR_Z_STEP = 1

local GROUNDS = elements.GROUNDS

local function sign(n)
  if n > 0 then return 1 elseif n < 0 then return -1 end
  return 0
end

local function exactInteger(v)
  if type(v) ~= "number" then return nil end
  return math.tointeger(v)
end

local function unitStep(v)
  local i = exactInteger(v)
  if i and i >= -1 and i <= 1 then return i end
  return nil
end

local function blocked(ctx, x, y, z)
  return ctx.isBlocked ~= nil and ctx.isBlocked(x, y, z) == true
end

-- A landing: whole coordinates on floors 0..15, a walkable tile, nobody there.
local function free(ctx, x, y, z)
  x, y, z = exactInteger(x), exactInteger(y), exactInteger(z)
  if not (x and y and z) or z < 0 or z > 15 then return nil end
  if not ctx.world.isWalkable(x, y, z) or blocked(ctx, x, y, z) then return nil end
  return x, y, z
end

local function items(tile)
  return type(tile.items) == "table" and tile.items or {}
end

local function itemIndex(tile, id)
  local list = items(tile)
  for i = 1, #list do
    local item = elements.asItem(list[i])
    if type(item) == "table" and item.id == id and not elements.isWall(item) then return i, list[i] end
  end
  return nil
end

-- The floor change of the tile under the walker; origin is where its step began, if any.
local function stairs(ctx, state, opts, origin, tile)
  local fc = senses.floorChange(tile)
  if not fc then return false end

  local groundDef = tile.ground == fc.id and GROUNDS[fc.id] or nil
  local index, item = itemIndex(tile, fc.id)
  local def = groundDef
  if not def and item then def = elements.itemDef(item) end
  if def and def.useOnly and not (type(opts) == "table" and opts.use == true) then return false end

  local x, y, z = free(ctx, state.x + fc.dx, state.y + fc.dy, state.z + senses.zStep(fc.action))
  if not x then return false end

  local world = ctx.world
  if world.openPassage then
    local itemDef = item and elements.itemDef(item)
    if itemDef and itemDef.stepOpen then
      world.openPassage(tile, index - 1)
    elseif groundDef and groundDef.stepOpen then
      world.openPassage(tile, -1)
    end
  end

  local passage = { x = tile.x, y = tile.y, z = tile.z }
  state.x, state.y, state.z = x, y, z
  if fc.dx ~= 0 or fc.dy ~= 0 then
    state.dir = position.dirIndex(sign(fc.dx), sign(fc.dy), state.dir)
  end
  if ctx.onFloorChange then
    ctx.onFloorChange({
      from = origin and { x = origin.x, y = origin.y, z = origin.z } or util.copy(passage),
      passage = passage,
      to = { x = x, y = y, z = z },
      action = fc.action,
      exit = { dx = fc.dx, dy = fc.dy },
      id = fc.id,
    })
  end
  return true
end

function M.followStairs(ctx, state, opts)
  local tile = ctx.world.get(state.x, state.y, state.z)
  if tile == nil then return false end
  return stairs(ctx, state, opts, ctx.origin, tile)
end

local function follow(ctx, state, origin)
  local tile = ctx.world.get(state.x, state.y, state.z)
  if tile == nil then return false end
  local list = tile.items
  local count = type(list) == "table" and #list or 0
  if count > 0 then
    local destination = tileRules.teleportDestination(tile)
    if destination then
      local x, y, z = free(ctx, destination.x, destination.y, destination.z)
      if not x then return false end
      if x == state.x and y == state.y and z == state.z then return false end
      state.x, state.y, state.z = x, y, z
      if ctx.onTeleport then ctx.onTeleport({ x = x, y = y, z = z }) end
      return true
    end
  else
    -- Most tiles change nothing: plain ground and an empty stack.
    local ground = tile.ground ~= nil and GROUNDS[tile.ground] or nil
    if not (ground and senses.isFloorAction(ground.action)) then return false end
  end
  return stairs(ctx, state, nil, origin, tile)
end

function M.followTransition(ctx, state)
  return follow(ctx, state, ctx.origin)
end

-- Facing of each unit step, indexed [dy + 2][dx + 2].
local FACING = { {}, {}, {} }
for i, d in ipairs(position.DIRECTIONS) do FACING[d.dy + 2][d.dx + 2] = i - 1 end

-- The origin goes to the transition directly, so the caller's ctx is never written.
function M.tryMove(ctx, state, dx, dy)
  dx, dy = unitStep(dx), unitStep(dy)
  if not dx or not dy or (dx == 0 and dy == 0) then return false end
  local x, y, z = state.x, state.y, state.z
  state.dir = FACING[dy + 2][dx + 2]
  local tx, ty = x + dx, y + dy
  if not ctx.world.isWalkable(tx, ty, z) or blocked(ctx, tx, ty, z) then return false end
  state.x, state.y = math.tointeger(tx) or tx, math.tointeger(ty) or ty
  if ctx.onMoved then ctx.onMoved() end
  follow(ctx, state, { x = x, y = y, z = z })
  return true
end

function M.createPlayer(start)
  local player = util.assign({}, start)
  if player.dir == nil then player.dir = position.DIR_SOUTH end
  player.cool = 0
  player.movingUntil = 0
  player.stepMs = 110
  return player
end

return M
