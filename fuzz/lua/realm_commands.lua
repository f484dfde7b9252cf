-- fuzz/lua/realm_commands.lua: the realm_commands target's driver (see fuzz/realm_commands.cpp).
local realm = require("core.realm")
local helpers = require("fuzz.helpers")
local M = {}
local map

local function check(r, ids)
  local live = 0
  for _, id in ipairs(ids) do
    local e = r.player(id).entity
    if math.type(e.health) ~= "integer" or e.health < 0 or e.health > e.maxHealth then
      error("health out of range: " .. tostring(e.health))
    end
    if e.health > 0 then live = live + 1 end
  end
  local held = 0
  for key, P in pairs(r.internal.state.occupancy) do
    if P.key ~= key or not (P.entity.health > 0) then error("occupancy holds a dead or moved player") end
    held = held + 1
  end
  if held ~= live then error("occupancy holds " .. held .. " players, " .. live .. " alive") end
  for _, c in ipairs(r.index.list) do
    if math.type(c.health) ~= "integer" or c.health < 0 or c.health > c.maxHealth then
      error("creature health out of range")
    end
  end
end

function M.run(list)
  map = map or helpers.smallMap()
  if type(list) ~= "table" then return 0 end
  local r = realm.create({ map = map, seed = 7 })
  local ids = { "a", "b" }
  r.join("a", { position = { x = 7, y = 5, z = 7 } })
  r.join("b", { position = { x = 8, y = 10, z = 7 } })
  local ops, state = r.internal.ops, r.internal.state
  local n = 0
  for i = 1, math.min(#list, 64) do
    local entry = list[i]
    local who = type(entry) == "table" and entry.player == 1 and "b" or "a"
    local answer = r.command(who, type(entry) == "table" and entry.command or entry)
    if type(answer) == "table" then
      if answer.ok == false and type(answer.reason) ~= "string" then error("refusal without a reason") end
    elseif type(answer) ~= "boolean" then
      error("answer of type " .. type(answer))
    end
    state.clock = state.clock + 500
    for _, c in ipairs(r.index.list) do
      local target = ops.targetFor(c)
      if c.health > 0 and target and math.max(math.abs(target.x - c.x), math.abs(target.y - c.y)) == 1 then
        ops.monsterAttack(state.clock)(c, target)
      end
    end
    check(r, ids)
    r.view(who, { range = true, tiles = true })
    n = n + 1
  end
  return n
end

return M
