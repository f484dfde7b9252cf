-- editor/document/query.lua: what a stack entry paints as, the top of a tile, and erasing it.
local util = require("core.util")
local elements = require("core.map.elements")
local base = require("editor.document.base")

local M = {}

function M.materialFor(raw)
  if elements.isWall(raw) then return { type = "wall", key = raw.wall } end
  local item = elements.asItem(raw)
  local id = type(item) == "table" and item.id or nil
  if elements.isWallPiece(id) then return { type = "wall", key = id } end
  return { type = "item", key = id }
end

local function entryKind(it)
  if elements.isWall(it) then return { kind = "wall", id = it.wall } end
  local item = elements.asItem(it)
  return { kind = "item", id = type(item) == "table" and item.id or nil }
end

function M.topOfTile(map, position)
  local tile = base.tileAt(map, position)
  if tile == nil then return nil end
  local stack = tile.items
  if type(stack) == "table" and #stack > 0 then return entryKind(stack[#stack]) end
  if tile.ground ~= nil then return { kind = "ground", id = tile.ground } end
  return nil
end

function M.eraseTop(map, position)
  if type(position) ~= "table" then position = {} end
  base.checkPosition(position.x, position.y, position.z)
  local top = M.topOfTile(map, position)
  if top == nil then return nil end
  local tile = base.tileAt(map, position)
  if top.kind == "ground" then
    for _, field in ipairs(base.GROUND_FIELDS) do tile[field] = nil end
    tile.items = util.array({})
  else
    table.remove(tile.items)
    if #tile.items == 0 then tile.items = util.array({}) end
  end
  base.trimMap(map)
  return top
end

return M
