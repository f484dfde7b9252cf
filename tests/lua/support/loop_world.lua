-- A loopback world server for an online game of support.app_driver: the real core.realm_host
-- in a script host of its own on the same map. The game's "command" ops go to its command and
-- "input" ops to its intent; each tick's view crosses the boundary and comes back through
-- view.app receiveWorld as a "world" "state" event, as the world connection delivers it.
local test = require("test")
local driver = require("support.app_driver")
local app = require("view.app")

local M = {}

M.MAP = "fixtures/ingame/corridor.json"
M.ID = "hero-1"
M.TICK_MS = 100

-- Logs in, enters the first character ("Heroi1") and answers its ticket; the realm host has
-- that character joined. `character` adds fields to the joined save. The first state is handed
-- in unless `connecting`. `map` is a map document in place of M.MAP.
function M.connect(character, connecting, map)
  map = map or test.fixtureJson(M.MAP)
  local d = driver.loggedIn(3, { map = map })
  d.key("enter")
  d.reply(d.find("POST", "/v1/tickets").id, 200, { ticket = "t-1", character = "Heroi1",
    world = { name = "Brisa", host = "127.0.0.1", port = 7173, fingerprint = "ab" } })

  local h = test.host()
  local function call(fn, ...) return h.call("core.realm_host", fn, ...) end
  call("create", { map = map, seed = 1 })
  local save = { name = "Heroi1" }
  for k, v in pairs(character or {}) do save[k] = v end
  call("join", M.ID, save)

  local w = { driver = d, call = call, ops = {}, sent = 0 }

  -- Carries out the ops queued since the last call, in order, and keeps them in `ops`.
  function w.deliver()
    while w.sent < #d.world do
      w.sent = w.sent + 1
      local op = d.world[w.sent]
      if op.op == "input" then
        call("intent", M.ID, op.dx, op.dy)
        w.ops[#w.ops + 1] = op
      elseif op.op == "command" then
        call("command", M.ID, op.command)
        w.ops[#w.ops + 1] = op
      end
    end
  end

  -- One server tick: ops delivered, the realm stepped, this player's view handed in.
  function w.tick(ms)
    w.deliver()
    local views = call("tick", ms or M.TICK_MS)
    w.view = views[M.ID]
    d.world_event({ event = "state", state = w.view })
    return w.view
  end

  -- A client step with a held direction (the keyboard's intent), then its ops delivered.
  function w.step(dx, dy, ms)
    d.drawn = d.keep(app.step({ elapsedMs = ms or 16, intent = { dx = dx or 0, dy = dy or 0 }, window = d.window }))
    w.deliver()
    return d.drawn
  end

  -- The ops of one kind (and command type) seen so far.
  function w.seen(kind, commandType)
    local out = {}
    for _, op in ipairs(w.ops) do
      if op.op == kind and (commandType == nil or op.command.type == commandType) then out[#out + 1] = op end
    end
    return out
  end

  -- Ticks until `done(view)` holds, at most `limit` ticks; the view that satisfied it.
  function w.until_(done, limit)
    for _ = 1, limit or 100 do
      local view = w.tick()
      if done(view) then return view end
    end
    return nil
  end

  if not connecting then
    w.tick()
    test.expect(type(w.view) == "table" and d.step(), "first state")
  end
  return w
end

-- The pointer fields of a click on the tile (dx, dy) from the player: world canvas points.
function M.tileClick(dx, dy, button, ctrl)
  local geometry = require("view.geometry")
  return { type = "pointer", phase = "down", id = 0, button = button or "left", x = 480, y = 250,
    ctrl = ctrl == true, worldX = geometry.WIDTH // 2 + dx * geometry.TILE,
    worldY = geometry.HEIGHT // 2 + dy * geometry.TILE }
end

return M
