// What the current view shows, and painting it on a canvas. The same visible
// set, outlines, labels and rings serve the canvas and the downloads.
import { KEY_COUNT, formatnumber } from './colours.js';

// Circles smaller than this (in CSS pixels) are not drawn, nor anything
// inside them. During a zoom the page may raise it for fluid motion.
export const MIN_RADIUS = 0.4;
const MONO = '"DejaVu Sans Mono", ui-monospace, Menlo, Consolas, monospace';
export const SANS = 'system-ui, -apple-system, "Segoe UI", "DejaVu Sans", sans-serif';
// Circles and groups of circles (not members) get an outline from this radius on.
const OUTLINE_FROM = 2.5;

// View [x, y, diameter] in layout units, shown centred in WIDTH x HEIGHT pixels.
export function viewtransform(view, width, height) {
  const k = Math.min(width, height) / view[2];
  return { k, ox: width / 2 - view[0] * k, oy: height / 2 - view[1] * k, width, height };
}

// Layout position (x, y) of a point on the screen.
export function tolayout(transform, sx, sy) {
  return [(sx - transform.ox) / transform.k, (sy - transform.oy) / transform.k];
}

// A leaf is drawn a hairline inside its member, which holds nothing else:
// the member then shows as an outline around it, at any zoom.
const LEAF_INSET = 1;

// Radius on the screen of node I, with K screen pixels per layout unit.
export function drawnradius(scene, i, k) {
  const sr = scene.r[i] * k;
  return scene.depth[i] === 3 ? Math.max(0, sr - LEAF_INSET) : sr;
}

export function makebuckets() {
  return { keys: Array.from({ length: KEY_COUNT }, () => []), outlines: [] };
}

// Fills BUCKETS (one list of node indices per colour key, and the circles to
// outline) with the nodes the view shows; returns how many. Pre-order lets it
// skip a node's whole subtree when the node is too small or off screen: its
// descendants lie inside it.
export function collect(scene, keys, transform, buckets, minradius) {
  for (const bucket of buckets.keys) bucket.length = 0;
  buckets.outlines.length = 0;
  const { x, y, r, end, depth } = scene;
  const { k, ox, oy, width, height } = transform;
  let shown = 0;
  for (let i = 0; i < x.length; ) {
    const sr = depth[i] === 3 ? r[i] * k - LEAF_INSET : r[i] * k;
    const sx = x[i] * k + ox;
    const sy = y[i] * k + oy;
    if (sr < minradius || sx + sr < 0 || sx - sr > width || sy + sr < 0 || sy - sr > height) {
      i = end[i];
      continue;
    }
    buckets.keys[keys[i]].push(i);
    if (depth[i] <= 1 && i > 0 && sr >= OUTLINE_FROM) buckets.outlines.push(i); // circles and groups
    ++shown;
    ++i;
  }
  return shown;
}

// Below this radius (in CSS pixels) a circle is painted as a square of the
// same area: it looks the same, and costs the canvas far less.
const SQUARE_BELOW = 1.5;
const SQUARE_SIDE = Math.sqrt(Math.PI);

export function paint(ctx, scene, buckets, palette, transform, outline) {
  const { x, y } = scene;
  const { k, ox, oy } = transform;
  buckets.keys.forEach((bucket, key) => {
    if (bucket.length === 0) return;
    ctx.fillStyle = palette[key];
    ctx.beginPath();
    for (const i of bucket) {
      const sx = x[i] * k + ox;
      const sy = y[i] * k + oy;
      const sr = drawnradius(scene, i, k);
      if (sr < SQUARE_BELOW) {
        const side = sr * SQUARE_SIDE;
        ctx.rect(sx - side / 2, sy - side / 2, side, side);
      } else {
        ctx.moveTo(sx + sr, sy);
        ctx.arc(sx, sy, sr, 0, 2 * Math.PI);
      }
    }
    ctx.fill();
  });
  if (buckets.outlines.length === 0) return;
  ctx.beginPath();
  for (const i of buckets.outlines) {
    const sr = scene.r[i] * k - 0.5;
    ctx.moveTo(x[i] * k + ox + sr, y[i] * k + oy);
    ctx.arc(x[i] * k + ox, y[i] * k + oy, sr, 0, 2 * Math.PI);
  }
  ctx.lineWidth = 1;
  ctx.strokeStyle = outline;
  ctx.stroke();
}

// Rings around NODES (search matches, the keyboard's place), at least a few
// pixels wide so that they are seen where their circle is too small to draw.
// The current one is drawn last and thicker.
export function rings(scene, nodes, current, transform) {
  const { k, ox, oy, width, height } = transform;
  const shown = [];
  nodes.forEach((node, i) => {
    const sx = scene.x[node] * k + ox;
    const sy = scene.y[node] * k + oy;
    const sr = Math.max(scene.r[node] * k, 3);
    if (sx + sr < 0 || sx - sr > width || sy + sr < 0 || sy - sr > height) return;
    shown.push({ x: sx, y: sy, r: sr, current: i === current });
  });
  shown.sort((a, b) => a.current - b.current);
  return shown;
}

export function paintrings(ctx, shown, colour) {
  for (const ring of shown) {
    ctx.beginPath();
    ctx.arc(ring.x, ring.y, ring.r, 0, 2 * Math.PI);
    ctx.lineWidth = ring.current ? 3 : 1.5;
    ctx.strokeStyle = colour;
    ctx.stroke();
  }
}

// TEXT in at most FITS letters, the labels beside it beginning with the same
// SHARED letters: whole when it fits, else with … for the letters left out,
// keeping the letter where the labels begin to differ. The start and the end
// are kept when the cut falls clear of that letter; else the cut falls in the
// shared start, or takes all of it and the end too. Empty when fewer than 5
// letters would fit.
export function shorten(text, fits, shared) {
  if (text.length <= fits) return text;
  if (fits < 5) return '';
  const kept = fits - 1;
  const cut = text.length - kept;
  const head = Math.ceil(kept / 2);
  if (shared < head || shared >= head + cut) return `${text.slice(0, head)}…${text.slice(head + cut)}`;
  if (shared >= cut) return `${text.slice(0, shared - cut)}…${text.slice(shared)}`;
  return `…${text.slice(shared, shared + kept - 1)}…`;
}

// How many letters all of TEXTS begin with alike: none for fewer than two.
function sharedstart(texts) {
  if (texts.length < 2) return 0;
  let shared = Math.min(...texts.map((text) => text.length));
  for (const text of texts) {
    let at = 0;
    while (at < shared && text[at] === texts[0][at]) ++at;
    shared = at;
  }
  return shared;
}

// Labels for the children of PARENT that are large enough to hold one (for a
// member, itself): circle (and group) names, or members' labels (else sequences)
// shortened to fit, each keeping where the members' labels in view differ.
// NAMEOF(node) gives a circle's or member's text.
export function labels(ctx, scene, parent, transform, nameof) {
  const { k, ox, oy, width, height } = transform;
  const found = [];
  const members = [];
  const member = scene.depth[parent] === 2;
  const first = member ? parent : parent + 1;
  const last = member ? parent + 1 : scene.end[parent];
  for (let node = first; node < last; node = scene.end[node]) {
    const sr = scene.r[node] * k;
    const sx = scene.x[node] * k + ox;
    const sy = scene.y[node] * k + oy;
    if (sr < 12 || sx + sr < 0 || sx - sr > width || sy + sr < 0 || sy - sr > height) continue;
    const text = nameof(node);
    if (scene.depth[node] <= 1) {
      const size = Math.round(Math.min(26, Math.max(11, sr * 0.38)));
      const font = `600 ${size}px ${SANS}`;
      ctx.font = font;
      if (ctx.measureText(text).width > sr * 1.7) continue;
      found.push({ x: sx, y: sy, text, font, size });
    } else {
      members.push({ x: sx, y: sy, sr, text });
    }
  }
  const shared = sharedstart(members.map(({ text }) => text));
  for (const { x, y, sr, text } of members) {
    const size = Math.round(Math.min(14, Math.max(10, sr * 0.2)));
    const font = `${size}px ${MONO}`;
    ctx.font = font;
    const shortened = shorten(text, Math.floor((sr * 1.6) / ctx.measureText('M').width), shared);
    if (shortened) found.push({ x, y, text: shortened, font, size });
  }
  return found;
}

export function paintlabels(ctx, found, colours) {
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.lineJoin = 'round';
  ctx.lineWidth = 3;
  ctx.strokeStyle = colours.halo;
  ctx.fillStyle = colours.ink;
  for (const label of found) {
    ctx.font = label.font;
    ctx.strokeText(label.text, label.x, label.y);
    ctx.fillText(label.text, label.x, label.y);
  }
}

// Circles of the scale are at most this wide (in CSS pixels): the scale's box
// shows them whole.
const SCALE_WIDEST = 34;

// The scale's circle at K screen pixels per layout unit (a leaf of size S has
// radius √S), about TARGET pixels across: { reads, radius } in pixels, of a
// round whole number of reads. Zoomed in so far that a circle of one read is
// wider than the scale shows, it is { reads: 1, radius, wider }: a circle of
// one read is WIDER times as wide as one of RADIUS.
export function scalecircle(k, target = 24) {
  const reads = (target / 2 / k) ** 2;
  if (reads < 1) {
    if (2 * k <= SCALE_WIDEST) return { reads: 1, radius: k };
    return { reads: 1, radius: target / 2, wider: (2 * k) / target };
  }
  const power = 10 ** Math.floor(Math.log10(reads));
  const round = [1, 2, 5, 10].find((step) => step * power >= reads / 1.8) * power;
  return { reads: round, radius: Math.sqrt(round) * k };
}

// What the scale says beside its circle.
export function scaletext({ reads, wider }) {
  const circle = `a circle of ${formatnumber(reads)} read${reads === 1 ? '' : 's'}`;
  if (wider === undefined) return circle;
  return `${circle} is ${wider < 10 ? wider.toFixed(1) : formatnumber(Math.round(wider))}× as wide`;
}
