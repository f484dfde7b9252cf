-- bench/chat_flood/chat_flood.lua: the offline game with local chat arriving at a fixed rate from
-- a fixed number of distinct speakers standing around the player, one frame per advance.
-- Fixed elapsed time, no clock of its own.
local session = require("core.session")
local app = require("view.app")

local M = {}

local ELAPSED_MS = 1000 / 60
local S = { window = { width = 960, height = 704, density = 1 }, speakers = 1, perSecond = 100, due = 0, sent = 0 }

local function realm() return session.active().realm end

function M.start(width, height, speakers, perSecond)
  S.window = { width = width, height = height, density = 1 }
  S.speakers, S.perSecond, S.due, S.sent = speakers, perSecond, 0, 0
  return app.step({ elapsedMs = ELAPSED_MS, intent = { dx = 0, dy = 0 }, window = S.window })
end

-- The lines due this frame, each from the next speaker in turn, on a tile in the view that
-- follows the speaker (one of 15 x 11), then the step.
function M.advance()
  local R = realm()
  local e = R.player("player").entity
  S.due = S.due + S.perSecond * ELAPSED_MS / 1000
  while S.sent < math.floor(S.due) do
    S.sent = S.sent + 1
    local who = (S.sent - 1) % S.speakers
    local pos = { x = e.x - 7 + (who * 7) % 15, y = e.y - 5 + (who * 5) % 11, z = e.z }
    R.internal.ops.deliverLocal(pos, "say", { from = "Falante " .. who, fromId = "p:" .. (1000 + who),
      source = "player", text = "mensagem " .. S.sent .. " do falante " .. who .. " aqui" }, nil, false)
  end
  return app.step({ elapsedMs = ELAPSED_MS, intent = { dx = 0, dy = 0 }, window = S.window })
end

return M
