-- The in-game half of view.app over the offline session: realm events become messages, keys
-- and pointers become commands and windows.
local test = require("test")
local util = require("core.util")
local driver = require("support.app_driver")
local client = require("view.client")

local MAP = "fixtures/realm/realm_small.json"

local function offline()
  local d = driver.new({ offline = true, map = test.fixtureJson(MAP) })
  d.step()
  return d
end

local function texts(d) return table.concat(driver.texts(d.step(0)), "\n") end

local function shows(d, text) return texts(d):find(text, 1, true) ~= nil end

return {
  ["the welcome message and the window keys open and escape closes"] = function()
    local d = offline()
    test.expect(shows(d, "Bem-vindo, Aventureiro!"), "welcome")
    for _, case in ipairs({ { "i", "Inventário" }, { "b", "Bestiário" }, { "o", "Amigos" } }) do
      d.key(case[1])
      test.expect(shows(d, case[2]), case[1] .. " opens " .. case[2])
      d.key("escape")
      test.expect(not shows(d, case[2]), "escape closes " .. case[2])
    end
  end,

  ["escape with nothing open and no target opens the settings window"] = function()
    local d = offline()
    d.key("escape")
    test.expect(shows(d, "Configurações"), "escape opens the settings")
    d.key("escape")
    test.expect(not shows(d, "Configurações"), "escape closes them")
    d.key("f10")
    test.expect(shows(d, "Configurações"), "f10 opens them")
  end,

  ["attack nearest selects the rat three tiles away"] = function()
    local d = offline()
    d.key("t")
    d.step()
    d.click("Atacar")
    local snap = client.snapshot()
    test.expect(type(snap.targetId) == "string" and snap.targetId:match("^creature%-") ~= nil, "a creature is the target")
  end,

  ["with the chat focused letters make no shortcut and the line is sent"] = function()
    local d = offline()
    d.key("enter")
    d.text("i")
    d.key("i")
    test.expect(not shows(d, "Inventário"), "no inventory while typing")
    d.text(" oi")
    d.key("enter")
    test.expect(shows(d, "i oi"), "chat line shown")
  end,

  ["f10 while typing drops the focus and opens the settings"] = function()
    local d = offline()
    d.key("enter")
    local frame = d.key("f10")
    test.eq(frame.textInput, false)
    test.expect(shows(d, "Configurações"), "settings open")
  end,

  ["spell keys without a binding do nothing and six is no slot"] = function()
    local d = offline()
    for _, key in ipairs({ "1", "5", "6" }) do d.key(key) end
    test.expect(shows(d, "Bem-vindo, Aventureiro!"), "still running")
  end,

  ["pointers and wheel never raise on hostile input"] = function()
    local d = offline()
    local events = {
      { type = "pointer", phase = "down", id = 0, button = "left", x = 0 / 0, y = 5 },
      { type = "pointer", phase = "down", id = 0, button = "right", x = 480, y = 250, ctrl = true, worldX = 120, worldY = 88 },
      { type = "pointer", phase = "down", id = 0, button = "left", x = 480, y = 250, ctrl = true, worldX = 120, worldY = 88 },
      { type = "pointer", phase = "down", id = 7, button = "touch", x = 480, y = 250, worldX = 1e9, worldY = -1e9 },
      { type = "pointer", phase = "up", id = 7, button = "left", x = 480, y = 250 },
      { type = "wheel", x = 10, y = 600, dy = 1e300 },
      { type = "wheel", x = 10, y = 600, dy = 0 / 0 },
      { type = "text", text = "\255\254" },
      { type = "key", key = "backspace" },
    }
    for _, e in ipairs(events) do
      local frame = d.input(e)
      driver.checkNumbers(frame)
    end
    driver.checkNumbers(d.step())
  end,

  ["ctrl right click opens the context menu at the tile"] = function()
    local d = offline()
    d.input({ type = "pointer", phase = "down", id = 0, button = "right", x = 480, y = 250, ctrl = true,
      worldX = 120, worldY = 88 })
    test.expect(shows(d, "Olhar"), "menu")
    test.expect(shows(d, "Usar"), "use")
    d.input({ type = "pointer", phase = "down", id = 0, button = "left", x = 1, y = 1, ctrl = false })
    test.expect(not shows(d, "Olhar"), "closes on the next down")
  end,

  ["a touch press held still opens the menu and lifting does not walk"] = function()
    local d = offline()
    d.input({ type = "pointer", phase = "down", id = 3, button = "touch", x = 480, y = 250, worldX = 136, worldY = 88 })
    d.step(600)
    test.expect(shows(d, "Andar até aqui"), "long press menu")
    d.input({ type = "pointer", phase = "up", id = 3, button = "left", x = 480, y = 250 })
    test.expect(shows(d, "Andar até aqui"), "menu stays; no walk")
  end,

  ["light cycles the presentation only"] = function()
    local d = offline()
    d.key("l")
    test.expect(shows(d, "Bem-vindo, Aventureiro!"), "running")
    test.eq(client.isRemote(), false)
  end,
}
