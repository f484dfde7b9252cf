-- The screen layout: fixed window sizes checked field by field, and a sweep over many sizes
-- checked against what the native side accepts.
local test = require("test")
local util = require("core.util")
local layout = require("view.layout")

local COLORS = {
  base = { 14, 16, 20, 255 }, stripe = { 20, 23, 29, 255 }, frame = { 74, 78, 88, 255 },
}

local function close(got, want, what)
  test.expect(type(got) == "number" and math.abs(got - want) < 1e-9,
    what .. ": got " .. tostring(got) .. ", want " .. tostring(want))
end

-- What the native frame check accepts of a layout, and what the loop needs of the world.
local function checkFrame(L, name)
  local f = layout.frame(L)
  local w = f.world
  local function ok(cond, what) test.expect(cond, name .. ": " .. what) end
  ok(math.type(f.uiScale) == "integer" and f.uiScale >= 1 and f.uiScale <= 4, "uiScale")
  for _, k in ipairs({ "x", "y", "w", "h", "scale" }) do
    ok(type(w[k]) == "number" and w[k] == w[k] and math.abs(w[k]) < math.huge, "finite " .. k)
  end
  ok(w.w > 0 and w.h > 0 and w.scale > 0 and w.scale <= 64, "world size and scale")
  ok(w.x % f.uiScale == 0 and w.y % f.uiScale == 0, "world on the UI grid")
  ok(w.x >= 0 and w.y >= 0 and w.x + w.w <= L.physical.width and w.y + w.h <= L.physical.height,
    "world inside the window")
  ok(L.screen.width >= 1 and L.screen.height >= 1 and L.screen.width <= 16384
    and L.screen.height <= 16384, "screen")
  for _, k in ipairs({ "left", "right", "top", "bottom" }) do ok(L.strips[k] >= 0, "strip " .. k) end
  ok(L.anchors.minimap.size >= 0, "minimap size")
  for _, collapsed in ipairs({ false, true }) do
    local c = layout.chatRect(L, collapsed)
    ok(c.w >= 0 and c.h > 0, "chat size")
  end
end

return {
  ["layout of the usual windows"] = function()
    local cases = {
      { name = "960 x 704", width = 960, height = 704,
        want = { uiScale = 2, factor = 2, world = { 0, 0, 960, 704 }, scale = 4, screen = { 480, 352 },
          strips = { 0, 0, 0, 0 } } },
      { name = "1920 x 1080", width = 1920, height = 1080,
        want = { uiScale = 3, factor = 3, world = { 240, 12, 1440, 1056 }, scale = 6, screen = { 640, 360 },
          worldUi = { 80, 4, 480, 352, 2 }, strips = { 80, 80, 4, 4 } } },
      { name = "7680 x 4320", width = 7680, height = 4320,
        want = { uiScale = 4, factor = 12, world = { 960, 48, 5760, 4224 }, scale = 24,
          screen = { 1920, 1080 } } },
      { name = "4320 x 7680 portrait", width = 4320, height = 7680,
        want = { uiScale = 4, factor = 9, world = { 0, 0, 4320, 3168 }, scale = 18, screen = { 1080, 1920 } } },
      { name = "720 x 1280 portrait", width = 720, height = 1280,
        want = { uiScale = 2, factor = 1, world = { 120, 0, 480, 352 }, scale = 2 } },
      { name = "16384 x 16384 caps the factor", width = 16384, height = 16384,
        want = { uiScale = 4, factor = 32, world = { 512, 2560, 15360, 11264 }, scale = 64,
          screen = { 4096, 4096 } } },
      { name = "beyond 16384 is clamped", width = 40000, height = 1e300,
        want = { uiScale = 4, factor = 32, world = { 512, 2560, 15360, 11264 }, scale = 64 } },
      { name = "forced uiScale 2", width = 1920, height = 1080, uiScale = 2,
        want = { uiScale = 2, factor = 3, world = { 240, 12, 1440, 1056 }, screen = { 960, 540 } } },
      { name = "forced uiScale 0 is ignored", width = 1920, height = 1080, uiScale = 0, want = { uiScale = 3 } },
      { name = "forced uiScale 2.5 is ignored", width = 1920, height = 1080, uiScale = 2.5,
        want = { uiScale = 3 } },
      { name = "forced uiScale 4 on a tiny window keeps a screen", width = 2, height = 2, uiScale = 4,
        want = { uiScale = 4, screen = { 1, 1 } } },
    }
    for _, c in ipairs(cases) do
      local L = layout.compute({ width = c.width, height = c.height, uiScale = c.uiScale })
      local w = c.want
      test.eq(L.uiScale, w.uiScale, c.name .. " uiScale")
      if w.factor then
        test.eq(L.world.factor, w.factor, c.name .. " factor")
        test.eq(L.world.integer, true, c.name .. " integer")
      end
      if w.world then
        local r = L.world
        test.eq({ r.x, r.y, r.w, r.h }, w.world, c.name .. " world")
      end
      if w.scale then test.eq(L.world.scale, w.scale, c.name .. " scale") end
      if w.screen then test.eq({ L.screen.width, L.screen.height }, w.screen, c.name .. " screen") end
      if w.worldUi then
        local u = L.worldUi
        test.eq({ u.x, u.y, u.w, u.h, u.k }, w.worldUi, c.name .. " worldUi")
      end
      if w.strips then
        local s = L.strips
        test.eq({ s.left, s.right, s.top, s.bottom }, w.strips, c.name .. " strips")
      end
      checkFrame(L, c.name)
    end
  end,

  ["the 960 x 704 chat and the 1920 x 1080 dock"] = function()
    local L = layout.compute({ width = 960, height = 704 })
    test.eq(layout.chatRect(L, false), { x = 4, y = 268, w = 240, h = 80 })
    test.eq(layout.chatRect(L, true), { x = 4, y = 334, w = 52, h = 14 })
    test.eq(L.docked, false)
    test.eq(layout.compute({ width = 1920, height = 1080 }).docked, false)
    local wide = layout.compute({ width = 3000, height = 1080 })
    test.eq(wide.docked, true, "side strips of 260 points dock")
    test.eq(layout.chatRect(wide, false), { x = 4, y = 360 - 4 - 150, w = 240, h = 150 })
  end,

  ["fractional factors below 480 x 352"] = function()
    local cases = {
      { name = "400 x 300", width = 400, height = 300, factor = 400 / 480, h = 352 * 400 / 480, y = 3 },
      { name = "320 x 240", width = 320, height = 240, factor = 320 / 480, h = 352 * 320 / 480, y = 2 },
      { name = "1 x 1", width = 1, height = 1, factor = 1 / 480, h = 352 / 480, y = 0 },
      { name = "0 x 0 counts as 1 x 1", width = 0, height = 0, factor = 1 / 480, h = 352 / 480, y = 0 },
      { name = "NaN size counts as 1", width = 0 / 0, height = 0 / 0, factor = 1 / 480, h = 352 / 480, y = 0 },
      { name = "negative size counts as 1", width = -5, height = -math.huge, factor = 1 / 480,
        h = 352 / 480, y = 0 },
    }
    for _, c in ipairs(cases) do
      local L = layout.compute({ width = c.width, height = c.height })
      test.eq(L.uiScale, 1, c.name)
      test.eq(L.world.integer, false, c.name)
      close(L.world.factor, c.factor, c.name .. " factor")
      close(L.world.h, c.h, c.name .. " height")
      test.eq(L.world.y, c.y, c.name .. " y")
      checkFrame(L, c.name)
    end
  end,

  ["density and touch targets"] = function()
    local cases = {
      { name = "density 2 at uiScale 2", width = 960, height = 704, density = 2, want = 2, touchMin = 44 },
      { name = "density 1", width = 960, height = 704, density = 1, want = 1, touchMin = 22 },
      { name = "missing density", width = 960, height = 704, want = 1, touchMin = 22 },
      { name = "NaN density", width = 960, height = 704, density = 0 / 0, want = 1, touchMin = 22 },
      { name = "infinite density", width = 960, height = 704, density = math.huge, want = 1, touchMin = 22 },
      { name = "zero density", width = 960, height = 704, density = 0, want = 0.5, touchMin = 11 },
      { name = "huge density", width = 960, height = 704, density = 1e9, want = 8, touchMin = 176 },
      { name = "text density", width = 960, height = 704, density = "2", want = 1, touchMin = 22 },
    }
    for _, c in ipairs(cases) do
      local L = layout.compute({ width = c.width, height = c.height, density = c.density, touch = true })
      test.eq(L.density, c.want, c.name)
      test.eq(L.touchMin, c.touchMin, c.name .. " touchMin")
      test.expect(L.anchors.touch ~= nil and L.anchors.joystick ~= nil and L.anchors.actions == nil, c.name)
      checkFrame(L, c.name)
    end
  end,

  ["desktop and touch anchors at 960 x 704"] = function()
    local L = layout.compute({ width = 960, height = 704 })
    local a = L.anchors
    test.eq(a.status, { x = 4, y = 4 })
    test.eq(a.targetCx, 240)
    test.eq(a.minimap, { size = 80, x = 480 - 80 - 7, y = 7 })
    test.eq(a.actions, { size = 16, x = 460, y = 332 })
    test.eq(a.hotbar, { x = 476 - 226, y = 328 - 30, w = 226, h = 30, size = 30, gap = 2, sep = 6 })

    local T = layout.compute({ width = 960, height = 704, density = 2, touch = true })
    local t = T.anchors
    -- touchMin 44: scale 3, cell 48, rows of 68, a grid 106 x 272 at the bottom right.
    test.eq(t.touch, { scale = 3, cell = 48, gap = 6, rowH = 68, x = 364, y = 70, w = 106, h = 272, left = 364 })
    test.eq(t.joystick, { cx = 49, cy = 303, r = 35, inStrip = false })
    test.eq(t.floating, true)
    -- The grid reaches the minimap: the minimap ends 4 points above it, and the hot bar, which
    -- would cover the minimap, moves left of the grid onto the bottom row, shrunk to the room.
    test.eq(t.minimap, { size = 57, x = 416, y = 7 })
    test.eq(t.hotbar.size, 36)
    test.eq(t.hotbar.x + t.hotbar.w, 360, "hot bar 4 points left of the grid")
    test.eq(t.hotbar.y + t.hotbar.h, 342, "hot bar bottom on the grid's")
    test.eq(layout.chatRect(T, false).x, 49 + 35 + 8)

    local F = layout.compute({ width = 1920, height = 1080, density = 2, touch = true }).anchors
    test.eq(F.hotbar.x + F.hotbar.w, F.touch.x + F.touch.w, "hot bar right edge on the grid's")
    test.eq(F.hotbar.y + F.hotbar.h, F.touch.y - 4, "hot bar 4 points above the grid")
    test.eq(F.minimap.size, 80)
  end,

  ["pieces that would meet give way: the chat first, then the hot bar"] = function()
    local cases = {
      { name = "800 x 600: the chat ends left of the hot bar", width = 800, height = 600,
        chat = { x = 4, y = 216, w = 162, h = 80 } },
      { name = "320 x 240: too narrow beside the hot bar, the chat rises above it", width = 320, height = 240,
        chat = { x = 4, y = 102, w = 240, h = 80 } },
      { name = "1080 x 2340 portrait phone: the chat under the world ends above the hot bar", width = 1080,
        height = 2340, density = 3, touch = true, chat = { x = 4, y = 238, w = 320, h = 208 } },
      { name = "1536 x 2048 portrait tablet: the chat ends left of the grid", width = 1536, height = 2048,
        density = 2, touch = true, chat = { x = 90, y = 428, w = 206, h = 80 } },
      { name = "2340 x 1080 phone: the minimap ends above the grid, the hot bar takes the bottom row",
        width = 2340, height = 1080, density = 3, touch = true, chat = { x = 118, y = 276, w = 214, h = 80 },
        minimap = { size = 65, x = 708, y = 7 }, hotbar = { x = 336, y = 306, w = 324, h = 44 } },
      { name = "400 x 300 touch: the grid steps down a scale so half the minimap fits", width = 400, height = 300,
        touch = true, scale = 2, minimap = { size = 69, x = 324, y = 7 } },
    }
    for _, c in ipairs(cases) do
      local L = layout.compute({ width = c.width, height = c.height, density = c.density, touch = c.touch })
      local a = L.anchors
      if c.chat then test.eq(layout.chatRect(L, false), c.chat, c.name .. " chat") end
      if c.minimap then test.eq(a.minimap, c.minimap, c.name .. " minimap") end
      if c.hotbar then
        local h = a.hotbar
        test.eq({ x = h.x, y = h.y, w = h.w, h = h.h }, c.hotbar, c.name .. " hot bar")
      end
      if c.scale then test.eq(a.touch.scale, c.scale, c.name .. " grid scale") end
    end
  end,

  ["floating windows and world points"] = function()
    local L = layout.compute({ width = 1920, height = 1080 })
    test.eq({ layout.window(L, 200, 100) }, { 436, 236 })
    test.eq({ layout.window(L, 200, 400) }, { 436, 4 })
    local T = layout.compute({ width = 1920, height = 1080, touch = true })
    test.eq({ layout.window(T, 200, 100) }, { 220, 130 })
    test.eq({ layout.window(T, 200, 400) }, { 220, 4 })
    test.eq({ layout.worldToUi(L, 10, 20) }, { 100, 44 })
  end,

  ["backdrop of 1920 x 1080"] = function()
    local L = layout.compute({ width = 1920, height = 1080 })
    local list = layout.backdrop(L, COLORS)
    test.eq(list[1], { kind = "rect", x = 0, y = 0, w = 640, h = 360, color = util.array({ 14, 16, 20, 255 }) })
    local vertical, horizontal, frames = 0, 0, {}
    for i = 2, #list do
      local r = list[i]
      test.eq(r.kind, "rect")
      test.expect(r.w > 0 and r.h > 0, "no empty rectangle")
      if r.color[1] == 74 then
        frames[#frames + 1] = { r.x, r.y, r.w, r.h }
      elseif r.w == 1 then
        vertical = vertical + 1
        test.expect(r.x + 1 <= 80 or r.x >= 560, "stripe outside the world at " .. r.x)
      else
        horizontal = horizontal + 1
        test.eq({ r.x, r.w }, { 80, 480 })
      end
    end
    test.eq(vertical, 20, "x 0..72 and 560..632")
    test.eq(horizontal, 1, "y 0 only: y 8 would touch the world, 360 is off screen")
    test.eq(frames, { { 79, 3, 482, 1 }, { 79, 356, 482, 1 }, { 79, 4, 1, 352 }, { 560, 4, 1, 352 } })
  end,

  ["backdrop rectangles stay few at 7680 x 4320"] = function()
    local L = layout.compute({ width = 7680, height = 4320 })
    local n = #layout.backdrop(L, COLORS)
    test.expect(n <= (L.screen.width + L.screen.height) / 8 + 8, "rectangles: " .. n)
  end,

  ["any window gives a layout the native side accepts"] = function()
    local sizes = { 1, 2, 7, 31, 240, 320, 352, 359, 360, 479, 480, 719, 1079, 1439, 1440, 1921, 4099,
      7919, 8191, 16384 }
    local densities = { 0.5, 1, 1.5, 3 }
    for _, w in ipairs(sizes) do
      for _, h in ipairs(sizes) do
        for di, d in ipairs(densities) do
          for _, touch in ipairs({ false, true }) do
            local name = w .. " x " .. h .. " density " .. d .. (touch and " touch" or "")
            local L = layout.compute({ width = w, height = h, density = d, touch = touch })
            checkFrame(L, name)
            if di == 1 and not touch then
              local list = layout.backdrop(L, COLORS)
              test.expect(#list >= 1, name .. ": base rectangle")
              for _, r in ipairs(list) do
                test.expect(r.w > 0 and r.h > 0, name .. ": empty backdrop rectangle")
              end
            end
          end
        end
      end
    end
  end,
}
