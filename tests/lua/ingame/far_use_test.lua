-- Using a thing out of reach with a right click: the player walks next to it and uses it there,
-- offline and against the loopback world; without a way there it says so.
local test = require("test")
local driver = require("support.app_driver")
local loop = require("support.loop_world")
local grid = require("support.grid_map")
local client = require("view.client")

-- A ladder six tiles east of the start, and the floor it climbs to.
local LADDER = {
  { 7, { "#########",
         "#@.....L#",
         "#########" } },
  { 6, { "         ",
         "       . ",
         "         " } },
}

local function offline(floors)
  local doc, marks = grid.document(floors)
  local d = driver.new({ offline = true, map = doc })
  d.step()
  return d, marks
end

local function player() return client.snapshot().player end

-- Steps the offline game until done() holds, at most `limit` steps of 50 ms.
local function stepUntil(d, done, limit)
  for _ = 1, limit or 200 do
    d.step(50)
    if done() then return true end
  end
  return false
end

local function shows(d, text)
  return table.concat(driver.texts(d.step(0)), "\n"):find(text, 1, true) ~= nil
end

local function tileAt(x, y, z)
  for _, t in ipairs(client.describeTiles()) do
    if t.x == x and t.y == y and t.z == z then return t end
  end
end

return {
  ["a right click on a far ladder walks there and climbs, offline"] = function()
    local d = offline(LADDER)
    local start = player()
    d.input(loop.tileClick(6, 0, "right"))
    test.expect(stepUntil(d, function() return player().z == 6 end), "climbed")
    test.eq({ player().x, player().y, player().z }, { start.x + 6, start.y, 6 }, "on top of the ladder")
    test.expect(not shows(d, "Não há caminho."), "no refusal")
  end,

  ["a right click on a far ladder walks there and climbs, online"] = function()
    local w = loop.connect(nil, false, grid.document(LADDER))
    local start = w.view.player
    w.driver.input(loop.tileClick(6, 0, "right"))
    w.deliver()
    test.eq(#w.seen("command", "use"), 1, "one use sent")
    local top = w.until_(function(v) return v.player.z == 6 end, 60)
    test.expect(top, "climbed")
    test.eq({ top.player.x, top.player.y }, { start.x + 6, start.y }, "on top of the ladder")
  end,

  ["far uses: a door opens from its side, a hole beside a ladder is walked round, walls say why not, grass stays"] = function()
    local cases = {
      { "a door four tiles east", { { 7, { "#######", "#@...D.", "#######" } } }, 4,
        function(d, marks)
          test.expect(stepUntil(d, function() return tileAt(5, 1, 7).items[1].open == true end), "opened")
          test.eq({ player().x, player().y }, { 4, 1 }, "from the tile before it")
        end },
      { "a ladder with a hole on the straight way", {
          { 7, { "########", "#@...vL#", "#.....##", "########" } },
          { 6, { "", "      ." } }, { 8, { "", "     ." } } }, 5,
        function(d)
          test.expect(stepUntil(d, function() return player().z ~= 7 end), "left the floor")
          test.eq({ player().x, player().y, player().z }, { 6, 1, 6 }, "climbed from beside the hole")
        end },
      { "a ladder behind walls", { { 7, { "#########", "#@...#L##", "#########" } }, { 6, { "", "      ." } } }, 5,
        function(d)
          test.expect(stepUntil(d, function() return shows(d, "Não há caminho.") end, 5), "says there is no way")
          test.eq({ player().x, player().y, player().z }, { 1, 1, 7 }, "stays")
        end },
      { "plain grass six tiles east", { { 7, { "#########", "#@.......", "#########" } } }, 6,
        function(d)
          stepUntil(d, function() return false end, 20)
          test.eq({ player().x, player().y }, { 1, 1 }, "no walk")
          test.expect(not shows(d, "Não há caminho."), "no refusal")
        end },
    }
    for _, case in ipairs(cases) do
      local d, marks = offline(case[2])
      d.input(loop.tileClick(case[3], 0, "right"))
      local ok, err = pcall(case[4], d, marks)
      test.expect(ok, case[1] .. ": " .. tostring(err))
    end
  end,
}
