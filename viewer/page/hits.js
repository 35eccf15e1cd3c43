// Which child of a node lies under a point: by a grid over the node where it
// has many children (a document may have a hundred thousand circles, and the
// pointer asks at every frame it moves), by a scan where it has few or where
// the scene is on its way to another. Each grid is made the first time its
// node is asked, once for each scene.
import { children } from './layout.js';

// Nodes with fewer children are scanned.
export const INDEXED_FROM = 64;

const grids = new WeakMap(); // scene -> Map(node -> grid)

// The children of NODE, and with many of them the grid: side x side cells
// over the node's square, each listing (at cells[first[cell]] ..
// cells[first[cell + 1]] - 1) the children whose square meets it.
function makegrid(scene, node) {
  const kids = children(scene, node);
  if (kids.length < INDEXED_FROM || scene.changing) return { kids };
  const { x, y, r } = scene;
  const side = Math.ceil(Math.sqrt(kids.length));
  const left = x[node] - r[node];
  const top = y[node] - r[node];
  const cell = (2 * r[node]) / side || 1;
  const at = (value) => Math.min(side - 1, Math.max(0, Math.floor(value / cell)));
  // Each child's cells, counted, then listed.
  const spans = (child, visit) => {
    const [x0, x1] = [at(x[child] - r[child] - left), at(x[child] + r[child] - left)];
    const [y0, y1] = [at(y[child] - r[child] - top), at(y[child] + r[child] - top)];
    for (let row = y0; row <= y1; ++row) for (let column = x0; column <= x1; ++column) visit(row * side + column);
  };
  const first = new Int32Array(side * side + 1);
  for (const child of kids) spans(child, (index) => ++first[index + 1]);
  for (let index = 0; index < side * side; ++index) first[index + 1] += first[index];
  const filled = first.slice(0, side * side);
  const cells = new Int32Array(first[side * side]);
  for (const child of kids) spans(child, (index) => (cells[filled[index]++] = child));
  return { kids, side, left, top, cell, at, first, cells };
}

function gridof(scene, node) {
  let byscene = grids.get(scene);
  if (!byscene) grids.set(scene, (byscene = new Map()));
  let grid = byscene.get(node);
  if (!grid) byscene.set(node, (grid = makegrid(scene, node)));
  return grid;
}

// Makes the grid of NODE's children ahead of the first question: for the
// whole picture's circles, once the page has time.
export function indexchildren(scene, node) {
  gridof(scene, node);
}

// The first child of NODE in drawing order whose circle holds the point (LX,
// LY) of the layout, or undefined.
export function childat(scene, node, lx, ly) {
  const { x, y, r } = scene;
  const inside = (child) => (lx - x[child]) ** 2 + (ly - y[child]) ** 2 <= r[child] ** 2;
  const grid = gridof(scene, node);
  if (!grid.cells) return grid.kids.find(inside);
  const index = grid.at(ly - grid.top) * grid.side + grid.at(lx - grid.left);
  let found;
  for (let k = grid.first[index]; k < grid.first[index + 1]; ++k) {
    const child = grid.cells[k];
    if ((found === undefined || child < found) && inside(child)) found = child;
  }
  return found;
}
