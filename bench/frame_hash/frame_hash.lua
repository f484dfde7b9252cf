-- bench/frame_hash/frame_hash.lua: a fixed run of the offline game through view.app, one
-- frame per advance: walking, a floor change by stairs down and back up, the fight of the
-- frame bench, looting a corpse, the inventory, the spell book and the settings open, night,
-- the doubled window and the touch layout. Fixed elapsed time, no clock of its own.
local session = require("core.session")
local senses = require("core.movement.senses")
local fight = require("bench.app_frame")
local app = require("view.app")

local M = {}

local ELAPSED_MS = 1000 / 60
local SMALL = { width = 960, height = 704, density = 1 }
local LARGE = { width = 1920, height = 1408, density = 2 }
local WALK = { { dx = 1, dy = 0 }, { dx = 0, dy = 1 }, { dx = -1, dy = 0 }, { dx = 0, dy = -1 }, { dx = 1, dy = 1 } }
-- a walk round a square, for the touch layout
local SQUARE = { { dx = -1, dy = 0 }, { dx = 0, dy = -1 }, { dx = 1, dy = 0 }, { dx = 0, dy = 1 } }

local function realm() return session.active().realm end
local function player() return realm().player("player") end

local function step(window, intent, pointer)
  return app.step({ elapsedMs = ELAPSED_MS, intent = intent or { dx = 0, dy = 0 }, window = window,
    pointer = pointer })
end

local function key(name) return app.input({ type = "key", key = name }) end

local function command(input)
  local r = realm().command("player", input)
  if type(r) ~= "table" or not r.ok then
    error(input.type .. " refused: " .. tostring(type(r) == "table" and r.reason), 0)
  end
  return r
end

local function heal()
  local e = player().entity
  e.health = e.maxHealth
end

-- The nearest tiles (within `r`) whose stairs or hole a step on them follows, nearest first,
-- then by row and column.
local function stairsNear(r)
  local R, e = realm(), player().entity
  local found = {}
  for dy = -r, r do
    for dx = -r, r do
      local x, y = e.x + dx, e.y + dy
      local tile = R.world.get(x, y, e.z)
      local fc = tile and senses.floorChange(tile)
      if fc then
        found[#found + 1] = { x = x, y = y, z = e.z, d = math.max(math.abs(dx), math.abs(dy)) }
      end
    end
  end
  table.sort(found, function(a, b)
    if a.d ~= b.d then return a.d < b.d end
    if a.y ~= b.y then return a.y < b.y end
    return a.x < b.x
  end)
  return found
end

local floors = { changes = 0, z = nil, at = nil }

-- Walks the player to the nearest stairs it has a path to (creatures block paths); false
-- when none.
local function walkToStairs()
  for _, t in ipairs(stairsNear(30)) do
    local r = realm().command("player", { type = "walkTo", position = { x = t.x, y = t.y, z = t.z } })
    if type(r) == "table" and r.ok and r.steps then return true end
  end
  return false
end

-- The nearest corpse that still holds items (by distance, then id).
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

local loot = { corpse = nil, taken = 0 }

-- Each phase: its share of the run, its least number of frames, and the frame of its k-th call.
local PHASES = {
  { name = "walk", share = 0.10, least = 30, frame = function(k)
    heal()
    return step(SMALL, WALK[(k - 1) // 24 % #WALK + 1], { x = 240, y = 176 })
  end },
  { name = "floor", share = 0.20, least = 120, frame = function(k, n)
    heal()
    -- down the nearest stairs, and half a second after arriving up the nearest ones there
    local z = player().entity.z
    if floors.z and z ~= floors.z then floors.changes, floors.at = floors.changes + 1, k end
    floors.z = z
    if (k == 1 or (floors.changes == 1 and k == floors.at + 30)) and not walkToStairs() then
      error("no stairs within reach", 0)
    end
    return step(SMALL)
  end },
  -- every 100 frames the target is left with one point of health, so the fight kills
  { name = "fight", share = 0.20, least = 150, frame = function(k)
    if k == 1 then fight.arrange() end
    fight.keep()
    if k % 100 == 1 then
      local id = player().selected
      for _, c in ipairs(realm().index.list) do
        if c.id == id and c.health > 0 then c.health = 1 end
      end
    end
    return step(SMALL)
  end },
  -- open the nearest corpse (walking to it), take everything halfway, close it at the end
  { name = "loot", share = 0.05, least = 40, frame = function(k, n)
    heal()
    if k == 1 then
      loot.corpse = nearestCorpse()
      if not loot.corpse then error("no corpse to loot", 0) end
      realm().command("player", { type = "openCorpse", corpseId = loot.corpse.id })
    elseif k == n // 2 then
      loot.taken = command({ type = "lootAll", corpseId = loot.corpse.id }).taken
    elseif k == n then
      command({ type = "closeCorpse" })
    end
    return step(SMALL)
  end },
  { name = "inventory", share = 0.10, least = 20, frame = function(k, n)
    fight.keep()
    if k == 1 or k == n then return key("i") end
    return step(SMALL)
  end },
  { name = "spellbook", share = 0.05, least = 20, frame = function(k, n)
    fight.keep()
    if k == 1 or k == n then return key("p") end
    return step(SMALL)
  end },
  { name = "settings", share = 0.05, least = 20, frame = function(k, n)
    fight.keep()
    if k == 1 then return key("f10") end
    if k == n then return key("escape") end
    return step(SMALL)
  end },
  -- Light modes run 4 (the default), 1, 2, 3: three presses make it night.
  { name = "night", share = 0.10, least = 20, frame = function(k)
    fight.keep()
    if k <= 3 then return key("l") end
    return step(SMALL)
  end },
  { name = "doubled", share = 0.075, least = 20, frame = function()
    heal()
    return step(LARGE)
  end },
  -- t switches to the touch layout, then a walk
  { name = "touch", share = 0.075, least = 20, frame = function(k)
    heal()
    if k == 1 then return key("t") end
    return step(SMALL, SQUARE[(k - 1) // 24 % #SQUARE + 1])
  end },
}

local schedule  -- frame number -> { phase, k, n }

function M.start(total)
  local counts, sum = {}, 0
  for i, p in ipairs(PHASES) do
    counts[i] = math.max(p.least, math.floor(total * p.share))
    sum = sum + counts[i]
  end
  counts[3] = counts[3] + math.max(0, total - sum)  -- the rest to the fight
  schedule = {}
  for i, p in ipairs(PHASES) do
    for k = 1, counts[i] do schedule[#schedule + 1] = { phase = p, k = k, n = counts[i] } end
  end
  return #schedule
end

function M.advance(i)
  local s = schedule[i]
  if not s then error("frame " .. i .. " is past the run", 0) end
  return s.phase.frame(s.k, s.n)
end

-- Every phase in one window of `width` x `height` at density 1 instead (the pixel comparison's
-- run at a size of its own); call before start.
function M.window(width, height)
  for _, w in ipairs({ SMALL, LARGE }) do
    w.width, w.height, w.density = width, height, 1
  end
  return true
end

function M.phase(i)
  local s = schedule[i]
  return s and (s.phase.name .. " " .. s.k .. "/" .. s.n) or "past the run"
end

-- What the run went through, for checking the run itself.
function M.summary()
  local e = player().entity
  return { x = e.x, y = e.y, z = e.z, floorChanges = floors.changes, looted = loot.taken }
end

return M
