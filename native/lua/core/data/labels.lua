-- core/data/labels.lua: gathers the modules that build Portuguese labels for the art pack.
local tokens = require("core.data.labels.tokens")
local words = require("core.data.labels.words")
local slice = require("core.data.labels.slice")
local catalog = require("core.data.labels.catalog")
local lang = require("core.data.labels.lang")

local M = {}

M.PACK_TOKENS = tokens.PACK_TOKENS
M.translateToken = tokens.translateToken
M.labelFromId = words.labelFromId
M.labelFromSlice = slice.labelFromSlice
M.buildPackCatalog = catalog.buildPackCatalog
M.fillLabels = catalog.fillLabels
for _, name in ipairs({ "text", "trim", "lower", "split", "join", "capitalize" }) do
  M[name] = lang[name]
end

return M
