-- view/information.lua: what floats over creatures (names, health bars, skulls, damage
-- numbers), the target marker, and the player's two display options for them.
local util = require("core.util")
local animated_text = require("core.animated_text")
local kit = require("view.ui.kit")
local geometry = require("view.geometry")
local animation = require("view.animation")

local M = {}

M.options = { showNames = true, showDamage = true }

local finite = util.finite
local floor = math.floor
local visible = geometry.visible
local count = animation.count

local round = util.round

local function unit(v)
  if not finite(v) or not (v > 0) then return 0 end
  if v > 1 then return 1 end
  return v
end

local function valid(p)
  return type(p) == "table" and finite(p.x) and finite(p.y) and finite(p.z)
end

-- A text to show: valid UTF-8 only.
local function shown(v)
  if type(v) == "string" and v ~= "" and utf8.len(v) then return v end
  return nil
end
M.shownText = shown

function M.configure(settings)
  settings = type(settings) == "table" and settings or {}
  M.options.showNames = settings.showNames ~= false
  M.options.showDamage = settings.showDamage ~= false
end

local function rect(list, x, y, w, h, colour)
  list[#list + 1] = { kind = "rect", x = x, y = y, w = w, h = h, color = colour }
end

function M.skull(commands, x, y, alpha)
  if not visible(x, y, 6, 6) then return end
  local rows = kit.SKULL_SMALL
  for r = 1, 5 do
    local row = rows[r]
    for c = 1, 5 do
      if row:sub(c, c) == "#" then
        rect(commands, x + c, y + r, 1, 1, { 0, 0, 0, 0.7 * alpha })
        rect(commands, x + c - 1, y + r - 1, 1, 1, { 255, 236, 214, alpha })
      end
    end
  end
end

local function topOf(label, app)
  if finite(label.top) then return label.top end
  return label.y - (count(app and app.height) - 0.5) * 16
end

-- Label colours by base and alpha (integer and float alphas apart), made once: commands are
-- only read once appended, so labels may share them.
-- Fading floors give many alphas, so the colours are dropped now and then.
local shades, shadeCount = {}, 0
local MAX_SHADES = 1024
local function shade(base, alpha)
  local byType = shades[base]
  if not byType then byType = { integer = {}, float = {} }; shades[base] = byType end
  local known = byType[math.type(alpha)]
  local c = known[alpha]
  if not c then
    if shadeCount >= MAX_SHADES then
      shades, shadeCount = {}, 0
      byType = { integer = {}, float = {} }
      shades[base] = byType
      known = byType[math.type(alpha)]
    end
    c = { base[1], base[2], base[3], alpha }
    known[alpha], shadeCount = c, shadeCount + 1
  end
  return c
end

local SELECTED, PLAIN, TRACK = { 255, 105, 70 }, { 232, 224, 200 }, { 25, 28, 32 }
local HEALTHY, HURT = { 217, 170, 101 }, { 214, 91, 75 }

-- The commands of each creature's label by creature id from the last labels drawn, with what
-- they were drawn from; a label that reads the same is appended from them (commands are only
-- read once appended, so frames may share them). Labels not drawn that time are dropped.
local labelsKept, labelsNext = {}, {}

local same = util.sameNumber

local function nameLabel(commands, label, state)
  local c = label.creature
  local app = label.app
  local target = state.targetId
  local selected = target ~= nil and (target == c.id or target == c.nativeId)
  local alpha = unit(label.opacity) * 255
  local x = label.x - (count(app and app.width) - 1) * 8
  local top = topOf(label, app)
  local name = shown(c.name) or shown(c.kind)
  local showNames = M.options.showNames
  local skull = c.skull and true or false
  local health, most = c.health, c.maxHealth
  if not finite(most) then most = 1 end
  local ratio = finite(health) and health / math.max(1, most) or 1
  if not (ratio > 0) then ratio = 0 elseif ratio > 1 then ratio = 1 end
  local id = c.id
  local k = type(id) == "string" and labelsKept[id]
  if k and k.selected == selected and k.name == name and k.showNames == showNames and k.skull == skull
      and same(k.alpha, alpha) and same(k.x, x) and same(k.top, top) and same(k.ratio, ratio) then
    local made, n = k.commands, #commands
    for i = 1, #made do commands[n + i] = made[i] end
    labelsNext[id] = k
    return
  end
  local first = #commands + 1
  local colour = shade(selected and SELECTED or PLAIN, alpha)
  if showNames and name then
    local nx, ny = round(x - (utf8.len(name) * 4 - 1) / 4), round(top - 6)
    if visible(nx, ny, utf8.len(name) * 2, 2) then geometry.text(commands, name, nx, ny, colour, 0.5) end
  end
  if skull then M.skull(commands, round(x - 2), round(top - 13), alpha) end
  local bx, by = round(x - 6), round(top - 3)
  if visible(bx, by, 12, 2) then
    rect(commands, bx, by, 12, 2, shade(TRACK, alpha))
    local tone = shade(ratio > 0.3 and HEALTHY or HURT, alpha)
    rect(commands, round(x - 5), round(top - 2), round(10 * ratio), 1, tone)
  end
  if type(id) == "string" then
    labelsNext[id] = { selected = selected, name = name, showNames = showNames, skull = skull, alpha = alpha, x = x,
      top = top, ratio = ratio, commands = table.move(commands, first, #commands, 1, {}) }
  end
end

local SHADOW = { { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } }

local function hits(commands, state, camera)
  local list, player = state.hits, state.player
  if type(list) ~= "table" or not valid(player) then return end
  local clock = finite(state.clockMs) and state.clockMs or 0
  for i = 1, #list do
    local hit = list[i]
    if valid(hit) and hit.z == player.z and finite(hit.amount) then
      local startedAt = finite(hit.startedAt) and hit.startedAt or clock
      local pose = animated_text.hitTextPose({ startedAt = startedAt }, clock)
      local x, y = geometry.place(hit, camera)
      local amount = hit.amount
      local text = tostring(math.tointeger(amount) or amount)
      local size = amount >= 40 and 2 or 1
      local w = kit.textWidth(text, size)
      local ox, oy = round(x - w / 2), round(y - 14 - pose.rise * 16)
      if visible(ox, oy, w, 12 * size) then
        local a = unit(pose.opacity) * 255
        for _, d in ipairs(SHADOW) do
          kit.text(commands, text, ox + d[1], oy + d[2], size, { 0, 0, 0, 0.85 * a })
        end
        kit.text(commands, text, ox, oy, size, { 255, 225, 150, a })
      end
    end
  end
end

function M.world(commands, labels, state, camera)
  labelsNext = {}
  for i = 1, #labels do
    local label = labels[i]
    if label.skullOnly then
      local x, top = label.x, topOf(label, label.app)
      M.skull(commands, round(x - 2), round(top - 10), unit(label.opacity) * 255)
    else
      nameLabel(commands, label, state)
    end
  end
  labelsKept = labelsNext
  if M.options.showDamage then hits(commands, state, camera) end
end

function M.targetMarker(commands, target)
  if type(target) ~= "table" or not (finite(target.x) and finite(target.y)) then return end
  local x, y = round(target.x - 8), round(target.y - 8)
  if not visible(x, y, 16, 16) then return end
  local b = unit(target.brightness == nil and 1 or target.brightness)
  local colour = { floor(255 * b), floor(45 * b), floor(45 * b), unit(target.opacity == nil and 1 or target.opacity) * 255 }
  local z = target.floor
  for _, r in ipairs({ { x, y, 16, 1 }, { x, y + 15, 16, 1 }, { x, y + 1, 1, 14 }, { x + 15, y + 1, 1, 14 } }) do
    commands[#commands + 1] = { kind = "rect", x = r[1], y = r[2], w = r[3], h = r[4], role = "target-marker",
      floor = z, color = { colour[1], colour[2], colour[3], colour[4] } }
  end
end

return M
