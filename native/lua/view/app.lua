-- view/app.lua: the application script, the one module the native side calls: load, step,
-- input and receiveWorld. It owns the out-of-game screens, the account requests and their
-- replies, the choice between an offline and an online game, the update status and the Frame
-- of every call. It performs no input or output: everything leaves through the returned Frame.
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
local MAX_MESSAGES = 6
local WORLD_W, WORLD_H = 240, 176

local app

-- Modules of the game half, required when a game first needs them.
local function client() return require("view.client") end

-- A module of the game half, or nil while the build does not hold it yet.
local function optional(name)
  if package.loaded[name] or package.preload[name] then return require(name) end
  return nil
end
local GAME_MODULES = { "view.client", "view.chat", "view.screen_effects", "view.information" }

-- Texts -----------------------------------------------------------------------------------

-- A service text cut to its first 256 characters; nil when it is not a valid UTF-8 string.
local function serviceText(value)
  if type(value) ~= "string" then return nil end
  local n = utf8.len(value)
  if not n then return nil end
  if n <= MAX_SERVICE_TEXT then return value end
  return value:sub(1, utf8.offset(value, MAX_SERVICE_TEXT + 1) - 1)
end

local function nonEmptyText(value)
  local text = serviceText(value)
  if text and text ~= "" then return text end
  return nil
end

-- Typed text without C0, DEL and C1 controls; nil when it is not valid UTF-8.
local function typedText(value)
  if type(value) ~= "string" or not utf8.len(value) then return nil end
  return (value:gsub("[%z\1-\31\127]", ""):gsub("\194[\128-\159]", ""))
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

-- State -----------------------------------------------------------------------------------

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

-- Account requests ------------------------------------------------------------------------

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
    lastPlayed = serviceText(raw.lastPlayed),
  }
end

local loadCharacters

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

loadCharacters = function()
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

local startGame

-- The usable part of a ticket reply, or nil.
local function ticketOf(body, record)
  if not isObject(body) or not nonEmptyText(body.ticket) or not isObject(body.world) then return nil end
  local world = body.world
  local worldName = serviceText(world.name)
  if not worldName then return nil end
  return {
    character = serviceText(body.character) or record.name,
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

-- Settings --------------------------------------------------------------------------------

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
    if app.game then applyLabelSettings() end
  end
  return true
end

-- Menus -----------------------------------------------------------------------------------

local function submit()
  if app.pendingLogin then return end
  local errors = screens.validate("login", app.values)
  local firstError
  for i, spec in ipairs(fields()) do
    if errors[spec.id] then firstError = firstError or i end
  end
  if firstError then
    for _, spec in ipairs(fields()) do app.touched[spec.id] = true end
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
    for i, spec in ipairs(fields()) do
      if spec.id == fieldId then focusField(i) end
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
  local clean = typedText(text)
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

-- The game: start, messages, per-step update --------------------------------------------

local function isRemoteViewActive(snap)
  local scry = snap and snap.scry
  return type(scry) == "table" and type(scry.expiresAt) == "number" and type(snap.clockMs) == "number"
    and scry.expiresAt > snap.clockMs
end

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

-- The in-game half fills the five functions below: one realm event, and the game's pointer,
-- key, wheel and text routing.
local function gameEvent(_event) end
local function gamePointer(_event) end
local function gameKey(_key) end
local function gameWheel(_event) end
local function gameText(_text) end

-- Takes the realm's view after a step, a command or a state.
local function takeSnapshot()
  local game = app.game
  if game.ready then game.snap = client().snapshot() end
end

local function consumeEvents(state)
  local game = app.game
  if type(state.clockMs) == "number" then game.clockMs = state.clockMs end
  local events = type(state.events) == "table" and state.events or {}
  game.screenEffects.consume(events, game.clockMs)
  require("view.chat").setFriends(game.chat, type(state.friends) == "table" and state.friends or util.array())
  for _, event in ipairs(events) do
    if type(event) == "table" then gameEvent(event) end
  end
end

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

startGame = function(name, worldName, online, connect)
  for _, module in ipairs(GAME_MODULES) do
    if not optional(module) then return end
  end
  dropHandlers()
  app.values.password = nil
  app.menuSettingsOpen = false
  local documents = { catalog = app.assets.catalog, map = app.assets.map, entities = app.assets.entities }
  local firstFrame
  if online then
    client().loadRemote(documents)
    app.world[#app.world + 1] = { op = "connect", host = connect.host, port = connect.port,
      ticket = connect.ticket, fingerprint = connect.fingerprint }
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
  pushMessage("Bem-vindo, " .. name .. "!", kit.colors.accent)
end

local function queueWorld(op) app.world[#app.world + 1] = op end

local function textFocused(game)
  return (game.chat and game.chat.focus ~= nil) or game.spellbook.targetFocus == true
end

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
  if game.online then
    if dx ~= game.sentIntent.dx or dy ~= game.sentIntent.dy then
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
    consumeEvents(game.snap)
  end
end

-- World events ------------------------------------------------------------------------------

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
    takeSnapshot()
    consumeEvents(game.snap)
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
    settingsOpen = game.settingsOpen, friendsOpen = game.chat.friendsOpen, partyOpen = game.partyOpen,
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
  local minimap = optional("view.ui.minimap")
  if not game.minimap and minimap then
    game.minimap = minimap.index(client().describeTiles())
  end
end

-- The loot window follows the snapshot's open corpse; its anchor is the corpse's tile.
local function syncLoot(game, snap)
  local corpse, player = snap.openCorpse, snap.player
  if type(corpse) ~= "table" or type(player) ~= "table" then
    game.loot = nil
    return
  end
  local wx = 120 + (corpse.x - player.x) * 16 + 8
  local wy = 88 + (corpse.y - player.y) * 16
  local ax, ay = layout.worldToUi(app.layout, wx, wy)
  game.loot = game.loot or { selected = nil }
  game.loot.anchor = { x = ax, y = ay }
end

local function hudCommands(game)
  local hud = optional("view.ui.hud")
  if not hud then
    app.widgets = kit.widgets()
    return {}
  end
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

-- Entry points ------------------------------------------------------------------------------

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
  if app.game then gameStep(input, elapsed) end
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
    if app.game then gamePointer(event) else menuPointer(event) end
  end,
  key = function(event)
    if type(event.key) ~= "string" then return end
    if app.game then gameKey(event.key) else menuKey(event.key) end
  end,
  wheel = function(event)
    if app.game then gameWheel(event) end
  end,
  text = function(event)
    if app.game then gameText(event.text) else menuText(event.text) end
  end,
  world = function(event) worldEvent(event, false) end,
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
