-- A scripted offline player: it reads only the views the session answers and acts only
-- through session calls. It follows a list of goals, fights what attacks it, loots what it
-- killed, drinks when low and respawns when dead; `seen` records what it went through.
local M = {}

local TICK = 50
local function cheb(a, b) return math.max(math.abs(a.x - b.x), math.abs(a.y - b.y)) end
local function same(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end

function M.new(session, goals)
  local bot = { seen = {}, goal = 1, ticks = 0, log = {}, events = {} }
  local view = session.snapshot()
  local tried = {}
  local waypoint = 1
  local walkingTo = nil
  local waitUntil = 0
  local restStart = nil

  local function note(what) bot.seen[what] = (bot.seen[what] or 0) + 1 end

  local function command(input)
    local answer = session.command(input)
    view = answer.state
    bot.onView(view)
    return answer.result
  end

  local function me() return view.player end
  local function alive() return (view.health or 0) > 0 end

  local function nearestCreature(range)
    local best, bestD
    for _, c in ipairs(view.creatures) do
      if not c.player and (c.health or 0) > 0 and c.z == me().z then
        local d = cheb(c, me())
        if d <= range and (bestD == nil or d < bestD) then best, bestD = c, d end
      end
    end
    return best
  end

  local function fight(range)
    if view.targetId then return true end
    local c = nearestCreature(range)
    if not c then return false end
    if command({ type = "select", id = c.id }) then
      command({ type = "setChase", enabled = true })
      note("chase")
      return true
    end
    return false
  end

  local function loot()
    if view.openCorpse and view.openCorpse.items and #view.openCorpse.items > 0 then
      local r = command({ type = "lootAll", corpseId = view.openCorpse.id })
      tried[view.openCorpse.id] = true
      command({ type = "closeCorpse" })
      return type(r) == "table" and r.ok
    end
    for _, c in ipairs(view.corpses or {}) do
      if c.count > 0 and not tried[c.id] and c.z == me().z and cheb(c, me()) <= 5
        and (c.owner == nil or c.owner == "p:player") then
        local r = command({ type = "openCorpse", corpseId = c.id })
        if not (type(r) == "table" and (r.ok or r.reason == "walking")) then tried[c.id] = true end
        return true
      end
    end
    return false
  end

  local function walk(target)
    local r = command({ type = "walkTo", position = target })
    note("walkTo")
    walkingTo = target
    return type(r) == "table" and r.ok
  end

  local handlers = {}

  function handlers.hunt(g)
    if g.base == nil then g.base = bot.seen.kill or 0 end
    local looting = not view.targetId and loot()
    if (bot.seen.kill or 0) - g.base >= g.kills and not looting and (bot.seen.looted or 0) > 0 then return true end
    if not view.targetId and not looting then fight(g.range or 8) end
    return false
  end

  function handlers.go(g)
    g.route = g.route or g.plan(me())
    local wp = g.route[waypoint]
    if wp == nil then return true end
    if same(me(), wp) or (view.walkTarget == nil and walkingTo == wp and cheb(me(), wp) <= (g.slack or 0)) then
      waypoint = waypoint + 1
      walkingTo = nil
      return g.route[waypoint] == nil
    end
    if view.targetId then return false end
    if view.walkTarget == nil and bot.ticks >= waitUntil then
      if not walk(wp) then
        waitUntil = bot.ticks + 10
        if walkingTo == wp then waypoint = waypoint + 1 end
      end
    end
    return false
  end

  function handlers.floor(g)
    -- Walk onto a floor-changing tile until the floor is the wanted one.
    if me().z == g.z then return true end
    if view.walkTarget == nil and bot.ticks >= waitUntil then
      walk(g.position)
      waitUntil = bot.ticks + 10
    end
    return false
  end

  function handlers.use(g)
    if me().z == g.z then return true end
    if bot.ticks >= waitUntil then
      command({ type = "use", position = g.position })
      waitUntil = bot.ticks + 10
    end
    return false
  end

  function handlers.die(g)
    if g.deaths == nil then g.deaths = bot.seen.died or 0 end
    if (bot.seen.died or 0) > g.deaths then return alive() end
    if same(me(), g.position) then bot.burned = true end
    if not same(me(), g.position) and view.walkTarget == nil and bot.ticks >= waitUntil then
      walk(g.position)
      waitUntil = bot.ticks + 20
    end
    return false
  end

  function handlers.rest(g)
    local f = view.flasks
    if cheb(me(), g.temple) > 1 or me().z ~= g.temple.z then
      restStart = nil
      if view.walkTarget == nil and bot.ticks >= waitUntil then
        walk(g.temple)
        waitUntil = bot.ticks + 20
      end
      return false
    end
    if restStart == nil then restStart = view.clockMs end
    return view.clockMs - restStart > 10000 and f.life.charges == f.life.maxCharges
      and f.mana.charges == f.mana.maxCharges
  end

  function bot.onView(v)
    for _, e in ipairs(v.events) do
      bot.events[#bot.events + 1] = e
      if e.type == "experience_gained" then note("kill") end
      if e.type == "items_looted" then note("looted") end
      if e.type == "floor_changed" and type(e.passage) == "table" then
        note(string.format("floor:%d,%d,%d", e.passage.x, e.passage.y, e.passage.z))
      end
      if e.type == "player_died" then note("died") end
      if e.type == "respawned" then note("respawned") end
      if e.type == "player_hurt" then note("hurt") end
      if e.type == "attack" and e.attackerId == "p:player" then note("swing") end
      if e.type == "flask_used" then note("flask") end
    end
  end

  function bot.step()
    bot.ticks = bot.ticks + 1
    bot.events = {}
    view = session.step({ elapsedMs = TICK })
    bot.onView(view)
    local g = goals[bot.goal]
    if g == nil then return false end
    if not alive() then
      if command({ type = "respawn" }).ok then tried = {} end
      return true
    end
    local f = view.flasks
    if g.kind ~= "die" and view.health < me().maxHealth * 0.4 and f.life.charges >= f.life.cost
      and f.life.activeMs == 0 then
      command({ type = "useFlask", kind = "life" })
    end
    if g.kind ~= "die" and g.kind ~= "rest" and not view.targetId then
      local c = nearestCreature(1)
      if c then fight(1) end
    end
    if handlers[g.kind](g) then
      bot.log[#bot.log + 1] = g.kind .. " done at tick " .. bot.ticks
      bot.goal = bot.goal + 1
      waypoint, walkingTo, waitUntil = 1, nil, 0
      if view.targetId then command({ type = "cancelTarget" }) end
    end
    return true
  end

  function bot.finished() return goals[bot.goal] == nil end

  return bot
end

return M
