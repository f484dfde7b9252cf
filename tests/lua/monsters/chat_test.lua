local test = require("test")
local util = require("core.util")
local chat = require("core.chat")

local function item() return { tab = 1, slot = 1 } end

return {
  ["parse refuses with the first reason that applies"] = function()
    local long = string.rep("a", 256)
    local cases = {
      { "bad channel", { channel = "guild", text = "oi" }, "bad-channel" },
      { "bad mode", { mode = "shout", text = "oi" }, "bad-mode" },
      { "channel before mode", { channel = 1, mode = 2 }, "bad-channel" },
      { "no text", {}, "empty" },
      { "text not a string", { text = 5 }, "empty" },
      { "blank", { text = "   " }, "empty" },
      { "tab", { text = "a\tb" }, "control" },
      { "newline", { text = "oi\n" }, "control" },
      { "DEL", { text = "a\127" }, "control" },
      { "C1 control", { text = "a\194\133b" }, "control" },
      { "overlong", { text = "\192\175" }, "control" },
      { "surrogate", { text = "\237\160\128" }, "control" },
      { "past U+10FFFF", { text = "\244\144\128\128" }, "control" },
      { "truncated", { text = "ol\195" }, "control" },
      { "control before blank", { text = " \0 " }, "control" },
      { "256 characters", { text = long }, "too-long" },
      { "to not a string", { channel = "private", text = "oi", to = 7 }, "no-target" },
      { "private without to", { channel = "private", text = "oi" }, "no-target" },
      { "private to blank", { channel = "private", text = "oi", to = "  " }, "no-target" },
      { "name of 33 bytes", { channel = "private", text = "oi", to = string.rep("n", 33) }, "no-target" },
      { "control in to", { channel = "private", text = "oi", to = "ana\1" }, "no-target" },
      { "invalid UTF-8 in to", { channel = "private", text = "oi", to = "an\255" }, "no-target" },
      { "prefix without text", { text = "*ana*   " }, "empty" },
      { "star, blank name, star", { text = "*  * oi" }, "no-target" },
      { "items not a table", { text = "oi", items = "x" }, "invalid-item" },
      { "an item not a table", { text = "oi", items = { item(), 3 } }, "invalid-item" },
      { "items with a gap", { text = "oi", items = { [1] = item(), [3] = item() } }, "invalid-item" },
      { "items with a named key", { text = "oi", items = { item(), x = item() } }, "invalid-item" },
      { "four items", { text = "oi", items = { item(), item(), item(), item() } }, "too-many-items" },
      { "marker past the items", { text = "olha [[1]]", items = { item() } }, "bad-marker" },
      { "marker without items", { text = "[[0]]" }, "bad-marker" },
      { "long marker", { text = "[[" .. string.rep("0", 40) .. "3]]", items = { item() } }, "bad-marker" },
      { "huge marker", { text = "[[99999999999999999999999]]", items = { item() } }, "bad-marker" },
    }
    for _, c in ipairs(cases) do
      test.eq({ chat.parse(c[2]) }, { nil, c[3] }, c[1])
    end
  end,

  ["parse normalises prefixes, private names, markers and appends"] = function()
    local two = { item(), { equip = "weapon" } }
    local cases = {
      { "defaults", { text = "  olá  " }, { channel = "local", mode = "say", text = "olá" } },
      { "yell prefix", { text = "#y socorro" }, { channel = "local", mode = "yell", text = "socorro" } },
      { "upper-case prefix", { text = "#W  psiu" }, { channel = "local", mode = "whisper", text = "psiu" } },
      { "no mode prefix", { text = "#x hello" }, { channel = "local", mode = "say", text = "#x hello" } },
      { "prefix needs a blank", { text = "#yoi" }, { channel = "local", mode = "say", text = "#yoi" } },
      { "two stars are no name", { text = "** oi" }, { channel = "local", mode = "say", text = "** oi" } },
      { "star name star", { text = "* Ana Lu *  tudo bem?" },
        { channel = "private", mode = "say", to = "Ana Lu", text = "tudo bem?" } },
      { "private drops the mode", { channel = "private", mode = "yell", to = " Bo ", text = "x" },
        { channel = "private", mode = "say", to = "Bo", text = "x" } },
      { "global drops to and mode", { channel = "global", mode = "whisper", to = "Bo", text = "x" },
        { channel = "global", mode = "say", text = "x" } },
      { "prefixes only on local", { channel = "global", text = "#y *a* x" },
        { channel = "global", mode = "say", text = "#y *a* x" } },
      { "uncited items appended", { text = "veja", items = two },
        { channel = "local", mode = "say", text = "veja [[0]] [[1]]" } },
      { "cited one, other appended", { text = "[[1]] é bom", items = two },
        { channel = "local", mode = "say", text = "[[1]] é bom [[0]]" } },
      { "leading zeros cite", { text = "[[00]] e [[01]]", items = two },
        { channel = "local", mode = "say", text = "[[00]] e [[01]]" } },
      { "255 characters", { text = string.rep("é", 255) },
        { channel = "local", mode = "say", text = string.rep("é", 255) } },
    }
    for _, c in ipairs(cases) do
      local got = chat.parse(c[2])
      test.expect(got, c[1])
      test.eq({ got.channel, got.mode, got.to, got.text }, { c[3].channel, c[3].mode, c[3].to, c[3].text }, c[1])
    end
    local got = chat.parse({ text = string.rep("a", 255), items = { item(), item(), item() } })
    test.eq(chat.length(got.text), 273, "appends come after the length check")
    local items = { { tab = 2, slot = 7 } }
    local parsed = chat.parse({ text = "x", items = items })
    test.eq(parsed.refs, { { tab = 2, slot = 7 } })
    test.expect(parsed.refs[1] ~= items[1], "references are copied")
  end,

  ["length counts characters and hasControl finds C0, DEL and C1"] = function()
    test.eq({ chat.length(""), chat.length("abc"), chat.length("ação"), chat.length("😀") }, { 0, 3, 4, 1 })
    local cases = { { "plain", false }, { "a\31", true }, { "\127", true }, { "\194\128", true },
      { "\194\159", true }, { "\194\160", false }, { "é", false } }
    for _, c in ipairs(cases) do test.eq(chat.hasControl(c[1]), c[2], c[1]) end
  end,

  ["item links resolve to copies of the sender's own items"] = function()
    local inventory = require("core.inventory")
    local inv = inventory.create({ tabs = 2 })
    local dagger = { uid = 7, base = "dagger", name = "Adaga", rarity = "normal", itemLevel = 1, mods = {} }
    local ring = { uid = 8, base = "silver_ring", name = "Anel de prata", rarity = "normal", itemLevel = 1, mods = {} }
    inventory.restore(inv, dagger, { tab = 2, slot = 5 })
    inventory.restore(inv, ring, { equip = "ringLeft" })
    local got = chat.resolveItems(inv, { { equip = "ringLeft" }, { tab = 2, slot = 5 } })
    test.eq(got, { ring, dagger })
    test.expect(got[2] ~= dagger, "a copy, not the item itself")
    test.eq(chat.resolveItems(inv, {}), util.array())
    local bad = {
      { "empty cell", { tab = 1, slot = 1 } },
      { "closed tab", { tab = 3, slot = 1 } },
      { "slot past the tab", { tab = 2, slot = 41 } },
      { "no such slot", { equip = "tail" } },
      { "empty slot", { equip = "head" } },
      { "not a location", 5 },
    }
    for _, b in ipairs(bad) do
      test.eq({ chat.resolveItems(inv, { { tab = 2, slot = 5 }, b[2] }) }, { nil, "invalid-item" }, b[1])
    end
  end,

  ["hearing ranges of say, yell and whisper"] = function()
    local from = { x = 100, y = 100, z = 7 }
    local cases = {
      { "say", 7, 5, 0, "full" }, { "say", 8, 0, 0, nil }, { "say", 0, 6, 0, nil }, { "say", 0, 0, 1, nil },
      { "yell", 18, 14, 2, "full" }, { "yell", 19, 0, 0, nil }, { "yell", 0, 15, 0, nil }, { "yell", 0, 0, 3, nil },
      { "whisper", 1, 1, 0, "full" }, { "whisper", 3, 0, 0, "muffled" }, { "whisper", 7, 5, 0, "muffled" },
      { "whisper", 8, 0, 0, nil }, { "whisper", 1, 0, 1, nil },
    }
    for _, c in ipairs(cases) do
      local to = { x = from.x - c[2], y = from.y + c[3], z = from.z + c[4] }
      test.eq(chat.hears(c[1], from, to), c[5], table.concat({ c[1], c[2], c[3], c[4] }, " "))
    end
  end,

  ["the limiter mutes 5 s, then 10 s, then 5 s again after a quiet minute"] = function()
    local l = chat.createLimiter()
    local function burst(start)
      for i = 0, 4 do test.eq(l.check(start + i * 100), true, "message " .. i) end
      return { l.check(start + 500) }
    end
    test.eq(burst(0), { false, 5000 })
    test.eq(l.mutedUntil(), 5500)
    test.eq({ l.check(5000) }, { false, 500 })
    test.eq(burst(5500), { false, 10000 })
    test.eq(l.mutedUntil(), 16000)
    -- a quiet minute after the last mute ended
    test.eq(burst(76000), { false, 5000 })
    -- old messages leave the window
    local l2 = chat.createLimiter()
    for i = 0, 4 do l2.check(i * 1000) end
    test.eq(l2.check(5000), true, "the first message is 5000 ms old")
  end,
}
