-- Named states of view.app for pixel tests and screenshots: scene(boot, options) loads the
-- app with the boot object, plays options.name and answers the frame of the following step.
--   login        the empty form, the account field focused
--   submitted    the empty form after Enter: both validation messages
--   characters   logged in, 8 characters, the third selected
--   connecting   a ticket accepted, before the first world state
local util = require("core.util")
local app = require("view.app")

local M = {}

local function characters(n)
  local list = {}
  for i = 1, n do
    list[i] = { id = i, name = "Heroi " .. i, level = 10 + i, world = "Brisa", lastPlayed = "ontem" }
  end
  return util.array(list)
end

local function replyTo(path, status, body)
  -- The app numbers its requests from 1 in the order below.
  local ids = { ["/v1/sessions"] = 1, ["/v1/characters"] = 2, ["/v1/worlds"] = 3, ["/v1/tickets"] = 4 }
  app.input({ type = "response", id = ids[path], status = status, body = body })
end

local PLAYS = {
  login = function() end,
  submitted = function() app.input({ type = "key", key = "enter" }) end,
  characters = function()
    app.input({ type = "text", text = "ana" })
    app.input({ type = "key", key = "tab" })
    app.input({ type = "text", text = "segredo" })
    app.input({ type = "key", key = "enter" })
    replyTo("/v1/sessions", 200, { token = "tok" })
    replyTo("/v1/characters", 200, characters(8))
    replyTo("/v1/worlds", 200, util.array({ { name = "Brisa" } }))
    app.input({ type = "key", key = "down" })
    app.input({ type = "key", key = "down" })
  end,
}
PLAYS.connecting = function()
  PLAYS.characters()
  app.input({ type = "key", key = "enter" })
  replyTo("/v1/tickets", 200, { ticket = "t", world = { name = "Brisa", fingerprint = "ab" } })
end

function M.scene(boot, options)
  local window = { width = options.width or 960, height = options.height or 704, density = options.density or 1 }
  boot.window = window
  app.load(boot)
  local step = { elapsedMs = 16, intent = { dx = 0, dy = 0 }, window = window, pointer = options.pointer }
  app.step(step)
  PLAYS[options.name]()
  step.elapsedMs = 0
  return app.step(step)
end

return M
