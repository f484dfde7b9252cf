// Character busts: class = headgear and colour, variant = skin and hair, f = long hair.
import { Canvas } from "./canvas.mjs";
import { P } from "./palette.mjs";

export const CLASSES = ["fighter", "archer", "cleric", "druid", "mercenary", "paladin", "rogue", "witch", "wizard", "berserker"];

const SKINS = [
  [[244, 204, 170, 255], [214, 168, 134, 255]],
  [[226, 178, 134, 255], [190, 140, 100, 255]],
  [[176, 122, 82, 255], [140, 92, 60, 255]],
  [[124, 82, 54, 255], [96, 60, 38, 255]],
  [[232, 196, 160, 255], [200, 156, 120, 255]],
];
const HAIRS = [
  [[60, 40, 24, 255], [90, 62, 36, 255]],
  [[200, 160, 70, 255], [232, 200, 110, 255]],
  [[26, 22, 28, 255], [52, 46, 56, 255]],
  [[150, 60, 30, 255], [190, 90, 44, 255]],
  [[170, 170, 176, 255], [214, 214, 220, 255]],
];

const GEAR = {
  fighter: { body: P.steel, hat: "helm", hatPal: P.steel },
  archer: { body: P.leaf, hat: "hood", hatPal: P.green },
  cleric: { body: [P.bone, P.white, P.white, P.white], hat: "hood", hatPal: [P.boneDark, P.bone, P.white, P.gold[2]], trim: P.gold[2] },
  druid: { body: P.brown, hat: "leaves", hatPal: P.leaf },
  mercenary: { body: P.leather, hat: "bandana", hatPal: P.red },
  paladin: { body: P.gold, hat: "helm", hatPal: P.gold, trim: P.white },
  rogue: { body: P.grey, hat: "mask", hatPal: [P.ink, [40, 36, 46, 255], [56, 50, 62, 255], [80, 74, 88, 255]] },
  witch: { body: P.purple, hat: "pointy", hatPal: P.purple },
  wizard: { body: P.blue, hat: "pointy", hatPal: P.blue, stars: true },
  berserker: { body: P.fur, hat: "horns", hatPal: P.steel },
};

export function portrait(cls, variant, sex) {
  const g = GEAR[cls];
  const [skin, skinD] = SKINS[(variant - 1) % 5];
  const [hair, hairL] = HAIRS[(variant - 1 + CLASSES.indexOf(cls)) % 5];
  const c = new Canvas(16, 16);
  // shoulders
  c.poly([[1, 16], [2, 12], [5, 10.5], [11, 10.5], [14, 12], [15, 16]], g.body[1]);
  c.rect(3, 12, 10, 1, g.body[2]);
  if (g.trim) c.rect(7, 11, 2, 5, g.trim);
  // neck and head
  c.rect(7, 9, 3, 2, skinD);
  c.ellipse(8, 6.5, 3.6, 4, skin);
  // long hair falls behind the shoulders
  if (sex === "f") {
    c.rect(4, 5, 2, 7, hair); c.rect(11, 5, 2, 7, hair);
    c.set(4, 12, hair); c.set(12, 12, hair);
  }
  // hair line
  c.rect(5, 3, 7, 2, hair); c.set(5, 5, hair); c.set(11, 5, hair); c.set(7, 3, hairL);
  // face
  c.set(6, 7, P.ink); c.set(10, 7, P.ink);
  c.set(8, 8, skinD);
  c.rect(7, 10, 3, 0, skinD);
  c.set(7, 9, sex === "f" ? P.red[2] : skinD); c.set(8, 9, sex === "f" ? P.red[2] : skinD);
  if (sex === "m" && (variant === 2 || variant === 4)) { c.rect(6, 9, 5, 1, hair); c.rect(7, 10, 3, 1, hair); }
  headgear(c, g, hair);
  c.outline(P.ink);
  return c;
}

function headgear(c, g, hair) {
  const h = g.hatPal;
  switch (g.hat) {
    case "helm":
      c.ellipse(8, 4, 4.6, 3.4, h[2]);
      c.rect(4, 4, 9, 2, h[1]);
      c.rect(8, 0.5, 1, 4, h[3]);
      c.set(5, 2, h[3]);
      break;
    case "hood":
      c.ellipse(8, 5, 5, 5, h[1]);
      c.ellipse(8, 6.8, 3.4, 3.6, [0, 0, 0, 0]);
      for (let y = 4; y <= 10; y++) for (let x = 5; x <= 11; x++) {
        const dx = (x + 0.5 - 8.5) / 3.4, dy = (y + 0.5 - 7.4) / 3.6;
        if (dx * dx + dy * dy <= 1 && y >= 5) c.clear(x, y);
      }
      // redraw the face under the hood opening
      c.rect(5, 2, 7, 1, h[2]);
      if (h[3]) c.set(8, 1, h[3]);
      break;
    case "leaves":
      for (let x = 4; x <= 12; x += 2) { c.set(x, 2, h[2]); c.set(x + 1, 1, h[3]); c.set(x, 3, h[1]); }
      break;
    case "bandana":
      c.rect(4, 3, 9, 2, h[2]); c.rect(12, 4, 2, 3, h[1]); c.set(5, 3, h[3]);
      break;
    case "mask":
      c.ellipse(8, 4.5, 4.8, 4, h[1]);
      c.rect(5, 6, 7, 2, h[2]); c.set(6, 7, [230, 220, 200, 255]); c.set(10, 7, [230, 220, 200, 255]);
      c.rect(5, 9, 7, 2, h[1]);
      break;
    case "pointy":
      c.poly([[2, 4.5], [14, 4.5], [10, 3], [8, -0.5], [6, 3]], h[1]);
      c.rect(3, 4, 11, 1, h[2]);
      c.set(9, 1, h[3]);
      if (g.stars) { c.set(7, 2, P.gold[3]); c.set(10, 3, P.gold[3]); }
      break;
    case "horns":
      c.ellipse(8, 4, 4.6, 3, h[2]);
      c.line(3, 4, 1, 0, P.bone); c.line(13, 4, 15, 0, P.bone); c.set(2, 3, P.bone); c.set(14, 3, P.bone);
      c.rect(4, 5, 9, 1, h[1]);
      break;
    default:
      break;
  }
}

// Rebuild the face after a hood cut the head away.
export function portraitSprite(cls, variant, sex) {
  const c = portrait(cls, variant, sex);
  if (GEAR[cls].hat === "hood") {
    const [skin, skinD] = SKINS[(variant - 1) % 5];
    const [hair] = HAIRS[(variant - 1 + CLASSES.indexOf(cls)) % 5];
    for (let y = 5; y <= 9; y++) for (let x = 6; x <= 10; x++) if (c.alpha(x, y) === 0) c.set(x, y, skin);
    c.rect(6, 5, 5, 1, hair);
    c.set(6, 7, P.ink); c.set(10, 7, P.ink); c.set(8, 8, skinD);
    c.set(7, 9, sex === "f" ? P.red[2] : skinD); c.set(8, 9, sex === "f" ? P.red[2] : skinD);
    if (sex === "f") { c.set(5, 9, hair); c.set(11, 9, hair); }
  }
  return c;
}
