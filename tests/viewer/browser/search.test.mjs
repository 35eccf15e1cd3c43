// Search by sequence, circle number and label, and the labels of the labels
// file in the details and the list.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { example, labelled, largestcircle, pagename, withpage, dataset, locate, focused } from './pages.mjs';

test('search finds sequences in any case, circles by rank and by number in the clustered file, and zooms to the first match', async () => {
  const { page, doc } = example();
  // In circles 2, 5 and 6 of the example: the first in the document's order
  // is the smallest of them, the last that a largest-first order would take.
  const wanted = 'GGGG';
  const expected = doc.children.flatMap((c) => c.children).filter((m) => m.name.includes(wanted)).length;
  const first = doc.children.find((c) => c.children.some((m) => m.name.includes(wanted)));
  await withpage(page, async (tab) => {
    await tab.fill('#search', wanted.toLowerCase());
    await tab.waitForFunction((n) => document.getElementById('view').dataset.matches === String(n), expected);
    await focused(tab, `circle ${pagename(doc, first)}`);
    assert.match(await tab.textContent('#search-status'), new RegExp(`^1 of ${expected}$`));

    // Circle 6 of the clustered file is the third by reads, and circle 3 the sixth.
    const sixth = doc.children.find((c) => c.name === '6');
    assert.equal(pagename(doc, sixth), '#3');
    for (const [query, focus] of [
      ['6', 'circle #3'],
      ['circle 6', 'circle #3'],
      ['#6', `circle ${pagename(doc, doc.children.find((c) => c.name === '3'))}`],
      ['Circle #1', 'circle #1'],
    ]) {
      await tab.fill('#search', query);
      await focused(tab, focus);
      assert.equal((await dataset(tab)).matches, '1', query);
    }
    assert.equal(await tab.textContent('#details-body h3'), 'Circle #1');
    assert.ok((await tab.textContent('#details-body')).includes(`In the clustered filecircle ${largestcircle(doc).name}`));
    await tab.fill('#search', '#9');
    await tab.waitForFunction(() => document.getElementById('search-status').textContent === 'no match');

    await tab.fill('#search', 'no such sequence');
    await tab.waitForFunction(() => document.getElementById('search-status').textContent === 'no match');
    assert.equal((await dataset(tab)).matches, '0');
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
    assert.ok(text.includes(`Circle#1 (centroid ${circlerows[0].centroid})In the clustered filecircle ${circle.name}`), text);
    assert.ok(text.includes(`Abundance${member.abundance} reads`), text);
    const percent = (100 * member.abundance) / total;
    assert.ok(text.includes(`Share of the circle${percent.toFixed(percent < 10 ? 2 : 1)}%`), text);
    const sequence = circle.children[circlerows.indexOf(member)].name;
    assert.equal(await tab.textContent('#details-body pre'), sequence);
    // A click zooms into the circle, a second into the member, which stays
    // in the details when the pointer leaves for them.
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, 'circle #1');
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
    const othername = pagename(doc, doc.children.find((c) => c.name === other.circle));
    await tab.fill('#search', other.label.toUpperCase());
    await focused(tab, `circle ${othername}`);
    assert.equal(await tab.textContent('#details-body h3'), other.label);
    assert.match(await tab.textContent('#search-status'), /^1 of \d+$/);
    // Its details zoom into it.
    const k = rows.filter((row) => row.circle === other.circle).indexOf(other) + 1;
    await tab.click('#details-body .zoom');
    await focused(tab, `member ${k} of circle ${othername}`);
  });
});
