// The page of circlepack-view: the document embedded in the page is laid out
// as nested circles and drawn on a canvas. Click, scroll or pinch to zoom,
// drag to pan, search, read the details of a circle or member beside the
// picture, list the circles by reads, download the view; when the labels
// carry samples, show one sample's reads or compare two samples' shares; when
// they carry lineages, name the circles by their taxa, colour them by the
// taxa of a rank and group them by the taxa of a rank.
//
// For tests and scripts the canvas carries data attributes: data-nodes (nodes
// laid out), data-circles, data-members, data-drawn (circles drawn in the last
// frame), data-focus ("root", "circle #N", "member K of circle #N" or
// "taxon NAME (RANK)", N the circle's rank by reads, K the member's place in
// it, once the view has arrived), data-moving (during a zoom or a change of
// sample or grouping), data-matches, data-colour, data-sample (the sample
// shown, empty for all), data-group (the rank grouped by, empty for none), data-ready and
// data-first-draw-ms (since the page began to load); window.circlepack.locate
// gives where a circle or a member is on the screen, window.circlepack.colour
// its colour.
import { easeCubicInOut } from 'd3-ease';
import { interpolateZoom } from 'd3-interpolate';

import { colouring, formatnumber, showlegend, theme } from './colours.js';
import { unpack } from './data.js';
import { download, filename, pngblob, svgblob } from './export.js';
import { childat, indexchildren } from './hits.js';
import { between, children, circlenodeof, circlesbyreads, layout, samenode } from './layout.js';
import { CircleList, filltable } from './list.js';
import {
  collect,
  labels,
  makebuckets,
  paint,
  paintlabels,
  paintrings,
  rings,
  scalecircle,
  scaletext,
  shorten,
  tolayout,
  viewtransform,
  MIN_RADIUS,
} from './render.js';
import { readsbysample, sampleindex, samplereads, sampletotals } from './samples.js';
import { Search } from './search.js';
import {
  circlelineage,
  circlesoftaxon,
  grouping,
  groupname,
  groupsnamed,
  lineageblock,
  memberlineage,
  rankletter,
  rankname,
  taxonclasses,
  taxonname,
  taxonomyof,
} from './taxonomy.js';

const ZOOM_MS = 750;
const MARGIN = 1.04; // a focused circle fills the view but for this margin
const SEARCH_DELAY_MS = 200;
const SETTLE_MS = 180; // after the last wheel step, the view is drawn in full
const DRAG_FROM = 4; // pixels a press moves before it pans rather than clicks
const WHEEL_RATE = 0.002; // of a wheel's pixel steps, as powers of e
const KEY_ZOOM = 1.5;
// During a zoom, frames that come slower than this raise the smallest radius
// drawn, and faster ones lower it again: painting many circles is what costs
// (far more without a graphics card), and the view the zoom comes to is
// always drawn in full.
const SLOW_FRAME_MS = 20;
const FAST_FRAME_MS = 14;
const MOVING_MIN_RADIUS_START = 1.5;
const MOVING_MIN_RADIUS_LIMIT = 8;

const element = (id) => document.getElementById(id);
const stage = element('stage');
const canvas = element('view');
const overlay = element('overlay');
const searchfield = element('search');
const searchstatus = element('search-status');
const colourchoice = element('colour');
const samplechoice = element('sample');
const comparechoice = [element('compare-a'), element('compare-b')];
const rankchoice = element('colour-rank');
const groupchoice = element('group');
const legend = element('legend');
const scale = element('scale');
const focusbar = element('focus');
const details = element('details-body');
const announcer = element('announce');
const ctx = canvas.getContext('2d');
const overlayctx = overlay.getContext('2d');
const basename = document.body.dataset.name || 'circlepack';
const title = document.querySelector('h1').textContent;
const darkscheme = window.matchMedia('(prefers-color-scheme: dark)');

const timings = {};
let scene; // what is drawn: the scene of the sample shown, or one on the way to it
let basescene; // of all samples
let lists;
let search;
let list;
let byreads; // the circles by decreasing reads (see circlesbyreads)
let ranks; // each circle's place in byreads, from 1
let taxonomy = null; // with lineages (see taxonomy.js)
const persample = new Map(); // a sample's index -> { reads of each member, scene }, the last used last
// The samples whose reads and scenes are kept: a study may have hundreds of
// samples, and a scene of 50,000 members takes some megabytes.
const SAMPLES_KEPT = 8;
let totals; // each sample's reads
const buckets = makebuckets();
const state = {
  focus: 0, // the node where the view is, or is going
  view: [0, 0, 1],
  nearest: 0, // the smallest diameter of a view (see bounded)
  moving: false,
  movingminradius: MOVING_MIN_RADIUS_START,
  animation: 0,
  settletimer: 0,
  width: 0, // of the stage, in CSS pixels
  height: 0,
  ratio: 1, // device pixels to a CSS pixel
  colours: theme(darkscheme.matches),
  colouring: null,
  pointer: null, // where the pointer is over the canvas, if it is
  pointers: new Map(), // pressed: id -> [x, y]
  press: null, // { x, y, dragged, pinch } of the press under way
  hoverframe: 0,
  hovered: -1, // the node under the pointer
  selected: -1, // the node last clicked
  cursor: -1, // the keyboard's node, a child of the focus
  matches: [], // nodes
  current: -1,
  query: '',
  searchtimer: 0,
  sample: -1, // the sample shown (its index), or -1 for all
  group: null, // the letter of the rank grouped by, or null
  transition: null, // { to }: the scene a change of sample goes to
};

// --- Names and figures -------------------------------------------------

function plural(count, word) {
  return `${formatnumber(count)} ${word}${count === 1 ? '' : 's'}`;
}

function share(part, whole) {
  if (!(whole > 0)) return '–';
  const percent = (100 * part) / whole;
  if (percent > 0 && percent < 0.01) return '<0.01%';
  return `${percent.toFixed(percent < 10 ? 2 : 1)}%`;
}

// A circle is named on the page by its rank ("#1" has the most reads), and
// by its own name (its number in the clustered file) in the details and the
// address.
const circlename = (c) => `#${ranks[c]}`;
const clusteredname = (c) => String(lists.circles[c]);
const centroid = (c) => (lists.centroids ? lists.centroids[c] : '');
const memberlabel = (m) => (lists.labels ? lists.labels[m] : '');
const place = (m) => m - scene.firstmember[scene.membercircle[m]] + 1; // in its circle, from 1
const samplename = (s) => lists.samples.names[s];
// What the reads of the view are: all of them, or one sample's.
const allreads = () => (state.sample < 0 ? 'all reads' : `the reads of ${samplename(state.sample)}`);

// With lineages, the name of circle C's centroid's taxon, or null.
const circletaxon = (c) => (taxonomy ? taxonname(circlelineage(taxonomy, c)) : null);

// A circle's, member's or group's name as the picture labels it: a circle by
// its centroid's taxon where it has one.
function nameof(node) {
  const i = scene.item[node];
  if (scene.depth[node] === 0) return groupname(scene.groups, i);
  if (scene.depth[node] === 1) return circletaxon(i) ?? circlename(i);
  return memberlabel(i) || String(lists.names[i]);
}

// The number of circles and members in the subtree of NODE.
function contents(node) {
  let circles = 0;
  let members = 0;
  for (let i = node + 1; i < scene.end[node]; ++i) {
    if (scene.depth[i] === 1) ++circles;
    else if (scene.depth[i] === 2) ++members;
  }
  return { circles, members };
}

function describe(node) {
  if (node <= 0) return 'root';
  const i = scene.item[node];
  if (scene.depth[node] === 0) return `taxon ${groupname(scene.groups, i)}`;
  if (scene.depth[node] === 1) return `circle ${circlename(i)}`;
  return `member ${place(i)} of circle ${circlename(scene.membercircle[i])}`;
}

// What the keyboard's place is, as one line for a screen reader.
function spoken(node) {
  const i = scene.item[node];
  if (scene.depth[node] === 0) {
    return `${groupname(scene.groups, i)}: ${plural(contents(node).circles, 'circle')}, ${share(scene.value[node], scene.total)} of ${allreads()}`;
  }
  if (scene.depth[node] === 1) {
    const named = `${circletaxon(i) ? ` ${circletaxon(i)}` : ''}${centroid(i) ? `, centroid ${centroid(i)}` : ''}`;
    return `Circle ${circlename(i)}${named}: ${plural(scene.firstmember[i + 1] - scene.firstmember[i], 'member')}, ${share(scene.circlevalue[i], scene.total)} of ${allreads()}`;
  }
  const c = scene.membercircle[i];
  return `${memberlabel(i) || `Member ${place(i)}`} in circle ${circlename(c)}: ${plural(Number(lists.sizes[i]), 'read')}, ${share(scene.membervalue[i], scene.circlevalue[c])} of the circle`;
}

// --- Drawing ---------------------------------------------------------------

function frame(node) {
  return [scene.x[node], scene.y[node], Math.max(scene.r[node], 1e-9) * 2 * MARGIN];
}

function transform() {
  return viewtransform(state.view, state.width, state.height);
}

// The current view, ready to paint on a canvas or to write as an image.
function picture() {
  const view = transform();
  const minradius = state.moving ? state.movingminradius : MIN_RADIUS;
  const shown = scene.drawable ? collect(scene, state.colouring.keys, view, buckets, minradius) : 0;
  return {
    title: `${title}${samplecaption()}${taxonomycaption()}`,
    width: state.width,
    height: state.height,
    colours: state.colours,
    scene,
    buckets,
    shown,
    palette: state.colouring.palette,
    legend: state.colouring.legend,
    scale: scalecircle(view.k),
    transform: view,
    rings: rings(scene, state.matches, state.current, view),
    labels: scene.drawable ? labels(ctx, scene, state.focus, view, nameof) : [],
  };
}

function draw() {
  const begun = performance.now();
  const view = picture();
  ctx.setTransform(state.ratio, 0, 0, state.ratio, 0, 0);
  ctx.fillStyle = state.colours.background;
  ctx.fillRect(0, 0, state.width, state.height);
  paint(ctx, scene, view.buckets, view.palette, view.transform, state.colours.outline);
  paintrings(ctx, view.rings, state.colours.accent);
  paintlabels(ctx, view.labels, state.colours);
  canvas.dataset.drawn = view.shown;
  drawoverlay();
  timings.drawMs = performance.now() - begun;
}

// The hovered, selected and keyboard's nodes, on the canvas above the picture.
function drawoverlay() {
  overlayctx.setTransform(state.ratio, 0, 0, state.ratio, 0, 0);
  overlayctx.clearRect(0, 0, state.width, state.height);
  if (!scene?.drawable || state.moving) return;
  const { k, ox, oy } = transform();
  const ring = (node, width, colour, dash) => {
    if (node <= 0) return;
    overlayctx.beginPath();
    overlayctx.arc(scene.x[node] * k + ox, scene.y[node] * k + oy, Math.max(scene.r[node] * k, 3), 0, 2 * Math.PI);
    overlayctx.lineWidth = width;
    overlayctx.setLineDash(dash);
    overlayctx.strokeStyle = colour;
    overlayctx.stroke();
  };
  ring(state.selected, 2, state.colours.accent, []);
  ring(state.hovered, 1.5, state.colours.ink, []);
  if (document.activeElement === canvas) ring(state.cursor, 2.5, state.colours.ink, [5, 4]);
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
  showscale();
}

function showscale() {
  if (!scene.drawable) return;
  const circle = scalecircle(transform().k);
  const box = document.createElement('span');
  box.className = 'box';
  const mark = document.createElement('span');
  mark.className = 'mark';
  mark.style.width = mark.style.height = `${(2 * circle.radius).toFixed(1)}px`;
  box.append(mark);
  scale.replaceChildren(box, scaletext(circle));
}

// --- Where the view is: the focus, the address, the list ---------------

function showfocus() {
  focusbar.replaceChildren();
  const path = [];
  for (let node = state.focus; node > 0; node = scene.parent[node]) path.unshift(node);
  const step = (text, node) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    button.addEventListener('click', () => zoomto(node));
    return button;
  };
  const all = `All ${plural(lists.circles.length, 'circle')}`;
  if (path.length === 0) {
    const here = document.createElement('b');
    here.textContent = all;
    focusbar.append(here);
  } else {
    focusbar.append(step(all, 0));
  }
  path.forEach((node, i) => {
    const c = scene.item[node];
    const text = scene.depth[node] === 1 ? `Circle ${circlename(c)}${circletaxon(c) ? ` · ${circletaxon(c)}` : ''}` : nameof(node);
    focusbar.append(' › ');
    if (i + 1 < path.length) {
      focusbar.append(step(text, node));
    } else {
      const here = document.createElement('b');
      here.textContent = shorten(text, 40, 0);
      focusbar.append(here);
    }
  });
  element('reset').disabled = atroot();
}

function sameview(a, b) {
  return Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) < 1e-9 * b[2] && Math.abs(a[2] / b[2] - 1) < 1e-9;
}

// Whether the view is the whole picture's own.
const atroot = () => state.focus === 0 && sameview(state.view, frame(0));

// The address of the view: "#circle=NAME&member=K", and "view=X,Y,D" (in
// the root's radii from its centre) when it is not the focus's own.
function address() {
  const parts = [...sampleaddress(), ...taxonomyaddress()];
  const c = circlenodeof(scene, state.focus);
  if (c > 0) parts.push(`circle=${encodeURIComponent(clusteredname(scene.item[c]))}`);
  if (state.focus > 0 && scene.depth[state.focus] === 0) {
    // The group's lineage, readable: its ":" and "," need no escape there.
    const key = encodeURIComponent(scene.groups.keys[scene.item[state.focus]]);
    parts.push(`taxon=${key.replace(/%3A/g, ':').replace(/%2C/g, ',')}`);
  }
  if (scene.depth[state.focus] === 2) parts.push(`member=${place(scene.item[state.focus])}`);
  if (!sameview(state.view, frame(state.focus))) {
    const unit = scene.r[0] || 1;
    const numbers = [state.view[0] - scene.x[0], state.view[1] - scene.y[0], state.view[2]].map((v) => Number((v / unit).toPrecision(7)));
    parts.push(`view=${numbers.join(',')}`);
  }
  return parts.length > 0 ? `#${parts.join('&')}` : location.pathname + location.search;
}

// The focus and view that an address gives (the focus's own view without one).
function fromaddress(hash) {
  const fields = new URLSearchParams(hash.replace(/^#/, ''));
  let node = 0;
  const c = lists.circles.findIndex((name) => String(name) === fields.get('circle'));
  if (c >= 0) {
    node = scene.circlenode[c];
    const k = Number(fields.get('member'));
    const count = scene.firstmember[c + 1] - scene.firstmember[c];
    if (Number.isInteger(k) && k >= 1 && k <= count) node = scene.membernode[scene.firstmember[c] + k - 1];
  }
  const group = scene.groups?.bykey.get(fields.get('taxon'));
  if (c < 0 && group !== undefined) node = scene.groupnode[group];
  node = drawnaround(node);
  let view = frame(node);
  const numbers = (fields.get('view') ?? '').split(',').map(Number);
  if (numbers.length === 3 && numbers.every(Number.isFinite) && numbers[2] > 0) {
    const unit = scene.r[0] || 1;
    view = [scene.x[0] + numbers[0] * unit, scene.y[0] + numbers[1] * unit, bounded(numbers[2] * unit)];
  }
  return { node, view };
}

// The samples' part of the address: "sample=NAME" when one sample is shown,
// "compare=A&with=B" when two are compared.
function sampleaddress() {
  const parts = [];
  if (state.sample >= 0) parts.push(`sample=${encodeURIComponent(samplename(state.sample))}`);
  const compared = comparison();
  if (compared) parts.push(`compare=${encodeURIComponent(compared.names[0])}`, `with=${encodeURIComponent(compared.names[1])}`);
  return parts;
}

// The sample and the comparison that an address gives: { sample, compare }
// (indices; compare null for none); names of no sample count as none, and
// with one sample there is none to compare.
function samplesfromaddress(hash) {
  const fields = new URLSearchParams(hash.replace(/^#/, ''));
  const compare = [fields.get('compare'), fields.get('with')].map((name) => sampleindex(lists.samples, name));
  const comparable = lists.samples.names.length >= 2 && compare.every((s) => s >= 0);
  return { sample: sampleindex(lists.samples, fields.get('sample')), compare: comparable ? compare : null };
}

// Whether the page has lineages that assign some rank to colour or group by.
const taxa = () => Boolean(taxonomy?.ranks.length);

// The taxonomy's part of the address: "colour=depth" or "colour=size" when
// the circles are not coloured by taxon (as they are at first), "rank=NAME"
// when they are, by another rank than at first, "group=NAME" for the rank
// they are grouped by.
function taxonomyaddress() {
  if (!taxa()) return [];
  const parts = [];
  const colour = colourchoice.value;
  if (colour === 'depth' || colour === 'size') parts.push(`colour=${colour}`);
  if (colour === 'taxon' && rankchoice.value !== taxonomy.rank) parts.push(`rank=${rankname(rankchoice.value)}`);
  if (state.group) parts.push(`group=${rankname(state.group)}`);
  return parts;
}

// The colour, the rank to colour by and the rank to group by (a letter, or
// null) that an address gives; ranks that no circle has count as none.
function taxonomyfromaddress(hash) {
  const fields = new URLSearchParams(hash.replace(/^#/, ''));
  const known = (name) => {
    const letter = rankletter(name);
    return taxonomy.ranks.includes(letter) ? letter : null;
  };
  const colour = ['depth', 'size'].includes(fields.get('colour')) ? fields.get('colour') : 'taxon';
  return { colour, rank: known(fields.get('rank')) ?? taxonomy.rank, group: known(fields.get('group')) };
}

// NODE, or with a sample shown, when it has no reads in it, the nearest
// around it that has: one drawn as a point is no place for the view.
function drawnaround(node) {
  let around = node;
  while (state.sample >= 0 && around > 0 && !(scene.value[around] > 0)) around = scene.parent[around];
  return around;
}

function remember(how) {
  const target = address();
  const now = location.hash || location.pathname + location.search;
  if (how === 'none' || target === now) return;
  if (how === 'push') history.pushState(null, '', target);
  else history.replaceState(null, '', target);
}

// After a move: the view drawn in full, and everything that follows where it is.
function settle(how) {
  state.moving = false;
  delete canvas.dataset.moving;
  canvas.dataset.focus = describe(state.focus);
  if (state.cursor >= 0 && scene.parent[state.cursor] !== state.focus) state.cursor = -1;
  showfocus();
  draw();
  showscale();
  remember(how);
  list?.mark(scene.depth[state.focus] >= 1 ? scene.item[circlenodeof(scene, state.focus)] : -1);
}

function startmoving() {
  state.moving = true;
  state.hovered = -1;
  canvas.dataset.moving = 'true';
}

// Zooms smoothly to VIEW (by default NODE's own), NODE becoming the focus;
// HOW the address is kept: 'push' (a step that Back undoes), 'replace' or 'none'.
function zoomto(node, how = 'push', to = undefined) {
  if (!scene.drawable) return;
  endtransition();
  const view = to ?? frame(node);
  state.focus = node;
  startmoving();
  cancelAnimationFrame(state.animation);
  clearTimeout(state.settletimer);
  const reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const duration = reduced ? 0 : ZOOM_MS;
  const interpolate = interpolateZoom(state.view, view);
  const begun = performance.now();
  let previous = 0;
  const step = (now) => {
    const t = duration > 0 ? Math.min(1, Math.max(0, (now - begun) / duration)) : 1;
    if (t >= 1) {
      state.view = view;
      settle(how);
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
  if (state.focus > 0) {
    state.cursor = state.focus;
    zoomto(scene.parent[state.focus]);
  } else if (!atroot()) {
    zoomto(0);
  }
}

// The deepest node (a circle or member) whose own view holds VIEW: where a
// free zoom has come to.
function focusfor(view) {
  let node = 0;
  for (;;) {
    const next = children(scene, node).find(
      (child) => (view[0] - scene.x[child]) ** 2 + (view[1] - scene.y[child]) ** 2 <= scene.r[child] ** 2 && frame(child)[2] >= view[2],
    );
    if (next === undefined) return node;
    node = next;
  }
}

// The diameter of a view that a free zoom may come to, D bounded: in as far
// as the smallest member's own view (which it fills), out as far as the
// whole picture's.
function bounded(d) {
  return Math.min(frame(0)[2], Math.max(state.nearest, d));
}

// The smallest member's own view's diameter: deeper in, a view would show the
// inside of one leaf, nothing.
function nearest() {
  let smallest = 0;
  for (let m = 0; m < scene.membernode.length; ++m) {
    const node = scene.membernode[m];
    if (scene.membervalue[m] > 0 && (smallest === 0 || scene.r[node] < scene.r[smallest])) smallest = node;
  }
  return frame(smallest)[2];
}

// A free move (wheel, pinch, drag, keys): the view changes at once, and is
// drawn in full a moment after the last step.
let pendingframe = 0;
let lastframe = 0;
function movefreely(view) {
  cancelAnimationFrame(state.animation);
  endtransition();
  state.view = [view[0], view[1], bounded(view[2])];
  if (!state.moving) startmoving();
  if (!pendingframe) {
    pendingframe = requestAnimationFrame((now) => {
      pendingframe = 0;
      if (lastframe) adjustdetail(now - lastframe);
      lastframe = now;
      draw();
    });
  }
  clearTimeout(state.settletimer);
  state.settletimer = setTimeout(() => {
    lastframe = 0;
    state.focus = focusfor(state.view);
    settle('replace');
  }, SETTLE_MS);
}

// Zooms by FACTOR around the point (SX, SY) of the canvas, which stays put.
// Zooming out, the centre comes no farther from the whole picture's than
// half the room the view has left to grow, so that the whole picture's own
// view is where zooming out ends.
function zoomaround(sx, sy, factor) {
  if (!scene.drawable) return;
  const [lx, ly] = tolayout(transform(), sx, sy);
  const d = bounded(state.view[2] / factor);
  if (d === state.view[2]) return; // at a bound
  const s = d / state.view[2];
  let [x, y] = [lx + (state.view[0] - lx) * s, ly + (state.view[1] - ly) * s];
  const [wx, wy, whole] = frame(0);
  const away = Math.hypot(x - wx, y - wy);
  const room = (whole - d) / 2;
  if (factor < 1 && away > room) [x, y] = [wx + ((x - wx) * room) / away, wy + ((y - wy) * room) / away];
  movefreely([x, y, d]);
}

function panby(dx, dy) {
  const { k } = transform();
  movefreely([state.view[0] - dx / k, state.view[1] - dy / k, state.view[2]]);
}

// --- Pointer -----------------------------------------------------------

// The nodes under a point of the canvas, from the root down to a member.
function hitpath(sx, sy) {
  if (!scene.drawable) return [];
  const [lx, ly] = tolayout(transform(), sx, sy);
  if ((lx - scene.x[0]) ** 2 + (ly - scene.y[0]) ** 2 > scene.r[0] ** 2) return [];
  const path = [0];
  for (let node = 0; scene.depth[node] < 2; ) {
    node = childat(scene, node, lx, ly);
    if (node === undefined) break;
    path.push(node);
  }
  return path;
}

// What a click on PATH does: the child of the focus to zoom into; RESET (on
// no circle: the whole picture's empty space, unless the view is already the
// whole picture's); null to zoom out (outside the focus); or undefined for
// nothing.
const RESET = 'reset';
function clicktarget(path) {
  if (path.length <= 1) return atroot() ? undefined : RESET;
  const at = path.indexOf(state.focus);
  if (at < 0) return null;
  return path[at + 1];
}

function click(sx, sy) {
  const path = hitpath(sx, sy);
  const target = clicktarget(path);
  if (target === RESET) {
    zoomto(0);
  } else if (target === null) {
    zoomout();
  } else if (target !== undefined) {
    select(target);
    zoomto(target);
  } else if (path.length > 1) {
    select(path[path.length - 1]);
  }
}

function select(node) {
  state.selected = node;
  showdetails(node);
  drawoverlay();
}

function updatehover() {
  state.hoverframe = 0;
  const { pointer } = state;
  if (!pointer || state.moving || state.press) return;
  const begun = performance.now();
  const path = hitpath(pointer[0], pointer[1]);
  const node = path.length > 1 ? path[path.length - 1] : -1;
  const target = clicktarget(path);
  canvas.style.cursor = target === RESET || target === null ? 'zoom-out' : target ? 'zoom-in' : 'default';
  if (node !== state.hovered) {
    state.hovered = node;
    showdetails(node >= 0 ? node : state.selected);
    drawoverlay();
  }
  timings.hoverMs = performance.now() - begun;
}

canvas.addEventListener('pointerdown', (event) => {
  if (!scene?.drawable || event.button > 0) return;
  canvas.setPointerCapture(event.pointerId);
  state.pointers.set(event.pointerId, [event.offsetX, event.offsetY]);
  state.press = { x: event.offsetX, y: event.offsetY, dragged: state.pointers.size > 1, pinch: null };
});

canvas.addEventListener('pointermove', (event) => {
  state.pointer = [event.offsetX, event.offsetY];
  const pressed = state.pointers.get(event.pointerId);
  if (!pressed) {
    if (!state.hoverframe) state.hoverframe = requestAnimationFrame(updatehover);
    return;
  }
  const { press } = state;
  if (state.pointers.size >= 2) {
    // Pinch: the distance between two fingers sets the scale, around their middle.
    state.pointers.set(event.pointerId, [event.offsetX, event.offsetY]);
    const [a, b] = [...state.pointers.values()];
    const distance = Math.hypot(a[0] - b[0], a[1] - b[1]);
    if (press.pinch) zoomaround((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, distance / press.pinch);
    press.pinch = distance;
    return;
  }
  const [dx, dy] = [event.offsetX - pressed[0], event.offsetY - pressed[1]];
  if (!press.dragged && Math.hypot(event.offsetX - press.x, event.offsetY - press.y) < DRAG_FROM) return;
  press.dragged = true;
  state.pointers.set(event.pointerId, [event.offsetX, event.offsetY]);
  panby(dx, dy);
});

function release(event) {
  if (!state.pointers.delete(event.pointerId)) return;
  const { press } = state;
  if (press && state.pointers.size === 0) {
    state.press = null;
    if (!press.dragged && event.type === 'pointerup') click(event.offsetX, event.offsetY);
  } else if (press) {
    press.pinch = null;
  }
}
canvas.addEventListener('pointerup', release);
canvas.addEventListener('pointercancel', release);

canvas.addEventListener('pointerleave', () => {
  state.pointer = null;
  if (state.hovered >= 0) {
    state.hovered = -1;
    showdetails(state.selected);
    drawoverlay();
  }
});

// Wheel and trackpad: zoom around the pointer (a trackpad's pinch comes as a
// wheel with the Ctrl key, in finer steps).
canvas.addEventListener(
  'wheel',
  (event) => {
    if (!scene?.drawable) return;
    event.preventDefault();
    const pixels = event.deltaMode === 1 ? event.deltaY * 16 : event.deltaMode === 2 ? event.deltaY * 400 : event.deltaY;
    zoomaround(event.offsetX, event.offsetY, Math.exp(-pixels * WHEEL_RATE * (event.ctrlKey ? 5 : 1)));
  },
  { passive: false },
);

// --- Keyboard ------------------------------------------------------------

function movecursor(step) {
  const siblings = children(scene, state.focus).filter((child) => state.sample < 0 || scene.value[child] > 0);
  if (siblings.length === 0) return;
  const at = siblings.indexOf(state.cursor);
  state.cursor = at < 0 ? siblings[step > 0 ? 0 : siblings.length - 1] : siblings[(at + step + siblings.length) % siblings.length];
  announcer.textContent = spoken(state.cursor);
  showdetails(state.cursor);
  drawoverlay();
}

canvas.addEventListener('keydown', (event) => {
  if (!scene?.drawable) return;
  const keys = {
    ArrowRight: () => movecursor(1),
    ArrowDown: () => movecursor(1),
    ArrowLeft: () => movecursor(-1),
    ArrowUp: () => movecursor(-1),
    Enter: () => {
      if (state.cursor < 0) return movecursor(1);
      const target = state.cursor;
      select(target);
      zoomto(target);
      state.cursor = -1;
      announcer.textContent = `Zoomed into ${spoken(target)}`;
    },
    '+': () => zoomaround(state.width / 2, state.height / 2, KEY_ZOOM),
    '=': () => zoomaround(state.width / 2, state.height / 2, KEY_ZOOM),
    '-': () => zoomaround(state.width / 2, state.height / 2, 1 / KEY_ZOOM),
    Home: () => zoomto(0),
    ...(lists.samples ? { '[': () => stepsample(-1), ']': () => stepsample(1) } : {}),
    ...(taxa() ? { g: () => stepgrouping(1), G: () => stepgrouping(-1) } : {}),
  };
  const action = keys[event.key];
  if (!action) return;
  event.preventDefault();
  action();
});
canvas.addEventListener('focus', drawoverlay);
canvas.addEventListener('blur', drawoverlay);

document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && event.target !== searchfield && scene?.drawable) zoomout();
});

element('reset').addEventListener('click', () => zoomto(0));

window.addEventListener('popstate', () => {
  if (!scene?.drawable) return;
  let regrouped = false;
  if (taxa()) {
    const wanted = taxonomyfromaddress(location.hash);
    colourchoice.value = wanted.colour;
    rankchoice.value = wanted.rank;
    regrouped = wanted.group !== state.group;
    if (regrouped) setgrouping(wanted.group);
    showcolours();
  }
  if (lists.samples) {
    const wanted = samplesfromaddress(location.hash);
    choosecomparison(wanted.compare);
    showcolours();
    if (wanted.sample !== state.sample || regrouped) {
      showsample(wanted.sample, 'none', location.hash, regrouped ? groupingsaid() : undefined);
      return;
    }
  }
  if (regrouped) {
    showsample(state.sample, 'none', location.hash, groupingsaid());
    return;
  }
  const { node, view } = fromaddress(location.hash);
  zoomto(node, 'none', view);
});

// --- Details -------------------------------------------------------------

async function copytext(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // No clipboard for this page (a file opened in some browsers): the old way.
    const area = document.createElement('textarea');
    area.value = text;
    area.readOnly = true;
    area.className = 'offscreen';
    document.body.append(area);
    area.select();
    const copied = document.execCommand('copy');
    area.remove();
    return copied;
  }
}

function facts(rows) {
  const list = document.createElement('dl');
  for (const [term, value] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
  return list;
}

function sequenceblock(heading, sequence) {
  const head = document.createElement('div');
  head.className = 'sequence-head';
  const name = document.createElement('span');
  name.textContent = `${heading} (${plural(sequence.length, 'base')})`;
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'copy';
  button.textContent = 'Copy';
  const status = document.createElement('span');
  status.className = 'copied';
  status.setAttribute('aria-live', 'polite');
  button.addEventListener('click', async () => {
    status.textContent = (await copytext(sequence)) ? 'Copied' : 'Select the sequence to copy it';
  });
  head.append(name, button, status);
  const text = document.createElement('pre');
  text.className = 'sequence';
  text.textContent = sequence;
  return [head, text];
}

// The member of circle C that its centroid names, else its largest.
function leadmember(c) {
  let largest = -1;
  for (let m = scene.firstmember[c]; m < scene.firstmember[c + 1]; ++m) {
    if (lists.centroids && memberlabel(m) === centroid(c)) return { member: m, centroid: true };
    if (largest < 0 || scene.membervalue[m] > scene.membervalue[largest]) largest = m;
  }
  return { member: largest, centroid: false };
}

// The button that zooms to NODE: the way to a member too small to click.
function zoombutton(node) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'zoom';
  button.textContent = 'Zoom in';
  button.addEventListener('click', () => {
    select(node);
    zoomto(node);
  });
  return button;
}

// The details' row of circle C's own name: its number in the clustered file.
const clusteredrow = (c) => ['In the clustered file', `circle ${clusteredname(c)}`];

// The reads of a circle or a member in every sample, READS by sample: a
// table of each sample's reads and the share of that sample's reads they
// are, with a bar as long as the share against the largest share.
function samplechart(reads) {
  const table = document.createElement('table');
  table.className = 'by-sample';
  const caption = document.createElement('caption');
  caption.textContent = 'Reads by sample';
  const head = document.createElement('tr');
  for (const text of ['Sample', 'Reads', 'Share of its reads']) {
    const cell = document.createElement('th');
    cell.scope = 'col';
    cell.textContent = text;
    head.append(cell);
  }
  head.append(document.createElement('td'));
  const shares = Array.from(reads, (count, s) => (totals[s] > 0 ? count / totals[s] : 0));
  const largest = Math.max(...shares);
  const compared = comparison();
  const body = document.createElement('tbody');
  reads.forEach((count, s) => {
    const row = document.createElement('tr');
    row.classList.toggle('shown', s === state.sample);
    row.classList.toggle('compared', Boolean(compared?.samples.includes(s)));
    const name = document.createElement('th');
    name.scope = 'row';
    name.textContent = samplename(s);
    const bar = document.createElement('span');
    bar.className = 'amount';
    bar.style.width = `${largest > 0 ? (100 * shares[s]) / largest : 0}%`;
    const barcell = document.createElement('td');
    barcell.setAttribute('aria-hidden', 'true');
    barcell.append(bar);
    const cells = [formatnumber(count), share(count, totals[s])].map((text) => Object.assign(document.createElement('td'), { textContent: text }));
    row.append(name, ...cells, barcell);
    body.append(row);
  });
  const thead = document.createElement('thead');
  thead.append(head);
  table.append(caption, thead, body);
  return table;
}

// The details' chart of the members FIRST .. LAST - 1 (a member, or a circle's), with samples.
const chartof = (first, last) => (lists.samples ? [samplechart(readsbysample(lists.samples, first, last))] : []);

const readsrow = () => (state.sample < 0 ? 'Reads' : `Reads in ${samplename(state.sample)}`);

// The details of the group at NODE, below its heading: its rank, its
// lineage, what it holds.
function groupdetails(node) {
  const g = scene.item[node];
  const { groups } = scene;
  const { circles, members } = contents(node);
  const rows = [
    ['Rank', groups.ranks[g] ? rankname(groups.ranks[g]) : 'none: the centroids have no lineage'],
    ['Circles', formatnumber(circles)],
    ['Members', formatnumber(members)],
    [readsrow(), formatnumber(scene.value[node])],
    [`Share of ${allreads()}`, share(scene.value[node], scene.total)],
  ];
  const path = [];
  for (let up = g; up >= 0 && groups.ranks[up]; up = groups.parent[up]) path.unshift({ rank: groups.ranks[up], name: groups.names[up], confidence: null });
  return [facts(rows), ...(path.length > 0 ? [lineageblock('Lineage', path)] : [])];
}

function showdetails(node) {
  details.dataset.node = node > 0 ? describe(node) : '';
  if (!(node > 0)) {
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.textContent = 'Point at a circle or a member, or click one, to see it here.';
    details.replaceChildren(hint);
    return;
  }
  const i = scene.item[node];
  const heading = document.createElement('h3');
  const head = document.createElement('div');
  head.className = 'head';
  head.append(heading, zoombutton(node));
  if (scene.depth[node] === 0) {
    heading.textContent = scene.groups.ranks[i] ? scene.groups.names[i] : 'Unassigned';
    details.replaceChildren(head, ...groupdetails(node));
    return;
  }
  const lineage = (what, own) => (taxonomy ? [lineageblock(what, own)] : []);
  if (scene.depth[node] === 1) {
    const count = scene.firstmember[i + 1] - scene.firstmember[i];
    heading.textContent = circletaxon(i) ?? `Circle ${circlename(i)}`;
    const rows = circletaxon(i) ? [['Circle', circlename(i)], clusteredrow(i)] : [clusteredrow(i)];
    if (lists.centroids) rows.push(['Centroid', centroid(i) || '(not named)']);
    rows.push(['Members', formatnumber(count)], [readsrow(), formatnumber(scene.circlevalue[i])], [`Share of ${allreads()}`, share(scene.circlevalue[i], scene.total)]);
    const lead = count > 0 ? leadmember(i) : null;
    if (lead && !lead.centroid) rows.push(['Largest member', memberlabel(lead.member) || `member ${place(lead.member)}`]);
    const parts = [head, facts(rows), ...lineage('Lineage of the centroid', taxonomy && circlelineage(taxonomy, i))];
    parts.push(...chartof(scene.firstmember[i], scene.firstmember[i + 1]));
    if (lead) parts.push(...sequenceblock(lead.centroid ? 'Centroid’s sequence' : 'Largest member’s sequence', String(lists.names[lead.member])));
    details.replaceChildren(...parts);
    return;
  }
  const c = scene.membercircle[i];
  heading.textContent = memberlabel(i) || `Member ${place(i)} of circle ${circlename(c)}`;
  heading.className = 'label';
  const rows = [['Circle', lists.centroids ? `${circlename(c)} (centroid ${centroid(c) || 'not named'})` : circlename(c)], clusteredrow(c)];
  if (lists.labels && memberlabel(i) === centroid(c)) rows.push(['Role', 'the circle’s centroid']);
  rows.push(
    ['Abundance', plural(Number(lists.sizes[i]), 'read')],
    ['Share of the circle', share(scene.membervalue[i], scene.circlevalue[c])],
    [`Share of ${allreads()}`, share(scene.membervalue[i], scene.total)],
  );
  if (state.sample >= 0) rows.splice(rows.length - 2, 0, [readsrow(), formatnumber(scene.membervalue[i])]);
  details.replaceChildren(
    head,
    facts(rows),
    ...lineage('Lineage', taxonomy && memberlineage(taxonomy, i)),
    ...chartof(i, i + 1),
    ...sequenceblock('Sequence', String(lists.names[i])),
  );
}

// --- Search ----------------------------------------------------------------

function showmatch(index) {
  state.current = index;
  const count = state.matches.length;
  searchstatus.textContent = count === 0 ? (state.query ? 'no match' : '') : `${formatnumber(index + 1)} of ${formatnumber(count)}`;
  const match = state.matches[index];
  if (match === undefined) {
    draw();
    return;
  }
  select(match);
  const target = scene.depth[match] === 0 ? match : circlenodeof(scene, match);
  if (target !== state.focus) zoomto(target);
  else draw();
}

function runsearch() {
  state.query = searchfield.value.trim();
  state.matches = [];
  if (state.query) {
    const found = search.run(state.query);
    if (found.circle >= 0) state.matches.push(scene.circlenode[found.circle]);
    if (taxonomy) state.matches.push(...taxonmatches(state.query, found.circle));
    for (const m of found.members) state.matches.push(scene.membernode[m]);
  }
  canvas.dataset.matches = state.matches.length;
  showmatch(state.matches.length > 0 ? 0 : -1);
}

// The nodes of the taxon named QUERY: its groups when grouped, then the
// circles whose centroids it holds (but circle FOUND, found already).
function taxonmatches(query, found) {
  const groups = scene.groups ? groupsnamed(scene.groups, query).map((g) => scene.groupnode[g]) : [];
  const circles = circlesoftaxon(taxonomy, query, byreads).filter((c) => c !== found);
  return [...groups, ...circles.map((c) => scene.circlenode[c])];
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

// --- Colour, theme and downloads ------------------------------------------

function showcolours() {
  state.colours = theme(darkscheme.matches);
  const bytaxon = colourchoice.value === 'taxon' && taxa();
  const classes = bytaxon ? taxonclasses(taxonomy, rankchoice.value, basescene.circlevalue) : null;
  state.colouring = colouring(scene, colourchoice.value, state.colours, comparison(), classes);
  canvas.dataset.colour = colourchoice.value;
  element('compared').hidden = colourchoice.value !== 'compare';
  element('colour-rank-choice').hidden = !bytaxon;
  showlegend(legend, state.colouring.legend);
}

colourchoice.addEventListener('change', () => {
  showcolours();
  draw();
  if (lists.samples || taxa()) {
    remember('push');
    showdetails(state.selected);
  }
});

darkscheme.addEventListener('change', () => {
  if (!scene) return;
  showcolours();
  draw();
});

// What a download's name says of the samples: "-NAME" for one sample shown,
// "-A-vs-B" for two compared.
function samplesuffix() {
  const compared = comparison();
  return `${state.sample >= 0 ? `-${samplename(state.sample)}` : ''}${compared ? `-${compared.names.join('-vs-')}` : ''}`;
}

// What a download's name says of the taxa: "-RANK" for the colour by a
// rank's taxa, "-by-RANK" for the grouping.
function taxonomysuffix() {
  const coloured = colourchoice.value === 'taxon' && taxa() ? `-${rankname(rankchoice.value)}` : '';
  return `${coloured}${state.group ? `-by-${rankname(state.group)}` : ''}`;
}

// What the title of a download says of the taxa.
function taxonomycaption() {
  const coloured = colourchoice.value === 'taxon' && taxa() ? ` · coloured by ${rankname(rankchoice.value)}` : '';
  return `${coloured}${state.group ? ` · grouped by ${rankname(state.group)}` : ''}`;
}

for (const [id, times] of [['download-png', 1], ['download-png2', 2], ['download-png4', 4]]) {
  element(id).addEventListener('click', () => {
    const suffix = `${samplesuffix()}${taxonomysuffix()}${times === 1 ? '' : `@${times}x`}`;
    pngblob(picture(), times, (blob) => download(blob, filename(title, basename, suffix, 'png')));
  });
}

element('download-svg').addEventListener('click', () => {
  download(svgblob(picture(), ctx), filename(title, basename, `${samplesuffix()}${taxonomysuffix()}`, 'svg'));
});

// --- Samples -----------------------------------------------------------------

// Sample S's reads of each member, and its scene once it is laid out.
function sampledata(s) {
  const known = persample.get(s) ?? { reads: samplereads(lists.samples, s, lists.names.length), scene: null };
  persample.delete(s);
  persample.set(s, known);
  if (persample.size > SAMPLES_KEPT) persample.delete(persample.keys().next().value);
  return known;
}

// The groups of the circles that the layouts follow, or null.
const groupsnow = () => (state.group ? grouping(taxonomy, state.group) : null);

function sceneof(s) {
  if (s < 0) return basescene;
  const known = sampledata(s);
  known.scene ??= layout(lists, known.reads, groupsnow());
  return known.scene;
}

// The two samples compared, { samples, names, a, b } (their indices, names
// and reads of each member), when the colour compares them; else null.
function comparison() {
  if (!lists?.samples || colourchoice.value !== 'compare') return null;
  const samples = comparechoice.map((choice) => Number(choice.value));
  return { samples, names: samples.map(samplename), a: sampledata(samples[0]).reads, b: sampledata(samples[1]).reads };
}

// What the title of a download says of the samples.
function samplecaption() {
  const compared = comparison();
  const shown = state.sample >= 0 ? ` · sample ${samplename(state.sample)}` : '';
  return `${shown}${compared ? ` · ${compared.names[0]} against ${compared.names[1]}` : ''}`;
}

// Chooses to compare the samples COMPARE ([a, b] by index), or not to (null).
function choosecomparison(compare) {
  if (compare) compare.forEach((s, k) => (comparechoice[k].value = String(s)));
  if (compare) colourchoice.value = 'compare';
  else if (colourchoice.value === 'compare') colourchoice.value = 'depth';
}

// A change of sample done at once: the scene it goes to in place.
function endtransition() {
  if (!state.transition) return;
  scene = state.transition.to;
  state.transition = null;
}

// Shows sample S (-1: all), the circles and members sized by its reads, the
// layout turning smoothly into the sample's; HOW keeps the address as zoomto
// does. The view comes to the same circle or member (or, when the sample has
// no reads in it, the nearest that holds it and has), or to what the address
// HASH names. SAID: what is announced at the end, if not the sample shown.
function showsample(s, how = 'push', hash = undefined, said = undefined) {
  if (!basescene.drawable) return;
  const begun = performance.now();
  cancelAnimationFrame(state.animation);
  clearTimeout(state.settletimer);
  const from = scene;
  const to = sceneof(s);
  const remap = (node) => samenode(from, to, node);
  state.sample = s;
  samplechoice.value = s < 0 ? '' : String(s);
  canvas.dataset.sample = s < 0 ? '' : samplename(s);
  state.selected = remap(state.selected);
  state.hovered = state.cursor = -1;
  state.matches = state.matches.map(remap).filter((node) => node >= 0);
  scene = to;
  state.nearest = nearest();
  let target;
  if (hash === undefined) {
    const node = drawnaround(Math.max(0, remap(state.focus)));
    target = { node, view: frame(node) };
  } else {
    target = fromaddress(hash);
  }
  const tween = between(from, to);
  scene = tween.scene;
  state.transition = { to };
  state.focus = target.node;
  showcolours();
  startmoving();
  const fromview = state.view;
  const reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const duration = reduced ? 0 : ZOOM_MS;
  const started = performance.now();
  let previous = 0;
  const step = (now) => {
    const t = duration > 0 ? Math.min(1, Math.max(0, (now - started) / duration)) : 1;
    if (t >= 1) {
      endtransition();
      state.view = target.view;
      settle(how);
      showsummary();
      list?.refresh();
      showdetails(state.selected);
      announcer.textContent = said ?? `Showing ${s < 0 ? 'all samples' : `sample ${samplename(s)}`}: ${plural(scene.total, 'read')}`;
      return;
    }
    if (previous) adjustdetail(now - previous);
    previous = now;
    const e = easeCubicInOut(t);
    tween.step(e);
    state.view = fromview.map((v, k) => v + (target.view[k] - v) * e);
    draw();
    timings.sampleMs ??= performance.now() - begun;
    state.animation = requestAnimationFrame(step);
  };
  timings.sampleMs = undefined;
  timings.sampleLayoutMs = performance.now() - begun;
  state.animation = requestAnimationFrame(step);
}

const option = (value, text) => Object.assign(document.createElement('option'), { value, textContent: text });

// The sample controls, when the labels carry samples: the sample shown, and
// the colour by two samples' shares with the two to compare.
function setupsamples() {
  const names = lists.samples.names;
  samplechoice.append(...names.map((name, s) => option(String(s), name)));
  comparechoice.forEach((choice, k) => {
    choice.append(...names.map((name, s) => option(String(s), name)));
    choice.value = String(Math.min(k, names.length - 1));
    choice.addEventListener('change', () => {
      showcolours();
      draw();
      remember('push');
      showdetails(state.selected);
    });
  });
  if (names.length >= 2) colourchoice.append(option('compare', 'two samples'));
  samplechoice.addEventListener('change', () => showsample(samplechoice.value === '' ? -1 : Number(samplechoice.value)));
  canvas.setAttribute('aria-label', `${canvas.getAttribute('aria-label')}, [ and ] show the sample before or after`);
  element('samples').hidden = false;
  totals = sampletotals(lists.samples);
}

// The sample before or after the one shown (STEP -1 or 1), all samples among them.
function stepsample(step) {
  const count = lists.samples.names.length + 1;
  showsample(((state.sample + 1 + step + count) % count) - 1);
}

// --- Taxonomy ----------------------------------------------------------------

// Lays the circles out grouped by the taxa of rank GROUP (a letter, or null
// for none), for all samples and, when shown, for each.
function setgrouping(group) {
  state.group = group;
  groupchoice.value = group ?? '';
  canvas.dataset.group = group ? rankname(group) : '';
  basescene = layout(lists, null, groupsnow());
  canvas.dataset.nodes = basescene.x.length;
  for (const known of persample.values()) known.scene = null;
}

// Groups the circles by the taxa of rank GROUP (or none), the layout turning
// smoothly into the grouped one, as a change of sample does (HOW and HASH
// as there).
function showgrouping(group, how = 'push', hash = undefined) {
  if (!basescene.drawable) return;
  setgrouping(group);
  showsample(state.sample, how, hash, groupingsaid());
}

// What a change of grouping announces.
const groupingsaid = () => (state.group ? `Grouped by ${rankname(state.group)}: ${plural(groupsnow().names.length, 'group')}` : 'Not grouped');

// The taxonomy's controls, when some rank is assigned: the colour by the
// taxa of a rank, and the grouping.
function setuptaxonomy() {
  const ranked = () => taxonomy.ranks.map((letter) => option(letter, rankname(letter)));
  colourchoice.append(option('taxon', 'taxon'));
  rankchoice.append(...ranked());
  groupchoice.append(...ranked());
  rankchoice.addEventListener('change', () => {
    showcolours();
    draw();
    remember('push');
  });
  groupchoice.addEventListener('change', () => showgrouping(groupchoice.value || null));
  searchfield.placeholder = 'Taxon, label, sequence or circle number';
  searchfield.setAttribute('aria-label', 'Find a taxon, a label, a sequence or a circle number');
  element('taxonomy').hidden = false;
}

// The group of the rank below or above the one grouped by (STEP 1 or -1),
// no grouping among them.
function stepgrouping(step) {
  const choices = [null, ...taxonomy.ranks];
  const at = choices.indexOf(state.group);
  showgrouping(choices[(at + step + choices.length) % choices.length]);
}

// --- Start -----------------------------------------------------------------

function showsummary() {
  const shown = state.sample >= 0 ? ` (${formatnumber(scene.total)} in ${samplename(state.sample)})` : '';
  element('summary').textContent =
    `${plural(lists.circles.length, 'circle')} · ${plural(lists.names.length, 'member')} · ${plural(basescene.total, 'read')}${shown}`;
}

// The header's controls, off while the data is unpacked.
function enablecontrols(enabled) {
  for (const control of document.querySelectorAll('header input, header select, header button')) control.disabled = !enabled;
}

function showempty() {
  const empty = element('empty');
  empty.textContent =
    lists.circles.length === 0
      ? 'This document holds no circles.'
      : 'Every size in this document is zero or less: there is nothing to draw.';
  empty.hidden = false;
  enablecontrols(false);
  element('reset').disabled = true;
}

// A circle's row in the list and the table.
function circlerow(c) {
  const row = [circlename(c)];
  if (taxonomy) row.push(circletaxon(c) ?? '–');
  else if (lists.centroids) row.push(centroid(c) || '–');
  row.push(formatnumber(scene.firstmember[c + 1] - scene.firstmember[c]), formatnumber(scene.circlevalue[c]), share(scene.circlevalue[c], scene.total));
  return row;
}

// Runs WORK when the page has time.
const whenidle = (work) => (window.requestIdleCallback ?? ((later) => setTimeout(later, 200)))(work);

function showlist() {
  const order = byreads;
  const second = taxonomy ? 'Taxon' : 'Centroid';
  const headings = lists.centroids ? ['Circle', second, 'Members', 'Reads', '%'] : ['Circle', 'Members', 'Reads', '%'];
  const head = element('list-head');
  head.replaceChildren(...headings.map((text) => Object.assign(document.createElement('span'), { textContent: text })));
  document.body.classList.toggle('labelled', Boolean(lists.centroids));
  list = new CircleList(element('list'), order, circlerow, (c) => {
    const node = scene.circlenode[c];
    select(node);
    zoomto(node);
  });
  list.render();
  // The table for screen readers is filled when the page has time.
  const spokenheadings = ['Circle', ...(lists.centroids ? [second] : []), 'Members', 'Reads', 'Share of all reads'];
  whenidle(() => filltable(element('circle-table'), spokenheadings, order, circlerow));
}

// The node of the circle named NAME, else of the member labelled or whose
// sequence is NAME, else of the group whose lineage is NAME
// ("d:Bacteria,p:Firmicutes"); the root without NAME; -1 for none.
function nodenamed(name) {
  const c = lists.circles.findIndex((circle) => String(circle) === String(name));
  let node = name === undefined ? 0 : c >= 0 ? scene.circlenode[c] : -1;
  if (node < 0) {
    const labelled = lists.labels ? lists.labels.indexOf(name) : -1;
    const m = labelled >= 0 ? labelled : lists.names.indexOf(name);
    if (m >= 0) node = scene.membernode[m];
  }
  const group = node < 0 ? scene.groups?.bykey.get(name) : undefined;
  return group === undefined ? node : scene.groupnode[group];
}

function locate(name) {
  const node = nodenamed(name);
  if (node < 0 || !scene.drawable) return null;
  const { k, ox, oy } = transform();
  const bounds = canvas.getBoundingClientRect();
  return { x: bounds.left + scene.x[node] * k + ox, y: bounds.top + scene.y[node] * k + oy, r: scene.r[node] * k };
}

async function start() {
  const unpackstart = performance.now();
  lists = await unpack(element('circlepack-data').textContent);
  const layoutstart = performance.now();
  timings.unpackMs = layoutstart - unpackstart;
  taxonomy = taxonomyof(lists.lineages);
  canvas.dataset.group = '';
  if (taxa()) {
    setuptaxonomy();
    const wanted = taxonomyfromaddress(location.hash);
    colourchoice.value = wanted.colour;
    rankchoice.value = wanted.rank;
    setgrouping(wanted.group);
  } else {
    basescene = layout(lists);
  }
  scene = basescene;
  timings.layoutMs = performance.now() - layoutstart;
  byreads = circlesbyreads(scene);
  ranks = new Int32Array(byreads.length);
  byreads.forEach((c, at) => {
    ranks[c] = at + 1;
  });
  search = new Search(lists.circles, byreads, lists.names, lists.labels);
  canvas.dataset.sample = '';
  if (lists.samples) {
    setupsamples();
    const wanted = samplesfromaddress(location.hash);
    choosecomparison(wanted.compare);
    if (wanted.sample >= 0 && scene.drawable) {
      state.sample = wanted.sample;
      samplechoice.value = String(wanted.sample);
      canvas.dataset.sample = samplename(wanted.sample);
      scene = sceneof(wanted.sample);
    }
  }
  if (scene.drawable) state.nearest = nearest();
  const { node, view } = scene.drawable ? fromaddress(location.hash) : { node: 0, view: [0, 0, 1] };
  state.focus = node;
  state.view = view;
  canvas.dataset.nodes = scene.x.length;
  canvas.dataset.circles = lists.circles.length;
  canvas.dataset.members = lists.names.length;
  canvas.dataset.matches = 0;
  canvas.dataset.focus = describe(state.focus);
  showsummary();
  showcolours();
  showfocus();
  showdetails(-1);
  enablecontrols(true);
  if (!scene.drawable) showempty();
  resize();
  new ResizeObserver(resize).observe(stage);
  element('loading').hidden = true;
  stage.removeAttribute('aria-busy');
  timings.firstDrawMs = performance.now();
  canvas.dataset.firstDrawMs = timings.firstDrawMs.toFixed(0);
  // The list comes once the picture is on the screen.
  await new Promise((shown) => requestAnimationFrame(() => setTimeout(shown, 0)));
  showlist();
  list.mark(circlenodeof(scene, state.focus) > 0 ? scene.item[circlenodeof(scene, state.focus)] : -1);
  // What the pointer is on, found among the whole picture's circles from the first time it moves.
  if (scene.drawable) whenidle(() => indexchildren(scene, 0));
  canvas.dataset.ready = 'true';
}

window.circlepack = {
  timings,
  // Where the circle named NAME, else the member labelled or whose sequence
  // is NAME, is on the screen: { x, y, r } in client pixels, or null; without
  // NAME, where the whole picture is.
  locate,
  // The colour that the same circle or member is painted in, or null.
  colour: (name) => {
    const node = nodenamed(name);
    return node > 0 ? state.colouring.palette[state.colouring.keys[node]] : null;
  },
  // The view: its centre and diameter in the layout's units, and the pixels a unit takes.
  view: () => ({ x: state.view[0], y: state.view[1], d: state.view[2], k: transform().k }),
};

start();
