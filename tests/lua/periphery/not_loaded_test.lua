local test = require("test")

-- The workbench modules: no road of the client may load them.
local PREFIXES = { "editor.", "core.item_lab", "core.data.pack", "view.item_gallery" }

local function workbenchLoaded()
  local found = {}
  for name in pairs(package.loaded) do
    for _, prefix in ipairs(PREFIXES) do
      if name:sub(1, #prefix) == prefix then found[#found + 1] = name end
    end
  end
  table.sort(found)
  return found
end

local function optionalFixture(path)
  local ok, value = pcall(test.fixtureJson, path)
  return ok and value or nil
end

-- A boot object from the test fixtures; the parts a version of the application does not read do no harm.
local function boot()
  return {
    map = optionalFixture("fixtures/session/realm_small.json"),
    entities = optionalFixture("fixtures/session/entities.json"),
    catalog = optionalFixture("fixtures/assets/atlas.json"),
    font = optionalFixture("fixtures/uikit/font_metrics.json"),
    uiImages = {},
    offline = true,
  }
end

local function stepInput(ms)
  return { elapsedMs = ms, intent = { dx = 0, dy = 0 }, window = { width = 960, height = 704, density = 1 },
    pointer = { x = 480, y = 352 } }
end

-- Menu and offline frames: load, steps, keys, text and pointer events. A call the application refuses
-- still shows what it loaded on the way.
local function drive(app)
  local calls = {
    function() return app.load(boot()) end,
    function() return app.step(stepInput(16)) end,
    function() return app.input({ type = "key", key = "Tab", down = true }) end,
    function() return app.input({ type = "text", text = "jogador" }) end,
    function() return app.input({ type = "pointer", x = 480, y = 400, button = 1, down = true }) end,
    function() return app.input({ type = "pointer", x = 480, y = 400, button = 1, down = false }) end,
    function() return app.input({ type = "key", key = "Return", down = true }) end,
    function() return app.step(stepInput(16)) end,
    function() return app.input({ type = "key", key = "Escape", down = true }) end,
    function() return app.step(stepInput(50)) end,
    function() return app.input({ type = "wheel", x = 0, y = -1 }) end,
    function() return app.step(stepInput(16)) end,
  }
  local answered = 0
  for _, call in ipairs(calls) do
    if pcall(call) then answered = answered + 1 end
  end
  return answered
end

return {
  ["the application loads no workbench module"] = function()
    local app = require("view.app")
    drive(app)
    test.eq(workbenchLoaded(), {})
  end,

  ["the check sees a loaded workbench module"] = function()
    require("editor.map_document")
    require("core.data.pack_category")
    require("core.item_lab")
    local found = workbenchLoaded()
    test.expect(#found >= 8, "found " .. #found)
    test.eq({ found[1], found[#found] }, { "core.data.pack.classify", "editor.map_document" })
  end,
}
