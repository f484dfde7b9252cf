-- Every clickable HUD piece keeps its own room: at common windows, on the desktop and on touch,
-- the offline game's frame (built by view.app) puts the status card, minimap, hot bar, action
-- row or touch grid, joystick and chat panel apart, and each of their widgets is the hit
-- registry's answer at its own centre, with the chat expanded and collapsed.
local test = require("test")
local kit = require("view.ui.kit")
local layout = require("view.layout")
local driver = require("support.app_driver")
local hud = require("view.ui.hud")
local hc = require("support.hud_context")

local MAP = "fixtures/realm/realm_small.json"

-- {width, height, density}: desktop monitors and laptops, landscape and portrait phones and
-- tablets, and the least window.
local WINDOWS = {
  { 320, 240 }, { 400, 300 }, { 800, 600 }, { 900, 600 }, { 960, 704 }, { 960, 704, 2 }, { 1024, 768 },
  { 1280, 720 }, { 1280, 800 }, { 1366, 768 }, { 1920, 1080 }, { 1920, 1080, 2 }, { 2560, 1440 },
  { 3840, 2160 }, { 2048, 1536 }, { 2340, 1080, 3 }, { 2400, 1080, 2.625 }, { 1080, 2340, 3 },
  { 1536, 2048, 2 },
}

-- The action buttons' ids on the desktop bar and the touch grid.
local function controlsOf(touch)
  local set = {}
  for _, b in ipairs(touch and layout.ACTION_GRID or layout.ACTION_BAR) do set[b.id] = true end
  return set
end

-- Draws the next frame with module[name] wrapped by `catch` (handed the real function first).
local function drawWrapped(d, module, name, catch)
  local real = module[name]
  module[name] = function(...) return catch(real, ...) end
  local ok, err = pcall(d.step, 0)
  module[name] = real
  assert(ok, err)
end

-- The widget registry of the next frame view.app draws.
local function registryOf(d)
  local registry
  drawWrapped(d, kit, "widgets", function(make)
    registry = make()
    return registry
  end)
  return registry
end

-- The HudContext of the next frame view.app draws.
local function contextOf(d)
  local seen
  drawWrapped(d, hud, "build", function(build, ctx)
    seen = ctx
    return build(ctx)
  end)
  return seen
end

-- The registry's entries grouped by piece. The status card's "skills" comes before the
-- minimap, the action row's after it.
local function piecesOf(registry, touch)
  local controls = controlsOf(touch)
  local pieces = { status = {}, minimap = {}, hotbar = {}, controls = {}, joystick = {}, chat = {} }
  local mapSeen = false
  for _, e in ipairs(registry.list) do
    local id, piece = e.id, nil
    if id == "minimap" then
      mapSeen, piece = true, "minimap"
    elseif not mapSeen and (id == "skills" or id == "chase" or id == "pvp") then
      piece = "status"
    elseif id:match("^flask:") or id:match("^hotbar:") then
      piece = "hotbar"
    elseif mapSeen and controls[id] then
      piece = "controls"
    elseif id == "joystick" then
      piece = "joystick"
    elseif id:match("^chat:") then
      piece = "chat"
    end
    if piece then table.insert(pieces[piece], e) end
  end
  return pieces
end

-- What a piece covers: its widgets' bounds; the minimap with its 2-point panel, the joystick
-- as its disc (its grab square is larger on purpose and lies under the chat).
local function bounds(name, entries)
  if #entries == 0 then return nil end
  if name == "joystick" then
    local j = entries[1].data
    return { x = j.cx - j.r, y = j.cy - j.r, w = 2 * j.r, h = 2 * j.r }
  end
  local x0, y0, x1, y1 = math.huge, math.huge, -math.huge, -math.huge
  for _, e in ipairs(entries) do
    x0, y0 = math.min(x0, e.x), math.min(y0, e.y)
    x1, y1 = math.max(x1, e.x + e.w), math.max(y1, e.y + e.h)
  end
  local pad = name == "minimap" and 2 or 0
  return { x = x0 - pad, y = y0 - pad, w = x1 - x0 + 2 * pad, h = y1 - y0 + 2 * pad }
end

local function overlap(a, b)
  return a.x < b.x + b.w and b.x < a.x + a.w and a.y < b.y + b.h and b.y < a.y + a.h
end

local function show(r)
  return string.format("(%g, %g, %g, %g)", r.x, r.y, r.w, r.h)
end

local NAMES = { "status", "minimap", "hotbar", "controls", "joystick", "chat" }

-- The faults of one frame, as lines.
local function faults(registry, touch, screen)
  local out = {}
  local pieces = piecesOf(registry, touch)
  local want = { status = 3, minimap = 1, hotbar = 7, controls = #(touch and layout.ACTION_GRID or layout.ACTION_BAR),
    joystick = touch and 1 or 0 }
  for name, n in pairs(want) do
    if #pieces[name] ~= n then out[#out + 1] = name .. ": " .. #pieces[name] .. " widgets, want " .. n end
  end
  if #pieces.chat == 0 then out[#out + 1] = "chat: no widget" end
  local rects = {}
  for _, name in ipairs(NAMES) do rects[name] = bounds(name, pieces[name]) end
  for i, a in ipairs(NAMES) do
    for j = i + 1, #NAMES do
      local b = NAMES[j]
      if rects[a] and rects[b] and overlap(rects[a], rects[b]) then
        out[#out + 1] = a .. " " .. show(rects[a]) .. " over " .. b .. " " .. show(rects[b])
      end
    end
  end
  for _, name in ipairs(NAMES) do
    for _, e in ipairs(pieces[name]) do
      local cx, cy = e.x + e.w / 2, e.y + e.h / 2
      if name == "joystick" then cx, cy = e.data.cx, e.data.cy end
      local hit = registry.hit(cx, cy)
      if hit ~= e then
        out[#out + 1] = e.id .. " at its centre answers " .. (hit and hit.id or "nothing")
      end
      if cx < 0 or cy < 0 or cx >= screen.width or cy >= screen.height then
        out[#out + 1] = e.id .. " centre off the screen"
      end
    end
  end
  return out
end

local function press(d, registry, id, touch)
  for _, e in ipairs(registry.list) do
    if e.id == id then
      local x, y = e.x + e.w / 2, e.y + e.h / 2
      local button = touch and "touch" or "left"
      d.input({ type = "pointer", phase = "down", id = 1, button = button, x = x, y = y, ctrl = false })
      d.input({ type = "pointer", phase = "up", id = 1, button = button, x = x, y = y, ctrl = false })
      return true
    end
  end
  return false
end

-- Every window, desktop and touch, with the chat expanded and collapsed: the faults as lines.
-- `skip` (width, height, touch) leaves a window out.
local function everyWindow(skip)
  local failures = {}
  for _, w in ipairs(WINDOWS) do
    for _, touch in ipairs({ false, true }) do
      if skip and skip(w[1], w[2], touch) then goto next end
      local window = { width = w[1], height = w[2], density = w[3] or 1 }
      local name = w[1] .. "x" .. w[2] .. (w[3] and " density " .. w[3] or "") .. (touch and " touch" or " desktop")
      local d = driver.new({ offline = true, map = test.fixtureJson(MAP), touch = touch }, window)
      d.step()
      local frame = d.step(0)
      local screen = { width = w[1] // frame.layout.uiScale, height = w[2] // frame.layout.uiScale }
      local registry = registryOf(d)
      for _, f in ipairs(faults(registry, touch, screen)) do failures[#failures + 1] = name .. ": " .. f end
      test.expect(press(d, registry, "chat:collapse", touch), name .. ": a collapse button")
      local collapsed = registryOf(d)
      test.expect(piecesOf(collapsed, touch).chat[1].id == "chat:expand", name .. ": the chat collapsed")
      for _, f in ipairs(faults(collapsed, touch, screen)) do
        failures[#failures + 1] = name .. " collapsed chat: " .. f
      end
      ::next::
    end
  end
  return failures
end

-- Below about 190 points the collapsed chat reaches the desktop bar itself (wider, the hot bar
-- above the bar keeps it away): the bar's widgets the chat covers, as lines.
local function narrowBar()
  hc.setup()
  local out = {}
  local state, tiles = hc.offline()
  local index = require("view.ui.minimap").index(tiles)
  for width = 160, 200, 4 do
    for _, collapsed in ipairs({ false, true }) do
      local ctx = hc.context(state, { layout = hc.layout(width, 150), minimap = index,
        chat = { collapsed = collapsed } })
      hud.build(ctx)
      for _, e in ipairs(piecesOf(ctx.widgets, false).controls) do
        if overlap(e, ctx.chatRect) then
          out[#out + 1] = width .. " points" .. (collapsed and " collapsed" or "") .. ": chat " .. show(ctx.chatRect)
            .. " over " .. e.id .. " " .. show(e)
        end
      end
    end
  end
  return out
end

local function report(failures)
  test.expect(#failures == 0, #failures .. " faults:\n" .. table.concat(failures, "\n"))
end

return {
  ["the HUD pieces stay apart and every control answers at its centre"] = function()
    report(everyWindow())
  end,

  -- The bar's length and the grid's rows come from the lists: a button added to them gets its
  -- room, the chat and the hot bar giving way to it. A fifth grid row is taller than a
  -- 240-point touch screen.
  ["a button added to the action lists gets its room"] = function()
    local bar, grid = layout.ACTION_BAR, layout.ACTION_GRID
    local B = layout.ACTION_BUTTONS
    layout.ACTION_BAR = { table.unpack(bar) }
    layout.ACTION_BAR[#bar + 1] = B.light
    layout.ACTION_GRID = { table.unpack(grid) }
    layout.ACTION_GRID[#grid + 1] = B.skills
    local ok, failures = pcall(everyWindow, function(w, h, touch) return touch and h <= 240 end)
    local okBar, narrow = pcall(narrowBar)
    layout.ACTION_BAR, layout.ACTION_GRID = bar, grid
    assert(ok, failures)
    assert(okBar, narrow)
    table.move(narrow, 1, #narrow, #failures + 1, failures)
    report(failures)
  end,

  ["pressing a lit button on the bar sets the flag that lights it"] = function()
    for _, b in ipairs(layout.ACTION_BAR) do
      if b.lit then
        local d = driver.new({ offline = true, map = test.fixtureJson(MAP) })
        d.step()
        test.eq(contextOf(d)[b.lit], false, b.id .. " unlit at the start")
        test.expect(press(d, registryOf(d), b.id, false), b.id .. " on the bar")
        test.eq(contextOf(d)[b.lit], true, b.id .. " lit after a press")
      end
    end
  end,
}
