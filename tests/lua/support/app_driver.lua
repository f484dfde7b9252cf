-- Drives view.app as the frame loop does: a small boot document, steps with a window, input
-- events, and helpers that find what a frame shows (texts, requests) without coordinates.
local test = require("test")
local util = require("core.util")
local app = require("view.app")

local M = {}

M.BOOT = "fixtures/screens/boot.json"
M.FONT = "fixtures/uikit/font_metrics.json"

function M.boot(extra)
  local doc = test.fixtureJson(M.BOOT)
  doc.font = test.fixtureJson(M.FONT)
  doc.offline = false
  for k, v in pairs(extra or {}) do doc[k] = v end
  return doc
end

-- A driver over a freshly loaded app: every frame it sees is kept in `frames`, and requests
-- and world operations accumulate in order.
function M.new(extra, window)
  local d = { frames = {}, requests = {}, world = {}, window = window or { width = 960, height = 704, density = 1 } }
  local function keep(frame)
    d.frames[#d.frames + 1] = frame
    d.last = frame
    for _, r in ipairs(frame.requests or {}) do d.requests[#d.requests + 1] = r end
    for _, w in ipairs(frame.world or {}) do d.world[#d.world + 1] = w end
    return frame
  end
  d.keep = keep
  keep(app.load(M.boot(extra)))
  function d.step(ms, pointer)
    d.drawn = keep(app.step({ elapsedMs = ms or 16, intent = { dx = 0, dy = 0 }, window = d.window,
      pointer = pointer }))
    return d.drawn
  end
  function d.input(event) return keep(app.input(event)) end
  function d.key(name) return d.input({ type = "key", key = name }) end
  function d.text(text) return d.input({ type = "text", text = text }) end
  function d.reply(id, status, body)
    return d.input({ type = "response", id = id, status = status, body = body })
  end
  function d.fail(id, text) return d.input({ type = "response", id = id, error = text or "recusado" }) end
  function d.world_event(event)
    event.type = "world"
    return d.input(event)
  end
  -- The newest request with this method and path.
  function d.find(method, path)
    for i = #d.requests, 1, -1 do
      local r = d.requests[i]
      if r.method == method and r.path == path then return r end
    end
    return nil
  end
  -- Presses (down, then up) the UI text showing `text` in the last drawn frame; the frame
  -- answered to the down, where the press acts.
  function d.click(text, button)
    local at = M.textAt(d.drawn or d.step(0), text)
    test.expect(at, "no text " .. text .. " on screen")
    local down = d.input({ type = "pointer", phase = "down", id = 0, button = button or "left", x = at.x, y = at.y,
      ctrl = false })
    d.input({ type = "pointer", phase = "up", id = 0, button = "left", x = at.x, y = at.y, ctrl = false })
    return down
  end
  return d
end

-- A point inside the first unshadowed UI text command showing exactly `text`.
function M.textAt(frame, text)
  local ui = frame.ui
  if not ui then return nil end
  for _, c in ipairs(ui.commands) do
    if c.kind == "text" and not c.shadow and c.text == text then return { x = c.x + 1, y = c.y + 1 } end
  end
  return nil
end

function M.texts(frame)
  local out = {}
  for _, c in ipairs(frame.ui and frame.ui.commands or {}) do
    if c.kind == "text" and not c.shadow then out[#out + 1] = c.text end
  end
  return out
end

function M.shows(frame, text) return M.textAt(frame, text) ~= nil end

-- Every number of a value is finite; sizes are not negative.
function M.checkNumbers(value, where)
  where = where or "$"
  if type(value) == "number" then
    test.expect(value == value and value ~= math.huge and value ~= -math.huge, "non-finite number at " .. where)
  elseif type(value) == "table" then
    for k, v in pairs(value) do
      if (k == "w" or k == "h" or k == "width" or k == "height") and type(v) == "number" then
        test.expect(v >= 0, "negative size at " .. where .. "." .. k)
      end
      M.checkNumbers(v, where .. "." .. tostring(k))
    end
  end
end

function M.characters(n)
  local list = {}
  for i = 1, n do
    list[i] = { id = i, name = "Heroi" .. i, level = 10 + i, world = "Brisa", lastPlayed = "ontem" }
  end
  return util.array(list)
end

-- Logs in through the form and answers the session, list and world requests.
function M.loggedIn(count, extra, window)
  local d = M.new(extra, window)
  d.step()
  d.text("ana")
  d.key("tab")
  d.text("segredo")
  d.key("enter")
  d.reply(d.find("POST", "/v1/sessions").id, 200, { token = "tok" })
  d.reply(d.find("GET", "/v1/characters").id, 200, M.characters(count or 8))
  d.reply(d.find("GET", "/v1/worlds").id, 200, util.array({ { name = "Brisa" } }))
  d.step()
  return d
end

return M
