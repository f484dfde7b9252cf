// Contact sheet at 32 px a tile: grounds as 3 x 3 patches with their borders, walls as a U, outfits.
import { Canvas } from "./canvas.mjs";
import { bordersAt } from "./autoborder.mjs";

const T = 32;

function spriteCanvas(atlas, id) {
  const s = atlas.sprites.get(id);
  return s ? s.canvas : null;
}

function draw(sheet, atlas, id, x, y) {
  const c = spriteCanvas(atlas, id);
  if (c) sheet.blit(c.scaled(2), x, y);
}

export function previewSheet(atlas, assets) {
  const { catalog, borderTables } = assets;
  const grounds = Object.entries(catalog.grounds).filter(([k]) => !(k in catalog.groundMigrations));
  const patchW = 5 * T + 8;
  const perRow = 6;
  const groundRows = Math.ceil(grounds.length / perRow);
  const walls = Object.keys(catalog.walls).filter((k) => !k.startsWith("pack-full-"));
  const outfits = [...atlas.outfits.keys()];
  const H = groundRows * (5 * T + 8) + (4 * T + 8) + outfits.length * (2 * T + 4) + 120;
  const sheet = new Canvas(perRow * patchW, H).fill([24, 20, 28, 255]);

  // grounds: a 3 x 3 patch on a ring of a contrasting terrain, borders from the real rule
  grounds.forEach(([key, def], i) => {
    const ox = (i % perRow) * patchW, oy = Math.floor(i / perRow) * (5 * T + 8);
    const ringKey = key === "dirt" ? "cobblestone" : key === "cobblestone" ? "grass" : def.vesk === "house roof" ? null : "dirt";
    const ring = ringKey ? catalog.grounds[ringKey] : null;
    const terrainAt = (x, y) => (x >= 1 && x <= 3 && y >= 1 && y <= 3 ? def : x >= 0 && x <= 4 && y >= 0 && y <= 4 ? ring || undefined : undefined);
    for (let y = 0; y < 5; y++) {
      for (let x = 0; x < 5; x++) {
        const d = terrainAt(x, y);
        if (!d) continue;
        const variants = d.items || [];
        const id = d.anim ? variants[0] : variants[(x * 7 + y * 3) % Math.max(1, variants.length)];
        draw(sheet, atlas, id, ox + x * T, oy + y * T);
        for (const b of bordersAt(terrainAt, x, y, borderTables)) draw(sheet, atlas, b, ox + x * T, oy + y * T);
      }
    }
  });

  // walls: a U of three rooms' worth, the top views where a wall continues south
  let oy = groundRows * (5 * T + 8);
  walls.forEach((type, i) => {
    const w = catalog.walls[type];
    const ox = i * (5 * T + 8);
    const cells = [[0, 0], [0, 1], [0, 2], [1, 2], [2, 2], [3, 2], [4, 2], [4, 1], [4, 0]];
    const has = (x, y) => cells.some(([a, b]) => a === x && b === y);
    for (let y = 0; y < 3; y++) for (let x = 0; x < 5; x++) draw(sheet, atlas, catalog.grounds.stone.items[0], ox + x * T, oy + y * T);
    cells.forEach(([x, y], k) => {
      const shape = has(x, y + 1) ? "vertical" : "horizontal";
      const list = w.variants[shape];
      draw(sheet, atlas, list[k % list.length], ox + x * T, oy + y * T);
    });
  });

  // outfits: directions across, phases down
  oy += 4 * T + 8;
  for (const name of outfits) {
    const o = atlas.outfits.get(name);
    const big = o.size ? o.size[0] : 1;
    for (let p = 0; p < o.phases; p++) {
      for (let d = 0; d < 4; d++) {
        const id = o.sprites[p * 4 + d];
        const c = spriteCanvas(atlas, id);
        if (c) sheet.blit(c.scaled(2), (p * 4 + d) * (big * T + 4), oy);
      }
    }
    if (o.dead) o.dead.forEach((id, d) => { const c = spriteCanvas(atlas, id); if (c) sheet.blit(c.scaled(2), (o.phases * 4 + d) * (big * T + 4), oy); });
    oy += (o.size ? o.size[1] : 1) * T + 4;
  }
  // crop to what was drawn
  const out = new Canvas(sheet.w, Math.min(sheet.h, oy + 8));
  out.blit(sheet, 0, 0, { w: out.w, h: out.h });
  return out;
}
