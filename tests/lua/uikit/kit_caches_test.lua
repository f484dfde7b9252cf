-- The kit's kept texts, boxes, wells, outlines and pixel grids against a fresh kit that keeps
-- nothing: each argument a draw is recalled by is changed in place and changed back, and
-- every draw equals the fresh kit's.
local test = require("test")
local util = require("core.util")
local kit = require("view.ui.kit")

local fresh = test.fresh

local function set(t, k, v)
  local old = t[k]
  t[k] = v
  return function() t[k] = old end
end

local function option(k, v) return function(call) return set(call, k, v) end end

-- `draw(kit, list, call)` by the loaded kit and by a fresh one, with the font `call.font`;
-- each case changes `call` and answers its undo. Every change must show in a fresh draw.
local function thereAndBack(call, draw, cases)
  local function both()
    kit.setFont(call.font)
    local got, want = util.array(), util.array()
    draw(kit, got, call)
    local other = fresh("view.ui.kit")
    other.setFont(call.font)
    draw(other, want, call)
    return got, want
  end
  -- a text is kept from its second draw on
  both()
  local _, first = both()
  local base = test.native.toJson(first)
  for _, c in ipairs(cases) do
    local undo = c[2](call)
    local got, want = both()
    test.expect(test.native.toJson(want) ~= base, c[1] .. ": the change shows")
    test.eq(got, want, c[1])
    test.eq(test.native.toJson(got), test.native.toJson(want), c[1])
    undo()
    got, want = both()
    test.eq(test.native.toJson(want), base, c[1] .. ", back: as at first")
    test.eq(got, want, c[1] .. ", back")
    test.eq(test.native.toJson(got), test.native.toJson(want), c[1] .. ", back")
  end
end

-- A caller's colour, whose channels a case may change in place.
local function colourCases(key)
  return {
    { "another colour", option(key, { 200, 180, 91, 255 }) },
    { "the colour's red changed in place", function(call) return set(call[key], 1, 201) end },
    { "the colour's alpha changed in place", function(call) return set(call[key], 4, 128) end },
    { "a kit colour", function(call) return set(call, key, kit.colors.text) end },
    { "a kit colour's alpha variant", function(call) return set(call, key, kit.alpha(kit.colors.text, 128)) end },
  }
end

local function with(cases, more)
  for _, c in ipairs(more) do cases[#cases + 1] = c end
  return cases
end

return {
  ["a kept text equals a fresh kit's after each change and back"] = function()
    local font = test.fixtureJson("fixtures/uikit/font_metrics.json")
    local narrow = util.copy(font)
    narrow.advances.I = 3.0
    local call = { text = "Inventário", x = 40, y = 20, size = 1, color = { 200, 180, 90, 255 }, font = font }
    thereAndBack(call, function(k, list, c) k.text(list, c.text, c.x, c.y, c.size, c.color, c.align, c.shadow) end,
      with({
        { "another text", option("text", "Inventario") },
        { "a pixel east", option("x", 41) },
        { "a pixel south", option("y", 21) },
        { "twice the size", option("size", 2) },
        { "the size as a float", option("size", 1.0) },
        { "a fractional size", option("size", 1.5) },
        { "a shadow", option("shadow", true) },
        { "centred", option("align", "center") },
        { "right-aligned", option("align", "right") },
        { "centred in another font", function(c)
          local undoAlign, undoFont = set(c, "align", "center"), set(c, "font", narrow)
          return function() undoAlign(); undoFont() end
        end },
      }, colourCases("color")))
  end,

  ["a kept box, well or outline equals a fresh kit's after each change and back"] = function()
    local shapes = {
      box = function(k, list, c)
        k.box(list, c.x, c.y, c.w, c.h, { edge = c.edge, face = c.face, alpha = c.alpha, flat = c.flat })
      end,
      well = function(k, list, c) k.well(list, c.x, c.y, c.w, c.h, c.edge) end,
      frame = function(k, list, c) k.frame(list, c.x, c.y, c.w, c.h, c.edge) end,
    }
    for _, kind in ipairs({ "box", "well", "frame" }) do
      local call = { kind = kind, x = 0.0, y = 12, w = 60, h = 30, edge = { 200, 180, 90, 255 },
        face = { 40, 44, 52, 255 } }
      local cases = {
        { "a pixel east", option("x", 1.0) },
        { "a pixel south", option("y", 13) },
        { "wider", option("w", 61) },
        { "taller", option("h", 31) },
        { "another shape in the same colours", function(c) return set(c, "kind", kind == "well" and "frame" or "well") end },
      }
      if kind == "frame" then
        -- an outline takes its rectangle as it is given: boxes and wells round it down first
        cases[#cases + 1] = { "at minus zero", option("x", -0.0) }
        cases[#cases + 1] = { "at a whole x", option("x", 0) }
        cases[#cases + 1] = { "y as a float", option("y", 12.0) }
        cases[#cases + 1] = { "the width as a float", option("w", 60.0) }
        cases[#cases + 1] = { "the height as a float", option("h", 30.0) }
        cases[#cases + 1] = { "a fractional width", option("w", 60.5) }
      end
      if kind == "box" then
        cases[#cases + 1] = { "another face", option("face", { 40, 44, 53, 255 }) }
        cases[#cases + 1] = { "the face changed in place", function(c) return set(c.face, 2, 45) end }
        cases[#cases + 1] = { "a face at an alpha", option("alpha", 128) }
        cases[#cases + 1] = { "flat", option("flat", true) }
      end
      if kind == "well" then cases[#cases + 1] = { "no edge", option("edge", nil) } end
      for _, c in ipairs(colourCases("edge")) do
        cases[#cases + 1] = { kind .. ", " .. c[1], c[2] }
      end
      for _, c in ipairs(cases) do
        if not c[1]:find("^" .. kind .. ", ") then c[1] = kind .. ", " .. c[1] end
      end
      thereAndBack(call, function(k, list, c) shapes[c.kind](k, list, c) end, cases)
    end
    -- a flat box edged in the wells' colour has the colours of a well edged in the box's face
    local call = { kind = "box", x = 0, y = 12, w = 60, h = 30, edge = kit.pixel.inset, face = { 200, 180, 90, 255 },
      flat = true }
    thereAndBack(call, function(k, list, c) shapes[c.kind](k, list, c) end, {
      { "a well edged in the box's face", function(c)
        local undoKind, undoEdge = set(c, "kind", "well"), set(c, "edge", c.face)
        return function() undoKind(); undoEdge() end
      end },
    })
  end,

  ["a kept pixel grid equals a fresh kit's after each change and back"] = function()
    local grid = { "#..#", ".##.", "####" }
    local call = { rows = grid, x = 10, y = 12, scale = 2, color = { 200, 180, 90, 255 } }
    thereAndBack(call, function(k, list, c) k.pixels(list, c.rows, c.x, c.y, c.scale, c.color) end, with({
      { "another grid", option("rows", { "##..", ".##.", "#..#" }) },
      { "a pixel east", option("x", 11) },
      { "x as a float", option("x", 10.0) },
      { "a pixel south", option("y", 13) },
      { "y as a float", option("y", 12.0) },
      { "a bigger scale", option("scale", 3) },
      { "the scale as a float", option("scale", 2.0) },
      { "no scale", option("scale", nil) },
    }, colourCases("color")))
  end,
}
