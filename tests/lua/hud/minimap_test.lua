-- The minimap: tile colours, the index, merged runs and their cache, clicks and the member
-- tooltip.
local test = require("test")
local kit = require("view.ui.kit")
local minimap = require("view.ui.minimap")
local elements = require("core.map.elements")
local util = require("core.util")
local hc = require("support.hud_context")

local F = minimap.FAMILIES

-- The first ground and item keys of the live vocabulary that match a test.
local function groundWhere(pred)
  for _, k in ipairs(util.keys(elements.GROUNDS)) do
    if pred(k, elements.GROUNDS[k]) then return k end
  end
  error("no ground for the case")
end

local function itemWhere(pred)
  for _, k in ipairs(util.keys(elements.ITEMS)) do
    if pred(k, elements.ITEMS[k]) then return k end
  end
  error("no item for the case")
end

local function draw(index, player, opts)
  opts = opts or {}
  local list, widgets = {}, kit.widgets()
  local hits, cell = minimap.draw(list, widgets, index, player, opts.target, 10, 10, opts.size or 40, 1, opts.members)
  return list, widgets, hits, cell
end

local function cellRects(list)
  local out = {}
  for _, c in ipairs(list) do
    if c.kind == "rect" and c.h == 2 then out[#out + 1] = c end
  end
  return out
end

local function colorIs(c, want)
  local a = kit.rgba(c.color)
  return a[1] == want[1] and a[2] == want[2] and a[3] == want[3]
end

return {
  ["tile colours"] = function()
    hc.setup()
    local grass = groundWhere(function(k, d) return k:find("grass", 1, true) and not elements.groundAction(k)
      and not d.blocking end)
    local water = groundWhere(function(k) return k:find("water", 1, true) ~= nil and not elements.groundAction(k) end)
    local stair = groundWhere(function(k) return elements.groundAction(k) ~= nil end)
    local ladder = itemWhere(function(k, d) return d.action ~= nil end)
    local blocker = itemWhere(function(k, d) return d.blocking == true and not d.door and not d.action
      and not k:find("wall", 1, true) end)
    local cases = {
      { "passage ground", { ground = stair }, F.passage },
      { "passage item", { ground = grass, items = { ladder } }, F.passage },
      { "wall entry", { ground = grass, items = { { wall = "stone" } } }, F.wall },
      { "wall in the id", { ground = grass, items = { "pack-wall-x" } }, F.wall },
      { "grass", { ground = grass }, F.grass },
      { "unwalkable grass", { ground = grass, items = { blocker } }, F.blocked },
      { "water stays water", { ground = water }, F.water },
      { "cobble word", { ground = "zz_cobble_zz" }, F.stone },
      { "mossy is dirt", { ground = "zz_mossy_zz" }, F.dirt },
      { "stone without a word", { ground = "zz_plain" }, F.stone },
      { "blocked without a word", { ground = "zz_plain", items = { blocker } }, F.blocked },
      { "no ground", { items = {} }, F.blocked },
      { "ground not text", { ground = 5 }, F.blocked },
      { "not a tile", 7, F.blocked },
    }
    for _, c in ipairs(cases) do test.eq(minimap.colorOf(c[2]), c[3], c[1]) end
  end,

  ["runs merge equal neighbours and a checkerboard stays within span squared"] = function()
    hc.setup()
    local tiles = {}
    for x = 0, 2 do tiles[#tiles + 1] = { x = x, y = 0, z = 7, ground = "zz_grass" } end
    for x = 3, 4 do tiles[#tiles + 1] = { x = x, y = 0, z = 7, ground = "zz_water" } end
    local index = minimap.index(tiles)
    local list = draw(index, { x = 2, y = 0, z = 7 }, { size = 10 })
    local runs = {}
    for _, c in ipairs(cellRects(list)) do
      if colorIs(c, F.grass) or colorIs(c, F.water) then runs[#runs + 1] = c end
    end
    test.eq(#runs, 2)
    local board = {}
    for y = 0, 39 do
      for x = 0, 39 do
        board[#board + 1] = { x = x, y = y, z = 7, ground = (x + y) % 2 == 0 and "zz_grass" or "zz_water" }
      end
    end
    local span = 20
    list = draw(minimap.index(board), { x = 20, y = 20, z = 7 }, { size = 2 * span })
    test.expect(#list <= span * span + 10, "commands " .. #list)
  end,

  ["keys write whole floats as integers"] = function()
    local index = minimap.index({ { x = 3.0, y = 4.0, z = 7.0, ground = "zz_grass" }, { x = 0 / 0, y = 1, z = 7 },
      "junk", { x = 1, y = 1 } })
    test.eq(index[7], { ["3,4"] = "grass" })
    local floors = 0
    for k in pairs(index) do
      if k ~= "revision" then floors = floors + 1 end
    end
    test.eq(floors, 1)
  end,

  ["a click maps back to the tile under it"] = function()
    hc.setup()
    local tiles = {}
    for y = 0, 30 do
      for x = 0, 30 do tiles[#tiles + 1] = { x = x, y = y, z = 7, ground = "zz_grass" } end
    end
    local index = minimap.index(tiles)
    local _, widgets = draw(index, { x = 15.0, y = 15.0, z = 7.0 }, { size = 40 })
    local w = hc.widget(widgets, "minimap")
    test.eq(w.data, { originX = 5, originY = 5, cell = 2, z = 7 })
    local cases = { { 10, 10, 5, 5 }, { 11.9, 11.9, 5, 5 }, { 12, 10, 6, 5 }, { 10 + 20, 10 + 20, 15, 15 },
      { 49, 49, 24, 24 } }
    for _, c in ipairs(cases) do
      local t = minimap.tileAt(w.data, c[1], c[2], w)
      test.eq(t, { x = c[3], y = c[4], z = 7 }, c[1] .. "," .. c[2])
      test.eq(math.type(t.x), "integer")
    end
  end,

  ["target and members inside the square; the own member is skipped"] = function()
    hc.setup()
    local index = minimap.index({ { x = 0, y = 0, z = 7, ground = "zz_grass" } })
    local player = { x = 10, y = 10, z = 7 }
    local members = { selfId = "p:me", members = {
      { id = "p:me", name = "Eu", x = 10, y = 10, z = 7 },
      { id = "p:a", name = "Ana", x = 12, y = 10, z = 7 },
      { id = "p:b", x = 12, y = 10, z = 7 },
      { id = "p:c", name = "Caio", x = 11, y = 11, z = 7 },
      { id = "p:far", name = "Longe", x = 40, y = 10, z = 7 },
      { id = "p:up", name = "Acima", x = 9, y = 9, z = 6 },
      "junk",
    } }
    local list, _, hits, cell = draw(index, player, { members = members, target = { x = 11, y = 11, z = 7 } })
    test.eq(#hits, 2)
    local names = minimap.hoverName(hits, cell, hits[1].x, hits[1].y)
    test.eq(names, "Ana\nAventureiro")
    test.eq(minimap.hoverName(hits, cell, hits[2].x, hits[2].y + 3), "Caio")
    test.eq(minimap.hoverName(hits, cell, 500, 500), nil)
    local member, target = 0, 0
    for _, c in ipairs(cellRects(list)) do
      if colorIs(c, minimap.MEMBER) then member = member + 1 end
      if colorIs(c, minimap.TARGET) then target = target + 1 end
    end
    test.eq({ member, target }, { 1, 1 }, "Caio's cell stays the target's")
    list = draw(index, player, { target = { x = 99, y = 10, z = 7 } })
    for _, c in ipairs(cellRects(list)) do test.expect(not colorIs(c, minimap.TARGET), "target outside the square") end
  end,

  ["no player on the floor or a span below 3 draws nothing"] = function()
    hc.setup()
    local index = minimap.index({ { x = 0, y = 0, z = 7, ground = "zz_grass" } })
    local cases = { { nil, 40 }, { { x = 0 / 0, y = 0, z = 7 }, 40 }, { { x = 0, y = 0, z = 7 }, 5 },
      { { x = 0, y = 0, z = 7 }, 0 } }
    for i, c in ipairs(cases) do
      local list, widgets = draw(index, c[1], { size = c[2] })
      test.eq({ #list, #widgets.list }, { 0, 0 }, "case " .. i)
    end
  end,

  ["the run cache is rebuilt on a move, a new index and a new revision"] = function()
    hc.setup()
    local tiles = {}
    for x = 0, 30 do tiles[#tiles + 1] = { x = x, y = 10, z = 7, ground = "zz_grass" } end
    local index = minimap.index(tiles)
    local function grassRuns(list)
      local n = 0
      for _, c in ipairs(cellRects(list)) do
        if colorIs(c, F.grass) then n = n + c.w end
      end
      return n
    end
    local first = grassRuns((draw(index, { x = 10, y = 10, z = 7 })))
    test.eq(first, 40)
    test.eq(grassRuns((draw(index, { x = 25, y = 10, z = 7 }))), 2 * (31 - 15), "moved east")
    local other = minimap.index({ { x = 10, y = 10, z = 7, ground = "zz_grass" } })
    test.eq(grassRuns((draw(other, { x = 10, y = 10, z = 7 }))), 2, "a new index")
    index[7]["10,11"] = "grass"
    index.revision = index.revision + 1
    test.eq(grassRuns((draw(index, { x = 10, y = 10, z = 7 }))), 42, "a patched index")
  end,

  ["a 1,000,000 squared map of three tiles indexes and draws in little memory"] = function()
    hc.setup()
    local doc = test.fixtureJson("fixtures/hud/huge_map.json")
    collectgarbage("collect")
    local before = collectgarbage("count")
    local index = minimap.index(doc.tiles)
    local list = draw(index, doc.tiles[1], { size = 106 })
    collectgarbage("collect")
    local grown = collectgarbage("count") - before
    test.expect(grown < 64, "grew " .. grown .. " KiB")
    test.expect(#list > 0, "drawn")
  end,

  ["the member tooltip splits names, breaks long words and stops at the line limit"] = function()
    hc.setup()
    local list = {}
    minimap.drawTooltip(list, "Ana\nBia", 10, 10, { width = 400, height = 300 }, 1)
    test.expect(hc.hasText(list, "Ana") and hc.hasText(list, "Bia"), "one line per name")
    list = {}
    minimap.drawTooltip(list, string.rep("é", 40), 0, 0, { width = 60, height = 300 }, 1)
    local texts = hc.texts(list)
    test.expect(#texts > 1, "broken by characters")
    for _, t in ipairs(texts) do test.expect(utf8.len(t) ~= nil and #t > 0, "whole characters") end
    list = {}
    local many = {}
    for i = 1, 50 do many[i] = "Nome" .. i end
    minimap.drawTooltip(list, table.concat(many, "\n"), 0, 0, { width = 300, height = 60 }, 1)
    texts = hc.texts(list)
    test.eq(#texts, math.max(1, math.floor((60 - 12 - 14) / kit.LINE)))
    test.expect(texts[#texts]:sub(-3) == "...", "the last kept line ends in ...")
    list = {}
    minimap.drawTooltip(list, "Ana", 0, 0, { width = 1, height = 1 }, 1)
    test.eq(#hc.texts(list), 1, "a 1x1 screen still shows one line")
  end,
}
