local test = require("test")
local util = require("core.util")
local core_chat = require("core.chat")
local kit = require("view.ui.kit")
local chat = require("view.chat")
local layout = require("view.ui.chat_layout")

local function fresh()
  kit.setFont(test.fixtureJson("fixtures/uikit/font_metrics.json"))
  return chat.create()
end

local function events() return test.fixtureJson("fixtures/uikit/events.json") end

local nextId = 100
local function say(c, fields)
  nextId = nextId + 1
  local e = { type = "chat", id = nextId, channel = "local", mode = "say", source = "player", from = "Ana",
    text = "oi" }
  for k, v in pairs(fields or {}) do e[k] = v end
  return chat.ingest(c, e, 1000)
end

local function lineText(line) return layout.flat(line.segs) end

local function lastLine(c, tabId)
  local t = chat.tab(c, tabId)
  return t.lines[#t.lines]
end

local function typed(c, text)
  chat.setFocus(c, "chat")
  chat.text(c, text)
  return chat.submit(c)
end

return {
  ["ingest takes each event id once and ignores events without one"] = function()
    local c = fresh()
    test.eq(say(c, { id = 5 }), true)
    test.eq(say(c, { id = 5, text = "de novo" }), false)
    test.eq(say(c, { id = 4 }), false)
    test.eq(chat.ingest(c, { type = "chat", text = "sem id" }, 0), false)
    test.eq(chat.ingest(c, { type = "chat", id = 0 / 0 }, 0), false)
    test.eq(chat.ingest(c, { type = "state", id = 99 }, 0), false)
    test.eq(#chat.tab(c, "local").lines, 1)
    test.eq(lineText(lastLine(c, "local")), "Ana: oi")
  end,

  ["malformed events never raise"] = function()
    local c = fresh()
    for i, e in ipairs(events().malformed) do
      chat.ingest(c, e, 0 / 0)
      chat.ingest(c, e, 1 / 0)
      test.expect(pcall(test.native.toJson, { tabs = c.tabs, notes = c.notes, balloons = c.balloons }), "event " .. i)
    end
    test.eq(lineText(lastLine(c, "local")), "Aviso do servidor.")
    test.eq(c.now, 0, "a non-finite clock keeps the last one")
    local private = chat.tab(c, "pm:?")
    test.expect(private ~= nil, "a private message without names goes to \"?\"")
    test.eq(#c.balloons, 0, "a position without finite coordinates makes no balloon")
    test.eq(chat.tab(c, "logs").lines[2].segs[1].text, "Loot: nada.")
  end,

  ["a rare loot log adds a notice; the bestiary dash survives"] = function()
    local c = fresh()
    local ev = events()
    chat.ingest(c, ev.rareLoot, 61000)
    chat.ingest(c, ev.bestiary, 62000)
    test.eq(#c.notes, 1)
    test.eq(c.notes[1].text, "Drop raro: Lâmina Sombria")
    test.eq(c.notes[1].color, util.array({ 255, 255, 119, 255 }))
    local logs = chat.tab(c, "logs")
    test.eq(lineText(logs.lines[2]), "Bestiário: Lobo — primeiro nível desbloqueado")
    test.eq(logs.lines[1].segs[2].item.uid, 101, "the entry's own item is linked")
    test.eq(logs.unread, 2)
    test.eq(logs.hot, false, "log lines are never hot")
    test.eq(logs.lines[1].time, "01:01")
    chat.prune(c, 61000 + 3200)
    test.eq(#c.notes, 0)
  end,

  ["notices name two items and count the rest, four at most"] = function()
    local c = fresh()
    local entries = {}
    for i = 1, 4 do entries[i] = { name = "Item " .. i, highlight = true, rarity = "unique" } end
    for id = 1, 5 do
      chat.ingest(c, { type = "log", id = id, category = "item", highlight = true, text = "x", items = entries }, 0)
    end
    test.eq(#c.notes, 4)
    test.eq(c.notes[1].text, "Item único: Item 1, Item 2 +2")
  end,

  ["private tabs: the ninth conversation closes the oldest inactive one"] = function()
    local c = fresh()
    for i = 1, 8 do say(c, { channel = "private", from = "P" .. i, text = "oi" }) end
    chat.activate(c, "pm:p1")
    say(c, { channel = "private", from = "Nona", text = "oi" })
    local ids = {}
    for _, t in ipairs(c.tabs) do ids[#ids + 1] = t.id end
    test.eq(ids, { "local", "global", "logs", "pm:p1", "pm:p3", "pm:p4", "pm:p5", "pm:p6", "pm:p7", "pm:p8",
      "pm:nona" })
    local nona = chat.tab(c, "pm:nona")
    test.eq({ nona.unread, nona.hot, nona.label }, { 1, true, "Nona" })
    say(c, { channel = "private", self = true, from = "Eu", to = "Nona", text = "tchau" })
    test.eq(#nona.lines, 2, "an own message goes to the other party's tab")
    test.eq(chat.closeTab(c, "local"), false)
    test.eq(chat.closeTab(c, "pm:p1"), true)
    test.eq(c.active, "local")
  end,

  ["balloons: three per speaker, their life follows the text"] = function()
    local c = fresh()
    for i = 1, 4 do say(c, { fromId = "p:7", text = "fala " .. i, position = { x = 1, y = 2, z = 7 } }) end
    say(c, { fromId = "p:8", text = string.rep("a", 300), position = { x = 1, y = 2, z = 7 } })
    say(c, { fromId = "p:9", unseen = true, position = { x = 1, y = 2, z = 7 } })
    test.eq(#c.balloons, 4)
    test.eq({ c.balloons[1].text, c.balloons[3].text }, { "fala 2", "fala 4" })
    test.eq(c.balloons[1].ms, 6000)
    test.eq(c.balloons[4].ms, 9000)
    chat.prune(c, 1000 + 6000)
    test.eq(#c.balloons, 1)
  end,

  -- A flood of speakers keeps the balloons of eight: the player's own first, then the nearest
  -- to where the player was last drawn, then those who spoke first; every line stays in the tab.
  ["balloons: a flood of speakers keeps eight, the nearest first"] = function()
    local function speakers(c)
      local seen, out = {}, {}
      for _, b in ipairs(c.balloons) do
        if not seen[b.key] then seen[b.key], out[#out + 1] = true, b.key end
      end
      table.sort(out)
      return out
    end
    local function at(x, y, z) return { x = x, y = y, z = z or 7 } end
    local cases = {
      { "no player drawn yet: the first eight", nil, function(c)
        for i = 1, 20 do say(c, { fromId = "p:" .. (100 + i), position = at(i, 0) }) end
      end, { "p:101", "p:102", "p:103", "p:104", "p:105", "p:106", "p:107", "p:108" } },
      { "a nearer newcomer displaces the last of the far ones", at(10, 10), function(c)
        for i = 1, 8 do say(c, { fromId = "p:" .. i, position = at(15, 10 + i % 3) }) end
        say(c, { fromId = "p:9", position = at(11, 9) })
        say(c, { fromId = "p:10", position = at(5, 10) })
      end, { "p:1", "p:2", "p:3", "p:4", "p:5", "p:6", "p:7", "p:9" } },
      { "another floor goes first; the player's own stays", at(10, 10), function(c)
        say(c, { fromId = "p:1", position = at(10, 10, 6) })
        for i = 2, 8 do say(c, { fromId = "p:" .. i, position = at(10, 11) }) end
        say(c, { fromId = "player", self = true, position = at(13, 10) })
        say(c, { fromId = "p:9", position = at(10, 11) })
      end, { "p:2", "p:3", "p:4", "p:5", "p:6", "p:7", "p:8", "player" } },
    }
    for _, case in ipairs(cases) do
      local c = fresh()
      c.center = case[2]
      case[3](c)
      test.eq(speakers(c), case[4], case[1])
      test.expect(#chat.tab(c, "local").lines >= 10, case[1] .. ": every line stays in the local tab")
    end
    local c = fresh()
    for i = 1, 8 do say(c, { fromId = "p:" .. i, position = at(1, 1) }) end
    for _ = 1, 3 do say(c, { fromId = "p:1", position = at(1, 1) }) end
    test.eq(#c.balloons, 10, "the bound counts speakers; each keeps three")
  end,

  ["typed commands: prefixes, private names, forged markers, long texts"] = function()
    local c = fresh()
    chat.activate(c, "global")
    test.eq(typed(c, "#y socorro"), util.array({ { type = "chat", channel = "local", mode = "yell", text = "socorro" } }))
    test.eq(typed(c, "*Ana* oi"), util.array({ { type = "chat", channel = "private", to = "Ana", text = "oi" } }))
    test.eq(c.active, "pm:ana")
    chat.activate(c, "local")
    test.eq(typed(c, "olha [[0]] isso ]]"),
      util.array({ { type = "chat", channel = "local", text = "olha [ [0] ] isso ] ]" } }))
    test.eq(typed(c, "global"), util.array({ { type = "chat", channel = "local", text = "global" } }))
    chat.setFocus(c, "chat")
    c.input = string.rep("x", 300)
    test.eq(chat.submit(c), util.array())
    test.eq(lineText(lastLine(c, "local")), "Mensagem longa demais (máximo 255 caracteres).")
    test.eq({ c.input, c.focus }, { "", nil })
    test.eq(typed(c, "   "), util.array())
  end,

  ["text input drops controls and stops at the limit"] = function()
    local c = fresh()
    chat.text(c, "sem foco")
    test.eq(c.input, "")
    chat.setFocus(c, "chat")
    chat.text(c, "a\tb\127c\194\133d")
    test.eq(c.input, "abcd")
    chat.text(c, "\255bad")
    test.eq(c.input, "abcd", "invalid UTF-8 is ignored")
    chat.text(c, string.rep("é", 300))
    test.eq(utf8.len(c.input), 255)
    chat.backspace(c)
    test.eq(utf8.len(c.input), 254)
    chat.setFocus(c, "friend")
    chat.text(c, string.rep("n", 40))
    test.eq(#c.friends.input, 29)
  end,

  ["item links compose into markers the realm parses"] = function()
    local c = fresh()
    local sword = { name = "Lâmina [velha]", base = "sword" }
    test.eq({ chat.linkItem(c, sword, { tab = 1, slot = 3 }) }, { true })
    test.eq({ chat.linkItem(c, sword, { tab = 1, slot = 3 }) }, { false, "duplicate" })
    test.eq({ chat.linkItem(c, { name = "Anel" }, { equip = "ringLeft" }) }, { true })
    test.eq({ chat.linkItem(c, {}, { equip = "head" }) }, { false, "invalid" })
    test.eq(c.input, "[Lâmina [velha]] [Anel] ")
    chat.text(c, "vendo")
    local cmd = chat.submit(c)[1]
    test.eq(cmd.text, "[[0]] [[1]] vendo")
    test.eq(cmd.items, { { tab = 1, slot = 3 }, { equip = "ringLeft" } })
    local parsed, reason = core_chat.parse(cmd)
    test.expect(parsed ~= nil, tostring(reason))
    test.eq(parsed.refs, { { tab = 1, slot = 3 }, { equip = "ringLeft" } })

    chat.setFocus(c, "chat")
    for i = 1, 3 do chat.linkItem(c, { name = "I" .. i }, { tab = 1, slot = i }) end
    test.eq({ chat.linkItem(c, { name = "I4" }, { tab = 1, slot = 4 }) }, { false, "max" })
    c.input, c.links = string.rep("x", 250), util.array()
    test.eq({ chat.linkItem(c, { name = "Longo" }, { tab = 1, slot = 5 }) }, { false, "long" })
    c.input = "[I1] "
    c.links = util.array({ { label = "[I1]", ref = { tab = 1, slot = 1 } } })
    for _ = 1, 3 do chat.backspace(c) end
    test.eq(#c.links, 0, "a link whose label was erased is dropped")
  end,

  ["history browsing and keys"] = function()
    local c = fresh()
    typed(c, "um")
    typed(c, "dois")
    typed(c, "dois")
    test.eq(#c.sent, 2)
    chat.setFocus(c, "chat")
    chat.key(c, "up")
    test.eq(c.input, "dois")
    chat.key(c, "up")
    chat.key(c, "up")
    test.eq(c.input, "um")
    chat.key(c, "down")
    chat.key(c, "down")
    test.eq({ c.input, c.sentIndex }, { "", nil })
    c.input = "rascunho"
    chat.key(c, "down")
    test.eq(c.input, "", "down without a history position empties the input")
    test.eq({ chat.key(c, "f10") }, { false, util.array() })
    test.eq(c.focus, nil)
    test.eq({ chat.key(c, "x") }, { false, util.array() })
    test.eq({ chat.key(c, "enter") }, { true, util.array() })
    test.eq(c.focus, "chat")
    chat.key(c, "tab")
    test.eq(c.active, "global")
    chat.key(c, "escape")
    test.eq(c.focus, nil)
  end,

  ["a new line keeps a scrolled-back reader's rows in place"] = function()
    local c = fresh()
    for i = 1, 20 do say(c, { text = "linha " .. i }) end
    local t = chat.tab(c, "local")
    chat.visible(c, t, 220, 1, 4, false)
    chat.scroll(c, 5)
    local before = chat.visible(c, t, 220, 1, 4, false)
    say(c, { text = string.rep("palavra ", 60) })
    local after = chat.visible(c, t, 220, 1, 4, false)
    local function shown(v)
      local out = {}
      for i, r in ipairs(v.rows) do out[i] = layout.plain({ r.row })[1] end
      return out
    end
    test.eq(shown(after), shown(before))
    test.expect(after.maxScroll > before.maxScroll)
    c.rects = util.array()
    chat.press(c, "chat:bottom")
    test.eq(t.scroll, 0)
    local key = t.lines[1].rowsKey
    chat.lineRows(t.lines[1], 240.5, 1, false)
    test.eq(t.lines[1].rowsKey ~= key, true, "the cache keys on a fractional width")
  end,

  ["friends: offline entries without a level, ordering, confirmation"] = function()
    local c = fresh()
    chat.setFriends(c, { { name = "zé", online = true, level = 12.7 }, { name = "Bia", online = false },
      { name = 5 }, { name = "ana", online = "yes", level = 0 / 0 }, "junk" })
    local names = {}
    for i, f in ipairs(c.friends.list) do names[i] = f.name .. ":" .. tostring(f.level) end
    test.eq(names, { "zé:12", "ana:nil", "Bia:nil" })
    test.eq(c.friends.signature, "zé+12|Bia-|ana-")
    chat.press(c, "friends:remove", { name = "Bia" })
    test.eq(c.friends.confirm, "Bia")
    chat.setFriends(c, { { name = "zé", online = true, level = 12 } })
    test.eq(c.friends.confirm, nil, "a confirmation whose name left is cleared")
    chat.press(c, "friends:remove", { name = "zé" })
    test.eq(chat.press(c, "friends:yes"), util.array({ { type = "friendRemove", name = "zé" } }))
    c.friends.input = "  "
    test.eq(chat.press(c, "friends:add"), util.array())
    test.eq(c.friends.status.text, "Digite o nome do jogador.")
    c.friends.input = " Caio "
    test.eq(chat.press(c, "friends:add"), util.array({ { type = "friendAdd", name = "Caio" } }))
    test.eq(c.friends.status.text, "Adicionando Caio...")
    local many = {}
    for i = 1, 12 do many[i] = { name = "f" .. i } end
    chat.setFriends(c, many)
    chat.scrollFriends(c, 100)
    test.eq(c.friends.scroll, 5)
    chat.ingest(c, events().friendOnline, 0)
    test.eq(c.friends.status, { text = "Bia entrou no jogo.", warn = false, at = 0 })
  end,

  ["clicks route by prefix"] = function()
    local c = fresh()
    say(c, { channel = "private", from = "a:b", text = "oi" })
    chat.press(c, "chat:tab:pm:a:b")
    test.eq(c.active, "pm:a:b")
    chat.press(c, "chat:close:pm:a:b")
    test.eq(chat.tab(c, "pm:a:b"), nil)
    chat.press(c, "chat:collapse")
    test.eq(c.collapsed, true)
    say(c, { text = "enquanto fechado" })
    test.eq(chat.totalUnread(c), 1)
    chat.press(c, "chat:input")
    test.eq({ c.collapsed, c.focus, chat.tab(c, "local").unread }, { false, "chat", 0 })
    chat.press(c, "friends:open", { name = "Bia" })
    test.eq(c.active, "pm:bia")
    test.eq(chat.press(c, "chat:tab:"), util.array())
  end,

  ["pinning an item under a point"] = function()
    local c = fresh()
    local ring = { name = "Anel" }
    c.rects = util.array({ { x = 10, y = 10, w = 20, h = 11, item = ring } })
    c.now = 500
    test.eq(chat.pin(c, 15, 15), true)
    test.eq(c.pinned, { item = ring, at = 500 })
    chat.prune(c, 4500)
    test.eq(c.pinned, nil)
    test.eq(chat.pin(c, 0, 0), false)
  end,
}
