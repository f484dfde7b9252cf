local test = require("test")
local util = require("core.util")
local kit = require("view.ui.kit")
local layout = require("view.ui.chat_layout")

local WHITE = kit.rgba({ 255, 255, 255 })

local function font()
  kit.setFont(test.fixtureJson("fixtures/uikit/font_metrics.json"))
end

local function texts(segs)
  local out = {}
  for i, s in ipairs(segs) do out[i] = s.text end
  return out
end

return {
  ["markers become item segments only when the item exists"] = function()
    local ring = { name = "Anel", rarity = "magic" }
    local cases = {
      { "one item and one past the list", "a [[0]] b [[5]]", { ring }, { "a ", "[Anel]", " b [[5]]" } },
      { "no items", "[[0]]", {}, { "[[0]]" } },
      { "adjacent", "[[0]][[0]]", { ring }, { "[Anel]", "[Anel]" } },
      { "huge index", "[[99999999999999999999]]", { ring }, { "[[99999999999999999999]]" } },
      { "empty", "", nil, { "" } },
    }
    for _, c in ipairs(cases) do test.eq(texts(layout.parseMarkers(c[2], c[3], WHITE)), c[4], c[1]) end
    local segs = layout.parseMarkers("x [[0]]", { ring }, WHITE)
    test.eq(segs[2].item, ring)
    test.eq(segs[2].color, util.array({ 136, 136, 255, 255 }))
    test.eq(layout.itemLabel({ base = "club" }), "[club]")
    test.eq(layout.itemLabel(7), "[?]")
  end,

  ["log entries keep their tags and the text around them"] = function()
    local entries = {
      { name = "Lâmina", count = 1, rarity = "rare", base = "sword" },
      { name = "Moedas de ouro", count = 3, rarity = "normal", base = "gold" },
      { name = "Ausente", count = 1 },
    }
    local segs = layout.fromEntries("Loot: Lâmina [raro], 3 Moedas de ouro.", entries, WHITE)
    test.eq(texts(segs), { "Loot: ", "Lâmina [raro]", ", ", "3 Moedas de ouro", "." })
    test.eq(segs[2].item, { name = "Lâmina", base = "sword", rarity = "rare", count = 1 })
    test.eq(segs[2].color, util.array({ 255, 255, 119, 255 }))
    test.eq(texts(layout.fromEntries("Bestiário: Lobo — feito", {}, WHITE)), { "Bestiário: Lobo — feito" })
  end,

  ["yells upper-case accented letters too"] = function()
    test.eq(layout.upper("ação é ótima, über"), "AÇÃO É ÓTIMA, ÜBER")
    test.eq(layout.upper("a\255b"), "A?B")
  end,

  ["wrap breaks long words by characters and drops blanks at row starts"] = function()
    font()
    local item = { name = "Anel" }
    local segs = { { text = "ab  cd", color = WHITE }, { text = " efghijkl", color = WHITE, item = item } }
    local rows = layout.wrap(segs, 20, 1)
    test.eq(layout.plain(rows), { "ab", "cd", "efgh", "ijkl" })
    test.eq(rows[3].spans[1].item, item)
    test.eq(rows[4].spans[1].item, item, "an item broken over rows carries the item on each")
    test.eq({ rows[1].w, rows[3].spans[1].x, rows[3].spans[1].w }, { 10, 0, 20 })

    local joined = layout.wrap({ { text = "ab ", color = WHITE }, { text = "cd", color = WHITE } }, 100, 1.5)
    test.eq(#joined, 1)
    test.eq({ joined[1].spans[2].x, joined[1].spans[2].w, joined[1].w }, { 23, 15, 38 },
      "the next span starts where the drawn text ends")

    for _, w in ipairs({ 0, -5, 0 / 0 }) do
      local r = layout.wrap({ { text = "abc de", color = WHITE } }, w, 1)
      test.eq(layout.plain(r), { "a", "b", "c", "d", "e" }, "width " .. tostring(w))
    end
    test.eq(layout.plain(layout.wrap({ { text = "   ", color = WHITE } }, 50, 1)), { "" })
    test.eq(layout.plain(layout.wrap({ { text = "ação ação", color = WHITE } }, 20, 1)), { "ação", "ação" })
  end,

  -- Each fixture font glyph is 5 points wide: every width below is a number of characters x 5.
  ["punctuation wraps with the word it follows, across segments"] = function()
    font()
    local coins = { { name = "Moedas de ouro", count = 3, rarity = "normal" } }
    local ring = { name = "Anel" }
    local function seg(text) return { text = text, color = WHITE } end
    local cases = {
      { "the full stop after a loot entry", layout.fromEntries("Loot de Rato: 3 Moedas de ouro.", coins, WHITE),
        150, { "Loot de Rato: 3 Moedas de", "ouro." } },
      { "a mark after a linked item", layout.parseMarkers("olha [[0]]!", { ring }, WHITE), 55, { "olha", "[Anel]!" } },
      { "a glued word wider than the row breaks by characters", { seg("ab"), seg("cd") }, 15, { "abc", "d" } },
      { "white space between segments still breaks", { seg("ab "), seg(".") }, 10, { "ab", "." } },
      { "an empty segment between keeps the word whole", { seg("a ab"), seg(""), seg("c") }, 15, { "a", "abc" } },
    }
    for _, c in ipairs(cases) do test.eq(layout.plain(layout.wrap(c[2], c[3], 1)), c[4], c[1]) end
    local rows = layout.wrap(cases[1][2], 150, 1)
    local moved = rows[2].spans
    test.eq({ moved[1].text, moved[1].x, moved[2].text, moved[2].x, rows[2].w }, { "ouro", 0, ".", 20, 25 })
    test.expect(moved[1].item ~= nil and moved[2].item == nil, "the item's part keeps its item, the mark has none")
  end,

  ["hit rectangles of item spans and the item under a point"] = function()
    font()
    local item = { name = "Anel" }
    local rows = layout.wrap({ { text = "ver ", color = WHITE }, { text = "[Anel]", color = WHITE, item = item } },
      200, 1)
    local rects = layout.hitRects(rows, 10, 50, 11)
    test.eq(rects, util.array({ { x = 30, y = 50, w = 30, h = 11, item = item } }))
    test.eq(layout.itemAt(rects, 30, 50), item)
    test.eq(layout.itemAt(rects, 60, 50), nil)
    test.eq(layout.itemAt(rects, 0 / 0, 50), nil)
  end,
}
