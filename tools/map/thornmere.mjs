// The built-in map "tarnwick/thornmere": the town on floor 7, roofs on 6, the underground on 8.
import { MapBuilder } from "./builder.mjs";
import { rng, hash2 } from "../art/canvas.mjs";

export const START = { x: 39, y: 30, z: 7, dir: 4 };
export const TEMPLE = { x: 39, y: 29, z: 7 };
export const RAT_KING_HOME = { x: 10, y: 30, z: 8 };
export const GIANT_SPIDER_HOME = { x: 68, y: 101, z: 8 };
export const BOUNDS = { minX: 0, maxX: 82, minY: 0, maxY: 112 };
const SEED = 20261215;

const HOUSES = [
  // walls x0..x1, y0..y1, door, roof, house id
  { x0: 24, y0: 16, x1: 31, y1: 22, door: [27, 22], roof: "roof-red", id: 1 },
  { x0: 47, y0: 16, x1: 55, y1: 22, door: [51, 22], roof: "roof-slate", id: 2 },
  { x0: 24, y0: 38, x1: 31, y1: 44, door: [27, 38], roof: "roof-thatch", id: 3 },
  { x0: 47, y0: 38, x1: 55, y1: 44, door: [51, 38], roof: "roof-moss", id: 4 },
];

export function buildThornmere(catalog) {
  const m = new MapBuilder("tarnwick/thornmere", catalog);
  const r = rng(SEED);
  const variant = (g, x, y, z) => {
    const n = catalog.grounds[g].items?.length ?? 1;
    if (catalog.grounds[g].anim || n < 2) return;
    const v = Math.floor(hash2(x, y, z * 31 + 7) * n);
    if (v) m.tile(x, y, z).groundVariant = v;
  };
  const paint = (x, y, z, g) => { m.ground(x, y, z, g); delete m.tile(x, y, z).groundVariant; variant(g, x, y, z); };
  const rect = (x0, y0, x1, y1, z, g) => { for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) paint(x, y, z, g); };
  const blob = (cx, cy, rx, ry, z, g) => {
    for (let y = Math.floor(cy - ry); y <= Math.ceil(cy + ry); y++)
      for (let x = Math.floor(cx - rx); x <= Math.ceil(cx + rx); x++)
        if (((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 0.85) paint(x, y, z, g);
  };
  const free = (x, y, z) => { const t = m.get(x, y, z); return t && t.ground && !t.items?.length; };
  const place = (x, y, z, id, attrs) => { if (free(x, y, z)) m.item(x, y, z, id, attrs); };

  // ------------------------------------------------------------ floor 7: the surface
  const Z = 7;
  rect(BOUNDS.minX, BOUNDS.minY, BOUNDS.maxX, BOUNDS.maxY, Z, "grass");
  // roads
  rect(39, 49, 40, 104, Z, "dirt");
  rect(61, 29, BOUNDS.maxX, 30, Z, "dirt");
  rect(10, 60, 38, 61, Z, "dirt");
  blob(15, 62, 3.5, 2.5, Z, "dirt");
  rect(41, 80, 62, 81, Z, "dirt");
  blob(66, 66, 3, 2.5, Z, "dirt");
  rect(62, 66, 66, 66, Z, "dirt");
  rect(62, 31, 62, 66, Z, "dirt");
  // the south meadow's sand and gravel, a snowy knoll in the north-east corner
  blob(20, 90, 6, 4, Z, "sand");
  blob(74, 8, 6, 5, Z, "snow");
  blob(8, 40, 4, 3, Z, "gravel");
  blob(55, 100, 5, 3, Z, "mud");
  blob(10, 105, 4, 3, Z, "swamp");
  // town: cobbled plaza, streets and the wall with three gates
  rect(21, 13, 59, 47, Z, "grass");
  rect(33, 24, 45, 36, Z, "cobblestone");
  rect(24, 23, 55, 23, Z, "cobblestone");
  rect(24, 37, 55, 37, Z, "cobblestone");
  rect(39, 37, 40, 48, Z, "cobblestone");
  rect(45, 29, 60, 30, Z, "cobblestone");
  rect(20, 29, 33, 30, Z, "cobblestone");
  rect(24, 23, 25, 37, Z, "cobblestone");
  rect(54, 23, 55, 37, Z, "cobblestone");
  m.wallRect(20, 12, 60, 48, Z, "stone");
  for (const [x, y] of [[39, 48], [40, 48], [60, 29], [60, 30], [20, 29], [20, 30]]) m.clearItems(x, y, Z);
  for (const [x, y] of [[38, 48], [41, 48], [60, 28], [60, 31], [20, 28], [20, 31]]) m.item(x, y, Z, "torch-lit");
  // the pond north of the plaza
  blob(39, 17, 5, 3.5, Z, "sand");
  blob(39, 17, 3.6, 2.2, Z, "water");
  // the temple spot beside the start, the home portal at the plaza's foot
  m.item(TEMPLE.x, TEMPLE.y, Z, "city-temple", { city: "Thornmere" });
  m.item(39, 34, Z, "city-portal", { city: "Thornmere" });
  for (const [x, y] of [[34, 25], [44, 35], [34, 35]]) m.item(x, y, Z, "statue");
  for (const [x, y] of [[36, 27], [42, 27], [36, 33], [42, 33]]) m.item(x, y, Z, "torch-lit");
  m.item(37, 31, Z, "sign", { text: "Thornmere. O templo cura quem descansa." });
  // stairs down to the underground, at the plaza's north-east corner
  paint(44, 25, Z, "stairs-down");
  // the drain on the west street
  paint(28, 30, Z, "pack-floor-cobble-drain");
  // houses with wooden floors, doors, torches and furniture; roofs on floor 6 over footprint + 1
  for (const h of HOUSES) {
    rect(h.x0, h.y0, h.x1, h.y1, Z, "wood");
    m.wallRect(h.x0, h.y0, h.x1, h.y1, Z, "stone");
    const [dx, dy] = h.door;
    m.clearItems(dx, dy, Z);
    m.item(dx, dy, Z, "door", { houseId: h.id });
    m.item(dx - 1, dy, Z, "torch-lit");
    m.item(dx + 1, dy, Z, "torch-lit");
    rect(h.x0 - 1, h.y0 - 1, h.x1 + 1, h.y1 + 1, 6, h.roof);
    const inner = { x0: h.x0 + 1, y0: h.y0 + 1, x1: h.x1 - 1, y1: h.y1 - 1 };
    const back = dy === h.y1 ? inner.y0 : inner.y1;
    place(inner.x0, back, Z, "bed");
    place(inner.x1, back, Z, "bookshelf");
    place(inner.x0 + 2, back, Z, "table");
    place(inner.x0 + 3, back, Z, "chair", { rotation: 3 });
    place(inner.x1, dy === h.y1 ? inner.y1 : inner.y0, Z, "chest");
    place(inner.x0, dy === h.y1 ? inner.y1 : inner.y0, Z, "barrel");
    place(inner.x1 - 1, back, Z, "candle-lit");
    if (h.id !== 2) m.item(inner.x0 + 1, dy === h.y1 ? h.y0 : h.y1, Z, "wall-decoration");
  }
  // the trapdoor to the cellar in the slate house
  paint(53, 18, Z, "pack-trapdoor-closed");
  delete m.tile(53, 18, Z).items;
  // a lake in the west meadow, thickets of bushes around boulders
  blob(17, 80, 7.5, 5, Z, "sand");
  blob(17, 80, 6, 3.6, Z, "water");
  for (const [cx, cy, rr] of [[8, 20, 4], [70, 20, 3], [12, 45, 3], [75, 70, 4], [50, 62, 3], [28, 96, 3], [66, 105, 3], [4, 60, 3]]) {
    for (let y = cy - rr; y <= cy + rr; y++) for (let x = cx - rr; x <= cx + rr; x++) {
      const d = Math.hypot(x - cx, y - cy);
      if (d > rr || m.get(x, y, Z)?.ground !== "grass") continue;
      if (d < 1) place(x, y, Z, "rocks");
      else if (hash2(x, y, 3) < 0.7) place(x, y, Z, hash2(x, y, 4) < 0.8 ? "bush" : "flowers");
    }
  }
  // the fields outside: bushes, flowers, rocks and tufts, kept off the roads
  const road = (x, y) => ["dirt", "cobblestone"].includes(m.get(x, y, Z)?.ground);
  const inTown = (x, y) => x >= 20 && x <= 60 && y >= 12 && y <= 48;
  for (let n = 0; n < 420; n++) {
    const x = r.int(BOUNDS.maxX + 1), y = r.int(BOUNDS.maxY + 1);
    if (inTown(x, y) || road(x, y) || Math.abs(x - 39) + Math.abs(y - 30) < 20) continue;
    const g = m.get(x, y, Z)?.ground;
    if (g !== "grass") continue;
    const roll = r();
    place(x, y, Z, roll < 0.35 ? "bush" : roll < 0.6 ? "grass-tuft" : roll < 0.78 ? "flowers" : roll < 0.9 ? "small-rocks" : roll < 0.96 ? "rocks" : "mushroom");
  }
  // the hole in the south-west dirt patch, and a covered hole east of the goblin road
  paint(15, 62, Z, "hole");
  paint(66, 66, Z, "pack-floor-dirt-hole");
  // goblin camp: crates, barrels and a campfire off the road
  for (const [x, y, id] of [[58, 84, "crate"], [59, 84, "barrel"], [66, 86, "crate"], [60, 89, "chest"], [57, 88, "bones"]]) place(x, y, Z, id);
  place(62, 86, Z, "campfire");
  // the graveyard in the far south
  for (let x = 30; x <= 48; x += 3) for (let y = 104; y <= 110; y += 3) if (x < 38 || x > 41) place(x, y, Z, "tombstone");
  place(44, 100, Z, "web");
  place(33, 100, Z, "bones");

  // ------------------------------------------------------------ floor 8: the underground
  const U = 8;
  const region = new Map(); // carved tiles -> wall type of their region
  const carve = (x0, y0, x1, y1, g, wall) => {
    for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) { paint(x, y, U, typeof g === "function" ? g(x, y) : g); region.set(`${x},${y}`, wall); }
  };
  const carveBlob = (cx, cy, rx, ry, g, wall) => {
    for (let y = Math.floor(cy - ry); y <= Math.ceil(cy + ry); y++)
      for (let x = Math.floor(cx - rx); x <= Math.ceil(cx + rx); x++) {
        const wob = 1 + 0.18 * Math.sin(x * 1.7 + y * 0.9);
        if (((x - cx) / (rx * wob)) ** 2 + ((y - cy) / ry) ** 2 <= 1) { paint(x, y, U, g); region.set(`${x},${y}`, wall); }
      }
  };
  // landing under the plaza stairs, corridor south to the caves
  carve(41, 23, 48, 28, "stone", "crypt");
  paint(44, 25, U, "stairs-up");
  carve(44, 29, 45, 52, "pack-floor-cobble-a", "stone");
  // the sewer under the west street, and the rat king's hall at its end
  carve(17, 29, 34, 30, "pack-floor-cobble-a", "sewer");
  carve(26, 26, 33, 34, (x, y) => (x === 30 ? "murky" : "pack-floor-cobble-a"), "sewer");
  carve(30, 31, 31, 31, "pack-floor-cobble-a", "sewer"); // a footbridge over the channel
  carve(30, 28, 31, 28, "pack-floor-cobble-a", "sewer");
  carve(31, 30, 34, 30, "pack-floor-cobble-a", "sewer");
  carve(33, 26, 40, 27, "pack-floor-cobble-a", "sewer"); // joins the landing
  carve(4, 25, 16, 35, "stone", "sewer");
  carve(19, 32, 24, 40, "pack-floor-cobble-a", "sewer");
  carve(20, 41, 21, 52, "pack-floor-cobble-a", "sewer");
  // the cellar under the slate house, and the crypt beyond it
  carve(48, 17, 54, 21, "wood", "stone");
  carve(55, 19, 62, 20, "stone", "crypt");
  carve(63, 12, 79, 40, "stone", "crypt");
  carve(70, 41, 71, 52, "stone", "crypt");
  // the caves
  carveBlob(45, 60, 12, 8, "cave", "cave");
  carveBlob(18, 62, 8, 6, "cave", "cave");
  carve(24, 52, 45, 53, "cave", "cave");
  carve(20, 52, 23, 56, "cave", "cave");
  carveBlob(66, 64, 10, 8, "cave", "cave");
  carve(56, 60, 60, 61, "cave", "cave");
  carveBlob(30, 80, 12, 9, "cave", "cave");
  carve(35, 66, 38, 72, "cave", "cave");
  carveBlob(55, 84, 9, 7, "cave", "cave");
  carve(40, 82, 47, 83, "cave", "cave");
  carve(62, 70, 64, 78, "cave", "cave");
  carveBlob(68, 101, 9, 7, "cave", "cave"); // the giant spider's lair
  carve(58, 90, 60, 95, "cave", "cave");
  carve(76, 104, 80, 108, "cave", "cave"); // the deepest room
  carve(76, 101, 77, 103, "cave", "cave");
  // pools: water, lava and acid, with their fields close by
  carveBlob(47, 62, 3, 2, "water", "cave");
  carveBlob(28, 84, 3.5, 2.5, "lava", "cave");
  carveBlob(57, 86, 2.5, 2, "acid", "cave");
  carveBlob(70, 66, 2.5, 1.8, "swamp", "cave");
  // walls without ground around every carved tile
  for (const k of [...region.keys()]) {
    const [x, y] = k.split(",").map(Number);
    for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) {
      const nx = x + dx, ny = y + dy;
      if (region.has(`${nx},${ny}`) || nx < BOUNDS.minX || ny < BOUNDS.minY || nx > BOUNDS.maxX || ny > BOUNDS.maxY) continue;
      if (!m.hasWall(nx, ny, U)) m.wall(nx, ny, U, region.get(k));
    }
  }
  // ways back up: the ladder beside the drain, the ladder in the cellar, the rope under the hole
  place(29, 30, U, "ladder");
  place(54, 18, U, "ladder");
  place(15, 62, U, "pack-full-item-rope");
  place(67, 66, U, "ladder");
  // torches on the walls, every few tiles
  let t = 0;
  for (const tile of [...m.tiles.values()].filter((q) => q.z === U && !q.ground)) {
    const nearFloor = [[0, 1], [1, 0], [0, -1], [-1, 0]].some(([dx, dy]) => free(tile.x + dx, tile.y + dy, U));
    if (nearFloor && t++ % 7 === 0) m.item(tile.x, tile.y, U, "torch-lit");
  }
  // fields beside their pools, out of the corridors
  place(31, 82, U, "fire-field"); place(32, 82, U, "fire-field");
  place(54, 82, U, "poison-field"); place(53, 83, U, "poison-field");
  place(75, 20, U, "energy-field"); place(76, 20, U, "energy-field");
  // the crypt's furnishings
  for (let x = 65; x <= 77; x += 4) for (let y = 14; y <= 38; y += 6) place(x, y, U, "tombstone");
  for (const [x, y] of [[64, 13], [78, 13], [64, 39], [78, 39]]) place(x, y, U, "candle-lit");
  for (const [x, y] of [[66, 95], [71, 97], [62, 100], [73, 105]]) place(x, y, U, "web");
  for (const [x, y] of [[60, 103], [74, 98]]) place(x, y, U, "bones");
  for (const [x, y] of [[49, 17], [50, 17]]) place(x, y, U, "crate");
  // the rat king's plates at home +- 4 on one row
  place(RAT_KING_HOME.x - 4, RAT_KING_HOME.y, U, "pressure-plate");
  place(RAT_KING_HOME.x + 4, RAT_KING_HOME.y, U, "pressure-plate");
  for (const [x, y] of [[5, 26], [15, 26], [5, 34], [15, 34]]) place(x, y, U, "bones");
  // the teleport back to town from the deepest room
  m.item(79, 107, U, "pack-full-world-magic_b", { destination: { x: 41, y: 31, z: 7 } });
  place(77, 105, U, "chest");

  // ------------------------------------------------------------ spawns, harder with distance
  const S = (x, y, z, kind, radius = 2) => m.spawn(x, y, z, kind, radius);
  // surface
  for (const [x, y] of [[12, 55], [20, 66], [30, 58], [8, 70], [26, 70], [16, 52]]) S(x, y, Z, "rat");
  for (const [x, y] of [[68, 46], [74, 52], [78, 58], [70, 58], [76, 44], [66, 52]]) S(x, y, Z, "wolf", 3);
  for (const [x, y] of [[56, 86], [64, 90], [60, 80], [68, 84], [58, 92], [66, 94]]) S(x, y, Z, "goblin");
  for (const [x, y] of [[8, 94], [14, 100], [4, 86]]) S(x, y, Z, "spider");
  for (const [x, y] of [[32, 106], [38, 109], [45, 106]]) S(x, y, Z, "skeleton");
  for (const [x, y] of [[78, 100], [74, 106]]) S(x, y, Z, "bat", 3);
  // sewer and caves
  for (const [x, y] of [[18, 30], [22, 34], [20, 38], [24, 36], [21, 46], [21, 50]]) S(x, y, U, "rat");
  m.spawn(RAT_KING_HOME.x, RAT_KING_HOME.y, U, "rat_king", 0);
  for (const [x, y] of [[40, 57], [50, 63], [30, 52], [15, 60], [20, 64]]) S(x, y, U, "bat", 3);
  for (const [x, y] of [[60, 62], [70, 62], [64, 70], [25, 78], [35, 82]]) S(x, y, U, "spider");
  for (const [x, y] of [[52, 86], [58, 84], [30, 76]]) S(x, y, U, "goblin");
  for (const [x, y] of [[66, 16], [74, 24], [68, 32], [76, 36], [72, 28], [70, 46]]) S(x, y, U, "skeleton");
  m.spawn(GIANT_SPIDER_HOME.x, GIANT_SPIDER_HOME.y, U, "giant_spider", 0);

  // a spawn stands on bare floor
  for (const s of m.spawns) { const t = m.get(s.x, s.y, s.z); if (t?.items && !t.items.some((i) => typeof i === "object" && i.wall)) delete t.items; }
  m.start = { ...START };
  return m;
}
