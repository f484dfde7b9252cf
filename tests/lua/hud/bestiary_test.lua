-- The bestiary window: keys, the species list, tabs, sample items and real sheets.
local test = require("test")
local kit = require("view.ui.kit")
local panel = require("view.ui.bestiary_panel")
local bestiary = require("core.bestiary")
local hc = require("support.hud_context")

-- A character's bestiary after `kills` kills of each species given.
local function killed(kills)
  local state = bestiary.new({})
  for _, species in ipairs({ "rat", "spider", "bat", "wolf", "goblin", "skeleton", "giant_spider", "rat_king" }) do
    for _ = 1, kills[species] or 0 do bestiary.record(state, species, {}) end
  end
  return state
end

local function realmState(b)
  return { bestiary = bestiary.view(b), bestiaryBonus = bestiary.bonusView(b), titles = bestiary.titles(b) }
end

local function build(state, book, screen, touch)
  hc.setup()
  screen = screen or { width = 640, height = 360 }
  local L = hc.layout(screen.width, screen.height, { points = true, touch = touch })
  local list, widgets = {}, kit.widgets()
  local tip = panel.build(list, widgets, { screen = screen, touch = touch, layout = L, state = state, bestiary = book })
  return list, widgets, tip
end

local ids = hc.ids

return {
  ["keys write integers and a tier-2 rat at 5 kills misses 25 for the loot table"] = function()
    test.eq(panel.key({ tier = 2, legend = 0, kills = 5 }), "2:0:5")
    test.eq(panel.key({ tier = 2.0, legend = 0.0, kills = 5.0 }), "2:0:5")
    test.eq(panel.key({ tier = 4, legend = 1, kills = 130 }), "4:1")
    test.eq(panel.sheetKey({ tier = 1, legend = 0, kills = 3 }), "1:0:3")
    local b = killed({ rat = 5 })
    local sheet = bestiary.sheet(b, "rat")
    local book = { selected = "rat", sheets = { rat = { key = panel.sheetKey(sheet), sheet = sheet } } }
    local list = build(realmState(b), book)
    test.expect(hc.hasText(list, "Estudado em 30 abates (faltam 25)"), "locked loot row")
    test.expect(hc.hasText(list, "Conhecido em 10 abates (faltam 5)"), "locked stats row")
  end,

  ["tier names and percentages"] = function()
    local names = { { 0, "?" }, { 1, "Avistado" }, { 5, "Lenda" }, { 6, "?" }, { 2.5, "?" }, { "x", "?" } }
    for _, c in ipairs(names) do test.eq(panel.tierName(c[1]), c[2], tostring(c[1])) end
    local pcts = { { 10, "10" }, { 0.5, "0,5" }, { 2.25, "2,25" }, { 1 / 3, "0,33" }, { -0.001, "0" }, { 0 / 0, "0" },
      { 20.0, "20" } }
    for _, c in ipairs(pcts) do test.eq(panel.pct(c[1]), c[2], tostring(c[1])) end
  end,

  ["unseen species sort last as ???"] = function()
    local rows = panel.species({ bestiary = {
      wolf = { kills = 1, tier = 1, legend = 0, next = 4 },
      bat = { kills = 0, tier = 0, legend = 0, next = 1 },
      rat = { kills = 3, tier = 1, legend = 0, next = 10 },
      junk = 5,
    } })
    local names = {}
    for i, r in ipairs(rows) do names[i] = r.name end
    local seen = { bestiary.label("rat"), bestiary.label("wolf") }
    table.sort(seen)
    test.eq(names, { seen[1], seen[2], "???" })
    test.eq(rows[3].species, "bat")
  end,

  ["a window narrower than 400 points shows the two tabs"] = function()
    local state = realmState(killed({ rat = 2 }))
    local _, widgets = build(state, { tab = "list" }, { width = 360, height = 300 })
    local set = ids(widgets)
    test.expect(set["bes:tab:list"] and set["bes:tab:sheet"], "tabs")
    test.expect(set["bes:list"] and not set["bes:sheet"], "the list tab")
    _, widgets = build(state, { tab = "sheet" }, { width = 360, height = 300 })
    test.expect(ids(widgets)["bes:sheet"], "the sheet tab")
    _, widgets = build(state, { tab = "list" }, { width = 640, height = 360 })
    set = ids(widgets)
    test.expect(not set["bes:tab:list"] and set["bes:list"] and set["bes:sheet"], "wide: side by side")
    test.expect(set["bes:close:window"] and set["bes:close"], "the kit window's ids")
  end,

  ["samples keep the drop's rarity and fall back to a snapshot"] = function()
    local normal = panel.sample({ base = "short_sword", name = "Espada", rarity = "normal", chanceMin = 1 })
    local magic = panel.sample({ base = "short_sword", name = "Espada", rarity = "magic", chanceMin = 1 })
    test.eq({ normal.rarity, magic.rarity }, { "normal", "magic" })
    test.expect(normal ~= magic, "a sample per rarity")
    test.eq(panel.sample({ base = "short_sword", rarity = "magic" }), magic, "cached")
    local gold = panel.sample({ base = "gold", name = "Ouro", rarity = "normal", countMin = 3, countMax = 9 })
    test.eq(gold.count, 3)
    local broken = panel.sample({ base = "no_such_base", name = "Nada", rarity = "rare", countMin = 2 })
    test.eq(broken, { base = "no_such_base", name = "Nada", rarity = "rare", count = 2 })
  end,

  ["real sheets draw at every tier"] = function()
    local counts = { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 24, 5 } }
    for _, c in ipairs(counts) do
      local b = killed({ rat_king = c[1], rat = 3 })
      local sheet = bestiary.sheet(b, "rat_king")
      test.eq(sheet.tier, c[2])
      local book = { selected = "rat_king", sheets = { rat_king = { key = panel.sheetKey(sheet), sheet = sheet } },
        sheetScroll = 0, listScroll = 0 }
      local state = realmState(b)
      local list, widgets = build(state, book, { width = 640, height = 360 })
      test.expect(hc.hasText(list, "Estatísticas"), "tier " .. c[2])
      test.expect(hc.findText(list, "Nível " .. c[2] .. " · " .. bestiary.TIER_NAMES[c[2]]), "tier line " .. c[2])
      test.expect(ids(widgets)["bes:row:rat_king"], "row")
      -- Scroll to the end: the scroll is clamped to the first row from which the rest fits.
      book.sheetScroll = 1000
      list = build(state, book, { width = 640, height = 360 })
      test.expect(book.sheetScroll < 1000, "scroll written back")
      test.expect(hc.hasText(list, "Marcos de Lenda"), "the last row shows at the end, tier " .. c[2])
      if c[2] >= 3 then
        book.sheetScroll = 0
        -- Hover the first loot row for its sample tooltip.
        local _, w2 = build(state, book, { width = 640, height = 360 })
        local loot
        for _, w in ipairs(w2.list) do
          if not loot and w.id:find("^bes:loot:") then loot = w end
        end
        if loot then
          kit.setPointer({ x = loot.x + 2, y = loot.y + 2 })
          local _, _, tip = build(state, book, { width = 640, height = 360 })
          kit.setPointer(nil)
          test.expect(tip and type(tip.item) == "table", "a hovered loot row offers a sample")
        end
      end
    end
  end,

  ["the giant spider is drawn scaled into its row cell"] = function()
    local list = build(realmState(killed({ giant_spider = 1 })), { tab = "list" })
    local found
    for _, c in ipairs(list) do
      if c.kind == "sprite" and c.w == 16 and c.h < 16 then found = c end
    end
    test.expect(found, "a 16-wide, shorter sprite")
    test.eq({ found.w, found.h }, { 16, 11 })
  end,

  ["an empty bestiary says so and a missing sheet is loading"] = function()
    local list = build({ bestiary = {} }, {})
    test.expect(hc.findText(list, "Nenhuma criatura"), "empty list text")
    list = build(realmState(killed({ rat = 1 })), { selected = "rat", sheets = {} })
    test.expect(hc.hasText(list, "Carregando a ficha..."), "loading")
    list = build(realmState(killed({ rat = 1 })), {})
    test.expect(hc.hasText(list, "Selecione uma criatura na lista."), "nothing selected")
  end,
}
