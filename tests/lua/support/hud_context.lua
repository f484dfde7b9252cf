-- HUD contexts built from real states: the offline game on the built-in map, a two-player
-- realm with a party, and a kill loop for bestiary sheets.
local test = require("test")
local util = require("core.util")
local kit = require("view.ui.kit")
local layout = require("view.layout")

local M = {}

M.MAP = "fixtures/mapmodel/thornmere.json"
M.SMALL = "fixtures/realm/realm_small.json"

local catalog

-- The built-in atlas index and the project font's metrics, set on the kit once.
function M.setup()
  if not catalog then
    catalog = test.fixtureJson("fixtures/assets/atlas.json")
    local ok, metrics = pcall(test.fixtureJson, "fixtures/uikit/font_metrics.json")
    if ok then kit.setFont(metrics) end
  end
  kit.setCatalog(catalog)
  return catalog
end

-- A layout of physical pixels, or of points with uiScale 1 when opts.points is set.
function M.layout(w, h, opts)
  opts = opts or {}
  return layout.compute({ width = w, height = h, touch = opts.touch == true, density = opts.density,
    uiScale = opts.points and 1 or nil })
end

local offline

-- The offline game's first view on the built-in map and its tile list.
function M.offline()
  if not offline then
    local session = require("core.session")
    local state = session.load({ map = test.fixtureJson(M.MAP), progression = true, nativeCombat = true, seed = 7 })
    local tiles = session.tiles and session.tiles() or session.describeWorld()
    offline = { state = state, tiles = tiles }
  end
  return offline.state, offline.tiles
end

-- Two players in one party ("a" leads, "b" accepted) plus a pending invite to "c".
function M.party()
  local realm = require("core.realm")
  local r = realm.create({ map = test.fixtureJson(M.SMALL), seed = 1 })
  r.join("a", { name = "Ana", position = { x = 5, y = 5, z = 7 } })
  r.join("b", { name = "Bia", position = { x = 6, y = 5, z = 7 } })
  r.join("c", { name = "Caio", position = { x = 7, y = 5, z = 7 } })
  assert(r.command("a", { type = "partyInvite", id = "p:b" }).ok)
  local invite = r.view("b").partyInvites[1]
  assert(r.command("b", { type = "partyAccept", partyId = invite.partyId }).ok)
  for _ = 1, 21 do r.step(50) end
  assert(r.command("a", { type = "partyInvite", id = "p:c" }).ok)
  return r
end

-- A HudContext around a state; opts override any field.
M.context = require("support.hud_scenes").context

-- Every command's kind and its text, for searching a list.
function M.texts(list)
  local out = {}
  for _, c in ipairs(list) do
    if c.kind == "text" then out[#out + 1] = c.text end
  end
  return out
end

function M.hasText(list, text)
  for _, c in ipairs(list) do
    if c.kind == "text" and c.text == text then return c end
  end
  return nil
end

function M.findText(list, part)
  for _, c in ipairs(list) do
    if c.kind == "text" and c.text:find(part, 1, true) then return c end
  end
  return nil
end

function M.widgetIds(widgets)
  local ids = util.array({})
  for _, w in ipairs(widgets.list) do ids[#ids + 1] = w.id end
  return ids
end

-- The registered ids, each counted.
function M.ids(widgets)
  local set = {}
  for _, w in ipairs(widgets.list) do set[w.id] = (set[w.id] or 0) + 1 end
  return set
end

function M.widget(widgets, id)
  for _, w in ipairs(widgets.list) do
    if w.id == id then return w end
  end
  return nil
end

local function finite(v)
  return type(v) == "number" and v == v and v ~= math.huge and v ~= -math.huge
end

-- The first command that the frame validation would refuse, as "i: reason"; nil when all pass.
function M.refused(list)
  for i, c in ipairs(list) do
    if c.kind == "sprite" or c.kind == "image" then
      for j = 1, 8 do
        local u = c.uv and c.uv[j]
        if not finite(u) or u < 0 or u > 1 then return i .. ": uv" end
      end
    elseif c.kind == "text" then
      if not finite(c.scale) or c.scale <= 0 or c.scale > 16 then return i .. ": scale" end
      if type(c.text) ~= "string" then return i .. ": text" end
    elseif c.kind ~= "rect" then
      return i .. ": kind " .. tostring(c.kind)
    end
    if not finite(c.x) or not finite(c.y) then return i .. ": position" end
    if c.kind ~= "text" and not (finite(c.w) and finite(c.h) and c.w >= 0 and c.h >= 0) then return i .. ": size" end
    for j = 1, 4 do
      local v = c.color and c.color[j]
      if not finite(v) or v < 0 or v > 255 then return i .. ": color" end
    end
  end
  return nil
end

return M
