// The pages that circlepack-view writes, opened from file:// in headless
// Chromium: what is drawn, zoom (click, wheel, keys), the address and Back,
// search, the details and the list, colours and downloads, the layout of a
// small window, with no console error and no request beyond the page itself
// in any of them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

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

// The example built by circlepack-uc, with its labels file beside it, and its
// page; the labels file's rows as { circle, centroid, label, abundance }.
function labelled() {
  const clustered = join(work, 'labelled.txt');
  run('circlepack-uc', [join(source, 'examples', 'reads.fa'), join(source, 'examples', 'reads.uc'), clustered, '2', '1']);
  run('circlepack-view', [`${clustered}.json`]);
  const rows = readFileSync(`${clustered}.labels.tsv`, 'utf8').trim().split('\n').slice(1).map((line) => {
    const [circle, centroid, label, abundance] = line.split('\t');
    return { circle, centroid, label, abundance: Number(abundance) };
  });
  return { page: `${clustered}.json.html`, doc: JSON.parse(readFileSync(`${clustered}.json`, 'utf8')), rows };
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
const viewof = (page) => page.evaluate(() => window.circlepack.view());
const focused = (page, focus) =>
  page.waitForFunction((f) => {
    const view = document.getElementById('view');
    return view.dataset.focus === f && !view.dataset.moving;
  }, focus);
const still = (page) => page.waitForFunction(() => !document.getElementById('view').dataset.moving);

// Opens PAGE, runs CHECKS on it, then fails on any console error or request.
async function withpage(page, checks, context = browser.context) {
  const opened = await openpage(context, page);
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
    assert.match(await tab.textContent('#summary'), /^8 circles · 42 members · 3,295 reads$/);
    assert.ok(await tab.isHidden('#loading'));
  });
});

test('a larger document: every node laid out, the details of what the pointer is on, and the list by reads', async () => {
  const doc = generated(400);
  await withpage(pageof('generated', doc), async (tab) => {
    assert.equal(Number((await dataset(tab)).nodes), nodecount(doc));
    const circle = largestcircle(doc);
    const point = await ringpoint(tab, circle);
    await tab.mouse.move(point.x, point.y);
    await tab.waitForFunction((n) => document.getElementById('details-body').dataset.node === `circle ${n}`, circle.name);
    const text = await tab.textContent('#details-body');
    assert.ok(text.includes(`Circle ${circle.name}`), text);
    assert.ok(text.includes(`Members${circle.children.length}`), text);
    // The list begins with the circle of the most reads, and only the rows in sight are made.
    const rows = await tab.locator('#list .row').count();
    assert.ok(rows > 5 && rows < 100, `${rows} rows made of 400`);
    assert.equal(await tab.textContent('#list .row >> nth=0 >> span >> nth=0'), circle.name);
    await tab.click('#list .row >> nth=0');
    await focused(tab, `circle ${circle.name}`);
    await tab.waitForFunction(() => document.querySelectorAll('#circle-table tbody tr').length === 400);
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

test('the view downloads as PNG at its size, twice and four times it, and as SVG, with title, legend and scale', async () => {
  const { page } = example();
  await withpage(page, async (tab) => {
    const stage = await tab.locator('#stage').boundingBox();
    let height = 0;
    for (const [button, times, name] of [
      ['#download-png', 1, 'clusters.txt.png'],
      ['#download-png2', 2, 'clusters.txt@2x.png'],
      ['#download-png4', 4, 'clusters.txt@4x.png'],
    ]) {
      const [png] = await Promise.all([tab.waitForEvent('download'), tab.click(button)]);
      assert.equal(png.suggestedFilename(), name);
      const image = readFileSync(await png.path());
      assert.deepEqual([...image.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      assert.equal(image.readUInt32BE(16), Math.round(stage.width) * times);
      // The picture with a band for the title above it and one for the legend below it.
      height ||= image.readUInt32BE(20);
      assert.ok(height > stage.height + 40, `${height} against the view's ${stage.height}`);
      assert.equal(image.readUInt32BE(20), height * times);
      assert.ok(image.length > 5000 * times, `a picture, not a blank (${image.length} bytes)`);
    }

    const [svg] = await Promise.all([tab.waitForEvent('download'), tab.click('#download-svg')]);
    assert.equal(svg.suggestedFilename(), 'clusters.txt.svg');
    const text = readFileSync(await svg.path(), 'utf8');
    assert.match(text, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
    const drawn = Number((await dataset(tab)).drawn);
    // The drawn nodes, the outlines of the circles, the legend's swatches and the scale.
    assert.equal(text.match(/<circle /g).length, drawn + 8 + 3 + 1);
    assert.match(text, /<text [^>]*>8<\/text>/);
    assert.match(text, /<title>clusters\.txt\.json<\/title>/);
    assert.match(text, /<text [^>]*>clusters\.txt\.json<\/text>/);
    assert.match(text, /<text [^>]*>Colour by depth<\/text>/);
    assert.match(text, /<text [^>]*>a circle of [\d,]+ reads?<\/text>/);
  });
  // A title given names the files; a control byte in it stands as U+FFFD in the SVG, which stays XML.
  const clustered = join(work, 'clusters.txt.json');
  run('circlepack-view', ['--title', 'Lake 7: May/June\u0001', clustered, join(work, 'titled.html')]);
  await withpage(join(work, 'titled.html'), async (tab) => {
    const [svg] = await Promise.all([tab.waitForEvent('download'), tab.click('#download-svg')]);
    assert.equal(svg.suggestedFilename(), 'Lake 7_ May_June.svg');
    // Opened in the browser, the file shows as an image, not as an XML error.
    const saved = join(work, 'titled.svg');
    await svg.saveAs(saved);
    const image = await browser.context.newPage();
    await image.goto(pathToFileURL(saved).href);
    const read = await image.evaluate(() => (document.querySelector('parsererror') ? 'not XML' : document.title));
    await image.close();
    assert.equal(read, 'Lake 7: May/June\ufffd');
  });
});

test('colour by size swaps the legend', async () => {
  const { page } = example();
  await withpage(page, async (tab) => {
    assert.match(await tab.textContent('#legend'), /depth.*circle.*member.*sequence/);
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

test('the labels of the labels file show in the details and are found by search', async () => {
  const { page, doc, rows } = labelled();
  await withpage(page, async (tab) => {
    // A member in the largest circle, by its label: hovered, its details.
    const circle = largestcircle(doc);
    const circlerows = rows.filter((row) => row.circle === circle.name);
    const member = circlerows.reduce((best, row) => (row.abundance > best.abundance ? row : best));
    const spot = await locate(tab, member.label);
    await tab.mouse.move(spot.x, spot.y);
    await tab.waitForFunction((label) => document.querySelector('#details-body h3')?.textContent === label, member.label);
    const text = await tab.textContent('#details-body');
    const total = circlerows.reduce((sum, row) => sum + row.abundance, 0);
    assert.ok(text.includes(`Circle${circle.name} (centroid ${circlerows[0].centroid})`), text);
    assert.ok(text.includes(`Abundance${member.abundance} reads`), text);
    const percent = (100 * member.abundance) / total;
    assert.ok(text.includes(`Share of the circle${percent.toFixed(percent < 10 ? 2 : 1)}%`), text);
    const sequence = circle.children[circlerows.indexOf(member)].name;
    assert.equal(await tab.textContent('#details-body pre'), sequence);
    // A click zooms into the circle, a second into the member, which stays
    // in the details when the pointer leaves for them.
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, `circle ${circle.name}`);
    const closer = await locate(tab, member.label);
    await tab.mouse.click(closer.x, closer.y);
    await tab.waitForFunction(() => document.getElementById('view').dataset.focus.startsWith('member '));
    await tab.mouse.move(closer.x, 2000);
    await tab.mouse.move(5, 5);
    assert.equal(await tab.textContent('#details-body h3'), member.label);
    // The list names each circle's centroid.
    assert.equal(await tab.textContent(`#list .row[data-circle="${doc.children.indexOf(circle)}"] span >> nth=1`), circlerows[0].centroid);

    // Search by a label, in another case: the member is found and its circle zoomed to.
    const other = rows.find((row) => row.circle !== circle.name && row.label !== row.centroid);
    await tab.fill('#search', other.label.toUpperCase());
    await focused(tab, `circle ${other.circle}`);
    assert.equal(await tab.textContent('#details-body h3'), other.label);
    assert.match(await tab.textContent('#search-status'), /^1 of \d+$/);
    // Its details zoom into it.
    const k = rows.filter((row) => row.circle === other.circle).indexOf(other) + 1;
    await tab.click('#details-body .zoom');
    await focused(tab, `member ${k} of circle ${other.circle}`);
  });
});

test('the wheel zooms around the pointer, a drag pans, and the reset button goes back to all circles', async () => {
  const { page, doc } = example();
  const circle = largestcircle(doc);
  await withpage(page, async (tab) => {
    const before = await locate(tab, circle.name);
    const pointer = { x: before.x + before.r * 0.4, y: before.y - before.r * 0.3 };
    await tab.mouse.move(pointer.x, pointer.y);
    await tab.mouse.wheel(0, -400);
    await still(tab);
    const after = await locate(tab, circle.name);
    assert.ok(after.r > before.r * 1.5, `the scale grows (radius ${before.r} to ${after.r})`);
    // The point under the pointer stays under it.
    assert.ok(Math.abs((pointer.x - after.x) / after.r - (pointer.x - before.x) / before.r) < 0.01);
    assert.ok(Math.abs((pointer.y - after.y) / after.r - (pointer.y - before.y) / before.r) < 0.01);
    assert.match(await tab.evaluate(() => location.hash), /view=/);

    await tab.mouse.down();
    await tab.mouse.move(pointer.x + 60, pointer.y + 40, { steps: 5 });
    await tab.mouse.up();
    await still(tab);
    const panned = await locate(tab, circle.name);
    assert.ok(Math.abs(panned.x - after.x - 60) < 1 && Math.abs(panned.y - after.y - 40) < 1, 'the picture follows the drag');
    assert.equal(panned.r, after.r);

    await tab.click('#reset');
    await focused(tab, 'root');
    assert.ok(Math.abs((await locate(tab, circle.name)).r - before.r) < 1e-6);
    assert.ok(await tab.isDisabled('#reset'));
  });
});

test('the view is in the address: a reload comes back to it, and Back zooms out step by step', async () => {
  const { page, doc } = example();
  const circle = largestcircle(doc);
  await withpage(page, async (tab) => {
    let spot = await locate(tab, circle.name);
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, `circle ${circle.name}`);
    assert.equal(await tab.evaluate(() => location.hash), `#circle=${circle.name}`);
    // Into the circle's largest member, which a click zooms into too.
    const member = circle.children.reduce((best, m) => (m.size > best.size ? m : best));
    const k = circle.children.indexOf(member) + 1;
    spot = await locate(tab, member.name);
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, `member ${k} of circle ${circle.name}`);
    assert.equal(await tab.evaluate(() => location.hash), `#circle=${circle.name}&member=${k}`);
    await tab.mouse.move(spot.x + 20, spot.y + 10);
    await tab.mouse.wheel(0, 250);
    await still(tab);
    const view = await viewof(tab);

    await tab.reload();
    await tab.waitForSelector('#view[data-ready="true"]');
    const again = await viewof(tab);
    for (const key of ['x', 'y', 'd']) assert.ok(Math.abs(again[key] - view[key]) <= 1e-5 * view.d, `${key}: ${again[key]} against ${view[key]}`);

    await tab.goBack();
    await focused(tab, `circle ${circle.name}`);
    await tab.goBack();
    await focused(tab, 'root');
    assert.equal(await tab.evaluate(() => location.hash), '');
  });
});

test('the keyboard moves between circles, zooms in with Enter and out with Escape', async () => {
  const { page, doc } = example();
  await withpage(page, async (tab) => {
    await tab.focus('#view');
    await tab.keyboard.press('ArrowRight');
    const first = await tab.textContent('#announce');
    const largest = largestcircle(doc);
    assert.match(first, new RegExp(`^Circle ${largest.name}: ${largest.children.length} members, `));
    await tab.keyboard.press('ArrowRight');
    const second = await tab.textContent('#announce');
    assert.notEqual(second, first);
    await tab.keyboard.press('ArrowLeft');
    assert.equal(await tab.textContent('#announce'), first);
    await tab.keyboard.press('Enter');
    await focused(tab, `circle ${largest.name}`);
    await tab.keyboard.press('ArrowRight');
    assert.match(await tab.textContent('#announce'), new RegExp(`^Member \\d+ in circle ${largest.name}: `));
    await tab.keyboard.press('Enter');
    await tab.waitForFunction(() => document.getElementById('view').dataset.focus.startsWith('member '));
    await tab.keyboard.press('Escape');
    await focused(tab, `circle ${largest.name}`);
    await tab.keyboard.press('Escape');
    await focused(tab, 'root');
    // The focus ring is drawn: the canvas's outline when it has the keyboard.
    assert.notEqual(await tab.evaluate(() => getComputedStyle(document.getElementById('view')).outlineStyle), 'none');
  });
});

test('in a window of 800 x 600 nothing lies over the picture; the dark scheme is honoured', async () => {
  const small = await launchbrowser({ width: 800, height: 600 });
  try {
    const { page } = labelled();
    await withpage(
      page,
      async (tab) => {
        const stage = await tab.locator('#stage').boundingBox();
        assert.ok(stage.width > 300 && stage.height > 250, `a picture of ${stage.width} x ${stage.height}`);
        for (const selector of ['header', '#focus', '#reset', '#legend', '#scale', '#hint', '#side']) {
          const box = await tab.locator(selector).boundingBox();
          const apart =
            box.x + box.width <= stage.x || box.x >= stage.x + stage.width || box.y + box.height <= stage.y || box.y >= stage.y + stage.height;
          assert.ok(apart, `${selector} lies over the picture`);
        }
        // A pixel of the picture's background, copied out of the canvas.
        const corner = () =>
          tab.evaluate(() => {
            const copy = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
            copy.drawImage(document.getElementById('view'), 2, 2, 1, 1, 0, 0, 1, 1);
            return [...copy.getImageData(0, 0, 1, 1).data].slice(0, 3);
          });
        assert.ok((await corner()).every((channel) => channel > 200), 'a light background');
        await tab.emulateMedia({ colorScheme: 'dark' });
        await tab.waitForTimeout(100);
        assert.ok((await corner()).every((channel) => channel < 60), 'a dark background');
        assert.notEqual(await tab.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(255, 255, 255)');
      },
      small.context,
    );
  } finally {
    await small.close();
  }
});
