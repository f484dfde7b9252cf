-- An online game against the loopback world: its ops act in a real realm and the effects come
-- back with the next states.
local test = require("test")
local driver = require("support.app_driver")
local loop = require("support.loop_world")

local function inputs(w)
  local out = {}
  for _, op in ipairs(w.seen("input")) do
    test.eq(math.type(op.dx), "integer", "dx is an integer")
    test.eq(math.type(op.dy), "integer", "dy is an integer")
    out[#out + 1] = { op.dx, op.dy }
  end
  return out
end

return {
  ["a held direction walks the player with one input op each way"] = function()
    local w = loop.connect()
    local x = w.view.player.x
    for _ = 1, 3 do w.step(1, 0) end
    for _ = 1, 5 do w.tick() end
    test.expect(w.view.player.x > x, "the realm player walked east")
    for _ = 1, 3 do w.step(0, 0) end
    test.eq(inputs(w), { { 1, 0 }, { 0, 0 } })
    local stopped = w.tick().player.x
    for _ = 1, 5 do w.tick() end
    test.eq(w.view.player.x, stopped, "released, the player stays")
  end,

  ["a direction held while connecting goes out with the first state"] = function()
    local w = loop.connect(nil, true)
    w.step(1, 0)
    test.eq(inputs(w), {}, "nothing before a state")
    w.tick()
    w.step(1, 0)
    test.eq(inputs(w), { { 1, 0 } })
  end,

  ["the chat focus stops a held direction and leaving it resumes"] = function()
    local w = loop.connect()
    w.step(1, 0)
    w.driver.key("enter")
    w.step(1, 0)
    w.driver.key("escape")
    w.step(1, 0)
    test.eq(inputs(w), { { 1, 0 }, { 0, 0 }, { 1, 0 } })
  end,

  ["clicks and keys reach the realm as commands and their effects come back"] = function()
    local w = loop.connect()
    local d = w.driver
    local start = w.view.player.x
    d.input(loop.tileClick(5, 0))
    w.deliver()
    test.eq(#w.seen("command", "walkTo"), 1, "walkTo sent")
    test.expect(w.until_(function(v) return v.player.x == start + 5 end, 60), "walked five tiles east")

    d.key("t")
    d.step()
    d.click("Atacar")
    w.deliver()
    local select = w.seen("command", "select")
    test.eq(#select, 1, "attack nearest sends select")
    local view = w.tick()
    test.eq(view.targetId, select[1].command.id, "the realm took the target")
    d.step()
    test.expect(driver.shows(d.step(), "Rato"), "the target card names the rat")

    local before = #w.ops
    d.key("l")
    w.deliver()
    test.eq(#w.ops, before, "light sends nothing")

    d.key("escape")
    w.deliver()
    test.eq(#w.seen("command", "cancelTarget"), 1, "escape with a target cancels it")
    test.eq(w.tick().targetId, nil, "no target left")
  end,
}
