local test = require("test")
local util = require("core.util")
local kit = require("view.ui.kit")
local pixel_art = require("view.ui.pixel_art")

local function realFont()
  kit.setFont(test.fixtureJson("fixtures/uikit/font_metrics.json"))
end

local function kinds(list)
  local out = {}
  for i, c in ipairs(list) do out[i] = c.kind end
  return out
end

-- Every command a frame check would refuse: non-finite or huge numbers, bad colours, bad scales.
local function assertValid(list, where)
  local function finite(v) return type(v) == "number" and v == v and math.abs(v) <= 1e30 end
  for i, c in ipairs(list) do
    local at = (where or "") .. " #" .. i .. " " .. tostring(c.kind)
    test.expect(finite(c.x) and finite(c.y), at .. " position")
    if c.kind ~= "text" then test.expect(finite(c.w) and finite(c.h) and c.w >= 0 and c.h >= 0, at .. " size") end
    if c.kind == "text" then
      test.expect(finite(c.scale) and c.scale > 0 and c.scale <= 16, at .. " scale")
      test.expect(utf8.len(c.text) ~= nil, at .. " UTF-8")
    end
    test.eq(#c.color, 4, at .. " colour")
    for k = 1, 4 do test.expect(c.color[k] >= 0 and c.color[k] <= 255, at .. " channel") end
    if c.uv then for k = 1, 8 do test.expect(c.uv[k] >= 0 and c.uv[k] <= 1, at .. " uv") end end
  end
end

return {
  ["measuring with the real font"] = function()
    realFont()
    test.eq(kit.GLYPH, 5.0)
    test.eq(kit.GLYPH_H, 7)
    local long = string.rep("a", 300)
    local cases = {
      { "Inventário", 1, 50 },
      { "ação", 1, 20 },
      { "", 1, 0 },
      { "a\255b", 1, 15 },
      { long, 1, 1500 },
      { "ab", 1.5, 15 },
      { "ab", 0 / 0, 0 },
    }
    for _, c in ipairs(cases) do test.eq(kit.textWidth(c[1], c[2]), c[3], c[1]:sub(1, 12)) end
  end,

  ["measuring without host metrics"] = function()
    kit.setFont(nil)
    test.eq(kit.textWidth("é", 1), 6)
    test.eq(kit.textWidth("a b", 1), 16)
    test.eq(kit.textWidth("", 1), 0)
    realFont()
    kit.setFont("nothing")
    test.eq(kit.GLYPH, 6, "dropping the table restores the defaults")
  end,

  ["setFont ignores advances that are not finite and positive"] = function()
    kit.setFont({ capHeight = 0 / 0, advances = { n = -1, ["?"] = 8, a = 1 / 0, b = 4 } })
    test.eq(kit.GLYPH_H, 7)
    test.eq(kit.GLYPH, 6)
    test.eq(kit.textWidth("ab", 1), 12, "a reads as \"?\"")
  end,

  ["fit keeps whole characters"] = function()
    realFont()
    local cases = {
      { "fits", "Inventário", 50, "Inventário" },
      { "cut", "Inventário", 40, "Inven..." },
      { "accented cut", "ação ação", 34, "açã..." },
      { "too small keeps it", "Inventário", 10, "Inventário" },
      { "invalid byte", "ab\255cdefgh", 30, "ab?..." },
      { "empty", "", 10, "" },
      { "NaN width", "abc", 0 / 0, "abc" },
      { "long word", string.rep("x", 300), 100, string.rep("x", 17) .. "..." },
    }
    for _, c in ipairs(cases) do test.eq(kit.fit(c[2], c[3], 1), c[4], c[1]) end
  end,

  ["wrap breaks on white space and keeps long words whole"] = function()
    realFont()
    local word = string.rep("w", 300)
    local cases = {
      { "a b with room for one letter", "a b", 5, { "a", "b" } },
      { "both fit", "a b", 15, { "a b" } },
      { "blank runs", "  a   b  ", 100, { "a b" } },
      { "empty", "", 100, {} },
      { "long word", "x " .. word .. " y", 50, { "x", word, "y" } },
      { "invalid byte", "a\255 b", 100, { "a? b" } },
      { "accents", "ação ação", 20, { "ação", "ação" } },
      { "no width", "a b", 0 / 0, { "a b" } },
    }
    for _, c in ipairs(cases) do test.eq(kit.wrap(c[2], c[3], 1), util.array(c[4]), c[1]) end
  end,

  ["text: alignment, shadow and guards"] = function()
    realFont()
    local list = util.array()
    kit.text(list, "ab", 100.7, 20.2, 1, { 10, 20, 30 }, "right", true)
    test.eq(#list, 2)
    test.eq(list[1], { kind = "text", font = "ui", text = "ab", x = 91, y = 21, scale = 1,
      color = util.array({ 0, 0, 0, 204 }), shadow = true })
    test.eq(list[2], { kind = "text", font = "ui", text = "ab", x = 90, y = 20, scale = 1,
      color = util.array({ 10, 20, 30, 255 }) })
    local centred = util.array()
    kit.text(centred, "abcd", 100, 0, 1, nil, "center")
    test.eq(centred[1].x, 90)
    test.eq(centred[1].color, kit.colors.text)

    local bad = util.array()
    for _, args in ipairs({
      { "a", 0 / 0, 0, 1 }, { "a", 1 / 0, 0, 1 }, { "a", 0, 1e300, 1 }, { "a", 0, 0, 0 }, { "a", 0, 0, 17 },
      { "a", 0, 0, -1 }, { "a", 0, 0, 0 / 0 },
    }) do
      kit.text(bad, args[1], args[2], args[3], args[4])
    end
    test.eq(#bad, 0)
    local cleaned = util.array()
    kit.text(cleaned, "a\200b", -0.0, 0, 16)
    test.eq(cleaned[1].text, "a?b")
  end,

  ["primitives refuse hostile numbers"] = function()
    local list = util.array()
    local hostile = { 0 / 0, 1 / 0, -1 / 0, 1e300, "3", nil, true }
    for i = 1, 7 do
      local v = hostile[i]
      kit.rect(list, v, 0, 10, 10)
      kit.rect(list, 0, 0, v, 10)
      test.eq(kit.sprite(list, "td_items_coins_gold", v, 0, 16, 16), false)
      kit.box(list, v, 0, 10, 10)
      kit.frame(list, 0, 0, v, 5)
      kit.disc(list, 10, 10, v)
      kit.divider(list, 0, 0, v)
      kit.pixels(list, kit.GEAR, v, 0, 1)
    end
    kit.rect(list, 0, 0, 0, 10)
    kit.rect(list, 0, 0, 5, -0.0)
    test.eq(kinds(list), {})

    local ok = util.array()
    kit.rect(ok, -0.0, 0, 1, 1, { 0 / 0, 300, -5, 1 / 0 })
    test.eq(ok[1].color, util.array({ 0, 255, 0, 255 }))
    kit.rect(ok, 0, 0, 1, 1, "red")
    test.eq(ok[2].color, util.array({ 0, 0, 0, 255 }))
    test.eq(kit.alpha({ 1, 2, 3 }, 0 / 0), util.array({ 1, 2, 3, 0 }))
    test.eq(kit.alpha({ 1, 2, 3 }, 999.7), util.array({ 1, 2, 3, 255 }))
    test.eq(kit.alpha({ 1, 2, 3 }, 20.9), util.array({ 1, 2, 3, 20 }))
  end,

  ["fractions: NaN reads 0 and infinities clamp"] = function()
    test.eq(kit.healthColor(0 / 0), util.array({ 226, 62, 54, 255 }))
    test.eq(kit.healthColor(1 / 0), util.array({ 96, 204, 92, 255 }))
    test.eq(kit.healthColor(0.5), util.array({ 240, 200, 70, 255 }))
    test.eq(kit.healthColor(0.25), util.array({ 233, 131, 62, 255 }))
    for _, f in ipairs({ 0 / 0, 1 / 0, -1 / 0, 1e300, -0.0 }) do
      local list = util.array()
      kit.bar(list, 0, 0, 10, 4, f, kit.colors.xp)
      kit.statBar(list, 0, 0, 10, 6, f, kit.tones.hp)
      assertValid(list, "fraction " .. tostring(f))
    end
    local list = util.array()
    kit.bar(list, 0, 0, 10, 4, 1 / 0, kit.colors.xp)
    test.eq(list[3].w, 10)
  end,

  ["loops are bounded"] = function()
    local list = util.array()
    kit.divider(list, 0, 0, 1e9)
    test.expect(#list < 6000, "divider dashes")
    list = util.array()
    kit.divider(list, 1e30, 0, 30)
    test.expect(#list <= 12, "divider far from 0, where x + 3 == x, ends")
    list = util.array()
    kit.disc(list, 0, 0, 1e9)
    test.expect(#list <= 2 * 16384 + 1, "disc rows")
    list = util.array()
    pixel_art.drip(list, 0, 0, 1e12, 0)
    test.expect(#list < 20000 * 11, "drip at scale 0 ends")
    list = util.array()
    pixel_art.drip(list, 0, 0, 30, math.maxinteger)
    test.expect(#list > 0 and #list < 100, "drip at an integer scale whose piece would overflow ends")
    list = util.array()
    test.eq(pixel_art.chain(list, 0, 0, 1e9, 1), 16384 * 7 + 1)
    list = util.array()
    kit.frame(list, 0, 0, 5, 1)
    test.eq(kinds(list), { "rect", "rect" }, "a 1-high frame has no side columns")
  end,

  ["box: a 3-wide box is one edge rectangle; bigger boxes bite their corners"] = function()
    local list = util.array()
    kit.box(list, 10.9, 10, 3, 20)
    test.eq(list, util.array({ { kind = "rect", x = 10, y = 10, w = 3, h = 20, color = kit.colors.line } }))
    list = util.array()
    kit.box(list, 0, 0, 10, 10, { strong = true, flat = true })
    test.eq(#list, 5)
    test.eq({ list[1].x, list[1].y, list[1].w }, { 1, 0, 8 })
    test.eq(list[1].color, kit.colors.strong)
    test.eq(list[5].color, kit.pixel.crypt)
  end,

  ["sprite: uv from the atlas index, false outside it"] = function()
    kit.setCatalog(test.fixtureJson("fixtures/uikit/atlas_small.json"))
    local list = util.array()
    test.eq(kit.sprite(list, "grass", 0, 0, 16, 16), true)
    test.eq(list[1].uv, util.array({ 0.0, 0.0, 0.25, 0.0, 0.0, 0.5, 0.25, 0.5 }))
    test.eq(list[1].color, util.array({ 255, 255, 255, 255 }))
    test.eq(kit.sprite(list, "gem", 0, 0, 8, 8, nil, { sx = 4, sy = 0, sw = 100, sh = 4 }), true)
    test.eq(list[2].uv, util.array({ 20 / 64, 16 / 32, 24 / 64, 16 / 32, 20 / 64, 20 / 32, 24 / 64, 20 / 32 }))
    test.eq(kit.sprite(list, "unknown", 0, 0, 16, 16), false)
    test.eq(kit.sprite(list, "beyond", 0, 0, 16, 16), false)
    test.eq(kit.sprite(list, "grass", 0, 0, 0, 16), false)
    kit.setCatalog({ atlas = { width = 0, height = 32 }, sprites = { grass = { x = 0, y = 0 } } })
    test.eq(kit.sprite(list, "grass", 0, 0, 16, 16), false)
    test.eq(#list, 2)
  end,

  ["hit registry: last added wins, scrims cover, bad entries never hit"] = function()
    local w = kit.widgets()
    w.add("under", 0, 0, 100, 100)
    w.add("over", 10, 10, 20, 20, { slot = 3 })
    w.add("flat", 0, 0, 0, 100)
    w.add("nan", 0 / 0, 0, 100, 100)
    local cases = {
      { 15, 15, "over" }, { 5, 5, "under" }, { 30, 30, "under" }, { 29.9, 29.9, "over" },
      { 100, 50, nil }, { 0 / 0, 5, nil }, { nil, 5, nil }, { -1, 5, nil },
    }
    for _, c in ipairs(cases) do
      local e = w.hit(c[1], c[2])
      test.eq(e and e.id, c[3], tostring(c[1]) .. "," .. tostring(c[2]))
    end
    test.eq(w.hit(15, 15).data, { slot = 3 })
    w.add("scrim", 0, 0, 480, 352)
    test.eq(w.hit(15, 15).id, "scrim")
  end,

  ["controls register what they draw"] = function()
    realFont()
    local list, w = util.array(), kit.widgets()
    kit.button(list, w, "chat:tab:pm:a:b", 10.5, 20.5, 40, 14, "Ir")
    test.eq(w.list[1], { id = "chat:tab:pm:a:b", x = 10, y = 20, w = 40, h = 14 })
    test.eq({ list[1].x, list[1].y }, { 11, 20 }, "the face starts at the drawn rectangle")
    kit.button(list, w, "off", 0, 0, 40, 14, "Não", 1, "primary", true)
    test.eq(#w.list, 1, "a disabled button registers nothing")
    local top = kit.window(list, w, 100, 50, 120, 80, "Janela", "inv:close")
    test.eq(top, 78)
    test.eq(w.list[2], { id = "inv:close:window", x = 100, y = 50, w = 120, h = 80 })
    test.eq(w.list[3].id, "inv:close")
    test.eq(w.hit(200, 60).id, "inv:close")
    test.eq(w.hit(150, 100).id, "inv:close:window")
    test.eq(kit.checkbox(list, w, "c", 0, 200, 80, "Som", true), 16)
    kit.segmented(list, w, "seg:", 0, 0, 100, 12, { { id = "a", label = "A" }, { id = "b", label = "B" } }, "b")
    test.eq({ w.list[5].id, w.list[5].w, w.list[6].id, w.list[6].x }, { "seg:a", 49, "seg:b", 51 })
    assertValid(list, "controls")
  end,

  ["field shows the tail of long values, whole characters only"] = function()
    realFont()
    local list, w = util.array(), kit.widgets()
    kit.field(list, w, "f", 0, 20, 60, 16, nil, "ééééééééééééééééçç", 1, true, false, 0, {})
    local shown
    for _, c in ipairs(list) do if c.kind == "text" then shown = c.text end end
    test.eq(shown, "ééééééééçç")
    list = util.array()
    kit.field(list, w, "s", 0, 20, 60, 16, nil, "abc", 1, false, true, 0, {})
    for _, c in ipairs(list) do if c.kind == "text" then shown = c.text end end
    test.eq(shown, "***")
  end,

  ["pixel grids have their sizes and aliases"] = function()
    local cases = {
      { "GEAR", kit.GEAR, 11, 11 }, { "SKULL", kit.SKULL, 9, 8 }, { "FEET", kit.FEET, 9, 10 },
      { "SKULL_SMALL", kit.SKULL_SMALL, 5, 5 }, { "TICK", kit.TICK, 10, 7 },
      { "gargoyle", pixel_art.GARGOYLE, 32, 29 }, { "chain link", pixel_art.CHAIN_LINK, 6, 8 },
      { "band", pixel_art.BAND, 24, 11 }, { "candle", pixel_art.CANDLE, 5, 9 },
    }
    for _, name in ipairs({ "user", "users", "book", "scroll", "sword", "skull", "key", "bag", "flame", "eye",
      "shield", "close" }) do
      cases[#cases + 1] = { name, kit.ICONS[name], 12, 12 }
    end
    for i, f in ipairs(pixel_art.FLAMES) do cases[#cases + 1] = { "flame " .. i, f, 5, 5 } end
    for _, c in ipairs(cases) do
      test.eq(#c[2], c[4], c[1] .. " rows")
      for r, row in ipairs(c[2]) do test.eq(#row, c[3], c[1] .. " row " .. r) end
    end
    test.eq(kit.SKULL_SMALL, util.array({ ".###.", "#####", "#.#.#", ".###.", ".#.#." }))
    local aliases = { item = "user", magic = "scroll", attack = "sword", go = "key" }
    for alias, name in pairs(aliases) do test.expect(kit.ICONS[alias] == kit.ICONS[name], alias) end
    test.expect(kit.ICONS.gear == kit.GEAR)
    for r = 1, 29 do
      local row = pixel_art.GARGOYLE[r]
      test.eq(row:sub(17), row:sub(1, 16):reverse(), "gargoyle row " .. r .. " is mirrored")
    end
  end,

  ["art merges runs, mirrors and replaces alpha"] = function()
    local list = util.array()
    local palette = { a = { 1, 2, 3 }, b = { 4, 5, 6, 100 } }
    kit.art(list, { "aab.", "...b" }, palette, 10, 20, 2, true, 50)
    test.eq(#list, 3)
    test.eq({ list[1].x, list[1].y, list[1].w, list[1].h }, { 14, 20, 4, 2 })
    test.eq(list[1].color, util.array({ 1, 2, 3, 50 }))
    test.eq({ list[2].x, list[3].x, list[3].y }, { 12, 10, 22 })
  end,

  ["divider leaves a gap around its centre mark"] = function()
    local list = util.array()
    kit.divider(list, 0, 10, 20, kit.colors.line)
    local xs = {}
    for i = 1, #list - 2 do xs[i] = list[i].x end
    test.eq(xs, { 0, 3, 15, 18 })
    test.eq({ list[#list - 1].x, list[#list - 1].y, list[#list - 1].w }, { 9, 9, 3 })
    test.eq(list[#list].color, kit.pixel.inset)
  end,

  ["ornaments stay valid at hostile scales"] = function()
    for _, s in ipairs({ 0, -3, 0 / 0, 1 / 0, 0.5, 2 }) do
      local list = util.array()
      pixel_art.gargoyle(list, 0, 0, s)
      pixel_art.chain(list, 0, 0, 2, s)
      pixel_art.drip(list, 0, 0, 50, s)
      pixel_art.candle(list, 0, 0, s, 0 / 0, 1 / 0)
      test.expect(#list > 0)
      assertValid(list, "scale " .. tostring(s))
    end
  end,
}
