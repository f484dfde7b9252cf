-- core/data/labels/tokens.lua: the art pack's token dictionary (from core.assets).
local lang = require("core.data.labels.lang")
local assets = require("core.assets")

local M = {}

local tokens = type(assets) == "table" and assets.tokens or nil
M.PACK_TOKENS = type(tokens) == "table" and tokens or {}

function M.has(token)
  return M.PACK_TOKENS[lang.lower(token)] ~= nil
end

-- The word of a token; "" for a token that vanishes; unknown tokens unchanged.
function M.translateToken(token)
  local word = M.PACK_TOKENS[lang.lower(token)]
  if word == nil then return lang.text(token) end
  if word == false then return "" end
  return lang.text(word)
end

return M
