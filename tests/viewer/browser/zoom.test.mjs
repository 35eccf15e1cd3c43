// Zoom with the pointer: a click into a circle and out again (with Escape too),
// the wheel around the pointer and its bounds, the scale at every zoom, a drag
// that pans, the reset button and a click on no circle.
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
    await focused(tab, 'circle #1');
    spot = await locate(tab, circle.name);
    assert.ok(spot.r > 300, `the circle fills the view (radius ${spot.r})`);
    await tab.keyboard.press('Escape');
    await focused(tab, 'root');
    assert.equal((await dataset(tab)).drawn, before.drawn);

    spot = await locate(tab, circle.name);
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, 'circle #1');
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

// What the scale shows: the reads its text names and the width of its mark,
// against the width that a circle of those reads has at the view's zoom (a
// leaf of S reads has radius √S, as MEMBER of the document shows).
async function checkscale(tab, member) {
  const { text, mark } = await tab.evaluate(() => ({
    text: document.getElementById('scale').textContent,
    mark: document.querySelector('#scale .mark').getBoundingClientRect().width,
  }));
  const said = /^a circle of ([\d,]+) reads?(?: is ([\d.,]+)× as wide)?$/.exec(text);
  assert.ok(said, `the scale names a whole number of reads: "${text}"`);
  const reads = Number(said[1].replaceAll(',', ''));
  assert.ok(reads === 1 || !said[2], text);
  assert.ok(mark >= 8 && mark <= 36, `a mark of ${mark} pixels shows whole`);
  // How wide a circle of READS is, as the text tells it, to the text's last digit.
  const wider = said[2] ? Number(said[2].replaceAll(',', '')) : 1;
  const digit = said[2]?.includes('.') ? 0.1 : said[2] ? 1 : 0;
  const { k } = await viewof(tab);
  const width = 2 * Math.sqrt(reads) * k;
  assert.ok(Math.abs(mark * wider - width) <= (mark * digit) / 2 + 1, `${text}: ${mark} pixels against ${width}`);
  const drawn = await locate(tab, member.name);
  assert.ok(Math.abs(drawn.r / (Math.sqrt(member.size) * k) - 1) < 0.05, `a member of ${member.size} reads: radius ${drawn.r} at ${k}`);
}

test('the wheel zooms in until the smallest member fills the view, out until the whole picture does; the scale is right at every zoom', async () => {
  const { page, doc } = example();
  const members = doc.children.flatMap((c) => c.children);
  const smallest = members.reduce((best, m) => (m.size < best.size ? m : best));
  await withpage(page, async (tab) => {
    const whole = await viewof(tab);
    const stage = await tab.locator('#stage').boundingBox();
    await checkscale(tab, smallest);
    const spot = await locate(tab, smallest.name);
    await tab.mouse.move(spot.x, spot.y);
    const steps = [];
    for (let notches = 0; notches < 30; ++notches) {
      await tab.mouse.wheel(0, -100);
      if (notches % 6 === 5) {
        await still(tab);
        steps.push(await viewof(tab));
        await checkscale(tab, smallest);
      }
    }
    // The last steps went no deeper: the smallest member fills the view.
    assert.deepEqual(steps.at(-1), steps.at(-2));
    const filled = await locate(tab, smallest.name);
    assert.ok(2 * filled.r <= Math.min(stage.width, stage.height) && 2 * filled.r > 0.9 * Math.min(stage.width, stage.height), `a radius of ${filled.r}`);
    assert.ok(Number((await dataset(tab)).drawn) > 0);

    // Out around a point off the middle: the whole picture's own view, where the reset button has nothing to do.
    await tab.mouse.move(stage.x + 10, stage.y + 10);
    for (let notches = 0; notches < 60; ++notches) await tab.mouse.wheel(0, 100);
    await still(tab);
    const out = await viewof(tab);
    for (const key of ['x', 'y', 'd']) assert.ok(Math.abs(out[key] - whole[key]) < 1e-9 * whole.d, `${key}: ${out[key]} against ${whole[key]}`);
    assert.ok(await tab.isDisabled('#reset'));
    await checkscale(tab, smallest);
  });
});
