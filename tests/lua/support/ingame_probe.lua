-- Named states of an offline game for pixel tests: scene(boot, options) loads view.app with
-- the boot object (offline), plays options.name and answers the frame of the following step.
-- Every step after the first has elapsedMs 0, so two scenes differ only by what they play.
--   plain    the game after its first step (options.pointer: the hover point)
--   menu     Ctrl + right click at (options.x, options.y)
--   look     Ctrl + left click at (options.x, options.y)
--   pvp      the PvP button pressed: the confirmation
--   carried  an item in the bag, the inventory open (options.pointer)
--   held     the same with the item taken into the hand
--   friends  the friends window opened with its key
-- options.touch loads the game with the touch profile; box(id) answers the rectangle of widget
-- `id` in the next step's registry.
local app = require("view.app")
local kit = require("view.ui.kit")
local session = require("core.session")

local M = {}

local step, lastFrame

local function draw()
  lastFrame = app.step(step)
  return lastFrame
end

-- A pointer event as the loop sends it, with the world position where the point is over it.
local function pointer(phase, button, x, y, ctrl)
  local event = { type = "pointer", phase = phase, id = 0, button = button, x = x, y = y, ctrl = ctrl }
  local L = lastFrame.layout
  local w = L.world
  local px, py = x * L.uiScale, y * L.uiScale
  if px >= w.x and px < w.x + w.w and py >= w.y and py < w.y + w.h then
    event.worldX, event.worldY = (px - w.x) / w.scale, (py - w.y) / w.scale
  end
  return event
end

local function click(button, x, y, ctrl)
  app.input(pointer("down", button, x, y, ctrl))
  app.input(pointer("up", "left", x, y, ctrl))
end

-- Widget `id` of the next step's registry.
local function entry(id)
  local make, registry = kit.widgets, nil
  kit.widgets = function()
    registry = make()
    return registry
  end
  draw()
  kit.widgets = make
  for _, e in ipairs(registry.list) do
    if e.id == id then return e end
  end
  error("no widget " .. id, 0)
end

-- The centre of widget `id` in the registry of the next step.
local function widget(id)
  local e = entry(id)
  return e.x + e.w / 2, e.y + e.h / 2
end

function M.box(id)
  local e = entry(id)
  return { x = e.x, y = e.y, w = e.w, h = e.h }
end

local function carry()
  local realm = session.active().realm
  local inventory = require("core.inventory")
  inventory.add(realm.player("player").inventory, realm.factory.create(require("core.items").EQUIPMENT_BASES[1], 1))
  app.input({ type = "key", key = "i" })
  draw()
end

local PLAYS = {
  plain = function() end,
  menu = function(o) click("right", o.x, o.y, true) end,
  look = function(o) click("left", o.x, o.y, true) end,
  pvp = function()
    local x, y = widget("pvp")
    click("left", x, y, false)
  end,
  carried = carry,
  held = function()
    carry()
    local x, y = widget("inv:slot:1:1")
    click("left", x, y, false)
  end,
  friends = function() app.input({ type = "key", key = "o" }) end,
}

function M.scene(boot, options)
  local window = { width = options.width or 960, height = options.height or 704, density = options.density or 1 }
  boot.window = window
  if options.touch == true then boot.touch = true end
  app.load(boot)
  step = { elapsedMs = 16, intent = { dx = 0, dy = 0 }, window = window }
  draw()
  step.elapsedMs = 0
  PLAYS[options.name](options)
  step.pointer = options.pointer
  return draw()
end

return M
