-- HUD scenes for the pixel tests and the screenshot tool: scene(options) answers a Frame
-- table whose UI layer is the HUD. options.name picks the scene, options.width/height size
-- the window in physical pixels (options.touch the profile), options.map (the built-in map
-- document) backs the scenes drawn over the real offline game.
local util = require("core.util")
local layout = require("view.layout")
local settings = require("view.settings")
local minimap = require("view.ui.minimap")
local bestiary = require("core.bestiary")

-- Loaded on first use, so the contexts serve tests of the HUD's parts on their own.
local function hud() return require("view.ui.hud") end

local M = {}

-- A HudContext around a state; opts override any field (layout and settings are read first).
function M.context(state, opts)
  opts = opts or {}
  local L = opts.layout or layout.compute({ width = 960, height = 704 })
  local ctx = {
    screen = L.screen, touch = L.touch, state = state, name = state and state.name or "Aventureiro",
    messages = {}, clockMs = state and state.clockMs or 0, settings = settings.normalize(opts.settings),
    layout = L, spellbook = { page = 1, bindingsBySlot = { "exura", "exori_flam", "exori", "exori_vis", "exura_gran" },
      bindings = {}, targetName = "", targetFocus = false },
    bestiary = { tab = "list", listScroll = 0, sheetScroll = 0, sheets = {}, pending = {} },
    inventoryTab = 1, partyPage = 1, chat = { collapsed = false },
  }
  for k, v in pairs(opts) do
    if k ~= "layout" and k ~= "settings" then ctx[k] = v end
  end
  return ctx
end

function M.frame(list, L)
  local w = L.world
  return {
    width = 240, height = 176, commands = util.array(),
    ui = { width = math.max(1, L.screen.width), height = math.max(1, L.screen.height), commands = util.array(list) },
    layout = { uiScale = L.uiScale, world = { x = w.x, y = w.y, w = w.w, h = w.h, scale = w.scale, integer = w.integer } },
  }
end

local function player(extra)
  local p = { name = "Ana", level = 3, health = 100, maxHealth = 100, mana = 50, maxMana = 50, experience = 150,
    experienceForLevel = 100, experienceForNextLevel = 300, x = 10, y = 10, z = 7 }
  for k, v in pairs(extra or {}) do p[k] = v end
  return p
end

local function grassIndex()
  local tiles = {}
  for y = -30, 50 do
    for x = -30, 50 do tiles[#tiles + 1] = { x = x, y = y, z = 7, ground = "grass" } end
  end
  return minimap.index(tiles)
end

local offline

local function real(map)
  if not offline then
    local session = require("core.session")
    local state = session.load({ map = map, progression = true, nativeCombat = true, seed = 7 })
    local tiles = session.tiles and session.tiles() or session.describeWorld()
    offline = { state = state, index = minimap.index(tiles) }
  end
  return util.copy(offline.state), offline.index
end

local function withParty(s)
  local p = s.player
  s.party = { id = "1", selfId = "player", leaderId = "player", bonusPct = 10, sharedEnabled = true,
    members = { { id = "player", name = "Ana", x = p.x, y = p.y, z = p.z, eligible = true },
      { id = "p:bia", name = "Bia", x = p.x + 3, y = p.y - 2, z = p.z, eligible = true },
      { id = "p:caio", name = "Caio", x = p.x - 4, y = p.y + 1, z = p.z, eligible = false, reason = "range" } },
    invites = { { id = "p:duda", name = "Duda" } } }
  return s
end

local function rats(kills)
  local b = bestiary.new({})
  for species, n in pairs(kills) do
    for _ = 1, n do bestiary.record(b, species, {}) end
  end
  return b
end

-- name -> function(o, L) -> context
M.SCENES = {}

M.SCENES.status = function(o, L)
  return M.context({ player = player() }, { layout = L })
end

M.SCENES.minimap = function(o, L)
  return M.context({ player = player(), walkTarget = { x = 13, y = 10, z = 7 } }, { layout = L, minimap = grassIndex() })
end

M.SCENES.arc = function(o, L)
  return M.context({ player = player({ health = 50, mana = 25 }) }, { layout = L, settings = { barMode = "arc" } })
end

M.SCENES.dead = function(o, L)
  return M.context({ player = player({ health = 0 }) }, { layout = L, settings = { barMode = "arc" }, lostExperience = 7 })
end

M.SCENES.settings = function(o, L)
  return M.context({ player = player() }, { layout = L, settingsOpen = true })
end

M.SCENES.party = function(o, L)
  local s = withParty({ player = player() })
  return M.context(s, { layout = L, partyOpen = true })
end

-- The real chat panel over a model with a few lines.
local function chat()
  local chatModel, panel = require("view.chat"), require("view.ui.chat_panel")
  local model = chatModel.create()
  chatModel.receive(model, { channel = "local", mode = "say", from = "Bia", text = "Alguém para a cripta?" }, 100)
  chatModel.receive(model, { channel = "local", mode = "say", from = "Caio", text = "Eu vou, me espera no templo." }, 200)
  chatModel.log(model, { category = "xp", text = "Você ganhou 12 pontos de experiência." }, 300)
  return { collapsed = false, draw = function(list, widgets, rect, ctx) panel.draw(list, widgets, rect, ctx, model) end }
end

-- Scenes over the offline game on the built-in map.
M.SCENES.game = function(o, L)
  local s, index = real(o.map)
  return M.context(s, { layout = L, minimap = index, settings = { barMode = o.barMode or "hud", showFps = true },
    fps = 60, messages = { { text = "Você ganhou 12 pontos de experiência.", color = { 255, 255, 255 }, at = 0 } },
    clockMs = 500, chat = chat() })
end

M.SCENES.minimap_party = function(o, L)
  local s, index = real(o.map)
  s = withParty(s)
  local m = L.anchors.minimap
  local span = m.size // 2
  local hover = { x = m.x + (span // 2 + 3) * 2 + 1, y = m.y + (span // 2 - 2) * 2 + 1 }
  return M.context(s, { layout = L, minimap = index, hover = hover })
end

M.SCENES.hotbar_tip = function(o, L)
  local s, index = real(o.map)
  local a = L.anchors.hotbar
  s.flasks.life.charges = 70
  return M.context(s, { layout = L, minimap = index, hover = { x = a.x + 4, y = a.y + 4 } })
end

-- The Q flask hovered over the chat panel (its tooltip's last stat reads "Efeito 4s").
-- o.chat = false leaves the chat out, o.hover = false moves the pointer away, and o.modal
-- opens "confirm", "settings", "spellbook", "party" or "death".
M.SCENES.flask_tip = function(o, L)
  local a = L.anchors.hotbar
  local flask = { charges = 70, maxCharges = 100, cost = 20, recovery = 30, durationMs = 4000, activeMs = 0 }
  local s = { player = player({ health = o.modal == "death" and 0 or 60 }), spells = {},
    flasks = { life = flask, mana = { charges = 20, maxCharges = 60, cost = 20, recovery = 20, durationMs = 0 } } }
  if o.modal == "party" then withParty(s) end
  local opts = { layout = L, chat = o.chat == false and { collapsed = false } or chat() }
  if o.hover ~= false then opts.hover = { x = a.x + 4, y = a.y + 4 } end
  if o.modal == "confirm" then opts.confirm = {} end
  if o.modal == "settings" then opts.settingsOpen = true end
  if o.modal == "spellbook" then opts.spellbookOpen = true end
  if o.modal == "party" then opts.partyOpen = true end
  return M.context(s, opts)
end

M.SCENES.spellbook = function(o, L)
  local s, index = real(o.map)
  for _, spell in ipairs(s.spells) do spell.unlocked = spell.level <= 10 end
  local ctx = M.context(s, { layout = L, minimap = index, spellbookOpen = true })
  ctx.spellbook.bindSlot = "exura"
  ctx.spellbook.selected = "exura"
  return ctx
end

M.SCENES.settings_game = function(o, L)
  local s, index = real(o.map)
  return M.context(s, { layout = L, minimap = index, settingsOpen = true, worldName = "Offline" })
end

M.SCENES.bestiary = function(o, L)
  local s, index = real(o.map)
  local b = rats({ rat = 40, giant_spider = 3, spider = 2, bat = 1 })
  s.bestiary, s.bestiaryBonus, s.titles = bestiary.view(b), bestiary.bonusView(b), bestiary.titles(b)
  s.bestiary.wolf = { kills = 0, tier = 0, legend = 0, next = 1 }
  local sheet = bestiary.sheet(b, "giant_spider")
  return M.context(s, { layout = L, minimap = index, bestiaryOpen = true, bestiary = { selected = "giant_spider",
    tab = o.tab or "list", listScroll = 0, sheetScroll = 0, sheets = { giant_spider = { key = "3:0", sheet = sheet } },
    pending = {} } })
end

M.SCENES.party_game = function(o, L)
  local s, index = real(o.map)
  return M.context(withParty(s), { layout = L, minimap = index, partyOpen = true })
end

M.SCENES.announcement = function(o, L)
  local s, index = real(o.map)
  return M.context(s, { layout = L, minimap = index, clockMs = 2000, announcement = { text =
    "O reino abre as portas da cripta ao anoitecer. Levem tochas e poções.", at = 0, durationMs = 10000 },
    cityTitle = { text = "Tarnwick", at = 1000 } })
end

M.SCENES.death = function(o, L)
  local s, index = real(o.map)
  s.player.health = 0
  return M.context(s, { layout = L, minimap = index, lostExperience = 42 })
end

function M.scene(o)
  o = type(o) == "table" and o or {}
  local build = M.SCENES[o.name]
  if not build then error("cena desconhecida: " .. tostring(o.name), 0) end
  local L = layout.compute({ width = o.width or 480, height = o.height or 352, touch = o.touch == true,
    density = o.density })
  local ctx = build(o, L)
  return M.frame(hud().build(ctx), L)
end

return M
