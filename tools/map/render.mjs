// Renders a floor of a map document with the atlas, for looking at the map while editing it.
import { Canvas } from "../art/canvas.mjs";
import { bordersAt } from "../art/autoborder.mjs";

export function renderFloor(doc, z, assets, atlasIndex, atlasImage, below = null) {
  const { catalog, borderTables } = assets;
  const floor = doc.floors.find((f) => f.z === z);
  const tiles = new Map(floor.tiles.map((t) => [`${t.x},${t.y}`, t]));
  let maxX = 0, maxY = 0;
  for (const f of doc.floors) for (const t of f.tiles) { maxX = Math.max(maxX, t.x); maxY = Math.max(maxY, t.y); }
  const out = below ? below.copy() : new Canvas((maxX + 1) * 16, (maxY + 1) * 16).fill([10, 8, 12, 255]);
  const sprite = (id, x, y) => {
    const s = atlasIndex.sprites[id];
    if (!s) return;
    const w = s.w || 16, h = s.h || 16;
    out.blit(atlasImage, x * 16 + 8 - w / 2, y * 16 + 16 - h, { sx: s.x, sy: s.y, w, h });
  };
  const groundDef = (t) => {
    if (!t?.ground) return undefined;
    const d = catalog.grounds[t.ground];
    return d?.baseGround ? catalog.grounds[d.baseGround] : d;
  };
  const terrainAt = (x, y) => groundDef(tiles.get(`${x},${y}`));
  const isWall = (x, y) => tiles.get(`${x},${y}`)?.items?.some((i) => typeof i === "object" && i.wall);
  for (const t of floor.tiles) {
    if (t.ground) {
      const d = catalog.grounds[t.ground];
      if (d.baseGround) sprite(catalog.grounds[d.baseGround].items[0], t.x, t.y);
      sprite(d.items[t.groundVariant || 0] || d.items[0], t.x, t.y);
    }
    for (const b of bordersAt(terrainAt, t.x, t.y, borderTables)) sprite(b, t.x, t.y);
  }
  for (const t of floor.tiles) {
    for (const it of t.items || []) {
      if (typeof it === "object" && it.wall) {
        const w = catalog.walls[it.wall];
        const shape = isWall(t.x, t.y + 1) ? "vertical" : "horizontal";
        const list = w.variants[shape];
        sprite(list[(t.x * 3 + t.y) % list.length], t.x, t.y);
        continue;
      }
      const id = typeof it === "string" ? it : it.id;
      const d = catalog.doodads[id];
      const art = d.directions ? d.directions[(it.rotation || 0) % d.directions.length] : d.items[0];
      sprite(art, t.x, t.y);
    }
  }
  for (const s of doc.spawns.filter((q) => q.z === z)) {
    const o = atlasIndex.outfits[catalog.creatures[s.kind].outfit];
    sprite(o.sprites[2], s.x, s.y);
  }
  if (doc.start.z === z) sprite(atlasIndex.outfits.td_monsters_knight.sprites[2], doc.start.x, doc.start.y);
  return out;
}
