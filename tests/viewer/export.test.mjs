// The SVG download of the page (viewer/page/export.js), in Node.js, of
// pictures whose title and labels hold any character: a strict XML parser
// reads the file, what XML 1.0 allows nowhere stands as U+FFFD and every
// other character stands as it was.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { before, test } from 'node:test';

import { pagemodules } from './pagemodules.mjs';

// import would not look in NODE_PATH; require does.
const require = createRequire(import.meta.url);
const { SaxesParser } = require('saxes');

let page;

before(async () => {
  page = await pagemodules("export { svgblob } from './export.js'; export { theme } from './colours.js';");
});

const codes = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => String.fromCharCode(from + i));
// Each a string of one UTF-16 code unit: the control characters but tab, line
// feed and carriage return, the two non-characters XML leaves out, and
// surrogates that pair with nothing (in an order where no two of them pair).
const FORBIDDEN = [...codes(0x0, 0x8), '\u000b', '\u000c', ...codes(0xe, 0x1f), '\ufffe', '\uffff', '\udc00', '\udfff', '\ud800', '\udbff'];
// What XML allows, the characters it escapes among them, and the ends of its ranges.
const ALLOWED = '\t\n\r &<>"\' \u007f\u0080\u0085\u009f é \ud7ff\ue000\ufffd \u{10000}\u{1f600}\u{10ffff} <!-- ]]> &amp;';

// A picture of one circle with a ring around it, a label on it, the legend and the scale.
function picture(title, label) {
  return {
    title,
    width: 200,
    height: 120,
    colours: page.theme(false),
    scene: { x: [0, 0], y: [0, 0], r: [50, 40], depth: [0, 1] },
    buckets: { keys: [[], [1]], outlines: [1] },
    palette: ['#ffffff', '#88aacc'],
    transform: { k: 1, ox: 100, oy: 60 },
    rings: [{ x: 100, y: 60, r: 42, current: true }],
    labels: [{ x: 100, y: 60, text: label, font: '600 12px sans-serif', size: 12 }],
    legend: { title: 'Colour by depth', entries: [{ colour: '#88aacc', label: 'circle' }] },
    scale: { radius: 10, reads: 100 },
  };
}

const measure = { font: '', measureText: (text) => ({ width: 7 * text.length }) };

// The texts of the SVG's title and text elements, as a strict XML parser reads
// them: it throws at anything that is not well-formed XML.
function texts(svg) {
  const parser = new SaxesParser({ xmlns: true });
  const found = [];
  let open = null;
  parser.on('opentag', (tag) => {
    if (tag.local === 'title' || tag.local === 'text') open = '';
  });
  parser.on('text', (text) => {
    if (open !== null) open += text;
  });
  parser.on('closetag', () => {
    if (open !== null) found.push(open);
    open = null;
  });
  parser.write(svg).close();
  return found;
}

async function svgof(title, label) {
  return page.svgblob(picture(title, label), measure).text();
}

// TEXT as the SVG must hold it, read back by an XML parser (which reads every
// line end as a line feed).
const expected = (text) =>
  [...text]
    .map((c) => (FORBIDDEN.includes(c) ? '\ufffd' : c))
    .join('')
    .replace(/\r\n?/g, '\n');

const LEGEND = ['Colour by depth', 'circle', 'a circle of 100 reads'];

test('every character XML forbids stands as U+FFFD in the SVG, which stays XML', async () => {
  for (const c of FORBIDDEN) {
    const code = `U+${c.charCodeAt(0).toString(16).padStart(4, '0')}`;
    const svg = await svgof(`lake${c}7`, `seq${c}1`);
    assert.deepEqual(texts(svg), ['lake\ufffd7', 'lake\ufffd7', 'seq\ufffd1', ...LEGEND], code);
    assert.ok(!svg.includes(c), code);
  }
});

test('what XML allows in a title and a label stands in the SVG as it was, escaped where XML needs it', async () => {
  for (const [title, label] of [
    [ALLOWED, ALLOWED],
    [`${FORBIDDEN.join('')}${ALLOWED}`, `${ALLOWED}${FORBIDDEN.join('')}`],
    ['', ''],
  ]) {
    const svg = await svgof(title, label);
    assert.deepEqual(texts(svg), [expected(title), expected(title), expected(label), ...LEGEND]);
  }
  const svg = await svgof(ALLOWED, 'x');
  assert.ok(svg.includes('\t\n\r &#38;&#60;&#62;&#34;&#39; '), 'tab, line feed and carriage return as they are');
});
