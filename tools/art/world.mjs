// World art: grounds (tiling at period 16), their borders, walls and doodads.
import { Canvas, hash2, mix, shade, withAlpha, rng } from "./canvas.mjs";
import { P } from "./palette.mjs";

const S = 16;
const wrap = (v) => ((v % S) + S) % S;

function tile(fn) {
  const c = new Canvas(S, S);
  for (let y = 0; y < S; y++) for (let x = 0; x < S; x++) c.set(x, y, fn(x, y));
  return c;
}

// Weighted pick of a palette shade from position noise.
function speckle(pal, x, y, seed, weights = [0.08, 0.62, 0.26, 0.04]) {
  const h = hash2(x, y, seed);
  let acc = 0;
  for (let i = 0; i < pal.length; i++) {
    acc += weights[i];
    if (h < acc) return pal[i];
  }
  return pal[pal.length - 1];
}

// ---------------------------------------------------------------- grounds

export const TEXTURES = {
  grass(v) {
    // soft 2 x 2 clumps with a little per-pixel grain; every feature stays inside the tile
    const base = tile((x, y) => {
      const clump = hash2(x >> 1, y >> 1, 11 + v);
      const grain = hash2(x, y, 12 + v);
      const tone = clump < 0.45 ? 1 : clump < 0.92 ? 2 : 0;
      if (grain < 0.12) return P.grass[Math.max(0, tone - 1)];
      if (grain > 0.95) return P.grass[Math.min(3, tone + 1)];
      return P.grass[tone];
    });
    const r = rng(100 + v);
    // blade tufts: a dark root and two light tips
    for (let n = 0; n < 3 + v; n++) {
      const x = r.range(2, 13), y = r.range(3, 14);
      base.set(x, y, P.grass[0]); base.set(x - 1, y - 1, P.grass[3]); base.set(x + 1, y - 1, P.grass[3]); base.set(x, y - 2, P.grass[3]);
    }
    if (v === 2) { base.set(5, 6, P.bone); base.set(11, 11, P.gold[2]); }
    if (v === 3) { base.set(9, 4, P.red[3]); base.set(4, 12, P.bone); }
    return base;
  },
  dirt(v) {
    const base = tile((x, y) => speckle(P.dirt, x, y, 21 + v, [0.12, 0.6, 0.24, 0.04]));
    const r = rng(200 + v);
    for (let n = 0; n < 3 + v; n++) {
      const x = r.range(1, 13), y = r.range(1, 13);
      base.set(x, y, P.dirt[3]); base.set(x + 1, y, P.dirt[2]); base.set(x, y + 1, P.dirt[0]); base.set(x + 1, y + 1, P.dirt[0]);
    }
    return base;
  },
  cobblestone(v) {
    return bricks(P.cobble, [[0, 5, 11], [3, 8, 13], [1, 6, 11], [4, 9, 14]], 31 + v, v);
  },
  stone(v) {
    const pal = P.stone;
    const c = tile((x, y) => {
      const gx = x % 8 === 0, gy = y % 8 === 0;
      if (gx || gy) return pal[0];
      const slab = (Math.floor(x / 8) + Math.floor(y / 8) * 2 + v) % 3;
      const b = slab === 0 ? pal[2] : slab === 1 ? pal[1] : mix(pal[1], pal[2], 0.5);
      const lx = x % 8, ly = y % 8;
      if (lx === 1 || ly === 1) return shade(b, 0.12);
      if (lx === 7 || ly === 7) return shade(b, -0.12);
      return hash2(x, y, 41 + v) < 0.1 ? shade(b, -0.08) : b;
    });
    if (v === 1) { c.set(4, 4, P.stone[0]); c.set(5, 5, P.stone[0]); c.set(5, 4, P.stone[0]); }
    if (v === 2) { c.line(10, 10, 13, 13, P.stone[0]); }
    return c;
  },
  wood(v) {
    const pal = P.wood;
    const seams = [[3, 11], [7, 15], [1, 9], [5, 13]];
    return tile((x, y) => {
      const row = Math.floor(y / 4), ly = y % 4;
      if (ly === 3) return pal[0];
      const cut = seams[(row + v) % 4];
      if (cut.includes(x)) return pal[0];
      const grain = hash2(x >> 2, y, 51 + v) < 0.3 ? pal[1] : pal[2];
      if (ly === 0) return shade(grain, 0.1);
      return hash2(x, y, 52 + v) < 0.06 ? pal[3] : grain;
    });
  },
  carpet(v) {
    const pal = P.carpet;
    return tile((x, y) => {
      const dx = Math.abs(wrap(x) - 7.5), dy = Math.abs(wrap(y) - 7.5);
      const d = Math.floor(dx + dy);
      if (d === 6) return pal[3];
      if (d === 2 && v === 1) return pal[3];
      if (d < 2) return v === 2 ? pal[3] : pal[0];
      return hash2(x, y, 61 + v) < 0.12 ? pal[1] : pal[2];
    });
  },
  cave(v) {
    const c = tile((x, y) => speckle(P.cave, x, y, 71 + v, [0.15, 0.55, 0.25, 0.05]));
    const r = rng(700 + v);
    for (let n = 0; n < 3; n++) {
      const x = r.range(2, 12), y = r.range(2, 12);
      c.set(x, y, P.cave[3]); c.set(x + 1, y, P.cave[2]); c.set(x, y + 1, P.cave[0]); c.set(x + 1, y + 1, P.cave[0]);
    }
    return c;
  },
  sand(v) {
    const c = tile((x, y) => speckle(P.sand, x, y, 81 + v, [0.06, 0.5, 0.38, 0.06]));
    for (let x = 0; x < S; x++) {
      const y = wrap(Math.round(4 + v * 6 + 1.5 * Math.sin((2 * Math.PI * x) / 16)));
      c.set(x, y, P.sand[0]);
    }
    return c;
  },
  snow(v) {
    const c = tile((x, y) => speckle(P.snow, x, y, 91 + v, [0.04, 0.3, 0.56, 0.1]));
    if (v === 1) { c.set(6, 9, P.snow[0]); c.set(7, 9, P.snow[0]); }
    return c;
  },
  gravel(v) {
    const c = tile((x, y) => speckle(P.gravel, x, y, 95 + v, [0.2, 0.4, 0.3, 0.1]));
    const r = rng(950 + v);
    for (let n = 0; n < 5; n++) {
      const x = r.range(1, 13), y = r.range(1, 13);
      c.set(x, y, P.gravel[3]); c.set(x + 1, y + 1, P.gravel[0]);
    }
    return c;
  },
};

// Running-bond stones: each row lists its vertical grout columns (wrapping at 16).
function bricks(pal, rows, seed, v) {
  const rowH = S / rows.length;
  const c = new Canvas(S, S);
  for (let y = 0; y < S; y++) {
    const row = Math.floor(y / rowH), ly = y % rowH;
    const cuts = rows[row];
    for (let x = 0; x < S; x++) {
      if (ly === rowH - 1 || cuts.includes(x)) { c.set(x, y, pal[0]); continue; }
      // which stone of the row: index of the last cut at or before x, wrapping
      let k = cuts.length - 1;
      for (let i = 0; i < cuts.length; i++) if (cuts[i] <= x) k = i;
      const tone = hash2(row, k, seed) < 0.35 ? pal[1] : hash2(row, k, seed + 1) < 0.8 ? pal[2] : pal[3];
      let col = tone;
      if (ly === 0) col = shade(tone, 0.14);
      else if (ly === rowH - 2) col = shade(tone, -0.14);
      if (cuts.includes(wrap(x - 1)) && ly < rowH - 1) col = shade(col, 0.08);
      c.set(x, y, col);
    }
  }
  if (v === 1) { c.set(9, 6, P.grass[2]); c.set(10, 6, P.grass[1]); }
  if (v === 2) { c.set(13, 2, P.cobble[0]); c.set(12, 1, P.cobble[0]); }
  return c;
}

// Liquids: phase p of 4 shifts the highlights by 4 px, so each cycle tiles at period 16.
export const LIQUIDS = {
  water: { pal: P.water, seed: 1 },
  lava: { pal: P.lava, seed: 2 },
  acid: { pal: P.acid, seed: 3 },
  mud: { pal: P.mud, seed: 4 },
  murky: { pal: P.murky, seed: 5 },
  swamp: { pal: P.swamp, seed: 6 },
};

export function liquid(name, phase) {
  const { pal, seed } = LIQUIDS[name];
  // two wave trains at integer frequencies per 16 px, so every frame tiles; four frames make one cycle
  const TAU = 2 * Math.PI;
  const c = tile((x, y) => {
    const w1 = Math.sin((TAU * (x + phase * 4)) / 16 + (TAU * y) / 8);
    const w2 = Math.sin((TAU * (2 * x - y)) / 16 - (TAU * phase) / 4);
    const w = w1 * 0.65 + w2 * 0.35;
    if (w > 0.8 && hash2(x, y, seed) < 0.7) return pal[3];
    if (w > 0.42) return pal[2];
    if (w < -0.62) return pal[0];
    return hash2(x, y, seed) < 0.05 ? pal[2] : pal[1];
  });
  if (name === "lava") {
    // slow crust blobs
    const crust = [[3, 4], [11, 10], [7, 13]];
    for (const [cx, cy] of crust) {
      const ox = (cx + phase) % S;
      c.set(ox, cy, P.lava[0]); c.set((ox + 1) % S, cy, P.lava[0]); c.set(ox, (cy + 1) % S, P.lava[0]);
    }
  }
  if (name === "swamp" || name === "murky") {
    const r = rng(seed * 31);
    for (let n = 0; n < 3; n++) {
      const x = r.range(2, 12), y = r.range(2, 12);
      c.set(x, y, P.leaf[2]); c.set(x + 1, y, P.leaf[1]);
    }
  }
  if (name === "acid" && phase % 2 === 0) { c.set(4 + phase, 6, P.acid[3]); c.set(12 - phase, 11, P.acid[3]); }
  return c;
}

export const ROOFS = {
  "roof-red": P.roofRed,
  "roof-slate": P.roofSlate,
  "roof-thatch": P.roofThatch,
  "roof-moss": P.roofMoss,
};

export function roof(pal, thatch) {
  return tile((x, y) => {
    const row = Math.floor(y / 4), ly = y % 4;
    if (thatch) {
      if (ly === 3) return pal[0];
      return hash2(x, y, 7) < 0.3 ? pal[1] : (x + row) % 3 === 0 ? pal[3] : pal[2];
    }
    const off = row % 2 === 0 ? 0 : 4;
    if (ly === 3) return pal[0];
    if ((x + off) % 8 === 0) return pal[0];
    if (ly === 0) return pal[3];
    return ly === 2 ? pal[1] : pal[2];
  });
}

// Border strip shapes: depth profiles are periodic so neighbouring border tiles meet.
const depth = (t, phase) => 4 + Math.round(Math.sin((2 * Math.PI * (t + phase)) / 8));

const EDGE_TESTS = {
  n: (x, y) => y < depth(x, 0),
  s: (x, y) => y >= S - depth(x, 3),
  w: (x, y) => x < depth(y, 5),
  e: (x, y) => x >= S - depth(y, 2),
  cnw: (x, y) => x < 5 && y < 5 && x + y < 6,
  cne: (x, y) => x > 10 && y < 5 && (15 - x) + y < 6,
  csw: (x, y) => x < 5 && y > 10 && x + (15 - y) < 6,
  cse: (x, y) => x > 10 && y > 10 && (15 - x) + (15 - y) < 6,
};
EDGE_TESTS.dnw = (x, y) => EDGE_TESTS.n(x, y) || EDGE_TESTS.w(x, y);
EDGE_TESTS.dne = (x, y) => EDGE_TESTS.n(x, y) || EDGE_TESTS.e(x, y);
EDGE_TESTS.dse = (x, y) => EDGE_TESTS.s(x, y) || EDGE_TESTS.e(x, y);
EDGE_TESTS.dsw = (x, y) => EDGE_TESTS.s(x, y) || EDGE_TESTS.w(x, y);
export const EDGE_NAMES = ["n", "e", "s", "w", "cnw", "cne", "csw", "cse", "dnw", "dne", "dse", "dsw"];

// An outer border: the terrain's own texture where the test holds, a soft shadow just outside it.
export function outerEdge(texture, edge, lip) {
  const test = EDGE_TESTS[edge];
  const c = new Canvas(S, S);
  for (let y = 0; y < S; y++) {
    for (let x = 0; x < S; x++) {
      if (test(x, y)) c.set(x, y, texture.get(x, y));
    }
  }
  // lip on the terrain's rim, then a shadow just outside it
  const rim = [], out = [];
  for (let y = 0; y < S; y++) {
    for (let x = 0; x < S; x++) {
      const inside = test(x, y);
      const n4 = [[x - 1, y], [x + 1, y], [x, y - 1], [x, y + 1]].filter(([a, b]) => a >= 0 && b >= 0 && a < S && b < S);
      if (inside && n4.some(([a, b]) => !test(a, b))) rim.push([x, y]);
      if (!inside && n4.some(([a, b]) => test(a, b))) out.push([x, y]);
    }
  }
  for (const [x, y] of rim) c.set(x, y, lip);
  for (const [x, y] of out) c.set(x, y, withAlpha(P.ink, 70));
  return c;
}

// Inner "n" edge of a liquid: a bank shadow and a foam line along the top.
export function shoreNorth(pal) {
  const c = new Canvas(S, S);
  for (let x = 0; x < S; x++) {
    const d = 2 + (Math.sin((2 * Math.PI * x) / 8) > 0.3 ? 1 : 0);
    for (let y = 0; y < d; y++) c.set(x, y, withAlpha(P.ink, 120));
    c.set(x, d, withAlpha(pal[3], 200));
  }
  return c;
}

// Inner "s" edge of a roof: the eave with its shadow.
export function eaveSouth(pal) {
  const c = new Canvas(S, S);
  c.rect(0, 12, S, 2, pal[3]);
  c.rect(0, 14, S, 1, pal[0]);
  c.rect(0, 15, S, 1, withAlpha(P.ink, 110));
  for (let x = 1; x < S; x += 4) c.set(x, 13, pal[1]);
  return c;
}

// ---------------------------------------------------------------- walls

export const WALL_STYLES = {
  stone: { pal: P.stone, cap: P.cobble, rows: [[0, 7], [3, 11], [0, 7]] },
  cave: { pal: P.cave, cap: P.cave, rough: true },
  crypt: { pal: P.crypt, cap: P.crypt, rows: [[0, 8], [4, 12], [0, 8]] },
  sewer: { pal: P.sewer, cap: P.cobble, rows: [[0, 6, 11], [3, 9, 14], [0, 6, 11]] },
};

// Front face: a 4-px cap, then the face down to the tile's bottom.
export function wallFront(type, v) {
  const st = WALL_STYLES[type];
  const pal = st.pal;
  const c = new Canvas(S, S);
  for (let y = 0; y < S; y++) {
    for (let x = 0; x < S; x++) {
      let col;
      if (y < 4) {
        col = y === 0 ? st.cap[3] : y === 3 ? st.cap[0] : hash2(x, y, 3 + v) < 0.3 ? st.cap[1] : st.cap[2];
      } else if (st.rough) {
        const h = hash2(x >> 1, y >> 1, 9 + v);
        col = h < 0.25 ? pal[0] : h < 0.7 ? pal[1] : pal[2];
        if (y === 4) col = pal[0];
      } else {
        const fy = y - 4, row = Math.floor(fy / 4), ly = fy % 4;
        const cuts = st.rows[row];
        if (ly === 3 || cuts.includes(x)) col = pal[0];
        else {
          const tone = hash2(row, cuts.filter((k) => k <= x).length, 5 + v) < 0.5 ? pal[1] : pal[2];
          col = ly === 0 ? shade(tone, 0.12) : tone;
        }
      }
      c.set(x, y, col);
    }
  }
  if (v === 1) { c.line(9, 6, 11, 10, pal[0]); c.set(12, 10, pal[0]); }
  if (v === 2) {
    const moss = type === "sewer" ? P.toxic : P.leaf;
    for (let x = 2; x < 7; x++) c.set(x, 4 + (x % 2), moss[2]);
    c.set(3, 6, moss[1]);
  }
  if (type === "crypt" && v === 0) { c.set(7, 9, P.bone); c.set(8, 9, P.bone); c.set(7, 10, P.boneDark); c.set(8, 10, P.boneDark); }
  if (type === "sewer" && v === 0) { c.set(5, 14, P.toxic[2]); c.set(5, 15, P.toxic[1]); }
  return c;
}

// Top view: the wall's cap seen from above.
export function wallTop(type, v) {
  const st = WALL_STYLES[type];
  const cap = st.cap;
  return tile((x, y) => {
    if (x === 0 || x === 15) return cap[0];
    if (x === 1) return cap[3];
    if (x === 14) return cap[1];
    const h = hash2(x, y >> (st.rough ? 1 : 2), 13 + v);
    if (!st.rough && y % 8 === 7) return cap[0];
    return h < 0.3 ? cap[1] : h < 0.9 ? cap[2] : cap[3];
  });
}

// ---------------------------------------------------------------- doodads

function sprite(draw, opts = {}) {
  const c = new Canvas(S, S);
  draw(c);
  if (opts.outline !== false) c.outline(P.ink);
  return c;
}

export const DOODADS = {
  bush: () => sprite((c) => {
    c.ellipse(8, 10, 6, 4.5, P.leaf[1]);
    c.ellipse(6, 8, 3.5, 3, P.leaf[2]);
    c.ellipse(10.5, 8.5, 3, 2.5, P.leaf[2]);
    c.set(5, 7, P.leaf[3]); c.set(10, 7, P.leaf[3]); c.set(8, 10, P.leaf[3]);
    c.rect(3, 13, 10, 1, P.leaf[0]);
  }),
  "grass-tuft": () => sprite((c) => {
    for (const [x, h] of [[5, 5], [7, 7], [9, 6], [11, 4], [6, 3]]) {
      c.line(x, 14, x + (x % 2 ? 1 : -1), 14 - h, x % 3 ? P.leaf[2] : P.leaf[3]);
    }
  }),
  flowers: () => sprite((c) => {
    for (const [x, y, col] of [[4, 9, P.red[2]], [9, 7, P.gold[3]], [12, 11, P.violet[3]], [6, 12, P.white]]) {
      c.line(x, y + 1, x, y + 3, P.leaf[1]);
      c.set(x, y, col); c.set(x - 1, y, col); c.set(x + 1, y, col); c.set(x, y - 1, col);
      c.set(x, y, P.gold[2]);
    }
  }),
  bones: () => sprite((c) => {
    c.line(3, 11, 11, 7, P.bone); c.set(3, 10, P.bone); c.set(2, 11, P.bone); c.set(11, 6, P.bone); c.set(12, 7, P.bone);
    c.line(5, 7, 12, 12, P.boneDark); c.set(4, 7, P.bone); c.set(12, 13, P.bone);
    c.ellipse(7, 11.5, 2, 1.6, P.bone); c.set(6, 11, P.ink); c.set(8, 11, P.ink);
  }),
  mushroom: () => sprite((c) => {
    c.rect(7, 9, 2, 5, P.bone);
    c.ellipse(8, 8, 5, 3, P.red[2]);
    c.rect(3, 9, 10, 1, P.red[1]);
    c.set(6, 6, P.white); c.set(10, 7, P.white); c.set(8, 5, P.white);
  }),
  "small-rocks": () => sprite((c) => {
    c.ellipse(5, 11, 2.5, 2, P.gravel[2]); c.set(4, 10, P.gravel[3]);
    c.ellipse(11, 9, 2, 1.5, P.gravel[1]); c.set(10, 8, P.gravel[3]);
    c.ellipse(9, 13, 1.5, 1.2, P.gravel[2]);
  }),
  web: () => sprite((c) => {
    const col = withAlpha(P.white, 200);
    for (let i = 0; i < 8; i++) {
      const a = (i / 8) * Math.PI * 2;
      c.line(8, 8, 8 + Math.cos(a) * 7, 8 + Math.sin(a) * 7, col);
    }
    for (const r of [2.5, 4.5, 6.5]) {
      for (let i = 0; i < 8; i++) {
        const a = (i / 8) * Math.PI * 2, b = ((i + 1) / 8) * Math.PI * 2;
        c.line(8 + Math.cos(a) * r, 8 + Math.sin(a) * r, 8 + Math.cos(b) * r, 8 + Math.sin(b) * r, col);
      }
    }
  }, { outline: false }),
  rocks: () => sprite((c) => {
    c.ellipse(8, 9.5, 6.5, 5, P.gravel[1]);
    c.ellipse(7, 8, 4.5, 3.5, P.gravel[2]);
    c.ellipse(6, 7, 2, 1.5, P.gravel[3]);
    c.line(9, 6, 11, 10, P.gravel[0]);
    c.rect(3, 13, 11, 1, P.gravel[0]);
  }),
  chest: () => sprite((c) => {
    c.rect(2, 6, 12, 8, P.wood[2]);
    c.rect(2, 6, 12, 3, P.wood[3]);
    c.rect(2, 9, 12, 1, P.wood[0]);
    c.rect(2, 6, 1, 8, P.gold[1]); c.rect(13, 6, 1, 8, P.gold[1]);
    c.rect(7, 8, 2, 3, P.gold[2]); c.set(7, 10, P.ink);
  }),
  crate: () => sprite((c) => {
    c.rect(2, 3, 12, 11, P.wood[2]);
    c.frame(2, 3, 12, 11, P.wood[1]);
    c.line(3, 4, 12, 12, P.wood[1]); c.line(3, 12, 12, 4, P.wood[1]);
    c.rect(3, 4, 10, 1, P.wood[3]);
  }),
  barrel: () => sprite((c) => {
    c.ellipse(8, 8.5, 5, 6, P.wood[2]);
    c.rect(3, 5, 10, 1, P.steel[1]); c.rect(3, 11, 10, 1, P.steel[1]);
    c.line(6, 3, 6, 14, P.wood[1]); c.line(10, 3, 10, 14, P.wood[1]);
    c.ellipse(8, 3.5, 3.5, 1.2, P.wood[3]);
  }),
  table: () => sprite((c) => {
    c.rect(1, 5, 14, 5, P.wood[3]);
    c.rect(1, 10, 14, 1, P.wood[1]);
    c.rect(2, 11, 2, 4, P.wood[1]); c.rect(12, 11, 2, 4, P.wood[1]);
    c.rect(2, 6, 12, 1, shade(P.wood[3], 0.15));
  }),
  bed: () => sprite((c) => {
    c.rect(3, 1, 10, 14, P.wood[1]);
    c.rect(4, 2, 8, 12, P.red[2]);
    c.rect(4, 2, 8, 4, P.white);
    c.rect(4, 6, 8, 1, P.red[1]);
    c.rect(4, 9, 8, 1, P.red[3]);
  }),
  bookshelf: () => sprite((c) => {
    c.rect(1, 1, 14, 14, P.wood[1]);
    for (const y of [2, 7]) {
      c.rect(2, y, 12, 4, P.wood[0]);
      let x = 2;
      for (const [w, col] of [[2, P.red[2]], [1, P.blue[2]], [2, P.green[2]], [1, P.gold[2]], [2, P.violet[2]], [2, P.brown[3]], [1, P.red[1]]]) {
        c.rect(x, y + (w === 1 ? 1 : 0), w, 4 - (w === 1 ? 1 : 0), col);
        x += w;
      }
    }
    c.rect(2, 12, 12, 2, P.wood[2]);
  }),
  statue: () => sprite((c) => {
    c.rect(4, 12, 8, 3, P.stone[1]);
    c.rect(6, 5, 4, 7, P.stone[3]);
    c.disc(8, 3.5, 2, P.stone[3]);
    c.rect(4, 6, 2, 4, P.stone[2]); c.rect(10, 6, 2, 4, P.stone[2]);
    c.set(7, 3, P.stone[1]); c.set(9, 3, P.stone[1]);
    c.rect(5, 12, 6, 1, P.stone[2]);
  }),
  sign: () => sprite((c) => {
    c.rect(7, 9, 2, 6, P.wood[1]);
    c.rect(2, 3, 12, 6, P.wood[3]);
    c.rect(2, 8, 12, 1, P.wood[1]);
    c.rect(4, 5, 8, 1, P.wood[0]); c.rect(4, 7, 5, 0.5, P.wood[0]);
  }),
  tombstone: () => sprite((c) => {
    c.rect(4, 5, 8, 9, P.stone[2]);
    c.ellipse(8, 5, 4, 3, P.stone[2]);
    c.rect(7, 5, 2, 6, P.stone[0]); c.rect(5, 7, 6, 2, P.stone[0]);
    c.rect(3, 14, 10, 1, P.dirt[1]);
  }),
  "pressure-plate": () => sprite((c) => {
    c.rect(2, 2, 12, 12, P.stone[1]);
    c.rect(3, 3, 10, 10, P.stone[2]);
    c.rect(3, 3, 10, 1, P.stone[3]);
    c.rect(6, 6, 4, 4, P.gold[1]); c.set(6, 6, P.gold[3]);
  }),
  "wall-decoration": () => sprite((c) => {
    // a hung banner
    c.rect(4, 2, 8, 1, P.wood[1]);
    c.rect(5, 3, 6, 9, P.red[2]);
    c.poly([[5, 12], [11, 12], [8, 15]], P.red[2]);
    c.rect(7, 5, 2, 4, P.gold[2]); c.rect(6, 6, 4, 1, P.gold[2]);
  }),
  "city-temple": () => sprite((c) => {
    // a glowing rune circle on the floor
    c.ellipse(8, 8, 7, 7, withAlpha(P.gold[2], 120));
    c.ellipse(8, 8, 5, 5, withAlpha(P.gold[3], 60));
    c.rect(7, 3, 2, 10, P.gold[3]); c.rect(4, 6, 8, 2, P.gold[3]);
  }, { outline: false }),
  "city-portal": () => sprite((c) => {
    c.ellipse(8, 8, 6, 7, P.void[1]);
    c.ellipse(8, 8, 4, 5, P.void[2]);
    c.ellipse(8, 8, 2, 3, P.void[3]);
  }),
  "pack-full-world-magic_b": () => sprite((c) => {
    c.ellipse(8, 9, 6.5, 5, withAlpha(P.energy[1], 200));
    c.ellipse(8, 9, 4.5, 3.5, P.energy[2]);
    c.ellipse(8, 9, 2, 1.5, P.energy[3]);
    c.set(3, 4, P.energy[3]); c.set(12, 3, P.energy[3]); c.set(8, 2, P.energy[2]);
  }),
  "pack-full-item-rope": () => sprite((c) => {
    // a coil on the ground, its end climbing out of the tile
    c.ellipse(8, 11, 6, 3.5, P.leather[2]);
    c.ellipse(8, 11, 4.2, 2.3, P.leather[1]);
    c.ellipse(8, 11, 2.6, 1.3, P.leather[3]);
    c.ellipse(8, 11, 1.2, 0.6, P.leather[0]);
    c.line(12, 9, 11, 0, P.leather[3]); c.line(13, 9, 12, 0, P.leather[1]);
  }),
  ladder: () => sprite((c) => {
    c.rect(4, 0, 2, 16, P.wood[2]); c.rect(10, 0, 2, 16, P.wood[2]);
    for (let y = 2; y < 16; y += 4) c.rect(6, y, 4, 2, P.wood[3]);
  }),
};

// chair facing four ways: back toward n, e, s, w
export function chair(dir) {
  return sprite((c) => {
    c.rect(4, 6, 8, 6, P.wood[3]);
    c.rect(4, 12, 1, 3, P.wood[1]); c.rect(11, 12, 1, 3, P.wood[1]);
    const back = P.wood[1];
    if (dir === "n") c.rect(4, 1, 8, 5, back);
    if (dir === "s") c.rect(4, 11, 8, 2, back);
    if (dir === "e") c.rect(11, 2, 2, 10, back);
    if (dir === "w") c.rect(3, 2, 2, 10, back);
  });
}

export function door(vertical, open, pal = P.wood) {
  return sprite((c) => {
    if (!vertical) {
      c.rect(0, 0, 16, 3, P.stone[2]);
      c.rect(0, 0, 2, 16, P.stone[1]); c.rect(14, 0, 2, 16, P.stone[1]);
      if (open) {
        c.rect(2, 3, 12, 13, P.ink);
        c.rect(2, 3, 3, 13, pal[1]);
      } else {
        c.rect(2, 3, 12, 13, pal[2]);
        for (let x = 5; x < 14; x += 3) c.rect(x, 3, 1, 13, pal[1]);
        c.rect(2, 6, 12, 1, P.steel[1]); c.rect(2, 12, 12, 1, P.steel[1]);
        c.set(11, 9, P.gold[2]);
      }
    } else {
      c.rect(6, 0, 4, 16, P.stone[1]);
      if (open) {
        c.rect(7, 1, 2, 14, P.ink);
        c.rect(2, 1, 5, 2, pal[2]);
      } else {
        c.rect(6, 1, 4, 14, pal[2]);
        c.rect(6, 4, 4, 1, P.steel[1]); c.rect(6, 11, 4, 1, P.steel[1]);
        c.set(7, 8, P.gold[2]);
      }
    }
  }, { outline: false });
}

// Animated light sources and fields: four phases each.
export function torch(phase) {
  return sprite((c) => {
    c.rect(7, 8, 2, 7, P.wood[1]);
    c.rect(6, 7, 4, 2, P.steel[1]);
    const h = [0, 1, 0, -1][phase];
    c.ellipse(8, 5 - h * 0.5, 2.2, 3 + h * 0.4, P.flame[1]);
    c.ellipse(8, 5.5, 1.3, 2, P.flame[2]);
    c.set(8, 6, P.flame[3]);
    c.set(phase % 2 ? 6 : 10, 2 - (phase % 2), P.flame[2]);
  });
}

export function candles(phase) {
  return sprite((c) => {
    for (const [x, h] of [[4, 6], [8, 8], [12, 5]]) {
      c.rect(x - 1, 15 - h, 2, h, P.bone);
      const f = (phase + x) % 3 === 0 ? 1 : 0;
      c.set(x - 1, 14 - h - f, P.flame[2]); c.set(x - 1, 13 - h - f, P.flame[3]);
    }
  });
}

export function campfire(phase) {
  return sprite((c) => {
    c.line(3, 13, 13, 10, P.wood[1]); c.line(3, 10, 13, 13, P.wood[2]);
    const sway = [0, 1, 0, -1][phase];
    c.poly([[4, 12], [12, 12], [8 + sway, 2 + (phase % 2)]], P.flame[1]);
    c.poly([[6, 12], [10, 12], [8 - sway, 5]], P.flame[2]);
    c.poly([[7, 12], [9, 12], [8, 8]], P.flame[3]);
  });
}

export function field(kind, phase) {
  const pal = kind === "fire" ? P.flame : kind === "poison" ? P.toxic : P.energy;
  const c = new Canvas(S, S);
  const r = rng(kind.length * 7 + phase);
  for (let n = 0; n < 5; n++) {
    const x = 2 + ((n * 5 + phase * 3) % 12), y = 4 + ((n * 7 + phase * 2) % 9);
    if (kind === "energy") {
      c.line(x, y - 3, x + 2, y, pal[2]); c.line(x + 2, y, x, y + 3, pal[3]);
    } else {
      c.ellipse(x, y, 2 + r.int(2), 2.5, pal[1]);
      c.ellipse(x, y + 0.5, 1.2, 1.5, pal[2]);
      c.set(x, y + 1, pal[3]);
    }
  }
  c.outline(withAlpha(pal[0], 160));
  return c;
}

// ---------------------------------------------------------------- floor-change pieces

export function stairs(base, up) {
  const c = base.copy();
  const st = P.stone;
  if (up) {
    // steps rising to the north: each step lighter than the one below it
    c.rect(2, 1, 12, 14, P.ink);
    for (let i = 0; i < 5; i++) {
      const y = 12 - i * 3;
      const face = mix(st[1], st[3], i / 4);
      c.rect(3, y, 10, 2, face);
      c.rect(3, y, 10, 1, shade(face, 0.25));
      c.rect(3, y + 2, 10, 1, st[0]);
    }
    c.rect(2, 1, 1, 14, st[0]); c.rect(13, 1, 1, 14, st[0]);
  } else {
    // steps sinking into the dark: each step darker than the one above it
    c.rect(1, 1, 14, 14, st[0]);
    c.rect(2, 2, 12, 12, P.ink);
    for (let i = 0; i < 4; i++) {
      const y = 2 + i * 3;
      const face = mix(st[2], [10, 8, 12, 255], i / 3.5);
      c.rect(3, y, 10, 2, face);
      c.rect(3, y, 10, 1, shade(face, 0.2));
    }
    c.rect(1, 1, 14, 1, st[3]);
  }
  return c;
}

export function pit(base, size, covered) {
  const c = base.copy();
  if (covered) {
    c.ellipse(8, 8, size, size * 0.85, P.wood[1]);
    c.line(3, 6, 13, 7, P.wood[3]); c.line(3, 9, 13, 10, P.wood[3]);
    c.ellipse(8, 8, size - 1, size * 0.85 - 1, withAlpha(P.leaf[2], 90));
    return c;
  }
  c.ellipse(8, 8, size + 0.8, size * 0.85 + 0.8, P.dirt[0]);
  c.ellipse(8, 8.5, size, size * 0.85, P.ink);
  c.ellipse(8, 9, size - 1.5, size * 0.85 - 1.5, [6, 4, 8, 255]);
  return c;
}

export function pitEdge(base, flip) {
  const c = base.copy();
  for (let x = 0; x < S; x++) {
    const d = 6 + Math.round(Math.sin((2 * Math.PI * x) / 16) * 1.5);
    for (let y = 0; y < d; y++) c.set(flip ? 15 - x : x, y, y === d - 1 ? P.dirt[0] : P.ink);
  }
  return c;
}

export function trapdoor(base, open) {
  const c = base.copy();
  c.rect(3, 3, 10, 10, P.ink);
  if (open) {
    c.rect(4, 4, 8, 8, [8, 6, 10, 255]);
    c.rect(3, 0, 10, 3, P.wood[3]);
    c.rect(3, 2, 10, 1, P.wood[1]);
  } else {
    c.rect(4, 4, 8, 8, P.wood[3]);
    c.rect(4, 7, 8, 1, P.wood[1]); c.rect(4, 10, 8, 1, P.wood[1]);
    c.rect(7, 5, 2, 1, P.steel[2]);
  }
  return c;
}

export function drain(base) {
  const c = base.copy();
  c.rect(3, 3, 10, 10, P.steel[0]);
  for (let x = 4; x < 12; x += 2) c.rect(x, 4, 1, 8, P.ink);
  c.rect(3, 3, 10, 1, P.steel[2]);
  return c;
}

export function wallStairs(type, up) {
  const c = wallTop(type, 0);
  const pal = WALL_STYLES[type].pal;
  if (up) {
    for (let i = 0; i < 4; i++) { c.rect(3, 3 + i * 3, 10, 3, pal[3 - Math.min(i, 2)]); c.rect(3, 5 + i * 3, 10, 1, pal[0]); }
  } else {
    c.rect(3, 3, 10, 11, P.ink);
    for (let i = 0; i < 3; i++) c.rect(3, 3 + i * 3, 10, 2, mix(pal[2], P.ink, i / 3));
  }
  return c;
}
