-- core/data/labels/words.lua: a Portuguese label from the tokens of an id.
local lang = require("core.data.labels.lang")
local tokens = require("core.data.labels.tokens")

local M = {}

local SKIP = { pack = true, raw = true, full = true }
local ORIENTATION = { h = true, v = true, n = true, s = true, e = true, w = true,
  ne = true, nw = true, se = true, sw = true }
local HEAD_TOKENS = { floor = true, ground = true, wall = true, door = true, gate = true,
  Porta = true, ["Chão"] = true, Parede = true, efeito = true, effect = true }
local HEAD_PREFIXES = { "chão", "parede", "porta", "portão", "efeito", "peça" }
local MATERIALS = { ["aço"] = true, couro = true, ferro = true, ouro = true, prata = true,
  cobre = true, madeira = true, pedra = true, granito = true, ["mármore"] = true }

local function translate(token)
  local word = tokens.translateToken(token)
  if word == token and not tokens.has(token) then
    -- "torch1": the letters' word, a space and the digits
    local letters, digits = token:match("^([a-z]+)([0-9]+)$")
    if letters and tokens.has(letters) then
      local base = tokens.translateToken(letters)
      if base ~= "" then return base .. " " .. digits end
    end
  end
  return word
end

local function isHead(rawToken, word)
  if HEAD_TOKENS[rawToken] then return true end
  local lowered = lang.lower(word)
  for _, prefix in ipairs(HEAD_PREFIXES) do
    if lowered:sub(1, #prefix) == prefix then return true end
  end
  return false
end

function M.labelFromId(id)
  local raw = lang.trim(id)
  if raw == "" then return "" end
  local words, heads, orientation = {}, {}, {}
  for _, token in ipairs(lang.split(raw, "-")) do
    if not SKIP[token] then
      local word = translate(token)
      if word ~= "" then
        if ORIENTATION[lang.lower(token)] then
          orientation[#orientation + 1] = word
        else
          words[#words + 1] = word
          heads[#heads + 1] = token
        end
      end
    end
  end
  local label
  if #words == 0 then
    label = raw
  elseif #words == 1 then
    label = words[1]
  elseif isHead(heads[1], words[1]) then
    label = words[1] .. " de " .. lang.join({ table.unpack(words, 2) }, " ")
  elseif MATERIALS[lang.lower(words[#words])] then
    label = lang.join({ table.unpack(words, 1, #words - 1) }, " ") .. " de " .. words[#words]
  else
    label = lang.join(words, " ")
  end
  label = lang.capitalize(label)
  if #orientation > 0 then
    label = label .. " (" .. lang.join(orientation, " ") .. ")"
  end
  return label
end

return M
