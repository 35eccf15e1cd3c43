// The document laid out as nested circles, flattened for fast drawing.
import { hierarchy, pack } from 'd3-hierarchy';

// Layout units: the whole document fits a circle of this diameter.
const LAYOUT_SIZE = 1000;
// Gaps (in layout units) between the children of a node, by the node's depth:
// between circles, between the members of a circle, around a member's leaf.
const PADDING = [3, 0.8, 0.25];

// A circle's "size" is its members' total and a member's "size" repeats its
// leaf's: only leaves count, or the areas would hold every abundance two or
// three times. A size of zero or less gets no area.
function leafsize(data) {
  if (data.children && data.children.length > 0) return 0;
  const size = Number(data.size);
  return size > 0 ? size : 0;
}

// The scene: d3's nodes in pre-order (a node before its descendants), and
// typed arrays of the same order that the drawing loop runs over.
export function layout(data) {
  const root = hierarchy(data)
    .sum(leafsize)
    .sort((a, b) => b.value - a.value);
  const drawable = root.value > 0;
  if (drawable) {
    pack()
      .size([LAYOUT_SIZE, LAYOUT_SIZE])
      .padding((node) => PADDING[node.depth] ?? 0)(root);
  }
  const nodes = [];
  root.eachBefore((node) => {
    node.index = nodes.length;
    nodes.push(node);
  });
  const count = nodes.length;
  const scene = {
    root,
    nodes,
    drawable,
    x: new Float64Array(count),
    y: new Float64Array(count),
    r: new Float64Array(count),
    depth: new Uint8Array(count),
    // One past the last descendant: the drawing loop skips a whole subtree
    // when its node is off screen or too small to see.
    end: new Int32Array(count),
    circles: root.children ?? [],
    members: nodes.filter((node) => node.depth === 2),
  };
  root.eachAfter((node) => {
    const i = node.index;
    scene.x[i] = node.x ?? 0;
    scene.y[i] = node.y ?? 0;
    scene.r[i] = node.r ?? 0;
    scene.depth[i] = node.depth;
    scene.end[i] = node.children ? scene.end[node.children[node.children.length - 1].index] : i + 1;
  });
  return scene;
}

// The circle a node belongs to (itself for a circle), or null for the root.
export function circleof(node) {
  let circle = node;
  while (circle && circle.depth > 1) circle = circle.parent;
  return circle && circle.depth === 1 ? circle : null;
}
