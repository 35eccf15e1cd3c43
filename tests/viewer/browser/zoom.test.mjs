// Zoom with the pointer: a click into a circle and out again (with Escape too),
// the wheel around the pointer, a drag that pans, the reset button and a click
// on no circle.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { example, largestcircle, withpage, dataset, emptypoint, locate, viewof, focused, still } from './pages.mjs';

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

test('a click on the whole picture where no circle lies resets the view, as the reset button does', async () => {
  const { page, doc } = example();
  await withpage(page, async (tab) => {
    const whole = await viewof(tab);
    const spot = await emptypoint(tab, doc);
    await tab.mouse.move(spot.x, spot.y);
    await tab.mouse.wheel(0, -200);
    await still(tab);
    assert.ok(!(await tab.isDisabled('#reset')), 'a view of its own');
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, 'root');
    assert.ok(await tab.isDisabled('#reset'));
    assert.deepEqual(await viewof(tab), whole);
  });
});
