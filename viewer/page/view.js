// The page of circlepack-view: the document embedded in the page is laid out
// as nested circles and drawn on a canvas. Click to zoom, search, colour by
// depth or size, download the view.
//
// For tests and scripts the canvas carries data attributes: data-nodes (nodes
// laid out), data-circles, data-members, data-drawn (circles drawn in the last
// frame), data-focus ("root" or "circle N", once the view has arrived),
// data-moving (during a zoom), data-matches, data-colour, data-ready and
// data-first-draw-ms (since the page began to load); window.circlepack.locate
// gives where a circle or a member is on the screen.
import { easeCubicInOut } from 'd3-ease';
import { interpolateZoom } from 'd3-interpolate';

import { colouring, formatnumber, showlegend } from './colours.js';
import { unpack } from './data.js';
import { download, downloadpng, svgblob } from './export.js';
import { circleof, layout } from './layout.js';
import {
  collect,
  labels,
  makebuckets,
  paint,
  paintlabels,
  paintrings,
  rings,
  tolayout,
  viewtransform,
  INK,
  MIN_RADIUS,
} from './render.js';

const ZOOM_MS = 750;
const MARGIN = 1.04; // a focused circle fills the view but for this margin
const SEARCH_DELAY_MS = 200;
// During a zoom, frames that come slower than this raise the smallest radius
// drawn, and faster ones lower it again: painting many circles is what costs
// (far more without a graphics card), and the view the zoom comes to is
// always drawn in full.
const SLOW_FRAME_MS = 25;
const FAST_FRAME_MS = 18;
const MOVING_MIN_RADIUS_START = 1.5;
const MOVING_MIN_RADIUS_LIMIT = 8;
const PAGE_BACKGROUND = '#ffffff';

const element = (id) => document.getElementById(id);
const stage = element('stage');
const canvas = element('view');
const overlay = element('overlay');
const tooltip = element('tooltip');
const searchfield = element('search');
const searchstatus = element('search-status');
const colourchoice = element('colour');
const legend = element('legend');
const focusbar = element('focus');
const ctx = canvas.getContext('2d');
const overlayctx = overlay.getContext('2d');
const basename = document.body.dataset.name || 'circlepack';

const timings = {};
let scene;
let circlebyname;
let state;

// The document's tree from the page's data.
function totree(lists) {
  let member = 0;
  const children = lists.circles.map((name, circle) => {
    const members = [];
    for (let i = 0; i < lists.counts[circle]; ++i, ++member) {
      const own = lists.leaves.get(member)?.map(([leaf, size]) => ({ name: leaf, size })) ?? [
        { name: lists.names[member], size: lists.sizes[member] },
      ];
      members.push({ name: lists.names[member], size: lists.sizes[member], children: own });
    }
    return { name, children: members };
  });
  return { name: 'k-mer', children };
}

function makestate() {
  return {
  focus: scene.root, // where the view is, or is going
  view: frame(scene.root),
  colours: colouring(scene, colourchoice.value),
  matches: [],
  current: -1,
  query: '',
  hovered: null,
  animation: 0,
  moving: false,
  movingminradius: MOVING_MIN_RADIUS_START,
  width: 0, // of the stage, in CSS pixels
  height: 0,
  ratio: 1, // device pixels to a CSS pixel
  pointer: null, // where the pointer is over the canvas, if it is
  hoverframe: 0, // the frame that will update the hover, if one is asked for
  uppernames: null, // members' names in upper case, made at the first search
  searchtimer: 0,
  };
}
const buckets = makebuckets();

function plural(count, word) {
  return `${formatnumber(count)} ${word}${count === 1 ? '' : 's'}`;
}

function frame(node) {
  return [node.x ?? 0, node.y ?? 0, Math.max(node.r ?? 0, 1e-9) * 2 * MARGIN];
}

function describe(node) {
  return node === scene.root ? 'root' : `circle ${node.data.name}`;
}

// The current view, ready to paint on the canvas or to write as SVG.
function picture() {
  const transform = viewtransform(state.view, state.width, state.height);
  const minradius = state.moving ? state.movingminradius : MIN_RADIUS;
  const shown = scene.drawable ? collect(scene, state.colours.keys, transform, buckets, minradius) : 0;
  return {
    width: state.width,
    height: state.height,
    background: PAGE_BACKGROUND,
    scene,
    buckets,
    shown,
    palette: state.colours.palette,
    transform,
    rings: rings(state.matches, state.current, transform),
    labels: scene.drawable ? labels(ctx, state.focus, transform) : [],
  };
}

function draw() {
  const begun = performance.now();
  const view = picture();
  ctx.setTransform(state.ratio, 0, 0, state.ratio, 0, 0);
  ctx.fillStyle = PAGE_BACKGROUND;
  ctx.fillRect(0, 0, state.width, state.height);
  paint(ctx, scene, view.buckets, view.palette, view.transform);
  paintrings(ctx, view.rings);
  paintlabels(ctx, view.labels);
  canvas.dataset.drawn = view.shown;
  timings.drawMs = performance.now() - begun;
}

function drawhover() {
  overlayctx.setTransform(state.ratio, 0, 0, state.ratio, 0, 0);
  overlayctx.clearRect(0, 0, state.width, state.height);
  const node = state.hovered;
  if (!node || state.moving) return;
  const { k, ox, oy } = viewtransform(state.view, state.width, state.height);
  overlayctx.beginPath();
  overlayctx.arc(node.x * k + ox, node.y * k + oy, Math.max(node.r * k, 2), 0, 2 * Math.PI);
  overlayctx.lineWidth = 1.5;
  overlayctx.strokeStyle = INK;
  overlayctx.stroke();
}

function resize() {
  const newwidth = stage.clientWidth;
  const newheight = stage.clientHeight;
  const newratio = window.devicePixelRatio || 1;
  if (newwidth === state.width && newheight === state.height && newratio === state.ratio) return;
  state.width = newwidth;
  state.height = newheight;
  state.ratio = newratio;
  for (const surface of [canvas, overlay]) {
    surface.width = Math.max(1, Math.round(state.width * state.ratio));
    surface.height = Math.max(1, Math.round(state.height * state.ratio));
  }
  draw();
  drawhover();
}

// --- Zoom ------------------------------------------------------------------

function showfocus() {
  focusbar.replaceChildren();
  if (state.focus === scene.root) {
    const all = document.createElement('b');
    all.textContent = `All ${plural(scene.circles.length, 'circle')}`;
    focusbar.append(all);
    return;
  }
  const back = document.createElement('button');
  back.type = 'button';
  back.textContent = 'All circles';
  back.addEventListener('click', () => zoomto(scene.root));
  const here = document.createElement('b');
  const node = state.focus;
  here.textContent = `Circle ${node.data.name}`;
  const members = node.children?.length ?? 0;
  focusbar.append(back, ' › ', here, ` · ${plural(members, 'member')} · size ${formatnumber(node.value)}`);
}

function settle() {
  state.moving = false;
  state.view = frame(state.focus);
  delete canvas.dataset.moving;
  canvas.dataset.focus = describe(state.focus);
  showfocus();
  draw();
}

function zoomto(node) {
  if (!scene.drawable) return;
  state.focus = node;
  state.moving = true;
  state.hovered = null;
  hidetooltip();
  drawhover();
  canvas.dataset.moving = 'true';
  cancelAnimationFrame(state.animation);
  const reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const duration = reduced ? 0 : ZOOM_MS;
  const interpolate = interpolateZoom(state.view, frame(node));
  const begun = performance.now();
  let previous = 0;
  const step = (now) => {
    const t = duration > 0 ? Math.min(1, Math.max(0, (now - begun) / duration)) : 1;
    if (t >= 1) {
      settle();
      return;
    }
    if (previous) adjustdetail(now - previous);
    previous = now;
    state.view = interpolate(easeCubicInOut(t));
    draw();
    state.animation = requestAnimationFrame(step);
  };
  state.animation = requestAnimationFrame(step);
}

function adjustdetail(frameinterval) {
  if (frameinterval > SLOW_FRAME_MS) {
    state.movingminradius = Math.min(MOVING_MIN_RADIUS_LIMIT, state.movingminradius * 1.5);
  } else if (frameinterval < FAST_FRAME_MS) {
    state.movingminradius = Math.max(MIN_RADIUS, state.movingminradius / 1.2);
  }
}

function zoomout() {
  if (state.focus.parent) zoomto(state.focus.parent);
}

// Only circles are zoomed into: a member holds nothing but its leaf.
const zoomable = (node) => node.depth === 1 && node.children;

// The nodes under a point of the canvas, from the root down.
function hitpath(sx, sy) {
  if (!scene.drawable) return [];
  const [lx, ly] = tolayout(viewtransform(state.view, state.width, state.height), sx, sy);
  const inside = (node) => (lx - node.x) ** 2 + (ly - node.y) ** 2 <= node.r ** 2;
  if (!inside(scene.root)) return [];
  const path = [scene.root];
  for (let node = scene.root; node.children; ) {
    node = node.children.find(inside);
    if (!node) break;
    path.push(node);
  }
  return path;
}

// What a click at (sx, sy) does: the child of the focus to zoom into, or
// null to zoom out (outside the focus), or undefined for nothing.
function clicktarget(path) {
  const at = path.indexOf(state.focus);
  if (at < 0) return null;
  const next = path[at + 1];
  return next && zoomable(next) ? next : undefined;
}

canvas.addEventListener('click', (event) => {
  const target = clicktarget(hitpath(event.offsetX, event.offsetY));
  if (target === null) zoomout();
  else if (target) zoomto(target);
});

document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') zoomout();
});

// --- Tooltip ---------------------------------------------------------------

function hidetooltip() {
  tooltip.hidden = true;
}

function showtooltip(node, sx, sy) {
  const name = document.createElement('div');
  name.className = 'name';
  const detail = document.createElement('div');
  detail.className = 'detail';
  if (node.depth === 1) {
    name.textContent = `Circle ${node.data.name}`;
    detail.textContent = `size ${formatnumber(node.value)} · ${plural(node.children?.length ?? 0, 'member')}`;
  } else {
    const sequence = String(node.data.name);
    name.classList.add('sequence');
    name.textContent = sequence.length > 64 ? `${sequence.slice(0, 63)}…` : sequence;
    const size = formatnumber(Number(node.data.size));
    detail.textContent = `size ${size} · ${plural(sequence.length, 'base')} · in circle ${node.parent.data.name}`;
  }
  tooltip.replaceChildren(name, detail);
  tooltip.hidden = false;
  const gap = 14;
  const left = sx + gap + tooltip.offsetWidth > state.width ? sx - gap - tooltip.offsetWidth : sx + gap;
  const top = sy + gap + tooltip.offsetHeight > state.height ? sy - gap - tooltip.offsetHeight : sy + gap;
  tooltip.style.left = `${Math.max(0, left)}px`;
  tooltip.style.top = `${Math.max(0, top)}px`;
}

function updatehover() {
  state.hoverframe = 0;
  const { pointer } = state;
  if (!pointer || state.moving) return;
  const path = hitpath(pointer[0], pointer[1]);
  // A leaf repeats its member: the member is what is described.
  const node = path.length > 1 ? path[Math.min(path.length - 1, 2)] : null;
  const target = clicktarget(path);
  canvas.style.cursor = target ? 'zoom-in' : target === null && state.focus.parent ? 'zoom-out' : 'default';
  if (node !== state.hovered) {
    state.hovered = node;
    drawhover();
  }
  if (node) showtooltip(node, pointer[0], pointer[1]);
  else hidetooltip();
}

canvas.addEventListener('pointermove', (event) => {
  state.pointer = [event.offsetX, event.offsetY];
  if (!state.hoverframe) state.hoverframe = requestAnimationFrame(updatehover);
});

canvas.addEventListener('pointerleave', () => {
  state.pointer = null;
  state.hovered = null;
  hidetooltip();
  drawhover();
});

// --- Search ----------------------------------------------------------------

function findmatches(query) {
  const found = [];
  const number = /^(?:circle\s*)?(\d+)$/i.exec(query);
  const circle = number && circlebyname.get(String(Number(number[1])));
  if (circle) found.push(circle);
  state.uppernames ??= scene.members.map((member) => String(member.data.name).toUpperCase());
  const wanted = query.toUpperCase();
  state.uppernames.forEach((name, i) => {
    if (name.includes(wanted)) found.push(scene.members[i]);
  });
  return found;
}

function showmatch(index) {
  state.current = index;
  const count = state.matches.length;
  searchstatus.textContent = count === 0 ? (state.query ? 'no match' : '') : `${formatnumber(index + 1)} of ${formatnumber(count)}`;
  const match = state.matches[index];
  const circle = match && circleof(match);
  if (circle && circle !== state.focus) zoomto(circle);
  else draw();
}

function runsearch() {
  state.query = searchfield.value.trim();
  state.matches = state.query ? findmatches(state.query) : [];
  canvas.dataset.matches = state.matches.length;
  showmatch(state.matches.length > 0 ? 0 : -1);
}

searchfield.addEventListener('input', () => {
  clearTimeout(state.searchtimer);
  state.searchtimer = setTimeout(runsearch, SEARCH_DELAY_MS);
});

// Enter runs the search at once, or steps to the next match (Shift: the previous).
searchfield.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter') return;
  clearTimeout(state.searchtimer);
  const count = state.matches.length;
  if (searchfield.value.trim() !== state.query || count === 0) runsearch();
  else showmatch((state.current + (event.shiftKey ? count - 1 : 1)) % count);
});

// --- Colour and downloads -------------------------------------------------

function showcolours() {
  state.colours = colouring(scene, colourchoice.value);
  canvas.dataset.colour = colourchoice.value;
  showlegend(legend, state.colours.legend);
}

colourchoice.addEventListener('change', () => {
  showcolours();
  draw();
});

element('download-png').addEventListener('click', () => {
  draw();
  downloadpng(canvas, `${basename}.png`);
});

element('download-svg').addEventListener('click', () => {
  download(svgblob(picture()), `${basename}.svg`);
});

// --- Start -----------------------------------------------------------------

function showsummary() {
  const total = scene.root.value ?? 0;
  element('summary').textContent =
    `${plural(scene.circles.length, 'circle')} · ${plural(scene.members.length, 'member')} · total size ${formatnumber(total)}`;
}

function showempty() {
  const empty = element('empty');
  empty.textContent =
    scene.circles.length === 0
      ? 'This document holds no circles.'
      : 'Every size in this document is zero or less: there is nothing to draw.';
  empty.hidden = false;
  for (const control of document.querySelectorAll('header input, header select, header button')) control.disabled = true;
  legend.hidden = true;
  focusbar.hidden = true;
  element('hint').hidden = true;
}

async function start() {
  const parsestart = performance.now();
  const data = totree(await unpack(element('circlepack-data').textContent));
  const layoutstart = performance.now();
  timings.parseMs = layoutstart - parsestart;
  scene = layout(data);
  timings.layoutMs = performance.now() - layoutstart;
  circlebyname = new Map(scene.circles.map((circle) => [String(circle.data.name), circle]));
  state = makestate();
  canvas.dataset.nodes = scene.nodes.length;
  canvas.dataset.circles = scene.circles.length;
  canvas.dataset.members = scene.members.length;
  canvas.dataset.matches = 0;
  canvas.dataset.focus = describe(state.focus);
  showsummary();
  showcolours();
  showfocus();
  if (!scene.drawable) showempty();
  resize();
  new ResizeObserver(resize).observe(stage);
  timings.firstDrawMs = performance.now();
  canvas.dataset.firstDrawMs = timings.firstDrawMs.toFixed(0);
  canvas.dataset.ready = 'true';
}

start();

window.circlepack = {
  timings,
  // Where the circle numbered NAME, or else the member whose sequence is NAME,
  // is on the screen: { x, y, r } in client pixels, or null.
  locate(name) {
    const node = circlebyname.get(String(name)) ?? scene.members.find((member) => member.data.name === name);
    if (!node || !scene.drawable) return null;
    const { k, ox, oy } = viewtransform(state.view, state.width, state.height);
    const bounds = canvas.getBoundingClientRect();
    return { x: bounds.left + node.x * k + ox, y: bounds.top + node.y * k + oy, r: node.r * k };
  },
};
