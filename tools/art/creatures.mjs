// Creature outfits: four facings (n, e, s, w) and walk phases; west mirrors east.
import { Canvas, withAlpha } from "./canvas.mjs";
import { P } from "./palette.mjs";

function finish(c) {
  c.outline(P.ink);
  return c;
}

function shadowUnder(c, cx, w, y = 15) {
  for (let x = Math.round(cx - w / 2); x < Math.round(cx + w / 2); x++) if (c.alpha(x, y) === 0) c.set(x, y, withAlpha(P.ink, 60));
}

// ---------------------------------------------------------------- humanoids

function humanoid(look, dir, phase) {
  const c = new Canvas(16, 16);
  const step = phase === 1;
  const { skin, body, legs, head, weapon, cape } = look;
  if (dir === "e") {
    // legs
    c.rect(6, 11, 2, 3, legs[1]);
    c.rect(8, 11, 2, 3, legs[2]);
    if (step) { c.rect(5, 13, 2, 2, legs[1]); c.rect(9, 13, 2, 2, legs[2]); } else { c.rect(6, 14, 2, 1, legs[0]); c.rect(8, 14, 2, 1, legs[0]); }
    if (cape) c.rect(5, 6, 2, 6, cape[1]);
    c.rect(6, 6, 4, 5, body[2]); c.rect(6, 6, 1, 5, body[1]);
    head(c, "e", skin);
    // arm and weapon in front
    c.rect(8, 7, 2, 3, body[3]);
    if (weapon) weapon(c, "e", step);
  } else {
    const back = dir === "n";
    c.rect(5, 11, 2, step ? 4 : 3, legs[1]);
    c.rect(9, 11, 2, step ? 3 : 4, legs[2]);
    if (!step) { c.rect(5, 14, 2, 1, legs[0]); } else { c.rect(9, 14, 2, 1, legs[0]); }
    c.rect(4, 6, 8, 5, body[2]);
    c.rect(4, 6, 8, 1, body[3]);
    c.rect(3, 7, 1, 3, body[1]); c.rect(12, 7, 1, 3, body[1]);
    c.rect(3, 10, 1, 1, skin[0]); c.rect(12, 10, 1, 1, skin[0]);
    if (back && cape) c.rect(5, 6, 6, 6, cape[1]);
    if (!back && look.belt) c.rect(4, 10, 8, 1, look.belt);
    head(c, back ? "n" : "s", skin);
    if (weapon) weapon(c, back ? "n" : "s", step);
  }
  shadowUnder(c, 8, 8);
  return finish(c);
}

const helmHead = (pal, plume) => (c, d, skin) => {
  c.ellipse(8, 3.5, 3.5, 3.2, pal[2]);
  c.rect(5, 4, 7, 2, pal[1]);
  if (d === "s") { c.rect(6, 4, 5, 1, P.ink); c.rect(8, 3, 1, 3, pal[3]); }
  if (d === "e") { c.rect(9, 4, 3, 1, P.ink); }
  if (plume) { c.rect(7, 0, 2, 1, plume); c.set(d === "e" ? 6 : 8, 0, plume); }
};

const skullHead = (c, d) => {
  c.ellipse(8, 3.5, 3.2, 3.2, P.bone);
  c.rect(6, 5, 5, 1, P.bone);
  if (d === "s") { c.set(6, 3, P.ink); c.set(7, 3, P.ink); c.set(9, 3, P.ink); c.set(10, 3, P.ink); c.set(8, 5, P.boneDark); c.rect(6, 6, 5, 1, P.boneDark); }
  if (d === "e") { c.set(9, 3, P.ink); c.set(10, 3, P.ink); c.set(11, 5, P.boneDark); }
};

const goblinHead = (c, d) => {
  c.ellipse(8, 4, 3.4, 3, P.goblin[2]);
  if (d !== "e") { c.set(3, 3, P.goblin[2]); c.set(4, 3, P.goblin[2]); c.set(12, 3, P.goblin[2]); c.set(13, 2, P.goblin[2]); c.set(2, 2, P.goblin[2]); }
  else { c.set(5, 2, P.goblin[2]); c.set(4, 1, P.goblin[2]); }
  if (d === "s") { c.set(6, 4, P.gold[3]); c.set(10, 4, P.gold[3]); c.rect(7, 6, 3, 1, P.goblin[0]); }
  if (d === "e") { c.set(10, 4, P.gold[3]); c.set(12, 5, P.goblin[2]); }
};

const sword = (c, d, step) => {
  if (d === "e") { c.line(10, 9, 14, 5 - (step ? 1 : 0), P.steel[3]); c.set(10, 9, P.gold[2]); }
  else if (d === "s") { c.line(13, 10, 13, 4, P.steel[3]); c.rect(12, 10, 3, 1, P.gold[2]); }
  else { c.line(2, 10, 2, 4, P.steel[2]); }
};
const club = (c, d, step) => {
  if (d === "e") { c.line(10, 9, 13, 5 - (step ? 1 : 0), P.wood[2]); c.disc(13.5, 4.5, 1.4, P.wood[1]); }
  else if (d === "s") { c.line(13, 11, 13, 6, P.wood[2]); c.disc(13.5, 5, 1.4, P.wood[1]); }
  else { c.line(2, 11, 2, 6, P.wood[2]); }
};
const bone = (c, d) => {
  if (d === "e") c.line(10, 9, 13, 6, P.bone);
  else if (d === "s") c.line(13, 10, 13, 6, P.bone);
};

const LOOKS = {
  knight: { skin: [[226, 178, 134, 255]], body: P.steel, legs: P.steel, head: helmHead(P.steel, P.red[2]), weapon: sword, cape: P.red, belt: P.leather[1] },
  skeleton: { skin: [P.bone], body: [P.boneDark, P.boneDark, P.bone, P.white], legs: [P.boneDark, P.bone, P.bone], head: skullHead, weapon: bone },
  goblin: { skin: [P.goblin[2]], body: P.leather, legs: P.goblin, head: goblinHead, weapon: club, belt: P.brown[0] },
};

// The skeleton's ribs read better as stripes on a thin body.
function skeleton(dir, phase) {
  const c = humanoid(LOOKS.skeleton, dir, phase);
  if (dir !== "e" && dir !== "w") for (let y = 7; y < 11; y += 2) c.rect(5, y, 6, 1, P.ink);
  if (dir === "e") for (let y = 7; y < 11; y += 2) c.rect(6, y, 3, 1, P.ink);
  return c;
}

// ---------------------------------------------------------------- animals

function rodent(look, dir, phase) {
  const c = new Canvas(16, 16);
  const { fur, big } = look;
  const step = phase === 1;
  if (dir === "e") {
    // tail, body, head to the east
    c.line(1, 12, 4, 11, P.red[3]); c.set(0, 13, P.red[3]);
    c.ellipse(7.5, 11, big ? 5 : 4, big ? 3.5 : 2.8, fur[2]);
    c.ellipse(7, 10, big ? 3.5 : 2.5, 1.5, fur[3]);
    c.ellipse(12, 10.5, 2.3, 2, fur[2]);
    c.set(14, 11, P.red[3]); c.set(12, 10, P.ink); c.set(11, 8, fur[3]);
    const fy = 14;
    c.set(step ? 5 : 6, fy, fur[1]); c.set(step ? 10 : 9, fy, fur[1]);
    if (big) crown(c, 11, 6.5);
  } else if (dir === "s") {
    c.ellipse(8, 11, big ? 4.5 : 3.5, 3.5, fur[2]);
    c.ellipse(8, 8.5, 2.8, 2.4, fur[2]);
    c.set(5, 6, fur[3]); c.set(11, 6, fur[3]); c.set(5, 7, fur[2]); c.set(11, 7, fur[2]);
    c.set(7, 8, P.ink); c.set(9, 8, P.ink); c.set(8, 10, P.red[3]);
    c.set(step ? 6 : 5, 14, fur[1]); c.set(step ? 10 : 11, 14, fur[1]);
    if (big) crown(c, 8, 5);
  } else {
    c.line(8, 14, 8, 15, P.red[3]);
    c.ellipse(8, 10.5, big ? 4.5 : 3.5, 3.8, fur[2]);
    c.ellipse(8, 8, 2.6, 2, fur[1]);
    c.set(6, 6, fur[3]); c.set(10, 6, fur[3]);
    c.set(step ? 6 : 5, 14, fur[1]); c.set(step ? 10 : 11, 14, fur[1]);
    if (big) { crown(c, 8, 5); c.rect(5, 9, 6, 4, P.purple[2]); }
  }
  if (big && dir !== "n") c.rect(dir === "e" ? 4 : 5, 10, dir === "e" ? 5 : 6, 2, P.purple[2]);
  shadowUnder(c, 8, 9);
  return finish(c);
}

function crown(c, cx, y) {
  c.rect(cx - 2, y, 5, 2, P.gold[2]);
  c.set(cx - 2, y - 1, P.gold[3]); c.set(cx, y - 1, P.gold[3]); c.set(cx + 2, y - 1, P.gold[3]);
  c.set(cx, y, P.red[2]);
}

function wolf(dir, phase) {
  const c = new Canvas(16, 16);
  const f = P.wolf;
  const step = phase === 1;
  if (dir === "e") {
    c.line(0, 7, 3, 9, f[2]); c.line(0, 8, 3, 10, f[1]);
    c.rect(3, 8, 8, 4, f[2]); c.rect(3, 8, 8, 1, f[3]);
    c.rect(10, 6, 3, 4, f[2]); c.rect(13, 8, 2, 2, f[2]); c.set(15, 8, P.ink);
    c.set(10, 5, f[3]); c.set(11, 4, f[3]); c.set(12, 7, P.gold[3]);
    const legs = step ? [3, 6, 8, 10] : [4, 5, 9, 10];
    for (const x of legs) c.rect(x, 12, 1, 3, f[1]);
    c.rect(4, 11, 6, 1, f[3]);
  } else if (dir === "s") {
    // facing us: head and chest in front, the body behind, forelegs apart
    c.ellipse(8, 11, 3.6, 3, f[1]);
    c.ellipse(8, 9.5, 2.6, 2.4, f[3]);
    c.ellipse(8, 6, 3.2, 2.8, f[2]);
    c.poly([[5, 5], [5.5, 1.5], [7.5, 4]], f[2]); c.poly([[11, 5], [10.5, 1.5], [8.5, 4]], f[2]);
    c.set(6, 3, f[0]); c.set(10, 3, f[0]);
    c.rect(7, 7, 3, 2, f[3]); c.set(8, 8, P.ink);
    c.set(6, 6, P.gold[3]); c.set(10, 6, P.gold[3]);
    c.rect(6, 12, 1, step ? 3 : 2, f[1]); c.rect(10, 12, 1, step ? 2 : 3, f[1]);
  } else {
    // from behind: the back, the tail toward us, ears up
    c.ellipse(8, 9.5, 3.5, 4, f[2]);
    c.rect(7, 6, 3, 6, f[1]);
    c.ellipse(8, 5, 2.8, 2.2, f[2]);
    c.poly([[5.5, 4.5], [6, 1], [7.5, 3.5]], f[2]); c.poly([[10.5, 4.5], [10, 1], [8.5, 3.5]], f[2]);
    c.line(8, 12, step ? 9 : 7, 15, f[3]); c.line(9, 12, step ? 10 : 8, 15, f[2]);
    c.rect(5, 12, 1, step ? 3 : 2, f[1]); c.rect(11, 12, 1, step ? 2 : 3, f[1]);
  }
  shadowUnder(c, 8, 11);
  return finish(c);
}

function bat(dir, phase) {
  const c = new Canvas(16, 16);
  const b = P.purple;
  const up = phase === 0;
  const side = dir === "e";
  const y = 7;
  c.ellipse(8, y + 1, 2, 2.5, b[1]);
  if (!side) {
    const wy = up ? y - 3 : y + 2;
    c.poly([[7, y], [1, wy], [2, wy + 3], [4, wy + 2], [5, y + 3]], b[2]);
    c.poly([[9, y], [15, wy], [14, wy + 3], [12, wy + 2], [11, y + 3]], b[2]);
    c.set(6, y - 2, b[2]); c.set(10, y - 2, b[2]);
    if (dir === "s") { c.set(7, y, P.red[3]); c.set(9, y, P.red[3]); c.set(8, y + 2, P.white); }
  } else {
    const wy = up ? y - 4 : y + 3;
    c.poly([[6, y], [3, wy], [9, wy + 1], [9, y + 1]], b[2]);
    c.set(10, y - 1, b[2]); c.set(10, y, P.red[3]);
  }
  // flying: a shadow on the ground well below
  shadowUnder(c, 8, 6);
  return finish(c);
}

function spider(dir, phase) {
  const c = new Canvas(16, 16);
  const s = P.spider;
  const a = phase === 0 ? 0 : 1;
  const legs = (cx, cy, spread) => {
    for (let i = 0; i < 4; i++) {
      const off = (i + a) % 2 ? 1 : 0;
      const ly = cy - 3 + i * 2;
      c.line(cx - 2, ly, cx - spread, ly - 1 + off * 2, s[2]); c.line(cx - spread, ly - 1 + off * 2, cx - spread - 1, ly + 2 + off, s[2]);
      c.line(cx + 2, ly, cx + spread, ly - 1 + off * 2, s[2]); c.line(cx + spread, ly - 1 + off * 2, cx + spread + 1, ly + 2 + off, s[2]);
    }
  };
  if (dir === "e") {
    legs(8, 10, 5);
    c.ellipse(6, 10, 3.5, 3, s[1]); c.ellipse(10.5, 10, 2, 1.8, s[2]);
    c.set(12, 9, P.red[3]); c.set(5, 8, s[3]);
  } else {
    legs(8, 10, 6);
    c.ellipse(8, dir === "s" ? 11 : 9, 3.5, 3.2, s[1]);
    c.ellipse(8, dir === "s" ? 7.5 : 12.5, 2.2, 1.8, s[2]);
    if (dir === "s") { c.set(7, 7, P.red[3]); c.set(9, 7, P.red[3]); }
    else { c.set(8, 8, P.red[2]); c.set(7, 9, P.red[2]); c.set(9, 9, P.red[2]); }
  }
  shadowUnder(c, 8, 10);
  return finish(c);
}

export const OUTFIT_DRAW = {
  knight: (d, p) => humanoid(LOOKS.knight, d, p),
  rat: (d, p) => rodent({ fur: P.fur }, d, p),
  bat,
  wolf,
  spider,
  skeleton,
  goblin: (d, p) => humanoid(LOOKS.goblin, d, p),
  rat_king: (d, p) => rodent({ fur: P.grey, big: true }, d, p),
};

// The sprite of facing d, phase p; west is east mirrored.
export function outfitFrame(name, dir, phase) {
  if (dir === "w") return OUTFIT_DRAW[name]("e", phase).flipped();
  return OUTFIT_DRAW[name](dir, phase);
}

// ---------------------------------------------------------------- the giant spider, 48 x 32

export function giantSpider(dir, phase, dead = false) {
  const c = new Canvas(48, 32);
  const s = P.spider;
  const cx = 24, cy = dead ? 24 : 20;
  const side = dir === "e" || dir === "w";
  const legPhase = (i) => Math.sin(((phase + i) / 4) * Math.PI * 2);
  for (let i = 0; i < 4; i++) {
    const k = legPhase(i) * 2;
    const y0 = cy - 4 + i * 3;
    for (const sgn of [-1, 1]) {
      const kx = dead ? 14 - i : 12 + i * 1.5;
      const kneeX = cx + sgn * kx, kneeY = dead ? y0 - 1 : y0 - 7 + k;
      const footX = cx + sgn * (kx + 7), footY = dead ? y0 + 1 : 30 - (i % 2 ? 0 : 1) + (sgn * k > 0 ? -1 : 0);
      if (side && sgn < 0 && !dead) continue;
      c.line(cx + sgn * 5, y0, kneeX, kneeY, s[2]); c.line(cx + sgn * 5, y0 + 1, kneeX, kneeY + 1, s[1]);
      c.line(kneeX, kneeY, footX, footY, s[2]);
      c.set(kneeX, kneeY, s[3]);
    }
  }
  if (side) {
    c.ellipse(cx - 6, cy, 10, 7, s[1]);
    c.ellipse(cx - 7, cy - 2, 6, 3, s[2]);
    for (let i = 0; i < 3; i++) c.rect(cx - 12 + i * 5, cy - 1, 2, 1, P.red[2]);
    c.ellipse(cx + 7, cy + 1, 5, 4, s[2]);
    c.set(cx + 10, cy, P.red[3]); c.set(cx + 9, cy - 1, P.red[3]); c.set(cx + 11, cy + 2, P.red[3]);
    c.line(cx + 11, cy + 3, cx + 13, cy + 6, P.bone); c.line(cx + 10, cy + 4, cx + 11, cy + 7, P.bone);
  } else {
    const front = dir === "s";
    c.ellipse(cx, front ? cy - 2 : cy + 2, 9, 7, s[1]);
    c.ellipse(cx, front ? cy - 4 : cy, 5, 3, s[2]);
    c.poly([[cx - 3, cy - 3], [cx + 3, cy - 3], [cx, cy + 3]], P.red[2]);
    c.ellipse(cx, front ? cy + 5 : cy - 6, 5, 4, s[2]);
    if (front) {
      for (const [x, y] of [[-2, 4], [2, 4], [-3, 6], [3, 6], [-1, 5], [1, 5]]) c.set(cx + x, cy + y, P.red[3]);
      c.line(cx - 2, cy + 8, cx - 3, cy + 11, P.bone); c.line(cx + 2, cy + 8, cx + 3, cy + 11, P.bone);
    }
  }
  if (dead) c.map((col) => (col[3] ? [Math.round(col[0] * 0.7), Math.round(col[1] * 0.6), Math.round(col[2] * 0.6), 255] : null));
  c.outline(P.ink);
  if (!dead) for (let x = 8; x < 40; x++) if (c.alpha(x, 31) === 0) c.set(x, 31, withAlpha(P.ink, 60));
  if (dir === "w") return c.flipped();
  return c;
}
