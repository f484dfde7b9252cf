-- bench/hud_bench.lua: a busy HUD on the built-in map at two screen sizes, the minimap at the
-- start, its index over a generated floor set, and the arc bars memoised and cold.
local util = require("core.util")
local kit = require("view.ui.kit")
local layout = require("view.layout")
local settings = require("view.settings")
local hud = require("view.ui.hud")
local minimap = require("view.ui.minimap")
local bars = require("view.ui.player_bars")

local M = {}

local contexts, state, index, bigTiles = {}, nil, nil, nil

-- A chat model with three tabs of 200 lines, drawn through the chat panel.
local function chatHook()
  local chatModel, panel = require("view.chat"), require("view.ui.chat_panel")
  local model = chatModel.create()
  for i = 1, 200 do
    chatModel.receive(model, { channel = "local", mode = "say", from = "Ana", text = "linha " .. i .. " do local" }, i)
    chatModel.receive(model, { channel = "global", from = "Bia", text = "linha " .. i .. " do global" }, i)
    chatModel.log(model, { category = "system", text = "registro " .. i .. " do jogo" }, i)
  end
  return { collapsed = false, draw = function(list, widgets, rect, ctx) panel.draw(list, widgets, rect, ctx, model) end }
end

local function busy(L, chat)
  local p = state.player
  local s = util.copy(state)
  s.targetId = "creature-1"
  local target = s.creatures[1]
  if target then target.health = (target.maxHealth or 10) / 2 end
  s.observed = { count = 2, remainingMs = 4000 }
  s.party = { id = "1", selfId = "player", leaderId = "player", bonusPct = 10, sharedEnabled = true,
    members = { { id = "player", name = "Eu", x = p.x, y = p.y, z = p.z, eligible = true } } }
  for i = 1, 4 do
    s.party.members[#s.party.members + 1] = { id = "p:" .. i, name = "Membro " .. i, x = p.x + i, y = p.y - i,
      z = p.z, eligible = true }
  end
  s.flasks.life.activeMs = 1500
  s.flasks.mana.activeMs = 800
  local cooling = 0
  for _, spell in ipairs(s.spells) do
    if cooling < 2 and (spell.id == "exura" or spell.id == "exori") then
      spell.remainingMs, spell.cooldownMs = 1200, 2000
      cooling = cooling + 1
    end
  end
  local messages = {}
  for i = 1, 6 do messages[i] = { text = "Mensagem de jogo " .. i, color = { 255, 255, 255 }, at = 900 + i * 10 } end
  messages[7] = { text = "Você vê um rato pequeno e cinzento.", color = { 200, 200, 200 }, at = 950, kind = "look" }
  local a = L.anchors.hotbar
  local item = { base = "short_sword", name = "Espada curta", rarity = "magic", itemLevel = 3, mods = util.array({}) }
  return {
    screen = L.screen, touch = false, state = s, name = "Bancada", messages = messages, clockMs = 1000,
    announcement = { text = "O servidor reinicia em dez minutos.", at = 0, durationMs = 10000 },
    settings = settings.normalize({ barMode = "arc", showFps = true, showPing = true }), online = true,
    latencyMs = 40, fps = 60, minimap = index, showSkills = true, layout = L, inventoryOpen = chat ~= nil,
    inventoryTab = 1, spellbook = { page = 1, bindingsBySlot = { "exura", "exori_flam", "exori", "exori_vis",
      "exura_gran" } }, hover = { x = a.x + 2 * a.size + a.gap + a.sep + 4, y = a.y + 4 },
    chat = chat, chatTip = chat and { item = item } or nil, partyPage = 1,
  }
end

function M.setup(atlas, map)
  kit.setCatalog(atlas)
  local session = require("core.session")
  state = session.load({ map = map, progression = true, nativeCombat = true, seed = 3 })
  local tiles = session.tiles and session.tiles() or session.describeWorld()
  index = minimap.index(tiles)
  local chat = chatHook()
  for name, size in pairs({ small = { 960, 704 }, big = { 3840, 2160 } }) do
    local L = layout.compute({ width = size[1], height = size[2] })
    contexts[name] = busy(L, chat)
    contexts[name .. "_hud"] = busy(L, nil)
  end
  bigTiles = {}
  local grounds = { "grass", "water", "dirt", "cobble_floor" }
  for z = 6, 8 do
    for y = 0, 255 do
      for x = 0, 255 do bigTiles[#bigTiles + 1] = { x = x, y = y, z = z, ground = grounds[(x + y + z) % 4 + 1] } end
    end
  end
  return true
end

-- Builds the HUD of a context and answers its command count.
function M.build(name)
  return #hud.build(contexts[name])
end

-- Builds it and answers the list, so the caller's time also holds the boundary.
function M.buildList(name)
  return hud.build(contexts[name])
end

-- The minimap at the start; `cold` moves the origin first so the runs are rebuilt.
local flip = 0
function M.minimap(span, cold)
  local p = state.player
  local x = p.x
  if cold then
    flip = 1 - flip
    x = x + flip
  end
  local list = {}
  minimap.draw(list, kit.widgets(), index, { x = x, y = p.y, z = p.z }, nil, 10, 10, span * 2, 1, nil)
  return #list
end

function M.index()
  return minimap.index(bigTiles)[7] ~= nil and #bigTiles or 0
end

-- Both arcs at radius 144; cold recomputes the ring layout each time.
function M.arcs(cold)
  local n = 0
  for _, side in ipairs({ "left", "right" }) do
    local lay = cold and bars.layout(144, 3, bars.ARC_SPAN) or nil
    local rects = bars.rects(500, 500, side, 0.6, 144, 3, lay)
    n = n + #rects
  end
  return n
end

return M
