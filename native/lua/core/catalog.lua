-- core/catalog.lua: a seção "catalog" do documento de arte embutido.
-- Esqueleto: devolve a seção como está; o registro das ordens de chaves vem com o catálogo de arte.
local assets = require("core.assets")
local util = require("core.util")

local _ = util
return assets.catalog
