-- tests/lua/support/ui_property.lua: seeded hostile input for the kit and the chat panel.
-- run(options) draws options.calls kit calls with numbers, texts and colours drawn from pools
-- of edge values, then a chat model fed options.events random events, and answers the
-- ui_probe Frame. options.seed picks the sequence.
local kit = require("view.ui.kit")
local pixel_art = require("view.ui.pixel_art")
local chat = require("view.chat")
local chat_panel = require("view.ui.chat_panel")
local view_layout = require("view.layout")
local probe = require("support.ui_probe")

local M = {}

local NIL = {}
local NUMBERS = { 0, -0.0, 1, 2.5, -3, 15, 240.5, 16384, 16385, 1e30, -1e30, 1e31, 3.5e38, 1e39, 1e300, -1e300,
  1 / 0, -1 / 0, 0 / 0, 2 ^ 53, math.maxinteger, math.mininteger, "7", true, NIL }
local TEXTS = { "", "a", "ação", "Inventário", "W W W", "[[0]] x", "[[", "\255\254", "a\0b\t\r\n",
  "\u{2013}\u{2014}\u{2192}", string.rep("palavra ", 40), string.rep("x", 300), "#y oi", "*Ana* oi",
  "Bestiário: Lobo — ok", 42, NIL }

-- Park-Miller: pick(n) answers 1..n.
local function generator(seed)
  local state = math.floor(tonumber(seed) or 1) % 2147483647
  if state <= 0 then state = state + 2147483646 end
  return function(n)
    state = state * 48271 % 2147483647
    return state % n + 1
  end
end

local function from(pool, pick)
  local v = pool[pick(#pool)]
  if v == NIL then return nil end
  return v
end

probe.SCENES.property = function(list, widgets, o, screen)
  local pick = generator(o.seed)
  local function num() return from(NUMBERS, pick) end
  local function str() return from(TEXTS, pick) end
  local function flag() return pick(2) == 1 end
  local function color()
    if pick(6) == 1 then return num() end
    return { num(), num(), num(), num() }
  end
  local function one(...)
    return (select(pick(select("#", ...)), ...))
  end
  kit.setPointer(pick(4) > 1 and { x = num(), y = num() } or nil)
  kit.setPressed(one("b", "i", "f", "c", "s:a", "w", nil))

  local calls = {
    function() kit.rect(list, num(), num(), num(), num(), color()) end,
    function() kit.frame(list, num(), num(), num(), num(), color()) end,
    function() kit.text(list, str(), num(), num(), num(), color(), one("center", "right", "left", 3), flag()) end,
    function()
      kit.sprite(list, one("td_items_coins_gold", "nope", 7), num(), num(), num(), num(), color(),
        one(nil, { num(), num(), num(), num() }, { x = num(), y = num(), w = num(), h = num() }))
    end,
    function() kit.pixels(list, one(kit.GEAR, kit.SKULL, kit.FEET, kit.TICK, {}, "x"), num(), num(), num(), color()) end,
    function()
      kit.art(list, one(pixel_art.GARGOYLE, pixel_art.CHAIN_LINK, { "k?w" }), one(pixel_art.palettes.stone, {}, 5),
        num(), num(), num(), flag(), num())
    end,
    function() kit.disc(list, num(), num(), num(), color()) end,
    function() kit.box(list, num(), num(), num(), num(), { strong = flag(), alpha = num(), face = color(), flat = flag() }) end,
    function() kit.well(list, num(), num(), num(), num(), one(nil, color())) end,
    function() kit.panel(list, num(), num(), num(), num(), flag()) end,
    function() kit.nine(list, one("stone", "scroll", "x"), num(), num(), num(), num(), color()) end,
    function() kit.bar(list, num(), num(), num(), num(), num(), color()) end,
    function() kit.statBar(list, num(), num(), num(), num(), num(), one(kit.tones.hp, kit.tones.mp, 4), str(), num()) end,
    function() kit.divider(list, num(), num(), num(), color()) end,
    function() kit.tooltipPanel(list, num(), num(), num(), num(), color()) end,
    function() kit.rect(list, 0, 0, 4, 4, kit.healthColor(num())) end,
    function() kit.rect(list, 0, 0, 4, 4, kit.alpha(color(), num())) end,
    function()
      kit.button(list, widgets, "b", num(), num(), num(), num(), str(), num(),
        one("stone", "ghost", "outline", "primary", "danger", "active", "x"), flag())
    end,
    function() kit.slotButton(list, num(), num(), num(), one(kit.ICONS.bag, nil), num(), flag(), flag(), num()) end,
    function() kit.iconButton(list, widgets, "i", one("sword", "bag", "nope"), num(), num(), num(), str(), flag(), num()) end,
    function()
      kit.field(list, widgets, "f", num(), num(), num(), num(), str(), str(), num(), flag(), flag(), num(),
        { placeholder = str(), error = flag() and str() or nil })
    end,
    function() kit.checkbox(list, widgets, "c", num(), num(), num(), str(), flag(), num()) end,
    function()
      kit.segmented(list, widgets, "s:", num(), num(), num(), num(),
        { { id = "a", label = str() }, { id = 3, label = str() }, "x" }, one("a", 3, nil), num())
    end,
    function() kit.hint(list, str(), num(), num(), one({ width = num(), height = num() }, nil), num()) end,
    function() kit.window(list, widgets, num(), num(), num(), num(), str(), one("w", nil), num()) end,
    function() pixel_art.gargoyle(list, num(), num(), num(), num()) end,
    function() pixel_art.chain(list, num(), num(), one(-1, 0, 3, 40, num()), num()) end,
    function() pixel_art.drip(list, num(), num(), one(0, 30, 500, 0 / 0), num()) end,
    function() pixel_art.candle(list, num(), num(), num(), num(), num()) end,
    function()
      kit.fit(str(), num(), num())
      kit.wrap(str(), num(), num())
      kit.textWidth(str(), num())
      widgets.hit(num(), num())
    end,
  }
  for _ = 1, o.calls or 50 do calls[pick(#calls)]() end

  local c = chat.create()
  for id = 1, o.events or 40 do
    local e = {
      type = one("chat", "chat", "log", "x"), id = pick(6) == 1 and num() or id, clockMs = num(),
      text = str(), from = str(), to = one(str(), num()), fromId = one(str(), num()),
      channel = one("local", "global", "private", "system", 3), mode = one("say", "yell", "whisper", nil),
      source = one("player", "monster", "system"), self = pick(4) == 1, muffled = pick(4) == 1,
      unseen = pick(4) == 1, position = one(nil, { x = num(), y = num(), z = one(7, num()) }, { x = 10, y = 9, z = 7 }),
      category = one("loot", "item", "friend", "bestiary", 9), tone = one("good", "bad", "warn", "normal", 5),
      rarity = one("rare", "unique", "magic", "x", nil), highlight = flag(),
      items = one(nil, str(), { { name = str(), count = num(), rarity = one("rare", 8), highlight = flag(), base = "sword",
        uid = num(), item = { base = "sword", rarity = "rare", name = str() } }, "x" }),
    }
    chat.ingest(c, pick(12) == 1 and str() or e, num())
  end
  chat.setFriends(c, one(nil, "x", { { name = str(), online = true, level = num() }, { name = str(), online = false },
    { level = 3 }, 7 }))
  c.friends.open = flag()
  chat.scrollFriends(c, num())
  chat.setFocus(c, one("chat", "friend", nil))
  chat.text(c, str())
  chat.scroll(c, num())
  if flag() then chat.setCollapsed(c, true) end

  local L = view_layout.compute({ width = screen.width, height = screen.height, uiScale = 1 })
  local ctx = {
    screen = screen, layout = L, clockMs = num(),
    state = { player = one({ x = 10, y = 10, z = 7 }, { x = num(), y = num(), z = 7 }) },
    camera = one(nil, { x = 10.5, y = 9.25, z = 7 }, { x = num(), y = num(), z = num() }),
    settings = { chatScale = num(), chatOpacity = num(), chatTime = flag() }, hover = { x = num(), y = num() },
  }
  chat_panel.draw(list, widgets, one(view_layout.chatRect(L, c.collapsed), { x = num(), y = num(), w = num(), h = num() }),
    ctx, c)
end

function M.run(options)
  local o = type(options) == "table" and options or {}
  o.name = "property"
  return probe.scene(o)
end

return M
