local test = require("test")
local util = require("core.util")

return {
  ["fixtures come as text and as marked JSON"] = function()
    test.eq(test.fixture("fixtures/spine/text.txt"), "linha um\nação\n")
    local doc = test.fixtureJson("fixtures/spine/doc.json")
    test.eq(doc.list[1], 3 - 2)
    test.eq(doc.list[3], 3)
    test.eq(util.isArray(doc.list), true)
    test.eq(util.isArray(doc.empty), false)
    test.eq(test.native.toJson(doc.empty), "{}")
    test.eq(math.type(doc.n), "float")
    test.fails(function() test.fixture("../CMakeLists.txt") end, "fora de tests/")
    test.fails(function() test.fixture("fixtures/spine/missing.txt") end, "missing.txt")
  end,

  ["eq compares content and names the first difference"] = function()
    test.eq({ a = { 1, 2 }, b = "x" }, util.object({ b = "x", a = util.array({ 1, 2 }) }))
    local msg = test.fails(function() test.eq({ a = { 1, 2 } }, { a = { 1, 3 } }, "lista") end, "lista")
    test.expect(msg:find("$.a[2]", 1, true), msg)
    test.expect(msg:find("got 2, want 3", 1, true), msg)
    test.fails(function() test.expect(false, "falhou aqui") end, "falhou aqui")
    test.fails(function() test.fails(function() end, "x") end, "expected an error")
  end,

  ["a host with another assets document calls through the boundary"] = function()
    local h = test.host({ catalog = { grounds = {} }, order = {}, borderTables = {}, tokens = {} })
    -- The argument crosses as an object, so its key 1 arrives as the text "1".
    test.eq(h.call("core.util", "keys", { b = 1, a = 2, [1] = 0 }), { "1", "a", "b" })
    test.fails(function() h.call("no.such.module", "f") end, "Módulo do núcleo não registrado: no.such.module")
    test.fails(function() h.call("core.util", "keys", nil) end, "Argumento null não é ausência")
    test.fails(function() h.call("core.util", "keys", { f = print }) end, "A fronteira aceita dados")
  end,

  ["toJson is the boundary's compact text"] = function()
    test.eq(test.native.toJson({ b = 1.5, a = util.array({ 1, "é" }) }), '{"a":[1,"é"],"b":1.5}')
    test.fails(function() test.native.toJson({ 0 / 0 }) end, "Número Lua não finito")
  end,
}
