// Colour by depth or by size, in the light or the dark theme. Every node gets
// a key (depth-major, so that drawing the keys in order paints parents before
// children) and the palette maps each key to a colour: the drawing then fills
// one path per key.
import { interpolateHcl } from 'd3-interpolate';
import { interpolateYlGnBu } from 'd3-scale-chromatic';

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
  },
  dark: {
    background: '#14191f',
    depths: ['#1c242d', interpolateHcl('#22303d', '#7fb0dc')(0.3), interpolateHcl('#22303d', '#7fb0dc')(0.85), '#11161b'],
    ink: '#e6edf3',
    halo: 'rgba(20, 25, 31, 0.85)',
    outline: 'rgba(230, 237, 243, 0.5)',
    accent: '#ff8a5c',
    sizeramp: (t) => interpolateYlGnBu(0.95 - 0.8 * t),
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

export function colouring(scene, mode, colours) {
  return mode === 'size' ? bysize(scene, colours) : bydepth(scene, colours);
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
