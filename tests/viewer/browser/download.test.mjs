// The view downloaded as PNG and SVG, and the names of the files.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { run, example, withpage, dataset, work, titleoffile } from './pages.mjs';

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
    assert.match(text, /<text [^>]*>#8<\/text>/);
    assert.match(text, /<title>clusters\.txt\.json<\/title>/);
    assert.match(text, /<text [^>]*>clusters\.txt\.json<\/text>/);
    assert.match(text, /<text [^>]*>Colour by depth<\/text>/);
    assert.match(text, /<text [^>]*>a circle of [\d,]+ reads?<\/text>/);
  });
  // A title given names the files; a control byte in it stands as U+FFFD in the SVG, which stays XML.
  const clustered = join(work, 'clusters.txt.json');
  run('circlepack-view', ['--title', 'Lake 7: May/June\u0001', clustered, join(work, 'titled.html')]);
  const saved = join(work, 'titled.svg');
  await withpage(join(work, 'titled.html'), async (tab) => {
    const [svg] = await Promise.all([tab.waitForEvent('download'), tab.click('#download-svg')]);
    assert.equal(svg.suggestedFilename(), 'Lake 7_ May_June.svg');
    await svg.saveAs(saved);
  });
  // Opened in the browser, the file shows as an image, not as an XML error.
  assert.equal(await titleoffile(saved), 'Lake 7: May/June\ufffd');
});
