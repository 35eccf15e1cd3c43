// The view in the page's address, brought back by a reload and stepped out of
// by Back; the keyboard's moves between circles and zoom.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { example, largestcircle, pagename, withpage, locate, viewof, focused, still } from './pages.mjs';

test('the view is in the address: a reload comes back to it, and Back zooms out step by step', async () => {
  const { page, doc } = example();
  const circle = largestcircle(doc);
  await withpage(page, async (tab) => {
    let spot = await locate(tab, circle.name);
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, 'circle #1');
    assert.equal(await tab.evaluate(() => location.hash), `#circle=${circle.name}`);
    // Into the circle's largest member, which a click zooms into too.
    const member = circle.children.reduce((best, m) => (m.size > best.size ? m : best));
    const k = circle.children.indexOf(member) + 1;
    spot = await locate(tab, member.name);
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, `member ${k} of circle #1`);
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
    await focused(tab, 'circle #1');
    await tab.goBack();
    await focused(tab, 'root');
    assert.equal(await tab.evaluate(() => location.hash), '');
  });
});

test('an address names a circle by its number in the clustered file, as it did before circles were ranked', async () => {
  const { page, doc } = example();
  // Circle 1 of the example has the fewest reads.
  const circle = doc.children.find((c) => c.name === '1');
  const name = pagename(doc, circle);
  assert.equal(name, `#${doc.children.length}`);
  await withpage(page, async (tab) => {
    await tab.evaluate(() => {
      location.hash = 'circle=1&member=2';
    });
    await focused(tab, `member 2 of circle ${name}`);
    await tab.reload();
    await tab.waitForSelector('#view[data-ready="true"]');
    await focused(tab, `member 2 of circle ${name}`);
    assert.ok((await tab.textContent('#focus')).includes(`Circle ${name} › `));
    await tab.keyboard.press('Escape');
    await focused(tab, `circle ${name}`);
    assert.equal(await tab.evaluate(() => location.hash), '#circle=1');
  });
});

test('the keyboard moves between circles, zooms in with Enter and out with Escape', async () => {
  const { page, doc } = example();
  await withpage(page, async (tab) => {
    await tab.focus('#view');
    await tab.keyboard.press('ArrowRight');
    const first = await tab.textContent('#announce');
    const largest = largestcircle(doc);
    assert.match(first, new RegExp(`^Circle #1: ${largest.children.length} members, `));
    await tab.keyboard.press('ArrowRight');
    const second = await tab.textContent('#announce');
    assert.notEqual(second, first);
    await tab.keyboard.press('ArrowLeft');
    assert.equal(await tab.textContent('#announce'), first);
    await tab.keyboard.press('Enter');
    await focused(tab, 'circle #1');
    await tab.keyboard.press('ArrowRight');
    assert.match(await tab.textContent('#announce'), /^Member \d+ in circle #1: /);
    await tab.keyboard.press('Enter');
    await tab.waitForFunction(() => document.getElementById('view').dataset.focus.startsWith('member '));
    await tab.keyboard.press('Escape');
    await focused(tab, 'circle #1');
    await tab.keyboard.press('Escape');
    await focused(tab, 'root');
    // The focus ring is drawn: the canvas's outline when it has the keyboard.
    assert.notEqual(await tab.evaluate(() => getComputedStyle(document.getElementById('view')).outlineStyle), 'none');
  });
});
