-- view.app entering a world and coming back: the connect operation, the connecting frame and
-- the world closing.
local test = require("test")
local util = require("core.util")
local driver = require("support.app_driver")

local CHARS_TITLE = "Escolha seu personagem"

local function paths(requests)
  local out = {}
  for _, r in ipairs(requests or {}) do out[#out + 1] = r.method .. " " .. r.path end
  return out
end

-- The text shows on screen, possibly wrapped over several lines.
local function hasPrefix(frame, text)
  return table.concat(driver.texts(frame), " "):find(text, 1, true) ~= nil
end

return {
  ["a usable ticket connects and shows the connecting frame until a state"] = function()
    local d = driver.loggedIn(3)
    d.key("down")
    d.key("enter")
    local answer = d.reply(d.find("POST", "/v1/tickets").id, 200, { ticket = "t", character = "Ana",
      world = { name = "Brisa", host = "10.0.0.2", port = 7173.0, fingerprint = "AB" } })
    test.eq(answer.world, util.array({ { op = "connect", host = "10.0.0.2", port = 7173, ticket = "t",
      fingerprint = "AB" } }))
    test.eq({ answer.mode, answer.title, answer.textInput }, { "game", "Tarnwick | conectando", false })
    local drawn = d.step()
    test.eq(#drawn.commands, 0)
    test.eq(drawn.ui.commands[1].color, { 11, 13, 18, 255 })
    test.expect(driver.shows(drawn, "Conectando a Brisa..."), "connecting text")
    test.eq(paths(d.step().world), {}, "one connect only")
  end,

  ["closed returns to the list with its text and asks for the list again"] = function()
    for _, case in ipairs({ { "Servidor reiniciando", "Servidor reiniciando" }, { "", "Desconectado do mundo." },
      { 7, "Desconectado do mundo." } }) do
      local d = driver.loggedIn(3)
      d.key("enter")
      d.reply(d.find("POST", "/v1/tickets").id, 200,
        { ticket = "t", world = { name = "Brisa", fingerprint = "ab" } })
      local closed = d.world_event({ event = "closed", message = case[1] })
      test.eq(paths(closed.requests), { "GET /v1/characters", "GET /v1/worlds" })
      test.eq(closed.mode, "menu")
      d.reply(closed.requests[1].id, 200, driver.characters(3))
      local drawn = d.step()
      test.expect(driver.shows(drawn, CHARS_TITLE), "characters screen")
      test.expect(hasPrefix(drawn, case[2]), "status " .. case[2])
    end
  end,

}
