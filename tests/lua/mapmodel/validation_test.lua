local test = require("test")
local util = require("core.util")
local mapmodel = require("support.mapmodel")

local A = util.array

local function minimal()
  return {
    format = "tarnwick.map", version = 2, name = "t",
    floors = A({ { z = 7, tiles = A({ { x = 0, y = 0, ground = "grass", items = A({ "crate" }) } }) } }),
  }
end

local function tile(doc) return doc.floors[1].tiles[1] end
local T = "tile (0,0,z7): "

-- Each row: a patch of the minimal document and the exact message it must raise.
local CASES = {
  { "not an object", function() return A({}) end, "mapa: objeto esperado" },
  { "format", function(d) d.format = "x.map" end, "mapa: format \"x.map\" inválido (esperado \"tarnwick.map\")" },
  { "version", function(d) d.version = 3 end, "mapa: version 3 não suportada (esperado 2)" },
  { "version as text", function(d) d.version = "2" end, "mapa: version 2 não suportada (esperado 2)" },
  { "name", function(d) d.name = 5 end, "mapa: \"name\" deve ser string" },
  { "floors", function(d) d.floors = {} end, "mapa: \"floors\" deve ser array" },
  { "floor object", function(d) d.floors[1] = "x" end, "andar: objeto esperado" },
  { "floor z", function(d) d.floors[1].z = 1.5 end, "andar: \"z\" inteiro obrigatório" },
  { "floor range", function(d) d.floors[1].z = 16 end, "andar z16: fora do intervalo 0..15" },
  { "floor twice", function(d) d.floors[2] = { z = 7.0, tiles = A({}) } end, "andar z7: duplicado" },
  { "floor tiles", function(d) d.floors[1].tiles = {} end, "andar z7: \"tiles\" deve ser array" },
  { "tile object", function(d) d.floors[1].tiles[1] = A({ 1 }) end, "tile: objeto esperado" },
  { "tile x", function(d) tile(d).x = 0.5 end, "tile: \"x\"/\"y\" inteiros obrigatórios" },
  { "tile unsafe y", function(d) tile(d).y = 2 ^ 53 end, "tile: \"x\"/\"y\" inteiros obrigatórios" },
  { "tile twice", function(d) d.floors[1].tiles[2] = { x = 0.0, y = 0 } end, T .. "duplicado" },
  { "ground", function(d) tile(d).ground = "nope" end, T .. "chão \"nope\" não existe no catálogo" },
  { "piece over piece", function(d) tile(d).ground = "pack-floor-dirt-hole"; tile(d).items = A({ "crate", { id = "stairs-up" } }) end,
    T .. "\"stairs-up\" é uma peça de chão — ela É o chão do tile (um chão só)" },
  { "base ground", function(d) tile(d).baseGround = "nope" end, T .. "piso-base \"nope\" não existe no catálogo" },
  { "open", function(d) tile(d).open = 1 end, T .. "\"open\" deve ser booleano" },
  { "groundManual", function(d) tile(d).groundManual = "yes" end, T .. "\"groundManual\" deve ser booleano" },
  { "passage", function(d) tile(d).passage = "ajar" end, T .. "\"passage\" deve ser \"open\" ou \"closed\"" },
  { "groundVariant", function(d) tile(d).groundVariant = -1 end, T .. "\"groundVariant\" deve ser inteiro não negativo" },
  { "rotation", function(d) tile(d).rotation = 4 end, T .. "\"rotation\" deve ser um quarter-turn 0..3" },
  { "exit object", function(d) tile(d).exit = 1 end, T .. "\"exit\": objeto {dx,dy} esperado" },
  { "exit dx", function(d) tile(d).exit = { dx = 0.5, dy = 0 } end, T .. "\"exit\": \"dx\"/\"dy\" inteiros obrigatórios" },
  { "exitUp", function(d) tile(d).exitUp = { dx = 1 } end, T .. "\"exitUp\": \"dx\"/\"dy\" inteiros obrigatórios" },
  { "items", function(d) tile(d).items = { a = 1 } end, T .. "\"items\" deve ser array" },
  { "item", function(d) tile(d).items[1] = 7 end, T .. "item inválido" },
  { "id and wall", function(d) tile(d).items[1] = { id = "crate", wall = false } end, T .. "escolha \"id\" ou \"wall\", não ambos" },
  { "wall type", function(d) tile(d).items[1] = { wall = "glass" } end, T .. "parede \"glass\" não existe no catálogo" },
  { "manual", function(d) tile(d).items[1] = { wall = "stone", manual = 1 } end, T .. "\"manual\" deve ser boolean" },
  { "manual shape", function(d) tile(d).items[1] = { wall = "stone", manual = true } end,
    T .. "parede manual precisa de \"shape\" (horizontal, vertical)" },
  { "no id", function(d) tile(d).items[1] = { count = 1 } end, "item: \"id\" (ou \"wall\") obrigatório" },
  { "unknown item", function(d) tile(d).items[1] = "nope" end, T .. "item \"nope\" não existe no catálogo" },
  { "item exit", function(d) tile(d).items[1] = { id = "ladder", exit = "n" } end,
    T .. "item \"ladder\": \"exit\": objeto {dx,dy} esperado" },
  { "wall exitUp", function(d) tile(d).items[1] = { wall = "stone", exitUp = { dx = 1, dy = "x" } } end,
    T .. "item \"stone\": \"exitUp\": \"dx\"/\"dy\" inteiros obrigatórios" },
  { "item rotation", function(d) tile(d).items[1] = { id = "crate", rotation = -1 } end,
    T .. "item \"crate\": \"rotation\" deve ser um quarter-turn 0..3" },
  { "destination", function(d) tile(d).items[1] = { id = "portal", destination = { x = 1, y = 1, z = 16 } } end,
    T .. "item \"portal\": \"destination\": \"z\" fora do intervalo 0..15" },
  { "actionId", function(d) tile(d).items[1] = { id = "crate", actionId = -1 } end, T .. "\"actionId\" deve ser inteiro não negativo" },
  { "uniqueId", function(d) tile(d).items[1] = { id = "crate", uniqueId = 1.5 } end, T .. "\"uniqueId\" deve ser inteiro não negativo" },
  { "houseId", function(d) tile(d).items[1] = { id = "crate", houseId = "1" } end, T .. "\"houseId\" deve ser inteiro não negativo" },
  { "count 0", function(d) tile(d).items[1] = { id = "crate", count = 0 } end, T .. "\"count\" deve ser inteiro positivo" },
  { "count text", function(d) tile(d).items[1] = { id = "crate", count = "2" } end, T .. "\"count\" deve ser inteiro positivo" },
  { "variant", function(d) tile(d).items[1] = { id = "crate", variant = -2 } end, T .. "\"variant\" deve ser inteiro não negativo" },
  { "text", function(d) tile(d).items[1] = { id = "sign", text = 5 } end, T .. "\"text\" deve ser string" },
  { "dest", function(d) tile(d).items[1] = { id = "portal", dest = { x = 1, y = 1 } } end, T .. "\"dest\": \"z\" fora do intervalo 0..15" },
  { "flipY", function(d) tile(d).items[1] = { wall = "stone", flipY = 0 } end, T .. "\"flipY\" deve ser boolean" },
  { "start table", function(d) d.start = 5 end, "start: objeto {x,y,z} esperado" },
  { "start position", function(d) d.start = A({ 1, 2, 3 }) end, "start: posição esperada" },
  { "start xy", function(d) d.start = { x = "1", y = 2, z = 7 } end, "start: \"x\"/\"y\" inteiros obrigatórios" },
  { "start z", function(d) d.start = { x = 1, y = 2, z = 7.5 } end, "start: \"z\" fora do intervalo 0..15" },
  { "start dir", function(d) d.start = { x = 1, y = 2, z = 7, dir = 8 } end, "start: \"dir\" deve ser uma das 8 direções (0–7)" },
  { "spawns", function(d) d.spawns = { kind = "rat" } end, "mapa: \"spawns\" deve ser array" },
  { "spawn object", function(d) d.spawns = A({ "rat" }) end, "spawn[0]: objeto esperado" },
  { "spawn dir", function(d) d.spawns = A({ { x = 1, y = 1, z = 7, kind = "rat", dir = -1 } }) end,
    "spawn[0]: \"dir\" deve ser uma das 8 direções (0–7)" },
  { "spawn kind", function(d) d.spawns = A({ { x = 1, y = 1, z = 7, kind = "" } }) end, "spawn[0]: \"kind\" obrigatório" },
  { "spawn unknown kind", function(d) d.spawns = A({ { x = 1, y = 1, z = 7, kind = "ghost" } }) end,
    "spawn[0]: criatura \"ghost\" não existe no catálogo" },
  { "spawn twice", function(d) d.spawns = A({ { x = 1, y = 1, z = 7, kind = "rat" }, { x = 1.0, y = 1, z = 7, kind = "wolf" } }) end,
    "spawn[1]: posição de criatura duplicada" },
  { "spawn radius", function(d) d.spawns = A({ { x = 1, y = 1, z = 7, kind = "rat", radius = -1 } }) end,
    "spawn[0]: \"radius\" deve ser >= 0" },
  { "spawn respawn", function(d) d.spawns = A({ { x = 1, y = 1, z = 7, kind = "hero", respawnSeconds = 0 } }) end,
    "spawn[0]: \"respawnSeconds\" deve ser > 0" },
  { "quests", function(d) d.quests = "q" end, "mapa: \"quests\" deve ser array" },
  { "quest object", function(d) d.quests = A({ 1 }) end, "quest[0]: objeto esperado" },
  { "quest id", function(d) d.quests = A({ { name = "n", x = 1, y = 1, z = 7 } }) end, "quest[0]: \"id\" obrigatório" },
  { "quest id twice", function(d) d.quests = A({ { id = "a", name = "n", x = 1, y = 1, z = 7 }, { id = "a", name = "m", x = 2, y = 1, z = 7 } }) end,
    "quest[1]: id \"a\" duplicado" },
  { "quest name", function(d) d.quests = A({ { id = "a", x = 1, y = 1, z = 7 } }) end, "quest[0]: \"name\" obrigatório" },
  { "quest position", function(d) d.quests = A({ { id = "a", name = "n", x = 1, z = 7 } }) end, "quest[0]: \"x\"/\"y\" inteiros obrigatórios" },
  { "quest actionId", function(d) d.quests = A({ { id = "a", name = "n", x = 1, y = 1, z = 7, actionId = -1 } }) end,
    "quest[0]: \"actionId\" inteiro não negativo obrigatório" },
  { "quest description", function(d) d.quests = A({ { id = "a", name = "n", x = 1, y = 1, z = 7, description = {} } }) end,
    "quest[0]: \"description\" deve ser string" },
}

local function messageOf(fn)
  local msg = test.fails(fn)
  return (msg:gsub("^[^:]*:%d+: ", ""))
end

return {
  ["every check raises its message"] = function()
    local format = mapmodel.load(test)
    test.eq(format.validateMap(minimal()) ~= nil, true, "the minimal document passes")
    for _, c in ipairs(CASES) do
      local doc = minimal()
      local replaced = c[2](doc)
      local target = replaced or doc
      test.eq(messageOf(function() format.validateMap(target) end), c[3], c[1])
    end
  end,

  ["the first failure wins"] = function()
    local format = mapmodel.load(test)
    local doc = minimal()
    tile(doc).passage = "ajar"
    tile(doc).ground = "nope"
    doc.start = 5
    test.eq(messageOf(function() format.validateMap(doc) end), T .. "chão \"nope\" não existe no catálogo")
    local later = minimal()
    later.floors[2] = { z = 8, tiles = A({ { x = 1, y = 1, ground = "nope" } }) }
    tile(later).items[1] = "nope"
    test.eq(messageOf(function() format.validateMap(later) end), T .. "item \"nope\" não existe no catálogo")
  end,

  ["documents that pass"] = function()
    local format = mapmodel.load(test)
    local passing = {
      { "older tag", function(d) d.format = "brisel.map" end },
      { "same x,y on two floors", function(d) d.floors[2] = { z = 8, tiles = A({ { x = 0, y = 0, ground = "grass" } }) } end },
      { "variant 0", function(d) tile(d).items[1] = { id = "crate", variant = 0, count = 1 } end },
      { "former ground", function(d) tile(d).ground = "old-pit"; tile(d).baseGround = "ladder" end },
      { "empty floors", function(d) d.floors = A({}) end },
      { "whole floats", function(d) tile(d).x = 3.0; d.start = { x = 1.0, y = 2, z = 7.0, dir = 4.0 } end },
      { "hero spawn", function(d) d.spawns = A({ { x = 1, y = 1, z = 7, kind = "hero", radius = 0 } }) end },
      { "manual wall", function(d) tile(d).items[1] = { wall = "stone", manual = true, shape = "vertical", flipX = true } end },
      { "no items", function(d) tile(d).items = nil end },
      { "piece stacked as an item", function(d) tile(d).items = A({ { id = "pack-floor-dirt-hole", rotation = 1 } }) end },
    }
    for _, c in ipairs(passing) do
      local doc = minimal()
      c[2](doc)
      test.expect(format.validateMap(doc) == doc, c[1])
    end
  end,

  ["validation through the host boundary"] = function()
    local h = test.host(test.fixtureJson("fixtures/mapmodel/catalog.json"))
    local doc = test.fixtureJson("fixtures/mapmodel/small.json")
    test.eq(h.call("core.map.validation", "validateMap", doc).name, "small")
    doc.floors[1].tiles[2].x = doc.floors[1].tiles[1].x
    doc.floors[1].tiles[2].y = doc.floors[1].tiles[1].y
    test.fails(function() h.call("core.map.validation", "validateMap", doc) end, "tile (0,0,z7): duplicado")
    test.fails(function() h.call("core.map.validation", "validateMap", { format = "tarnwick.map", version = 2, floors = {} }) end,
      "mapa: \"floors\" deve ser array")
  end,
}
