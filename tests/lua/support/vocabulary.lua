-- Reloads the map vocabulary over another art catalog inside the running state:
-- every loaded module but core.util is dropped, so core.catalog, the definition
-- tables and the creature kinds are built afresh from the given document.
local M = {}

function M.load(doc)
  for name in pairs(package.loaded) do
    if name:sub(1, 5) == "core." and name ~= "core.util" then package.loaded[name] = nil end
  end
  package.loaded["core.assets"] = doc
  return require("core.map.elements")
end

function M.fixture(test, path)
  return test.fixtureJson(path or "fixtures/mapdefs/catalog_small.json")
end

return M
