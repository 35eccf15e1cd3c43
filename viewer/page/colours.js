// Colour by depth, by size, by two samples' shares or by taxon, in the light or the dark theme. Every node gets
// a key (depth-major, so that drawing the keys in order paints parents before
// children) and the palette maps each key to a colour: the drawing then fills
// one path per key.
import { interpolateHcl, interpolateRgb } from 'd3-interpolate';
import { interpolatePuOr, interpolateYlGnBu, schemeTableau10 } from 'd3-scale-chromatic';

const SIZE_STEPS = 24;
const DEPTH_NAMES = ['', 'circle', 'member', 'sequence'];

// The colours of each theme: the page's background, the root's disc, circles,
// members and leaves, ink and the accent of rings.
const THEMES = {
  light: {
    background: '#ffffff',
    depths: ['#eef3f8', interpolateHcl('#e4eef6', '#2f628f')(0.4), interpolateHcl('#e4eef6', '#2f628f')(0.85), '#ffffff'],
    ink: '#1d2733',
    halo: 'rgba(255, 255, 255, 0.85)',
    outline: 'rgba(29, 39, 51, 0.45)',
    accent: '#d2461c',
    sizeramp: (t) => interpolateYlGnBu(0.1 + 0.85 * t),
    ratioramp: (t) => interpolatePuOr(1 - t),
    other: '#8f969e',
    unassigned: '#d9dde1',
  },
  dark: {
    background: '#14191f',
    depths: ['#1c242d', interpolateHcl('#22303d', '#7fb0dc')(0.3), interpolateHcl('#22303d', '#7fb0dc')(0.85), '#11161b'],
    ink: '#e6edf3',
    halo: 'rgba(20, 25, 31, 0.85)',
    outline: 'rgba(230, 237, 243, 0.5)',
    accent: '#ff8a5c',
    sizeramp: (t) => interpolateYlGnBu(0.95 - 0.8 * t),
    ratioramp: (t) => interpolatePuOr(1 - t),
    other: '#6d757e',
    unassigned: '#3b434c',
  },
};

export function theme(dark) {
  return THEMES[dark ? 'dark' : 'light'];
}

export function formatnumber(value) {
  return value.toLocaleString('en-US', { maximumFractionDigits: 2 });
}

function bydepth(scene, colours) {
  const keys = new Uint16Array(scene.depth.length);
  for (let i = 0; i < keys.length; ++i) keys[i] = scene.depth[i] * SIZE_STEPS;
  const palette = [];
  colours.depths.forEach((colour, depth) => {
    palette[depth * SIZE_STEPS] = colour;
  });
  const legend = {
    title: 'Colour by depth',
    entries: colours.depths.slice(1).map((colour, i) => ({ colour, label: DEPTH_NAMES[i + 1] })),
  };
  return { keys, palette, legend };
}

// Sizes span orders of magnitude (a circle's total against one member's
// abundance): steps on a logarithmic scale, from the smallest positive size.
function bysize(scene, colours) {
  const { value, depth } = scene;
  let smallest = Infinity;
  let largest = 0;
  for (let i = 1; i < value.length; ++i) {
    if (depth[i] === 0) continue; // a group: see shadegroups
    if (value[i] > 0 && value[i] < smallest) smallest = value[i];
    if (value[i] > largest) largest = value[i];
  }
  if (!(largest > 0)) smallest = largest = 1;
  const low = Math.log(smallest);
  const span = Math.log(largest) - low || 1;
  const keys = new Uint16Array(value.length);
  for (let i = 1; i < value.length; ++i) {
    const t = value[i] > 0 ? (Math.log(value[i]) - low) / span : 0;
    keys[i] = depth[i] * SIZE_STEPS + Math.min(SIZE_STEPS - 1, Math.floor(t * SIZE_STEPS));
  }
  const palette = [colours.depths[0]];
  for (let d = 1; d < colours.depths.length; ++d) {
    for (let step = 0; step < SIZE_STEPS; ++step) palette[d * SIZE_STEPS + step] = colours.sizeramp((step + 0.5) / SIZE_STEPS);
  }
  const legend = {
    title: 'Colour by size (logarithmic)',
    ramp: [0, 0.25, 0.5, 0.75, 1].map((t) => colours.sizeramp(t)),
    ends: [formatnumber(smallest), formatnumber(largest)],
  };
  return { keys, palette, legend };
}

// The comparison's steps: an odd number, so that equal shares have a step of
// their own; the last key of each depth is for nodes in neither sample.
const RATIO_STEPS = SIZE_STEPS - 1;
// The widest scale, in powers of 2 either way: past it, and where a node is
// in one sample only, a node takes the colour of the scale's end.
const RATIO_LIMIT = 10;
// A circle's colour lies this far from the ramp's to the background, so that
// its members stand out on it.
const CIRCLE_FADE = 0.55;

// How the shares of two samples compare, COMPARISON { a, b, names }: a and b
// each member's reads in the two samples, names theirs. Each circle and
// member is coloured by the logarithm (base 2) of its share of the reads of
// the first sample against its share of the second's, a leaf by its member's,
// on a scale as wide as the ratios are (a whole power of 2, up to
// RATIO_LIMIT).
function bycomparison(scene, colours, comparison) {
  const { a, b, names } = comparison;
  const { depth, item, firstmember } = scene;
  const circles = firstmember.length - 1;
  const sum = (reads) => {
    const bycircle = new Float64Array(circles);
    for (let c = 0; c < circles; ++c) {
      for (let m = firstmember[c]; m < firstmember[c + 1]; ++m) bycircle[c] += reads[m];
    }
    return bycircle;
  };
  const [circlea, circleb] = [sum(a), sum(b)];
  const [totala, totalb] = [circlea, circleb].map((reads) => reads.reduce((whole, value) => whole + value, 0) || 1);
  // The ratio of node I: a number, ±Infinity in one sample only, NaN in neither.
  const ratio = (i) => {
    const [x, y] = depth[i] === 1 ? [circlea[item[i]], circleb[item[i]]] : [a[item[i]], b[item[i]]];
    if (!(x > 0) && !(y > 0)) return NaN;
    return Math.log2(x / totala / (y / totalb));
  };
  let widest = 1;
  for (let i = 1; i < depth.length; ++i) {
    if (depth[i] === 0) continue; // a group: see shadegroups
    const value = Math.abs(ratio(i));
    if (Number.isFinite(value) && value > widest) widest = value;
  }
  const limit = Math.min(RATIO_LIMIT, Math.ceil(widest));
  const keys = new Uint16Array(depth.length);
  for (let i = 1; i < depth.length; ++i) {
    if (depth[i] === 0) continue;
    const value = ratio(i);
    const t = (Math.max(-limit, Math.min(limit, value)) + limit) / (2 * limit);
    const step = Number.isNaN(value) ? RATIO_STEPS : Math.min(RATIO_STEPS - 1, Math.floor(t * RATIO_STEPS));
    keys[i] = depth[i] * SIZE_STEPS + step;
  }
  const palette = [colours.depths[0]];
  for (let d = 1; d < colours.depths.length; ++d) {
    for (let step = 0; step < RATIO_STEPS; ++step) {
      const colour = colours.ratioramp((step + 0.5) / RATIO_STEPS);
      palette[d * SIZE_STEPS + step] = d === 1 ? interpolateRgb(colour, colours.background)(CIRCLE_FADE) : colour;
    }
    palette[d * SIZE_STEPS + RATIO_STEPS] = colours.depths[d];
  }
  const legend = {
    title: `Share in ${names[0]} ÷ share in ${names[1]} (log₂; in one only: the end)`,
    ramp: [0, 0.25, 0.5, 0.75, 1].map((t) => colours.ratioramp(t)),
    ends: [`≤ −${limit}: more in ${names[1]}`, `≥ +${limit}: more in ${names[0]}`],
  };
  return { keys, palette, legend };
}

// The colours of the taxa, the most abundant first (Tableau's ten but its
// grey, which would be taken for "other", and a light green for it).
const TAXON_COLOURS = [...schemeTableau10.slice(0, 9), '#8cd17d'];
// A member's colour lies this far from its taxon's to the ink, so that it
// shows as a ring around its leaf.
const MEMBER_SHADE = 0.3;

// Each circle and member by its taxon of a rank, CLASSES (see taxonclasses
// in taxonomy.js): the most abundant taxa in colours of their own, the rest
// in one, the unassigned in another; a leaf as its member.
function bytaxon(scene, colours, classes) {
  const { depth, item } = scene;
  const keys = new Uint16Array(depth.length);
  for (let i = 1; i < depth.length; ++i) {
    if (depth[i] === 0) continue;
    keys[i] = depth[i] * SIZE_STEPS + (depth[i] === 1 ? classes.circle(item[i]) : classes.member(item[i]));
  }
  const count = classes.taxa.length;
  const swatches = [...TAXON_COLOURS.slice(0, count), colours.other, colours.unassigned];
  const palette = [colours.depths[0]];
  for (let d = 1; d < colours.depths.length; ++d) {
    swatches.forEach((colour, k) => {
      const shaded = d === 2 ? interpolateRgb(colour, colours.ink)(MEMBER_SHADE) : colour;
      palette[d * SIZE_STEPS + k] = d === 1 ? interpolateRgb(colour, colours.background)(CIRCLE_FADE) : shaded;
    });
  }
  const entries = classes.taxa.map((label, k) => ({ colour: swatches[k], label }));
  if (classes.others > 0) entries.push({ colour: colours.other, label: `other (${formatnumber(classes.others)})` });
  if (classes.unassigned) entries.push({ colour: colours.unassigned, label: 'unassigned' });
  return { keys, palette, legend: { title: `Colour by ${classes.rank}`, entries } };
}

// The groups of circles (the nodes of depth 0 below the root) in every
// colouring: shaded from the root's colour towards the circles' by how deep
// they lie, outer ones first among the keys of depth 0, so that they are
// painted before the groups inside them.
function shadegroups(scene, { keys, palette }, colours) {
  const { depth, parent } = scene;
  const level = new Uint8Array(depth.length);
  for (let i = 1; i < depth.length; ++i) {
    if (depth[i] !== 0) continue;
    level[i] = Math.min(SIZE_STEPS - 1, level[parent[i]] + 1);
    keys[i] = level[i];
  }
  const shade = interpolateHcl(colours.depths[0], colours.depths[1]);
  for (let l = 1; l < SIZE_STEPS; ++l) palette[l] = shade(Math.min(0.5, 0.12 * l));
}

// The colouring of SCENE by MODE ('depth', 'size', 'compare', which needs
// COMPARISON: see bycomparison, or 'taxon', which needs CLASSES: see
// bytaxon) in the theme COLOURS.
export function colouring(scene, mode, colours, comparison = null, classes = null) {
  let found;
  if (mode === 'compare' && comparison) found = bycomparison(scene, colours, comparison);
  else if (mode === 'taxon' && classes) found = bytaxon(scene, colours, classes);
  else found = mode === 'size' ? bysize(scene, colours) : bydepth(scene, colours);
  if (scene.groupnode?.length) shadegroups(scene, found, colours);
  return found;
}

export const KEY_COUNT = THEMES.light.depths.length * SIZE_STEPS;

// The legend in ELEMENT: its title, then swatches or the ramp with its ends.
export function showlegend(element, legend) {
  element.replaceChildren();
  const title = document.createElement('span');
  title.className = 'title';
  title.textContent = legend.title;
  element.append(title);
  if (legend.entries) {
    for (const { colour, label } of legend.entries) {
      const entry = document.createElement('span');
      entry.className = 'entry';
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = colour;
      entry.append(swatch, label);
      element.append(entry);
    }
    return;
  }
  const [low, high] = legend.ends.map((text) => {
    const end = document.createElement('span');
    end.className = 'end';
    end.textContent = text;
    return end;
  });
  const ramp = document.createElement('span');
  ramp.className = 'ramp';
  ramp.style.background = `linear-gradient(to right, ${legend.ramp.join(', ')})`;
  element.append(low, ramp, high);
}
