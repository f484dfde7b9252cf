// File helpers shared by the generators: stable JSON text, PNG comparison and the --check report.
import { readFileSync, writeFileSync, mkdirSync, existsSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { createHash } from "node:crypto";
import { fileURLToPath } from "node:url";
import { decodePng, encodePng } from "../art/canvas.mjs";

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const rel = (p) => relative(ROOT, p);

// JSON with one line per entry below `flatDepth`, so diffs stay readable.
export function stableJson(value, flatDepth = 2) {
  const walk = (v, depth, pad) => {
    if (v === null || typeof v !== "object" || depth >= flatDepth) return JSON.stringify(v);
    const inner = pad + "  ";
    if (Array.isArray(v)) {
      if (v.length === 0) return "[]";
      if (v.every((x) => x === null || typeof x !== "object")) return JSON.stringify(v);
      return "[\n" + v.map((x) => inner + walk(x, depth + 1, inner)).join(",\n") + "\n" + pad + "]";
    }
    const keys = Object.keys(v);
    if (keys.length === 0) return "{}";
    return "{\n" + keys.map((k) => inner + JSON.stringify(k) + ": " + walk(v[k], depth + 1, inner)).join(",\n") + "\n" + pad + "}";
  };
  return walk(value, 0, "") + "\n";
}

export const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

function samePixels(path, canvas) {
  if (!existsSync(path)) return false;
  try {
    const old = decodePng(readFileSync(path));
    return old.w === canvas.w && old.h === canvas.h && Buffer.compare(Buffer.from(old.data), Buffer.from(canvas.data)) === 0;
  } catch {
    return false;
  }
}

// Collects outputs; in check mode it only compares them with what is on disk.
export class Output {
  constructor(check) {
    this.check = check;
    this.differs = [];
    this.written = [];
  }

  // PNG files compare by decoded pixels: zlib output varies between Node builds.
  png(path, canvas) {
    if (samePixels(path, canvas)) return readFileSync(path);
    if (this.check) {
      this.differs.push(rel(path));
      return existsSync(path) ? readFileSync(path) : Buffer.alloc(0);
    }
    const bytes = encodePng(canvas);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, bytes);
    this.written.push(rel(path));
    return bytes;
  }

  text(path, text) {
    const old = existsSync(path) ? readFileSync(path, "utf8") : null;
    if (old === text) return;
    if (this.check) { this.differs.push(rel(path)); return; }
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, text);
    this.written.push(rel(path));
  }

  finish(name) {
    if (this.check) {
      if (this.differs.length) {
        for (const f of this.differs) console.error(`${name}: ${f} differs from the generator's output`);
        console.error(`${name}: run node tools/${name} to rebuild`);
        process.exit(1);
      }
      console.log(`${name}: up to date`);
      return;
    }
    console.log(this.written.length ? `${name}: wrote ${this.written.join(", ")}` : `${name}: nothing changed`);
  }
}
