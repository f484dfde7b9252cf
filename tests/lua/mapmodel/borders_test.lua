local test = require("test")
local util = require("core.util")
local mapmodel = require("support.mapmodel")

-- The mask table as written in the design, one row of 16 masks a line.
local ROWS = {
  "- cnw n n cne cnw+cne n n w w dnw dnw w+cne w+cne dnw dnw",
  "e cnw+e dne dne e cnw+e dne dne w+e w+e n+w+e n+w+e e+w e+w n+e+w n+e+w",
  "csw csw+cnw csw+n csw+n csw+cne csw+cne+cnw csw+n csw+n w w dnw dnw w+cne w+cne dnw dnw",
  "csw+e csw+e+cnw csw+dne csw+dne csw+e csw+e+cnw csw+dne csw+dne w+e w+e w+e+n w+e+n w+e w+e w+e+n w+e+n",
  "s s+cnw s+n s+n s+cne s+cne+cnw s+n s+n dsw dsw s+n+w s+n+w dsw+cne dsw+cne s+n+w s+n+w",
  "dse dse+cnw s+n+e s+n+e dse dse+cnw s+n+e s+n+e s+w+e s+w+e s+w+e+n s+w+e+n s+w+e s+w+e s+w+e+n s+w+e+n",
  "s s+cnw s+n s+n s+cne s+cnw+cne s+n s+n dsw dsw s+w+n s+w+n dsw+cne dsw+cne s+w+n s+w+n",
  "dse dse+cnw s+e+n s+e+n dse dse+cnw s+e+n s+e+n s+e+w s+e+w s+e+n+w s+e+n+w s+e+w s+e+w s+e+n+w s+e+n+w",
  "cse cnw+cse n+cse n+cse cne+cse cne+cnw+cse n+cse n+cse w+cse w+cse dnw+cse dnw+cse w+cne+cse w+cne+cse dnw+cse dnw+cse",
  "e e+cnw dne dne e e+cnw dne dne e+w e+w n+e+w e+w+n e+w e+w n+e+w n+e+w",
  "csw+cse csw+cnw+cse csw+n+cse csw+n+cse csw+cne+cse csw+cne+cnw+cse csw+n+cse csw+n+cse w+cse w+cse dnw+cse dnw+cse w+cne+cse w+cne+cse dnw+cse dnw+cse",
  "csw+e csw+e+cnw csw+dne csw+dne csw+e csw+e+cnw csw+dne csw+dne w+e w+e w+e+n w+e+n w+e w+e w+e+n w+e+n",
  "s s+cnw s+n s+n s+cne s+cne+cnw s+n s+n dsw dsw s+n+w s+n+w dsw+cne dsw+cne s+n+w s+n+w",
  "dse dse+cnw s+n+e s+n+e dse dse+cnw s+n+e s+n+e s+w+e s+w+e s+w+e+n s+w+e+n s+w+e s+w+e s+w+e+n s+w+e+n",
  "s s+cnw s+n s+n s+cne s+cnw+cne s+n s+n dsw dsw s+w+n s+w+n dsw+cne dsw+cne s+w+n s+w+n",
  "dse dse+cnw s+e+n s+e+n dse dse+cnw s+e+n s+e+n s+e+w s+e+w s+e+n+w s+e+n+w s+e+w s+e+w s+e+n+w s+e+n+w",
}

local function names(types, bits)
  local out = {}
  for i, t in ipairs(types) do out[i] = bits.EDGE_BY_BT[t] end
  return #out == 0 and "-" or table.concat(out, "+")
end

local function decodedRows(bits)
  local rows = {}
  for r = 0, 15 do
    local cells = {}
    for c = 0, 15 do cells[#cells + 1] = names(bits.BORDER_TABLE[r * 16 + c], bits) end
    rows[r + 1] = table.concat(cells, " ")
  end
  return rows
end

local function world(rows, extra)
  local format = mapmodel.load(test)
  return format.worldFromMap(mapmodel.grid(rows, 7, extra))
end

return {
  ["the mask table decodes as designed"] = function()
    mapmodel.load(test)
    local bits = require("core.map.borders.bits")
    test.eq(decodedRows(bits), ROWS)
    local checks = { { 0, 0 }, { 1, 5 }, { 2, 1 }, { 5, 1541 }, { 10, 9 }, { 18, 10 }, { 26, 132097 }, { 66, 259 },
      { 72, 12 }, { 80, 11 }, { 90, 16909315 }, { 128, 8 }, { 165, 134546951 }, { 255, 67174915 } }
    local packed = test.fixtureJson("fixtures/mapmodel/catalog.json").borderTables
    for _, c in ipairs(checks) do
      test.eq(packed[c[1] + 1], c[2], "packed mask " .. c[1])
      test.eq(bits.decodeEntry(c[2]), bits.BORDER_TABLE[c[1]], "decoded mask " .. c[1])
    end
    test.eq(bits.decodeEntry(0x0d0201), { 1, 2 }, "a byte above 12 is skipped")
    test.eq(bits.decodeEntry(0x03000201), { 1, 2 }, "a zero byte ends the list")
    test.fails(function() bits.decodeTable({ 1, 2, 3 }) end, "256")
    local brush = require("core.map.borders.brush")
    local all = { n = "N", e = "E", s = "S", w = "W" }
    test.eq(brush.borderItemsFor(all, 255), { "S", "E", "N", "W" })
    test.eq(brush.borderItemsFor(all, 0), util.array())
    test.eq(brush.borderItemsFor({ n = "N", w = "W" }, 10), { "W", "N" }, "dnw falls back to w then n")
    test.eq(brush.borderItemsFor({ n = "N" }, 255 - 2), util.array(), "a lone n edge needs the N bit")
  end,

  ["the built-in catalog decodes as designed"] = function()
    local bits = require("core.map.borders.bits")
    test.eq(decodedRows(bits), ROWS)
  end,

  ["ground borders"] = function()
    local function bordersAt(w, x, y) return w.get(x, y, 7).borders end
    local w = world({ "ggg", "gwg", "www" })
    test.eq(bordersAt(w, 1, 1), { "water_n" }, "grass to the north")
    test.eq(bordersAt(w, 1, 2), util.array(), "grass only diagonal")
    test.eq(bordersAt(w, 0, 2), { "water_n" }, "grass north and north-east give one n")
    test.eq(bordersAt(w, 0, 0), util.array(), "grass takes no border from water")
    test.eq(world({ "lll", "lwl", "www" }).get(1, 1, 7).borders, util.array(), "friends draw nothing")
    test.eq(world({ "...", ".r.", "..." }).get(1, 1, 7).borders, { "roof_s_edge" }, "the none block at the edge")
    test.eq(world({ "r", "g" }).get(0, 0, 7).borders, { "roof_s" }, "the all block")
    test.eq(world({ "mim", "mmm", "mam" }).get(1, 1, 7).borders, { "sand_s", "ivy_opt_n" }, "optional cluster last")
    test.eq(world({ "ggg", "gwg", "www" }, { ["1,1"] = { groundManual = true } }).get(1, 1, 7).borders, util.array(), "manual tile")
    test.eq(world({ "ggg", "ghg", "ggg" }, { ["1,1"] = { baseGround = "sand" } }).get(1, 1, 7).borders, util.array(),
      "a piece borders as its base")
    test.eq(world({ "gag", "ghg", "ggg" }, { ["1,1"] = { baseGround = "lava" } }).get(1, 1, 7).borders, { "lava_n" },
      "lava under a piece takes lava's border")

    local cliff = world({ ".....", ".....", "..c..", ".....", "....." })
    local list = cliff.values()
    test.eq(#list, 9, "eight border-only tiles around the cliff")
    local expected = { { 1, 1, "cliff_cse" }, { 2, 1, "cliff_s" }, { 3, 1, "cliff_csw" }, { 1, 2, "cliff_e" },
      { 3, 2, "cliff_w" }, { 1, 3, "cliff_cne" }, { 2, 3, "cliff_n" }, { 3, 3, "cliff_cnw" } }
    for i, e in ipairs(expected) do
      local t = list[i + 1]
      test.eq({ t.x, t.y, t.borderOnly, t.borders }, { e[1], e[2], true, { e[3] } }, "border-only " .. i)
    end
    test.eq(cliff.get(0, 0, 7), nil, "no cascade beyond the first ring")

    local refreshed = world({ "ggg", "gwg", "www" })
    refreshed.get(1, 0, 7).ground = "water"
    require("core.map.autoborder").refreshAutoBorders(refreshed, { { x = 1, y = 0, z = 7 } })
    test.eq(refreshed.get(1, 1, 7).borders, util.array(), "refreshed neighbour")
  end,

  ["wall shapes"] = function()
    local wall = function(t, extra) return util.assign({ wall = t }, extra) end
    local w = world({ "ss.s", "ss.s", "s..." }, {
      ["0,0"] = { items = util.array({ wall("stone") }) },
      ["0,1"] = { items = util.array({ "crate", wall("stone") }) },
      ["1,0"] = { items = util.array({ wall("crypt") }) },
      ["1,1"] = { items = util.array({ wall("stone", { manual = true, shape = "horizontal", flipX = true }) }) },
      ["3,0"] = { items = util.array({ wall("cave") }) },
      ["3,1"] = { items = util.array({ wall("stone") }) },
      ["0,2"] = { items = util.array({ wall("stone", { shape = "horizontal", flipY = true }) }) },
    })
    local function style(x, y)
      local items = w.get(x, y, 7).items
      local it = items[#items]
      return { it.shape, it.flipX, it.flipY }
    end
    test.eq(style(0, 0), { "vertical", false, false }, "a wall to the south")
    test.eq(style(0, 1), { "vertical", false, false }, "wall below, crate beside it")
    test.eq(style(0, 2), { "horizontal", false, false }, "nothing to the south; stored shape replaced")
    test.eq(style(1, 0), { "vertical", false, false }, "no horizontal art falls back to vertical")
    test.eq(style(1, 1), { "horizontal", true, nil }, "a manual wall is left alone")
    test.eq(style(3, 0), { "vertical", false, false }, "a friend wall to the south matches")

    local brush = require("core.map.borders.brush")
    local cases = {
      { "variant 4 of 3", brush.wallItem("stone", "horizontal", 4), "wall_h2" },
      { "negative variant", brush.wallItem("stone", "horizontal", -1), "wall_h3" },
      { "default variant", brush.wallItem("stone", "vertical"), "wall_v" },
      { "fraction falls back to the first", brush.wallItem("stone", "horizontal", 1.5), "wall_h" },
      { "no variants", brush.wallItem("cave", "horizontal", 2), "cave_h" },
      { "no art for the shape", brush.wallItem("crypt", "horizontal"), "crypt_v" },
      { "unknown type is stone", brush.wallItem("nope", "horizontal", 1), "wall_h2" },
      { "variant count", brush.wallVariantCount("stone"), 3 },
      { "variant count at least 1", brush.wallVariantCount("crypt"), 1 },
      { "resolve", brush.resolveWallShape({ horizontal = "h" }, "vertical"), "horizontal" },
      { "resolve nothing", brush.resolveWallShape({}, "horizontal"), "vertical" },
      { "matches friend", brush.wallMatches("cave", "stone"), true },
      { "matches back", brush.wallMatches("stone", "cave"), true },
      { "no match", brush.wallMatches("crypt", "stone"), false },
    }
    for _, c in ipairs(cases) do test.eq(c[2], c[3], c[1]) end
  end,
}
