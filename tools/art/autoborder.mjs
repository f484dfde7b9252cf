// The border rule of the map model, reduced to what the previews and the map checks need
// (no optional borders): which border sprites a tile gets from its eight neighbours.
const BITS = [[-1, -1, 1], [0, -1, 2], [1, -1, 4], [-1, 0, 8], [1, 0, 16], [-1, 1, 32], [0, 1, 64], [1, 1, 128]];
const EDGE_BY_BT = [null, "n", "e", "s", "w", "cnw", "cne", "csw", "cse", "dnw", "dne", "dse", "dsw"];
const DIAG_FALLBACK = { 9: ["w", "n"], 10: ["e", "n"], 11: ["s", "e"], 12: ["s", "w"] };

const blocks = (d) => d.borders || [];
const hasOuter = (d) => blocks(d).some((b) => b.outer && b.to !== "none");
const hasOuterZilch = (d) => blocks(d).some((b) => b.outer && b.to === "none");
const hasInner = (d) => blocks(d).some((b) => !b.outer && b.to !== "none");
const hasInnerZilch = (d) => blocks(d).some((b) => !b.outer && b.to === "none");
const friendOf = (a, b) => (a.friends || []).some((f) => f === "all" || f === b.vesk);
const z = (d) => d.z || 0;

function brushTo(first, second) {
  const match = (d) => (b) => b.to === d.vesk || b.to === "all";
  if (first && second) {
    if (z(first) < z(second) && hasOuter(second)) {
      if (hasInner(first)) return blocks(first).find((b) => !b.outer && match(second)(b));
      return blocks(second).find((b) => b.outer && match(first)(b));
    }
    if (hasInner(first)) return blocks(first).find((b) => !b.outer && match(second)(b));
    return undefined;
  }
  if (first) return hasInnerZilch(first) ? blocks(first).find((b) => !b.outer && b.to === "none") : undefined;
  if (second) return hasOuterZilch(second) ? blocks(second).find((b) => b.outer && b.to === "none") : undefined;
  return undefined;
}

function itemsFor(edges, mask, table) {
  const names = Object.keys(edges);
  if (names.length === 1 && names[0] === "n") return mask & 2 ? [edges.n] : [];
  const out = [];
  let packed = table[mask];
  while (packed) {
    const t = packed & 255;
    packed = Math.floor(packed / 256);
    if (!t) break;
    const e = EDGE_BY_BT[t];
    if (edges[e]) out.push(edges[e]);
    else for (const f of DIAG_FALLBACK[t] || []) if (edges[f]) out.push(edges[f]);
  }
  return out;
}

// terrainAt(x, y) -> ground definition or undefined
export function bordersAt(terrainAt, x, y, table) {
  const mine = terrainAt(x, y);
  const nb = BITS.map(([dx, dy]) => terrainAt(x + dx, y + dy));
  const visited = new Array(8).fill(false);
  const clusters = [];
  const add = (edges, mask, zz) => {
    const c = clusters.find((k) => k.edges === edges);
    if (c) { c.mask |= mask; c.z = Math.max(c.z, zz); } else clusters.push({ edges, mask, z: zz });
  };
  for (let i = 0; i < 8; i++) {
    if (visited[i]) continue;
    const other = nb[i];
    if (mine && other) {
      if (mine.vesk === other.vesk) continue;
      if (hasOuter(other) || hasInner(mine)) {
        if (friendOf(mine, other) || friendOf(other, mine)) { visited[i] = true; continue; }
        let mask = 0;
        for (let j = i; j < 8; j++) if (!visited[j] && nb[j] && nb[j].vesk === other.vesk) { mask |= BITS[j][2]; visited[j] = true; }
        const b = brushTo(mine, other);
        if (mask && b) add(b.edges, mask, z(other));
      }
    } else if (mine && !other) {
      if (hasInnerZilch(mine)) {
        let mask = 0;
        for (let j = i; j < 8; j++) if (!visited[j] && !nb[j]) { mask |= BITS[j][2]; visited[j] = true; }
        const b = brushTo(mine, undefined);
        if (mask && b) add(b.edges, mask, 5000);
      }
    } else if (!mine && other && hasOuterZilch(other)) {
      let mask = 0;
      for (let j = i; j < 8; j++) if (!visited[j] && nb[j] && nb[j].vesk === other.vesk) { mask |= BITS[j][2]; visited[j] = true; }
      const b = brushTo(undefined, other);
      if (mask && b) add(b.edges, mask, z(other));
    }
    visited[i] = true;
  }
  clusters.sort((a, b) => a.z - b.z);
  return clusters.flatMap((c) => itemsFor(c.edges, c.mask, table));
}
