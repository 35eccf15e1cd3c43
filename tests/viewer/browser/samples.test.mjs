// The samples of a page whose labels carry them: the sample shown, the
// layout turning into its own, the comparison of two samples' shares, the
// reads of a circle and a member in every sample, all of it in the address
// and the downloads; a page without samples shows none of it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { SAMPLES, dataset, example, focused, locate, sampled, still, withpage } from './pages.mjs';

const settled = (tab, sample) =>
  tab.waitForFunction((s) => {
    const view = document.getElementById('view');
    return view.dataset.sample === s && !view.dataset.moving;
  }, sample);
const hash = (tab) => tab.evaluate(() => decodeURIComponent(location.hash));
const colour = (tab, name) => tab.evaluate((n) => window.circlepack.colour(n), name);

test('a sample chosen sizes the circles and members by its reads, the layout changing smoothly', async () => {
  const { page, reads } = sampled();
  await withpage(page, async (tab) => {
    const options = await tab.$$eval('#sample option', (all) => all.map((option) => option.textContent));
    assert.deepEqual(options, ['all samples', ...SAMPLES]);
    // The radius of circle 1 at every frame from before the change until it
    // settles: the change may begin frames after the collecting does.
    const frames = tab.evaluate(
      () =>
        new Promise((resolve) => {
          const radii = [];
          let moved = false;
          const tick = () => {
            radii.push(window.circlepack.locate('1').r);
            const moving = Boolean(document.getElementById('view').dataset.moving);
            moved ||= moving;
            if (moved && !moving) resolve(radii);
            else requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        }),
    );
    await tab.selectOption('#sample', { label: 'gut' });
    const radii = await frames;
    await settled(tab, 'gut');
    const [first, last] = [radii[0], radii[radii.length - 1]];
    const between = radii.filter((r) => Math.min(first, last) < r - 1e-6 && r + 1e-6 < Math.max(first, last));
    assert.ok(between.length >= 3, `circle 1 passes through sizes between: ${radii.join(', ')}`);
    assert.equal(await hash(tab), '#sample=gut');
    // Members are sized by their reads in gut; circles and members without any are not drawn.
    const [a1, c1] = await Promise.all(['a1', 'c1'].map((label) => locate(tab, label)));
    assert.ok(Math.abs(a1.r / c1.r - Math.sqrt(reads.a1.gut / reads.c1.gut)) < 0.01, `${a1.r} against ${c1.r}`);
    for (const name of ['2', '4', 'b1', 'd1']) assert.equal((await locate(tab, name)).r, 0, name);
    assert.match(await tab.textContent('#summary'), /· 190 reads \(85 in gut\)$/);

    // The keyboard moves between the circles the sample has reads in, and steps
    // through the samples; a reload keeps the one shown.
    await tab.focus('#view');
    const spoken = [];
    for (let step = 0; step < 3; ++step) {
      await tab.keyboard.press('ArrowRight');
      spoken.push(await tab.textContent('#announce'));
    }
    assert.deepEqual(
      spoken.map((text) => text.split(':')[0]),
      ['Circle #1, centroid a1', 'Circle #3, centroid c1', 'Circle #1, centroid a1'],
    );
    assert.match(spoken[0], /2 members, 82\.4% of the reads of gut$/);
    await tab.keyboard.press(']');
    await settled(tab, 'lake & pond');
    assert.equal(await tab.textContent('#announce'), 'Showing sample lake & pond: 65 reads');
    assert.equal(await tab.evaluate(() => location.hash), '#sample=lake%20%26%20pond');
    await tab.reload();
    await tab.waitForSelector('#view[data-ready="true"]');
    assert.equal((await dataset(tab)).sample, 'lake & pond');
    assert.equal(await tab.inputValue('#sample'), '1');
    // Back returns to the sample before, then to all samples.
    await tab.goBack();
    await settled(tab, 'gut');
    await tab.goBack();
    await settled(tab, '');
    assert.equal(await tab.evaluate(() => location.hash), '');
    assert.ok((await locate(tab, '4')).r > 0);
  });
});

test('zoomed into a circle, a sample keeps the view on it, or on all circles when it has no reads there', async () => {
  const { page, doc } = sampled();
  await withpage(page, async (tab) => {
    await tab.evaluate(() => {
      location.hash = 'circle=2';
    });
    await focused(tab, 'circle #2');
    await tab.selectOption('#sample', { label: 'soil' });
    await settled(tab, 'soil');
    assert.equal((await dataset(tab)).focus, 'circle #2');
    assert.equal(await hash(tab), '#sample=soil&circle=2');
    await tab.selectOption('#sample', { label: 'gut' });
    await settled(tab, 'gut');
    assert.equal((await dataset(tab)).focus, 'root');
    // An address names the sample and where the view is; a sample of no name is all of them.
    for (const [address, sample, focus] of [
      ['sample=soil&circle=1&member=1', 'soil', 'member 1 of circle #1'],
      ['sample=nowhere&circle=3', '', 'circle #3'],
      ['sample=gut&circle=4', 'gut', 'root'],
    ]) {
      await tab.evaluate((h) => {
        location.hash = h;
      }, address);
      await settled(tab, sample);
      await focused(tab, focus);
    }
    assert.equal(doc.children.length, 4);
  });
});

test('two samples compared colour each circle and member by the ratio of their shares, kept in the address', async () => {
  const { page } = sampled();
  await withpage(page, async (tab) => {
    const depthcolours = Object.fromEntries(await Promise.all(['4', 'd1', 'a1'].map(async (n) => [n, await colour(tab, n)])));
    assert.ok(await tab.isHidden('#compared'));
    await tab.selectOption('#colour', 'compare');
    assert.ok(await tab.isVisible('#compared'));
    await tab.selectOption('#compare-b', { label: 'soil' });
    assert.equal(await hash(tab), '#compare=gut&with=soil');
    assert.equal((await dataset(tab)).colour, 'compare');
    // log2 of the shares' ratio: circle 1 (70 of 85 reads against 10 of 40) 1.7,
    // the widest finite ratio, so the scale runs from -2 to 2.
    const legend = await tab.textContent('#legend');
    assert.match(legend, /Share in gut ÷ share in soil/);
    assert.match(legend, /≤ −2: more in soil.*≥ \+2: more in gut/);
    // In one sample only: the ends of the scale; in neither: as before.
    assert.equal(await colour(tab, 'a2'), await colour(tab, 'c2'));
    assert.notEqual(await colour(tab, 'a2'), await colour(tab, 'b2'));
    assert.notEqual(await colour(tab, 'a1'), await colour(tab, 'a2'));
    assert.notEqual(await colour(tab, 'a1'), depthcolours.a1);
    assert.equal(await colour(tab, '4'), depthcolours['4']);
    assert.equal(await colour(tab, 'd1'), depthcolours.d1);

    await tab.reload();
    await tab.waitForSelector('#view[data-ready="true"]');
    assert.equal((await dataset(tab)).colour, 'compare');
    assert.equal(await tab.inputValue('#compare-b'), '2');
    assert.match(await tab.textContent('#legend'), /share in soil/);
    // The downloads say what they show.
    await tab.selectOption('#sample', { label: 'soil' });
    await settled(tab, 'soil');
    const [svg] = await Promise.all([tab.waitForEvent('download'), tab.click('#download-svg')]);
    assert.equal(svg.suggestedFilename(), 'sampled-soil-gut-vs-soil.svg');
    const text = readFileSync(await svg.path(), 'utf8');
    assert.match(text, /<title>sampled\.json · sample soil · gut against soil<\/title>/);
    assert.match(text, /<text [^>]*>Share in gut ÷ share in soil/);
    assert.equal(await hash(tab), '#sample=soil&compare=gut&with=soil');
    await tab.goBack();
    await settled(tab, '');
    assert.equal(await hash(tab), '#compare=gut&with=soil');
    await tab.goBack();
    await still(tab);
    assert.equal(await hash(tab), '#compare=gut&with=lake & pond');
    assert.match(await tab.textContent('#legend'), /share in lake & pond/);
    await tab.goBack();
    await still(tab);
    assert.equal((await dataset(tab)).colour, 'depth');
    assert.equal(await colour(tab, 'a1'), depthcolours.a1);
  });
});

test('the details give a circle\'s and a member\'s reads in every sample, with their shares', async () => {
  const { page } = sampled();
  await withpage(page, async (tab) => {
    const table = () =>
      tab.$$eval('#details-body .by-sample tbody tr', (rows) =>
        rows.map((row) => [...row.querySelectorAll('th, td')].slice(0, 3).map((cell) => cell.textContent)),
      );
    const spot = await locate(tab, '1');
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, 'circle #1');
    // gut has 85 reads, lake & pond 65, soil 40.
    assert.deepEqual(await table(), [
      ['gut', '70', '82.4%'],
      ['lake & pond', '0', '0.00%'],
      ['soil', '10', '25.0%'],
    ]);
    assert.equal(await tab.textContent('#details-body .by-sample caption'), 'Reads by sample');
    const a1 = await locate(tab, 'a1');
    await tab.mouse.click(a1.x, a1.y);
    await tab.waitForFunction(() => document.getElementById('details-body').dataset.node.startsWith('member '));
    assert.deepEqual(await table(), [
      ['gut', '50', '58.8%'],
      ['lake & pond', '0', '0.00%'],
      ['soil', '10', '25.0%'],
    ]);
    // The bars: as long as the shares, the largest the whole width.
    const bars = await tab.$$eval('#details-body .by-sample .amount', (all) => all.map((bar) => bar.style.width));
    assert.equal(bars[0], '100%');
    assert.equal(bars[1], '0%');
    assert.ok(Math.abs(parseFloat(bars[2]) - (100 * 0.25) / (50 / 85)) < 0.01, bars[2]);
    // With a sample shown, its reads beside the document's.
    await tab.selectOption('#sample', { label: 'soil' });
    await settled(tab, 'soil');
    const facts = await tab.textContent('#details-body dl');
    assert.match(facts, /Abundance60 reads/);
    assert.match(facts, /Reads in soil10/);
    assert.match(facts, /Share of the reads of soil25.0%/);
    assert.equal(await tab.$eval('#details-body .by-sample tr.shown th', (cell) => cell.textContent), 'soil');
  });
});

test('a page without samples has no sample controls', async () => {
  const { page } = example();
  await withpage(page, async (tab) => {
    assert.ok(await tab.isHidden('#samples'));
    assert.deepEqual(await tab.$$eval('#colour option', (all) => all.map((option) => option.value)), ['depth', 'size']);
    assert.equal(await tab.$$eval('#details-body .by-sample', (all) => all.length), 0);
  });
});
