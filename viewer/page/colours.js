// Colour by depth or by size. Every node gets a key (depth-major, so that
// drawing the keys in order paints parents before children) and the palette
// maps each key to a colour: the drawing then fills one path per key.
import { interpolateHcl } from 'd3-interpolate';
import { interpolateYlGnBu } from 'd3-scale-chromatic';

const SIZE_STEPS = 24;
const BACKGROUND = '#eef3f8';
const depthramp = interpolateHcl('#e4eef6', '#2f628f');
const DEPTH_COLOURS = [BACKGROUND, depthramp(0.4), depthramp(0.85), '#ffffff'];
const DEPTH_NAMES = ['', 'circle', 'member', 'leaf'];
const sizeramp = (t) => interpolateYlGnBu(0.1 + 0.85 * t);

function formatnumber(value) {
  return value.toLocaleString('en-US', { maximumFractionDigits: 2 });
}

function bydepth(scene) {
  const keys = new Uint16Array(scene.nodes.length);
  for (let i = 0; i < keys.length; ++i) keys[i] = scene.depth[i] * SIZE_STEPS;
  const palette = [];
  DEPTH_COLOURS.forEach((colour, depth) => {
    palette[depth * SIZE_STEPS] = colour;
  });
  const legend = {
    title: 'Colour by depth',
    entries: DEPTH_COLOURS.slice(1).map((colour, i) => ({ colour, label: DEPTH_NAMES[i + 1] })),
  };
  return { keys, palette, legend };
}

// Sizes span orders of magnitude (a circle's total against one member's
// abundance): steps on a logarithmic scale, from the smallest positive size.
function bysize(scene) {
  const { nodes } = scene;
  let smallest = Infinity;
  let largest = 0;
  for (let i = 1; i < nodes.length; ++i) {
    const value = nodes[i].value;
    if (value > 0 && value < smallest) smallest = value;
    if (value > largest) largest = value;
  }
  if (!(largest > 0)) smallest = largest = 1;
  const low = Math.log(smallest);
  const span = Math.log(largest) - low || 1;
  const keys = new Uint16Array(nodes.length);
  for (let i = 1; i < nodes.length; ++i) {
    const value = nodes[i].value;
    const t = value > 0 ? (Math.log(value) - low) / span : 0;
    keys[i] = scene.depth[i] * SIZE_STEPS + Math.min(SIZE_STEPS - 1, Math.floor(t * SIZE_STEPS));
  }
  const palette = [BACKGROUND];
  for (let depth = 1; depth < DEPTH_COLOURS.length; ++depth) {
    for (let step = 0; step < SIZE_STEPS; ++step) {
      palette[depth * SIZE_STEPS + step] = sizeramp((step + 0.5) / SIZE_STEPS);
    }
  }
  const stops = [0, 0.25, 0.5, 0.75, 1].map((t) => `${sizeramp(t)} ${t * 100}%`);
  const legend = {
    title: 'Colour by size (logarithmic)',
    ramp: `linear-gradient(to right, ${stops.join(', ')})`,
    ends: [formatnumber(smallest), formatnumber(largest)],
  };
  return { keys, palette, legend };
}

export function colouring(scene, mode) {
  return mode === 'size' ? bysize(scene) : bydepth(scene);
}

export const KEY_COUNT = DEPTH_COLOURS.length * SIZE_STEPS;
export { formatnumber };

export function showlegend(element, legend) {
  element.replaceChildren();
  const title = document.createElement('div');
  title.className = 'title';
  title.textContent = legend.title;
  element.append(title);
  if (legend.entries) {
    for (const { colour, label } of legend.entries) {
      const entry = document.createElement('div');
      entry.className = 'entry';
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = colour;
      entry.append(swatch, label);
      element.append(entry);
    }
    return;
  }
  const ramp = document.createElement('div');
  ramp.className = 'ramp';
  ramp.style.background = legend.ramp;
  const ends = document.createElement('div');
  ends.className = 'ends';
  for (const text of legend.ends) {
    const end = document.createElement('span');
    end.textContent = text;
    ends.append(end);
  }
  element.append(ramp, ends);
}
