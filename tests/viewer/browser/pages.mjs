// What the browser tests of the pages that circlepack-view writes share:
// the programs that write the documents and pages, the documents themselves,
// and the pages opened from file:// in headless Chromium, in which no console
// error and no request beyond the page itself may come. Each file of this
// folder is a test of its own (so that ctest runs them at once); importing
// this module opens a browser and a scratch folder before the file's tests
// and removes them after.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { launchbrowser, openpage } from '../../../viewer/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const source = process.env.CIRCLEPACK_SOURCE_DIR ?? join(here, '..', '..', '..');
const programs = process.env.CIRCLEPACK_PROGRAM_DIR ?? join(source, 'build', 'programs');
export let work;
let browser;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'circlepack-browser-'));
  browser = await launchbrowser();
});

after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

export function run(program, args) {
  execFileSync(join(programs, program), args, { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
}

// The page of DOCUMENT (an object) written as NAME.json.
export function pageof(name, doc, options = []) {
  const path = join(work, `${name}.json`);
  writeFileSync(path, JSON.stringify(doc));
  run('circlepack-view', [...options, path]);
  return `${path}.html`;
}

// The example's document as circlepack-list writes it, and its page.
export function example() {
  const clustered = join(work, 'clusters.txt');
  copyFileSync(join(source, 'examples', 'clusters.txt'), clustered);
  run('circlepack-list', [clustered, '2', '1']);
  run('circlepack-view', [`${clustered}.json`]);
  return { page: `${clustered}.json.html`, doc: JSON.parse(readFileSync(`${clustered}.json`, 'utf8')) };
}

// The example built by circlepack-uc, with its labels file beside it, and its
// page; the labels file's rows as { circle, centroid, label, abundance }.
export function labelled() {
  const clustered = join(work, 'labelled.txt');
  run('circlepack-uc', [join(source, 'examples', 'reads.fa'), join(source, 'examples', 'reads.uc'), clustered, '2', '1']);
  run('circlepack-view', [`${clustered}.json`]);
  const rows = readFileSync(`${clustered}.labels.tsv`, 'utf8').trim().split('\n').slice(1).map((line) => {
    const [circle, centroid, label, abundance] = line.split('\t');
    return { circle, centroid, label, abundance: Number(abundance) };
  });
  return { page: `${clustered}.json.html`, doc: JSON.parse(readFileSync(`${clustered}.json`, 'utf8')), rows };
}

export const member = (name, size) => ({ name, size, children: [{ name, size }] });

// A small document with a labels file beside it whose samples column says
// each member's reads in each of three samples ("lake & pond" one that an
// address must escape), and its page. Circle 2 has no reads in gut, circle 4
// reads in lake & pond only. reads[label] is the member's reads by sample.
export const SAMPLES = ['gut', 'lake & pond', 'soil'];
export function sampled() {
  const circles = [
    ['1', [['a1', 'ACGTACGTAA', { gut: 50, soil: 10 }], ['a2', 'ACGTACGTCC', { gut: 20 }]]],
    ['2', [['b1', 'GGGTACGTAA', { 'lake & pond': 30, soil: 10 }], ['b2', 'GGGTACGTCC', { soil: 10 }]]],
    ['3', [['c1', 'TTGTACGTAA', { gut: 10, 'lake & pond': 10, soil: 10 }], ['c2', 'TTGTACGTCC', { gut: 5 }]]],
    ['4', [['d1', 'CCGTACGTAA', { 'lake & pond': 25 }]]],
  ];
  const total = (counts) => Object.values(counts).reduce((sum, count) => sum + count, 0);
  const doc = {
    name: 'k-mer',
    children: circles.map(([name, members]) => ({
      name,
      size: String(members.reduce((sum, [, , counts]) => sum + total(counts), 0)),
      children: members.map(([, bases, counts]) => member(bases, total(counts))),
    })),
  };
  const rows = circles.flatMap(([name, members]) =>
    members.map(([label, , counts]) => {
      const field = Object.entries(counts).map(([sample, count]) => `${sample}=${count}`).join(';');
      return `${name}\t${members[0][0]}\t${label}\t${total(counts)}\t${field}`;
    }),
  );
  writeFileSync(join(work, 'sampled.labels.tsv'), `circle\tcentroid\tlabel\tabundance\tsamples\n${rows.join('\n')}\n`);
  const reads = Object.fromEntries(circles.flatMap(([, members]) => members.map(([label, , counts]) => [label, counts])));
  return { page: pageof('sampled', doc), doc, reads };
}

// A small document with a labels file beside it whose lineage columns name
// the circles' centroids' taxa and the members' own (and whose samples
// column gives the reads of gut and soil), and its page. Circles 1 and 2
// are of the genus Lactobacillus, circle 3 of the phylum Firmicutes alone,
// circle 4 of the genus Bacteroides, circle 5 of no taxon; circles 6 to 16
// of one phylum each, P01 to P11, of 1 to 11 reads: the colour by phylum
// shows ten and the others as one. reads[label] is the member's reads by sample.
export const LACTOBACILLUS =
  'd:Bacteria(1.00),p:Firmicutes(0.98),c:Bacilli(0.95),o:Lactobacillales(0.90),f:Lactobacillaceae(0.90),g:Lactobacillus(0.85)';
export function taxa() {
  const firmicutes = 'd:Bacteria(1.00),p:Firmicutes(0.70)';
  const bacteroides = 'd:Bacteria(1.00),p:Bacteroidetes(0.99),c:Bacteroidia(0.97),o:Bacteroidales(0.97),f:Bacteroidaceae(0.96),g:Bacteroides(0.93)';
  const circles = [
    ['1', LACTOBACILLUS, [['a1', LACTOBACILLUS, { gut: 50 }], ['a2', 'd:Bacteria(1.00),p:Firmicutes(0.90),c:Bacilli(0.81)', { gut: 10, soil: 10 }]]],
    ['2', LACTOBACILLUS, [['b1', LACTOBACILLUS, { gut: 40 }]]],
    ['3', firmicutes, [['c1', firmicutes, { soil: 30 }], ['c2', '', { soil: 5 }]]],
    ['4', bacteroides, [['d1', bacteroides, { soil: 25 }]]],
    ['5', '', [['e1', '', { gut: 5, soil: 10 }]]],
    ...Array.from({ length: 11 }, (_, k) => {
      const phylum = `d:Bacteria(1.00),p:P${String(k + 1).padStart(2, '0')}(0.90)`;
      return [String(k + 6), phylum, [[`p${k + 1}`, phylum, { soil: k + 1 }]]];
    }),
  ];
  const total = (counts) => Object.values(counts).reduce((sum, count) => sum + count, 0);
  let bases = 0;
  const sequence = () => [...(bases++).toString(4).padStart(8, '0')].map((digit) => 'ACGT'[digit]).join('');
  const doc = {
    name: 'k-mer',
    children: circles.map(([name, , members]) => ({
      name,
      size: String(members.reduce((sum, [, , counts]) => sum + total(counts), 0)),
      children: members.map(([, , counts]) => member(sequence(), total(counts))),
    })),
  };
  const rows = circles.flatMap(([name, lineage, members]) =>
    members.map(([label, own, counts]) => {
      const field = Object.entries(counts).map(([sample, count]) => `${sample}=${count}`).join(';');
      return `${name}\t${members[0][0]}\t${label}\t${total(counts)}\t${field}\t${lineage}\t${own}`;
    }),
  );
  const header = 'circle\tcentroid\tlabel\tabundance\tsamples\tcentroidlineage\tlineage';
  writeFileSync(join(work, 'taxa.labels.tsv'), `${header}\n${rows.join('\n')}\n`);
  const reads = Object.fromEntries(circles.flatMap(([, , members]) => members.map(([label, , counts]) => [label, counts])));
  return { page: pageof('taxa', doc), doc, reads };
}

// Circles of 1 to 12 members with sizes from 1 to 500, the same every run.
export function generated(circles) {
  let seed = 7;
  const next = (limit) => {
    seed = (seed * 16807) % 2147483647;
    return 1 + (seed % limit);
  };
  const children = Array.from({ length: circles }, (_, i) => {
    const members = Array.from({ length: next(12) }, (_, j) => member(`ACGT${i}T${j}GCA`, next(500)));
    return { name: String(i + 1), size: String(members.reduce((sum, m) => sum + m.size, 0)), children: members };
  });
  return { name: 'k-mer', children };
}

// Nodes the page lays out: the root, every circle, member and leaf.
export function nodecount(doc) {
  let count = 1;
  for (const circle of doc.children) {
    count += 1;
    for (const m of circle.children) count += 1 + m.children.length;
  }
  return count;
}

const reads = (circle) => circle.children.reduce((sum, m) => sum + m.size, 0);

export function largestcircle(doc) {
  return doc.children.reduce((best, circle) => (reads(circle) > reads(best) ? circle : best));
}

// What the page names CIRCLE of DOC: "#N", N its rank by reads (the
// document's order among equals).
export function pagename(doc, circle) {
  const wanted = reads(circle);
  const at = doc.children.indexOf(circle);
  return `#${1 + doc.children.filter((other, i) => reads(other) > wanted || (reads(other) === wanted && i < at)).length}`;
}

// A point of CIRCLE's own area on the screen, where none of its members lies.
export async function ringpoint(page, circle) {
  const spot = await locate(page, circle.name);
  const members = await Promise.all(circle.children.map((m) => locate(page, m.name)));
  for (let angle = 0; angle < 2 * Math.PI; angle += 0.05) {
    for (const share of [0.97, 0.9, 0.8]) {
      const x = spot.x + Math.cos(angle) * spot.r * share;
      const y = spot.y + Math.sin(angle) * spot.r * share;
      if (members.every((m) => Math.hypot(x - m.x, y - m.y) > m.r + 1)) return { x, y };
    }
  }
  throw new Error(`no free point in circle ${circle.name}`);
}

// A point of the whole picture on the screen where no circle lies.
export async function emptypoint(page, doc) {
  const whole = await locate(page);
  const circles = await Promise.all(doc.children.map((c) => locate(page, c.name)));
  for (let share = 0.9; share > 0; share -= 0.05) {
    for (let angle = 0; angle < 2 * Math.PI; angle += 0.05) {
      const x = whole.x + Math.cos(angle) * whole.r * share;
      const y = whole.y + Math.sin(angle) * whole.r * share;
      if (circles.every((c) => Math.hypot(x - c.x, y - c.y) > c.r + 3)) return { x, y };
    }
  }
  throw new Error('no point of the whole picture is free of circles');
}

export const dataset = (page) => page.evaluate(() => ({ ...document.getElementById('view').dataset }));
export const locate = (page, name) => page.evaluate((n) => window.circlepack.locate(n), name);
export const viewof = (page) => page.evaluate(() => window.circlepack.view());
export const focused = (page, focus) =>
  page.waitForFunction((f) => {
    const view = document.getElementById('view');
    return view.dataset.focus === f && !view.dataset.moving;
  }, focus);
export const still = (page) => page.waitForFunction(() => !document.getElementById('view').dataset.moving);

// Opens PAGE, runs CHECKS on it, then fails on any console error or request.
// What the browser shows as the title of the file at PATH (an SVG file, say),
// or "not XML" when it cannot read the file as XML.
export async function titleoffile(path) {
  const tab = await browser.context.newPage();
  try {
    await tab.goto(pathToFileURL(path).href);
    return await tab.evaluate(() => (document.querySelector('parsererror') ? 'not XML' : document.title));
  } finally {
    await tab.close();
  }
}

export async function withpage(page, checks, context = browser.context) {
  const opened = await openpage(context, page);
  try {
    await checks(opened.page);
  } finally {
    await opened.page.close();
  }
  assert.deepEqual(opened.problems, []);
}
