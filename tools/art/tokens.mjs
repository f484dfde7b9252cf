// Portuguese words for the name tokens of catalog keys; an empty word drops the token from labels.
export const TOKENS = {
  // folder and pack tokens that vanish
  td: "", world: "", items: "", monsters: "", portraits: "", portrait: "", interface: "", fx: "", tiny: "", dungeon: "", item: "",
  // heads and materials
  floor: "Chão", ground: "Chão", wall: "Parede", door: "Porta", gate: "Portão", weapon: "Arma",
  stone: "pedra", wood: "madeira", wooden: "madeira", iron: "ferro", steel: "aço", gold: "ouro", silver: "prata", leather: "couro",
  // orientations
  h: "horizontal", v: "vertical", n: "norte", ne: "nordeste", e: "leste", se: "sudeste", s: "sul", sw: "sudoeste", w: "oeste", nw: "noroeste",
  up: "acima", down: "abaixo", a: "", b: "", c: "", d: "",
  // grounds
  grass: "grama", dirt: "terra", cobblestone: "calçamento", cobble: "calçamento", carpet: "tapete", cave: "caverna", sand: "areia",
  snow: "neve", gravel: "cascalho", water: "água", lava: "lava", acid: "ácido", mud: "lama", murky: "água turva", swamp: "pântano",
  roof: "Telhado", red: "vermelho", slate: "ardósia", thatch: "palha", moss: "musgo", path: "trilha",
  stairs: "Escada", stair: "escada", hole: "Buraco", pit: "fosso", edge: "beira", drain: "bueiro", trapdoor: "Alçapão", closed: "fechado",
  crypt: "cripta", sewer: "esgoto",
  // doodads
  bush: "Arbusto", tuft: "tufo", flowers: "Flores", bones: "Ossos", mushroom: "Cogumelo", small: "pequenas", rocks: "Pedras",
  chair: "Cadeira", web: "Teia", chest: "Baú", crate: "Caixote", barrel: "Vaso", table: "Mesa", bed: "Cama", bookshelf: "Estante",
  statue: "Estátua", sign: "Placa", tombstone: "Lápide", campfire: "Fogueira", torch: "Tocha", candle: "Velas", lit: "", rope: "Corda",
  open: "aberta", decoration: "Enfeite", ladder: "Escada de mão", city: "cidade", temple: "Templo", portal: "Portal",
  fire: "fogo", poison: "veneno", energy: "energia", field: "Campo", magic: "magia", pressure: "pressão", plate: "Placa",
  // creatures
  rat: "Rato", bat: "Morcego", wolf: "Lobo", spider: "Aranha", skeleton: "Esqueleto", goblin: "Goblin", giant: "gigante", king: "rei",
  hero: "Herói",
};
