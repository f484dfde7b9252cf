-- core/monster_speech.lua: when a monster says one of its voice lines.
local monsters = require("core.monsters")

local M = {}

function M.voicesOf(kind)
  if type(kind) ~= "string" then return nil end
  return rawget(monsters.VOICES, kind)
end

function M.create(random)
  local clocks = {}
  local api = {}

  function api.advance(id, kind, dtMs)
    local voices = M.voicesOf(kind)
    if not voices then return nil end
    local interval = voices.intervalMs
    local dt = dtMs
    if type(dt) ~= "number" or not (dt >= 0) or dt == math.huge then dt = 0 end
    local clock = clocks[id]
    -- a random start keeps a group from speaking in unison
    if clock == nil then clock = random.uniform(0, interval - 1) end
    clock = clock + dt
    if clock < interval then
      clocks[id] = clock
      return nil
    end
    clocks[id] = clock - interval
    if random.uniform(1, 100) > voices.chance then return nil end
    local line = voices.lines[random.uniform(1, #voices.lines)]
    return { text = line.text, yell = line.yell == true }
  end

  function api.forget(id)
    clocks[id] = nil
  end

  return api
end

return M
