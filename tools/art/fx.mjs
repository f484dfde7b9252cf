// Spell and hit effects: orbs with tails, bursts and strokes, each of four phases.
import { Canvas, withAlpha, mix } from "./canvas.mjs";
import { P } from "./palette.mjs";

const S = 16;
export const FAMILIES = { fire: P.flame, ice: P.ice, acid: P.toxic, void: P.void };
export const DIRS8 = { n: [0, -1], ne: [1, -1], e: [1, 0], se: [1, 1], s: [0, 1], sw: [-1, 1], w: [-1, 0], nw: [-1, -1] };

// 8-px orb centred in the cell; with a direction, a tail trailing away from it.
export function ball(pal, dir) {
  const c = new Canvas(S, S);
  if (dir) {
    const [dx, dy] = DIRS8[dir];
    const len = Math.hypot(dx, dy);
    for (let i = 6; i >= 1; i--) {
      const t = i / 6;
      const x = 8 - (dx / len) * i * 1.2, y = 8 - (dy / len) * i * 1.2;
      c.disc(x, y, 3.2 * (1 - t) + 0.8, withAlpha(mix(pal[1], pal[0], t), Math.round(230 - 150 * t)));
    }
  }
  c.disc(8, 8, 4, pal[1]);
  c.disc(8, 8, 3, pal[2]);
  c.disc(7.5, 7.5, 1.6, pal[3]);
  c.outline(withAlpha(pal[0], 200));
  return c;
}

export function impact(pal, phase) {
  const c = new Canvas(S, S);
  const r = 2 + phase * 1.6;
  const a = 255 - phase * 45;
  for (let i = 0; i < 8; i++) {
    const ang = (i / 8) * Math.PI * 2 + phase * 0.2;
    c.line(8 + Math.cos(ang) * r * 0.5, 8 + Math.sin(ang) * r * 0.5, 8 + Math.cos(ang) * r, 8 + Math.sin(ang) * r, withAlpha(pal[2], a));
  }
  c.disc(8, 8, Math.max(1, 3 - phase * 0.7), withAlpha(pal[3], a));
  return c;
}

export function burn(pal, phase) {
  const c = new Canvas(S, S);
  for (let i = 0; i < 3; i++) {
    const x = 4 + i * 4, h = 5 + ((i + phase) % 3) * 2;
    c.poly([[x - 2, 14], [x + 2, 14], [x + (phase % 2 ? 1 : -1) * 0.5, 14 - h]], pal[1]);
    c.poly([[x - 1, 14], [x + 1, 14], [x, 14 - h + 3]], pal[2]);
  }
  c.rect(3, 14, 10, 1, pal[0]);
  return c;
}

export function spark(pal, phase) {
  const c = new Canvas(S, S);
  const pts = [[4, 4], [12, 5], [8, 11], [3, 12], [13, 12]];
  pts.forEach(([x, y], i) => {
    if ((i + phase) % 2 === 0) {
      c.set(x, y, pal[3]); c.set(x - 1, y, pal[2]); c.set(x + 1, y, pal[2]); c.set(x, y - 1, pal[2]); c.set(x, y + 1, pal[2]);
    } else c.set(x, y, pal[2]);
  });
  return c;
}

const ONE_OFF = {
  lightning: (p) => {
    const c = new Canvas(S, S);
    const xs = [8, 6, 10, 7, 9];
    let x = xs[p % 5];
    for (let y = 0; y < 16; y += 3) {
      const nx = xs[(y + p) % 5];
      c.line(x, y, nx, y + 3, P.energy[3]); c.line(x + 1, y, nx + 1, y + 3, P.energy[2]);
      x = nx;
    }
    return c;
  },
  zap: (p) => {
    const c = new Canvas(S, S);
    c.poly([[9, 1], [4, 8], [8, 8], [6, 15], [12, 6], [8, 6]], withAlpha(P.energy[2], 255 - p * 40));
    c.line(8, 2, 5, 7, P.energy[3]);
    return c;
  },
  sparkle: (p) => {
    const c = new Canvas(S, S);
    const r = [2, 4, 5, 3][p];
    c.line(8 - r, 8, 8 + r, 8, P.gold[3]); c.line(8, 8 - r, 8, 8 + r, P.gold[3]);
    c.set(8 - 1, 8 - 1, P.gold[2]); c.set(9, 9, P.gold[2]); c.set(9, 7, P.gold[2]); c.set(7, 9, P.gold[2]);
    c.set(8, 8, P.white);
    return c;
  },
  rain: (p) => {
    const c = new Canvas(S, S);
    for (let i = 0; i < 5; i++) {
      const x = (i * 3 + 1) % 16, y = (i * 5 + p * 4) % 16;
      c.line(x, y, x - 1, y + 3, withAlpha(P.ice[2], 220));
    }
    return c;
  },
  smoke: (p) => {
    const c = new Canvas(S, S);
    const g = [[110, 108, 112, 200], [140, 138, 142, 170], [170, 168, 172, 140], [190, 188, 192, 100]];
    c.disc(8, 11 - p * 2, 3 + p * 0.7, g[p]);
    c.disc(5 + p * 0.5, 12 - p * 2.5, 2 + p * 0.5, g[Math.min(3, p + 1)]);
    return c;
  },
  poison: (p) => {
    const c = new Canvas(S, S);
    for (let i = 0; i < 4; i++) c.disc(3 + i * 3.5, 12 - ((i + p) % 4) * 2.5, 1.5, P.toxic[i % 2 ? 2 : 3]);
    c.outline(withAlpha(P.toxic[0], 160));
    return c;
  },
  bubble: (p) => {
    const c = new Canvas(S, S);
    for (let i = 0; i < 3; i++) {
      const x = 4 + i * 4, y = 13 - ((p + i) % 4) * 3;
      c.disc(x, y, 1.6 + i * 0.4, withAlpha(P.ice[2], 150)); c.set(x - 1, y - 1, P.white);
    }
    return c;
  },
  drip: (p) => {
    const c = new Canvas(S, S);
    const y = 2 + p * 3;
    c.ellipse(8, y, 1.5, 2, P.ice[2]); c.set(8, y - 1, P.white);
    if (p === 3) { c.line(5, 15, 7, 14, P.ice[2]); c.line(9, 14, 11, 15, P.ice[2]); }
    return c;
  },
  bash: (p) => {
    const c = new Canvas(S, S);
    const r = 2 + p * 1.5;
    c.ellipse(8, 8, r, r, withAlpha(P.white, 200 - p * 40));
    c.ellipse(8, 8, Math.max(0.5, r - 1.5), Math.max(0.5, r - 1.5), [0, 0, 0, 0]);
    for (let y = 0; y < 16; y++) for (let x = 0; x < 16; x++) {
      const d = Math.hypot(x + 0.5 - 8, y + 0.5 - 8);
      if (d < r - 1.2) c.clear(x, y);
    }
    return c;
  },
  cut: (p) => stroke(p, [[3, 3], [13, 13]], P.white),
  pierce: (p) => {
    const c = new Canvas(S, S);
    const x = 2 + p * 3;
    c.line(x, 8, x + 6, 8, P.white); c.set(x + 7, 8, P.steel[3]); c.line(x, 7, x + 3, 7, withAlpha(P.white, 120));
    return c;
  },
  swing: (p) => arc(p, P.white, 5),
  slash: (p) => stroke(p, [[2, 13], [13, 2]], P.white),
  slash2: (p) => stroke(p, [[2, 2], [13, 13]], P.red[3]),
};

function stroke(p, [[x0, y0], [x1, y1]], col) {
  const c = new Canvas(S, S);
  const t0 = Math.max(0, p / 4 - 0.2), t1 = Math.min(1, (p + 1) / 4 + 0.35);
  const a = p === 3 ? 120 : 255;
  const ax = x0 + (x1 - x0) * t0, ay = y0 + (y1 - y0) * t0, bx = x0 + (x1 - x0) * t1, by = y0 + (y1 - y0) * t1;
  c.line(ax, ay, bx, by, withAlpha(col, a));
  c.line(ax + 1, ay, bx + 1, by, withAlpha(col, Math.round(a * 0.6)));
  c.line(ax, ay + 1, bx, by + 1, withAlpha(P.red[2], Math.round(a * 0.5)));
  return c;
}

function arc(p, col, r) {
  const c = new Canvas(S, S);
  const a0 = -Math.PI * 0.9 + p * 0.45, a1 = a0 + 1.4;
  for (let a = a0; a < a1; a += 0.08) {
    c.set(8 + Math.cos(a) * r * 1.3, 9 + Math.sin(a) * r, withAlpha(col, 230));
    c.set(8 + Math.cos(a) * (r * 1.3 - 1), 9 + Math.sin(a) * (r - 1), withAlpha(col, 120));
  }
  return c;
}

export const ONE_OFF_NAMES = ["lightning", "zap", "sparkle", "rain", "smoke", "poison", "bubble", "drip", "bash", "cut", "pierce", "swing", "slash", "slash2"];
export function oneOff(name, phase) {
  return ONE_OFF[name](phase);
}
