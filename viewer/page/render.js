// What the current view shows, and painting it on a canvas. The same visible
// set, labels and rings serve the canvas and the SVG download.
import { KEY_COUNT } from './colours.js';

// Circles smaller than this (in CSS pixels) are not drawn, nor anything
// inside them. During a zoom the page may raise it for fluid motion.
export const MIN_RADIUS = 0.4;
const MONO = '"DejaVu Sans Mono", ui-monospace, Menlo, Consolas, monospace';
const SANS = 'system-ui, -apple-system, "Segoe UI", "DejaVu Sans", sans-serif';
export const INK = '#1d2733';
export const ACCENT = '#e4572e';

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
  return Array.from({ length: KEY_COUNT }, () => []);
}

// Fills BUCKETS (one list of node indices per colour key) with the nodes the
// view shows; returns how many. Pre-order lets it skip a node's whole subtree
// when the node is too small or off screen: its descendants lie inside it.
export function collect(scene, keys, transform, buckets, minradius) {
  for (const bucket of buckets) bucket.length = 0;
  const { x, y, end } = scene;
  const { k, ox, oy, width, height } = transform;
  let shown = 0;
  for (let i = 0; i < x.length; ) {
    const sr = drawnradius(scene, i, k);
    const sx = x[i] * k + ox;
    const sy = y[i] * k + oy;
    if (sr < minradius || sx + sr < 0 || sx - sr > width || sy + sr < 0 || sy - sr > height) {
      i = end[i];
      continue;
    }
    buckets[keys[i]].push(i);
    ++shown;
    ++i;
  }
  return shown;
}

// Below this radius (in CSS pixels) a circle is painted as a square of the
// same area: it looks the same, and costs the canvas far less.
const SQUARE_BELOW = 1.5;
const SQUARE_SIDE = Math.sqrt(Math.PI);

export function paint(ctx, scene, buckets, palette, transform) {
  const { x, y } = scene;
  const { k, ox, oy } = transform;
  buckets.forEach((bucket, key) => {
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
}

// Search matches: a ring around each, at least a few pixels wide so that a
// match is seen even where its circle is too small to draw. The current one
// is drawn last and thicker.
export function rings(matches, current, transform) {
  const { k, ox, oy, width, height } = transform;
  const shown = [];
  matches.forEach((node, i) => {
    const sx = node.x * k + ox;
    const sy = node.y * k + oy;
    const sr = Math.max(node.r * k, 3);
    if (sx + sr < 0 || sx - sr > width || sy + sr < 0 || sy - sr > height) return;
    shown.push({ x: sx, y: sy, r: sr, current: i === current });
  });
  shown.sort((a, b) => a.current - b.current);
  return shown;
}

export function paintrings(ctx, shown) {
  for (const ring of shown) {
    ctx.beginPath();
    ctx.arc(ring.x, ring.y, ring.r, 0, 2 * Math.PI);
    ctx.lineWidth = ring.current ? 3 : 1.5;
    ctx.strokeStyle = ACCENT;
    ctx.stroke();
  }
}

// "CTAAGAATCT…" within WIDTH pixels of a monospaced font whose glyphs are
// CHARWIDTH wide; empty when too few letters would be left to be of use.
function abbreviate(text, width, charwidth) {
  const fits = Math.floor(width / charwidth);
  if (fits >= text.length) return text;
  return fits >= 5 ? `${text.slice(0, fits - 1)}…` : '';
}

// Labels for the children of PARENT that are large enough to hold one:
// circle numbers, or members' sequences abbreviated to fit.
export function labels(ctx, parent, transform) {
  const { k, ox, oy, width, height } = transform;
  const found = [];
  for (const node of parent.children ?? []) {
    if (node.depth > 2) continue;
    const sr = node.r * k;
    const sx = node.x * k + ox;
    const sy = node.y * k + oy;
    if (sr < 12 || sx + sr < 0 || sx - sr > width || sy + sr < 0 || sy - sr > height) continue;
    if (node.depth === 1) {
      const size = Math.round(Math.min(26, Math.max(11, sr * 0.38)));
      const font = `600 ${size}px ${SANS}`;
      ctx.font = font;
      const text = String(node.data.name);
      if (ctx.measureText(text).width > sr * 1.7) continue;
      found.push({ x: sx, y: sy, text, font, size });
    } else {
      const size = Math.round(Math.min(14, Math.max(10, sr * 0.2)));
      const font = `${size}px ${MONO}`;
      ctx.font = font;
      const text = abbreviate(String(node.data.name), sr * 1.6, ctx.measureText('M').width);
      if (text) found.push({ x: sx, y: sy, text, font, size });
    }
  }
  return found;
}

export function paintlabels(ctx, found) {
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.lineJoin = 'round';
  ctx.lineWidth = 3;
  ctx.strokeStyle = 'rgba(255, 255, 255, 0.85)';
  ctx.fillStyle = INK;
  for (const label of found) {
    ctx.font = label.font;
    ctx.strokeText(label.text, label.x, label.y);
    ctx.fillText(label.text, label.x, label.y);
  }
}
