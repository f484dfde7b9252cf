// A small map-document builder plus the movement rules the checks need (walkable tiles,
// floor changes, teleports), read from the art catalog the client embeds.
const key = (x, y, z) => `${x},${y},${z}`;

// Rules of the map vocabulary that the catalog does not carry itself.
const GROUND_ACTION = {
  "stairs-up": { action: "up", up: { dx: 1, dy: 0 }, down: { dx: 1, dy: 0 } },
  "stairs-down": { action: "down", up: { dx: 1, dy: 0 }, down: { dx: 1, dy: 0 } },
  hole: { action: "down", up: { dx: 0, dy: 1 }, down: { dx: 0, dy: 0 } },
};
const GROUND_BLOCKING = new Set(["water", "lava"]);
const DOODAD_BLOCKING = new Set(["rocks", "chest", "crate", "barrel", "table", "bed", "bookshelf", "statue", "sign", "tombstone"]);
const ITEM_ACTIONS = { "pack-full-item-rope": { action: "up", useOnly: true, up: { dx: 0, dy: 0 } } };

function defaultSenses(action, k) {
  if (k.toLowerCase().includes("stair")) return { up: { dx: 1, dy: 0 }, down: { dx: 1, dy: 0 } };
  if (action === "up") return { up: { dx: 0, dy: -1 }, down: { dx: 0, dy: 1 } };
  return { up: { dx: 0, dy: 1 }, down: { dx: 0, dy: 0 } };
}

export class MapBuilder {
  constructor(name, catalog) {
    this.name = name;
    this.catalog = catalog;
    this.tiles = new Map();
    this.spawns = [];
    this.start = null;
  }

  tile(x, y, z) {
    const k = key(x, y, z);
    let t = this.tiles.get(k);
    if (!t) { t = { x, y, z }; this.tiles.set(k, t); }
    return t;
  }

  get(x, y, z) { return this.tiles.get(key(x, y, z)); }

  ground(x, y, z, g) {
    if (!this.catalog.grounds[g]) throw new Error(`unknown ground ${g} at ${x},${y},${z}`);
    const t = this.tile(x, y, z);
    t.ground = g;
    return this;
  }

  fill(x0, y0, x1, y1, z, g) {
    for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) this.ground(x, y, z, typeof g === "function" ? g(x, y) : g);
    return this;
  }

  item(x, y, z, id, attrs) {
    if (!this.catalog.doodads[id]) throw new Error(`unknown item ${id} at ${x},${y},${z}`);
    const t = this.tile(x, y, z);
    (t.items ||= []).push(attrs ? { id, ...attrs } : id);
    return this;
  }

  wall(x, y, z, type) {
    if (!this.catalog.walls[type]) throw new Error(`unknown wall ${type}`);
    const t = this.tile(x, y, z);
    (t.items ||= []).push({ wall: type });
    return this;
  }

  clearItems(x, y, z) { const t = this.get(x, y, z); if (t) delete t.items; return this; }

  wallRect(x0, y0, x1, y1, z, type) {
    for (let x = x0; x <= x1; x++) { this.wall(x, y0, z, type); this.wall(x, y1, z, type); }
    for (let y = y0 + 1; y < y1; y++) { this.wall(x0, y, z, type); this.wall(x1, y, z, type); }
    return this;
  }

  hasWall(x, y, z) { const t = this.get(x, y, z); return !!t?.items?.some((i) => typeof i === "object" && i.wall); }

  spawn(x, y, z, kind, radius = 2) {
    const s = { x, y, z, kind, dir: 4 };
    if (radius) s.radius = radius;
    this.spawns.push(s);
    return this;
  }

  build() {
    const floors = new Map();
    for (const t of this.tiles.values()) {
      if (!t.ground && !t.items?.length) continue;
      const { z, ...rest } = t;
      const out = { x: rest.x, y: rest.y };
      if (rest.ground) out.ground = rest.ground;
      for (const [k, v] of Object.entries(rest)) if (!["x", "y", "ground", "items"].includes(k)) out[k] = v;
      if (rest.items?.length) out.items = rest.items;
      if (!floors.has(z)) floors.set(z, []);
      floors.get(z).push(out);
    }
    const doc = { format: "tarnwick.map", version: 2, name: this.name, start: this.start, floors: [] };
    for (const z of [...floors.keys()].sort((a, b) => a - b)) {
      const tiles = floors.get(z).sort((a, b) => a.y - b.y || a.x - b.x);
      doc.floors.push({ z, tiles });
    }
    doc.spawns = this.spawns;
    return doc;
  }

  // ---------------------------------------------------------------- rules

  itemId(it) { return typeof it === "string" ? it : it.id; }

  itemBlocks(it, doorsOpen) {
    if (typeof it === "object" && it.wall) return true;
    const id = this.itemId(it);
    const d = this.catalog.doodads[id];
    if (!d) return false;
    if (d.door || d.rule?.door) return !doorsOpen;
    if (d.rule) return !!d.rule.blocking;
    return DOODAD_BLOCKING.has(id);
  }

  groundBlocks(g) {
    const d = this.catalog.grounds[g];
    if (!d) return true;
    return d.blocking !== undefined ? !!d.blocking : GROUND_BLOCKING.has(g);
  }

  walkable(x, y, z, doorsOpen = false) {
    const t = this.get(x, y, z);
    if (!t || !t.ground) return false;
    if (this.groundBlocks(t.ground)) return false;
    const base = this.catalog.grounds[t.ground].baseGround;
    if (base && this.groundBlocks(base)) return false;
    return !(t.items || []).some((it) => this.itemBlocks(it, doorsOpen));
  }

  // Where the tile's floor change leads, if it has one: {to, useOnly}.
  floorChange(t) {
    if (!t) return null;
    const g = t.ground && this.catalog.grounds[t.ground];
    const fromGround = (k, d) => {
      const rule = GROUND_ACTION[k];
      const action = rule?.action ?? d.action;
      if (action !== "up" && action !== "down") return null;
      const senses = defaultSenses(action, k);
      const off = (action === "up" ? rule?.up ?? d.up : rule?.down ?? d.down) ?? senses[action];
      return { action, off, useOnly: !!d.useOnly };
    };
    let fc = g ? fromGround(t.ground, g) : null;
    if (!fc) {
      for (const it of t.items || []) {
        const id = this.itemId(it);
        const d = this.catalog.doodads[id];
        const rule = d?.rule ?? ITEM_ACTIONS[id];
        if (!rule || (rule.action !== "up" && rule.action !== "down")) continue;
        const senses = defaultSenses(rule.action, id);
        fc = { action: rule.action, off: (rule.action === "up" ? rule.up : rule.down) ?? senses[rule.action], useOnly: !!rule.useOnly };
        break;
      }
    }
    if (!fc) return null;
    return { to: { x: t.x + fc.off.dx, y: t.y + fc.off.dy, z: t.z + (fc.action === "up" ? -1 : 1) }, useOnly: fc.useOnly };
  }

  teleport(t) {
    for (const it of t?.items || []) {
      const d = this.catalog.doodads[this.itemId(it)];
      if (d?.rule?.action === "teleport" && it.destination) return it.destination;
    }
    return null;
  }

  // Every tile reachable from p by walking (doors opened), stepping through floor changes,
  // teleporting and using use-only pieces beside the walker.
  reach(p) {
    const seen = new Set([key(p.x, p.y, p.z)]);
    const queue = [p];
    const push = (q) => {
      const k = key(q.x, q.y, q.z);
      if (!seen.has(k) && this.walkable(q.x, q.y, q.z, true)) { seen.add(k); queue.push(q); }
    };
    while (queue.length) {
      const c = queue.shift();
      for (let dy = -1; dy <= 1; dy++) {
        for (let dx = -1; dx <= 1; dx++) {
          if (!dx && !dy) continue;
          const n = { x: c.x + dx, y: c.y + dy, z: c.z };
          const t = this.get(n.x, n.y, n.z);
          const fc = this.floorChange(t);
          if (fc && fc.useOnly) { push(fc.to); push(n); continue; }
          if (!this.walkable(n.x, n.y, n.z, true)) continue;
          const tp = this.teleport(t);
          if (tp) { push(tp); continue; }
          if (fc) { push(fc.to); continue; }
          push(n);
        }
      }
      // a use-only piece on the walker's own tile
      const here = this.floorChange(this.get(c.x, c.y, c.z));
      if (here && here.useOnly) push(here.to);
    }
    return seen;
  }
}

export { key };
