// Circles placed side by side, each touching two placed before it, along the
// front chain of the circles on the outside, as d3-hierarchy's packSiblings
// places them: its steps and its arithmetic, so that every place comes out the
// same to the last bit. d3 walks the whole chain twice for every circle it
// places, once to see that the new circle overlaps none of the chain and once
// for the pair of the chain closest to the origin, where the next one goes:
// for a hundred thousand circles that is most of the page's wait. Here a grid
// of the chain's circles tells the first, and a heap of the pairs' distances
// the second; the walk runs only where the new circle overlaps one (it then
// finds the same one as d3's walk), and where pairs lie equally close, to find
// the one d3's walk comes to first.
import { packEnclose, packSiblings } from 'd3-hierarchy';

// Places circle C touching circles A and B.
function place(x, y, r, b, a, c) {
  const dx = x[b] - x[a];
  const dy = y[b] - y[a];
  const d2 = dx * dx + dy * dy;
  if (d2) {
    let a2 = r[a] + r[c];
    a2 *= a2;
    let b2 = r[b] + r[c];
    b2 *= b2;
    if (a2 > b2) {
      const along = (d2 + b2 - a2) / (2 * d2);
      const across = Math.sqrt(Math.max(0, b2 / d2 - along * along));
      x[c] = x[b] - along * dx - across * dy;
      y[c] = y[b] - along * dy + across * dx;
    } else {
      const along = (d2 + a2 - b2) / (2 * d2);
      const across = Math.sqrt(Math.max(0, a2 / d2 - along * along));
      x[c] = x[a] + along * dx - across * dy;
      y[c] = y[a] + along * dy + across * dx;
    }
  } else {
    x[c] = x[a] + r[c];
    y[c] = y[a];
  }
}

function intersects(x, y, r, a, b) {
  const dr = r[a] + r[b] - 1e-6;
  const dx = x[b] - x[a];
  const dy = y[b] - y[a];
  return dr > 0 && dr * dr > dx * dx + dy * dy;
}

// How far from the origin circle A and B (the one after it on the chain) lie, squared.
function score(x, y, r, a, b) {
  const ab = r[a] + r[b];
  const dx = (x[a] * r[b] + x[b] * r[a]) / ab;
  const dy = (y[a] * r[b] + y[b] * r[a]) / ab;
  return dx * dx + dy * dy;
}

// Fewer circles are placed faster by d3's walk (bywalk): a chain of a few
// thousand circles is walked faster than the grid and the heap are kept.
export const INDEXED_FROM = 5000;

// A circle's cells span at most this many across; larger ones are kept in a
// list that every question looks through.
const WIDEST = 8;
// A number for each cell: two cells far apart may share one, which only puts
// more circles to the question.
const KEY_OFFSET = 2 ** 20;
const KEY_SPAN = 2 ** 21;

// The circles on the chain by where they lie: each in the cells of a grid
// that its square meets (cells as wide as the larger circles), the largest
// in a list of their own. A circle that leaves the chain is dropped from its
// cells when they are next looked at.
class ChainGrid {
  constructor(x, y, r, onchain) {
    Object.assign(this, { x, y, r, onchain });
    const sorted = Float64Array.from(r).sort();
    this.cell = 2 * sorted[Math.floor(sorted.length * 0.9)];
    this.cells = new Map();
    this.large = [];
  }

  // The cells that circle C's square meets: [x0, x1, y0, y1], or null when
  // it is too large.
  span(c) {
    const { x, y, r, cell } = this;
    const x0 = Math.floor((x[c] - r[c]) / cell);
    const x1 = Math.floor((x[c] + r[c]) / cell);
    const y0 = Math.floor((y[c] - r[c]) / cell);
    const y1 = Math.floor((y[c] + r[c]) / cell);
    return x1 - x0 < WIDEST && y1 - y0 < WIDEST ? [x0, x1, y0, y1] : null;
  }

  add(c) {
    const span = this.span(c);
    if (!span) {
      this.large.push(c);
      return;
    }
    const [x0, x1, y0, y1] = span;
    for (let column = x0; column <= x1; ++column) {
      for (let row = y0; row <= y1; ++row) {
        const key = (column + KEY_OFFSET) * KEY_SPAN + row + KEY_OFFSET;
        const list = this.cells.get(key);
        if (list) list.push(c);
        else this.cells.set(key, [c]);
      }
    }
  }

  // Whether circle C overlaps a circle of LIST on the chain (LIST keeps only those).
  meets(list, c) {
    const { x, y, r, onchain } = this;
    let kept = 0;
    let found = false;
    for (let k = 0; k < list.length; ++k) {
      const other = list[k];
      if (!onchain[other]) continue;
      list[kept++] = other;
      if (!found && intersects(x, y, r, other, c)) found = true;
    }
    list.length = kept;
    return found;
  }

  // Whether circle C overlaps a circle on the chain; null when C is too
  // large to ask the grid.
  overlaps(c) {
    const span = this.span(c);
    if (!span) return null;
    let found = this.meets(this.large, c);
    const [x0, x1, y0, y1] = span;
    for (let column = x0; column <= x1; ++column) {
      for (let row = y0; row <= y1; ++row) {
        const list = this.cells.get((column + KEY_OFFSET) * KEY_SPAN + row + KEY_OFFSET);
        if (list && this.meets(list, c)) found = true;
      }
    }
    return found;
  }
}

// The pairs of the chain by their score, smallest first: each entry a circle
// and its score with the one after it, standing while that stays so (the
// circle's stamp unchanged).
class PairHeap {
  constructor(n) {
    this.scores = new Float64Array(3 * n + 8);
    this.circles = new Int32Array(3 * n + 8);
    this.stamps = new Int32Array(3 * n + 8);
    this.size = 0;
  }

  push(value, circle, stamp) {
    if (this.size === this.scores.length) {
      for (const key of ['scores', 'circles', 'stamps']) {
        const grown = new this[key].constructor(2 * this.size);
        grown.set(this[key]);
        this[key] = grown;
      }
    }
    let at = this.size++;
    while (at > 0) {
      const parent = (at - 1) >> 1;
      if (this.scores[parent] <= value) break;
      this.move(parent, at);
      at = parent;
    }
    this.set(at, value, circle, stamp);
  }

  // Takes the smallest entry away: [score, circle, stamp].
  pop() {
    const top = [this.scores[0], this.circles[0], this.stamps[0]];
    const last = --this.size;
    const [value, circle, stamp] = [this.scores[last], this.circles[last], this.stamps[last]];
    let at = 0;
    for (;;) {
      let child = 2 * at + 1;
      if (child >= last) break;
      if (child + 1 < last && this.scores[child + 1] < this.scores[child]) ++child;
      if (this.scores[child] >= value) break;
      this.move(child, at);
      at = child;
    }
    if (last > 0) this.set(at, value, circle, stamp);
    return top;
  }

  move(from, to) {
    this.set(to, this.scores[from], this.circles[from], this.stamps[from]);
  }

  set(at, value, circle, stamp) {
    this.scores[at] = value;
    this.circles[at] = circle;
    this.stamps[at] = stamp;
  }
}

// The centres { x, y } (Float64Arrays) of the circles of radii R, in the
// order given, around the smallest circle that encloses them.
export function packsiblings(r) {
  const n = r.length;
  const x = new Float64Array(n);
  const y = new Float64Array(n);
  if (n < 2) return { x, y };
  x[0] = -r[1];
  x[1] = r[0];
  if (n < 3) return { x, y };
  // Radii of no size give scores that compare with nothing: d3's own walk
  // decides then (there is nothing to draw).
  if (!r.every((radius) => radius > 0 && radius < Infinity)) return bywalk(r);
  place(x, y, r, 1, 0, 2);
  const next = new Int32Array(n);
  const previous = new Int32Array(n);
  const onchain = new Uint8Array(n);
  const stamps = new Int32Array(n);
  const grid = new ChainGrid(x, y, r, onchain);
  const heap = new PairHeap(n);
  // Circle C is followed on the chain by D.
  const link = (c, d) => {
    next[c] = d;
    previous[d] = c;
    heap.push(score(x, y, r, c, d), c, ++stamps[c]);
  };
  const join = (c) => {
    onchain[c] = 1;
    grid.add(c);
  };
  // The circles from FROM on (by STEP, next or previous) up to UNTIL leave the chain.
  const drop = (from, until, step) => {
    for (let c = from; c !== until; c = step[c]) {
      onchain[c] = 0;
      ++stamps[c];
    }
  };
  for (const c of [0, 1, 2]) join(c);
  link(0, 1);
  link(1, 2);
  link(2, 0);
  let a = 0;
  let b = 1;
  pack: for (let i = 3; i < n; ++i) {
    place(x, y, r, a, b, i);
    if (grid.overlaps(i) !== false) {
      // The closest circle on the chain that the new one overlaps, by the
      // length of chain between them, ahead and behind in turn.
      let j = next[b];
      let k = previous[a];
      let ahead = r[b];
      let behind = r[a];
      do {
        if (ahead <= behind) {
          if (intersects(x, y, r, j, i)) {
            drop(b, j, next);
            b = j;
            link(a, b);
            --i;
            continue pack;
          }
          ahead += r[j];
          j = next[j];
        } else {
          if (intersects(x, y, r, k, i)) {
            drop(a, k, previous);
            a = k;
            link(a, b);
            --i;
            continue pack;
          }
          behind += r[k];
          k = previous[k];
        }
      } while (j !== next[k]);
    }
    // It overlaps none: on the chain between a and b; the pair closest to
    // the origin (the new circle's own pair aside, as d3 leaves it) is where
    // the next one goes.
    join(i);
    next[i] = b;
    previous[b] = i;
    link(a, i);
    a = closest(heap, stamps, onchain, a, i, next);
    heap.push(score(x, y, r, i, b), i, ++stamps[i]);
    b = next[a];
  }
  const chain = [{ x: x[b], y: y[b], r: r[b] }];
  for (let c = next[b]; c !== b; c = next[c]) chain.push({ x: x[c], y: y[c], r: r[c] });
  const enclosing = packEnclose(chain);
  for (let i = 0; i < n; ++i) {
    x[i] -= enclosing.x;
    y[i] -= enclosing.y;
  }
  return { x, y };
}

// The circle of the chain whose pair scores least, as d3's walk from A
// (then from the new circle NEWEST on) finds it: of equal scores, the first.
function closest(heap, stamps, onchain, a, newest, next) {
  const standing = () => {
    while (heap.size > 0 && (heap.stamps[0] !== stamps[heap.circles[0]] || !onchain[heap.circles[0]])) heap.pop();
  };
  standing();
  const tied = [heap.pop()];
  for (standing(); heap.size > 0 && heap.scores[0] === tied[0][0]; standing()) tied.push(heap.pop());
  for (const entry of tied) heap.push(...entry);
  if (tied.length === 1) return tied[0][1];
  const among = new Set(tied.map((entry) => entry[1]));
  if (among.has(a)) return a;
  let c = next[newest];
  while (!among.has(c)) c = next[c];
  return c;
}

// The centres of the circles of radii R as d3's packSiblings places them: { x, y }.
export function bywalk(r) {
  const circles = Array.from(r, (radius) => ({ r: radius, x: 0, y: 0 }));
  packSiblings(circles);
  return { x: circles.map((circle) => circle.x), y: circles.map((circle) => circle.y) };
}
