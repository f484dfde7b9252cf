-- bench/app_frame_bench.lua: the offline game of view.app set up as a fight: every creature
-- of the map moved within 5 tiles of the player, the player kept alive and on a target.
local util = require("core.util")
local session = require("core.session")
local app = require("view.app")

local M = {}

local last

local function realm() return session.active().realm end

local function near(a, b, r)
  return a.z == b.z and math.max(math.abs(a.x - b.x), math.abs(a.y - b.y)) <= r
end

-- Moves every living creature that strayed more than `r` tiles onto a free walkable tile
-- within 5 of the player.
local function gather(r)
  local R = realm()
  local e = R.player("player").entity
  local moved = 0
  for _, c in ipairs(R.index.list) do
    if c.health > 0 and not near(c, e, r) then
      local done = false
      for radius = 1, 5 do
        for dy = -radius, radius do
          for dx = -radius, radius do
            local x, y = e.x + dx, e.y + dy
            if not done and (math.abs(dx) == radius or math.abs(dy) == radius)
                and R.world.isWalkable(x, y, e.z) and not R.index.atPos(x, y, e.z) then
              done = R.index.moveTo(c, { x = x, y = y, z = e.z })
            end
          end
        end
      end
      if done then moved = moved + 1 end
    end
  end
  return moved
end

function M.arrange()
  gather(-1)
  local count = 0
  for _, c in ipairs(realm().index.list) do
    if c.health > 0 then count = count + 1 end
  end
  return count
end

-- Between frames: health back, a target when none, strays brought back.
function M.keep()
  local R = realm()
  local P = R.player("player")
  P.entity.health = P.entity.maxHealth
  if not P.selected then
    for _, c in ipairs(R.index.list) do
      if c.health > 0 and near(c, P.entity, 6) then
        R.command("player", { type = "select", id = c.id })
        break
      end
    end
  end
  gather(7)
  return true
end

-- Between frames of the idle game: nothing.
function M.idle() return true end

-- One step whose frame is kept, then that same frame again: the boundary's share.
function M.capture(input)
  last = app.step(input)
  return #last.commands
end

function M.again() return last end

-- The busy game: the fight above with the inventory open, 200 chat lines and 6 messages
-- kept on screen. Counts the client snapshots taken and the events they carry.
local client = require("view.client")
local kit = require("view.ui.kit")

local busy = { frames = 0, snapshots = 0, maxSnapshots = 0, events = 0 }
local nextId, clock = 1 << 40, 0

-- Appends an event with a fresh sequence number to `list`.
local function add(list, e)
  e.id, e.clockMs = nextId, clock
  nextId = nextId + 1
  list[#list + 1] = e
  return list
end

local function chatLine(list, i)
  local text = i % 3 == 0 and "alguém viu o rato grande perto da ponte do norte? preciso de ajuda com ele"
    or "oi pessoal " .. i
  add(list, { type = "chat", channel = "local", mode = "say", source = "player", from = "Bia", text = text })
end

local function message(list, i) add(list, { type = "experience_gained", amount = 10 + i }) end

-- One of each kind of event view.app consumes, most of them giving a message.
local MIX = {
  message,
  function(list, i) add(list, { type = "skill_up", skill = "sword", level = 10 + i % 5 }) end,
  function(list) add(list, { type = "items_looted", text = "3 moedas de ouro", rarity = "rare" }) end,
  chatLine,
  function(list) add(list, { type = "look", text = "Você vê um rato." }) end,
  function(list) add(list, { type = "bestiary_tier", species = "rat", name = "Rato", tier = 1 }) end,
  function(list) add(list, { type = "item_dropped", name = "Espada curta" }) end,
  function(list)
    add(list, { type = "creature_moved", from = { x = 1, y = 1, z = 7 }, to = { id = "c", x = 1, y = 2, z = 7 } })
  end,
  function(list) add(list, { type = "items_lost", count = 2 }) end,
  function(list) add(list, { type = "walk_failed" }) end,
}

-- The realm's events for the player, delivered with the next step.
local function pending()
  clock = realm().clock()
  return realm().player("player").events
end

function M.busy(input)
  local take = client.snapshot
  client.snapshot = function()
    local s = take()
    busy.snapshots = busy.snapshots + 1
    busy.events = busy.events + #(s.events or {})
    return s
  end
  app.input({ type = "key", key = "i" })
  local list = pending()
  for i = 1, 200 do chatLine(list, i) end
  for i = 1, 6 do message(list, i) end
  app.step(input)
  busy.snapshots, busy.events = 0, 0
  return true
end

-- Between busy frames: the fight kept up, 6 fresh messages every 120 frames (they show 4 s).
function M.keepBusy()
  M.keep()
  busy.maxSnapshots = math.max(busy.maxSnapshots, busy.snapshots)
  busy.snapshots = 0
  busy.frames = busy.frames + 1
  if busy.frames % 120 == 0 then M.flood(6) end
  return true
end

-- `n` messages, consumed by the next step.
function M.flood(n)
  local list = pending()
  for i = 1, n do message(list, i) end
  return true
end

function M.counters()
  return { maxSnapshots = busy.maxSnapshots, frames = busy.frames,
    eventsPerFrame = busy.frames > 0 and busy.events / busy.frames or 0 }
end

-- The local chat tab's centre in the HUD's registry of the next step, and the registry's size.
function M.target(input)
  local make, reg = kit.widgets, nil
  kit.widgets = function() reg = make() return reg end
  app.step(input)
  kit.widgets = make
  for _, e in ipairs(reg.list) do
    if e.id == "chat:tab:local" then return { x = e.x + e.w / 2, y = e.y + e.h / 2, widgets = #reg.list } end
  end
  error("no chat tab", 0)
end

-- `n` pointer downs (each with its up) at (x, y), routed by view.app.
function M.press(n, x, y)
  for _ = 1, n do
    app.input({ type = "pointer", phase = "down", id = 0, button = "left", x = x, y = y, ctrl = false })
    app.input({ type = "pointer", phase = "up", id = 0, button = "left", x = x, y = y, ctrl = false })
  end
  return true
end

-- The anatomy of a frame: the functions that do its parts wrapped to sum their time (a native
-- clock, bench.clock), handed out and reset by parts after each frame. "app" is all of
-- view.app step, "client" the world's step inside it (realm step and scene build).
local PARTS = { "app", "client", "realm", "scene", "light", "snapshot", "hud", "chat" }
local spent = {}

function M.anatomy()
  local now = require("bench.clock").now
  local function wrap(module, name, part)
    local f = module[name]
    spent[part] = 0
    module[name] = function(...)
      local t = now()
      local a, b = f(...)
      spent[part] = spent[part] + (now() - t)
      return a, b
    end
  end
  wrap(app, "step", "app")
  wrap(client, "step", "client")
  wrap(session, "step", "realm")
  wrap(require("view.scene"), "build", "scene")
  wrap(require("view.light"), "build", "light")
  wrap(client, "snapshot", "snapshot")
  wrap(require("view.ui.hud"), "build", "hud")
  wrap(require("view.ui.chat_panel"), "draw", "chat")
  return true
end

function M.parts()
  local out = {}
  for _, part in ipairs(PARTS) do
    out[part] = spent[part]
    spent[part] = 0
  end
  return out
end

-- An online game's next state, with `n` events of the mix, for deliver.
local state

function M.prepare(n)
  clock = clock + 50
  local events = util.array({})
  for i = 1, n do MIX[(i - 1) % #MIX + 1](events, i) end
  state = { clockMs = clock, player = { x = 5, y = 5, z = 7, health = 100, maxHealth = 100 }, events = events }
  return true
end

-- Stage 1 only the client's receive, 2 that and a snapshot, 3 all of view.app's handling.
function M.deliver(stage)
  if stage == 3 then
    app.receiveWorld({ { type = "world", event = "state", state = state } })
  else
    client.receive(state, true)
    if stage == 2 then client.snapshot() end
  end
  return true
end

return M
