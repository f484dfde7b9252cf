local test = require("test")
local util = require("core.util")
local core_inventory = require("core.inventory")
local kit = require("view.ui.kit")
local itemview = require("view.ui.itemview")
local inventory = require("view.ui.inventory")
local loot = require("view.ui.loot")

local function setup()
  kit.setFont(test.fixtureJson("fixtures/uikit/font_metrics.json"))
  kit.setCatalog(test.fixtureJson("fixtures/assets/atlas.json"))
  return test.fixtureJson("fixtures/uikit/items.json")
end

local function texts(list)
  local out = {}
  for _, c in ipairs(list) do
    if c.kind == "text" and not c.shadow then out[#out + 1] = c.text end
  end
  return out
end

local function has(list, text)
  for _, t in ipairs(texts(list)) do
    if t == text then return true end
  end
  return false
end

local function hasPrefix(list, prefix)
  for _, t in ipairs(texts(list)) do
    if t:sub(1, #prefix) == prefix then return true end
  end
  return false
end

return {
  ["a normal item's cell has the edge border and no tint; rarer items are tinted"] = function()
    local items = setup()
    local list = util.array()
    itemview.cell(list, 10, 10, 18, items.plainHelm)
    test.eq(list[1].color, kit.rgba({ 22, 24, 28, 235 }))
    test.eq(list[2].color, kit.colors.edge, "the frame follows the face")
    test.eq(list[6].kind, "sprite")
    list = util.array()
    itemview.cell(list, 10, 10, 18, items.rareSword, "refused")
    test.eq(list[2].color, util.array({ 255, 255, 119, 34 }))
    test.eq(list[3].color, kit.colors.danger)
    list = util.array()
    itemview.cell(list, 0, 0, 18, nil, "hover", "td_items_leather_helm")
    test.eq(list[#list].kind, "sprite")
    test.eq(list[#list].color, util.array({ 255, 255, 255, 45 }))
  end,

  ["icon writes the stack count at its bottom-right corner"] = function()
    local items = setup()
    local list = util.array()
    itemview.icon(list, items.orbStack, 20, 30, 1)
    test.eq(list[1].kind, "sprite")
    test.eq(list[#list].text, "3")
    test.eq(list[#list].x, 36 - 5)
    test.eq(list[#list].y, 30 + 16 - 7 + 1)
    list = util.array()
    itemview.icon(list, { name = "sem base" }, 0, 0, 1)
    test.eq(#list, 0)
  end,

  ["tooltip rows of an equipment item"] = function()
    local items = setup()
    local rows = itemview.rows(items.rareSword, { level = 3 }, { hint = "Clique para equipar" })
    local kinds, textOf = {}, {}
    for i, r in ipairs(rows) do
      kinds[i] = r.kind
      textOf[i] = r.text or r.label
    end
    test.eq(kinds, { "title", "sub", "line", "sep", "stat", "stat", "stat", "stat", "sep", "line", "line", "line",
      "sep", "line", "line", "sep", "flavor", "sep", "hint" })
    test.eq(textOf[1], "Lâmina Sombria")
    test.eq(textOf[3], "Raro · Arma · Espada")
    test.eq({ textOf[5], textOf[6], textOf[7], textOf[8] }, { "Ataque", "Defesa", "Proficiência", "Slots de reforço" })
    test.eq(rows[11].text, "+5% de chance de crítico [protegida: 3]")
    test.eq(rows[12].color, kit.colors.danger, "more damage taken is a drawback")
    test.eq(rows[14].text, "Requer nível 7")
    test.eq(rows[14].color, kit.colors.danger, "the player is below the level")
    test.eq(rows[15].text, "Nível do item 14")
  end,

  ["comparison colours and deltas"] = function()
    local items = setup()
    local cmp = require("core.item_compare").compare(items.rareSword, items.equippedSword)
    local rows = itemview.rows(items.rareSword, nil, { compare = cmp })
    local attack, lost
    for i, r in ipairs(rows) do
      if r.label == "Ataque" then attack = r end
      if r.text == "Ao trocar, perde" then lost = rows[i + 1] end
    end
    test.eq(attack.color, kit.colors.ok)
    test.eq(attack.delta, "+3")
    test.eq(lost.text, "+8% de velocidade de ataque")
    local side = itemview.rows(items.equippedSword, nil, { compare = require("core.item_compare").compare(
      items.equippedSword, items.rareSword), tag = "Equipado", noLost = true, noDelta = true })
    test.eq(side[1], { kind = "tag", text = "Equipado", color = kit.colors.muted })
    for _, r in ipairs(side) do
      test.expect(r.delta == nil, "no delta on the equipped side")
      test.expect(r.text ~= "Ao trocar, perde")
    end
  end,

  ["a short screen drops detail in order, then cuts"] = function()
    local items = setup()
    local cases = {
      { item = items.orbStack, marks = {
        { "Exemplo", "Orb de forja · 3 na pilha", "Se não puder agir, a orb não é gasta." },
      } },
    }
    local _ = cases
    local function drawnAt(item, height)
      local list = util.array()
      itemview.tooltip(list, item, 10, 10, { width = 480, height = height }, nil, "dica")
      return list
    end
    local function heightAt(item, d, hint)
      return itemview.measure(item, nil, { detail = d, hint = hint }).h
    end
    -- The orb sheet: example (detail 0), type line and common restrictions (1), every restriction (2).
    local orb = items.orbStack
    local h = { heightAt(orb, 0), heightAt(orb, 1), heightAt(orb, 2), heightAt(orb, 3) }
    test.expect(h[1] > h[2] and h[2] > h[3] and h[3] > h[4], "each level is shorter")
    local full = drawnAt(orb, h[1] + 4)
    test.expect(has(full, "Exemplo") and has(full, "Orb de forja · 3 na pilha"))
    local one = drawnAt(orb, h[1] + 3)
    test.expect(not has(one, "Exemplo") and has(one, "Orb de forja · 3 na pilha"))
    test.expect(hasPrefix(one, "Se não puder agir"), "detail 1 keeps the common restrictions")
    local two = drawnAt(orb, h[2] + 3)
    test.expect(not has(two, "Orb de forja · 3 na pilha") and has(two, "Restrições"))
    test.expect(not hasPrefix(two, "Se não puder agir"), "detail 2 drops the common restrictions")
    local three = drawnAt(orb, h[3] + 3)
    test.expect(not has(three, "Restrições") and not has(three, "..."))
    local cut = drawnAt(orb, h[4] + 3)
    test.eq(texts(cut)[#texts(cut)], "...")

    -- Equipment: flavour, item level and hint go first, then the type line.
    local sword = items.rareSword
    local s0 = heightAt(sword, 0, "dica")
    local s1 = heightAt(sword, 1, "dica")
    local kept = drawnAt(sword, s0 + 4)
    test.expect(has(kept, "Forjada sob a lua minguante.") and has(kept, "Nível do item 14") and has(kept, "dica"))
    local less = drawnAt(sword, s0 + 3)
    test.expect(not has(less, "Forjada sob a lua minguante.") and not has(less, "Nível do item 14"))
    test.expect(not has(less, "dica") and has(less, "Raro · Arma · Espada"))
    local least = drawnAt(sword, s1 + 3)
    test.expect(not has(least, "Raro · Arma · Espada"))
  end,

  ["the comparison needs 194 points of width and the pair stays on screen"] = function()
    local items = setup()
    for _, c in ipairs({ { 193, false }, { 194, true }, { 480, true } }) do
      local list = util.array()
      local r = itemview.tooltip(list, items.rareSword, c[1] - 5, 300, { width = c[1], height = 352 }, nil, nil,
        items.equippedSword)
      test.eq(has(list, "Equipado"), c[2], "width " .. c[1])
      test.expect(r.x >= 2 and r.x + r.w <= c[1] - 2, "inside horizontally at " .. c[1])
      test.expect(r.y >= 2 and r.y + r.h <= 352 - 2, "inside vertically at " .. c[1])
    end
    local list = util.array()
    local r = itemview.tooltip(list, items.rareSword, 0, 0, { width = 100, height = "x" }, nil, nil, items.rareSword)
    test.eq({ r.x, r.y }, { 2, 2 }, "left and top win on a screen too small")
  end,

  ["outside snapshots never raise"] = function()
    local items = setup()
    local odd = { items.malformed, items.nameless, {}, { base = "orb_nope" }, { base = "gold", count = 0 / 0 } }
    for i, item in ipairs(odd) do
      local list = util.array()
      itemview.icon(list, item, 0, 0, 1)
      itemview.cell(list, 0, 0, 18, item, "held")
      itemview.rows(item, { level = "x" }, { detail = 0 / 0 })
      itemview.lines(item, nil)
      itemview.tooltip(list, item, 0 / 0, 1 / 0, { width = 480, height = 352 }, "player", 5, item)
      local ok, err = pcall(test.native.toJson, list)
      test.expect(ok, "case " .. i .. " crosses the boundary: " .. tostring(err))
    end
    test.eq(itemview.rows(items.malformed, nil, {})[1].text, "?")
  end,

  ["flat lines for the gallery"] = function()
    local items = setup()
    local lines = itemview.lines(items.uniqueAxe, nil)
    test.eq(lines[1], { text = "Machado do Furioso", color = itemview.rarityColor(items.uniqueAxe), kind = "title" })
    test.eq(lines[3], { text = "Berserker: dano alto, leva mais dano", color = kit.colors.accent, kind = "line" })
    local stat
    for _, l in ipairs(lines) do if l.text:sub(1, 7) == "Ataque:" then stat = l end end
    test.eq(stat, { text = "Ataque: 10", color = kit.colors.text, kind = "line" })
  end,

  ["inventory window: size, cells and routing data"] = function()
    local items = setup()
    local inv = core_inventory.create()
    inv.tabs[1].slots["3"] = items.rareSword
    inv.equipment.weapon = items.equippedSword
    local w, h = inventory.size(inv)
    test.eq({ w, h }, { 235, 171 })
    local list, widgets = util.array(), kit.widgets()
    local hovered = inventory.build(list, widgets,
      { inventory = inv, stats = { attack = "x" }, tab = 1, hover = { x = 90 + 2 * 19, y = 42 } }, 4, 10)
    test.eq(hovered.loc, { tab = 1, slot = 3 })
    for i = 1, 40 do
      local cx = 4 + 6 + 64 + 8 + ((i - 1) % 8) * 19 + 9
      local cy = 10 + 18 + 14 + ((i - 1) // 8) * 19 + 9
      local hit = widgets.hit(cx, cy)
      test.eq(hit.id, "inv:slot:1:" .. i)
      test.eq(hit.data, { tab = 1, slot = i })
    end
    test.eq(widgets.hit(4 + 6 + 22 + 5, 10 + 20 + 22 + 5).data, { equip = "body" })
    test.expect(has(list, "0-0"), "a non-numeric attack shows 0")
    test.expect(has(list, "2.0s"), "the default attack interval")
    test.expect(has(list, "Livre 79"))
  end,

  ["inventory: a held item refused by a slot, odd views"] = function()
    local items = setup()
    local inv = core_inventory.create()
    local list, widgets = util.array(), kit.widgets()
    inventory.build(list, widgets, { inventory = inv, held = { tab = 1, slot = 1 }, heldItem = items.rareSword,
      hover = { x = 4 + 6 + 22 + 5, y = 10 + 20 + 5 } }, 4, 10)
    local refused = false
    for _, c in ipairs(list) do
      if c.kind == "rect" and c.w == 20 and c.h == 1 and c.color == kit.colors.danger then refused = true end
    end
    test.expect(refused, "the head slot refuses a sword")
    for _, view in ipairs({ { columns = 1e9, rows = -3, maxTabs = 1e9, unlocked = 0 / 0 }, "bag", {} }) do
      local out = util.array()
      inventory.build(out, kit.widgets(), { inventory = view }, 0, 0)
      test.expect(#out < 5000)
      test.expect(pcall(test.native.toJson, out))
    end
    local w = inventory.size({ columns = 1e9, rows = 2.7 })
    test.eq(w, 6 + 64 + 8 + 16 * 19 - 1 + 6)
  end,

  ["loot window: one item is three columns wide, hover follows the hit"] = function()
    local items = setup()
    local corpse = { kind = "creature", name = "rato", items = { items.plainHelm } }
    local list, widgets = util.array(), kit.widgets()
    local found, rect = loot.build(list, widgets, { corpse = corpse, anchor = { x = 100, y = 100 },
      screen = { width = 480, height = 352 }, hover = { x = 117, y = 91 } })
    test.eq(rect.w, math.max(3 * 19 - 1 + 12, kit.textWidth("Corpo de rato", 1) + 30))
    test.eq(rect.h, 18 + 19 - 1 + 6 + 14 + 6)
    test.eq({ rect.x, rect.y }, { 108, 100 - rect.h // 2 })
    test.eq(found, { item = items.plainHelm, index = 1 })
    test.eq(widgets.hit(rect.x + 10, rect.y + 20).data, { index = 1 })
    test.expect(has(list, "Pegar tudo"))

    local empty = util.array()
    local none, r2 = loot.build(empty, kit.widgets(), { corpse = { kind = "pile", items = {} } ,
      screen = { width = 480, height = 352 } })
    test.eq(none, nil)
    test.expect(has(empty, "Vazio") and has(empty, "Itens no chão"))
    test.eq({ r2.x, r2.y }, { (480 - r2.w) // 2, (352 - r2.h) // 2 })

    local many = {}
    for i = 1, 60 do many[i] = items.plainHelm end
    local tall = util.array()
    local _, r3 = loot.build(tall, kit.widgets(), { corpse = { kind = "player", items = many }, selected = 7,
      screen = { width = 480, height = 120 } })
    test.expect(r3.h <= 116, "only the rows that fit")
    test.expect(has(tall, "Corpo de você"))
  end,
}
