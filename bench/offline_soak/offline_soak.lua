-- bench/offline_soak/offline_soak.lua: the offline game through view.app played for as long as
-- it is asked, one frame per advance, in a round of 60 game seconds repeated: a walk round a
-- square, the fight of the frame bench with a kill every 100 frames, looting the nearest corpse,
-- the inventory open and closed, and chat lines typed and sent (each its own text). Fixed
-- elapsed time (1/fps a frame), no clock of its own.
local session = require("core.session")
local fight = require("bench.app_frame")
local app = require("view.app")

local M = {}

local FPS = 60
local ELAPSED_MS = 1000 / FPS
local WINDOW = { width = 960, height = 704, density = 1 }
local SQUARE = { { dx = 1, dy = 0 }, { dx = 0, dy = 1 }, { dx = -1, dy = 0 }, { dx = 0, dy = -1 } }

local function realm() return session.active().realm end
local function player() return realm().player("player") end

local function step(intent)
  return app.step({ elapsedMs = ELAPSED_MS, intent = intent or { dx = 0, dy = 0 }, window = WINDOW })
end

local function key(name) return app.input({ type = "key", key = name }) end

local function heal()
  local e = player().entity
  e.health = e.maxHealth
end

-- The nearest corpse that still holds items, or nil.
local function nearestCorpse()
  local e, best, bestD = player().entity, nil, nil
  for _, c in ipairs(realm().internal.state.corpses.list) do
    if c.z == e.z and #c.items > 0 then
      local d = math.max(math.abs(c.x - e.x), math.abs(c.y - e.y))
      if not best or d < bestD or (d == bestD and c.id < best.id) then best, bestD = c, d end
    end
  end
  return best
end

local counts = { kills = 0, looted = 0, lines = 0, rounds = 0 }
local corpse

-- Each phase: its seconds in the round and the frame of its k-th call (n calls in all).
local PHASES = {
  { name = "walk", seconds = 10, frame = function(k)
    heal()
    return step(SQUARE[(k - 1) // 30 % #SQUARE + 1])
  end },
  { name = "fight", seconds = 25, frame = function(k)
    if k == 1 then fight.arrange() end
    fight.keep()
    if k % 100 == 1 then
      local id = player().selected
      for _, c in ipairs(realm().index.list) do
        if c.id == id and c.health > 0 then
          c.health = 1
          counts.kills = counts.kills + 1
        end
      end
    end
    return step()
  end },
  { name = "loot", seconds = 5, frame = function(k, n)
    heal()
    if k == 1 then
      corpse = nearestCorpse()
      if corpse then realm().command("player", { type = "openCorpse", corpseId = corpse.id }) end
    elseif corpse and k == n // 2 then
      local r = realm().command("player", { type = "lootAll", corpseId = corpse.id })
      if type(r) == "table" and r.ok then counts.looted = counts.looted + (r.taken or 0) end
    elseif corpse and k == n then
      realm().command("player", { type = "closeCorpse" })
    end
    return step()
  end },
  { name = "inventory", seconds = 5, frame = function(k, n)
    heal()
    if k == 1 or k == n then return key("i") end
    return step()
  end },
  -- a line every second: enter, the text, enter
  { name = "chat", seconds = 15, frame = function(k)
    heal()
    local at = (k - 1) % FPS
    if at == 0 then return key("enter") end
    if at == 1 then
      counts.lines = counts.lines + 1
      return app.input({ type = "text", text = "ola pessoal, linha " .. counts.lines })
    end
    if at == 2 then return key("enter") end
    return step()
  end },
}

local ROUND

-- The frames a game second takes, before the first advance.
function M.start(fps)
  FPS, ELAPSED_MS, ROUND = fps, 1000 / fps, 0
  for _, p in ipairs(PHASES) do
    p.frames = p.seconds * FPS
    ROUND = ROUND + p.frames
  end
  return true
end

-- The frame of the i-th advance (from 1).
function M.advance(i)
  local at = (i - 1) % ROUND
  if at == 0 then counts.rounds = counts.rounds + 1 end
  for _, p in ipairs(PHASES) do
    if at < p.frames then return p.frame(at + 1, p.frames) end
    at = at - p.frames
  end
end

-- What the run went through, for checking the run itself.
function M.summary()
  local e = player().entity
  return { kills = counts.kills, looted = counts.looted, lines = counts.lines, rounds = counts.rounds,
           x = e.x, y = e.y, z = e.z, level = e.level }
end

return M
