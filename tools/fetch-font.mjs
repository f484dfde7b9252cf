#!/usr/bin/env node
// Refetches the UI font and its licence from the npm registry and verifies them.
//   node tools/fetch-font.mjs           download, verify, write assets/fonts/{VT323-Regular.ttf,OFL.txt}
//   node tools/fetch-font.mjs --check   verify the committed font only (no network)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, rmSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ROOT, sha256 } from "./lib/io.mjs";

const PACKAGE = "@expo-google-fonts/vt323@0.4.1";
const FONT_IN_PACKAGE = "package/400Regular/VT323_400Regular.ttf";
const LICENCE_IN_PACKAGE = "package/LICENSE_FONT";
const FONT_SHA256 = "cee34b1d391e4b77b07b514f2c9c98fb2f60b49d4936fde107d212cceac5e012";
const FONT_BYTES = 149688;
const fontPath = join(ROOT, "assets/fonts/VT323-Regular.ttf");
const licencePath = join(ROOT, "assets/fonts/OFL.txt");

function verify(bytes, what) {
  if (bytes.length !== FONT_BYTES || sha256(bytes) !== FONT_SHA256) {
    console.error(`fetch-font.mjs: ${what} is not the expected VT323 Regular (${bytes.length} bytes, sha256 ${sha256(bytes)})`);
    process.exit(1);
  }
}

if (process.argv.includes("--check")) {
  verify(readFileSync(fontPath), "assets/fonts/VT323-Regular.ttf");
  if (!readFileSync(licencePath, "utf8").includes("SIL Open Font License")) {
    console.error("fetch-font.mjs: assets/fonts/OFL.txt is not the font's licence");
    process.exit(1);
  }
  console.log("fetch-font.mjs: font verified");
} else {
  const dir = mkdtempSync(join(tmpdir(), "tarnwick-font-"));
  try {
    execFileSync("npm", ["pack", PACKAGE, "--silent", "--pack-destination", dir], { stdio: ["ignore", "ignore", "inherit"] });
    const tarball = readdirSync(dir).find((f) => f.endsWith(".tgz"));
    execFileSync("tar", ["-xzf", join(dir, tarball), "-C", dir, FONT_IN_PACKAGE, LICENCE_IN_PACKAGE]);
    const font = readFileSync(join(dir, FONT_IN_PACKAGE));
    verify(font, PACKAGE);
    writeFileSync(fontPath, font);
    writeFileSync(licencePath, readFileSync(join(dir, LICENCE_IN_PACKAGE)));
    console.log("fetch-font.mjs: wrote assets/fonts/VT323-Regular.ttf and assets/fonts/OFL.txt");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
