// The login screen images: backdrop, brand (mark and lettering) and plain frames and icons.
import { Canvas, hash2, mix, withAlpha, rng } from "./canvas.mjs";
import { P } from "./palette.mjs";

// 5 x 7 capitals, one string per row.
const GLYPHS = {
  T: ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
  A: [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
  R: ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
  N: ["#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"],
  W: ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
  I: ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
  C: [".####", "#....", "#....", "#....", "#....", "#....", ".####"],
  K: ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
};

function fillGradient(c, top, bottom) {
  for (let y = 0; y < c.h; y++) c.rect(0, y, c.w, 1, mix(top, bottom, y / Math.max(1, c.h - 1)));
}

// "TARNWICK" in blood-red capitals with a bone outline and a few drips.
export function lettering(w = 121, h = 45) {
  const c = new Canvas(w, h);
  const sx = 2, sy = 3, gap = 3;
  const word = "TARNWICK";
  const lw = 5 * sx, total = word.length * lw + (word.length - 1) * gap;
  const x0 = Math.floor((w - total) / 2), y0 = 8;
  const ink = new Canvas(w, h);
  [...word].forEach((ch, i) => {
    const g = GLYPHS[ch];
    for (let gy = 0; gy < 7; gy++) for (let gx = 0; gx < 5; gx++) {
      if (g[gy][gx] !== "#") continue;
      const col = gy < 2 ? P.red[3] : gy < 5 ? P.red[2] : P.red[1];
      ink.rect(x0 + i * (lw + gap) + gx * sx, y0 + gy * sy, sx, sy, col);
    }
  });
  // drips from the bottoms of some strokes
  const r = rng(7);
  for (let i = 0; i < 9; i++) {
    const x = x0 + r.int(total);
    const base = y0 + 7 * sy;
    if (ink.alpha(x, base - 1) === 0) continue;
    const len = 2 + r.int(9);
    ink.rect(x, base, 1, len, P.red[1]);
    ink.rect(x, base + len, 1, 1, P.red[2]);
  }
  c.blit(ink, 0, 0);
  c.outline(P.bone, true);
  c.outline(P.ink);
  return c;
}

// The mark: a dark tower with a glowing gem over it.
export function mark(w = 91, h = 67) {
  const c = new Canvas(w, h);
  const cx = Math.floor(w / 2);
  const stone = P.stone;
  // tower body with battlements
  const tw = 26, top = 22;
  c.rect(cx - tw / 2, top, tw, h - top - 2, stone[1]);
  for (let y = top; y < h - 2; y += 5) for (let x = cx - tw / 2; x < cx + tw / 2; x += 6) c.rect(x + ((y / 5) % 2 ? 3 : 0), y, 1, 4, stone[0]);
  for (let y = top + 4; y < h - 2; y += 5) c.rect(cx - tw / 2, y, tw, 1, stone[0]);
  for (let i = 0; i < 4; i++) c.rect(cx - tw / 2 - 2 + i * 8, top - 5, 6, 5, stone[2]);
  c.rect(cx - tw / 2 - 2, top - 1, tw + 4, 2, stone[2]);
  // lit window and door
  c.rect(cx - 3, top + 12, 6, 8, P.ink); c.rect(cx - 2, top + 13, 4, 6, P.flame[2]);
  c.rect(cx - 5, h - 14, 10, 12, P.ink); c.rect(cx - 4, h - 13, 8, 11, P.red[1]);
  // gem in a soft glow
  for (let y = 0; y < 22; y++) for (let x = cx - 20; x <= cx + 20; x++) {
    const d = Math.hypot((x - cx) / 1.4, y - 9);
    if (d < 14) c.set(x, y, withAlpha(P.flame[2], Math.round(110 * (1 - d / 14))));
  }
  c.poly([[cx, 0], [cx + 9, 8], [cx, 19], [cx - 9, 8]], P.red[2]);
  c.poly([[cx, 0], [cx + 9, 8], [cx, 9], [cx - 9, 8]], P.red[3]);
  c.rect(cx - 2, 3, 2, 2, P.white);
  // wings of glow around the gem
  c.outline(P.ink);
  return c;
}

export function brandLogo(w = 121, h = 105) {
  const c = new Canvas(w, h);
  const m = mark();
  c.blit(m, Math.floor((w - m.w) / 2), 0);
  const l = lettering();
  c.blit(l, Math.floor((w - l.w) / 2), h - l.h);
  return c;
}

// Night sky over a town wall, a glowing dungeon gate at its foot.
export function background(w = 858, h = 341) {
  const c = new Canvas(w, h);
  fillGradient(c, [22, 14, 34, 255], [58, 26, 38, 255]);
  for (let i = 0; i < 140; i++) {
    const x = Math.floor(hash2(i, 1, 5) * w), y = Math.floor(hash2(i, 2, 5) * h * 0.55);
    c.set(x, y, withAlpha(P.bone, 120 + Math.floor(hash2(i, 3, 5) * 135)));
  }
  // moon
  c.disc(690, 62, 26, [236, 226, 200, 255]); c.disc(702, 56, 24, [40, 22, 44, 255]);
  // far roofs
  for (let x = 0; x < w; x += 46) {
    const bh = 40 + Math.floor(hash2(x, 7, 9) * 50);
    c.rect(x, h - 120 - bh, 40, bh + 10, [34, 24, 40, 255]);
    c.poly([[x - 4, h - 120 - bh], [x + 44, h - 120 - bh], [x + 20, h - 150 - bh]], [30, 20, 36, 255]);
    if (hash2(x, 8, 9) < 0.5) c.rect(x + 16, h - 105 - bh, 6, 8, P.flame[2]);
  }
  // the wall
  const wallTop = h - 130;
  for (let y = wallTop; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const row = Math.floor((y - wallTop) / 10), ly = (y - wallTop) % 10;
      const off = row % 2 ? 12 : 0;
      const mortar = ly === 9 || (x + off) % 24 === 0;
      const base = mortar ? [34, 30, 38, 255] : hash2(Math.floor((x + off) / 24), row, 3) < 0.5 ? [78, 72, 84, 255] : [92, 86, 98, 255];
      c.set(x, y, ly === 0 && !mortar ? mix(base, P.white, 0.12) : base);
    }
  }
  for (let x = 0; x < w; x += 36) c.rect(x, wallTop - 18, 22, 18, [86, 80, 92, 255]);
  // dungeon gate glow
  const gx = Math.floor(w / 2), gy = h;
  for (let y = wallTop - 40; y < h; y++) {
    for (let x = gx - 200; x < gx + 200; x++) {
      const d = Math.hypot((x - gx) / 1.6, y - gy);
      if (d < 150) c.set(x, y, withAlpha(P.flame[1], Math.floor(150 * (1 - d / 150) ** 1.6)));
    }
  }
  c.rect(gx - 40, h - 90, 80, 90, P.ink);
  c.ellipse(gx, h - 90, 40, 30, P.ink);
  for (let y = h - 110; y < h; y++) for (let x = gx - 34; x < gx + 34; x++) {
    const inside = y >= h - 90 || ((x - gx) / 34) ** 2 + ((y - (h - 90)) / 24) ** 2 <= 1;
    if (inside) c.set(x, y, mix(P.flame[2], P.red[1], Math.min(1, (h - y) / 110)));
  }
  for (let x = gx - 34; x < gx + 34; x += 8) c.rect(x, h - 110, 3, 110, [40, 30, 34, 255]);
  // torches beside the gate
  for (const tx of [gx - 70, gx + 66]) {
    c.rect(tx, h - 70, 4, 16, P.wood[1]);
    c.ellipse(tx + 2, h - 76, 5, 8, P.flame[1]); c.ellipse(tx + 2, h - 74, 3, 5, P.flame[3]);
  }
  return c;
}

function frame(w, h, fill, light, dark) {
  const c = new Canvas(w, h);
  c.rect(0, 0, w, h, P.ink);
  c.rect(1, 1, w - 2, h - 2, fill);
  c.rect(1, 1, w - 2, 2, light); c.rect(1, 1, 2, h - 2, light);
  c.rect(1, h - 3, w - 2, 2, dark); c.rect(w - 3, 1, 2, h - 2, dark);
  return c;
}

function gear(w, h) {
  const c = new Canvas(w, h);
  const cx = w / 2, cy = h / 2;
  for (let i = 0; i < 8; i++) {
    const a = (i / 8) * Math.PI * 2;
    c.disc(cx + Math.cos(a) * 15, cy + Math.sin(a) * 15, 4.5, P.steel[2]);
  }
  c.disc(cx, cy, 15, P.steel[2]); c.disc(cx, cy, 11, P.steel[1]); c.disc(cx, cy, 5, [0, 0, 0, 0]);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) if (Math.hypot(x + 0.5 - cx, y + 0.5 - cy) < 5) c.clear(x, y);
  c.outline(P.ink);
  return c;
}

function gem(w, h) {
  const c = new Canvas(w, h);
  const cx = w / 2;
  c.poly([[cx - 16, 8], [cx + 16, 8], [w - 4, 22], [cx, h - 4], [4, 22]], P.red[2]);
  c.poly([[cx - 16, 8], [cx + 16, 8], [cx + 20, 20], [cx - 20, 20]], P.red[3]);
  c.line(cx, 20, cx, h - 8, P.red[1]);
  c.rect(cx - 10, 11, 4, 3, P.white);
  c.outline(P.ink);
  return c;
}

function lock(w, h) {
  const c = new Canvas(w, h);
  c.rect(6, 13, w - 12, h - 15, P.gold[2]);
  c.rect(6, 13, w - 12, 2, P.gold[3]);
  for (let y = 3; y < 14; y++) for (let x = 9; x < w - 9; x++) {
    const d = Math.hypot(x + 0.5 - w / 2, y + 0.5 - 11);
    if (d <= 7 && d >= 4.5 && y < 14) c.set(x, y, P.steel[2]);
  }
  c.rect(w / 2 - 1, 18, 3, 6, P.ink);
  c.outline(P.ink);
  return c;
}

function user(w, h) {
  const c = new Canvas(w, h);
  c.disc(w / 2, 9, 6, P.bone);
  c.ellipse(w / 2, h - 2, 11, 10, P.bone);
  for (let x = 0; x < w; x++) c.clear(x, h - 1);
  c.outline(P.ink);
  return c;
}

export function loginImages() {
  const l = lettering();
  return {
    background: background(),
    btn_dark: frame(112, 53, P.stone[1], P.stone[2], P.stone[0]),
    btn_dark_hover: frame(112, 53, P.stone[2], P.stone[3], P.stone[1]),
    btn_red: frame(112, 53, P.red[1], P.red[2], P.red[0]),
    btn_red_hover: frame(112, 53, P.red[2], P.red[3], P.red[1]),
    field: frame(40, 40, [20, 16, 24, 255], [12, 10, 14, 255], P.stone[1]),
    gear: gear(43, 41),
    gem: gem(56, 57),
    icon_lock: lock(30, 29),
    icon_user: user(30, 28),
    logo: (() => { const c = new Canvas(493, 199); const big = l.scaled(4); c.blit(big, Math.floor((493 - big.w) / 2), Math.floor((199 - big.h) / 2)); return c; })(),
    panel: frame(160, 146, [30, 24, 34, 255], P.stone[1], P.ink),
    tarnwick_lettering: l,
    tarnwick_logo: brandLogo(),
    tarnwick_mark: mark(),
  };
}
