-- core/map/validation.lua: validateMap, the one validation gate of map documents.
local util = require("core.util")
local guards = require("core.map.codec.guards")
local elements = require("core.map.elements")
local creatures = require("core.creatures")

local M = {}

M.MAP_FORMAT = "tarnwick.map"
M.MAP_VERSION = 2

local show, isPlainObject = guards.show, guards.isPlainObject
local GROUNDS, WALLS, ITEMS = elements.GROUNDS, elements.WALLS, elements.ITEMS

local MAX_SAFE = 9007199254740991
local mathType, tointeger = math.type, math.tointeger
local isArray = util.isArray
local isGroundPiece = elements.isGroundPiece

-- guards.isPlainObject without the calls for the usual object: a first key that is no
-- number already rules an array out.
local function plainObject(v)
  if type(v) ~= "table" then return false end
  local mt = getmetatable(v)
  if mt then
    if mt.__json_object then return true end
    if mt.__json_array then return false end
  end
  local k = next(v)
  if k ~= nil and mathType(k) == nil then return true end
  return not isArray(v)
end

-- plainObject for a tile: one with an "x" and no metatable has a key that is no number.
local function tileObject(v)
  if type(v) == "table" and getmetatable(v) == nil and v.x ~= nil then return true end
  return plainObject(v)
end

-- util.safeInteger without the calls: the check runs twice per tile.
local function safeInteger(v)
  local kind = mathType(v)
  if kind == "integer" then return v >= -MAX_SAFE and v <= MAX_SAFE end
  return kind == "float" and v == v and v % 1 == 0 and v >= -MAX_SAFE and v <= MAX_SAFE
end

local function knownGround(key)
  return GROUNDS[key] ~= nil or elements.isFormerGround(key)
end

local function isPieceItem(it)
  if elements.isWall(it) then return false end
  local item = elements.asItem(it)
  return type(item) == "table" and elements.isGroundPiece(item.id)
end

local function nonNegative(v)
  return util.safeInteger(v) and v >= 0
end

local COUNTERS = { "actionId", "uniqueId", "houseId", "count", "variant" }
local FLIPS = { "flipX", "flipY" }

-- The tile being checked; its where is only written when a check fails.
local curX, curY, curZ

local function whereOf()
  return "tile (" .. show(curX) .. "," .. show(curY) .. ",z" .. curZ .. ")"
end

local function fail(text)
  error(whereOf() .. text, 2)
end

local function checkItem(it)
  if type(it) == "string" then
    -- {id = it}: only the catalog check can fail
    if ITEMS[it] == nil and not isGroundPiece(it) then
      fail(": item \"" .. it .. "\" não existe no catálogo")
    end
    return
  end
  local item = elements.asItem(it)
  if not plainObject(item) then fail(": item inválido") end
  if item.id ~= nil and item.wall ~= nil then
    fail(": escolha \"id\" ou \"wall\", não ambos")
  end
  local label
  if item.wall ~= nil then
    if WALLS[item.wall] == nil then
      fail(": parede \"" .. show(item.wall) .. "\" não existe no catálogo")
    end
    if item.manual ~= nil and type(item.manual) ~= "boolean" then
      fail(": \"manual\" deve ser boolean")
    end
    if item.manual == true and item.shape ~= "horizontal" and item.shape ~= "vertical" then
      fail(": parede manual precisa de \"shape\" (horizontal, vertical)")
    end
    label = show(item.wall)
  else
    if item.id == nil then error("item: \"id\" (ou \"wall\") obrigatório") end
    -- A ground piece stacked as an item is the older form that normalising turns into the ground.
    if ITEMS[item.id] == nil and not elements.isGroundPiece(item.id) then
      fail(": item \"" .. show(item.id) .. "\" não existe no catálogo")
    end
    label = show(item.id)
  end
  if item.exit ~= nil or item.exitUp ~= nil or item.rotation ~= nil or item.destination ~= nil then
    local itemWhere = whereOf() .. ": item \"" .. label .. "\""
    if item.exit ~= nil then guards.assertExit(item.exit, itemWhere .. ": \"exit\"") end
    if item.exitUp ~= nil then guards.assertExit(item.exitUp, itemWhere .. ": \"exitUp\"") end
    if item.rotation ~= nil then guards.assertRotation(item.rotation, itemWhere) end
    if item.destination ~= nil then
      guards.assertPosition(item.destination, itemWhere .. ": \"destination\"")
    end
  end
  for _, key in ipairs(COUNTERS) do
    local v = item[key]
    if v ~= nil then
      if key == "count" then
        if not (util.safeInteger(v) and v >= 1) then
          fail(": \"count\" deve ser inteiro positivo")
        end
      elseif not nonNegative(v) then
        fail(": \"" .. key .. "\" deve ser inteiro não negativo")
      end
    end
  end
  if item.text ~= nil and type(item.text) ~= "string" then
    fail(": \"text\" deve ser string")
  end
  if item.dest ~= nil then guards.assertPosition(item.dest, whereOf() .. ": \"dest\"") end
  for _, key in ipairs(FLIPS) do
    if item[key] ~= nil and type(item[key]) ~= "boolean" then
      fail(": \"" .. key .. "\" deve ser boolean")
    end
  end
end

local function checkTile(tile)
  local ground = tile.ground
  if ground ~= nil and GROUNDS[ground] == nil and not knownGround(ground) then
    fail(": chão \"" .. show(ground) .. "\" não existe no catálogo")
  end
  if ground ~= nil and type(tile.items) == "table" and isGroundPiece(ground) then
    for i = 1, #tile.items do
      local it = tile.items[i]
      if isPieceItem(it) then
        fail(": \"" .. show(elements.asItem(it).id)
          .. "\" é uma peça de chão — ela É o chão do tile (um chão só)")
      end
    end
  end
  if tile.baseGround ~= nil and not knownGround(tile.baseGround) then
    fail(": piso-base \"" .. show(tile.baseGround) .. "\" não existe no catálogo")
  end
  if tile.open ~= nil and type(tile.open) ~= "boolean" then
    fail(": \"open\" deve ser booleano")
  end
  if tile.groundManual ~= nil and type(tile.groundManual) ~= "boolean" then
    fail(": \"groundManual\" deve ser booleano")
  end
  if tile.passage ~= nil and tile.passage ~= "open" and tile.passage ~= "closed" then
    fail(": \"passage\" deve ser \"open\" ou \"closed\"")
  end
  if tile.groundVariant ~= nil and not nonNegative(tile.groundVariant) then
    fail(": \"groundVariant\" deve ser inteiro não negativo")
  end
  if tile.rotation ~= nil then guards.assertRotation(tile.rotation, whereOf()) end
  if tile.exit ~= nil then guards.assertExit(tile.exit, whereOf() .. ": \"exit\"") end
  if tile.exitUp ~= nil then guards.assertExit(tile.exitUp, whereOf() .. ": \"exitUp\"") end
  local items = tile.items
  if items ~= nil then
    if not isArray(items) then fail(": \"items\" deve ser array") end
    for i = 1, #items do checkItem(items[i]) end
  end
end

local function checkFloors(floors)
  local seenZ = {}
  for f = 1, #floors do
    local floor = floors[f]
    if not isPlainObject(floor) then error("andar: objeto esperado") end
    local z = floor.z
    if not util.integer(z) then error("andar: \"z\" inteiro obrigatório") end
    local zText = show(z)
    if not guards.inZRange(z) then error("andar z" .. zText .. ": fora do intervalo 0..15") end
    z = math.tointeger(z)
    if seenZ[z] then error("andar z" .. zText .. ": duplicado") end
    seenZ[z] = true
    if not util.isArray(floor.tiles) then error("andar z" .. zText .. ": \"tiles\" deve ser array") end
    local seen = {}
    local tiles = floor.tiles
    for t = 1, #tiles do
      local tile = tiles[t]
      if not tileObject(tile) then error("tile: objeto esperado") end
      local x, y = tile.x, tile.y
      local ix, iy
      if mathType(x) == "integer" and mathType(y) == "integer"
        and x >= -MAX_SAFE and x <= MAX_SAFE and y >= -MAX_SAFE and y <= MAX_SAFE then
        ix, iy = x, y
      elseif safeInteger(x) and safeInteger(y) then
        ix, iy = tointeger(x), tointeger(y)
      else
        error("tile: \"x\"/\"y\" inteiros obrigatórios")
      end
      curX, curY, curZ = x, y, zText
      local column = seen[ix]
      if not column then
        column = {}
        seen[ix] = column
      end
      if column[iy] then error(whereOf() .. ": duplicado") end
      column[iy] = true
      checkTile(tile)
    end
  end
end

local function checkSpawns(spawns)
  if not util.isArray(spawns) then error("mapa: \"spawns\" deve ser array") end
  local seen = {}
  for i = 1, #spawns do
    local spawn = spawns[i]
    local where = "spawn[" .. (i - 1) .. "]"
    if type(spawn) ~= "table" then error(where .. ": objeto esperado") end
    guards.assertPosition(spawn, where, { dir = true })
    if type(spawn.kind) ~= "string" or spawn.kind == "" then error(where .. ": \"kind\" obrigatório") end
    if creatures.KINDS[spawn.kind] == nil then
      error(where .. ": criatura \"" .. spawn.kind .. "\" não existe no catálogo")
    end
    local key = show(spawn.x) .. "," .. show(spawn.y) .. "," .. show(spawn.z)
    if seen[key] then error(where .. ": posição de criatura duplicada") end
    seen[key] = true
    if spawn.radius ~= nil and not (util.finite(spawn.radius) and spawn.radius >= 0) then
      error(where .. ": \"radius\" deve ser >= 0")
    end
    if spawn.respawnSeconds ~= nil and not (util.finite(spawn.respawnSeconds) and spawn.respawnSeconds > 0) then
      error(where .. ": \"respawnSeconds\" deve ser > 0")
    end
  end
end

local function checkQuests(quests)
  if not util.isArray(quests) then error("mapa: \"quests\" deve ser array") end
  local seen = {}
  for i = 1, #quests do
    local quest = quests[i]
    local where = "quest[" .. (i - 1) .. "]"
    if type(quest) ~= "table" then error(where .. ": objeto esperado") end
    if type(quest.id) ~= "string" or quest.id == "" then error(where .. ": \"id\" obrigatório") end
    if seen[quest.id] then error(where .. ": id \"" .. quest.id .. "\" duplicado") end
    seen[quest.id] = true
    if type(quest.name) ~= "string" or quest.name == "" then error(where .. ": \"name\" obrigatório") end
    guards.assertPosition(quest, where)
    if quest.actionId ~= nil and not nonNegative(quest.actionId) then
      error(where .. ": \"actionId\" inteiro não negativo obrigatório")
    end
    if quest.description ~= nil and type(quest.description) ~= "string" then
      error(where .. ": \"description\" deve ser string")
    end
  end
end

function M.validateMap(map)
  if not isPlainObject(map) then error("mapa: objeto esperado") end
  if map.format ~= "tarnwick.map" and map.format ~= "brisel.map" then
    error("mapa: format \"" .. show(map.format) .. "\" inválido (esperado \"tarnwick.map\")")
  end
  if map.version ~= M.MAP_VERSION then
    error("mapa: version " .. show(map.version) .. " não suportada (esperado 2)")
  end
  if map.name ~= nil and type(map.name) ~= "string" then error("mapa: \"name\" deve ser string") end
  if not util.isArray(map.floors) then error("mapa: \"floors\" deve ser array") end
  checkFloors(map.floors)
  if map.start ~= nil then
    if type(map.start) ~= "table" then error("start: objeto {x,y,z} esperado") end
    guards.assertPosition(map.start, "start", { dir = true })
  end
  if map.spawns ~= nil then checkSpawns(map.spawns) end
  if map.quests ~= nil then checkQuests(map.quests) end
  return map
end

return M
