-- The offline presentation over the real session facade.
local test = require("test")
local session = require("core.session")

return {
  ["session tiles are the live list, describeWorld a copy"] = function()
    test.fails(session.tiles, "Carregue o mapa antes de avançar a simulação")
    session.load({ map = test.fixtureJson("fixtures/session/realm_small.json"), nativeCombat = true,
      progression = true })
    local live = session.tiles()
    test.expect(live == session.active().realm.world.values(), "the world's own list")
    test.expect(live == session.tiles(), "no copy per call")
    local copy = session.describeWorld()
    test.expect(copy ~= live and copy[1] ~= live[1], "describeWorld copies")
    test.eq(copy, live)
  end,
}
