-- core/data/entities/patterns.lua: name tests by words (substrings, tokens, suffixes).
local M = {}

local function text(v)
  return type(v) == "string" and v or ""
end

function M.has(s, word)
  return text(s):find(text(word), 1, true) ~= nil
end

function M.any(s, words)
  s = text(s)
  for _, word in ipairs(words or {}) do
    if s:find(text(word), 1, true) then return true end
  end
  return false
end

-- The word bounded on each side by the text's edge or one of seps.
function M.token(s, word, seps)
  s, word = text(s), text(word)
  seps = seps or "-_"
  if word == "" then return false end
  local start = 1
  while true do
    local i, j = s:find(word, start, true)
    if not i then return false end
    local before, after = s:sub(i - 1, i - 1), s:sub(j + 1, j + 1)
    local leftOk = i == 1 or seps:find(before, 1, true) ~= nil
    local rightOk = j == #s or seps:find(after, 1, true) ~= nil
    if leftOk and rightOk then return true end
    start = i + 1
  end
end

function M.startsWith(s, prefix)
  s, prefix = text(s), text(prefix)
  return s:sub(1, #prefix) == prefix
end

function M.endsWith(s, suffix)
  s, suffix = text(s), text(suffix)
  return suffix == "" or s:sub(-#suffix) == suffix
end

function M.endsJoined(s, a, b)
  a, b = text(a), text(b)
  return M.endsWith(s, a .. b) or M.endsWith(s, a .. "-" .. b) or M.endsWith(s, a .. "_" .. b)
end

function M.truthy(v)
  return v ~= nil and v ~= false
end

function M.isEntityName(name)
  if type(name) ~= "string" or #name < 1 or #name > 41 then return false end
  return name:find("^[a-z0-9][a-z0-9_%-]*$") ~= nil
end

return M
