-- The player's world bars, the arc rasteriser and the hot bar.
local test = require("test")
local kit = require("view.ui.kit")
local bars = require("view.ui.player_bars")
local hotbar = require("view.ui.hotbar")
local hc = require("support.hud_context")

local function sameColor(a, b)
  local x, y = kit.rgba(a), kit.rgba(b)
  return x[1] == y[1] and x[2] == y[2] and x[3] == y[3] and x[4] == y[4]
end

local function flaskState(charges, maxCharges, cost, extra)
  local f = { charges = charges, maxCharges = maxCharges, cost = cost, recovery = 30, durationMs = 4000, activeMs = 0 }
  for k, v in pairs(extra or {}) do f[k] = v end
  return f
end

local function hotbarState(life, spells, player)
  return { player = player or { health = 50, maxHealth = 100, mana = 10, maxMana = 50 },
    flasks = { life = life, mana = flaskState(20, 60, 20) }, spells = spells or {} }
end

local function buildHotbar(state, hover, spellbook)
  hc.setup()
  local L = hc.layout(960, 704)
  kit.setPointer(hover)
  local list, widgets = {}, kit.widgets()
  hotbar.build(list, widgets, { layout = L, state = state, spellbook = spellbook })
  kit.setPointer(nil)
  return list, widgets, L
end

-- Fill segments of the life flask's dose meter: 3 points high in the health colour.
local function lifeSegments(list, L)
  local a = L.anchors.hotbar
  local out = {}
  for _, c in ipairs(list) do
    if c.kind == "rect" and c.h == 3 and c.x >= a.x and c.x < a.x + a.size and sameColor(c.color, kit.colors.health) then
      out[#out + 1] = c
    end
  end
  return out
end

local function backgrounds(list, L)
  local a = L.anchors.hotbar
  local n = 0
  for _, c in ipairs(list) do
    if c.kind == "rect" and c.h == 3 and c.x >= a.x and c.x < a.x + a.size and sameColor(c.color, { 0, 0, 0, 190 }) then
      n = n + 1
    end
  end
  return n
end

local function tooltipTexts(list)
  local out = {}
  for _, t in ipairs(hc.texts(list)) do out[t] = true end
  return out
end

return {
  ["arc of radius 24 and thickness 3: 24 rows, half filled at 0.5, mirrored, outlined"] = function()
    local lay = bars.layout(24, 3, 60)
    test.eq(#lay.rows, 24)
    test.eq(lay.half, 12)
    local right, rows, filled = bars.rects(100, 100, "right", 0.5, 24, 3, lay)
    test.eq({ rows, filled }, { 24, 12 })
    local left = bars.rects(100, 100, "left", 0.5, 24, 3, lay)
    test.eq(#left, #right)
    for i, r in ipairs(right) do
      local l = left[i]
      test.eq({ l.y, l.w, l.part, l.x + l.w }, { r.y, r.w, r.part, 200 - r.x }, "mirror of rect " .. i)
    end
    local fills = {}
    for _, r in ipairs(right) do
      if r.part == "fill" then fills[#fills + 1] = r.y end
    end
    test.eq(#fills, 12)
    test.eq(fills[#fills], 100 + 11, "the fill ends at the bottom row")
    -- Every ring pixel's neighbours on the right side are ring or outline, and they never overlap.
    local ring, outline = {}, {}
    for _, run in ipairs(lay.rows) do
      for dx = run.a, run.b - 1 do ring[dx .. "," .. run.dy] = true end
    end
    for _, run in ipairs(lay.outline) do
      for dx = run.a, run.b - 1 do
        test.expect(not ring[dx .. "," .. run.dy], "outline over the ring at " .. dx .. "," .. run.dy)
        outline[dx .. "," .. run.dy] = true
      end
    end
    for _, run in ipairs(lay.rows) do
      for dx = run.a, run.b - 1 do
        for oy = -1, 1 do
          for ox = -1, 1 do
            local k = (dx + ox) .. "," .. (run.dy + oy)
            if dx + ox >= 0 then test.expect(ring[k] or outline[k], "gap at " .. k) end
          end
        end
      end
    end
  end,

  ["filled rows round and clamp"] = function()
    local cases = { { 24, 0.5, 12 }, { 24, 0, 0 }, { 24, 1, 24 }, { 24, 2, 24 }, { 24, -1, 0 }, { 24, 0 / 0, 0 },
      { 5, 0.5, 3 } }
    for _, c in ipairs(cases) do test.eq(bars.filledRows(c[1], c[2]), c[3], c[1] .. " x " .. tostring(c[2])) end
  end,

  ["bar modes draw in the world only for a living player in head or arc mode"] = function()
    hc.setup()
    local L = hc.layout(960, 704)
    local alive = { player = { health = 50, maxHealth = 100, mana = 5, maxMana = 10 } }
    local dead = { player = { health = 0, maxHealth = 100, mana = 5, maxMana = 10 } }
    local cases = {
      { "hud", alive, false }, { "head", alive, true }, { "arc", alive, true },
      { "head", dead, false }, { "arc", dead, false }, { "hud", dead, false },
    }
    for _, c in ipairs(cases) do
      local list = {}
      bars.build(list, { settings = { barMode = c[1] }, state = c[2], layout = L })
      test.eq(#list > 0, c[3], c[1] .. (c[2] == dead and " dead" or " alive"))
    end
    local list = {}
    bars.build(list, { settings = { barMode = "head" }, state = { player = { health = 5, maxHealth = 10 } }, layout = L })
    test.eq(#list, 3, "without mana: outline, track and fill of one bar")
  end,

  ["flask dose meter: 60/100/20 is 3 of 5, 70 half-fills the fourth"] = function()
    local list, _, L = buildHotbar(hotbarState(flaskState(60, 100, 20)))
    local segs = lifeSegments(list, L)
    test.eq(backgrounds(list, L), 5)
    test.eq(#segs, 3)
    local full = segs[1].w
    list = buildHotbar(hotbarState(flaskState(70, 100, 20)))
    segs = lifeSegments(list, L)
    test.eq(#segs, 4)
    test.eq(segs[4].w, math.floor(full * 0.5))
  end,

  ["a remote flask of 10^9 charges draws at most the meter's cap"] = function()
    local list, _, L = buildHotbar(hotbarState(flaskState(1e9, 1e9, 1)))
    test.eq(backgrounds(list, L), math.floor((L.anchors.hotbar.size - 5) / 3))
    list = buildHotbar(hotbarState(flaskState(5, 1e9, 0)))
    test.expect(backgrounds(list, L) <= 8, "cost 0 counts as 1")
  end,

  ["overlays stay inside the slot"] = function()
    local cases = {
      { "acting past its duration", hotbarState(flaskState(60, 100, 20, { activeMs = 9000, durationMs = 1 })) },
      { "cooling past the cooldown", hotbarState(flaskState(60, 100, 20), { { id = "exura", unlocked = true,
        remainingMs = 1e12, cooldownMs = 1000, mana = 1, level = 1 } }) },
      { "negative remaining", hotbarState(flaskState(60, 100, 20), { { id = "exura", unlocked = true,
        remainingMs = -5, cooldownMs = 1000, mana = 1, level = 1 } }) },
    }
    for _, c in ipairs(cases) do
      local list, _, L = buildHotbar(c[2])
      local size = L.anchors.hotbar.size
      for _, cmd in ipairs(list) do
        if cmd.kind == "rect" and sameColor(cmd.color, { 0, 0, 0, 170 }) then
          test.expect(cmd.h <= size - 4 and cmd.h >= 1, c[1] .. ": overlay of " .. cmd.h)
        end
      end
    end
  end,

  ["hot-bar tooltips say each status"] = function()
    local L = hc.layout(960, 704)
    local a = L.anchors.hotbar
    local lifeAt = { x = a.x + 5, y = a.y + 5 }
    local slot1 = { x = a.x + 2 * a.size + a.gap + a.sep + 5, y = a.y + 5 }
    local spell = function(extra)
      local s = { id = "exura", name = "Cura", words = "exura", level = 8, mana = 20, cooldownMs = 1000,
        remainingMs = 0, unlocked = true, description = "Cura um pouco." }
      for k, v in pairs(extra or {}) do s[k] = v end
      return { s }
    end
    local full = { health = 100, maxHealth = 100, mana = 50, maxMana = 50 }
    local cases = {
      { "acting", hotbarState(flaskState(60, 100, 20, { activeMs = 2500 })), lifeAt, "Em uso (3s)" },
      { "full", hotbarState(flaskState(60, 100, 20), nil, full), lifeAt, "Recurso cheio" },
      { "no dose", hotbarState(flaskState(10, 100, 20)), lifeAt, "Sem doses: faltam cargas" },
      { "ready flask", hotbarState(flaskState(60, 100, 20)), lifeAt, "Pronta" },
      { "effect seconds", hotbarState(flaskState(60, 100, 20)), lifeAt, "4s" },
      { "locked", hotbarState(flaskState(60, 100, 20), spell({ unlocked = false })), slot1, "Bloqueada: nível 8" },
      { "cooling", hotbarState(flaskState(60, 100, 20), spell({ remainingMs = 1200 })), slot1, "Recarga (2s)" },
      { "no mana", hotbarState(flaskState(60, 100, 20), spell()), slot1, "Mana insuficiente" },
      { "ready spell", hotbarState(flaskState(60, 100, 20), spell(), full), slot1, "Pronta" },
      { "empty slot", hotbarState(flaskState(60, 100, 20), {}), slot1, "Slot 1 vazio" },
    }
    for _, c in ipairs(cases) do
      local list = buildHotbar(c[2], c[3])
      test.expect(tooltipTexts(list)[c[4]], c[1] .. ": no " .. c[4])
    end
    local list = buildHotbar(hotbarState(flaskState(60, 100, 20)), lifeAt)
    test.expect(tooltipTexts(list)["Efeito"], "the effect row")
    test.eq(hotbar.shown(4000 / 1000), "4")
    test.eq(hotbar.shown(2.5), "2,5")
    test.eq(hotbar.shown(1 / 3), "0,33")
    test.eq(hotbar.whole(10.5), "10")
    test.eq(hotbar.whole(0 / 0), "0")
  end,

  ["an unknown spell or a missing sprite draws the fallback icon"] = function()
    test.eq(hotbar.spellIcon("zzz"), hotbar.FALLBACK_ICON)
    test.eq(hotbar.spellIcon("exiva"), "td_items_crystal_empty")
    local state = hotbarState(flaskState(60, 100, 20), { { id = "zzz", unlocked = true, mana = 0, level = 1 } })
    local list = buildHotbar(state, nil, { bindingsBySlot = { "zzz" } })
    local found = false
    for _, c in ipairs(list) do
      if c.kind == "sprite" and c.sprite == hotbar.FALLBACK_ICON then found = true end
    end
    test.expect(found, "fallback icon drawn")
    local saved = hotbar.SPELL_ICONS.exura
    hotbar.SPELL_ICONS.exura = "no_such_sprite"
    list = buildHotbar(hotbarState(flaskState(60, 100, 20), { { id = "exura", unlocked = true, mana = 0, level = 1 } }))
    hotbar.SPELL_ICONS.exura = saved
    found = false
    for _, c in ipairs(list) do
      if c.kind == "sprite" and c.sprite == hotbar.FALLBACK_ICON then found = true end
    end
    test.expect(found, "fallback for a sprite the atlas lacks")
  end,

  ["slots come from the spell book's bindings, defaults only without one"] = function()
    test.eq(hotbar.binding(nil, 2), "exori_flam")
    test.eq(hotbar.binding({ bindingsBySlot = {} }, 2), nil)
    test.eq(hotbar.binding({ bindingsBySlot = { ["3"] = "exura" } }, 3), "exura")
    local _, widgets = buildHotbar(hotbarState(flaskState(60, 100, 20), { { id = "exura", unlocked = true } }), nil,
      { bindingsBySlot = { [2] = "exura" } })
    test.eq(hc.widget(widgets, "hotbar:2").data, { slot = 2, id = "exura" })
    test.eq(hc.widget(widgets, "hotbar:1").data, { slot = 1 })
    test.expect(hc.widget(widgets, "flask:life"), "flask widget")
  end,
}
