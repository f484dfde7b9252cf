-- core/data/labels/lang.lua: the text primitives of the labels (ASCII- and UTF-8-safe).
local M = {}

function M.text(v)
  local kind = type(v)
  if kind == "string" then return v end
  if kind == "number" then
    local i = math.tointeger(v)
    return i and tostring(i) or tostring(v)
  end
  if kind == "boolean" then return tostring(v) end
  return ""
end

function M.trim(s)
  return (M.text(s):gsub("^%s+", ""):gsub("%s+$", ""))
end

-- ASCII only: bytes of multi-byte UTF-8 letters are left as they are.
function M.lower(s)
  return (M.text(s):gsub("[A-Z]", function(c) return string.char(c:byte() + 32) end))
end

-- Parts between separators, empty ones dropped.
function M.split(s, sep)
  local out = {}
  local text = M.text(s)
  local start = 1
  while true do
    local i = string.find(text, sep, start, true)
    local part = text:sub(start, (i or 0) - 1)
    if i == nil then part = text:sub(start) end
    if part ~= "" then out[#out + 1] = part end
    if i == nil then break end
    start = i + #sep
  end
  return out
end

function M.join(list, sep)
  return table.concat(list, sep or " ")
end

-- Lower-case accented Latin-1 letters in UTF-8 (0xC3 0xA0..0xBC); the upper
-- form is the same second byte minus 0x20.
local ACCENTED = {}
for _, ch in ipairs({ "á", "à", "â", "ã", "ä", "é", "è", "ê", "ë", "í", "ì", "î", "ï",
  "ó", "ò", "ô", "õ", "ö", "ú", "ù", "û", "ü", "ç", "ñ" }) do
  ACCENTED[ch] = string.char(ch:byte(1), ch:byte(2) - 0x20)
end

function M.capitalize(s)
  local text = M.text(s)
  local first = text:sub(1, 1)
  if first:match("^[a-z]$") then
    return string.char(first:byte() - 32) .. text:sub(2)
  end
  local upper = ACCENTED[text:sub(1, 2)]
  if upper then return upper .. text:sub(3) end
  return text
end

return M
