-- bench/ui_bench.lua: the chat panel, the chat rewrap, the inventory with a compared
-- tooltip and kit fit, each answering how many commands it built.
local util = require("core.util")
local core_inventory = require("core.inventory")
local kit = require("view.ui.kit")
local chat = require("view.chat")
local chat_panel = require("view.ui.chat_panel")
local inventory = require("view.ui.inventory")
local itemview = require("view.ui.itemview")
local view_layout = require("view.layout")

local M = {}

local S = {}

local function rareItem(i, base)
  return { uid = i, base = base or "sword", name = "Lâmina " .. i, rarity = "rare", itemLevel = 20,
    flavor = "Forjada para o teste.", crafting = { slots = 2 },
    mods = { { id = "damage", stat = "damagePct", value = 10 + i % 7 },
      { id = "critChance", stat = "critChance", value = 4, lockUses = 2 },
      { id = "lifeSteal", stat = "lifeStealPct", value = 3 },
      { id = "damageTaken", stat = "damageTakenPct", value = 2 } } }
end

function M.setup(font)
  kit.setFont(font)
  local L = view_layout.compute({ width = 960, height = 704 })
  local c = chat.create()
  local id = 0
  local function ev(e)
    id = id + 1
    e.id = id
    chat.ingest(c, e, 10000)
  end
  for i = 1, 200 do
    ev({ type = "chat", channel = "local", mode = "say", source = "player", from = "Ana", text =
      "mensagem número " .. i .. " com algumas palavras para quebrar a linha às vezes" })
    ev({ type = "chat", channel = "global", source = "player", from = "Eli", text = "global " .. i })
    ev({ type = "log", category = "loot", text = "Loot de um lobo: Lâmina Sombria [raro].", highlight = i % 20 == 0,
      rarity = "rare", items = { { name = "Lâmina Sombria", count = 1, rarity = "rare", base = "sword",
        highlight = true } } })
  end
  c.notes = util.array()
  for i = 1, 4 do c.notes[i] = { text = "Drop raro: Lâmina " .. i, color = kit.rgba({ 255, 255, 119 }), at = 9900 } end
  c.balloons = util.array()
  for i = 1, 18 do
    c.balloons[i] = { key = "p:" .. i, text = "fala " .. i .. " por aqui", mode = "say", source = "player",
      self = false, muffled = false, pos = { x = 10 + (i % 6) - 3, y = 10 + (i // 6) - 1, z = 7 }, at = 9000,
      ms = 9000 }
  end
  S.chat, S.layout = c, L
  -- Twelve rows: the docked chat height at this scale.
  S.rect = { x = 4, y = 352 - 4 - 150, w = 240, h = 150 }
  S.ctx = { screen = L.screen, layout = L, state = { player = { x = 10, y = 10, z = 7 } }, clockMs = 10000,
    hover = { x = 100, y = 300 } }

  local inv = core_inventory.create()
  for slot = 1, 40 do inv.tabs[1].slots[tostring(slot)] = rareItem(slot) end
  inv.equipment.weapon = rareItem(99, "short_sword")
  S.inv = inv
  S.fit255 = string.rep("ação ", 51)
  S.fit32 = string.rep("ação ", 6) .. "ab"
  S.widths = { 220, 221 }
  S.flip = 1
  return 0
end

function M.panelWarm()
  local list, widgets = util.array(), kit.widgets()
  for _, b in ipairs(S.chat.balloons) do b.at = 9000 end
  chat_panel.draw(list, widgets, S.rect, S.ctx, S.chat)
  return #list
end

function M.rows()
  return S.chat.visibleRows
end

-- A width change rewraps every line of the tab; the same width again reads the caches.
function M.rewrapCold()
  S.flip = 3 - S.flip
  local t = chat.tab(S.chat, "local")
  return chat.visible(S.chat, t, S.widths[S.flip], 1, 12, false).total
end

function M.rewrapWarm()
  local t = chat.tab(S.chat, "local")
  return chat.visible(S.chat, t, S.widths[S.flip], 1, 12, false).total
end

function M.inventoryTooltip()
  local list, widgets = util.array(), kit.widgets()
  local w, h = inventory.size(S.inv)
  local x, y = 480 - w - 4, 352 - h - 24
  local found = inventory.build(list, widgets, { inventory = S.inv, tab = 1, hover = { x = x + 90, y = y + 40 },
    stats = { attack = 20 } }, x, y)
  local item = found and found.item or S.inv.tabs[1].slots["1"]
  itemview.tooltip(list, item, x + 90, y + 40, S.layout.screen, { level = 20 }, "Dir: equipar",
    itemview.equippedFor(S.inv, item))
  return #list
end

function M.fit255()
  return #kit.fit(S.fit255 .. string.char(65 + S.flip), 100, 1)
end

function M.fit32()
  return #kit.fit(S.fit32 .. string.char(65 + S.flip), 100, 1)
end

return M
