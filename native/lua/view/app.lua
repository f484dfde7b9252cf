-- view/app.lua: the application script, the one module the native side calls: load, step,
-- input and receiveWorld. It owns the out-of-game screens, the account requests and their
-- replies, the choice between an offline and an online game, the update status and the Frame
-- of every call. It performs no input or output: everything leaves through the returned Frame.
--
-- The file follows the calls: the application state, account requests, menus, world events and
-- frame assembly; then the in-game half, built over one application state by newGameHalf
-- (start, messages and the event table, commands, pointer, key, wheel and text routing, the
-- per-step update); then the entry points.
local util = require("core.util")
local kit = require("view.ui.kit")
local screens = require("view.ui.screens")
local layout = require("view.layout")
local settingsModel = require("view.settings")

local M = {}

local BACKDROP = {
  base = { 14, 16, 20, 255 },
  stripe = { 20, 23, 29, 255 },
  frame = { 74, 78, 88, 255 },
}
local CONNECTING_FILL = { 11, 13, 18, 255 }
local DOUBLE_CLICK_MS = 450
local MAX_SERVICE_TEXT = 256
local WORLD_W, WORLD_H = 240, 176

-- The application state, created by load and replaced by the next load; its in-game half is
-- app.gameHalf.
local app

-- Modules of the game half, required when a game first needs them.
local function client() return require("view.client") end

-- Texts and readers ---------------------------------------------------------------------------

-- Text without C0, DEL and C1 controls; nil when it is not valid UTF-8. What the player types
-- and what a service sends both pass here before they are kept or drawn.
local function withoutControls(value)
  if type(value) ~= "string" or not utf8.len(value) then return nil end
  return (value:gsub("[%z\1-\31\127]", ""):gsub("\194[\128-\159]", ""))
end

-- The first n characters of a valid UTF-8 text.
local function firstCharacters(text, n)
  if utf8.len(text) <= n then return text end
  return text:sub(1, utf8.offset(text, n + 1) - 1)
end

-- A service text without controls, cut to its first 256 characters; nil when it is not a
-- valid UTF-8 string.
local function serviceText(value)
  local text = withoutControls(value)
  return text and firstCharacters(text, MAX_SERVICE_TEXT)
end

-- A service text with something left to show, else nil (the caller's fallback).
local function nonEmptyText(value)
  local text = serviceText(value)
  if text and text ~= "" then return text end
  return nil
end

local function dropLastCharacter(text)
  if text == "" then return text end
  local last = utf8.len(text) and utf8.offset(text, -1) or #text
  return text:sub(1, last - 1)
end

local function isObject(value) return type(value) == "table" and not util.isArray(value) end

local function integerIn(value, lo, hi)
  local n = math.type(value) and math.tointeger(value)
  if n and n >= lo and n <= hi then return n end
  return nil
end

-- A finite number, else nil.
local function finite(value)
  if type(value) == "number" and value == value and value > -math.huge and value < math.huge then return value end
  return nil
end

local function tableOrEmpty(value) return type(value) == "table" and value or {} end

local function isRemoteViewActive(snap)
  local scry = snap and snap.scry
  return type(scry) == "table" and type(scry.expiresAt) == "number" and type(snap.clockMs) == "number"
    and scry.expiresAt > snap.clockMs
end

local function textFocused(game)
  return (game.chat and game.chat.focus ~= nil) or game.spellbook.targetFocus == true
end

-- State ---------------------------------------------------------------------------------------

local function newState(input)
  return {
    assets = { map = input.map, entities = input.entities, catalog = input.catalog },
    siteUrl = type(input.siteUrl) == "string" and input.siteUrl or nil,
    window = { width = 960, height = 704, density = 1 },
    screen = { width = 960, height = 704 },
    layout = nil,
    layoutKey = nil,
    backdrop = nil,
    touch = input.touch == true,
    settings = settingsModel.normalize(input.settings),
    settingsDirty = false,
    settingsChanged = {},
    screenName = "login",
    values = {},
    focus = 1,
    touched = {},
    status = nil,
    characters = {},
    worlds = {},
    worldIndex = 1,
    selected = nil,
    token = nil,
    requests = {},
    handlers = {},
    pendingLogin = nil,
    pendingTicket = nil,
    nextId = 1,
    world = {},
    clockMs = 0,
    frameMs = nil,
    pointer = nil,
    game = nil,
    quit = false,
    restart = false,
    update = nil,
    openUrl = nil,
    widgets = nil,
    menuPressed = nil,
    menuSettingsOpen = false,
    showPassword = false,
    lastCharacterClick = nil,
  }
end

local function refreshLayout()
  local w = app.window
  local key = app.layoutKey
  if app.layout and key.width == w.width and key.height == w.height and key.density == w.density
      and key.touch == app.touch then
    return
  end
  app.layout = layout.compute({ width = w.width, height = w.height, density = w.density, touch = app.touch })
  app.layoutKey = { width = w.width, height = w.height, density = w.density, touch = app.touch }
  app.backdrop = nil
  app.screen = { width = app.layout.screen.width, height = app.layout.screen.height }
end

local function setStatus(text, isError)
  app.status = { text = text, error = isError == true }
end

local function goScreen(name)
  app.screenName = name
  app.focus = 1
  app.touched = {}
  app.status = nil
  app.values = { account = app.values.account }
end

local function fields() return screens.FIELDS[app.screenName] or {} end

-- Account requests ----------------------------------------------------------------------------

local function request(method, path, body, handler)
  local id = app.nextId
  app.requests[#app.requests + 1] = { id = id, method = method, path = path, body = body, token = app.token }
  app.handlers[id] = handler
  app.nextId = id + 1
  return id
end

-- Forgets every pending reply: a late reply then finds no handler.
local function dropHandlers()
  app.handlers = {}
  app.pendingLogin = nil
  app.pendingTicket = nil
end

local function answered(reply)
  return reply.error == nil and reply.status == 200
end

local function errorText(reply, fallback)
  if reply.error ~= nil then return "Servidor de login indisponível" end
  local body = reply.body
  if isObject(body) then
    local text = nonEmptyText(body.error)
    if text then return text end
  end
  return fallback
end

-- The worker refuses tokens with control bytes; such a token counts as no token.
local function usableToken(token)
  return type(token) == "string" and token ~= "" and not token:find("[%z\1-\31\127]")
end

local function characterRecord(raw)
  if not isObject(raw) then return nil end
  local name = nonEmptyText(raw.name)
  local id = raw.id
  if not name or not (type(id) == "string" or type(id) == "number") then return nil end
  local level = type(raw.level) == "number" and math.tointeger(raw.level) or 1
  return {
    id = id,
    name = name,
    level = level,
    world = serviceText(raw.world) or "",
    lastPlayed = nonEmptyText(raw.lastPlayed),
  }
end

local function onCharacters(reply)
  if answered(reply) and util.isArray(reply.body) then
    local list = {}
    for _, raw in ipairs(reply.body) do
      list[#list + 1] = characterRecord(raw)
    end
    app.characters = list
    if app.screenName ~= "characters" then goScreen("characters") end
    if #list == 0 then app.selected = nil
    else app.selected = math.max(1, math.min(#list, app.selected or 1)) end
    return
  end
  app.token = nil
  app.characters = {}
  dropHandlers()
  goScreen("login")
  setStatus(errorText(reply, "Sessão expirada"), true)
end

local function onWorlds(reply)
  if answered(reply) and util.isArray(reply.body) and #reply.body > 0 then app.worlds = reply.body end
end

local function loadCharacters()
  request("GET", "/v1/characters", nil, onCharacters)
  request("GET", "/v1/worlds", nil, onWorlds)
end

local function onLogin(reply)
  app.pendingLogin = nil
  local body = reply.body
  if answered(reply) and isObject(body) and usableToken(body.token) then
    app.token = body.token
    loadCharacters()
  else
    setStatus(errorText(reply, "Falha no login"), true)
  end
end

local function login(account, password)
  if app.pendingLogin then return end
  setStatus("Entrando...", false)
  app.pendingLogin = request("POST", "/v1/sessions", { name = account, password = password }, onLogin)
end

-- Leaves the screens for a game: pending replies are forgotten and the password dropped.
local function startGame(name, worldName, online, connect)
  dropHandlers()
  app.values.password = nil
  app.menuSettingsOpen = false
  app.gameHalf.start(name, worldName, online, connect)
end

-- The usable part of a ticket reply, or nil.
local function ticketOf(body, record)
  if not isObject(body) or not nonEmptyText(body.ticket) or not isObject(body.world) then return nil end
  local world = body.world
  local worldName = serviceText(world.name)
  if not worldName then return nil end
  if worldName == "" then worldName = record.world end
  return {
    character = nonEmptyText(body.character) or record.name,
    worldName = worldName,
    connect = {
      host = type(world.host) == "string" and world.host or nil,
      port = integerIn(world.port, 0, 65535),
      ticket = body.ticket,
      fingerprint = type(world.fingerprint) == "string" and world.fingerprint or "",
    },
  }
end

local function enterCharacter(i)
  if app.pendingTicket then return end
  local record = app.characters[i]
  if not record then return end
  app.selected = i
  setStatus("Conectando a " .. record.world .. "...", false)
  app.pendingTicket = request("POST", "/v1/tickets", { characterId = record.id }, function(reply)
    app.pendingTicket = nil
    local ticket = answered(reply) and ticketOf(reply.body, record)
    if not ticket then
      setStatus(errorText(reply, "Falha ao entrar no mundo"), true)
    elseif ticket.connect.fingerprint == "" then
      setStatus("Mundo " .. ticket.worldName .. " offline. Tente em instantes.", true)
    else
      app.status = nil
      startGame(ticket.character, ticket.worldName, true, ticket.connect)
    end
  end)
end

local function logout()
  request("DELETE", "/v1/sessions", nil, nil)
  app.token = nil
  app.characters = {}
  app.selected = nil
  dropHandlers()
  goScreen("login")
end

-- Settings ------------------------------------------------------------------------------------

local function applyLabelSettings()
  require("view.information").configure(app.settings)
end

-- A "set:" press of the settings window, on the menus and in a game; true when handled.
local function settingsPress(id, close)
  if id == "set:close" or id == "set:scrim" then
    close()
    return true
  end
  local s = app.settings
  local key, before
  local toggled = id:match("^set:toggle:(.+)$")
  local mode = id:match("^set:mode:(.+)$")
  local stepKey, steps = id:match("^set:step:([^:]+):([^:]+)$")
  if toggled then
    key, before = toggled, s[toggled]
    settingsModel.toggle(s, toggled)
  elseif mode then
    key, before = "barMode", s.barMode
    settingsModel.setBarMode(s, mode)
  elseif stepKey then
    local n = math.tointeger(tonumber(steps))
    if not n then return false end
    key, before = stepKey, s[stepKey]
    settingsModel.nudge(s, stepKey, n)
  else
    return false
  end
  if s[key] ~= before then
    app.settingsDirty = true
    app.settingsChanged[key] = true
    if app.game then applyLabelSettings() end
  end
  return true
end

-- The stored settings, read only after the start because another program held the file: the
-- changes this session made stay over them.
local function takeStoredSettings(raw)
  local stored = settingsModel.normalize(raw)
  for key in pairs(app.settingsChanged) do stored[key] = app.settings[key] end
  app.settings = stored
  app.settingsDirty = app.settingsDirty or next(app.settingsChanged) ~= nil
  if app.game then app.gameHalf.settingsTaken() end
end

-- Menus ---------------------------------------------------------------------------------------

local function submit()
  if app.pendingLogin then return end
  local errors = screens.validate("login", app.values)
  local firstError
  for i, def in ipairs(fields()) do
    if errors[def.id] then firstError = firstError or i end
  end
  if firstError then
    for _, def in ipairs(fields()) do app.touched[def.id] = true end
    app.focus = firstError
    app.status = nil
    return
  end
  login(app.values.account, app.values.password)
end

local function focusField(i)
  local list = fields()
  if not list[i] then return end
  local old = list[app.focus]
  if old and i ~= app.focus then app.touched[old.id] = true end
  app.focus = i
end

local function openPage(path)
  if app.siteUrl then app.openUrl = app.siteUrl .. path end
end

local function pressCharacter(n)
  if not app.characters[n] then return end
  local last = app.lastCharacterClick
  if last and last.index == n and app.clockMs - last.at <= DOUBLE_CLICK_MS then
    app.lastCharacterClick = nil
    enterCharacter(n)
  else
    app.selected = n
    app.lastCharacterClick = { index = n, at = app.clockMs }
  end
end

local MENU_ACTIONS = {
  submit = submit,
  goRegister = function() openPage("/pt-br/register") end,
  goNewCharacter = function() openPage("/pt-br/account") end,
  enterCharacter = function()
    if #app.characters > 0 then enterCharacter(app.selected or 1) end
  end,
  back = function() goScreen(app.token and "characters" or "login") end,
  offline = function() startGame("Aventureiro", nil, false) end,
  restartUpdate = function()
    if app.update and app.update.state == "ready" then app.restart = true end
  end,
  settings = function() app.menuSettingsOpen = not app.menuSettingsOpen end,
  togglePassword = function() app.showPassword = not app.showPassword end,
  logout = logout,
}

local function menuPress(id)
  if id:sub(1, 4) == "set:" then
    settingsPress(id, function() app.menuSettingsOpen = false end)
    return
  end
  local fieldId = id:match("^field:(.+)$")
  if fieldId then
    for i, def in ipairs(fields()) do
      if def.id == fieldId then focusField(i) end
    end
    return
  end
  local row = id:match("^character:(.+)$")
  if row then
    local n = math.tointeger(tonumber(row))
    if n then pressCharacter(n) end
    return
  end
  local action = MENU_ACTIONS[id]
  if action then action() end
end

local function menuKey(key)
  local list = fields()
  if key == "tab" then
    if #list > 0 then
      local focused = list[app.focus]
      if focused then app.touched[focused.id] = true end
      app.focus = app.focus % #list + 1
    end
  elseif (key == "down" or key == "up") and app.screenName == "characters" then
    local count = #app.characters
    if count > 0 then
      local step = key == "down" and 1 or -1
      app.selected = math.max(1, math.min(count, (app.selected or 1) + step))
    end
  elseif key == "enter" then
    if app.screenName == "characters" then enterCharacter(app.selected or 1)
    elseif app.screenName == "login" then submit() end
  elseif key == "backspace" then
    local focused = list[app.focus]
    if focused then app.values[focused.id] = dropLastCharacter(app.values[focused.id] or "") end
  elseif key == "escape" then
    if app.menuSettingsOpen then app.menuSettingsOpen = false
    elseif app.screenName == "login" then app.quit = true end
  end
end

local function menuText(text)
  local focused = fields()[app.focus]
  local clean = withoutControls(text)
  if not focused or not clean then return end
  local value = (app.values[focused.id] or "") .. clean
  if utf8.len(value) <= focused.max then app.values[focused.id] = value end
end

local function menuPointer(event)
  if event.phase == "down" then
    local hit = app.widgets and app.widgets.hit(event.x, event.y)
    app.menuPressed = hit and hit.id or nil
    if hit and type(hit.id) == "string" then menuPress(hit.id) end
  elseif event.phase == "up" or event.phase == "cancel" then
    app.menuPressed = nil
  end
end

-- World events --------------------------------------------------------------------------------

local function endGame(message)
  app.game = nil
  app.widgets = nil
  goScreen(app.token and "characters" or "login")
  setStatus(nonEmptyText(message) or "Desconectado do mundo.", true)
  if app.token then loadCharacters() end
end

local function worldEvent(event, deferRender)
  local game = app.game
  if not game or not game.online or type(event) ~= "table" then return end
  local kind = event.event
  if kind == "state" then
    local state = event.state
    if type(state) ~= "table" then return end
    if type(state.tiles) == "table" and #state.tiles > 0 then game.minimap = nil end
    local answer = client().receive(state, deferRender)
    if answer == false then return end
    if type(answer) == "table" then game.frame = answer end
    game.ready = true
    game.snap = client().snapshot()
    app.gameHalf.consume(game.snap)
  elseif kind == "latency" then
    game.latencyMs = integerIn(event.ms, 0, math.maxinteger)
  elseif kind == "closed" then
    endGame(event.message)
  end
end

-- Frame assembly ------------------------------------------------------------------------------

local function uiLayer(commands, backdrop)
  return { width = app.screen.width, height = app.screen.height, commands = util.array(commands),
    backdrop = util.array(backdrop or {}) }
end

local function baseFrame()
  return { width = WORLD_W, height = WORLD_H, commands = util.array(), overlay = util.array() }
end

local function connectingFrame(light)
  local game = app.game
  local f = baseFrame()
  if not light then
    local list = {}
    kit.rect(list, 0, 0, app.screen.width, app.screen.height, CONNECTING_FILL)
    kit.text(list, "Conectando a " .. (game.worldName or "mundo") .. "...", app.screen.width / 2,
      app.screen.height / 2 - 4, 1, kit.colors.accent, "center", true)
    f.ui = uiLayer(list)
    app.widgets = kit.widgets()
  end
  f.mode, f.textInput, f.title = "game", false, "Tarnwick | conectando"
  return f
end

local function worldFrame(game, light)
  if light then return baseFrame() end
  local f = {}
  for k, v in pairs(game.frame) do f[k] = v end
  f.overlay = util.array()
  return f
end

local function remoteViewFrame(light)
  local game = app.game
  local f = worldFrame(game, light)
  if not light then
    local flashes = game.screenEffects.commands(app.screen, game.clockMs)
    if #flashes > 0 then f.ui = { width = app.screen.width, height = app.screen.height, commands = flashes } end
  end
  app.widgets = kit.widgets()
  game.joystick, game.press = nil, nil
  game.sentIntent = { dx = 0, dy = 0 }
  f.mode, f.textInput, f.title = "game", false, "Tarnwick | visão remota"
  return f
end

local function backdrop()
  if not app.backdrop then app.backdrop = layout.backdrop(app.layout, BACKDROP) end
  return app.backdrop
end

local function fps()
  if app.frameMs and app.frameMs > 0 then return math.floor(1000 / app.frameMs + 0.5) end
  return nil
end

local function hudContext(game)
  local snap = game.snap
  local ctx = {
    screen = app.screen, touch = app.touch, state = snap, name = game.name, messages = game.messages,
    banner = game.banner, cityTitle = game.cityTitle, announcement = game.announcement,
    joystick = game.joystick, clockMs = snap.clockMs, showSkills = game.showSkills,
    lostExperience = game.lostExperience, online = game.online, worldName = game.worldName,
    latencyMs = game.latencyMs, fps = fps(), minimap = game.minimap, menu = game.menu,
    inventoryOpen = game.inventoryOpen, inventoryTab = game.inventoryTab, held = game.held,
    hover = app.pointer, loot = snap.openCorpse and game.loot or nil, settings = app.settings,
    settingsOpen = game.settingsOpen, friendsOpen = tableOrEmpty(game.chat.friends).open == true, partyOpen = game.partyOpen,
    partyPage = game.partyPage, bestiaryOpen = game.bestiaryOpen, bestiary = game.bestiary,
    spellbookOpen = game.spellbookOpen, spellbook = game.spellbook, camera = client().camera(),
    confirm = game.confirm, layout = app.layout,
  }
  ctx.chat = {
    collapsed = game.chat.collapsed,
    draw = function(list, widgets, rect, drawCtx)
      return require("view.ui.chat_panel").draw(list, widgets, rect, drawCtx, game.chat)
    end,
  }
  return ctx
end

-- The minimap's colour index, built from the live tiles when there is none.
local function ensureMinimap(game)
  if not game.minimap then
    game.minimap = require("view.ui.minimap").index(client().describeTiles())
  end
end

-- The loot window follows the snapshot's open corpse; its anchor is the corpse's tile. Without
-- a finite position of the corpse and the player there is no loot window.
local function syncLoot(game, snap)
  local corpse, player = tableOrEmpty(snap.openCorpse), tableOrEmpty(snap.player)
  local cx, cy, px, py = finite(corpse.x), finite(corpse.y), finite(player.x), finite(player.y)
  local ax, ay
  if cx and cy and px and py then
    ax, ay = layout.worldToUi(app.layout, 120 + (cx - px) * 16 + 8, 88 + (cy - py) * 16)
  end
  if not (finite(ax) and finite(ay)) then
    game.loot = nil
    return
  end
  game.loot = game.loot or { selected = nil }
  game.loot.anchor = { x = ax, y = ay }
end

local function hudCommands(game)
  local hud = require("view.ui.hud")
  ensureMinimap(game)
  syncLoot(game, game.snap)
  local ctx = hudContext(game)
  local commands = hud.build(ctx)
  app.widgets = ctx.widgets
  game.partyPage = ctx.partyPage or 1
  return commands
end

local function playerLevel(snap)
  local player = snap and snap.player
  local level = type(player) == "table" and type(player.level) == "number" and math.tointeger(player.level)
  return level or 1
end

local function closeStaleParty(game)
  local snap = game.snap
  if not game.partyOpen or not snap then return end
  local player = snap.player
  local dead = type(player) == "table" and type(player.health) == "number" and player.health <= 0
  local invites = snap.partyInvites
  local hasInvites = type(invites) == "table" and #invites > 0
  if dead or (snap.party == nil and not hasInvites) then game.partyOpen = false end
end

local function gameFrame(light)
  local game = app.game
  local f = worldFrame(game, light)
  if not light then
    local commands = hudCommands(game)
    for _, c in ipairs(game.screenEffects.commands(app.screen, game.clockMs)) do commands[#commands + 1] = c end
    f.ui = uiLayer(commands, backdrop())
  end
  f.mode = "game"
  f.textInput = textFocused(game)
  f.title = "Tarnwick | " .. game.name .. " | Nv " .. playerLevel(game.snap)
  return f
end

local function menuContext()
  return {
    screen = app.screen, screenName = app.screenName, values = app.values, focus = app.focus,
    status = app.status, characters = app.characters, worlds = app.worlds, worldIndex = app.worldIndex,
    selected = app.selected, clockMs = app.clockMs, touched = app.touched, hover = app.pointer,
    uiScale = app.layout.uiScale, pressed = app.menuPressed, showPassword = app.showPassword,
    settings = app.settings, settingsOpen = app.menuSettingsOpen, update = app.update,
  }
end

local function menuFrame(light)
  local f = baseFrame()
  if not light then
    local ctx = menuContext()
    f.ui = uiLayer(screens.build(ctx))
    app.widgets = ctx.widgets
  end
  f.mode = "menu"
  f.textInput = #fields() > 0
  f.title = "Tarnwick"
  return f
end

-- The Frame of every call; a light one (input answers) leaves out the world and UI layers,
-- which only step's Frame draws.
local function buildFrame(light)
  refreshLayout()
  local game = app.game
  local f
  if not game then
    f = menuFrame(light)
  elseif not game.ready or not game.frame then
    f = connectingFrame(light)
  else
    closeStaleParty(game)
    if isRemoteViewActive(game.snap) then f = remoteViewFrame(light)
    else f = gameFrame(light) end
  end
  f.layout = layout.frame(app.layout)
  if app.settingsDirty then
    f.saveSettings = util.copy(app.settings)
    app.settingsDirty = false
  end
  f.requests = util.array(app.requests)
  app.requests = {}
  f.world = util.array(app.world)
  app.world = {}
  f.openUrl = app.openUrl
  app.openUrl = nil
  f.quit = app.quit
  f.restart = app.restart
  return f
end

-- The in-game half ============================================================================

-- The in-game half over one application state (its `game` table holds the running game): how a
-- game starts, how realm events become messages, how player actions become realm commands (run
-- offline, sent online) and how input is routed while a game runs. Returns its entry points.
local function newGameHalf(app)
  -- Constants and readers ---------------------------------------------------------------------

  local MAX_MESSAGES = 6
  local NEAREST_RANGE = 7
  local LONG_PRESS_MS = 500
  local TAP_SLOP = 12
  local LIST_UNIT, SHEET_UNIT = 22, 12
  local PROMPT_MAX = 32
  local LOOK_COLOR = { 200, 230, 200, 255 }

  local ITEM_REFUSED = {
    level = "Nível insuficiente para esse item.", ["wrong-slot"] = "Esse item não vai nesse lugar.",
    full = "Bolsa cheia.", ["not-equipable"] = "Esse item não pode ser equipado.",
  }
  local ORB_FAILED = {
    ["wrong-rarity"] = "Essa orb não funciona na raridade do item.",
    ["unique-blocked"] = "Itens únicos não aceitam orbs.",
    ["not-equipment"] = "Orbs só funcionam em equipamentos.",
    ["no-lines"] = "O item não tem linhas para mudar.",
    ["pool-empty"] = "Não há afixo disponível para sortear.",
    ["protection-limit"] = "O item já tem duas linhas protegidas.",
    ["no-slots"] = "O item não tem mais slots de reforço.",
    ["upgrade-limit"] = "O item atingiu o limite de reforços.",
    ["tier-unknown"] = "Uma linha antiga não pode ser lapidada.",
  }
  local LINK_REFUSED = {
    max = "No máximo 3 itens por mensagem.",
    long = "Mensagem longa demais para mais um item.",
    duplicate = "Esse item já está na mensagem.",
  }

  -- Readers for outside data: nil unless the field has the type a message needs.
  local function str(v) if type(v) == "string" then return v end return nil end
  -- A finite number floored to an integer; nil for anything else, also beyond the integer range.
  local function int(v)
    if type(v) == "number" and v == v and v > -math.huge and v < math.huge then return math.tointeger(math.floor(v)) end
    return nil
  end
  local function tbl(v) if type(v) == "table" then return v end return nil end

  local function rarityColor(rarity)
    local r = type(rarity) == "string" and rawget(require("core.items").RARITIES, rarity)
    return r and r.color or kit.colors.text
  end

  local function skillLabel(skill)
    return require("view.ui.hud").SKILL_LABELS[skill] or skill
  end

  local function tierName(tier)
    local names = require("core.bestiary").TIER_NAMES
    return type(names) == "table" and names[tier] or tostring(tier)
  end

  local function sheetKey(sheet)
    return require("view.ui.bestiary_panel").sheetKey(sheet)
  end

  local function entryKey(entry)
    return require("view.ui.bestiary_panel").key(entry)
  end

  -- Start -------------------------------------------------------------------------------------

  -- Takes the realm's view after a step, a command or a state.
  local function takeSnapshot()
    local game = app.game
    if game.ready then game.snap = client().snapshot() end
  end

  local function queueWorld(op) app.world[#app.world + 1] = op end

  local function spellbookFromSettings(slots)
    local book = { page = 1, bindingsBySlot = {}, bindings = {}, targetName = "", selected = nil,
      targetFocus = false, bindSlot = nil }
    for i = 1, settingsModel.SPELL_SLOTS do
      local id = slots[i]
      if type(id) == "string" and id ~= "" then
        book.bindingsBySlot[i] = id
        book.bindings[id] = tostring(i)
      end
    end
    return book
  end

  -- The realm or the world connection, then the game table with its welcome message.
  local function startGame(name, worldName, online, connect)
    local documents = { catalog = app.assets.catalog, map = app.assets.map, entities = app.assets.entities }
    local firstFrame
    if online then
      client().loadRemote(documents)
      queueWorld({ op = "connect", host = connect.host, port = connect.port,
        ticket = connect.ticket, fingerprint = connect.fingerprint })
    else
      firstFrame = client().load(documents)
    end
    app.game = {
      name = name, worldName = worldName, online = online,
      ready = not online, frame = firstFrame, snap = nil,
      messages = {}, banner = nil, cityTitle = nil, announcement = nil,
      showSkills = false, inventoryOpen = false, settingsOpen = false, partyOpen = false,
      bestiaryOpen = false, spellbookOpen = false,
      inventoryTab = 1, partyPage = 1, clockMs = 0, lostExperience = 0,
      joystick = nil, press = nil, sentIntent = { dx = 0, dy = 0 },
      held = nil, loot = nil, menu = nil, confirm = nil, minimap = nil, latencyMs = nil,
      chat = require("view.chat").create(),
      spellbook = spellbookFromSettings(app.settings.spellSlots),
      screenEffects = require("view.screen_effects").create(),
      bestiary = { selected = nil, tab = "list", listScroll = 0, sheetScroll = 0, sheets = {}, pending = {},
        pin = nil, drag = nil },
    }
    takeSnapshot()
    applyLabelSettings()
    local game = app.game
    game.messages[1] = { text = "Bem-vindo, " .. name .. "!", color = kit.colors.accent, at = game.clockMs }
  end

  -- Messages and the event table --------------------------------------------------------------

  local function pushMessage(text, color, kind)
    local game = app.game
    local messages = game.messages
    if kind then
      for i = #messages, 1, -1 do
        if messages[i].kind == kind then table.remove(messages, i) end
      end
    end
    messages[#messages + 1] = { text = text, color = color or kit.colors.text, at = game.clockMs, kind = kind }
    while #messages > MAX_MESSAGES do table.remove(messages, 1) end
  end

  local EVENTS = {
    chat = function(e, game) require("view.chat").ingest(game.chat, e, game.clockMs) end,
    experience_gained = function(e)
      local amount = int(e.amount)
      if amount then pushMessage(string.format("Você ganhou %d de experiência", amount)) end
    end,
    level_up = function(e, game)
      local level, from = int(e.level), int(e.from)
      if not level or not from then return end
      game.banner = { text = "Nível " .. level .. "!", color = kit.colors.accent, at = game.clockMs }
      pushMessage(string.format("Você subiu do nível %d para o %d", from, level), kit.colors.accent)
    end,
    bestiary_sheet = function(e, game)
      local species, sheet = str(e.species), tbl(e.sheet)
      if not species or not sheet then return end
      local known = tbl(game.snap and game.snap.bestiary)
      if not (known and known[species]) and game.bestiary.pending[species] == nil then return end
      game.bestiary.sheets[species] = { key = sheetKey(sheet), sheet = sheet }
      game.bestiary.pending[species] = nil
    end,
    bestiary_tier = function(e)
      local name = str(e.name) or str(e.species)
      local tier = int(e.tier)
      if not name or not tier then return end
      pushMessage(string.format("Bestiário: %s — %s", name, tierName(tier)), kit.colors.accent)
    end,
    skill_up = function(e)
      local skill, level = str(e.skill), int(e.level)
      if skill and level then pushMessage(string.format("Você avançou em %s (%d)", skillLabel(skill), level), kit.colors.ok) end
    end,
    items_looted = function(e)
      local text = str(e.text)
      if text then pushMessage(text, rarityColor(e.rarity)) end
    end,
    inventory_full = function() pushMessage("Bolsa cheia.", kit.colors.danger, "refused") end,
    item_refused = function(e)
      pushMessage(ITEM_REFUSED[e.reason] or "Não foi possível.", kit.colors.danger, "refused")
    end,
    item_used = function(e)
      local name = str(e.name)
      if name then pushMessage(string.format("%s: +%d de vida", name, int(e.healed) or 0), kit.colors.ok) end
    end,
    orb_used = function(e)
      local name, target = str(e.name), str(e.target)
      if not name or not target then return end
      if e.destroyed == true then
        pushMessage(string.format("%s: %s foi destruído!", name, target), kit.colors.danger)
        return
      end
      pushMessage(string.format("%s em %s", name, target), kit.colors.accent)
      local lines = tbl(e.lines) or {}
      for i = math.max(1, #lines - MAX_MESSAGES + 1), #lines do
        local line = str(lines[i])
        if line then pushMessage("  " .. line, kit.colors.mod) end
      end
    end,
    orb_failed = function(e)
      pushMessage(ORB_FAILED[e.reason] or "A orb não teve efeito.", kit.colors.danger, "refused")
    end,
    item_dropped = function(e)
      local name = str(e.name)
      if name then pushMessage("Largou: " .. name, kit.colors.muted) end
    end,
    items_lost = function(e)
      local count = int(e.count)
      if count and count > 0 then
        pushMessage(string.format("Você perdeu %d %s. Recupere no seu corpo.", count, count == 1 and "item" or "itens"),
          kit.colors.danger)
      end
    end,
    corpse_closed = function(_, game) game.loot = nil end,
    experience_lost = function(e, game) game.lostExperience = int(e.amount) or game.lostExperience end,
    look = function(e)
      local text = str(e.text)
      if text then pushMessage(text, LOOK_COLOR, "look") end
    end,
    walk_failed = function() pushMessage("Não há caminho.", kit.colors.muted, "walk_failed") end,
    used = function(_, game) game.minimap = nil end,
    city_enter = function(e, game)
      local name = str(e.name)
      if not name then return end
      game.cityTitle = { text = name, at = game.clockMs }
      pushMessage("Você entrou em " .. name)
    end,
    city_leave = function(e)
      local name = str(e.name)
      if name then pushMessage("Você saiu de " .. name, kit.colors.muted) end
    end,
    city_citizen = function(e)
      local name = str(e.name)
      if name then pushMessage("Agora você é morador de " .. name, kit.colors.accent) end
    end,
    announcement = function(e, game)
      game.announcement = require("view.ui.announcement").from(e, game.clockMs) or game.announcement
    end,
    respawned = function(_, game)
      game.lostExperience = 0
      pushMessage("Você renasceu no templo", kit.colors.muted)
    end,
  }
  EVENTS.log = EVENTS.chat

  local function inventoryItem(loc)
    local inv = tbl(app.game.snap.inventory)
    if not inv or type(loc) ~= "table" then return nil end
    local ok, item = pcall(require("core.inventory").get, inv, loc)
    return ok and type(item) == "table" and item or nil
  end

  local function emptyHand() app.game.held, app.game.heldUid = nil, nil end

  -- The hand follows the state: a state that no longer holds its item at its location empties it.
  local function checkHeld(game)
    if not game.held then return end
    local item = game.snap and inventoryItem(game.held)
    if not item or item.uid ~= game.heldUid then emptyHand() end
  end

  local function bestiaryEntry(species)
    local known = tbl(app.game.snap.bestiary)
    return known and tbl(known[species]) or nil
  end

  -- The command asking for a species' sheet, only for a tier of 1 or more and only when neither
  -- the cached sheet nor the pending request has the entry's current key; that key is then
  -- pending.
  local function sheetCommand(species)
    local game = app.game
    local entry = species and bestiaryEntry(species)
    if not entry or not (type(entry.tier) == "number" and entry.tier >= 1) then return nil end
    local key = entryKey(entry)
    local cached = game.bestiary.sheets[species]
    if (cached and cached.key == key) or game.bestiary.pending[species] == key then return nil end
    game.bestiary.pending[species] = key
    return { type = "bestiary", species = species }
  end

  -- With the bestiary open, the selected species' sheet follows the newest entry.
  local function sheetFollowUp(game)
    return game.bestiaryOpen and sheetCommand(game.bestiary.selected) or nil
  end

  -- A state's clock, screen effects, friend list and events; the sheet follow-up is the caller's.
  local function consumeEvents(state)
    local game = app.game
    if type(state.clockMs) == "number" then game.clockMs = state.clockMs end
    local events = type(state.events) == "table" and state.events or {}
    game.screenEffects.consume(events, game.clockMs)
    require("view.chat").setFriends(game.chat, type(state.friends) == "table" and state.friends or util.array())
    checkHeld(game)
    for _, event in ipairs(events) do
      local handle = type(event) == "table" and EVENTS[event.type]
      if handle then handle(event, game) end
    end
  end

  -- Commands ----------------------------------------------------------------------------------

  -- Online every command but "light" leaves as a world operation; its effect comes back with a
  -- later state. Offline the session runs it and its events are consumed at once.
  local function gameCommand(command)
    local game = app.game
    if game.online and command.type ~= "light" then
      queueWorld({ op = "command", command = util.copy(command) })
      return game.snap
    end
    if not game.ready then return game.snap end
    game.frame = client().command(command) or game.frame
    takeSnapshot()
    if not game.online then
      consumeEvents(game.snap)
      local follow = sheetFollowUp(game)
      if follow then gameCommand(follow) end
    end
    return game.snap
  end

  local send = gameCommand

  local function modeCommand(command)
    if app.game.online then return gameCommand(command) end
    pcall(gameCommand, command)
  end

  -- A state's events, then the sheet the open bestiary asks for.
  local function consume(state)
    consumeEvents(state)
    local follow = sheetFollowUp(app.game)
    if follow then gameCommand(follow) end
  end

  -- Pointer routing ---------------------------------------------------------------------------

  local function samePos(a, b)
    return type(a) == "table" and type(b) == "table" and a.x == b.x and a.y == b.y and a.z == b.z
  end

  local function position(pos) return { x = pos.x, y = pos.y, z = pos.z } end

  local function living(c) return type(c) == "table" and type(c.health) == "number" and c.health > 0 end

  local function creatureAt(snap, pos)
    for _, c in ipairs(tbl(snap.creatures) or {}) do
      if living(c) and samePos(c, pos) then return c end
    end
    return nil
  end

  -- Corpses with items on the tile, topmost (newest) first.
  local function corpsesAt(snap, pos)
    local out = {}
    local list = tbl(snap.corpses) or {}
    for i = #list, 1, -1 do
      local c = list[i]
      if type(c) == "table" and samePos(c, pos) and type(c.count) == "number" and c.count > 0 then
        out[#out + 1] = c
      end
    end
    return out
  end

  local function isTarget(snap, c)
    return snap.targetId ~= nil and (snap.targetId == c.id or (c.nativeId ~= nil and snap.targetId == c.nativeId))
  end

  local function playerOf(snap) return tbl(snap.player) or {} end

  local function attackOrUse(pos)
    local snap = app.game.snap
    local c = creatureAt(snap, pos)
    if c then
      if c.player == true and not (playerOf(snap).pvp == true and c.pvp == true) then
        send({ type = "look", position = position(pos) })
      elseif isTarget(snap, c) then
        send({ type = "cancelTarget" })
      else
        send({ type = "select", id = c.id })
      end
      return
    end
    if corpsesAt(snap, pos)[1] then
      send({ type = "openCorpse", position = position(pos) })
    else
      send({ type = "use", position = position(pos) })
    end
  end

  local function attackNearest()
    local snap = app.game.snap
    local p = playerOf(snap)
    local best, bestDistance
    for _, c in ipairs(tbl(snap.creatures) or {}) do
      if living(c) and c.player ~= true and c.z == p.z and type(c.x) == "number" and type(c.y) == "number" then
        local d = math.max(math.abs(c.x - (type(p.x) == "number" and p.x or 0)),
          math.abs(c.y - (type(p.y) == "number" and p.y or 0)))
        if d <= NEAREST_RANGE and (not bestDistance or d < bestDistance) then best, bestDistance = c, d end
      end
    end
    if best then send({ type = "select", id = best.id })
    else pushMessage("Nenhum alvo por perto", kit.colors.muted) end
  end

  local function corpseLabel(corpse, named)
    local name = str(corpse.name) or "sacola"
    if named[name] > 1 then
      local r = type(corpse.best) == "string" and rawget(require("core.items").RARITIES, corpse.best)
      name = name .. " (" .. (r and r.label or "Normal") .. ")"
    end
    return "Abrir " .. name
  end

  local function openMenu(x, y, pos)
    local game = app.game
    local snap = game.snap
    local options = {}
    local c = creatureAt(snap, pos)
    if c and c.player ~= true and not isTarget(snap, c) then
      options[#options + 1] = { label = "Atacar", command = { type = "select", id = c.id } }
    end
    local party = tbl(snap.party)
    if c and c.player == true and c.id ~= nil and not (party and party.selfId == c.id) then
      options[#options + 1] = { label = "Convidar para grupo", command = { type = "partyInvite", id = c.id } }
    end
    local corpses = corpsesAt(snap, pos)
    local named = setmetatable({}, { __index = function() return 0 end })
    for _, corpse in ipairs(corpses) do
      local name = str(corpse.name) or "sacola"
      named[name] = named[name] + 1
    end
    for _, corpse in ipairs(corpses) do
      options[#options + 1] = { label = corpseLabel(corpse, named),
        command = { type = "openCorpse", position = position(pos), corpseId = corpse.id } }
    end
    options[#options + 1] = { label = "Olhar", command = { type = "look", position = position(pos) } }
    options[#options + 1] = { label = "Usar", command = { type = "use", position = position(pos) } }
    if not c then
      options[#options + 1] = { label = "Andar até aqui", command = { type = "walkTo", position = position(pos) } }
    end
    if snap.targetId ~= nil then
      options[#options + 1] = { label = "Cancelar alvo", danger = true, command = { type = "cancelTarget" } }
    end
    game.menu = { x = x, y = y, options = options }
  end

  -- Spells ------------------------------------------------------------------------------------

  local function saveSpellSlots()
    local slots = {}
    for i = 1, settingsModel.SPELL_SLOTS do slots[i] = app.game.spellbook.bindingsBySlot[i] or "" end
    app.settings.spellSlots = util.array(slots)
    app.settingsDirty = true
    app.settingsChanged.spellSlots = true
  end

  -- Settings taken over during the game: the labels follow them, and the spell bar too unless
  -- this session bound its own slots.
  local function settingsTaken()
    applyLabelSettings()
    if app.settingsChanged.spellSlots then return end
    local book, fresh = app.game.spellbook, spellbookFromSettings(app.settings.spellSlots)
    book.bindingsBySlot, book.bindings = fresh.bindingsBySlot, fresh.bindings
  end

  local function dropChatFocus()
    require("view.chat").setFocus(app.game.chat, nil)
  end

  local function spellOf(snap, id)
    for _, s in ipairs(tbl(snap.spells) or {}) do
      if type(s) == "table" and s.id == id then return s end
    end
    return nil
  end

  local function castSpell(id)
    local game = app.game
    local book = game.spellbook
    local spell = spellOf(game.snap, id)
    if spell and (spell.kind == "locate" or spell.kind == "scry") then
      game.spellbookOpen = false
      book.selected = id
      book.targetFocus = true
      dropChatFocus()
      return
    end
    send({ type = "cast", spell = id })
  end

  local function unbindSpell(id)
    local book = app.game.spellbook
    for i = 1, settingsModel.SPELL_SLOTS do
      if book.bindingsBySlot[i] == id then book.bindingsBySlot[i] = nil end
    end
    book.bindings[id] = nil
  end

  local function bindSpell(id, slot)
    local book = app.game.spellbook
    unbindSpell(id)
    local previous = book.bindingsBySlot[slot]
    if previous then book.bindings[previous] = nil end
    book.bindingsBySlot[slot] = id
    book.bindings[id] = tostring(slot)
    book.bindSlot = nil
    saveSpellSlots()
  end

  local function castSlot(n)
    local id = app.game.spellbook.bindingsBySlot[n]
    if id then castSpell(id) return true end
    return false
  end

  local function spellPress(id)
    local game = app.game
    local book = game.spellbook
    local rest
    if id == "spell:close" or id == "spell:scrim" then
      game.spellbookOpen, book.targetFocus = false, false
    elseif id == "spell:prev" then
      book.page = math.max(1, book.page - 1)
    elseif id == "spell:next" then
      book.page = book.page + 1
    elseif id == "spell:cast:target" then
      if book.targetFocus and book.selected and book.targetName ~= "" then
        send({ type = "cast", spell = book.selected, targetName = book.targetName })
        book.targetFocus = false
      end
    elseif id == "spell:cancel" then
      book.targetFocus = false
    elseif id == "spell:targetField" then
      book.targetFocus = true
    else
      rest = id:match("^spell:target:(.+)$")
      if rest then
        book.selected, book.targetFocus, game.spellbookOpen = rest, true, false
        dropChatFocus()
        return true
      end
      rest = id:match("^spell:bind:(.+)$")
      if rest then
        book.selected = rest
        book.bindSlot = book.bindSlot ~= rest and rest or nil
        return true
      end
      rest = id:match("^spell:cast:(.+)$")
      if rest and game.spellbookOpen then
        book.selected = rest
        castSpell(rest)
        return true
      end
      rest = id:match("^spell:unbind:(.+)$")
      if rest then
        unbindSpell(rest)
        saveSpellSlots()
        return true
      end
      rest = id:match("^spell:slot:(%d+)$")
      local n = rest and math.tointeger(tonumber(rest))
      if n and book.bindSlot and n >= 1 and n <= settingsModel.SPELL_SLOTS then
        bindSpell(book.bindSlot, n)
        return true
      end
      return false
    end
    return true
  end

  -- Bestiary ----------------------------------------------------------------------------------

  local function requestSheet(species)
    local command = sheetCommand(species)
    if command then send(command) end
  end

  local function seenSpecies()
    local out = {}
    for _, row in ipairs(require("view.ui.bestiary_panel").species(app.game.snap)) do
      if row.seen then out[#out + 1] = row.species end
    end
    return out
  end

  local function openBestiary()
    local game = app.game
    local state = game.bestiary
    game.bestiaryOpen = true
    local seen = seenSpecies()
    local listed = false
    for _, s in ipairs(seen) do if s == state.selected then listed = true end end
    if not listed then state.selected = seen[1] end
    state.tab = "list"
    requestSheet(state.selected)
  end

  local function selectSpecies(species)
    local state = app.game.bestiary
    state.selected = species
    state.sheetScroll, state.pin, state.tab = 0, nil, "sheet"
    requestSheet(species)
  end

  local function bestiaryPress(id)
    local game = app.game
    local state = game.bestiary
    if id == "bes:close" then game.bestiaryOpen = false return end
    local tab = id:match("^bes:tab:(.+)$")
    if tab then state.tab = tab return end
    local species = id:match("^bes:row:(.+)$")
    if species then
      local entry = bestiaryEntry(species)
      if entry and type(entry.tier) == "number" and entry.tier >= 1 then selectSpecies(species) end
      return
    end
    local row = id:match("^bes:loot:(%d+)$")
    local n = row and math.tointeger(tonumber(row))
    if n then state.pin = state.pin ~= n and n or nil end
  end

  local DRAGGABLE = { ["bes:list"] = "list", ["bes:sheet"] = "sheet" }

  local function dragKind(id)
    if DRAGGABLE[id] then return DRAGGABLE[id] end
    if id:match("^bes:row:") then return "list" end
    if id:match("^bes:loot:") then return "sheet" end
    return nil
  end

  local function feedBestiaryDrag(event)
    local state = app.game.bestiary
    local drag = state.drag
    if not drag or drag.pointer ~= event.id or type(event.y) ~= "number" then return end
    if event.phase == "up" then
      state.drag = nil
      if not drag.moved then bestiaryPress(drag.widget) end
      return
    end
    if math.abs(event.y - drag.y) > TAP_SLOP then drag.moved = true end
    if drag.moved then
      local unit = drag.kind == "list" and LIST_UNIT or SHEET_UNIT
      local value = math.max(0, drag.scroll + math.floor((drag.y - event.y) / unit))
      if drag.kind == "list" then state.listScroll = value else state.sheetScroll = value end
    end
  end

  -- Inventory and loot ------------------------------------------------------------------------

  local function location(loc)
    if loc.equip ~= nil then return { equip = loc.equip } end
    return { tab = loc.tab, slot = loc.slot }
  end

  local function sameLocation(a, b)
    return type(a) == "table" and type(b) == "table" and a.equip == b.equip and a.tab == b.tab and a.slot == b.slot
  end

  local function isOrb(item)
    local base = require("core.items").base(item)
    return base ~= nil and base.orb ~= nil
  end

  local function isEquipment(item)
    local base = require("core.items").base(item)
    return base ~= nil and base.slot ~= nil
  end

  local function takeIntoHand(loc, item)
    app.game.held = location(loc)
    app.game.heldUid = item.uid
  end

  local function closeInventory()
    app.game.inventoryOpen = false
    emptyHand()
  end

  local function inventoryPress(hit, event)
    local game = app.game
    local id = hit.id
    if id == "inv:close" then closeInventory() return true end
    if id == "inv:window" then return true end
    if id == "inv:locked" then
      pushMessage("Aba bloqueada: mais abas com a conta premium.", kit.colors.accent, "refused")
      return true
    end
    local tab = id:match("^inv:tab:(%d+)$")
    if tab then
      game.inventoryTab = math.tointeger(tonumber(tab)) or game.inventoryTab
      return true
    end
    if not (id:match("^inv:slot:%d+:%d+$") or id:match("^inv:equip:.+$")) or type(hit.data) ~= "table" then
      return false
    end
    local loc = location(hit.data)
    local item = inventoryItem(loc)
    if event.ctrl == true and event.button == "left" and item then
      local ok, reason = require("view.chat").linkItem(game.chat, item, loc)
      if not ok and LINK_REFUSED[reason] then pushMessage(LINK_REFUSED[reason], kit.colors.danger, "refused") end
      return true
    end
    if event.button == "right" then
      emptyHand()
      if not item then return true end
      if loc.equip ~= nil then
        send({ type = "unequip", slot = loc.equip })
      elseif isOrb(item) then
        takeIntoHand(loc, item)
        pushMessage("Clique no equipamento que quer forjar. Esc cancela.", kit.colors.accent, "orb")
      else
        send({ type = "useItem", from = loc })
      end
      return true
    end
    local heldItem = game.held and inventoryItem(game.held)
    if heldItem and isOrb(heldItem) then
      if sameLocation(loc, game.held) then
        emptyHand()
      elseif not item or not isEquipment(item) then
        pushMessage("Escolha um equipamento para a orb.", kit.colors.danger, "refused")
      else
        send({ type = "useOrb", from = location(game.held), target = loc })
        emptyHand()
      end
      return true
    end
    if heldItem then
      if not sameLocation(loc, game.held) then send({ type = "moveItem", from = location(game.held), to = loc }) end
      emptyHand()
      return true
    end
    if item then takeIntoHand(loc, item) end
    return true
  end

  local function lootPress(hit, event)
    local game = app.game
    local id = hit.id
    if id == "loot:window" then return true end
    if id == "loot:close" then
      send({ type = "closeCorpse" })
      game.loot = nil
      return true
    end
    local corpse = tbl(game.snap.openCorpse)
    if not corpse then return id:sub(1, 5) == "loot:" end
    if id == "loot:all" then
      send({ type = "lootAll", corpseId = corpse.id })
      return true
    end
    local row = id:match("^loot:item:(%d+)$")
    local n = row and math.tointeger(tonumber(row))
    if not n then return false end
    game.loot = game.loot or {}
    if event.button == "touch" and game.loot.selected ~= n then
      game.loot.selected = n
      return true
    end
    game.loot.selected = nil
    send({ type = "lootTake", corpseId = corpse.id, index = n })
    return true
  end

  -- Game actions ------------------------------------------------------------------------------

  local function closeLoot()
    if app.game.loot or app.game.snap.openCorpse then
      send({ type = "closeCorpse" })
      app.game.loot = nil
    end
  end

  local ACTIONS = {
    settings = function(game) game.settingsOpen = not game.settingsOpen end,
    inventory = function(game)
      if game.inventoryOpen then closeInventory() else game.inventoryOpen = true end
    end,
    cancelTarget = function() send({ type = "cancelTarget" }) end,
    respawn = function() send({ type = "respawn" }) end,
    attackNearest = attackNearest,
    use = function() send({ type = "use" }) end,
    light = function() send({ type = "light" }) end,
    skills = function(game) game.showSkills = not game.showSkills end,
    friends = function(game) require("view.chat").toggleFriends(game.chat) end,
    bestiary = function(game)
      if game.bestiaryOpen then game.bestiaryOpen = false else openBestiary() end
    end,
    spellbook = function(game)
      game.spellbookOpen = not game.spellbookOpen
      game.spellbook.targetFocus = false
    end,
    chase = function(game) modeCommand({ type = "setChase", enabled = not (playerOf(game.snap).chase == true) }) end,
    pvp = function(game)
      if playerOf(game.snap).pvp == true then
        modeCommand({ type = "setPvp", enabled = false })
      else
        game.confirm = { text = require("view.ui.hud").PVP_CONFIRM, command = { type = "setPvp", enabled = true } }
      end
    end,
  }
  for _, buttons in ipairs({ layout.ACTION_BAR, layout.ACTION_GRID }) do
    for _, b in ipairs(buttons) do
      if not ACTIONS[b.id] then error("action button without an action: " .. b.id) end
    end
  end

  -- Party window, joystick and the world ------------------------------------------------------

  local function partyPress(id)
    local game = app.game
    local snap = game.snap
    local function closeParty() game.partyOpen = false end
    if id == "party:close" or id == "party:scrim" then closeParty() return end
    if id == "party:prev" then game.partyPage = math.max(1, game.partyPage - 1) return end
    if id == "party:next" then game.partyPage = game.partyPage + 1 return end
    if id == "party:leave" then
      send({ type = "partyLeave" })
      closeParty()
      return
    end
    local party = tbl(snap.party)
    if id == "party:shared" then
      send({ type = "partyShared", enabled = not (party and party.sharedRequested == true) })
      return
    end
    -- The suffix names an invite, member or invitee by its text; the original value is sent.
    local function match(list, field, text)
      for _, row in ipairs(tbl(list) or {}) do
        if type(row) == "table" and row[field] ~= nil and tostring(row[field]) == text then return row[field] end
      end
      return nil
    end
    local accept = id:match("^party:accept:(.+)$")
    local decline = id:match("^party:decline:(.+)$")
    local revoke = id:match("^party:revoke:(.+)$")
    local lead = id:match("^party:lead:(.+)$")
    if accept then
      local partyId = match(snap.partyInvites, "partyId", accept)
      if partyId ~= nil then
        send({ type = "partyAccept", partyId = partyId })
        game.partyPage = 1
      end
    elseif decline then
      local partyId = match(snap.partyInvites, "partyId", decline)
      if partyId ~= nil then send({ type = "partyDecline", partyId = partyId }) end
    elseif revoke then
      local target = match(party and party.invites, "id", revoke)
      if target ~= nil then
        send({ type = "partyRevoke", id = target })
        game.partyPage = 1
      end
    elseif lead then
      local target = match(party and party.members, "id", lead)
      if target ~= nil then send({ type = "partyPassLeadership", id = target }) end
    end
  end

  local function openParty()
    local game = app.game
    game.partyOpen, game.partyPage = true, 1
    dropChatFocus()
    game.menu = nil
    game.spellbookOpen, game.spellbook.targetFocus = false, false
    closeInventory()
    game.bestiaryOpen = false
    game.press, game.joystick = nil, nil
    closeLoot()
  end

  local function followJoystick(stick, x, y)
    local data = stick.widget
    local dx, dy = x - data.cx, y - data.cy
    local length = math.sqrt(dx * dx + dy * dy)
    if length > data.r and length > 0 then dx, dy = dx * data.r / length, dy * data.r / length end
    stick.dx, stick.dy = dx, dy
    local intent = require("view.ui.hud").joystickIntent(dx, dy, data.r)
    stick.intent = { dx = intent.dx, dy = intent.dy }
  end

  local function worldTile(event)
    if type(event.worldX) ~= "number" or type(event.worldY) ~= "number" then return nil end
    return client().pick(event.worldX, event.worldY)
  end

  local function pointerDown(event)
    local game = app.game
    local hit = app.widgets and app.widgets.hit(event.x, event.y)
    local id = hit and type(hit.id) == "string" and hit.id or nil
    if game.settingsOpen then
      if id and id:sub(1, 4) == "set:" then settingsPress(id, function() game.settingsOpen = false end) end
      return
    end
    if game.confirm then
      local confirm = game.confirm
      game.confirm = nil
      if id == "confirm:yes" then modeCommand(confirm.command) end
      return
    end
    local slot = id and id:match("^hotbar:(%d+)$")
    if slot then
      if not castSlot(math.tointeger(tonumber(slot))) then game.spellbookOpen = true end
      return
    end
    local flask = id and id:match("^flask:(.+)$")
    if flask then send({ type = "useFlask", kind = flask }) return end
    local chatWidget = id and (id:sub(1, 5) == "chat:" or id:sub(1, 8) == "friends:")
    if not chatWidget and not game.menu then dropChatFocus() end
    if game.menu then
      local menu = game.menu
      game.menu = nil
      local n = id and id:match("^menu:(%d+)$")
      local option = n and menu.options[math.tointeger(tonumber(n))]
      if option then send(option.command) return end
      if not id then return end
    end
    if game.spellbookOpen or game.spellbook.targetFocus then
      if id and id:sub(1, 6) == "spell:" and spellPress(id) then return end
      game.spellbook.targetFocus = false
    end
    if game.partyOpen then
      if id then partyPress(id) end
      return
    end
    if id == "party:open" then openParty() return end
    if id == "joystick" and type(hit.data) == "table" then
      game.joystick = { pointer = event.id, widget = hit.data, dx = 0, dy = 0, intent = { dx = 0, dy = 0 } }
      followJoystick(game.joystick, event.x, event.y)
      return
    end
    if chatWidget then
      if id == "chat:body" and event.button == "touch" then
        require("view.chat").pin(game.chat, event.x, event.y)
      elseif id ~= "friends:window" and id ~= "friends:background" then
        for _, command in ipairs(require("view.chat").press(game.chat, id, hit.data)) do send(command) end
      end
      return
    end
    if id and id:sub(1, 4) == "bes:" and game.bestiaryOpen then
      local kind = dragKind(id)
      if event.button == "touch" and kind then
        local state = game.bestiary
        game.bestiary.drag = { pointer = event.id, y = event.y, widget = id, kind = kind, moved = false,
          scroll = kind == "list" and state.listScroll or state.sheetScroll }
      else
        bestiaryPress(id)
      end
      return
    end
    if id and id:sub(1, 4) == "inv:" and inventoryPress(hit, event) then return end
    if id and id:sub(1, 5) == "loot:" and lootPress(hit, event) then return end
    if id == "minimap" then
      local tile = require("view.ui.minimap").tileAt(hit.data, event.x, event.y, hit)
      if tile then send({ type = "walkTo", position = tile }) end
      return
    end
    if id and ACTIONS[id] then ACTIONS[id](game) return end
    if type(event.worldX) ~= "number" or type(event.worldY) ~= "number" then return end
    if game.held then
      local item = inventoryItem(game.held)
      if item and event.button ~= "right" and not isOrb(item) then
        send({ type = "dropItem", from = location(game.held) })
      end
      emptyHand()
      return
    end
    local pos = worldTile(event)
    if not pos then return end
    if event.button == "touch" then
      game.press = { pointer = event.id, x = event.x, y = event.y, pos = pos, at = app.clockMs, consumed = false }
    elseif event.button == "right" then
      if event.ctrl == true then openMenu(event.x, event.y, pos) else attackOrUse(pos) end
    elseif event.ctrl == true then
      send({ type = "look", position = position(pos) })
    elseif not creatureAt(game.snap, pos) then
      send({ type = "walkTo", position = position(pos) })
    end
  end

  local function gamePointer(event)
    local game = app.game
    if not game.ready or not game.snap or isRemoteViewActive(game.snap) then return end
    if type(event.x) ~= "number" or type(event.y) ~= "number" then return end
    local phase = event.phase
    if game.bestiaryOpen and (phase == "move" or phase == "up") then feedBestiaryDrag(event) end
    if phase == "move" then
      local stick = game.joystick
      if stick and stick.pointer == event.id then followJoystick(stick, event.x, event.y) end
      local press = game.press
      if press and press.pointer == event.id
          and (math.abs(event.x - press.x) > TAP_SLOP or math.abs(event.y - press.y) > TAP_SLOP) then
        game.press = nil
      end
    elseif phase == "up" then
      if game.joystick and game.joystick.pointer == event.id then game.joystick = nil end
      local press = game.press
      if press and press.pointer == event.id then
        game.press = nil
        if not press.consumed then
          if creatureAt(game.snap, press.pos) or corpsesAt(game.snap, press.pos)[1] then attackOrUse(press.pos)
          else send({ type = "walkTo", position = position(press.pos) }) end
        end
      end
    elseif phase == "down" then
      pointerDown(event)
    end
  end

  -- A touch press held still long enough opens the context menu at its point.
  local function checkLongPress(game)
    local press = game.press
    if press and not press.consumed and app.clockMs - press.at >= LONG_PRESS_MS then
      press.consumed = true
      openMenu(press.x, press.y, press.pos)
    end
  end
  -- Key routing -------------------------------------------------------------------------------

  local KEY_ACTIONS = {
    e = "use", l = "light", x = "cancelTarget", escape = "cancelTarget", r = "respawn", k = "skills",
    i = "inventory", f10 = "settings", o = "friends", b = "bestiary", p = "spellbook",
  }

  local function escapeLadder(game)
    if game.spellbookOpen then game.spellbookOpen = false return true end
    if game.menu then game.menu = nil return true end
    if game.held then emptyHand() return true end
    if game.bestiaryOpen then game.bestiaryOpen = false return true end
    if game.loot or game.snap.openCorpse then closeLoot() return true end
    if game.inventoryOpen then closeInventory() return true end
    if game.chat.friends and game.chat.friends.open then require("view.chat").toggleFriends(game.chat) return true end
    if game.snap.targetId == nil then game.settingsOpen = true return true end
    return false
  end

  local function promptKey(game, key)
    local book = game.spellbook
    if key == "enter" then
      if book.selected and book.targetName ~= "" then
        send({ type = "cast", spell = book.selected, targetName = book.targetName })
      end
      book.targetFocus = false
    elseif key == "escape" then
      book.targetFocus = false
      game.spellbookOpen = false
    elseif key == "backspace" then
      book.targetName = dropLastCharacter(book.targetName)
    end
  end

  local function keyTable(game, key)
    local n = key:match("^[1-5]$") and math.tointeger(tonumber(key))
    if n then castSlot(n) return end
    if key == "q" then send({ type = "useFlask", kind = "life" }) return end
    if key == "f" then send({ type = "useFlask", kind = "mana" }) return end
    local action = KEY_ACTIONS[key]
    if action then ACTIONS[action](game) end
  end

  local function gameKey(key)
    local game = app.game
    if not game.ready or not game.snap or isRemoteViewActive(game.snap) then return end
    if game.confirm then
      local confirm = game.confirm
      if key == "enter" then
        game.confirm = nil
        modeCommand(confirm.command)
      elseif key == "escape" then
        game.confirm = nil
      end
      return
    end
    if game.settingsOpen then
      if key == "escape" or key == "f10" then game.settingsOpen = false end
      return
    end
    if game.partyOpen then
      if key == "escape" then game.partyOpen = false end
      return
    end
    if game.spellbook.targetFocus then promptKey(game, key) return end
    local chat = require("view.chat")
    if game.chat.focus ~= nil then
      local handled, commands = chat.key(game.chat, key)
      for _, command in ipairs(commands) do send(command) end
      if handled then return end
    else
      if key == "enter" then chat.setFocus(game.chat, "chat") return end
      if key == "pageup" or key == "pagedown" then
        local rows = math.max(1, (int(game.chat.visibleRows) or 1) - 1)
        chat.scroll(game.chat, key == "pageup" and rows or -rows)
        return
      end
      if game.spellbookOpen and key == "p" then
        game.spellbookOpen, game.spellbook.targetFocus = false, false
        return
      end
      if key == "t" then app.touch = not app.touch return end
      if key == "escape" and escapeLadder(game) then return end
    end
    keyTable(game, key)
  end

  -- Wheel and text routing --------------------------------------------------------------------

  local function gameWheel(event)
    local game = app.game
    if not game.ready or not game.snap or game.settingsOpen then return end
    local dy = event.dy
    if type(dy) ~= "number" or dy ~= dy or dy == math.huge or dy == -math.huge or dy == 0 then return end
    if type(event.x) ~= "number" or type(event.y) ~= "number" then return end
    dy = math.max(-100, math.min(100, dy))
    local sign = dy > 0 and 1 or -1
    local amount = math.max(1, math.floor(math.abs(dy) + 0.5))
    local hit = app.widgets and app.widgets.hit(event.x, event.y)
    local id = hit and type(hit.id) == "string" and hit.id or ""
    local chat = require("view.chat")
    if id:sub(1, 5) == "chat:" then
      chat.scroll(game.chat, sign * amount * 2)
    elseif id:sub(1, 8) == "friends:" then
      chat.scrollFriends(game.chat, (-sign * amount * 2) // 2)
    elseif id:sub(1, 4) == "bes:" and game.bestiaryOpen then
      local step = -sign * amount
      local state = game.bestiary
      if id == "bes:sheet" or id:match("^bes:loot:") then
        state.sheetScroll = math.max(0, state.sheetScroll + 2 * step)
      else
        state.listScroll = math.max(0, state.listScroll + step)
      end
    end
  end

  local function gameText(text)
    local game = app.game
    if not game.ready then return end
    local book = game.spellbook
    if book.targetFocus then
      local clean = withoutControls(text)
      if not clean then return end
      book.targetName = firstCharacters(book.targetName .. clean, PROMPT_MAX)
      return
    end
    require("view.chat").text(game.chat, text)
  end

  -- The per-step update -----------------------------------------------------------------------

  local function stepIntent(input)
    local intent = type(input.intent) == "table" and input.intent or {}
    local dx, dy = integerIn(intent.dx, -1, 1) or 0, integerIn(intent.dy, -1, 1) or 0
    local stick = app.game.joystick
    if stick and stick.intent and (stick.intent.dx ~= 0 or stick.intent.dy ~= 0) then
      dx, dy = stick.intent.dx, stick.intent.dy
    end
    return dx, dy
  end

  local function gameStep(input, elapsedMs)
    local game = app.game
    local dx, dy = stepIntent(input)
    if game.partyOpen then
      dx, dy = 0, 0
      game.press, game.joystick = nil, nil
    elseif isRemoteViewActive(game.snap) or textFocused(game) then
      dx, dy = 0, 0
    end
    checkLongPress(game)
    if game.online then
      -- A direction held while connecting goes out with the first state.
      if game.ready and (dx ~= game.sentIntent.dx or dy ~= game.sentIntent.dy) then
        game.sentIntent = { dx = dx, dy = dy }
        queueWorld({ op = "input", dx = dx, dy = dy })
      end
      if game.ready then
        game.frame = client().tick(elapsedMs) or game.frame
        takeSnapshot()
      end
    else
      game.frame = client().step({ elapsedMs = elapsedMs, intent = { dx = dx, dy = dy } })
      takeSnapshot()
      consume(game.snap)
    end
  end

  return {
    start = startGame,
    consume = consume,
    pointer = gamePointer,
    key = gameKey,
    wheel = gameWheel,
    text = gameText,
    step = gameStep,
    settingsTaken = settingsTaken,
  }
end

-- Entry points --------------------------------------------------------------------------------

local function loaded()
  if not app then error("Carregue a aplicação antes", 0) end
end

local function takeWindow(window)
  if type(window) ~= "table" then return end
  local w, h = window.width, window.height
  if type(w) == "number" and type(h) == "number" and w > 0 and h > 0 and w < math.huge and h < math.huge then
    local d = window.density
    app.window = { width = w, height = h,
      density = type(d) == "number" and d > 0 and d < math.huge and d or 1 }
  end
end

function M.load(input)
  if type(input) ~= "table" or input.catalog == nil or input.map == nil then
    error("Catálogo e mapa obrigatórios", 0)
  end
  app = newState(input)
  app.gameHalf = newGameHalf(app)
  kit.setCatalog(input.catalog)
  kit.setFont(input.font)
  if type(input.window) == "table" and type(input.window.width) == "number" and input.window.width > 0 then
    takeWindow(input.window)
  end
  refreshLayout()
  if input.offline == true then startGame("Aventureiro", nil, false) end
  return buildFrame(false)
end

function M.step(input)
  loaded()
  input = type(input) == "table" and input or {}
  takeWindow(input.window or input.screen)
  refreshLayout()
  local elapsed = input.elapsedMs
  if type(elapsed) ~= "number" or not (elapsed >= 0) or elapsed == math.huge then elapsed = 0 end
  app.clockMs = app.clockMs + elapsed
  if elapsed > 0 then
    app.frameMs = app.frameMs and app.frameMs * 0.9 + elapsed * 0.1 or elapsed
  end
  local p = input.pointer
  app.pointer = type(p) == "table" and type(p.x) == "number" and type(p.y) == "number" and { x = p.x, y = p.y }
    or nil
  if app.game then app.gameHalf.step(input, elapsed) end
  return buildFrame(false)
end

local INPUT = {
  response = function(event)
    local handler = app.handlers[event.id]
    if event.id ~= nil then app.handlers[event.id] = nil end
    if handler then handler(event) end
  end,
  pointer = function(event)
    if event.button == "touch" then app.touch = true end
    if app.game then app.gameHalf.pointer(event) else menuPointer(event) end
  end,
  key = function(event)
    if type(event.key) ~= "string" then return end
    if app.game then app.gameHalf.key(event.key) else menuKey(event.key) end
  end,
  wheel = function(event)
    if app.game then app.gameHalf.wheel(event) end
  end,
  text = function(event)
    if app.game then app.gameHalf.text(event.text) else menuText(event.text) end
  end,
  world = function(event) worldEvent(event, false) end,
  settings = function(event) takeStoredSettings(event.settings) end,
  update = function(event)
    local function bytes(v) return type(v) == "number" and v == v and v or 0 end
    app.update = { state = type(event.state) == "string" and event.state or nil, done = bytes(event.done),
      total = bytes(event.total), version = type(event.version) == "string" and event.version or nil }
  end,
}

function M.input(event)
  loaded()
  local kind = type(event) == "table" and event.type or nil
  local handle = INPUT[kind]
  if not handle then error("Evento desconhecido: " .. tostring(kind), 0) end
  handle(event)
  return buildFrame(true)
end

function M.receiveWorld(events)
  loaded()
  if type(events) ~= "table" then return end
  for _, event in ipairs(events) do worldEvent(event, true) end
end

return M