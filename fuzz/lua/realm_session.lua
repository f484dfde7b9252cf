-- fuzz/lua/realm_session.lua: the realm_session target's driver (see fuzz/realm_session.cpp).
local session = require("core.session")
local M = {}

local ALLOWED = {
  "Tempo decorrido inválido",
  "Intenção deve ser um deslocamento da grade de oito direções",
  "Comando inválido",
  "Comando desconhecido: ",
}

-- 14 x 14 grass on floor 7 with a door, a campfire, a stone wall and stairs down to a cave
-- floor 8; a rat, a spider and the rat king.
local function sessionMap()
  local seven, eight = {}, {}
  for y = 0, 13 do
    for x = 0, 13 do
      local t = { x = x, y = y, ground = "grass" }
      if x == 12 and y == 12 then t.ground = "stairs-down" end
      if x == 2 and y == 2 then t.items = { "door" } end
      if x == 6 and y == 9 then t.items = { "campfire" } end
      if x == 9 and (y >= 3 and y <= 5) then t.items = { { wall = "stone" } } end
      seven[#seven + 1] = t
      eight[#eight + 1] = { x = x, y = y, ground = (x == 12 and y == 12) and "stairs-up" or "cave" }
    end
  end
  return { format = "tarnwick.map", version = 2, name = "fuzz", start = { x = 4, y = 4, z = 7, dir = 4 },
    floors = { { z = 7, tiles = seven }, { z = 8, tiles = eight } },
    spawns = { { x = 7, y = 4, z = 7, kind = "rat", dir = 4 }, { x = 11, y = 8, z = 7, kind = "spider", dir = 4 },
      { x = 3, y = 10, z = 7, kind = "rat_king", dir = 4 } } }
end

local ODD = { nan = 0 / 0, inf = math.huge, ["-inf"] = -math.huge }
local function odd(v)
  if type(v) == "string" and ODD[v] then return ODD[v] end
  if type(v) == "table" then
    for k, x in pairs(v) do v[k] = odd(x) end
  end
  return v
end

local function check()
  local realm = session.active().realm
  local seen = {}
  local function stand(e)
    if math.type(e.health) ~= "integer" or e.health < 0 or e.health > e.maxHealth then
      error("health out of range: " .. tostring(e.health))
    end
    if e.health > 0 then
      if not realm.world.isWalkable(e.x, e.y, e.z) then error("an entity on an unwalkable tile") end
      local key = e.x .. "," .. e.y .. "," .. e.z
      if seen[key] then error("two entities on " .. key) end
      seen[key] = true
    end
  end
  stand(realm.player("player").entity)
  for _, c in ipairs(realm.index.list) do stand(c) end
end

local function documented(message)
  for _, text in ipairs(ALLOWED) do
    if type(message) == "string" and message:find(text, 1, true) == 1 then return true end
  end
  return false
end

function M.run(list)
  if type(list) ~= "table" then return 0 end
  session.load({ map = sessionMap(), nativeCombat = true, progression = true, seed = 3 })
  local n = 0
  for i = 1, math.min(#list, 64) do
    local entry = odd(list[i])
    local ok, err
    if type(entry) == "table" and entry.command ~= nil then
      ok, err = pcall(session.command, entry.command)
    elseif type(entry) == "table" then
      ok, err = pcall(session.step, { elapsedMs = entry.step, intent = entry.intent })
    else
      ok, err = pcall(session.step, entry)
    end
    if not ok and not documented(err) then error("undocumented error: " .. tostring(err)) end
    check()
    n = n + 1
  end
  return n
end

return M
