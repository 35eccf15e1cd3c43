// The document laid out as nested circles, flattened for fast drawing.
import { hierarchy, pack } from 'd3-hierarchy';

// Gaps between the children of a node, by the node's depth (between circles,
// between the members of a circle, around a member's leaf), in thousandths
// of the whole picture's diameter.
const PADDING = [3, 0.8, 0.25];
// The whole picture's diameter against the square root of its total size,
// as packings of circles of many sizes come out.
const DIAMETER_PER_ROOT_SIZE = 2.6;
// d3's packing places circles fastest in no particular order; largest first
// gives the most pleasing picture but takes time that grows with the square of
// a circle's member count. Larger groups keep the document's order.
const SORTED_AT_MOST = 1000;

// A circle's "size" is its members' total and a member's "size" repeats its
// leaf's: only leaves count, or the areas would hold every abundance two or
// three times. A size of zero or less gets no area.
function leafsize(data) {
  if (data.children && data.children.length > 0) return 0;
  const size = Number(data.size);
  return size > 0 ? size : 0;
}

// The scene: d3's nodes in pre-order (a node before its descendants), and
// typed arrays of the same order that the drawing loop runs over; the circles
// and the members in the document's order.
export function layout(data) {
  const root = hierarchy(data).sum(leafsize);
  // In the document's order (before sorting), the order of search matches.
  const circles = [...(root.children ?? [])];
  const members = circles.flatMap((circle) => circle.children ?? []);
  root.each((node) => {
    if (node.children && node.children.length <= SORTED_AT_MOST) node.children.sort((a, b) => b.value - a.value);
  });
  const drawable = root.value > 0;
  if (drawable) {
    // Radii straight from the sizes (one packing pass, where fitting the
    // picture to a given size takes two); the view scales it to the screen.
    const unit = (DIAMETER_PER_ROOT_SIZE * Math.sqrt(root.value)) / 1000;
    pack()
      .radius((node) => Math.sqrt(node.value))
      .padding((node) => (PADDING[node.depth] ?? 0) * unit)(root);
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
    circles,
    members,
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
