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

-- One step whose frame is kept, then that same frame again: the boundary's share.
function M.capture(input)
  last = app.step(input)
  return #last.commands
end

function M.again() return last end

return M
