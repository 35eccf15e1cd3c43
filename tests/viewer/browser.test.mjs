// The pages that circlepack-view writes, opened from file:// in headless
// Chromium: what is drawn, zoom, search, tooltip, colours and downloads, with
// no console error and no request beyond the page itself in any of them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launchbrowser, openpage } from '../../viewer/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const source = process.env.CIRCLEPACK_SOURCE_DIR ?? join(here, '..', '..');
const programs = process.env.CIRCLEPACK_PROGRAM_DIR ?? join(source, 'build', 'programs');
let work;
let browser;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'circlepack-browser-'));
  browser = await launchbrowser();
});

after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

function run(program, args) {
  execFileSync(join(programs, program), args, { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
}

// The page of DOCUMENT (an object) written as NAME.json.
function pageof(name, doc, options = []) {
  const path = join(work, `${name}.json`);
  writeFileSync(path, JSON.stringify(doc));
  run('circlepack-view', [...options, path]);
  return `${path}.html`;
}

// The example's document as circlepack-list writes it, and its page.
function example() {
  const clustered = join(work, 'clusters.txt');
  copyFileSync(join(source, 'examples', 'clusters.txt'), clustered);
  run('circlepack-list', [clustered, '2', '1']);
  run('circlepack-view', [`${clustered}.json`]);
  return { page: `${clustered}.json.html`, doc: JSON.parse(readFileSync(`${clustered}.json`, 'utf8')) };
}

const member = (name, size) => ({ name, size, children: [{ name, size }] });

// Circles of 1 to 12 members with sizes from 1 to 500, the same every run.
function generated(circles) {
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
function nodecount(doc) {
  let count = 1;
  for (const circle of doc.children) {
    count += 1;
    for (const m of circle.children) count += 1 + m.children.length;
  }
  return count;
}

function largestcircle(doc) {
  const total = (circle) => circle.children.reduce((sum, m) => sum + m.size, 0);
  return doc.children.reduce((best, circle) => (total(circle) > total(best) ? circle : best));
}

// A point of CIRCLE's own area on the screen, where none of its members lies.
async function ringpoint(page, circle) {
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

const dataset = (page) => page.evaluate(() => ({ ...document.getElementById('view').dataset }));
const locate = (page, name) => page.evaluate((n) => window.circlepack.locate(n), name);
const focused = (page, focus) =>
  page.waitForFunction((f) => {
    const view = document.getElementById('view');
    return view.dataset.focus === f && !view.dataset.moving;
  }, focus);

// Opens PAGE, runs CHECKS on it, then fails on any console error or request.
async function withpage(page, checks) {
  const opened = await openpage(browser.context, page);
  try {
    await checks(opened.page);
  } finally {
    await opened.page.close();
  }
  assert.deepEqual(opened.problems, []);
}

test('the example page lays out every node of its document', async () => {
  const { page, doc } = example();
  await withpage(page, async (tab) => {
    const data = await dataset(tab);
    assert.equal(Number(data.nodes), nodecount(doc));
    assert.equal(Number(data.circles), doc.children.length);
    assert.equal(Number(data.members), doc.children.reduce((sum, circle) => sum + circle.children.length, 0));
    assert.ok(Number(data.drawn) > doc.children.length);
    assert.equal(data.focus, 'root');
    assert.match(await tab.textContent('#summary'), /^8 circles · 42 members · total size /);
  });
});

test('a larger document: every node laid out, and a tooltip for what the pointer is on', async () => {
  const doc = generated(400);
  await withpage(pageof('generated', doc), async (tab) => {
    assert.equal(Number((await dataset(tab)).nodes), nodecount(doc));
    const circle = largestcircle(doc);
    const point = await ringpoint(tab, circle);
    await tab.mouse.move(point.x, point.y);
    await tab.waitForSelector('#tooltip:not([hidden])');
    const text = await tab.textContent('#tooltip');
    assert.ok(text.includes(`Circle ${circle.name}`), text);
    assert.ok(text.includes(`${circle.children.length} member`), text);
  });
});

test('a click zooms into a circle; Escape and a click outside zoom out', async () => {
  const { page, doc } = example();
  const circle = largestcircle(doc);
  await withpage(page, async (tab) => {
    const before = await dataset(tab);
    let spot = await locate(tab, circle.name);
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, `circle ${circle.name}`);
    spot = await locate(tab, circle.name);
    assert.ok(spot.r > 300, `the circle fills the view (radius ${spot.r})`);
    await tab.keyboard.press('Escape');
    await focused(tab, 'root');
    assert.equal((await dataset(tab)).drawn, before.drawn);

    spot = await locate(tab, circle.name);
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, `circle ${circle.name}`);
    const box = await tab.locator('#view').boundingBox();
    await tab.mouse.click(box.x + 3, box.y + box.height - 3);
    await focused(tab, 'root');
  });
});

test('search finds sequences in any case and circle numbers, and zooms to the first match', async () => {
  const { page, doc } = example();
  // In circles 2, 5 and 6 of the example: the first in the document's order
  // is the smallest of them, the last that a largest-first order would take.
  const wanted = 'GGGG';
  const expected = doc.children.flatMap((c) => c.children).filter((m) => m.name.includes(wanted)).length;
  const first = doc.children.find((c) => c.children.some((m) => m.name.includes(wanted)));
  await withpage(page, async (tab) => {
    await tab.fill('#search', wanted.toLowerCase());
    await tab.waitForFunction((n) => document.getElementById('view').dataset.matches === String(n), expected);
    await focused(tab, `circle ${first.name}`);
    assert.match(await tab.textContent('#search-status'), new RegExp(`^1 of ${expected}$`));

    await tab.fill('#search', '6');
    await focused(tab, 'circle 6');
    assert.equal((await dataset(tab)).matches, '1');

    await tab.fill('#search', 'no such sequence');
    await tab.waitForFunction(() => document.getElementById('search-status').textContent === 'no match');
    assert.equal((await dataset(tab)).matches, '0');
  });
});

test('the view downloads as a PNG and as an SVG image', async () => {
  const { page } = example();
  await withpage(page, async (tab) => {
    const [png] = await Promise.all([tab.waitForEvent('download'), tab.click('#download-png')]);
    assert.equal(png.suggestedFilename(), 'clusters.txt.png');
    const image = readFileSync(await png.path());
    assert.deepEqual([...image.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const canvas = await tab.evaluate(() => [document.getElementById('view').width, document.getElementById('view').height]);
    assert.deepEqual([image.readUInt32BE(16), image.readUInt32BE(20)], canvas);
    assert.ok(image.length > 5000, `a picture, not a blank (${image.length} bytes)`);

    const [svg] = await Promise.all([tab.waitForEvent('download'), tab.click('#download-svg')]);
    assert.equal(svg.suggestedFilename(), 'clusters.txt.svg');
    const text = readFileSync(await svg.path(), 'utf8');
    assert.match(text, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
    assert.equal(text.match(/<circle /g).length, Number((await dataset(tab)).drawn));
    assert.match(text, /<text [^>]*>8<\/text>/);
  });
});

test('colour by size swaps the legend', async () => {
  const { page } = example();
  await withpage(page, async (tab) => {
    assert.match(await tab.textContent('#legend'), /depth.*circle.*member.*leaf/);
    await tab.selectOption('#colour', 'size');
    assert.equal((await dataset(tab)).colour, 'size');
    assert.match(await tab.textContent('#legend'), /size/);
  });
});

test('names and titles that look like HTML stay text', async () => {
  const hostile = '</script><script>window.injected = 1</script><img src=x onerror="window.injected = 2">';
  const doc = { name: 'k-mer', children: [{ name: '1', size: '5', children: [member(hostile, 5), member('ACGT', 2)] }] };
  const title = '<img src=y onerror="window.injected = 3"> & "lake"';
  await withpage(pageof('hostile', doc, ['--title', title]), async (tab) => {
    assert.equal(await tab.title(), title);
    assert.equal(await tab.textContent('h1'), title);
    assert.equal(await tab.evaluate(() => window.injected), undefined);
    assert.equal((await dataset(tab)).nodes, '6');
    await tab.fill('#search', '</SCRIPT>');
    await tab.waitForFunction(() => document.getElementById('view').dataset.matches === '1');
  });
});

test('a document without circles says so', async () => {
  await withpage(pageof('empty', { name: 'k-mer', children: [] }), async (tab) => {
    assert.equal((await dataset(tab)).nodes, '1');
    assert.equal(await tab.textContent('#empty'), 'This document holds no circles.');
    assert.ok(await tab.isDisabled('#download-png'));
    assert.ok(await tab.isDisabled('#search'));
  });
});
