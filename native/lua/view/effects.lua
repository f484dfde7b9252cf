-- view/effects.lua: turns the realm's passing events (attacks, level-ups, spell effects) into
-- short animations and draws them.
local util = require("core.util")
local geometry = require("view.geometry")
local animation = require("view.animation")
local appearance = require("view.appearance")

local M = {}

M.PREFIX = "tiny_dungeon_fx_"
M.PLAYER_SLASH = M.PREFIX .. "slash_1"
M.MONSTER_SLASH = M.PREFIX .. "slash2_1"
M.SPARKLE = M.PREFIX .. "sparkle_1"
M.FIRESPARK = M.PREFIX .. "firespark_1"
M.DEFAULT_MS = 400
M.IMPACT_MS = 420
M.SLASH_FRAME_MS = 250
M.MAX_TELEGRAPH_TILES = 81
M.MAX_FX_TILES = 81
M.LEVEL_UP_MS = 1400
M.SKILL_UP_MS = 800
M.REMEMBERED_IDS = 512
M.MAX_EFFECTS = 512
M.MAX_DURATION_MS = 10000
M.GOLD = { 255, 226, 120 }

local FX = {}
local fxOrder = {}
local function entry(name, value)
  FX[name] = value
  fxOrder[#fxOrder + 1] = name
end
for _, family in ipairs({ "fire", "ice", "acid", "void" }) do
  entry(family .. "ball", { ball = M.PREFIX .. family .. "ball", anim = M.PREFIX .. family .. "impact_1",
    impact = family .. "impact" })
  for _, part in ipairs({ "impact", "burn", "spark" }) do
    entry(family .. part, { anim = M.PREFIX .. family .. part .. "_1" })
  end
end
for _, name in ipairs({ "lightning", "zap", "sparkle", "rain", "smoke", "poison", "bubble", "drip", "bash",
  "cut", "pierce", "swing", "slash", "slash2" }) do
  entry(name, { anim = M.PREFIX .. name .. "_1" })
end
FX.lightning.impact = "zap"
-- the area telegraph sends "warning"; it draws rects only
entry("warning", {})
M.FX = util.setOrder(FX, fxOrder)

local DIRECTIONS = { "e", "se", "s", "sw", "w", "nw", "n", "ne" }
local pi, floor = math.pi, math.floor
local finite = util.finite
local place = geometry.place
local visible = geometry.visible
local count = animation.count

function M.direction(dx, dy)
  local sector = floor((math.atan(dy, dx) + pi / 8) / (pi / 4)) % 8
  return DIRECTIONS[sector + 1] or "e"
end

local function valid(p)
  return type(p) == "table" and finite(p.x) and finite(p.y) and finite(p.z)
end

local function copy(p)
  return { x = p.x, y = p.y, z = p.z }
end

local function idOf(v)
  local kind = type(v)
  if kind == "string" or kind == "number" then return v end
  return nil
end

local function clamp01(t)
  if not (t > 0) then return 0 end
  if t > 1 then return 1 end
  return t
end

local round = util.round

-- The level as the player reads it: an integer when whole, nothing when not finite.
local function levelText(level)
  if not finite(level) then return nil end
  return tostring(math.tointeger(level) or level)
end

-- isNew(id) over the last `size` ids remembered; an id that is neither text nor a number is
-- always new.
function M.idWindow(size)
  local seen, order, head, tail = {}, {}, 1, 0
  return function(id)
    local kind = type(id)
    if kind ~= "string" and kind ~= "number" then return true end
    if seen[id] then return false end
    seen[id] = true
    tail = tail + 1
    order[tail] = id
    if tail - head + 1 > size then
      seen[order[head]] = nil
      order[head] = nil
      head = head + 1
    end
    return true
  end
end

function M.create(catalog)
  local items = type(catalog.items) == "table" and catalog.items or {}
  local live = {}
  local isNew = M.idWindow(M.REMEMBERED_IDS)

  local function add(effect)
    live[#live + 1] = effect
    if #live > M.MAX_EFFECTS then table.remove(live, 1) end
  end

  local function frameMs(app)
    return app and animation.frameMs(app) or nil
  end

  local function durationOf(event)
    local ms = event.durationMs
    if finite(ms) and ms > 0 then return math.min(ms, M.MAX_DURATION_MS) end
    return M.DEFAULT_MS
  end

  local function addBurst(name, pos, startedAt, duration)
    local app = name and items[name]
    if app == nil or not valid(pos) then return end
    add({ kind = "burst", startedAt = startedAt, duration = duration, app = app, pos = copy(pos) })
  end

  local function addFx(event, fx, clock)
    local kind = event.kind
    local duration = durationOf(event)
    if kind == "projectile" then
      local from, to = event.from, event.to
      if not (valid(from) and valid(to)) then return end
      local app
      if fx.ball then
        app = items[fx.ball .. "_" .. M.direction(to.x - from.x, to.y - from.y)] or items[fx.ball]
      end
      if app == nil and fx.anim then app = items[fx.anim] end
      if app == nil then return end
      add({ kind = "projectile", startedAt = clock, duration = duration, app = app, from = copy(from),
        to = copy(to), animated = count(app.phases) > 1 })
      local impact = fx.impact and FX[fx.impact]
      if impact then addBurst(impact.anim, to, clock + duration, M.IMPACT_MS) end
    elseif kind == "burst" then
      local tiles = event.tiles
      if type(tiles) == "table" and #tiles > 0 then
        for i = 1, math.min(#tiles, M.MAX_FX_TILES) do addBurst(fx.anim, tiles[i], clock, duration) end
      else
        addBurst(fx.anim, event.position, clock, duration)
      end
    elseif kind == "telegraph" then
      local tiles = util.array()
      local given = event.tiles
      if type(given) == "table" and #given > 0 then
        for i = 1, math.min(#given, M.MAX_TELEGRAPH_TILES) do
          if valid(given[i]) then tiles[#tiles + 1] = copy(given[i]) end
        end
      else
        local at, radius = event.position, event.radius
        if valid(at) and finite(radius) and radius >= 0 then
          local r = math.min(4, floor(radius))
          local reach = (r + 0.5) * (r + 0.5)
          for dy = -r, r do
            for dx = -r, r do
              if dx * dx + dy * dy <= reach then tiles[#tiles + 1] = { x = at.x + dx, y = at.y + dy, z = at.z } end
            end
          end
        end
      end
      if #tiles > 0 then add({ kind = "telegraph", startedAt = clock, duration = duration, tiles = tiles }) end
    end
  end

  local api = {}

  function api.consume(events, clock, player)
    if type(events) ~= "table" or not finite(clock) then return end
    for i = 1, #events do
      local event = events[i]
      if type(event) == "table" then
        local kind = event.type
        if kind == "attack" then
          local target = event.target
          if event.ok == true and valid(target) then
            local key = idOf(event.id)
            if key == nil then
              key = tostring(idOf(event.attackerId) or "") .. ":" .. tostring(idOf(event.targetId) or "") .. ":"
                .. tostring(clock)
            end
            if isNew(key) then
              local mine = event.attackerIsPlayer == true or event.attackerId == "player"
              local app = items[mine and M.PLAYER_SLASH or M.MONSTER_SLASH]
              local duration = app and count(app.phases) * (frameMs(app) or M.SLASH_FRAME_MS) or M.SLASH_FRAME_MS
              local attacker = event.attacker
              add({ kind = "slash", startedAt = clock, duration = math.min(duration, M.MAX_DURATION_MS), app = app,
                pos = copy(target), flipX = valid(attacker) and attacker.x > target.x })
            end
          end
        elseif kind == "level_up" or kind == "skill_up" then
          if isNew(idOf(event.id)) then
            local up = kind == "level_up"
            add({ kind = up and "levelup" or "skillup", startedAt = clock,
              duration = up and M.LEVEL_UP_MS or M.SKILL_UP_MS,
              pos = valid(player) and copy(player) or nil, level = up and levelText(event.level) or nil })
          end
        elseif kind == "fx" then
          if isNew(idOf(event.id)) then
            local fx = type(event.fx) == "string" and FX[event.fx] or nil
            if fx then addFx(event, fx, clock) end
          end
        end
      end
    end
  end

  function api.update(clock)
    if not finite(clock) then return end
    local kept = 0
    local n = #live
    for i = 1, n do
      local e = live[i]
      if clock - e.startedAt < e.duration then
        kept = kept + 1
        live[kept] = e
      end
    end
    for i = n, kept + 1, -1 do live[i] = nil end
  end

  -- Rects of one effect, dropped when they lie far outside the canvas.
  local function rect(list, x, y, w, h, colour, z)
    if visible(x, y, w, h) then
      list[#list + 1] = { kind = "rect", x = x, y = y, w = w, h = h, color = colour, role = "effect", floor = z }
    end
  end

  local function text(list, value, x, y, colour, z)
    if visible(x, y, 4 * utf8.len(value), 4) then
      geometry.text(list, value, x, y, colour, 1)
      local last = list[#list]
      last.role, last.floor = "effect", z
    end
  end

  local function telegraph(list, e, age, camera, z)
    local t = clamp01(age / e.duration)
    local pulse = 0.5 + 0.5 * math.sin(age / (240 - 120 * t) * 2 * pi)
    local fade = t > 0.9 and (1 - t) / 0.1 or 1
    local green = floor(150 - 100 * t)
    local fill = (40 + 50 * pulse) * fade
    local edge = (150 + 90 * pulse) * fade
    for _, tile in ipairs(e.tiles) do
      if tile.z == z then
        local x, y = place(tile, camera)
        local fx0, fy0 = round(x - 8), round(y - 8)
        rect(list, fx0 + 1, fy0 + 1, 14, 14, { 255, green, 30, fill }, z)
        rect(list, fx0, fy0, 16, 1, { 255, green - 30, 30, edge }, z)
        rect(list, fx0, fy0 + 15, 16, 1, { 255, green - 30, 30, edge }, z)
        rect(list, fx0, fy0 + 1, 1, 14, { 255, green - 30, 30, edge }, z)
        rect(list, fx0 + 15, fy0 + 1, 1, 14, { 255, green - 30, 30, edge }, z)
      end
    end
  end

  local function glow(draw, list, e, age, camera, pos, z)
    local up = e.kind == "levelup"
    local t = clamp01(age / e.duration)
    local fade = t > 0.75 and (1 - t) / 0.25 or 1
    local x, y = place(pos, camera)
    local sparkle, spark = items[M.SPARKLE], items[M.FIRESPARK]
    draw(sparkle, x, y - 2, { tint = M.GOLD, opacity = fade, frame = floor(age / 120), role = "effect", floor = z })
    local perRing = up and 4 or 2
    for k = 1, up and 2 or 1 do
      local delay = (k - 1) * 0.22
      local rt = clamp01((t - delay) / (1 - delay))
      if rt > 0 and t > delay then
        local radius = (k == 1 and 9 or 15) * (0.7 + 0.3 * math.min(1, 3 * rt))
        local spin = (k == 1 and 1 or -1) * rt * 1.4 * pi
        local rise = rt * (k == 1 and 14 or 18)
        local ringFade = rt > 0.7 and (1 - rt) / 0.3 or 1
        for i = 0, perRing - 1 do
          local a = spin + i * 2 * pi / perRing + (k - 1) * pi / perRing
          draw(sparkle, x + math.cos(a) * radius, y - 2 + math.sin(a) * radius * 0.45 - rise, {
            tint = M.GOLD, opacity = fade * ringFade, frame = floor(age / 100) + i, role = "effect", floor = z })
        end
      end
    end
    for i = 0, up and 2 or 1 do
      local ft = clamp01(t * 1.25 - i * 0.12)
      if ft > 0 and ft < 1 then
        draw(spark, x + (i - 1) * 6, y - 8 - 16 * ft, {
          tint = M.GOLD, opacity = fade * (1 - 0.6 * ft), frame = floor(age / 110) + i, role = "effect", floor = z })
      end
    end
    if up and e.level then
      local label = "Nível " .. e.level .. "!"
      local w = utf8.len(label) * 4 - 1
      local lx, ly = round(x - w / 2), round(y - 22 - 10 * t)
      text(list, label, lx + 1, ly + 1, { 0, 0, 0, 0.8 * 255 * fade }, z)
      text(list, label, lx, ly, { 255, 214, 90, 255 * fade }, z)
    end
  end

  function api.commands(camera, clock, player)
    local list = util.array()
    if not (valid(camera) and finite(clock)) then return list end
    local z = round(camera.z)
    local draw = appearance.create(catalog, list)
    for i = 1, #live do
      local e = live[i]
      local age = clock - e.startedAt
      if age >= 0 and age < e.duration then
        local kind = e.kind
        if kind == "slash" then
          if e.pos.z == z then
            local x, y = place(e.pos, camera)
            if e.app then
              draw(e.app, x, y, { frame = floor(age / (frameMs(e.app) or M.SLASH_FRAME_MS)), flipX = e.flipX,
                role = "effect", floor = z })
            else
              rect(list, x - 2, y - 2, 4, 4, { 255, 210, 90, (1 - age / e.duration) * 255 }, z)
            end
          end
        elseif kind == "burst" then
          if e.pos.z == z then
            local x, y = place(e.pos, camera)
            local phases = count(e.app.phases)
            draw(e.app, x, y, { frame = math.min(phases - 1, floor(age / e.duration * phases)), tint = e.tint,
              role = "effect", floor = z })
          end
        elseif kind == "projectile" then
          if e.from.z == z then
            local k = age / e.duration
            local at = { x = e.from.x + (e.to.x - e.from.x) * k, y = e.from.y + (e.to.y - e.from.y) * k }
            local x, y = place(at, camera)
            draw(e.app, x, y, { frame = e.animated and floor(age / 90) or 0, role = "effect", floor = z })
          end
        elseif kind == "telegraph" then
          telegraph(list, e, age, camera, z)
        else
          local pos = valid(player) and player or e.pos
          if pos and finite(pos.z) and round(pos.z) == z then glow(draw, list, e, age, camera, pos, z) end
        end
      end
    end
    return list
  end

  return api
end

return M
