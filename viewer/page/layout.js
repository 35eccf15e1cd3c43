// The document laid out as nested circles: the root, its circles, their
// members and the members' leaves, held in typed arrays in pre-order (a node
// before its descendants) for fast drawing, with each circle's and member's
// place in them. The circles and members keep the document's order in their
// own lists; the nodes give the largest first where there are not too many.
import { packSiblings } from 'd3-hierarchy';

// Gaps between the children of a node, by the node's depth (between circles,
// between the members of a circle, around a member's leaf), in thousandths
// of the whole picture's diameter. Each parent holds its children with the
// same gap to its own edge.
const PADDING = [3, 0.8, 0.25];
// A circle of one member is drawn as a ring this share of its member's
// radius wide around it at least, so that it is not taken for a member.
const SINGLE_RING = 0.12;
// The whole picture's diameter against the square root of its total size,
// as packings of circles of many sizes come out.
const DIAMETER_PER_ROOT_SIZE = 2.6;
// Largest first gives the most pleasing picture, but packing takes time that
// grows with the square of the count; more siblings keep the document's order.
const SORTED_AT_MOST = 1000;

const positive = (value) => (value > 0 ? value : 0);

// Places circles of radii R (an array) side by side around the origin, with
// GAP between them; returns their centres (x, y) and the radius of the circle
// that holds them, GAP from its edge.
function packed(radii, gap) {
  const n = radii.length;
  const x = new Float64Array(n);
  const y = new Float64Array(n);
  if (n === 1) return { x, y, r: radii[0] + gap };
  const circles = Array.from(radii, (r) => ({ r: r + gap / 2, x: 0, y: 0 }));
  packSiblings(circles);
  let enclosing = 0;
  circles.forEach((circle, i) => {
    x[i] = circle.x;
    y[i] = circle.y;
    enclosing = Math.max(enclosing, Math.hypot(circle.x, circle.y) + circle.r);
  });
  return { x, y, r: enclosing + gap / 2 };
}

// Indices 0 .. N-1, largest VALUES first when there are not too many.
function order(values) {
  const indices = Array.from(values, (_, i) => i);
  if (indices.length <= SORTED_AT_MOST) indices.sort((a, b) => values[b] - values[a] || a - b);
  return indices;
}

// The scene of the page's data LISTS (see data.js).
export function layout(lists) {
  const circlecount = lists.circles.length;
  const membercount = lists.names.length;
  const firstmember = new Int32Array(circlecount + 1);
  for (let c = 0; c < circlecount; ++c) firstmember[c + 1] = firstmember[c] + lists.counts[c];

  // What is drawn: a member's leaves, or itself when it has none.
  const leafsizes = (m) => {
    const own = lists.leaves.get(m);
    return own ? own.map(([, size]) => positive(Number(size))) : [positive(Number(lists.sizes[m]))];
  };
  const membervalue = new Float64Array(membercount);
  const leafcount = new Int32Array(membercount);
  for (let m = 0; m < membercount; ++m) {
    const own = lists.leaves.get(m);
    if (own) {
      leafcount[m] = own.length;
      membervalue[m] = own.reduce((sum, [, size]) => sum + positive(Number(size)), 0);
    } else {
      leafcount[m] = 1;
      membervalue[m] = positive(Number(lists.sizes[m]));
    }
  }
  const circlevalue = new Float64Array(circlecount);
  for (let c = 0; c < circlecount; ++c) {
    for (let m = firstmember[c]; m < firstmember[c + 1]; ++m) circlevalue[c] += membervalue[m];
  }
  const total = circlevalue.reduce((sum, value) => sum + value, 0);
  const drawable = total > 0;
  const unit = drawable ? (DIAMETER_PER_ROOT_SIZE * Math.sqrt(total)) / 1000 : 0;
  const [circlegap, membergap, leafgap] = PADDING.map((padding) => padding * unit);

  let nodecount = 1 + circlecount + membercount;
  for (let m = 0; m < membercount; ++m) nodecount += leafcount[m];
  const scene = {
    drawable,
    total,
    x: new Float64Array(nodecount),
    y: new Float64Array(nodecount),
    r: new Float64Array(nodecount),
    value: new Float64Array(nodecount),
    depth: new Uint8Array(nodecount),
    // One past the last descendant: the drawing loop skips a whole subtree
    // when its node is off screen or too small to see.
    end: new Int32Array(nodecount),
    // The circle (depth 1) or member (depths 2 and 3) that a node draws.
    item: new Int32Array(nodecount),
    parent: new Int32Array(nodecount),
    firstmember,
    circlevalue,
    membervalue,
    circlenode: new Int32Array(circlecount),
    membernode: new Int32Array(membercount),
    membercircle: new Int32Array(membercount),
  };
  const { x, y, r, value, depth, end, item, parent } = scene;
  item[0] = -1;
  parent[0] = -1;
  value[0] = total;

  // Each member and its leaves, relative to the member's centre.
  const memberradius = new Float64Array(membercount);
  const leafplaces = new Map(); // members of several leaves, or none
  for (let m = 0; m < membercount; ++m) {
    if (leafcount[m] === 1) {
      memberradius[m] = Math.sqrt(leafsizes(m)[0]) + leafgap;
    } else if (leafcount[m] === 0) {
      memberradius[m] = Math.sqrt(membervalue[m]);
    } else {
      const sizes = leafsizes(m);
      const place = packed(sizes.map(Math.sqrt), leafgap);
      leafplaces.set(m, { ...place, sizes });
      memberradius[m] = place.r;
    }
  }
  // Each circle's members, relative to the circle's centre.
  const circleplaces = new Array(circlecount);
  const circleradius = new Float64Array(circlecount);
  for (let c = 0; c < circlecount; ++c) {
    const first = firstmember[c];
    const count = firstmember[c + 1] - first;
    const members = order(membervalue.subarray(first, first + count));
    const radii = members.map((i) => memberradius[first + i]);
    const gap = count === 1 ? Math.max(membergap, SINGLE_RING * radii[0]) : membergap;
    const place = count === 0 ? { x: [], y: [], r: 0 } : packed(radii, gap);
    circleplaces[c] = { members, place };
    circleradius[c] = place.r;
  }
  const circles = order(circlevalue);
  const root = circlecount === 0 ? { x: [], y: [], r: 0 } : packed(circles.map((c) => circleradius[c]), circlegap);
  r[0] = root.r;

  // The nodes in pre-order, at their places.
  let next = 1;
  circles.forEach((c, ci) => {
    const circlenode = next++;
    scene.circlenode[c] = circlenode;
    x[circlenode] = root.x[ci];
    y[circlenode] = root.y[ci];
    r[circlenode] = circleradius[c];
    value[circlenode] = circlevalue[c];
    depth[circlenode] = 1;
    item[circlenode] = c;
    parent[circlenode] = 0;
    const { members, place } = circleplaces[c];
    members.forEach((i, mi) => {
      const m = firstmember[c] + i;
      const membernode = next++;
      scene.membernode[m] = membernode;
      scene.membercircle[m] = c;
      x[membernode] = x[circlenode] + place.x[mi];
      y[membernode] = y[circlenode] + place.y[mi];
      r[membernode] = memberradius[m];
      value[membernode] = membervalue[m];
      depth[membernode] = 2;
      item[membernode] = m;
      parent[membernode] = circlenode;
      const leaves = leafplaces.get(m);
      for (let l = 0; l < leafcount[m]; ++l) {
        const leaf = next++;
        x[leaf] = x[membernode] + (leaves ? leaves.x[l] : 0);
        y[leaf] = y[membernode] + (leaves ? leaves.y[l] : 0);
        r[leaf] = leaves ? Math.sqrt(leaves.sizes[l]) : memberradius[m] - leafgap;
        value[leaf] = leaves ? leaves.sizes[l] : membervalue[m];
        depth[leaf] = 3;
        item[leaf] = m;
        parent[leaf] = membernode;
        end[leaf] = leaf + 1;
      }
      end[membernode] = next;
    });
    end[circlenode] = next;
  });
  end[0] = next;
  return scene;
}

// The children of node I, in drawing order.
export function children(scene, i) {
  const found = [];
  if (scene.depth[i] >= 2) return found; // a member's leaves are drawn, not visited
  for (let child = i + 1; child < scene.end[i]; child = scene.end[child]) found.push(child);
  return found;
}

// The circle node that node I lies in (itself for a circle), or -1 for the root.
export function circlenodeof(scene, i) {
  let node = i;
  while (node > 0 && scene.depth[node] > 1) node = scene.parent[node];
  return node > 0 ? node : -1;
}
