-- bench/periphery.lua: the workbenches over realistic inputs: slice classification, one paint on a
-- 256x256x3 and a 32x32x3 document, and a full item-lab session (330 items, 100 history entries).
local util = require("core.util")
local pack = require("core.data.pack_category")
local editor = require("editor.map_document")
local lab = require("core.item_lab")

local M = {}

local NAMES = {
  "td_world_floor_grass_a", "td_world_floor_dirt_pit_edge", "td_world_water_edge_ne", "td_world_wall_stone_h_a",
  "td_world_wall_stone_stair_down", "td_world_door_wood_1", "td_world_stairs_down", "td_world_torch_2",
  "td_world_banner_b_3", "td_items_leather_chest", "td_items_weapon_sword_2", "td_monsters_rat",
  "td_portrait_hero", "tiny_dungeon_interface_button", "tiny_dungeon_font_small", "tiny_dungeon_fx_nova_3",
  "tiny_dungeon_fx_arrow_ne_1", "td_world_floor_cobblestone_b", "td_world_lava_edge_sw_2", "td_world_ladder_a",
}
M.NAMES_PER_CALL = 1000

function M.classify()
  for i = 1, M.NAMES_PER_CALL do pack.classifyPackSlice(NAMES[(i - 1) % #NAMES + 1]) end
  return M.NAMES_PER_CALL
end

local docs, steps = {}, 0

-- The 32x32x3 corner of the generated document, as a document of its own.
local function corner(doc, size)
  local floors = util.array({})
  for _, floor in ipairs(doc.floors) do
    local tiles = util.array({})
    for _, tile in ipairs(floor.tiles) do
      if tile.x < size and tile.y < size then tiles[#tiles + 1] = util.copy(tile) end
    end
    floors[#floors + 1] = { z = floor.z, tiles = tiles }
  end
  return { format = doc.format, version = doc.version, name = "corner", floors = floors }
end

function M.setupPaint()
  local model = require("bench.map_model")
  model.generate()
  docs.big = { doc = model.document(), size = 256 }
  docs.small = { doc = corner(docs.big.doc, 32), size = 32 }
  return true
end

local GROUNDS = { "grass", "dirt", "stone", "pack-floor-dirt-hole" }

local function paint(entry)
  steps = steps + 1
  local floor = entry.doc.floors[steps % #entry.doc.floors + 1]
  editor.paintTileData(entry.doc, floor.z, (steps * 7) % entry.size, (steps * 13) % entry.size,
    { tool = "ground", ground = GROUNDS[steps % #GROUNDS + 1] })
  return true
end

function M.paintBig() return paint(docs.big) end
function M.paintSmall() return paint(docs.small) end

-- A session of 330 items over 8 tabs and all slots, then 100 committed selections.
function M.setupLab()
  local export = lab.dispatch({ action = "export" }).result
  local entries = util.array({})
  for i = 1, 320 do
    entries[i] = { uid = i, item = { uid = i, base = i % 2 == 0 and "rope" or "sword", name = "Peça " .. i,
      rarity = "normal", itemLevel = 10, mods = util.array({}) }, location = { tab = (i - 1) // 40 + 1, slot = (i - 1) % 40 + 1 } }
  end
  local worn = { "amulet", "silver_amulet", "body", "leather_armor", "boots", "leather_boots", "gloves",
    "leather_gloves", "head", "leather_helmet", "legs", "leather_legs", "ringLeft", "silver_ring", "ringRight",
    "silver_ring", "shield", "wooden_shield", "weapon", "dagger" }
  for i = 1, #worn, 2 do
    local uid = #entries + 1
    entries[uid] = { uid = uid, item = { uid = uid, base = worn[i + 1], name = "Peça " .. uid, rarity = "normal",
      itemLevel = 1, mods = util.array({}) }, location = { equip = worn[i] } }
  end
  export.state.entries = entries
  export.state.inventory.unlocked = 8
  export.state.nextUid = #entries + 1
  local answer = lab.dispatch({ action = "import", data = export })
  if not answer.ok then error("lab import: " .. tostring(answer.reason)) end
  for i = 1, 100 do lab.dispatch({ action = "select", uid = i }) end
  local snapshot = lab.dispatch({ action = "snapshot" }).state
  return { entries = #snapshot.entries, history = #snapshot.history }
end

function M.labExport()
  return lab.dispatch({ action = "export" }).result
end

return M
