-- core/map/cities.lua: cities derived from the temple and portal markers of the map document.
local util = require("core.util")

local M = {}

M.CITY_RADIUS = 24
M.CITY_DEPTH = 2
M.CITY_RADIUS_MIN = 4
M.CITY_RADIUS_MAX = 128
M.CITY_NAME_MAX = 32
M.CITY_TEMPLE = "city-temple"
M.CITY_PORTAL = "city-portal"

local function trim(s)
  return (s:gsub("^[ \t\n\v\f\r]+", ""):gsub("[ \t\n\v\f\r]+$", ""))
end

function M.cityName(value)
  if type(value) ~= "string" or utf8.len(value) == nil then return "" end
  local s = trim(value)
  local cut = utf8.offset(s, M.CITY_NAME_MAX + 1)
  if cut then s = s:sub(1, cut - 1) end
  return s
end

function M.cityRadius(value)
  if util.integer(value) and value >= M.CITY_RADIUS_MIN and value <= M.CITY_RADIUS_MAX then
    return math.tointeger(value)
  end
  return M.CITY_RADIUS
end

local function int(v)
  if type(v) ~= "number" then return nil end
  return math.tointeger(v)
end

local function chebyshev(a, b)
  return math.max(math.abs(a.x - b.x), math.abs(a.y - b.y))
end

local function covers(city, p)
  local t = city.temple
  return t ~= nil and math.abs(p.z - t.z) <= M.CITY_DEPTH and chebyshev(t, p) <= city.radius
end

-- The covering city whose temple is nearest; the name sorting first on ties.
local function nearest(cities, p, accept)
  local best, bestDistance
  for _, city in ipairs(cities) do
    if accept(city) and covers(city, p) then
      local d = chebyshev(city.temple, p)
      if best == nil or d < bestDistance or (d == bestDistance and city.name < best.name) then
        best, bestDistance = city, d
      end
    end
  end
  return best
end

local function list(v)
  return type(v) == "table" and v or {}
end

local function markers(map)
  local temples, portals = {}, {}
  for _, floor in ipairs(list(type(map) == "table" and map.floors)) do
    local z = type(floor) == "table" and int(floor.z)
    if z then
      for _, tile in ipairs(list(floor.tiles)) do
        local x, y = type(tile) == "table" and int(tile.x), type(tile) == "table" and int(tile.y)
        if x and y then
          for _, it in ipairs(list(tile.items)) do
            local key = type(it) == "string" and it or (type(it) == "table" and it.id) or nil
            if key == M.CITY_TEMPLE or key == M.CITY_PORTAL then
              local fields = type(it) == "table" and it or {}
              local entry = { pos = { x = x, y = y, z = z }, name = M.cityName(fields.city),
                radius = M.cityRadius(fields.radius) }
              local into = key == M.CITY_TEMPLE and temples or portals
              into[#into + 1] = entry
            end
          end
        end
      end
    end
  end
  return temples, portals
end

local function addProblem(city, code)
  if not util.includes(city.problems, code) then city.problems[#city.problems + 1] = code end
end

function M.citiesOf(map)
  local temples, portals = markers(map)
  local named, byName, unnamed = {}, {}, {}
  for _, t in ipairs(temples) do
    if t.name == "" then
      unnamed[#unnamed + 1] = { name = "", temple = t.pos, radius = t.radius, valid = false,
        problems = util.array({ "sem-nome" }) }
    elseif byName[t.name] then
      addProblem(byName[t.name], "templo-duplicado")
    else
      local city = { name = t.name, temple = t.pos, radius = t.radius, valid = false, problems = util.array({}) }
      byName[t.name] = city
      named[#named + 1] = city
    end
  end
  for _, p in ipairs(portals) do
    local city
    if p.name ~= "" then
      city = byName[p.name]
      if not city then
        city = { name = p.name, radius = M.CITY_RADIUS, valid = false, problems = util.array({ "sem-templo" }) }
        byName[p.name] = city
        named[#named + 1] = city
      end
    else
      city = nearest(named, p.pos, function(c) return c.temple ~= nil end)
    end
    if city and city.portal == nil then city.portal = p.pos end
  end
  for _, city in ipairs(named) do
    if city.temple and not city.portal then addProblem(city, "sem-portal") end
    city.valid = city.temple ~= nil and city.portal ~= nil
  end
  table.sort(named, function(a, b) return a.name < b.name end)
  local out = util.array({})
  for _, city in ipairs(named) do out[#out + 1] = city end
  for _, city in ipairs(unnamed) do out[#out + 1] = city end
  return out
end

function M.cityAt(cities, pos)
  if type(cities) ~= "table" or type(pos) ~= "table" then return nil end
  if not (util.finite(pos.x) and util.finite(pos.y) and util.finite(pos.z)) then return nil end
  return nearest(cities, pos, function(c) return c.valid == true end)
end

return M
