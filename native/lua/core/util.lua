-- core/util.lua: data markers, deterministic key order, copying and numbers.
-- Data helpers: no dependency on the engine or the host.
local M = {}

local orders = setmetatable({}, { __mode = "k" })
local ARRAY = { __json_array = true }
local OBJECT = { __json_object = true }

function M.array(value)
  local t = value or {}
  return setmetatable(t, ARRAY)
end

function M.object(value)
  local t = value or {}
  return setmetatable(t, OBJECT)
end

function M.isArray(value)
  if type(value) ~= "table" then return false end
  local mt = getmetatable(value)
  if mt then
    if mt.__json_object then return false end
    if mt.__json_array then return true end
  end
  -- Keys exactly 1..n (raw), the shape the data boundary writes as an array.
  local count = 0
  for k in next, value do
    if math.type(k) == nil then return false end
    if k < 1 or k % 1 ~= 0 then return false end
    count = count + 1
  end
  if count == 0 then return false end
  for i = 1, count do
    if rawget(value, i) == nil then return false end
  end
  return true
end

function M.setOrder(value, keys)
  orders[value] = keys
  return value
end

-- Numbers by value, strings by bytes; across the two types by tostring text.
-- Sorting each type apart and merging keeps the order total even where the
-- tostring rule alone would not be transitive (9 < 10 but "10" < "9").
local function mergeByText(numbers, strings, out)
  local i, j = 1, 1
  local ni, nj = #numbers, #strings
  local ntext = {}
  for k = 1, ni do ntext[k] = tostring(numbers[k]) end
  while i <= ni and j <= nj do
    if strings[j] < ntext[i] then
      out[#out + 1] = strings[j]; j = j + 1
    else
      out[#out + 1] = numbers[i]; i = i + 1
    end
  end
  for k = i, ni do out[#out + 1] = numbers[k] end
  for k = j, nj do out[#out + 1] = strings[k] end
end

function M.keys(value)
  local result = M.array({})
  local seen = {}
  local order = orders[value]
  if order then
    local i = 1
    while order[i] ~= nil do
      local k = order[i]
      if value[k] ~= nil then
        result[#result + 1] = k
        seen[k] = true
      end
      i = i + 1
    end
  end
  local numbers, strings, others = {}, {}, {}
  for k in pairs(value) do
    if not seen[k] then
      local kind = type(k)
      if kind == "number" then numbers[#numbers + 1] = k
      elseif kind == "string" then strings[#strings + 1] = k
      else others[#others + 1] = k end
    end
  end
  table.sort(numbers)
  table.sort(strings)
  if #others > 0 then
    table.sort(others, function(a, b) return tostring(a) < tostring(b) end)
  end
  mergeByText(numbers, strings, result)
  for i = 1, #others do result[#result + 1] = others[i] end
  return result
end

function M.copy(value, seen)
  if type(value) ~= "table" then return value end
  seen = seen or {}
  local done = seen[value]
  if done then return done end
  local out = {}
  seen[value] = out
  for k, v in pairs(value) do
    out[M.copy(k, seen)] = M.copy(v, seen)
  end
  if M.isArray(value) then
    setmetatable(out, ARRAY)
  end
  local mt = getmetatable(value)
  if mt and mt.__json_object then
    setmetatable(out, OBJECT)
  end
  local order = orders[value]
  if order then
    orders[out] = M.copy(order, seen)
  end
  return out
end

-- A number less itself is 0 only when it is finite: infinities and NaN give NaN.
function M.finite(value)
  return type(value) == "number" and value - value == 0
end

function M.integer(value)
  return M.finite(value) and value % 1 == 0
end

function M.safeInteger(value)
  return M.integer(value) and value >= -9007199254740991 and value <= 9007199254740991
end

-- A whole float as the equal integer; anything else unchanged.
function M.wholeAsInteger(value)
  return math.tointeger(value) or value
end

local floor, tointeger, mathType = math.floor, math.tointeger, math.type

function M.round(value)
  local r = floor(value + 0.5)
  return tointeger(r) or r
end

-- Equal numbers of one subtype: 1 and 1.0 are sent differently.
function M.sameNumber(a, b)
  return a == b and mathType(a) == mathType(b)
end

-- sameNumber that also tells 0 from -0: values that give the same command field.
function M.identicalNumber(a, b)
  return a == b and mathType(a) == mathType(b) and (a ~= 0 or 1 / a == 1 / b)
end

function M.assign(target, ...)
  for i = 1, select("#", ...) do
    local source = select(i, ...)
    if source then
      for k, v in pairs(source) do target[k] = v end
    end
  end
  return target
end

function M.includes(list, value)
  if list == nil then return false end
  local i = 1
  while list[i] ~= nil do
    if list[i] == value then return true end
    i = i + 1
  end
  return false
end

return M
