-- tests/lua/support/ui_probe.lua: named UI scenes for the pixel tests and the screenshot
-- tool. scene(options) answers a Frame table whose UI layer holds the scene, plus the
-- scene's widgets; options.name picks the scene, options.width/height (UI points, default
-- 480 x 352) and options.uiScale (default 1) size it, options.pointer and options.pressed
-- feed the kit's hover and pressed state.
local util = require("core.util")
local kit = require("view.ui.kit")
local pixel_art = require("view.ui.pixel_art")
local core_inventory = require("core.inventory")
local itemview = require("view.ui.itemview")
local inventory = require("view.ui.inventory")
local loot = require("view.ui.loot")
local chat = require("view.chat")
local chat_panel = require("view.ui.chat_panel")
local view_layout = require("view.layout")

local M = {}

-- name -> function(list, widgets, options, screen); other scenes add themselves here.
M.SCENES = {}

function M.setup(boot)
  kit.setFont(boot.font)
  kit.setCatalog(boot.catalog)
  return true
end

local function frameOf(list, widgets, screen, u)
  return {
    width = 240,
    height = 176,
    commands = util.array(),
    ui = { width = screen.width, height = screen.height, commands = list },
    layout = { uiScale = u, world = { x = 0, y = 0, w = screen.width * u, h = screen.height * u, scale = 1 } },
    widgets = widgets.list,
  }
end

function M.scene(options)
  local o = type(options) == "table" and options or {}
  local draw = M.SCENES[o.name]
  if not draw then error("cena desconhecida: " .. tostring(o.name), 0) end
  local u = o.uiScale or 1
  local screen = { width = o.width or 480, height = o.height or 352 }
  kit.setPointer(o.pointer)
  kit.setPressed(o.pressed)
  local list, widgets = util.array(), kit.widgets()
  draw(list, widgets, o, screen)
  kit.setPointer(nil)
  kit.setPressed(nil)
  return frameOf(list, widgets, screen, u)
end

-- options.calls: a list of {kit function name, arguments...}; "$widgets" stands for the registry.
M.SCENES.calls = function(list, widgets, o)
  for _, call in ipairs(o.calls or {}) do
    local args = {}
    for i = 2, #call do
      local v = call[i]
      if v == "$widgets" then v = widgets end
      args[i - 1] = v
    end
    local fn = kit[call[1]] or pixel_art[call[1]]
    fn(list, table.unpack(args, 1, #call - 1))
  end
end

-- Everything the kit draws, on one screen.
M.SCENES.kit = function(list, widgets, o, screen)
  kit.rect(list, 0, 0, screen.width, screen.height, kit.pixel.void)
  local y = kit.window(list, widgets, 4, 4, 228, 200, "Amostra do kit", "sample", 1)
  local x = 12
  kit.button(list, widgets, "b:stone", x, y, 60, 16, "Pedra", 1)
  kit.button(list, widgets, "b:primary", x + 64, y, 60, 16, "Entrar", 1, "primary")
  kit.button(list, widgets, "b:danger", x + 128, y, 60, 16, "Sair", 1, "danger")
  kit.button(list, widgets, "b:ghost", x, y + 20, 60, 14, "Fantasma", 1, "ghost")
  kit.button(list, widgets, "b:outline", x + 64, y + 20, 60, 14, "Contorno", 1, "outline")
  kit.button(list, widgets, "b:off", x + 128, y + 20, 60, 14, "Inativo", 1, "primary", true)
  kit.field(list, widgets, "f:name", x, y + 52, 100, 16, "Nome", "Ana da Tarnwick", 1, true, false, 0, {})
  kit.field(list, widgets, "f:pass", x + 108, y + 52, 100, 16, "Senha", "segredo", 1, false, true, 0, {})
  kit.field(list, widgets, "f:err", x, y + 90, 100, 16, "Conta", "", 1, false, false, 0,
    { placeholder = "nome da conta", error = "Conta inválida" })
  kit.checkbox(list, widgets, "c:on", x + 108, y + 84, 100, "Lembrar", true, 1)
  kit.checkbox(list, widgets, "c:off", x + 108, y + 100, 100, "Som", false, 1)
  kit.segmented(list, widgets, "seg:", x, y + 122, 208, 14,
    { { id = "a", label = "Um" }, { id = "b", label = "Dois" }, { id = "c", label = "Três" } }, "b", 1)
  kit.statBar(list, x, y + 142, 100, 10, 0.7, kit.tones.hp, "70/100", 1)
  kit.statBar(list, x + 108, y + 142, 100, 10, 0.4, kit.tones.mp)
  kit.bar(list, x, y + 156, 100, 4, 0.5, kit.colors.xp)
  for i = 0, 10 do kit.rect(list, x + 108 + i * 9, y + 156, 8, 4, kit.healthColor(i / 10)) end

  kit.panel(list, 240, 4, 236, 120)
  kit.text(list, "Inventário — atalhos 1–5 … ÇÃO", 248, 12, 1, kit.colors.text, nil, true)
  kit.text(list, "Direita", 468, 26, 1, kit.colors.gold, "right")
  kit.text(list, "Centro", 358, 26, 1, kit.colors.muted, "center")
  kit.text(list, "Grande", 248, 40, 2, kit.colors.accent, nil, true)
  kit.divider(list, 248, 62, 220, kit.colors.stone)
  kit.well(list, 248, 70, 60, 20, kit.colors.line)
  kit.nine(list, "stone", 314, 70, 60, 20, kit.alpha(kit.WHITE, 160))
  kit.tooltipPanel(list, 380, 70, 88, 46, kit.colors.gold)
  kit.disc(list, 270, 108, 10, kit.colors.mana)
  kit.pixels(list, kit.GEAR, 290, 98, 2, kit.colors.bone)
  kit.pixels(list, kit.SKULL, 320, 98, 2, kit.colors.danger)
  kit.pixels(list, kit.FEET, 344, 98, 2, kit.colors.ok)

  local ix = 244
  for _, name in ipairs({ "user", "users", "book", "scroll", "sword", "skull", "key", "bag", "flame", "eye",
    "shield", "close" }) do
    kit.iconButton(list, widgets, "icon:" .. name, name, ix, 132, 1, nil, name == "bag")
    ix = ix + 19
  end
  kit.slotButton(list, 244, 156, 30, kit.ICONS.sword, 2, true, false)
  kit.slotButton(list, 278, 156, 30, kit.ICONS.flame, 2, false, true)
  kit.hint(list, "Dica centrada", 400, 160, screen, 1)

  pixel_art.gargoyle(list, 8, 214, 2)
  local h = pixel_art.chain(list, 80, 214, 6, 2)
  pixel_art.chain(list, 96, 214, 3, 1)
  pixel_art.drip(list, 120, 214, 200, 2)
  pixel_art.candle(list, 330, 214, 3, o.clockMs or 0, 0)
  pixel_art.candle(list, 350, 214, 3, o.clockMs or 0, 1)
  pixel_art.candle(list, 370, 214, 3, o.clockMs or 0, 2)
  kit.text(list, "corrente: " .. h, 120, 250, 1, kit.colors.subtle)
end

-- Item scenes take options.items, the tests/fixtures/uikit/items.json document.

local function sampleInventory(items)
  local inv = core_inventory.create()
  inv.tabs[1].slots["3"] = items.rareSword
  inv.tabs[1].slots["5"] = items.orbStack
  inv.tabs[1].slots["12"] = items.uniqueAxe
  inv.tabs[1].slots["13"] = items.plainHelm
  inv.equipment.weapon = items.equippedSword
  inv.gold = 1234
  return inv
end

-- The inventory window with the unique axe held over the head slot, which refuses it.
M.SCENES.inventory = function(list, widgets, o, screen)
  local items = o.items or {}
  local inv = sampleInventory(items)
  local w, h = inventory.size(inv)
  local x, y = screen.width - w - 4, math.max(4, screen.height - h - 24)
  local hover = { x = x + 6 + 22 + 8, y = y + 20 + 8 }
  inventory.build(list, widgets, { inventory = inv, stats = { attack = 21, defense = 12, armor = 3, attackMs = 1700 },
    player = { speed = 220, level = 9 }, tab = 1, held = { tab = 1, slot = 12 }, heldItem = items.uniqueAxe,
    hover = hover }, x, y)
  itemview.icon(list, items.uniqueAxe, hover.x - 8, hover.y - 8, 1, 220)
end

-- A compared tooltip pair (options.item against options.equipped) at options.anchor.
M.SCENES.tooltip = function(list, widgets, o, screen)
  local items = o.items or {}
  local anchor = o.anchor or { x = 40, y = 40 }
  local r = itemview.tooltip(list, items[o.item or "rareSword"], anchor.x, anchor.y, screen, { level = 9 },
    o.hint, o.equipped and items[o.equipped] or nil)
  widgets.add("tooltip", r.x, r.y, r.w, r.h)
end

-- The loot window of a creature beside a tile at the screen's centre.
M.SCENES.loot = function(list, widgets, o, screen)
  local items = o.items or {}
  local corpse = { kind = "creature", name = "lobo", items = { items.rareSword, items.orbStack, items.plainHelm,
    items.uniqueAxe } }
  local anchor = { x = screen.width / 2, y = screen.height / 2 }
  kit.rect(list, anchor.x - 8, anchor.y - 8, 16, 16, kit.colors.line)
  loot.build(list, widgets, { corpse = corpse, anchor = anchor, screen = screen, hover = { x = anchor.x + 22,
    y = anchor.y } })
end

-- A chat model with something of everything: busy tabs, a hot log line with a dash, a
-- long word, an item link, balloons on two tiles, notices and friends.
function M.sampleChat(o)
  local c = chat.create()
  local id = 0
  local function ev(e)
    id = id + 1
    e.id = id
    chat.ingest(c, e, o.clockMs or 5000)
  end
  local here = { x = 10, y = 10, z = 7 }
  for i = 1, o.lines or 6 do
    ev({ type = "chat", channel = "local", mode = "say", source = "player", from = "Ana", text = "mensagem " .. i })
  end
  ev({ type = "chat", channel = "local", mode = "say", source = "player", from = "Caio", text =
    "olha " .. string.rep("W", 70) .. " fim" })
  ev({ type = "chat", channel = "local", mode = "say", source = "player", from = "Bia", fromId = "p:3",
    text = "vendo [[0]] barato", items = { { name = "Anel de prata", base = "silver_ring", rarity = "magic" } },
    position = here })
  ev({ type = "chat", channel = "local", mode = "yell", source = "monster", from = "Lobo", fromId = "creature-1",
    text = "auuu", position = { x = 12, y = 9, z = 7 } })
  ev({ type = "chat", channel = "local", mode = "say", source = "player", from = "Bia", fromId = "p:3",
    text = "alguém?", position = here })
  ev({ type = "log", category = "bestiary", tone = "good", highlight = true,
    text = "Bestiário: Lobo — primeiro nível desbloqueado" })
  ev({ type = "log", category = "loot", tone = "normal", highlight = true, rarity = "rare",
    text = "Loot de um lobo: Lâmina Sombria [raro].",
    items = { { name = "Lâmina Sombria", count = 1, rarity = "rare", base = "sword", highlight = true } } })
  ev({ type = "chat", channel = "private", source = "player", from = "Dora", text = "oi, tudo bem?" })
  ev({ type = "chat", channel = "global", source = "player", from = "Eli", text = "grupo para a cripta?" })
  chat.setFriends(c, { { name = "Dora", online = true, level = 14 }, { name = "Bia", online = true, level = 9 },
    { name = "Zeca", online = false } })
  if o.quiet then c.balloons, c.notes = util.array(), util.array() end
  if o.active then chat.activate(c, o.active) end
  if o.collapsed then chat.setCollapsed(c, true) end
  if o.friends then
    c.friends.open = true
    c.friends.confirm = "Zeca"
    c.friends.status = { text = "Bia entrou no jogo.", warn = false, at = 0 }
  end
  if o.focus then
    chat.setFocus(c, "chat")
    chat.text(c, o.input or "digitando uma resposta")
  end
  return c
end

-- The chat panel over an empty world: options.active, collapsed, friends, focus, scroll,
-- quiet (no balloons or notices), rect (instead of the layout's chat rectangle).
M.SCENES.chat = function(list, widgets, o, screen)
  local u = o.uiScale or 1
  local L = view_layout.compute({ width = screen.width * u, height = screen.height * u, uiScale = u })
  local c = M.sampleChat(o)
  if o.scroll then
    chat.visible(c, chat.activeTab(c), c.width, c.size, c.visibleRows, c.showTime)
    chat.tab(c, c.active).maxScroll = 1000
    chat.scroll(c, o.scroll)
  end
  for _, cmd in ipairs(view_layout.backdrop(L, { base = { 14, 16, 20, 255 }, stripe = { 20, 23, 29, 255 },
    frame = { 74, 78, 88, 255 } })) do
    list[#list + 1] = cmd
  end
  kit.rect(list, L.worldUi.x, L.worldUi.y, L.worldUi.w, L.worldUi.h, { 24, 30, 26, 255 })
  local ctx = { screen = screen, layout = L, state = { player = { x = 10, y = 10, z = 7 } },
    clockMs = (o.clockMs or 5000) + (o.age or 400), settings = o.settings, hover = o.pointer }
  local rect = o.rect or view_layout.chatRect(L, c.collapsed)
  chat_panel.draw(list, widgets, rect, ctx, c)
  widgets.add("probe:chatRect", rect.x, rect.y, rect.w, rect.h)
end

return M
