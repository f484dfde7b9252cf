-- tests/lua/test.lua: the API of script test files (loaded only by the test runner).
local native = require("test.native")

local M = { native = {} }

local function show(v)
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) == "table" then
    local ok, text = pcall(native.toJson, v)
    if ok then return text end
  end
  return tostring(v)
end

local function keyText(k)
  if type(k) == "string" and k:match("^[%a_][%w_]*$") then return "." .. k end
  return "[" .. show(k) .. "]"
end

-- Sorted keys of both tables, so the first difference reported is always the same one.
local function unionKeys(a, b)
  local seen, list = {}, {}
  for _, t in ipairs({ a, b }) do
    for k in pairs(t) do
      if not seen[k] then
        seen[k] = true
        list[#list + 1] = k
      end
    end
  end
  table.sort(list, function(x, y)
    local tx, ty = type(x), type(y)
    if tx == ty and (tx == "number" or tx == "string") then return x < y end
    if tx ~= ty then return tx < ty end
    return tostring(x) < tostring(y)
  end)
  return list
end

-- How the data boundary writes a table: "array" when marked so, or when its keys are
-- exactly 1..n and it is not marked as an object; "object" otherwise (the empty table too).
local function shape(t)
  local mt = getmetatable(t)
  local marks = type(mt) == "table" and mt or {}
  if marks.__json_array then return "array" end
  local count, max = 0, 0
  for k in next, t do
    if math.type(k) ~= "integer" or k < 1 then return "object" end
    count = count + 1
    if k > max then max = k end
  end
  if count > 0 and max == count and not marks.__json_object then return "array" end
  return "object"
end

-- The first path where got and want differ, with both values; nil when equal. Strict:
-- an integer differs from the equal float, and an array from an object.
local function difference(got, want, path, seen)
  if type(got) ~= "table" or type(want) ~= "table" then
    if got ~= got and want ~= want then return nil end
    if got == want and math.type(got) == math.type(want) then return nil end
    return path, got, want
  end
  if seen[got] == want then return nil end
  if shape(got) ~= shape(want) then return path, got, want end
  seen[got] = want
  for _, k in ipairs(unionKeys(got, want)) do
    local p, x, y = difference(rawget(got, k), rawget(want, k), path .. keyText(k), seen)
    if p then return p, x, y end
  end
  return nil
end

function M.expect(cond, message)
  if not cond then error(message or "expectation failed", 2) end
end

function M.eq(got, want, message)
  local path, x, y = difference(got, want, "$", {})
  if path then
    local where = path == "$" and "" or (" at " .. path)
    error((message and (message .. ": ") or "") .. "differs" .. where .. ": got " .. show(x) .. ", want "
      .. show(y), 2)
  end
end

function M.fails(fn, part)
  local ok, err = pcall(fn)
  if ok then error("expected an error containing " .. show(part), 2) end
  local text = type(err) == "string" and err or show(err)
  if part ~= nil and not text:find(part, 1, true) then
    error("error " .. show(text) .. " does not contain " .. show(part), 2)
  end
  return text
end

M.fixture = native.fixture
M.fixtureJson = native.fixtureJson
M.native.toJson = native.toJson

-- A new instance of a module, with caches of its own; the loaded one stays loaded.
function M.fresh(name)
  local loaded = package.loaded[name]
  package.loaded[name] = nil
  local m = require(name)
  package.loaded[name] = loaded
  return m
end

function M.host(assetsDocument)
  local handle = native.host(assetsDocument)
  return {
    call = function(module, fn, ...)
      return native.call(handle, module, fn, ...)
    end,
  }
end

return M
