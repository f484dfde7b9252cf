local test = require("test")
local util = require("core.util")
local cities = require("core.map.cities")

local function temple(name, radius) return { id = "city-temple", city = name, radius = radius } end
local function portal(name) return { id = "city-portal", city = name } end

-- A document from {x, y, z, item} markers, each on its own tile.
local function map(markers)
  local floors, byZ = util.array({}), {}
  for _, m in ipairs(markers) do
    local floor = byZ[m[3]]
    if not floor then
      floor = { z = m[3], tiles = util.array({}) }
      byZ[m[3]] = floor
      floors[#floors + 1] = floor
    end
    floor.tiles[#floor.tiles + 1] = { x = m[1], y = m[2], ground = "grass", items = util.array({ m[4] }) }
  end
  return { format = "tarnwick.map", version = 2, floors = floors }
end

local function summary(list)
  local out = {}
  for i, c in ipairs(list) do
    out[i] = { c.name, c.valid, c.problems, c.portal and (c.portal.x .. "," .. c.portal.y .. "," .. c.portal.z) or "-" }
  end
  return out
end

return {
  ["names and radii"] = function()
    local forty = string.rep("ç", 40)
    local rows = {
      { cities.cityName("  Vila  \n"), "Vila" },
      { cities.cityName(forty), string.rep("ç", 32) },
      { cities.cityName("ok\xff"), "" },
      { cities.cityName(5), "" },
      { cities.cityName(nil), "" },
      { cities.cityRadius(10), 10 },
      { cities.cityRadius(10.0), 10 },
      { cities.cityRadius(3), 24 },
      { cities.cityRadius(129), 24 },
      { cities.cityRadius(10.5), 24 },
      { cities.cityRadius(0 / 0), 24 },
      { cities.cityRadius(math.huge), 24 },
      { cities.cityRadius("10"), 24 },
    }
    for i, r in ipairs(rows) do test.eq(r[1], r[2], "row " .. i) end
    test.eq(math.type(cities.cityRadius(10.0)), "integer")
    test.expect(utf8.len(cities.cityName(forty)) == 32, "cut on a character boundary")
  end,

  ["cities from markers"] = function()
    local list = cities.citiesOf(map({
      { 10, 10, 7, temple("Vila", 10) },
      { 12, 10, 7, "city-portal" },
      { 50, 50, 7, temple("Vila") },
      { 11, 11, 7, portal("Vila") },
      { 0, 0, 7, portal("Ermo") },
      { 90, 90, 7, temple("Alto") },
      { 5, 5, 7, "city-temple" },
      { 60, 60, 7, temple("\xff") },
      { 30, 30, 7, temple("Zeta") },
      { 31, 30, 9, temple("Beta") },
      { 30, 32, 8, "city-portal" },
      { 70, 70, 7, temple("Ágata") },
      { 80, 80, 7, temple("alto") },
    }))
    test.eq(summary(list), {
      { "Alto", false, { "sem-portal" }, "-" },
      { "Beta", true, util.array(), "30,32,8" },
      { "Ermo", false, { "sem-templo" }, "0,0,7" },
      { "Vila", true, { "templo-duplicado" }, "12,10,7" },
      { "Zeta", false, { "sem-portal" }, "-" },
      { "alto", false, { "sem-portal" }, "-" },
      { "Ágata", false, { "sem-portal" }, "-" },
      { "", false, { "sem-nome" }, "-" },
      { "", false, { "sem-nome" }, "-" },
    })
    test.eq(list[4].temple, { x = 10, y = 10, z = 7 }, "the first temple holds")
    test.eq(list[4].radius, 10)
    test.eq(list[3].radius, 24)
    test.eq(list[8].temple, { x = 5, y = 5, z = 7 }, "unnamed temples in scan order")
  end,

  ["which city covers a position"] = function()
    local list = cities.citiesOf(map({
      { 10, 10, 7, temple("Vila", 10) }, { 11, 10, 7, portal("Vila") },
      { 20, 10, 7, temple("Aldeia", 10) }, { 20, 11, 7, portal("Aldeia") },
      { 100, 100, 7, portal("Ermo") },
    }))
    local rows = {
      { { x = 10, y = 10, z = 5 }, "Vila", "two floors above" },
      { { x = 10, y = 10, z = 4 }, nil, "three floors above" },
      { { x = 14, y = 10, z = 7 }, "Vila", "nearest temple" },
      { { x = 15, y = 10, z = 7 }, "Aldeia", "a tie goes to the name sorting first" },
      { { x = 100, y = 100, z = 7 }, nil, "a city without a temple" },
      { { x = "a", y = 0, z = 7 }, nil, "not a position" },
    }
    for _, r in ipairs(rows) do
      local city = cities.cityAt(list, r[1])
      test.eq(city and city.name, r[2], r[3])
    end
  end,

  ["an unnamed portal joins the nearest covering temple"] = function()
    local list = cities.citiesOf(map({
      { 10, 10, 7, temple("Norte") }, { 30, 10, 7, temple("Leste") }, { 20, 10, 7, "city-portal" },
      { 200, 200, 7, "city-portal" },
    }))
    test.eq(summary(list), { { "Leste", true, util.array(), "20,10,7" }, { "Norte", false, { "sem-portal" }, "-" } })
    for _, c in ipairs({ { 5, "10,10,5" }, { 4, "-" } }) do
      local above = cities.citiesOf(map({ { 10, 10, 7, temple("Vila") }, { 10, 10, c[1], "city-portal" } }))
      test.eq(summary(above)[1][4], c[2], "a portal " .. (7 - c[1]) .. " floors above")
    end
  end,

  ["thornmere's temples"] = function()
    local doc = test.fixtureJson("fixtures/mapmodel/thornmere.json")
    local list = cities.citiesOf(doc)
    local valid = 0
    for _, city in ipairs(list) do
      if city.valid then
        valid = valid + 1
        test.eq(cities.cityAt(list, city.temple), city, city.name)
      end
    end
    test.expect(valid >= 1, "thornmere has a valid city")
  end,
}
