-- The login ornaments painted by layers against the same grids painted run by run with kit.art:
-- every unit cell ends with the same colour, and no other cell is touched.
local test = require("test")
local util = require("core.util")
local kit = require("view.ui.kit")
local pixel_art = require("view.ui.pixel_art")

local P = pixel_art.palettes

-- The colour each unit cell is left with when the rectangles are painted in order.
local function raster(list)
  local cells = {}
  for i, c in ipairs(list) do
    test.eq(c.kind, "rect", "command " .. i)
    test.expect(math.type(c.x) == "integer" and math.type(c.w) == "integer", "whole cells " .. i)
    for y = c.y, c.y + c.h - 1 do
      for x = c.x, c.x + c.w - 1 do cells[x .. "," .. y] = table.concat(c.color, " ") end
    end
  end
  return cells
end

local function drawn(fn)
  local list = util.array()
  fn(list)
  return list
end

-- The ornaments as they were drawn before: one kit.art call per grid, link or band piece.
local runs = {
  chain = function(list, x, y, links, s)
    for i = 0, links - 1 do kit.art(list, pixel_art.CHAIN_LINK, P.stone, x, y + i * 7 * s, s) end
  end,
  drip = function(list, x, y, w, s)
    local px = 0
    while px < w do
      local rows = pixel_art.BAND
      if w - px < 24 * s then
        rows = {}
        for i, row in ipairs(pixel_art.BAND) do rows[i] = row:sub(1, math.max(1, (w - px) // s)) end
      end
      kit.art(list, rows, P.blood, x + px, y, s)
      px = px + 24 * s
    end
  end,
  candle = function(list, x, y, s, clockMs, seed)
    kit.art(list, pixel_art.FLAMES[(clockMs // 160 + seed) % 3 + 1], P.fire, x, y, s)
    kit.art(list, pixel_art.CANDLE, P.candle, x, y + 5 * s, s)
  end,
}

return {
  ["every ornament paints the cells of its runs, in their colours"] = function()
    local cases = {}
    for _, s in ipairs({ 1, 2, 3 }) do
      cases[#cases + 1] = { "gargoyle x" .. s, function(l) pixel_art.gargoyle(l, 3, 5, s) end,
        function(l) kit.art(l, pixel_art.GARGOYLE, P.stone, 3, 5, s) end }
      for _, links in ipairs({ 1, 2, 5, 33, 40 }) do
        cases[#cases + 1] = { links .. " links x" .. s, function(l) pixel_art.chain(l, 7, -1, links, s) end,
          function(l) runs.chain(l, 7, -1, links, s) end }
      end
      for _, w in ipairs({ 1, 23, 24, 25, 194, 200 }) do
        cases[#cases + 1] = { "drip " .. w .. " x" .. s, function(l) pixel_art.drip(l, 2, 9, w, s) end,
          function(l) runs.drip(l, 2, 9, w, s) end }
      end
      for _, clock in ipairs({ 0, 160, 320 }) do
        for seed = 0, 2 do
          cases[#cases + 1] = { "candle " .. clock .. "/" .. seed .. " x" .. s,
            function(l) pixel_art.candle(l, 4, 6, s, clock, seed) end,
            function(l) runs.candle(l, 4, 6, s, clock, seed) end }
        end
      end
    end
    for _, c in ipairs(cases) do
      local layered, reference = drawn(c[2]), drawn(c[3])
      test.eq(raster(layered), raster(reference), c[1])
      test.expect(#layered < #reference or #reference <= 3, c[1] .. ": fewer rectangles")
    end
  end,

  ["a gargoyle with a see-through alpha is drawn run by run, so no cell is painted twice"] = function()
    test.eq(drawn(function(l) pixel_art.gargoyle(l, 0, 0, 2, 120) end),
      drawn(function(l) kit.art(l, pixel_art.GARGOYLE, P.stone, 0, 0, 2, false, 120) end))
    test.eq(raster(drawn(function(l) pixel_art.gargoyle(l, 0, 0, 1, 255) end)),
      raster(drawn(function(l) kit.art(l, pixel_art.GARGOYLE, P.stone, 0, 0, 1) end)), "alpha 255 is opaque")
  end,
}
