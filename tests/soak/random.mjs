// A seeded random source (sfc32), so that a run's choices follow from its seed alone.
export class Random {
  #a;
  #b;
  #c;
  #d;

  constructor(seed) {
    // Spread the seed over the four words with splitmix32, then let the generator settle.
    let s = Number(BigInt.asUintN(32, BigInt(seed))) >>> 0;
    const next = () => {
      s = (s + 0x9e3779b9) >>> 0;
      let z = s;
      z = Math.imul(z ^ (z >>> 16), 0x85ebca6b) >>> 0;
      z = Math.imul(z ^ (z >>> 13), 0xc2b2ae35) >>> 0;
      return (z ^ (z >>> 16)) >>> 0;
    };
    this.#a = next();
    this.#b = next();
    this.#c = next();
    this.#d = next();
    for (let i = 0; i < 12; ++i) this.uint32();
  }

  uint32() {
    const t = (((this.#a + this.#b) >>> 0) + this.#d) >>> 0;
    this.#d = (this.#d + 1) >>> 0;
    this.#a = this.#b ^ (this.#b >>> 9);
    this.#b = (this.#c + (this.#c << 3)) >>> 0;
    this.#c = ((this.#c << 21) | (this.#c >>> 11)) >>> 0;
    this.#c = (this.#c + t) >>> 0;
    return t;
  }

  // A number in [0, 1).
  float() {
    return this.uint32() / 4294967296;
  }

  // An integer in [low, high].
  int(low, high) {
    return low + Math.floor(this.float() * (high - low + 1));
  }

  chance(p) {
    return this.float() < p;
  }

  pick(items) {
    return items[Math.floor(this.float() * items.length)];
  }

  // One key of {key: weight}, drawn by weight.
  weighted(weights) {
    const entries = Object.entries(weights);
    let roll = this.float() * entries.reduce((sum, [, w]) => sum + w, 0);
    for (const [key, w] of entries) {
      roll -= w;
      if (roll < 0) return key;
    }
    return entries[entries.length - 1][0];
  }

  // A pause drawn from an exponential distribution of mean `mean`.
  exponential(mean) {
    return -Math.log(1 - this.float()) * mean;
  }

  // A child source: its own sequence, fixed by this one's.
  fork() {
    return new Random(this.uint32());
  }
}
