#!/usr/bin/env node
// Draws the sprite atlas, its index, the art catalog (core.assets) and the login images.
//   node tools/build-atlas.mjs              rebuild the committed files
//   node tools/build-atlas.mjs --check      rebuild in memory; exit 1 naming any file that differs
//   node tools/build-atlas.mjs --preview D  also write D/atlas-2x.png and D/sheet.png
import { join, resolve } from "node:path";
import { mkdirSync, writeFileSync } from "node:fs";
import { buildContent, SOURCE, NOTE } from "./art/content.mjs";
import { loginImages } from "./art/login.mjs";
import { previewSheet } from "./art/preview.mjs";
import { encodePng } from "./art/canvas.mjs";
import { ROOT, Output, stableJson, sha256 } from "./lib/io.mjs";

const args = process.argv.slice(2);
const check = args.includes("--check");
const pi = args.indexOf("--preview");
const previewDir = pi >= 0 ? resolve(args[pi + 1] || "build/preview") : null;

const out = new Output(check);
const { atlas, assets } = buildContent();
const image = atlas.image();
const dir = join(ROOT, "src/design/assets");
const pngBytes = out.png(join(dir, "atlas.png"), image);
const index = atlas.index({ revision: sha256(pngBytes), note: NOTE, source: SOURCE });
out.text(join(dir, "atlas.json"), stableJson(index, 2));
out.text(join(dir, "catalog.json"), stableJson(assets, 3));
for (const [name, canvas] of Object.entries(loginImages())) out.png(join(ROOT, "assets/ui/login", `${name}.png`), canvas);

if (previewDir) {
  mkdirSync(previewDir, { recursive: true });
  writeFileSync(join(previewDir, "atlas-2x.png"), encodePng(image.scaled(2)));
  writeFileSync(join(previewDir, "sheet.png"), encodePng(previewSheet(atlas, assets)));
  console.log(`build-atlas.mjs: preview in ${previewDir}`);
}
if (!check) console.log(`build-atlas.mjs: ${atlas.sprites.size} sprites in ${atlas.usedCells()} of ${64 * 30} cells, ${atlas.items.size} items, ${atlas.outfits.size} outfits`);
out.finish("build-atlas.mjs");
