#!/usr/bin/env node
// Builds the map document src/maps/thornmere.json from tools/map/thornmere.mjs and checks it:
// every floor change and teleport lands on free floor, every spawn and both boss plates can be
// reached from the start, no spawn disturbs the temple's rest, the bosses have room.
//   node tools/build-map.mjs            rebuild the committed file
//   node tools/build-map.mjs --check    rebuild in memory; exit 1 naming the file when it differs
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT, Output } from "./lib/io.mjs";
import { buildThornmere, START, TEMPLE, RAT_KING_HOME, GIANT_SPIDER_HOME, BOUNDS } from "./map/thornmere.mjs";
import { key } from "./map/builder.mjs";

const check = process.argv.includes("--check");
const assets = JSON.parse(readFileSync(join(ROOT, "src/design/assets/catalog.json"), "utf8"));
const m = buildThornmere(assets.catalog);
const doc = m.build();

const problems = [];
const fail = (text) => problems.push(text);
const cheb = (a, b) => Math.max(Math.abs(a.x - b.x), Math.abs(a.y - b.y));

for (const t of m.tiles.values()) {
  if (t.x < BOUNDS.minX || t.x > BOUNDS.maxX || t.y < BOUNDS.minY || t.y > BOUNDS.maxY) fail(`tile ${t.x},${t.y},${t.z} outside the bounds`);
  const fc = m.floorChange(t);
  if (fc && !m.walkable(fc.to.x, fc.to.y, fc.to.z)) fail(`floor change at ${t.x},${t.y},${t.z} lands on ${fc.to.x},${fc.to.y},${fc.to.z}, which is not free floor`);
  const tp = m.teleport(t);
  if (tp && !m.walkable(tp.x, tp.y, tp.z)) fail(`teleport at ${t.x},${t.y},${t.z} lands on a tile that is not free floor`);
}
const reached = m.reach(START);
const plates = [-4, 4].map((dx) => ({ x: RAT_KING_HOME.x + dx, y: RAT_KING_HOME.y, z: RAT_KING_HOME.z }));
for (const p of plates) {
  const t = m.get(p.x, p.y, p.z);
  if (!m.walkable(p.x, p.y, p.z) || !t.items?.includes("pressure-plate")) fail(`plate ${p.x},${p.y},${p.z} is not a walkable pressure plate`);
  if (!reached.has(key(p.x, p.y, p.z))) fail(`plate ${p.x},${p.y},${p.z} cannot be reached from the start`);
}
const seen = new Set();
doc.spawns.forEach((s, i) => {
  const where = `spawn[${i}] ${s.kind} at ${s.x},${s.y},${s.z}`;
  if (!assets.catalog.creatures[s.kind]) fail(`${where}: unknown kind`);
  if (seen.has(key(s.x, s.y, s.z))) fail(`${where}: position used twice`);
  seen.add(key(s.x, s.y, s.z));
  if (!m.walkable(s.x, s.y, s.z)) fail(`${where}: not on free floor`);
  if (!reached.has(key(s.x, s.y, s.z))) fail(`${where}: cannot be reached from the start`);
  const need = 12 + (s.radius || 0);
  if (cheb(s, START) < need || cheb(s, TEMPLE) < need) fail(`${where}: closer than ${need} to the temple`);
});
const around = (c, r) => {
  let n = 0;
  for (let dy = -r; dy <= r; dy++) for (let dx = -r; dx <= r; dx++) if ((dx || dy) && m.walkable(c.x + dx, c.y + dy, c.z)) n++;
  return n;
};
if (around(RAT_KING_HOME, 3) < 6) fail("the rat king has fewer than 6 free tiles within 3");
for (const [dx, dy] of [[-1, 0], [1, 0], [0, -1], [-1, -1], [-2, 0], [-2, -1]]) {
  const g = GIANT_SPIDER_HOME;
  if (!m.walkable(g.x + dx, g.y + dy, g.z)) fail(`the giant spider has no room at ${g.x + dx},${g.y + dy}`);
}
if (problems.length) {
  for (const p of problems) console.error(`build-map.mjs: ${p}`);
  process.exit(1);
}

const out = new Output(check);
// One tile or spawn a line: small diffs when the plan changes.
const { floors, spawns, ...head } = doc;
const lines = [JSON.stringify(head).slice(0, -1) + ',"floors":['];
floors.forEach((f, i) => {
  lines.push(`{"z":${f.z},"tiles":[`);
  f.tiles.forEach((t, j) => lines.push(JSON.stringify(t) + (j + 1 < f.tiles.length ? "," : "")));
  lines.push("]}" + (i + 1 < floors.length ? "," : ""));
});
lines.push('],"spawns":[');
spawns.forEach((sp, j) => lines.push(JSON.stringify(sp) + (j + 1 < spawns.length ? "," : "")));
lines.push("]}");
const text = lines.join("\n") + "\n";
if (JSON.stringify(JSON.parse(text)) !== JSON.stringify(doc)) throw new Error("map text does not read back as the document");
out.text(join(ROOT, "src/maps/thornmere.json"), text);
if (!check) {
  const counts = doc.floors.map((f) => `z${f.z} ${f.tiles.length}`).join(", ");
  console.log(`build-map.mjs: ${doc.floors.reduce((a, f) => a + f.tiles.length, 0)} tiles (${counts}), ${doc.spawns.length} spawns, ${reached.size} tiles reachable`);
}
out.finish("build-map.mjs");

const pi = process.argv.indexOf("--preview");
if (pi >= 0) {
  const { renderFloor } = await import("./map/render.mjs");
  const { decodePng, encodePng } = await import("./art/canvas.mjs");
  const { mkdirSync, writeFileSync } = await import("node:fs");
  const dir = process.argv[pi + 1] || "build/preview";
  mkdirSync(dir, { recursive: true });
  const index = JSON.parse(readFileSync(join(ROOT, "src/design/assets/atlas.json"), "utf8"));
  const image = decodePng(readFileSync(join(ROOT, "src/design/assets/atlas.png")));
  const z7 = renderFloor(doc, 7, assets, index, image);
  writeFileSync(join(dir, "map-z7.png"), encodePng(z7));
  writeFileSync(join(dir, "map-z6.png"), encodePng(renderFloor(doc, 6, assets, index, image, z7)));
  writeFileSync(join(dir, "map-z8.png"), encodePng(renderFloor(doc, 8, assets, index, image)));
  console.log(`build-map.mjs: preview in ${dir}`);
}
