// Border types per eight-neighbour mask (NW 1, N 2, NE 4, W 8, E 16, SW 32, S 64, SE 128),
// sixteen masks a row; "-" is no border, "+" joins types in drawing order.
const ROWS = [
  "- cnw n n cne cnw+cne n n w w dnw dnw w+cne w+cne dnw dnw",
  "e cnw+e dne dne e cnw+e dne dne w+e w+e n+w+e n+w+e e+w e+w n+e+w n+e+w",
  "csw csw+cnw csw+n csw+n csw+cne csw+cne+cnw csw+n csw+n w w dnw dnw w+cne w+cne dnw dnw",
  "csw+e csw+e+cnw csw+dne csw+dne csw+e csw+e+cnw csw+dne csw+dne w+e w+e w+e+n w+e+n w+e w+e w+e+n w+e+n",
  "s s+cnw s+n s+n s+cne s+cne+cnw s+n s+n dsw dsw s+n+w s+n+w dsw+cne dsw+cne s+n+w s+n+w",
  "dse dse+cnw s+n+e s+n+e dse dse+cnw s+n+e s+n+e s+w+e s+w+e s+w+e+n s+w+e+n s+w+e s+w+e s+w+e+n s+w+e+n",
  "s s+cnw s+n s+n s+cne s+cnw+cne s+n s+n dsw dsw s+w+n s+w+n dsw+cne dsw+cne s+w+n s+w+n",
  "dse dse+cnw s+e+n s+e+n dse dse+cnw s+e+n s+e+n s+e+w s+e+w s+e+n+w s+e+n+w s+e+w s+e+w s+e+n+w s+e+n+w",
  "cse cnw+cse n+cse n+cse cne+cse cne+cnw+cse n+cse n+cse w+cse w+cse dnw+cse dnw+cse w+cne+cse w+cne+cse dnw+cse dnw+cse",
  "e e+cnw dne dne e e+cnw dne dne e+w e+w n+e+w e+w+n e+w e+w n+e+w n+e+w",
  "csw+cse csw+cnw+cse csw+n+cse csw+n+cse csw+cne+cse csw+cne+cnw+cse csw+n+cse csw+n+cse w+cse w+cse dnw+cse dnw+cse w+cne+cse w+cne+cse dnw+cse dnw+cse",
  "csw+e csw+e+cnw csw+dne csw+dne csw+e csw+e+cnw csw+dne csw+dne w+e w+e w+e+n w+e+n w+e w+e w+e+n w+e+n",
  "s s+cnw s+n s+n s+cne s+cne+cnw s+n s+n dsw dsw s+n+w s+n+w dsw+cne dsw+cne s+n+w s+n+w",
  "dse dse+cnw s+n+e s+n+e dse dse+cnw s+n+e s+n+e s+w+e s+w+e s+w+e+n s+w+e+n s+w+e s+w+e s+w+e+n s+w+e+n",
  "s s+cnw s+n s+n s+cne s+cnw+cne s+n s+n dsw dsw s+w+n s+w+n dsw+cne dsw+cne s+w+n s+w+n",
  "dse dse+cnw s+e+n s+e+n dse dse+cnw s+e+n s+e+n s+e+w s+e+w s+e+n+w s+e+n+w s+e+w s+e+w s+e+n+w s+e+n+w",
];

const TYPE = { n: 1, e: 2, s: 3, w: 4, cnw: 5, cne: 6, csw: 7, cse: 8, dnw: 9, dne: 10, dse: 11, dsw: 12 };

// One integer per mask: up to four types, one per byte, lowest byte first.
export function borderTables() {
  const out = [];
  for (const row of ROWS) {
    for (const cell of row.split(" ")) {
      if (cell === "-") { out.push(0); continue; }
      const types = cell.split("+").map((t) => { if (!TYPE[t]) throw new Error(`unknown border type ${t}`); return TYPE[t]; });
      out.push(types.reduce((acc, t, i) => acc + t * 2 ** (8 * i), 0));
    }
  }
  if (out.length !== 256) throw new Error("border table needs 256 masks");
  return out;
}
