// The document laid out as nested circles: the root, its circles, their
// members and the members' leaves, held in typed arrays in pre-order (a node
// before its descendants) for fast drawing, with each circle's and member's
// place in them. The circles and members keep the document's order in their
// own lists; the nodes give the largest first where there are not too many.
import { bywalk, INDEXED_FROM, packsiblings } from './siblings.js';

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

// Places the circles INDICES (radius RADIUS[i] each) side by side around the
// origin, GAP apart, as d3's packSiblings does (see siblings.js), writing
// their centres to X[i] and Y[i]; returns the radius of the circle that holds
// them, GAP from its edge. One or two circles are placed here, as
// packSiblings would place them.
function pack(indices, radius, gap, x, y) {
  const n = indices.length;
  const half = gap / 2;
  if (n === 1) {
    x[indices[0]] = y[indices[0]] = 0;
    return radius[indices[0]] + gap;
  }
  if (n === 2) {
    const [a, b] = [radius[indices[0]] + half, radius[indices[1]] + half];
    x[indices[0]] = -b;
    x[indices[1]] = a;
    y[indices[0]] = y[indices[1]] = 0;
    return a + b + half;
  }
  const r = Float64Array.from(indices, (i) => radius[i] + half);
  const placed = n < INDEXED_FROM ? bywalk(r) : packsiblings(r);
  let enclosing = 0;
  for (let k = 0; k < n; ++k) {
    x[indices[k]] = placed.x[k];
    y[indices[k]] = placed.y[k];
    enclosing = Math.max(enclosing, Math.hypot(placed.x[k], placed.y[k]) + r[k]);
  }
  return enclosing + half;
}

// Writes FIRST .. FIRST+COUNT-1 to ORDER at the same places, largest VALUES
// first when there are not too many.
function order(into, first, count, values) {
  for (let k = 0; k < count; ++k) into[first + k] = first + k;
  if (count > 1 && count <= SORTED_AT_MOST) {
    into.subarray(first, first + count).sort((a, b) => values[b] - values[a] || a - b);
  }
}

// The scene of the page's data LISTS (see data.js), sized by the members'
// sizes, or by WEIGHTS (each member's reads in one sample: its leaves share
// them as they share its size), which leaves out of the packing the members
// and circles that have none, drawn as points at their parent's centre: the
// scene has the same nodes, so that one can turn into the other. With GROUPS
// (see grouping in taxonomy.js) the circles lie in circles of their groups,
// nested as the groups are, drawn at depth 0 as the root is.
export function layout(lists, weights = null, groups = null) {
  const circlecount = lists.circles.length;
  const membercount = lists.names.length;
  const firstmember = new Int32Array(circlecount + 1);
  for (let c = 0; c < circlecount; ++c) firstmember[c + 1] = firstmember[c] + lists.counts[c];

  // What is drawn: a member's leaves, or itself when it has none.
  const leafsizes = (m) => {
    const own = lists.leaves.get(m);
    const sizes = own ? own.map(([, size]) => positive(Number(size))) : [positive(Number(lists.sizes[m]))];
    if (!weights) return sizes;
    const whole = sizes.reduce((sum, size) => sum + size, 0);
    return sizes.map((size) => (whole > 0 ? (size * positive(weights[m])) / whole : 0));
  };
  const membervalue = new Float64Array(membercount);
  const leafcount = new Int32Array(membercount);
  for (let m = 0; m < membercount; ++m) {
    const sizes = leafsizes(m);
    leafcount[m] = sizes.length;
    membervalue[m] = sizes.reduce((sum, size) => sum + size, 0);
  }
  // Packed: every member and circle, or with weights those that have some.
  const packed = (value) => !weights || value > 0;
  const circlevalue = new Float64Array(circlecount);
  for (let c = 0; c < circlecount; ++c) {
    for (let m = firstmember[c]; m < firstmember[c + 1]; ++m) circlevalue[c] += membervalue[m];
  }
  const total = circlevalue.reduce((sum, value) => sum + value, 0);
  const drawable = total > 0;
  const unit = drawable ? (DIAMETER_PER_ROOT_SIZE * Math.sqrt(total)) / 1000 : 0;
  const [circlegap, membergap, leafgap] = PADDING.map((padding) => padding * unit);

  const groupcount = groups ? groups.parent.length : 0;
  let nodecount = 1 + groupcount + circlecount + membercount;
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
    groups,
    groupnode: new Int32Array(groupcount),
  };
  const { x, y, r, value, depth, end, item, parent } = scene;
  item[0] = -1;
  parent[0] = -1;
  value[0] = total;

  // Each member and its leaves, relative to the member's centre.
  const memberradius = new Float64Array(membercount);
  const leafplaces = new Map(); // members of several leaves
  for (let m = 0; m < membercount; ++m) {
    if (!packed(membervalue[m])) continue;
    if (leafcount[m] === 1) {
      memberradius[m] = Math.sqrt(leafsizes(m)[0]) + leafgap;
    } else if (leafcount[m] === 0) {
      memberradius[m] = Math.sqrt(membervalue[m]);
    } else {
      const sizes = leafsizes(m);
      const place = { x: new Float64Array(sizes.length), y: new Float64Array(sizes.length), sizes };
      const leaves = Array.from(sizes, (_, l) => l);
      memberradius[m] = pack(leaves, sizes.map(Math.sqrt), leafgap, place.x, place.y);
      leafplaces.set(m, place);
    }
  }
  // Each circle's members in drawing order, relative to the circle's centre.
  const memberorder = new Int32Array(membercount);
  const memberx = new Float64Array(membercount);
  const membery = new Float64Array(membercount);
  const circleradius = new Float64Array(circlecount);
  for (let c = 0; c < circlecount; ++c) {
    const first = firstmember[c];
    const count = firstmember[c + 1] - first;
    if (count === 0) continue;
    order(memberorder, first, count, membervalue);
    let members = memberorder.subarray(first, first + count);
    if (weights) members = members.filter((m) => packed(membervalue[m]));
    if (members.length === 0) continue;
    const gap = members.length === 1 ? Math.max(membergap, SINGLE_RING * memberradius[members[0]]) : membergap;
    circleradius[c] = pack(members, memberradius, gap, memberx, membery);
  }
  const circleorder = new Int32Array(circlecount);
  const circlex = new Float64Array(circlecount);
  const circley = new Float64Array(circlecount);
  order(circleorder, 0, circlecount, circlevalue);
  const circles = weights ? circleorder.filter((c) => packed(circlevalue[c])) : circleorder;
  const above = groups ? packgroups(groups, circleorder, circlevalue, circleradius, circlegap, packed) : null;
  if (above) r[0] = above.rootradius;
  else r[0] = circles.length === 0 ? 0 : pack(circles, circleradius, circlegap, circlex, circley);

  // The nodes in pre-order, at their places.
  let next = 1;
  const placecircle = (c, ox, oy, parentnode) => {
    const circlenode = next++;
    scene.circlenode[c] = circlenode;
    x[circlenode] = ox + (above ? above.x[c] : circlex[c]);
    y[circlenode] = oy + (above ? above.y[c] : circley[c]);
    r[circlenode] = circleradius[c];
    value[circlenode] = circlevalue[c];
    depth[circlenode] = 1;
    item[circlenode] = c;
    parent[circlenode] = parentnode;
    for (const m of memberorder.subarray(firstmember[c], firstmember[c + 1])) {
      const membernode = next++;
      scene.membernode[m] = membernode;
      scene.membercircle[m] = c;
      x[membernode] = x[circlenode] + memberx[m];
      y[membernode] = y[circlenode] + membery[m];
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
        r[leaf] = leaves ? Math.sqrt(leaves.sizes[l]) : Math.max(0, memberradius[m] - leafgap);
        value[leaf] = leaves ? leaves.sizes[l] : membervalue[m];
        depth[leaf] = 3;
        item[leaf] = m;
        parent[leaf] = membernode;
        end[leaf] = leaf + 1;
      }
      end[membernode] = next;
    }
    end[circlenode] = next;
  };
  // The entries of a group (or the root) and what they hold, around (OX, OY).
  const placegroup = (entries, ox, oy, parentnode) => {
    for (const entry of entries) {
      if (entry < circlecount) {
        placecircle(entry, ox, oy, parentnode);
        continue;
      }
      const g = entry - circlecount;
      const node = next++;
      scene.groupnode[g] = node;
      x[node] = ox + above.x[entry];
      y[node] = oy + above.y[entry];
      r[node] = above.r[entry];
      value[node] = above.value[entry];
      item[node] = g;
      parent[node] = parentnode;
      placegroup(above.entries[g + 1], x[node], y[node], node);
      end[node] = next;
    }
  };
  if (above) placegroup(above.entries[0], 0, 0, 0);
  else for (const c of circleorder) placecircle(c, 0, 0, 0);
  end[0] = next;
  return scene;
}

// The circles CIRCLEORDER (radius CIRCLERADIUS[c] each) packed into the
// groups of GROUPS, and the groups into theirs, up to the root, GAP apart:
// { entries, x, y, r, value, rootradius }, of the circles (0 .. C - 1) and the
// groups (C + g) alike: entries[0] the root's circles and groups, entries[1 +
// g] group g's, in drawing order; x and y their centres relative to their
// parent's. PACKED(value) tells what is packed, as in layout.
function packgroups(groups, circleorder, circlevalue, circleradius, gap, packed) {
  const circlecount = circlevalue.length;
  const groupcount = groups.parent.length;
  const total = circlecount + groupcount;
  const value = new Float64Array(total);
  value.set(circlevalue);
  for (const c of circleorder) value[circlecount + groups.circlegroup[c]] += circlevalue[c];
  // Groups come after their parents: adding up from the last one reaches the top.
  for (let g = groupcount - 1; g >= 0; --g) {
    if (groups.parent[g] >= 0) value[circlecount + groups.parent[g]] += value[circlecount + g];
  }
  const entries = Array.from({ length: groupcount + 1 }, () => []);
  for (const c of circleorder) entries[1 + groups.circlegroup[c]].push(c);
  for (let g = 0; g < groupcount; ++g) entries[1 + groups.parent[g]].push(circlecount + g);
  const radius = new Float64Array(total);
  radius.set(circleradius);
  const x = new Float64Array(total);
  const y = new Float64Array(total);
  let rootradius = 0;
  for (let g = groupcount - 1; g >= -1; --g) {
    const own = entries[g + 1];
    if (own.length > 1 && own.length <= SORTED_AT_MOST) own.sort((a, b) => value[b] - value[a] || a - b);
    const shown = own.filter((entry) => packed(value[entry]));
    const enclosing = shown.length === 0 ? 0 : pack(shown, radius, gap, x, y);
    if (g >= 0) radius[circlecount + g] = enclosing;
    else rootradius = enclosing;
  }
  return { entries, x, y, r: radius, value, rootradius };
}

// The circles by decreasing reads, in the document's order where they are
// equal: the page names each circle by its place here, its rank.
export function circlesbyreads(scene) {
  const { circlevalue } = scene;
  return Array.from(circlevalue, (_, c) => c).sort((a, b) => circlevalue[b] - circlevalue[a] || a - b);
}

// The children of node I, in drawing order.
export function children(scene, i) {
  const found = [];
  if (scene.depth[i] >= 2) return found; // a member's leaves are drawn, not visited
  for (let child = i + 1; child < scene.end[i]; child = scene.end[child]) found.push(child);
  return found;
}

// The circle node that node I lies in (itself for a circle), or -1 for the
// root and a group.
export function circlenodeof(scene, i) {
  let node = i;
  while (node > 0 && scene.depth[node] > 1) node = scene.parent[node];
  return node > 0 && scene.depth[node] === 1 ? node : -1;
}

// Node I of scene FROM in scene TO (a circle, a member or a group of the same
// taxon, or the root), or -1 for none.
export function samenode(from, to, i) {
  if (i <= 0) return i;
  if (from.depth[i] === 1) return to.circlenode[from.item[i]];
  if (from.depth[i] === 2) return to.membernode[from.item[i]];
  if (from.depth[i] === 0) {
    const g = to.groups?.bykey.get(from.groups.keys[from.item[i]]);
    return g === undefined ? -1 : to.groupnode[g];
  }
  return -1;
}

// The scene on the way from scene FROM to scene TO (the same document laid
// out otherwise): TO's nodes, whose places and radii STEP(T) takes from
// FROM's (T 0) to TO's (T 1); a group that FROM has not grows out of its
// parent's place. A child inside its parent at both ends stays inside it on
// the way, which the drawing's skipping of subtrees needs.
export function between(from, to) {
  const count = to.x.length;
  const counterpart = new Int32Array(count);
  for (let i = 1; i < count; ++i) {
    counterpart[i] = to.depth[i] === 3 ? counterpart[to.parent[i]] + (i - to.parent[i]) : samenode(to, from, i);
    if (counterpart[i] < 0) counterpart[i] = counterpart[to.parent[i]];
  }
  // changing: its places are not to be indexed (see hits.js).
  const scene = { ...to, changing: true, x: new Float64Array(count), y: new Float64Array(count), r: new Float64Array(count) };
  const step = (t) => {
    for (let i = 0; i < count; ++i) {
      const j = counterpart[i];
      scene.x[i] = from.x[j] + (to.x[i] - from.x[j]) * t;
      scene.y[i] = from.y[j] + (to.y[i] - from.y[j]) * t;
      scene.r[i] = from.r[j] + (to.r[i] - from.r[j]) * t;
    }
  };
  step(0);
  return { scene, step };
}
