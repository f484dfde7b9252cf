-- The spell book, the locate prompt and the settings window.
local test = require("test")
local kit = require("view.ui.kit")
local spellPanel = require("view.ui.spell_panel")
local settingsPanel = require("view.ui.settings_panel")
local hc = require("support.hud_context")

local function spells(n, extra)
  local out = {}
  for i = 1, n do
    out[i] = { id = "s" .. i, name = "Magia " .. i, words = "w" .. i, level = i, mana = 10, cooldownMs = 2000,
      remainingMs = 0, unlocked = true, description = "d" }
  end
  for k, v in pairs(extra or {}) do out[1][k] = v end
  return out
end

local function book(state, spellbook, screen)
  hc.setup()
  local list, widgets = {}, kit.widgets()
  spellPanel.build(list, widgets, { screen = screen or { width = 480, height = 352 }, state = state,
    spellbook = spellbook, spellbookOpen = true, clockMs = 0 })
  return list, widgets
end

local ids = hc.ids

return {
  ["seven spells give two pages with the previous page disabled on the first"] = function()
    local sb = { page = 1, bindingsBySlot = {} }
    local list, widgets = book({ spells = spells(7) }, sb)
    local set = ids(widgets)
    test.expect(not set["spell:prev"], "< disabled")
    test.expect(set["spell:next"], "> enabled")
    test.expect(hc.hasText(list, "1/2"), "page text")
    sb.page = 99
    list, widgets = book({ spells = spells(7) }, sb)
    test.eq(sb.page, 2, "the page is clamped and written back")
    set = ids(widgets)
    test.expect(set["spell:prev"] and not set["spell:next"], "last page")
    test.expect(set["spell:cast:s7"], "the seventh spell on page 2")
  end,

  ["the real spell list gives three pages"] = function()
    local state = hc.offline()
    test.eq(#state.spells, 13)
    local sb = { page = 3, bindingsBySlot = {} }
    local list = book(state, sb)
    test.eq(sb.page, 3)
    test.expect(hc.hasText(list, "3/3"), "three pages")
  end,

  ["a locked locating spell has a disabled name button and no bind button"] = function()
    local list = spells(2, { kind = "locate", unlocked = false, id = "exiva" })
    local _, widgets = book({ spells = list }, { page = 1, bindingsBySlot = {} })
    local set = ids(widgets)
    test.expect(not set["spell:target:exiva"], "Nome disabled")
    test.expect(not set["spell:bind:exiva"], "no bind button")
    test.expect(not set["spell:cast:exiva"], "a locating row is not a cast widget")
    test.expect(set["spell:bind:s2"] and set["spell:cast:s2"], "the other spell")
    list[1].unlocked = true
    _, widgets = book({ spells = list }, { page = 1, bindingsBySlot = {} })
    test.expect(ids(widgets)["spell:target:exiva"], "Nome enabled once unlocked")
  end,

  ["bound spells show their slot and placing offers the five slots"] = function()
    local sb = { page = 1, bindingsBySlot = { [3] = "s1" }, bindSlot = "s1", selected = "s1" }
    local list, widgets = book({ spells = spells(2) }, sb)
    test.expect(hc.hasText(list, "[3] Magia 1"), "bound prefix")
    test.expect(hc.hasText(list, "Posição de Magia 1 na barra"), "placing title")
    local set = ids(widgets)
    for n = 1, 5 do test.expect(set["spell:slot:" .. n], "slot " .. n) end
    test.expect(set["spell:unbind:s1"], "unbind while bound")
    sb.bindSlot = nil
    list = book({ spells = spells(2) }, sb)
    test.expect(hc.hasText(list, "w1 · CD 2s"), "selected spell's detail")
  end,

  ["the locate prompt shows when the book is closed and the field has the focus"] = function()
    hc.setup()
    local list, widgets = {}, kit.widgets()
    spellPanel.build(list, widgets, { screen = { width = 480, height = 352 }, state = { spells = spells(1) },
      spellbook = { selected = "s1", targetFocus = true, targetName = "Bia" }, spellbookOpen = false, clockMs = 0 })
    local set = ids(widgets)
    for _, id in ipairs({ "spell:close", "spell:targetField", "spell:cast:target", "spell:cancel" }) do
      test.expect(set[id], id)
    end
    test.expect(hc.hasText(list, "Magia 1"), "the selected spell's name")
  end,

  ["the settings window is cut to the screen and registers each widget once"] = function()
    hc.setup()
    local cases = { { 480, 352 }, { 232, 200 }, { 100, 60 } }
    for _, c in ipairs(cases) do
      local list, widgets = {}, kit.widgets()
      local r = settingsPanel.build(list, widgets, { screen = { width = c[1], height = c[2] }, settings = nil,
        worldName = "Mundo" })
      test.expect(r.h <= c[2] - 8 and r.h >= 0, "height " .. r.h)
      for id, n in pairs(ids(widgets)) do test.eq(n, 1, id) end
      test.expect(ids(widgets)["set:scrim"] and ids(widgets)["set:toggle:showFps"], "widgets")
    end
    local r = settingsPanel.build({}, kit.widgets(), { screen = { width = 480, height = 200 } })
    test.eq(r.h, 192)
    local list, widgets = {}, kit.widgets()
    settingsPanel.build(list, widgets, { screen = { width = 480, height = 352 },
      settings = { barMode = "arc", chatScale = 125 } })
    local set = ids(widgets)
    for _, id in ipairs({ "set:mode:hud", "set:mode:head", "set:mode:arc", "set:step:chatScale:1",
      "set:step:chatScale:-1", "set:step:chatOpacity:1", "set:toggle:chatTime" }) do
      test.expect(set[id], id)
    end
    test.expect(hc.hasText(list, "125%"), "chat size")
    test.expect(hc.hasText(list, "Dois arcos ao redor do personagem."), "the mode's hint")
  end,
}
