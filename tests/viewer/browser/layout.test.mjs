// What a page lays out: every node of the example's document and of a larger
// one, with the details of what the pointer is on and the list by reads; long
// labels shortened; the legend of each colouring; names that look like HTML
// kept as text; a document without circles; a small window, and the dark
// scheme.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { launchbrowser } from '../../../viewer/browser.mjs';
import {
  dataset,
  example,
  focused,
  generated,
  labelled,
  largestcircle,
  member,
  nodecount,
  locate,
  pageof,
  ringpoint,
  withpage,
  work,
} from './pages.mjs';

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
    await tab.waitForFunction(() => document.getElementById('details-body').dataset.node === 'circle #1');
    const text = await tab.textContent('#details-body');
    assert.ok(text.includes(`Circle #1`) && text.includes(`In the clustered filecircle ${circle.name}`), text);
    assert.ok(text.includes(`Members${circle.children.length}`), text);
    // The list begins with the circle of the most reads, and only the rows in sight are made.
    const rows = await tab.locator('#list .row').count();
    assert.ok(rows > 5 && rows < 100, `${rows} rows made of 400`);
    assert.equal(await tab.textContent('#list .row >> nth=0 >> span >> nth=0'), '#1');
    assert.equal(await tab.getAttribute('#list .row >> nth=0', 'data-circle'), String(doc.children.indexOf(circle)));
    await tab.click('#list .row >> nth=0');
    await focused(tab, 'circle #1');
    await tab.waitForFunction(() => document.querySelectorAll('#circle-table tbody tr').length === 400);
  });
});

// The members' labels drawn in the view, as its SVG download holds them.
async function drawnlabels(tab) {
  const [svg] = await Promise.all([tab.waitForEvent('download'), tab.click('#download-svg')]);
  const text = readFileSync(await svg.path(), 'utf8');
  return [...text.matchAll(/<text [^>]*style="font: [^"]*Mono[^"]*"[^>]*>([^<]*)<\/text>/g)].map((found) => found[1]);
}

test('labels too long for their members keep where they differ: their ends, or what follows a start they share', async () => {
  const start = 'S000544_lake_constance_2024_station_';
  const tags = ['alpha', 'bravo', 'charlie', 'delta'];
  // Labels that differ after a long start, before a long end, at their end,
  // and after a long start but before a longer end.
  const circles = [
    ['1', tags.map((tag) => `${start}${tag}_reads`)],
    ['2', tags.map((tag) => `${tag}_${start}reads`)],
    ['3', ['0001', '0002', '0003', '0004'].map((tag) => `${start}${tag}`)],
    ['4', tags.map((tag) => `${start}${tag}_and_a_tail_of_many_more_words_that_all_of_them_share`)],
  ];
  const doc = { name: 'k-mer', children: [] };
  const rows = ['circle\tcentroid\tlabel\tabundance'];
  circles.forEach(([name, labels], c) => {
    const members = labels.map((label, m) => member(`ACGT${'ACGT'.repeat(c)}${'T'.repeat(m + 1)}`, 50));
    doc.children.push({ name, size: '200', children: members });
    for (const label of labels) rows.push(`${name}\t${labels[0]}\t${label}\t50`);
  });
  writeFileSync(join(work, 'prefixes.labels.tsv'), `${rows.join('\n')}\n`);
  await withpage(pageof('prefixes', doc), async (tab) => {
    for (const [name, labels] of circles) {
      const spot = await locate(tab, name);
      await tab.mouse.click(spot.x, spot.y);
      await focused(tab, `circle #${name}`);
      const drawn = await drawnlabels(tab);
      assert.equal(drawn.length, labels.length, drawn.join(' '));
      assert.equal(new Set(drawn).size, drawn.length, `told apart: ${drawn.join(' ')}`);
      drawn.forEach((text, i) => {
        assert.ok(text.includes('…') && text.length < labels[i].length, text);
        // What is left of the label, in its order.
        const pieces = text.split('…').filter(Boolean);
        let at = 0;
        for (const piece of pieces) {
          at = labels[i].indexOf(piece, at);
          assert.ok(at >= 0, `${text} of ${labels[i]}`);
          at += piece.length;
        }
      });
      await tab.click('#reset');
      await focused(tab, 'root');
    }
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
