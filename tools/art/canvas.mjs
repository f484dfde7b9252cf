// RGBA pixel canvas, colour helpers and a seeded generator for the art.
import { PNG } from "pngjs";

export function rgba(hex, a = 255) {
  const v = parseInt(hex.replace("#", ""), 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255, a];
}

export function mix(c1, c2, t) {
  return [0, 1, 2, 3].map((i) => Math.round(c1[i] + (c2[i] - c1[i]) * t));
}

export function shade(c, f) {
  // f > 0 lightens toward white, f < 0 darkens toward black
  return f >= 0 ? mix(c, [255, 255, 255, c[3]], f) : mix(c, [0, 0, 0, c[3]], -f);
}

export function withAlpha(c, a) {
  return [c[0], c[1], c[2], a];
}

// mulberry32: small, fast, deterministic.
export function rng(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (n) => Math.floor(next() * n);
  next.range = (a, b) => a + Math.floor(next() * (b - a + 1));
  next.pick = (list) => list[Math.floor(next() * list.length)];
  next.chance = (p) => next() < p;
  return next;
}

// Position hash for tileable noise: the same (x, y) always gives the same value.
export function hash2(x, y, seed) {
  let h = Math.imul(x | 0, 374761393) ^ Math.imul(y | 0, 668265263) ^ Math.imul(seed | 0, 2246822519);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

export class Canvas {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.data = new Uint8Array(w * h * 4);
  }

  get(x, y) {
    if (x < 0 || y < 0 || x >= this.w || y >= this.h) return [0, 0, 0, 0];
    const i = (y * this.w + x) * 4;
    return [this.data[i], this.data[i + 1], this.data[i + 2], this.data[i + 3]];
  }

  alpha(x, y) {
    if (x < 0 || y < 0 || x >= this.w || y >= this.h) return 0;
    return this.data[(y * this.w + x) * 4 + 3];
  }

  // Plain write (no blending) when c is opaque; source-over blending otherwise.
  set(x, y, c) {
    x = Math.round(x);
    y = Math.round(y);
    if (!c || x < 0 || y < 0 || x >= this.w || y >= this.h) return;
    const i = (y * this.w + x) * 4;
    const a = c[3] ?? 255;
    if (a >= 255) {
      this.data[i] = c[0];
      this.data[i + 1] = c[1];
      this.data[i + 2] = c[2];
      this.data[i + 3] = 255;
      return;
    }
    if (a <= 0) return;
    const da = this.data[i + 3] / 255;
    const sa = a / 255;
    const oa = sa + da * (1 - sa);
    for (let k = 0; k < 3; k++) {
      const v = (c[k] * sa + this.data[i + k] * da * (1 - sa)) / oa;
      this.data[i + k] = Math.round(v);
    }
    this.data[i + 3] = Math.round(oa * 255);
  }

  clear(x, y) {
    if (x < 0 || y < 0 || x >= this.w || y >= this.h) return;
    this.data.fill(0, (y * this.w + x) * 4, (y * this.w + x) * 4 + 4);
  }

  fill(c) {
    this.rect(0, 0, this.w, this.h, c);
    return this;
  }

  rect(x, y, w, h, c) {
    for (let j = y; j < y + h; j++) for (let i = x; i < x + w; i++) this.set(i, j, c);
    return this;
  }

  frame(x, y, w, h, c) {
    this.rect(x, y, w, 1, c).rect(x, y + h - 1, w, 1, c);
    this.rect(x, y, 1, h, c).rect(x + w - 1, y, 1, h, c);
    return this;
  }

  line(x0, y0, x1, y1, c) {
    x0 = Math.round(x0); y0 = Math.round(y0); x1 = Math.round(x1); y1 = Math.round(y1);
    const dx = Math.abs(x1 - x0), dy = -Math.abs(y1 - y0);
    const sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    let err = dx + dy;
    for (;;) {
      this.set(x0, y0, c);
      if (x0 === x1 && y0 === y1) break;
      const e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
    return this;
  }

  // Filled ellipse centred on (cx, cy) with radii rx, ry (pixel-centre test).
  ellipse(cx, cy, rx, ry, c) {
    for (let y = Math.floor(cy - ry - 1); y <= Math.ceil(cy + ry + 1); y++) {
      for (let x = Math.floor(cx - rx - 1); x <= Math.ceil(cx + rx + 1); x++) {
        const dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1) this.set(x, y, c);
      }
    }
    return this;
  }

  disc(cx, cy, r, c) {
    return this.ellipse(cx, cy, r, r, c);
  }

  // Filled polygon by even-odd rule over pixel centres.
  poly(points, c) {
    const ys = points.map((p) => p[1]);
    const y0 = Math.floor(Math.min(...ys)), y1 = Math.ceil(Math.max(...ys));
    for (let y = y0; y <= y1; y++) {
      const py = y + 0.5;
      const xs = [];
      for (let i = 0; i < points.length; i++) {
        const [ax, ay] = points[i], [bx, by] = points[(i + 1) % points.length];
        if ((ay <= py && by > py) || (by <= py && ay > py)) xs.push(ax + ((py - ay) / (by - ay)) * (bx - ax));
      }
      xs.sort((a, b) => a - b);
      for (let k = 0; k + 1 < xs.length; k += 2) {
        for (let x = Math.ceil(xs[k] - 0.5); x <= Math.floor(xs[k + 1] - 0.5); x++) this.set(x, y, c);
      }
    }
    return this;
  }

  // Dark 1-px outline around everything opaque (4-neighbourhood), drawn into transparent pixels.
  outline(c, diagonal = false) {
    const marks = [];
    for (let y = 0; y < this.h; y++) {
      for (let x = 0; x < this.w; x++) {
        if (this.alpha(x, y) > 0) continue;
        let near = this.alpha(x - 1, y) > 0 || this.alpha(x + 1, y) > 0 || this.alpha(x, y - 1) > 0 || this.alpha(x, y + 1) > 0;
        if (!near && diagonal) {
          near = this.alpha(x - 1, y - 1) > 0 || this.alpha(x + 1, y - 1) > 0 || this.alpha(x - 1, y + 1) > 0 || this.alpha(x + 1, y + 1) > 0;
        }
        if (near) marks.push([x, y]);
      }
    }
    for (const [x, y] of marks) this.set(x, y, c);
    return this;
  }

  blit(src, dx, dy, opts = {}) {
    const { flipX = false, sx = 0, sy = 0, w = src.w, h = src.h } = opts;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const c = src.get(sx + (flipX ? w - 1 - x : x), sy + y);
        if (c[3] > 0) this.set(dx + x, dy + y, c);
      }
    }
    return this;
  }

  copy() {
    const c = new Canvas(this.w, this.h);
    c.data.set(this.data);
    return c;
  }

  flipped() {
    const c = new Canvas(this.w, this.h);
    c.blit(this, 0, 0, { flipX: true });
    return c;
  }

  // Nearest-neighbour enlargement.
  scaled(k) {
    const c = new Canvas(this.w * k, this.h * k);
    for (let y = 0; y < c.h; y++) {
      for (let x = 0; x < c.w; x++) {
        const i = (Math.floor(y / k) * this.w + Math.floor(x / k)) * 4, o = (y * c.w + x) * 4;
        c.data[o] = this.data[i]; c.data[o + 1] = this.data[i + 1]; c.data[o + 2] = this.data[i + 2]; c.data[o + 3] = this.data[i + 3];
      }
    }
    return c;
  }

  map(fn) {
    for (let y = 0; y < this.h; y++) {
      for (let x = 0; x < this.w; x++) {
        const c = this.get(x, y);
        const r = fn(c, x, y);
        if (r) {
          const i = (y * this.w + x) * 4;
          this.data[i] = r[0]; this.data[i + 1] = r[1]; this.data[i + 2] = r[2]; this.data[i + 3] = r[3] ?? 255;
        }
      }
    }
    return this;
  }
}

export function encodePng(canvas) {
  const png = new PNG({ width: canvas.w, height: canvas.h, colorType: 6, inputColorType: 6, bitDepth: 8 });
  png.data = Buffer.from(canvas.data.buffer, canvas.data.byteOffset, canvas.data.byteLength);
  return PNG.sync.write(png, { colorType: 6, inputColorType: 6, deflateLevel: 9 });
}

export function decodePng(bytes) {
  const png = PNG.sync.read(bytes);
  const c = new Canvas(png.width, png.height);
  c.data.set(png.data);
  return c;
}
