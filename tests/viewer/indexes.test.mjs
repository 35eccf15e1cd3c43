// The page's indexes, in Node.js, against what they stand in for: the grid of
// what lies under a point (viewer/page/hits.js) finds, at every point of a
// node of many children, the child that a scan of its children in drawing
// order finds, on scenes laid out by the page's own layout; the packing of
// many circles (viewer/page/siblings.js) places every circle where
// d3-hierarchy's packSiblings does, to the last bit.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import { pagemodules } from './pagemodules.mjs';


let page;

before(async () => {
  page = await pagemodules(
    "export { childat } from './hits.js'; export { between, children, layout } from './layout.js'; " +
      "export { INDEXED_FROM, packsiblings } from './siblings.js'; export { packSiblings } from 'd3-hierarchy';",
  );
});

// The page's lists (see data.js) of circles with COUNTS[c] members of SIZE(c, m) reads each.
function lists(counts, size) {
  const sizes = counts.flatMap((count, c) => Array.from({ length: count }, (_, m) => size(c, m)));
  return { circles: counts.map((_, c) => String(c + 1)), counts, names: sizes.map((_, m) => `m${m}`), sizes, leaves: new Map() };
}

// The child of NODE under (LX, LY) as the scan finds it: the first in drawing order that holds the point.
function scanned(scene, node, lx, ly) {
  const { x, y, r } = scene;
  return page.children(scene, node).find((child) => (lx - x[child]) ** 2 + (ly - y[child]) ** 2 <= r[child] ** 2);
}

// Every point of a fine grid over NODE, and each child's centre and a point
// just inside and just outside its edge: the grid's answer against the scan's.
function agrees(scene, node) {
  const { x, y, r } = scene;
  const points = [];
  const steps = 120;
  for (let i = 0; i <= steps; ++i) {
    for (let j = 0; j <= steps; ++j) points.push([x[node] - r[node] + (2 * r[node] * i) / steps, y[node] - r[node] + (2 * r[node] * j) / steps]);
  }
  for (const child of page.children(scene, node)) {
    points.push([x[child], y[child]], [x[child] + r[child] * (1 - 1e-9), y[child]], [x[child], y[child] - r[child] * (1 + 1e-9)]);
  }
  let hits = 0;
  for (const [lx, ly] of points) {
    const found = page.childat(scene, node, lx, ly);
    assert.equal(found, scanned(scene, node, lx, ly), `at ${lx}, ${ly}`);
    if (found !== undefined) ++hits;
  }
  return hits;
}

let seed = 9;
const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;

test('the grid finds the child that a scan finds, at every point', () => {
  const cases = [
    ['circles of one size', lists(Array(400).fill(1), () => 5)],
    ['a heavy tail of sizes', lists(Array.from({ length: 300 }, () => 1 + Math.floor(random() * 4)), () => Math.floor(1 / (1 - random()) ** 1.2))],
    ['one circle far larger than the rest', lists(Array(200).fill(1), (c) => (c === 7 ? 100000 : 1))],
    ['members of no reads among them', lists(Array(150).fill(1), (c) => (c % 3 === 0 ? 0 : 1 + c))],
    ['fewer circles than are indexed', lists(Array(10).fill(2), (c, m) => 1 + c + m)],
  ];
  for (const [name, data] of cases) {
    const scene = page.layout(data);
    assert.ok(agrees(scene, 0) > 0, `${name}: some points hit a circle`);
  }
});

test('a circle of many members, a scene laid out by one sample, and one on its way between two', () => {
  const data = lists([500, 3], (c, m) => 1 + ((m * 7) % 11));
  const scene = page.layout(data);
  agrees(scene, scene.circlenode[0]);
  const weights = Float64Array.from(data.sizes, (size, m) => (m % 4 === 0 ? 0 : size * (1 + (m % 3))));
  const sampled = page.layout(data, weights);
  agrees(sampled, 0);
  agrees(sampled, sampled.circlenode[0]);
  const tween = page.between(scene, sampled);
  for (const t of [0, 0.5, 1]) {
    tween.step(t);
    agrees(tween.scene, tween.scene.circlenode[0]);
  }
});

test('many circles are placed where d3 places them', () => {
  const n = page.INDEXED_FROM + 1000;
  const cases = [
    ['of one size', () => 1.5],
    ['of three sizes', () => 1 + Math.floor(random() * 3)],
    ['of a heavy tail of sizes', () => Math.sqrt(1 + 1000 * random() ** 4)],
    ['a few far larger than the rest', (i) => (i % 997 === 0 ? 400 : 1 + random())],
    ['growing', (i) => 1 + i / 100],
  ];
  for (const [name, radius] of cases) {
    const r = Float64Array.from({ length: n }, (_, i) => radius(i));
    const circles = Array.from(r, (value) => ({ r: value, x: 0, y: 0 }));
    page.packSiblings(circles);
    const placed = page.packsiblings(r);
    const moved = circles.findIndex((circle, i) => !Object.is(circle.x, placed.x[i]) || !Object.is(circle.y, placed.y[i]));
    assert.equal(moved, -1, `${name}: circle ${moved} placed elsewhere`);
  }
});
