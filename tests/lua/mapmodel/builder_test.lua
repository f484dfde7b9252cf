local test = require("test")
local mapmodel = require("support.mapmodel")

local function builder(opts)
  mapmodel.load(test)
  return require("core.map.builder").createMapBuilder(opts)
end

return {
  ["rooms, grounds and the built document"] = function()
    local b = builder({ name = "sala" })
    b.room(6, 4, 12, 10, 7, { ground = "stone", wall = "stone" })
    local doc = b.build()
    local tiles = doc.floors[1].tiles
    test.eq(#tiles, 49)
    local walls = 0
    for _, t in ipairs(tiles) do
      if t.items then
        test.eq(t.items, { { wall = "stone" } })
        walls = walls + 1
      end
    end
    test.eq(walls, 24)
    test.eq({ tiles[1].x, tiles[1].y, tiles[2].x, tiles[8].y }, { 6, 4, 7, 5 }, "sorted by row, then column")
    test.eq({ doc.name, doc.spawns, doc.start }, { "sala", nil, nil })
    require("core.map.format").validateMap(doc)
    test.eq(test.native.toJson(builder().build()), "{\"floors\":[],\"format\":\"tarnwick.map\",\"name\":\"map\",\"version\":2}")
  end,

  ["operations"] = function()
    local b = builder()
    local attrs = { count = 2, text = "olá" }
    local same = b.ground(1, 1, 7, "grass").ground(1, 1, 7, "dirt", { rotation = 5, passage = "open", groundVariant = 0 })
      .item(1, 1, 7, "crate").item(1, 1, 7, "sign", attrs).wall(2, 1, 7, "cave")
      .stairs(3, 3, 6, "stairs-up", 1, 0, { dx = 0, dy = -1 }, -1).stairs(4, 4, 6, "stairs-down")
      .fill(0, 0, 1, 0, 8, "grass").fill(3, 0, 2, 0, 8, "grass")
      .wallRect(0, 5, 2, 7, 7, "stone")
      .spawn(1, 1, 7, "rat", 2).spawn(2, 2, 7, "wolf").playerStart(1, 2, 7, 4)
    test.expect(same == b, "operations chain")
    attrs.count = 9
    b.tile(9, 9, 7).ground = "stone"
    b.item(9, 9, 7, "crate").clear(9, 9, 7, { ground = "grass" })
    local doc = b.build({ name = "outro", meta = { v = 1 } })
    local function at(z, x, y)
      for _, f in ipairs(doc.floors) do
        if f.z == z then for _, t in ipairs(f.tiles) do if t.x == x and t.y == y then return t end end end
      end
    end
    test.eq(at(7, 1, 1), { x = 1, y = 1, ground = "dirt", rotation = 1, passage = "open", groundVariant = 0,
      items = { "crate", { id = "sign", count = 2, text = "olá" } } }, "last ground wins, attributes copied")
    test.eq(at(7, 2, 1), { x = 2, y = 1, items = { { wall = "cave" } } })
    test.eq(at(6, 3, 3), { x = 3, y = 3, ground = "stairs-up", exit = { dx = 1, dy = 0 }, exitUp = { dx = 0, dy = -1 }, rotation = 3 })
    test.eq(at(6, 4, 4), { x = 4, y = 4, ground = "stairs-down" })
    test.eq(at(7, 9, 9), { x = 9, y = 9, ground = "grass" })
    test.eq(#doc.floors[3].tiles, 2, "one filled row")
    test.eq({ doc.floors[1].z, doc.floors[2].z, doc.floors[3].z }, { 6, 7, 8 })
    test.eq(at(8, 2, 0), nil, "a reversed rectangle is empty")
    test.eq(at(7, 1, 6), nil, "the ring is hollow")
    test.eq(doc.spawns, { { x = 1, y = 1, z = 7, kind = "rat", dir = 2 }, { x = 2, y = 2, z = 7, kind = "wolf" } })
    test.eq({ doc.start, doc.name, doc.meta }, { { x = 1, y = 2, z = 7, dir = 4 }, "outro", { v = 1 } })
    require("core.map.format").validateMap(doc)
  end,

  ["positions must be integers"] = function()
    local b = builder()
    test.fails(function() b.ground(1.5, 0, 7, "grass") end, "construtor: posição inválida (1.5,0,z7)")
    test.fails(function() b.fill(0, 0, math.huge, 3, 7, "grass") end, "construtor: posição inválida (inf,3,z7)")
    test.fails(function() b.spawn(0, 0, nil, "rat") end, "construtor: posição inválida (0,0,znil)")
  end,
}
