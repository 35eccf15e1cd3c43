// The taxa of a page whose labels carry lineages: circles named by their
// centroids' taxa, coloured by the taxa of a rank with a legend of the most
// abundant, grouped by the taxa of a rank in circles nested as the lineages
// nest, zoomed into as circles are, found by a search for a taxon's name; the
// lineages in the details; all of it in the address and the downloads, and
// with a sample shown; a page without lineages shows none of it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { dataset, example, focused, locate, still, taxa, withpage } from './pages.mjs';

const hash = (tab) => tab.evaluate(() => decodeURIComponent(location.hash));
const colour = (tab, name) => tab.evaluate((n) => window.circlepack.colour(n), name);
const grouped = (tab, group) =>
  tab.waitForFunction((g) => {
    const view = document.getElementById('view');
    return view.dataset.group === g && !view.dataset.moving;
  }, group);
const legendentries = (tab) => tab.$$eval('#legend .entry', (all) => all.map((entry) => entry.textContent));
const facts = (tab) =>
  tab.$$eval('#details-body > dl', ([list]) => [...list.querySelectorAll('dt')].map((term) => [term.textContent, term.nextElementSibling.textContent]));
const lineage = (tab) => tab.$$eval('#details-body .lineage dd', (all) => all.map((value) => value.textContent));
// Whether circle INNER lies inside circle OUTER on the screen.
const inside = (inner, outer) => Math.hypot(inner.x - outer.x, inner.y - outer.y) + inner.r <= outer.r + 0.5;

const FIRMICUTES = 'd:Bacteria,p:Firmicutes';
const GENUS = `${FIRMICUTES},c:Bacilli,o:Lactobacillales,f:Lactobacillaceae,g:Lactobacillus`;

test('circles are named by their centroids\' lowest taxa and coloured by the taxa of a rank, the ten most abundant in the legend', async () => {
  const { page } = taxa();
  await withpage(page, async (tab) => {
    assert.ok(await tab.isVisible('#taxonomy'));
    assert.equal((await dataset(tab)).colour, 'taxon');
    assert.equal(await hash(tab), '');
    // The list names each circle by its taxon: the genus alone, a rank above it said.
    const rows = await tab.$$eval('#list .row', (all) => all.map((row) => [...row.children].slice(0, 2).map((cell) => cell.textContent)));
    assert.deepEqual(rows.slice(0, 6), [
      ['#1', 'Lactobacillus'],
      ['#2', 'Lactobacillus'],
      ['#3', 'Firmicutes (phylum)'],
      ['#4', 'Bacteroides'],
      ['#5', '–'],
      ['#6', 'P11 (phylum)'],
    ]);
    assert.equal(await tab.textContent('#list-head'), 'CircleTaxonMembersReads%');
    // By phylum: Firmicutes, Bacteroidetes and the eight largest of P01 to P11
    // (by reads), the three others as one, the circle of no taxon apart.
    assert.match(await tab.textContent('#legend .title'), /^Colour by phylum$/);
    assert.deepEqual(await legendentries(tab), [
      'Firmicutes', 'Bacteroidetes', 'P11', 'P10', 'P09', 'P08', 'P07', 'P06', 'P05', 'P04', 'other (3)', 'unassigned',
    ]);
    const colours = Object.fromEntries(await Promise.all(['1', '2', '3', '4', '5', '6', '8', '16', 'a1', 'a2', 'c2', 'd1'].map(async (n) => [n, await colour(tab, n)])));
    assert.equal(colours['1'], colours['3']);
    assert.equal(colours['2'], colours['3']);
    assert.equal(colours['6'], colours['8']); // P01 and P03: other
    assert.equal(new Set([colours['1'], colours['4'], colours['5'], colours['6'], colours['16']]).size, 5);
    // A member by its own lineage: a2 of Firmicutes as a1, c2 of none.
    assert.equal(colours.a1, colours.a2);
    assert.notEqual(colours.a1, colours.d1);
    assert.notEqual(colours.a1, colours.c2);
    // The details: the taxon, the circle's rank and number, the lineage with its confidences.
    await tab.focus('#view');
    await tab.keyboard.press('ArrowRight');
    assert.equal(await tab.textContent('#announce'), 'Circle #1 Lactobacillus, centroid a1: 2 members, 27.9% of all reads');
    assert.equal(await tab.textContent('#details-body h3'), 'Lactobacillus');
    assert.deepEqual((await facts(tab)).slice(0, 2), [['Circle', '#1'], ['In the clustered file', 'circle 1']]);
    assert.equal(await tab.textContent('#details-body .lineage h4'), 'Lineage of the centroid');
    assert.deepEqual(await lineage(tab), [
      'Bacteria (1.00)', 'Firmicutes (0.98)', 'Bacilli (0.95)', 'Lactobacillales (0.90)', 'Lactobacillaceae (0.90)', 'Lactobacillus (0.85)',
    ]);
    const a2 = await locate(tab, 'a2');
    await tab.mouse.move(a2.x, a2.y);
    await tab.waitForFunction(() => document.getElementById('details-body').dataset.node === 'member 2 of circle #1');
    assert.deepEqual(await lineage(tab), ['Bacteria (1.00)', 'Firmicutes (0.90)', 'Bacilli (0.81)']);
    assert.deepEqual(
      await tab.$$eval('#details-body .lineage dt', (all) => all.map((term) => term.textContent)),
      ['domain', 'phylum', 'class'],
    );

    // By genus: the circle of Firmicutes alone is now of no taxon; the address keeps the rank.
    await tab.selectOption('#colour-rank', { label: 'genus' });
    assert.equal(await hash(tab), '#rank=genus');
    assert.deepEqual(await legendentries(tab), ['Lactobacillus', 'Bacteroides', 'unassigned']);
    assert.equal(await colour(tab, '3'), await colour(tab, '5'));
    assert.notEqual(await colour(tab, '3'), await colour(tab, '1'));
    await tab.selectOption('#colour', 'depth');
    assert.equal(await hash(tab), '#colour=depth');
    assert.ok(await tab.isHidden('#colour-rank-choice'));
    await tab.reload();
    await tab.waitForSelector('#view[data-ready="true"]');
    assert.equal((await dataset(tab)).colour, 'depth');
    await tab.goBack();
    await still(tab);
    assert.equal((await dataset(tab)).colour, 'taxon');
    assert.match(await tab.textContent('#legend .title'), /^Colour by genus$/);
    assert.equal(await tab.inputValue('#colour-rank'), 'g');
  });
});

test('grouped by a rank, the circles lie in circles of their taxa nested as the lineages nest, zoomed into as circles', async () => {
  const { page } = taxa();
  await withpage(page, async (tab) => {
    const plain = Number((await dataset(tab)).nodes);
    await tab.selectOption('#group', { label: 'phylum' });
    await grouped(tab, 'phylum');
    assert.equal(await hash(tab), '#group=phylum');
    assert.equal(await tab.textContent('#announce'), 'Grouped by phylum: 15 groups');
    // Bacteria, its 13 phyla, and the unassigned.
    assert.equal(Number((await dataset(tab)).nodes), plain + 15);
    const [bacteria, firmicutes, one, three, four, five] = await Promise.all(
      ['d:Bacteria', FIRMICUTES, '1', '3', '4', '5'].map((name) => locate(tab, name)),
    );
    for (const circle of [one, three]) assert.ok(inside(circle, firmicutes), JSON.stringify([circle, firmicutes]));
    assert.ok(inside(firmicutes, bacteria));
    assert.ok(inside(four, bacteria) && !inside(four, firmicutes));
    assert.ok(!inside(five, bacteria));
    // The keyboard moves between the groups, and zooms into one as into a circle.
    await tab.focus('#view');
    await tab.keyboard.press('ArrowRight');
    assert.equal(await tab.textContent('#announce'), 'Bacteria (domain): 15 circles, 94.0% of all reads');
    await tab.keyboard.press('Enter');
    await focused(tab, 'taxon Bacteria (domain)');
    assert.equal(await hash(tab), '#group=phylum&taxon=d:Bacteria');
    // A click inside a group of the focus zooms into it.
    const spot = await locate(tab, FIRMICUTES);
    await tab.mouse.click(spot.x, spot.y);
    await focused(tab, 'taxon Firmicutes (phylum)');
    assert.equal(await hash(tab), `#group=phylum&taxon=${FIRMICUTES}`);
    assert.equal(await tab.textContent('#focus'), 'All 16 circles › Bacteria (domain) › Firmicutes (phylum)');
    assert.equal(await tab.textContent('#details-body h3'), 'Firmicutes');
    assert.deepEqual(await facts(tab), [
      ['Rank', 'phylum'], ['Circles', '3'], ['Members', '5'], ['Reads', '145'], ['Share of all reads', '57.8%'],
    ]);
    assert.deepEqual(await lineage(tab), ['Bacteria', 'Firmicutes']);
    await tab.reload();
    await tab.waitForSelector('#view[data-ready="true"]');
    await focused(tab, 'taxon Firmicutes (phylum)');
    assert.equal((await dataset(tab)).group, 'phylum');

    // By genus the groups go down to the genera, a circle of a phylum alone staying in its phylum.
    await tab.selectOption('#group', { label: 'genus' });
    await grouped(tab, 'genus');
    assert.equal((await dataset(tab)).focus, 'taxon Firmicutes (phylum)');
    const [genus, bacilli, circle3, circle1] = await Promise.all(
      [GENUS, `${FIRMICUTES},c:Bacilli`, '3', '1'].map((name) => locate(tab, name)),
    );
    assert.ok(inside(circle1, genus) && inside(genus, bacilli));
    assert.ok(!inside(circle3, bacilli));
    // Back: phylum, then no grouping; an address names the group to zoom into.
    await tab.goBack();
    await grouped(tab, 'phylum');
    await tab.goBack();
    await grouped(tab, 'phylum');
    await focused(tab, 'taxon Bacteria (domain)');
    await tab.goBack();
    await grouped(tab, 'phylum');
    await focused(tab, 'root');
    await tab.goBack();
    await grouped(tab, '');
    assert.equal(Number((await dataset(tab)).nodes), plain);
    for (const [address, group, focus] of [
      [`group=genus&taxon=${GENUS}`, 'genus', 'taxon Lactobacillus (genus)'],
      ['group=class&taxon=unassigned', 'class', 'taxon unassigned'],
      ['group=species&taxon=d:Bacteria', '', 'root'],
      ['group=phylum&circle=3', 'phylum', 'circle #3'],
    ]) {
      await tab.evaluate((h) => {
        location.hash = h;
      }, address);
      await grouped(tab, group);
      await focused(tab, focus);
    }
    // The downloads say how the circles are coloured and grouped.
    const [svg] = await Promise.all([tab.waitForEvent('download'), tab.click('#download-svg')]);
    assert.equal(svg.suggestedFilename(), 'taxa-phylum-by-phylum.svg');
    assert.match(readFileSync(await svg.path(), 'utf8'), /<title>taxa\.json · coloured by phylum · grouped by phylum<\/title>/);
  });
});

test('a search for a taxon finds its group and every circle of it', async () => {
  const { page } = taxa();
  await withpage(page, async (tab) => {
    const search = async (query) => {
      await tab.fill('#search', query);
      await tab.press('#search', 'Enter');
      await still(tab);
      return { matches: Number((await dataset(tab)).matches), status: await tab.textContent('#search-status'), focus: (await dataset(tab)).focus };
    };
    assert.deepEqual(await search('lactobacillus'), { matches: 2, status: '1 of 2', focus: 'circle #1' });
    assert.deepEqual(await search('Firmicutes'), { matches: 3, status: '1 of 3', focus: 'circle #1' });
    // A taxon's name whole: "Bacillus" is none, though labels are found by any part.
    assert.deepEqual(await search('Bacillus'), { matches: 0, status: 'no match', focus: 'circle #1' });
    await tab.selectOption('#group', { label: 'genus' });
    await grouped(tab, 'genus');
    assert.deepEqual(await search('Lactobacillus'), { matches: 3, status: '1 of 3', focus: 'taxon Lactobacillus (genus)' });
    await tab.press('#search', 'Enter');
    await focused(tab, 'circle #1');
    assert.equal(await tab.textContent('#search-status'), '2 of 3');
  });
});

test('with a sample shown, the groups are sized by its reads', async () => {
  const { page, reads } = taxa();
  await withpage(page, async (tab) => {
    await tab.selectOption('#group', { label: 'phylum' });
    await grouped(tab, 'phylum');
    await tab.selectOption('#sample', { label: 'gut' });
    await tab.waitForFunction(() => document.getElementById('view').dataset.sample === 'gut' && !document.getElementById('view').dataset.moving);
    assert.equal(await hash(tab), '#sample=gut&group=phylum');
    const [firmicutes, bacteroidetes, a1, b1] = await Promise.all([FIRMICUTES, 'd:Bacteria,p:Bacteroidetes', 'a1', 'b1'].map((name) => locate(tab, name)));
    assert.equal(bacteroidetes.r, 0);
    assert.ok(Math.abs(a1.r / b1.r - Math.sqrt(reads.a1.gut / reads.b1.gut)) < 0.01);
    assert.ok(inside(a1, firmicutes) && inside(b1, firmicutes));
    // Grouped otherwise, the sample stays.
    await tab.selectOption('#group', { label: 'genus' });
    await grouped(tab, 'genus');
    assert.equal(await hash(tab), '#sample=gut&group=genus');
    assert.equal((await locate(tab, 'd:Bacteria,p:Bacteroidetes,c:Bacteroidia,o:Bacteroidales,f:Bacteroidaceae,g:Bacteroides')).r, 0);
    assert.ok((await locate(tab, GENUS)).r > 0);
  });
});

test('a page without lineages has no taxonomy controls', async () => {
  const { page } = example();
  await withpage(page, async (tab) => {
    assert.ok(await tab.isHidden('#taxonomy'));
    assert.equal((await dataset(tab)).colour, 'depth');
    assert.equal(await tab.textContent('#list-head'), 'CircleMembersReads%');
    assert.equal(await tab.getAttribute('#search', 'placeholder'), 'Label, sequence or circle number');
  });
});
