// Item icons, interface kit sprites, blood stains and the loot sack.
import { Canvas, withAlpha, shade, rng } from "./canvas.mjs";
import { P } from "./palette.mjs";

const S = 16;

function icon(draw) {
  const c = new Canvas(S, S);
  draw(c);
  c.outline(P.ink);
  return c;
}

function blade(c, len, width, metal, hilt) {
  // diagonal blade from bottom-left hilt to top-right tip
  for (let i = 0; i < len; i++) {
    const x = 4 + i, y = 11 - i;
    c.set(x, y, metal[2]);
    if (width > 1) c.set(x + 1, y, metal[3]);
    if (width > 2) c.set(x, y - 1, metal[1]);
  }
  c.line(2, 11, 6, 15, hilt[1]);
  c.line(3, 12, 5, 14, hilt[2]);
  c.line(1, 14, 2, 13, P.gold[2]);
}

export const ITEM_ICONS = {
  td_items_weapon_dagger: () => icon((c) => { blade(c, 6, 2, P.steel, P.leather); }),
  td_items_weapon_shortsword: () => icon((c) => { blade(c, 8, 2, P.steel, P.leather); }),
  td_items_weapon_sword: () => icon((c) => { blade(c, 10, 3, P.steel, P.leather); c.line(2, 9, 7, 14, P.gold[2]); }),
  td_items_weapon_axe: () => icon((c) => {
    c.line(3, 14, 11, 3, P.wood[2]); c.line(4, 14, 12, 3, P.wood[1]);
    c.poly([[8, 2], [14, 3], [13, 9], [10, 6]], P.steel[2]); c.line(13, 3, 13, 8, P.steel[3]);
  }),
  td_items_weapon_hammer: () => icon((c) => {
    c.line(3, 14, 10, 6, P.wood[2]); c.line(4, 14, 11, 6, P.wood[1]);
    c.poly([[6, 4], [11, 0], [15, 5], [10, 9]], P.steel[1]); c.line(11, 1, 14, 4, P.steel[3]);
  }),
  td_items_weapon_club: () => icon((c) => {
    c.line(3, 14, 8, 8, P.wood[1]);
    c.ellipse(10.5, 5.5, 3.5, 3, P.wood[2]); c.set(10, 4, P.wood[3]); c.set(12, 7, P.wood[0]);
  }),
  td_items_weapon_mace: () => icon((c) => {
    c.line(3, 14, 9, 7, P.wood[1]); c.line(4, 14, 10, 7, P.wood[2]);
    c.disc(11, 5, 3, P.steel[2]); c.set(10, 4, P.steel[3]);
    for (const [x, y] of [[11, 1], [15, 5], [11, 9], [7, 5]]) c.set(x, y, P.steel[1]);
  }),
  td_items_weapon_quarterstaff: () => icon((c) => {
    c.line(2, 14, 13, 2, P.wood[2]); c.line(3, 14, 14, 2, P.wood[1]);
    c.rect(6, 9, 2, 2, P.leather[3]); c.rect(12, 2, 2, 2, P.steel[2]);
  }),
  td_items_shield_wood: () => icon((c) => {
    c.poly([[3, 2], [13, 2], [13, 9], [8, 14], [3, 9]], P.wood[2]);
    c.line(8, 2, 8, 13, P.wood[1]); c.rect(3, 5, 11, 1, P.steel[1]); c.disc(8, 7, 1.5, P.steel[2]);
  }),
  td_items_shield_steel: () => icon((c) => {
    c.poly([[3, 2], [13, 2], [13, 9], [8, 14], [3, 9]], P.steel[2]);
    c.poly([[5, 4], [11, 4], [11, 9], [8, 12], [5, 9]], P.blue[2]);
    c.rect(7, 4, 2, 8, P.gold[2]); c.rect(5, 6, 6, 2, P.gold[2]);
  }),
  td_items_leather_helm: () => icon((c) => {
    c.poly([[3, 10], [3.5, 6], [6, 3], [10, 3], [12.5, 6], [13, 10]], P.leather[2]);
    c.rect(2, 10, 12, 2, P.leather[1]); c.rect(5, 4, 2, 2, P.leather[3]); c.line(8, 3, 8, 9, P.leather[1]);
  }),
  td_items_steel_helm: () => icon((c) => {
    c.ellipse(8, 8, 5.5, 5.5, P.steel[2]);
    c.rect(3, 8, 10, 5, P.steel[1]); c.rect(5, 9, 2, 1, P.ink); c.rect(9, 9, 2, 1, P.ink);
    c.rect(7, 2, 2, 10, P.steel[3]);
  }),
  td_items_leather_chest: () => icon((c) => torso(c, P.leather)),
  td_items_steel_chest: () => icon((c) => { torso(c, P.steel); c.rect(7, 5, 2, 8, P.steel[3]); }),
  td_items_leather_pant: () => icon((c) => legs(c, P.leather)),
  td_items_steel_pant: () => icon((c) => legs(c, P.steel)),
  td_items_leather_boot: () => icon((c) => boot(c, P.leather)),
  td_items_steel_boot: () => icon((c) => boot(c, P.steel)),
  td_items_leather_glove: () => icon((c) => glove(c, P.leather)),
  td_items_steel_glove: () => icon((c) => glove(c, P.steel)),
  td_items_amulet_silver: () => icon((c) => amulet(c, P.silver, P.blue)),
  td_items_amulet_gold: () => icon((c) => amulet(c, P.gold, P.red)),
  td_items_ring_silver: () => icon((c) => ring(c, P.silver, P.blue)),
  td_items_ring_gold: () => icon((c) => ring(c, P.gold, P.green)),
  td_items_rope_coil: () => icon((c) => {
    c.ellipse(8, 9, 6, 5, P.leather[2]); c.ellipse(8, 9, 3.5, 2.8, P.leather[1]); c.ellipse(8, 9, 1.5, 1, [0, 0, 0, 0]);
    c.line(12, 6, 14, 2, P.leather[3]);
  }),
  td_items_coins_gold: () => icon((c) => {
    for (const [x, y] of [[5, 11], [10, 11], [8, 8], [6, 6]]) {
      c.ellipse(x, y, 3, 2, P.gold[2]); c.set(x - 1, y - 1, P.gold[3]); c.rect(x - 2, y + 1, 4, 1, P.gold[1]);
    }
  }),
  td_items_crystal_full: () => icon((c) => crystal(c, P.void, true)),
  td_items_crystal_empty: () => icon((c) => crystal(c, P.grey, false)),
  td_items_gem_sapphire: () => icon((c) => gem(c, P.blue)),
  td_items_gem_amethyst: () => icon((c) => gem(c, P.violet)),
  td_items_gem_jade: () => icon((c) => gem(c, P.green)),
  td_items_gem_garnet: () => icon((c) => gem(c, [P.red[0], P.brown[2], P.red[1], P.red[3]])),
  td_items_gem_ruby: () => icon((c) => gem(c, P.red)),
  td_items_potion_red: () => icon((c) => potion(c, P.red)),
  td_items_potion_blue: () => icon((c) => potion(c, P.blue)),
  td_items_bolt: () => icon((c) => {
    c.poly([[10, 1], [4, 9], [8, 9], [5, 15], [12, 6], [8, 6]], P.gold[2]);
    c.line(9, 2, 6, 7, P.gold[3]);
  }),
};

function torso(c, m) {
  c.poly([[3, 3], [6, 2], [10, 2], [13, 3], [14, 8], [11, 8], [11, 14], [5, 14], [5, 8], [2, 8]], m[2]);
  c.rect(6, 2, 4, 2, m[1]); c.rect(5, 10, 6, 1, m[1]); c.set(4, 4, m[3]);
}
function legs(c, m) {
  c.rect(4, 2, 8, 3, m[2]); c.rect(4, 5, 3, 9, m[2]); c.rect(9, 5, 3, 9, m[2]);
  c.rect(4, 2, 8, 1, m[1]); c.rect(5, 5, 1, 8, m[3]);
}
function boot(c, m) {
  c.rect(5, 2, 5, 9, m[2]); c.rect(5, 11, 9, 3, m[2]); c.rect(5, 2, 5, 1, m[3]); c.rect(5, 13, 9, 1, m[0]);
}
function glove(c, m) {
  c.rect(4, 6, 7, 8, m[2]);
  for (let i = 0; i < 4; i++) c.rect(4 + i * 2, 2 + (i === 0 || i === 3 ? 1 : 0), 1, 4, m[2]);
  c.rect(11, 7, 2, 3, m[2]); c.rect(4, 12, 7, 2, m[1]);
}
function amulet(c, metal, stone) {
  c.line(4, 2, 8, 8, metal[2]); c.line(12, 2, 8, 8, metal[2]);
  c.disc(8, 10, 3, metal[1]); c.disc(8, 10, 1.8, stone[2]); c.set(7, 9, stone[3]);
}
function ring(c, metal, stone) {
  for (let y = 0; y < 16; y++) for (let x = 0; x < 16; x++) {
    const d = ((x + 0.5 - 8) / 4.5) ** 2 + ((y + 0.5 - 10.5) / 3.8) ** 2;
    const inner = ((x + 0.5 - 8) / 2.6) ** 2 + ((y + 0.5 - 10.8) / 2) ** 2;
    if (d <= 1 && inner > 1) c.set(x, y, y < 10 ? metal[3] : metal[2]);
  }
  c.poly([[6, 7], [10, 7], [9, 4], [7, 4]], metal[1]);
  c.disc(8, 4.5, 2, stone[2]); c.set(7, 4, stone[3]);
}
function crystal(c, pal, lit) {
  c.poly([[8, 1], [13, 6], [8, 15], [3, 6]], pal[1]);
  c.poly([[8, 1], [13, 6], [8, 8]], pal[2]);
  c.line(8, 2, 8, 14, pal[lit ? 3 : 2]);
  if (lit) { c.set(6, 5, P.white); c.set(10, 9, pal[3]); }
}
function gem(c, pal) {
  c.poly([[5, 3], [11, 3], [14, 7], [8, 14], [2, 7]], pal[1]);
  c.poly([[5, 3], [11, 3], [12, 6], [4, 6]], pal[2]);
  c.set(6, 4, pal[3]); c.set(7, 4, P.white); c.line(8, 7, 8, 12, pal[2]);
}
function potion(c, pal) {
  c.rect(7, 1, 2, 2, P.wood[2]); c.rect(6, 3, 4, 3, withAlpha(P.white, 200));
  c.ellipse(8, 10, 5, 4.5, pal[2]); c.ellipse(8, 11, 4, 3, pal[1]); c.set(6, 8, P.white); c.set(6, 9, pal[3]);
}

// Kit sprites: the stone button, pressed, and the violet star of the spell slot.
export const KIT = {
  td_interface_option_blank: () => {
    const c = new Canvas(S, S);
    c.rect(0, 0, 16, 16, P.ink);
    c.rect(1, 1, 14, 14, P.stone[2]);
    c.rect(1, 1, 14, 1, P.stone[3]); c.rect(1, 1, 1, 14, P.stone[3]);
    c.rect(1, 14, 14, 1, P.stone[0]); c.rect(14, 1, 1, 14, P.stone[0]);
    c.rect(3, 3, 10, 10, P.stone[1]);
    return c;
  },
  td_interface_option_blank_press: () => {
    const c = new Canvas(S, S);
    c.rect(0, 0, 16, 16, P.ink);
    c.rect(1, 1, 14, 14, P.stone[1]);
    c.rect(1, 1, 14, 1, P.stone[0]); c.rect(1, 1, 1, 14, P.stone[0]);
    c.rect(2, 2, 12, 12, shade(P.stone[1], -0.15));
    c.rect(4, 4, 9, 9, shade(P.stone[0], -0.1));
    return c;
  },
  td_interface_option_magic: () => icon((c) => {
    c.poly([[8, 1], [10, 6], [15, 6], [11, 9], [13, 14], [8, 11], [3, 14], [5, 9], [1, 6], [6, 6]], P.violet[2]);
    c.poly([[8, 4], [9, 7], [7, 7]], P.violet[3]); c.set(8, 8, P.white);
  }),
};

// Blood pools of decreasing size (red), their grey twins for tinting, and the loot sack.
function pool(size, pal, seed) {
  const c = new Canvas(S, S);
  const r = rng(seed);
  const rad = size / 2;
  c.ellipse(8, 9, rad, rad * 0.75, pal[1]);
  for (let n = 0; n < Math.max(1, Math.floor(size / 3)); n++) {
    const a = r() * Math.PI * 2, d = rad * (0.6 + r() * 0.5);
    c.disc(8 + Math.cos(a) * d, 9 + Math.sin(a) * d * 0.75, Math.max(1, size / 7), pal[1]);
  }
  if (size >= 7) c.ellipse(7, 8, rad * 0.45, rad * 0.3, pal[2]);
  c.set(7, 8, pal[3]);
  return c;
}

export function bloodSprites() {
  const red = P.blood;
  const grey = [[70, 70, 70, 255], [120, 120, 120, 255], [160, 160, 160, 255], [210, 210, 210, 255]];
  const out = {};
  const sizes = { b: 14, a: 10, c: 7, d: 4 };
  for (const [k, s] of Object.entries(sizes)) {
    out[`td_world_blood_${k}`] = pool(s, red, s * 3);
    out[`td_world_blood_${k}_tint`] = pool(s, grey, s * 3);
  }
  return out;
}

export function sackTint() {
  const c = new Canvas(S, S);
  const w = [236, 236, 230, 255], m = [205, 205, 198, 255], d = [170, 170, 164, 255];
  c.ellipse(8, 10.5, 5.5, 4.5, w);
  c.poly([[6, 6], [10, 6], [9, 4], [7, 4]], m);
  c.rect(6, 6, 4, 1, d); c.ellipse(9.5, 11.5, 2.5, 2, m); c.set(5, 9, [250, 250, 246, 255]);
  c.outline(P.ink);
  return c;
}
