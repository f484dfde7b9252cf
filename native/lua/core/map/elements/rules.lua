-- core/map/elements/rules.lua: the hand-written rule tables of the map vocabulary.
local M = {}

M.ROTATION_COUNT = 4
M.FLAME_COLOR = 0xffb020

M.GROUND_ACTION = {
  ["stairs-up"] = { action = "up", up = { dx = 1, dy = 0 }, down = { dx = 1, dy = 0 } },
  ["stairs-down"] = { action = "down", up = { dx = 1, dy = 0 }, down = { dx = 1, dy = 0 } },
  hole = { action = "down", up = { dx = 0, dy = 1 }, down = { dx = 0, dy = 0 } },
}

M.GROUND_BLOCKING = { water = true, lava = true }

M.TRANSITION_GROUND_BASE = {
  ["stairs-up"] = "stone",
  ["stairs-down"] = "stone",
  hole = "dirt",
  ["pack-floor-dirt-hole"] = "pack-floor-dirt-a",
  ["pack-floor-dirt-hole-hole-down"] = "pack-floor-dirt-a",
  ["pack-floor-pit"] = "pack-floor-dirt-a",
  ["pack-floor-dirt-pit-edge"] = "pack-floor-dirt-a",
  ["pack-floor-dirt-pit-edge-2"] = "pack-floor-dirt-a",
  ["pack-floor-cobble-drain"] = "pack-floor-cobble-a",
  ["pack-trapdoor-closed"] = "pack-floor-wood-a",
  ["pack-wall-stone-stair-up"] = "stone",
  ["pack-wall-stone-stair-down"] = "stone",
  ["pack-wall-stone-stair-up-stairs-up"] = "stone",
  ["pack-wall-stone-stair-down-stairs-down"] = "stone",
  ["pack-wall-cave-stair-up"] = "cave",
  ["pack-wall-cave-stair-down"] = "cave",
  ["pack-wall-cave-stair-up-stairs-up"] = "cave",
  ["pack-wall-cave-stair-down-stairs-down"] = "cave",
  ["pack-wall-crypt-stair-up"] = "stone",
  ["pack-wall-crypt-stair-up-stairs-up"] = "stone",
}

local function flame(intensity)
  return { intensity = intensity, color = M.FLAME_COLOR }
end

M.DOODAD_RULES = {
  bush = { layer = "bottom" },
  ["grass-tuft"] = { layer = "bottom" },
  flowers = { layer = "bottom" },
  bones = { layer = "bottom" },
  mushroom = { layer = "bottom" },
  ["small-rocks"] = { layer = "bottom" },
  chair = { layer = "bottom" },
  web = { layer = "top" },
  rocks = { layer = "bottom", blocking = true },
  chest = { layer = "bottom", blocking = true },
  crate = { layer = "bottom", blocking = true },
  barrel = { layer = "bottom", blocking = true },
  table = { layer = "bottom", blocking = true },
  bed = { layer = "bottom", blocking = true },
  bookshelf = { layer = "bottom", blocking = true },
  statue = { layer = "bottom", blocking = true },
  sign = { layer = "bottom", blocking = true },
  tombstone = { layer = "bottom", blocking = true },
  campfire = { layer = "bottom", light = flame(7) },
  ["torch-lit"] = { layer = "top", light = flame(6) },
  ["candle-lit"] = { layer = "top", light = flame(5) },
  ["pack-full-item-rope"] = { layer = "bottom", action = "up", useOnly = true,
    up = { dx = 0, dy = 0 }, rotate = 0 },
}

M.DIRECTION_ORDER = { h = 0, v = 1, n = 0, e = 1, s = 2, w = 3, up = 0, right = 1, down = 2, left = 3 }

return M
