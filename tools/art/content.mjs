// Draws every sprite into the atlas and writes the art catalog that names them.
import { AtlasBuilder } from "./atlas.mjs";
import * as W from "./world.mjs";
import { ITEM_ICONS, KIT, bloodSprites, sackTint } from "./items.mjs";
import { CLASSES, portraitSprite } from "./portraits.mjs";
import { FAMILIES, DIRS8, ball, impact, burn, spark, ONE_OFF_NAMES, oneOff } from "./fx.mjs";
import { outfitFrame, giantSpider } from "./creatures.mjs";
import { borderTables } from "./borders.mjs";
import { TOKENS } from "./tokens.mjs";

export const SOURCE = "pack_tiny_dungeon";
export const NOTE = "Drawn by tools/build-atlas.mjs from a fixed seed; run `node tools/build-atlas.mjs` to rebuild.";
const FLAME_COLOR = 0xffb020;
const LIQUID_MS = 380;
const FX_MS = 100;
const LETTERS = "abcdefghijklmnopqrstuvwxyz";

const GROUNDS = [
  // key, brush identity, z, variants, label
  ["grass", "grass", 3000, 4, "Grama"],
  ["dirt", "dirt", 1200, 3, "Terra"],
  ["cobblestone", "cobblestone", 100, 3, "Calçamento"],
  ["stone", "stone floor", 7500, 3, "Piso de pedra"],
  ["wood", "wooden floor", 7505, 4, "Piso de madeira"],
  ["carpet", "carpet", 8000, 3, "Tapete"],
  ["cave", "cave", 2000, 3, "Caverna"],
  ["sand", "sand", 1100, 2, "Areia"],
  ["snow", "snow", 1150, 2, "Neve"],
  ["gravel", "gravel", 1050, 2, "Cascalho"],
];
const LIQUID_DEFS = [
  // key, brush identity, z, animated, blocking, label
  ["water", "sea", 6000, true, true, "Água"],
  ["lava", "lava", 150, true, true, "Lava"],
  ["acid", "acid", 120, true, true, "Ácido"],
  ["mud", "mud", 1200, false, false, "Lama"],
  ["murky", "murky", 115, false, true, "Água turva"],
  ["swamp", "swamp", 4000, true, false, "Pântano"],
];
const ROOF_LABELS = { "roof-red": "Telhado vermelho", "roof-slate": "Telhado de ardósia", "roof-thatch": "Telhado de palha", "roof-moss": "Telhado de musgo" };
const WALL_LABELS = { stone: "Parede de pedra", cave: "Parede da caverna", crypt: "Parede da cripta", sewer: "Parede do esgoto" };

export function buildContent() {
  const A = new AtlasBuilder();
  const catalog = { source: SOURCE, grounds: {}, walls: {}, doodads: {}, creatures: {}, hidden: [], groundMigrations: {} };
  const G = catalog.grounds, D = catalog.doodads;

  // ---- semantic grounds with their variants
  const textures = {};
  for (const [key, vesk, z, n, label] of GROUNDS) {
    const ids = [];
    for (let v = 0; v < n; v++) {
      const tex = W.TEXTURES[key](v);
      if (v === 0) textures[key] = tex;
      ids.push(A.single(`td_world_floor_${key}_${LETTERS[v]}`, tex));
    }
    G[key] = { vesk, z, items: ids, friends: [], borders: [], label };
  }
  // outer borders of grass and dirt onto every lower terrain
  const rims = { grass: [63, 120, 52, 255], dirt: [122, 86, 52, 255] };
  for (const key of ["grass", "dirt"]) {
    const edges = {};
    for (const e of W.EDGE_NAMES) edges[e] = A.single(`td_world_border_${key}_${e}`, W.outerEdge(textures[key], e, rims[key]));
    G[key].borders.push({ outer: true, to: "all", edges });
  }

  // ---- liquids: friends of each other, an inner north shore against everything else
  const liquidVesks = LIQUID_DEFS.map((l) => l[1]);
  for (const [key, vesk, z, animated, blocking, label] of LIQUID_DEFS) {
    const pal = W.LIQUIDS[key].pal;
    let items, extra = {};
    if (animated) {
      items = A.anim(`td_world_${key}`, [0, 1, 2, 3].map((p) => W.liquid(key, p)), LIQUID_MS);
      extra = { anim: true, frameMs: LIQUID_MS };
    } else {
      items = [0, 1].map((v) => A.single(`td_world_${key}_${LETTERS[v]}`, W.liquid(key, v * 2)));
    }
    const shore = A.single(`td_world_${key}_edge_n`, W.shoreNorth(pal));
    G[key] = {
      vesk, z, items, ...extra, friends: liquidVesks.filter((v) => v !== vesk),
      borders: [{ outer: false, to: "all", edges: { n: shore } }], label,
    };
    if (blocking) G[key].blocking = true;
  }

  // ---- roofs: one brush identity, an eave against everything and against emptiness
  for (const [key, pal] of Object.entries(W.ROOFS)) {
    const name = key.replace("roof-", "");
    const ids = [A.single(`td_world_roof_${name}_a`, W.roof(pal, name === "thatch"))];
    const eave = A.single(`td_world_roof_${name}_edge_s`, W.eaveSouth(pal));
    G[key] = {
      vesk: "house roof", z: 9000, items: ids, friends: [], blocking: true,
      borders: [{ outer: false, to: "all", edges: { s: eave } }, { outer: false, to: "none", edges: { s: eave } }],
      label: ROOF_LABELS[key],
    };
  }

  // ---- curated pack floors: same terrain identity as their semantic twin
  const packFloor = (key, twin, sprite, label) => {
    const t = G[twin];
    G[key] = { vesk: t.vesk, z: t.z, items: [sprite], friends: [], borders: structuredClone(t.borders), label };
  };
  const grassPath = W.TEXTURES.grass(1).copy();
  // a worn track down the middle, ragged at its sides, continuing across tiles north and south
  for (let y = 0; y < 16; y++) {
    const half = 2.5 + Math.sin((2 * Math.PI * y) / 16) * 0.8;
    for (let x = 0; x < 16; x++) if (Math.abs(x + 0.5 - 8) < half) grassPath.set(x, y, W.TEXTURES.dirt(0).get(x, y));
  }
  packFloor("pack-floor-grass-a", "grass", "td_world_floor_grass_a", "Chão de grama");
  packFloor("pack-floor-grass-path", "grass", A.single("td_world_floor_grass_path", grassPath), "Trilha na grama");
  packFloor("pack-floor-dirt-a", "dirt", "td_world_floor_dirt_a", "Chão de terra");
  packFloor("pack-floor-cobble-a", "cobblestone", "td_world_floor_cobblestone_a", "Chão de calçamento");
  packFloor("pack-floor-cobble-a-119", "cobblestone", "td_world_floor_cobblestone_b", "Chão de calçamento gasto");
  packFloor("pack-floor-cobble-b", "cobblestone", "td_world_floor_cobblestone_c", "Chão de calçamento rachado");
  packFloor("pack-floor-wood-a", "wood", "td_world_floor_wood_a", "Chão de madeira");

  // ---- floor-change pieces (grounds that rest on a base ground)
  const stoneTex = W.TEXTURES.stone(0), dirtTex = W.TEXTURES.dirt(0), cobbleTex = W.TEXTURES.cobblestone(0), woodTex = W.TEXTURES.wood(0);
  const piece = (key, entry, kind) => { G[key] = entry; catalog.groundMigrations[key] = kind; };
  piece("stairs-up", { items: [A.single("td_world_stairs_up", W.stairs(stoneTex, true))], baseGround: "stone", label: "Escada ↑" }, "transition");
  piece("stairs-down", { items: [A.single("td_world_stairs_down", W.stairs(stoneTex, false))], baseGround: "stone", label: "Escada ↓" }, "transition");
  piece("hole", { items: [A.single("td_world_hole", W.pit(dirtTex, 5, false))], baseGround: "dirt", label: "Buraco" }, "transition");
  const holeOpen = A.single("td_world_floor_dirt_hole_open", W.pit(dirtTex, 5.5, false));
  piece("pack-floor-dirt-hole", {
    items: [A.single("td_world_floor_dirt_hole", W.pit(dirtTex, 5.5, true))], appearanceOpen: holeOpen,
    action: "down", stepOpen: true, baseGround: "pack-floor-dirt-a", label: "Buraco coberto",
  }, "state");
  piece("pack-floor-dirt-hole-hole-down", { items: [holeOpen], action: "down", baseGround: "pack-floor-dirt-a", label: "Buraco aberto" }, "transition");
  piece("pack-floor-pit", { items: [A.single("td_world_floor_pit", W.pit(dirtTex, 6.5, false))], action: "down", baseGround: "pack-floor-dirt-a", label: "Fosso" }, "transition");
  piece("pack-floor-dirt-pit-edge", { items: [A.single("td_world_floor_dirt_pit_edge", W.pitEdge(dirtTex, false))], baseGround: "pack-floor-dirt-a", label: "Beira do fosso" }, "edge");
  piece("pack-floor-dirt-pit-edge-2", { items: [A.single("td_world_floor_dirt_pit_edge_2", W.pitEdge(dirtTex, true))], baseGround: "pack-floor-dirt-a", label: "Beira do fosso 2" }, "edge");
  piece("pack-floor-cobble-drain", {
    items: [A.single("td_world_floor_cobble_drain", W.drain(cobbleTex))], action: "down", useOnly: true,
    baseGround: "pack-floor-cobble-a", label: "Bueiro",
  }, "state");
  piece("pack-trapdoor-closed", {
    items: [A.single("td_world_trapdoor_closed", W.trapdoor(woodTex, false))],
    appearanceOpen: A.single("td_world_trapdoor_open", W.trapdoor(woodTex, true)),
    action: "down", stepOpen: true, baseGround: "pack-floor-wood-a", label: "Alçapão",
  }, "state");
  for (const [type, base, senses] of [["stone", "stone", ["up", "down"]], ["cave", "cave", ["up", "down"]], ["crypt", "stone", ["up"]]]) {
    for (const s of senses) {
      const sprite = A.single(`td_world_wall_${type}_stair_${s}`, W.wallStairs(type, s === "up"));
      const label = `Escada de ${type === "stone" ? "pedra" : type === "cave" ? "caverna" : "cripta"} ${s === "up" ? "↑" : "↓"}`;
      piece(`pack-wall-${type}-stair-${s}`, { items: [sprite], action: s, baseGround: base, label }, "transition");
      piece(`pack-wall-${type}-stair-${s}-stairs-${s}`, { items: [sprite], action: s, baseGround: base, label: `${label} (degraus)` }, "transition");
    }
  }

  // ---- walls and their twins, plus the pieces used as items
  for (const type of Object.keys(W.WALL_STYLES)) {
    const h = [0, 1, 2].map((v) => A.single(`td_world_wall_${type}_h_${LETTERS[v]}`, W.wallFront(type, v)));
    const v = [0, 1].map((k) => A.single(`td_world_wall_${type}_v_${LETTERS[k]}`, W.wallTop(type, k)));
    const entry = (vesk, label) => ({ vesk, friends: [], horizontal: h[0], vertical: v[0], variants: { horizontal: h, vertical: v }, label });
    catalog.walls[type] = entry(`${type} wall`, WALL_LABELS[type]);
    catalog.walls[`pack-full-wall-${type}`] = entry(`pack-full-wall-${type}`, `${WALL_LABELS[type]} (pacote)`);
  }

  // ---- doodads
  const bottom = (extra = {}) => ({ layer: "bottom", ...extra });
  const doodad = (key, entry) => { D[key] = entry; };
  const simple = (key, label, rule) => {
    const e = { items: [A.single(`td_world_${key.replace(/-/g, "_")}`, W.DOODADS[key]())], label };
    if (rule) e.rule = rule;
    doodad(key, e);
  };
  // keys whose rule comes from the item rules of the map vocabulary
  for (const [key, label] of [
    ["bush", "Arbusto"], ["grass-tuft", "Tufo de grama"], ["flowers", "Flores"], ["bones", "Ossos"], ["mushroom", "Cogumelo"],
    ["small-rocks", "Pedrinhas"], ["web", "Teia"], ["rocks", "Pedras"], ["chest", "Baú"], ["crate", "Caixote"], ["barrel", "Vaso"],
    ["table", "Mesa"], ["bed", "Cama"], ["bookshelf", "Estante"], ["statue", "Estátua"], ["sign", "Placa"], ["tombstone", "Lápide"],
  ]) simple(key, label);
  const chairs = ["e", "s", "w", "n"].map((d) => A.single(`td_world_chair_${d}`, W.chair(d)));
  doodad("chair", { items: [chairs[0]], directions: chairs, label: "Cadeira" });
  const animItem = (key, draw, ms) => A.anim(`td_world_${key.replace(/-/g, "_")}`, [0, 1, 2, 3].map(draw), ms);
  doodad("campfire", { items: [animItem("campfire", W.campfire, 150)[0]], label: "Fogueira" });
  doodad("torch-lit", { items: [animItem("torch-lit", W.torch, 150)[0]], label: "Tocha" });
  doodad("candle-lit", { items: [animItem("candle-lit", W.candles, 200)[0]], label: "Velas" });
  doodad("pack-full-item-rope", { items: [A.single("td_world_rope_spot", W.DOODADS["pack-full-item-rope"]())], label: "Corda" });
  // doors: closed art, open art; a closed door blocks
  const doorH = A.single("td_world_door_wood_h", W.door(false, false));
  const doorHOpen = A.single("td_world_door_wood_h_open", W.door(false, true));
  const doorV = A.single("td_world_door_wood_v", W.door(true, false));
  const doorVOpen = A.single("td_world_door_wood_v_open", W.door(true, true));
  const doorRule = { layer: "top", blocking: true, blockProjectile: true, door: true };
  doodad("door", { items: [doorH], appearanceOpen: doorHOpen, door: true, rule: doorRule, label: "Porta" });
  doodad("door-v", { items: [doorV], appearanceOpen: doorVOpen, door: true, rule: doorRule, label: "Porta (vertical)" });
  doodad("door-open", { items: [doorHOpen], rule: { layer: "top" }, label: "Porta aberta" });
  simple("wall-decoration", "Enfeite de parede", { layer: "top" });
  simple("ladder", "Escada de mão", { layer: "bottom", action: "up", useOnly: true, up: { dx: 0, dy: 0 }, rotate: 0 });
  simple("city-temple", "Templo da cidade", bottom());
  simple("city-portal", "Portal da cidade", bottom());
  const fieldLight = { fire: { intensity: 3, color: FLAME_COLOR }, poison: { intensity: 2, color: 0x9ae040 }, energy: { intensity: 3, color: 0x8ac4ff } };
  for (const [kind, label] of [["fire", "Campo de fogo"], ["poison", "Campo de veneno"], ["energy", "Campo de energia"]]) {
    const ids = animItem(`${kind}-field`, (p) => W.field(kind, p), 160);
    doodad(`${kind}-field`, { items: [ids[0]], rule: bottom({ light: fieldLight[kind] }), label });
  }
  simple("pack-full-world-magic_b", "Teleporte", bottom({ action: "teleport", light: { intensity: 3, color: 0x8ac4ff } }));
  simple("pressure-plate", "Placa de pressão", bottom());
  for (const type of Object.keys(W.WALL_STYLES)) {
    for (const shape of ["h", "v"]) {
      doodad(`pack-wall-${type}-${shape}-a`, {
        items: [`td_world_wall_${type}_${shape}_a`],
        rule: { layer: "top", blocking: true, blockProjectile: true },
        label: `${WALL_LABELS[type]} (${shape === "h" ? "horizontal" : "vertical"})`,
      });
    }
  }
  catalog.hidden.push("door-open");

  // ---- item icons, kit, blood, sack, portraits, effects
  for (const [id, draw] of Object.entries(KIT)) A.single(id, draw());
  for (const [id, draw] of Object.entries(ITEM_ICONS)) A.single(id, draw());
  for (const [id, c] of Object.entries(bloodSprites())) A.single(id, c);
  A.single("td_items_sack_tint", sackTint());
  for (const cls of CLASSES) for (let v = 1; v <= 5; v++) for (const sex of ["m", "f"]) A.single(`td_portrait_${cls}_${v}${sex}`, portraitSprite(cls, v, sex));
  const fx = "tiny_dungeon_fx_";
  for (const [fam, pal] of Object.entries(FAMILIES)) {
    A.single(`${fx}${fam}ball`, ball(pal));
    for (const d of Object.keys(DIRS8)) A.single(`${fx}${fam}ball_${d}`, ball(pal, d));
    A.anim(`${fx}${fam}impact`, [0, 1, 2, 3].map((p) => impact(pal, p)), FX_MS);
    A.anim(`${fx}${fam}burn`, [0, 1, 2, 3].map((p) => burn(pal, p)), FX_MS);
    A.anim(`${fx}${fam}spark`, [0, 1, 2, 3].map((p) => spark(pal, p)), FX_MS);
  }
  for (const name of ONE_OFF_NAMES) A.anim(`${fx}${name}`, [0, 1, 2, 3].map((p) => oneOff(name, p)), FX_MS);

  // ---- outfits: phase-major, then N, E, S, W
  const DIRS = ["n", "e", "s", "w"];
  for (const name of ["knight", "rat", "bat", "wolf", "spider", "skeleton", "goblin", "rat_king"]) {
    const sprites = [];
    for (let p = 0; p < 2; p++) for (const d of DIRS) sprites.push(A.sprite(`td_monsters_${name}_${d}_${p + 1}`, outfitFrame(name, d, p)));
    A.outfit(`td_monsters_${name}`, { patterns: [4, 1], phases: 2, sprites, offsetY: 0 });
  }
  {
    const sprites = [];
    for (let p = 0; p < 4; p++) for (const d of DIRS) sprites.push(A.sprite(`td_monsters_giant_spider_${d}_${p + 1}`, giantSpider(d, p)));
    const dead = DIRS.map((d) => A.sprite(`td_monsters_giant_spider_dead_${d}`, giantSpider(d, 0, true)));
    A.outfit("td_monsters_giant_spider", { patterns: [4, 1], phases: 4, sprites, offsetY: 0, size: [3, 2], anchor: "bottom-center", dead });
  }

  // ---- creatures of the realm
  for (const [key, name, w, h] of [
    ["rat", "Rato", 1, 1], ["bat", "Morcego", 1, 1], ["wolf", "Lobo", 1, 1], ["spider", "Aranha", 1, 1],
    ["skeleton", "Esqueleto", 1, 1], ["goblin", "Goblin", 1, 1], ["giant_spider", "Aranha Gigante", 3, 2], ["rat_king", "Rato Rei", 1, 1],
  ]) catalog.creatures[key] = { name, outfit: `td_monsters_${key}`, w, h, label: name };

  const assets = {
    catalog,
    order: {
      grounds: Object.keys(catalog.grounds),
      walls: Object.keys(catalog.walls),
      doodads: Object.keys(catalog.doodads),
      creatures: Object.keys(catalog.creatures),
    },
    borderTables: borderTables(),
    tokens: tokensFor(catalog),
  };
  return { atlas: A, assets };
}

// The label dictionary: every token of our keys must have a word (possibly empty).
function tokensFor(catalog) {
  const keys = [
    ...Object.keys(catalog.grounds), ...Object.keys(catalog.walls), ...Object.keys(catalog.doodads), ...Object.keys(catalog.creatures),
  ];
  const missing = new Set();
  for (const key of keys) {
    for (const t of key.toLowerCase().split(/[-_]/)) {
      if (!t || ["pack", "raw", "full"].includes(t) || /^\d+$/.test(t)) continue;
      if (!(t in TOKENS)) missing.add(t);
    }
  }
  if (missing.size) throw new Error(`tokens without a word: ${[...missing].join(", ")}`);
  return Object.fromEntries(Object.keys(TOKENS).sort().map((k) => [k, TOKENS[k]]));
}
