// Packs sprites into the 64 x 30 grid of 16-px cells and records items and outfits.
import { Canvas } from "./canvas.mjs";

export const CELL = 16;
export const COLS = 64;
export const ROWS = 30;

export class AtlasBuilder {
  constructor() {
    this.used = new Uint8Array(COLS * ROWS);
    this.sprites = new Map(); // id -> {x, y, w, h, canvas}
    this.items = new Map(); // name -> {sprites, phases?, frameMs?, flipX?}
    this.outfits = new Map();
  }

  free(cx, cy, cw, ch) {
    if (cx + cw > COLS || cy + ch > ROWS) return false;
    for (let y = cy; y < cy + ch; y++) for (let x = cx; x < cx + cw; x++) if (this.used[y * COLS + x]) return false;
    return true;
  }

  sprite(id, canvas) {
    if (this.sprites.has(id)) throw new Error(`sprite ${id} defined twice`);
    const cw = Math.ceil(canvas.w / CELL), ch = Math.ceil(canvas.h / CELL);
    for (let cy = 0; cy < ROWS; cy++) {
      for (let cx = 0; cx < COLS; cx++) {
        if (!this.free(cx, cy, cw, ch)) continue;
        for (let y = cy; y < cy + ch; y++) for (let x = cx; x < cx + cw; x++) this.used[y * COLS + x] = 1;
        this.sprites.set(id, { x: cx * CELL, y: cy * CELL, w: canvas.w, h: canvas.h, canvas });
        return id;
      }
    }
    throw new Error(`atlas full: no room for ${id} (${canvas.w}x${canvas.h}); the atlas is ${COLS}x${ROWS} cells`);
  }

  // A single-frame item shares its sprite's id.
  single(id, canvas, opts = {}) {
    this.sprite(id, canvas);
    this.item(id, [id], opts);
    return id;
  }

  // An animated item X_1 of k phases uses the sprites X_1..X_k; each frame is also an item of its own.
  anim(base, canvases, frameMs) {
    const ids = canvases.map((c, i) => this.sprite(`${base}_${i + 1}`, c));
    ids.forEach((id, i) => { if (i > 0) this.item(id, [id]); });
    this.item(ids[0], ids, { phases: ids.length, frameMs });
    return ids;
  }

  item(name, sprites, { phases, frameMs, flipX } = {}) {
    if (this.items.has(name)) throw new Error(`item ${name} defined twice`);
    const entry = { sprites };
    if (phases && phases > 1) entry.phases = phases;
    if (frameMs) entry.frameMs = frameMs;
    if (flipX) entry.flipX = true;
    this.items.set(name, entry);
  }

  outfit(name, entry) {
    if (this.outfits.has(name)) throw new Error(`outfit ${name} defined twice`);
    this.outfits.set(name, entry);
  }

  image() {
    const img = new Canvas(COLS * CELL, ROWS * CELL);
    for (const s of this.sprites.values()) img.blit(s.canvas, s.x, s.y);
    return img;
  }

  index({ revision, note, source }) {
    const sprites = {};
    for (const [id, s] of this.sprites) {
      const r = { x: s.x, y: s.y };
      if (s.w !== CELL) r.w = s.w;
      if (s.h !== CELL) r.h = s.h;
      sprites[id] = r;
    }
    const count = [...this.sprites.values()].filter((s) => s.w === CELL && s.h === CELL).length;
    return {
      format: "tarnwick.atlas",
      version: 6,
      source,
      note,
      spriteSize: CELL,
      cols: COLS,
      count,
      atlas: { width: COLS * CELL, height: ROWS * CELL, image: "atlas.png", revision },
      sprites,
      items: Object.fromEntries(this.items),
      outfits: Object.fromEntries(this.outfits),
    };
  }

  usedCells() {
    return this.used.reduce((a, b) => a + b, 0);
  }
}
