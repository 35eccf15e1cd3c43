// The page of circlepack-view on a large document, in headless Chromium:
// how long until the first draw, and how smooth a zoom is, against the same
// measured on the page of a document with no circles (what any page costs)
// and of a small document, in the same run. Also the time to write the page,
// against a plain copy of the document.
// Usage: bench/bench-view BUILD-FOLDER [MEMBERS] [REPEATS], which runs
// NODE_PATH=BUILD-FOLDER/viewer/node_modules node bench/bench-view.mjs (the same arguments)
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchbrowser, openpage } from '../viewer/browser.mjs';

const [build, membersarg = '50000', repeatsarg = '5'] = process.argv.slice(2);
if (!build) {
  console.error('usage: node bench/bench-view.mjs BUILD-FOLDER [MEMBERS] [REPEATS]');
  process.exit(2);
}
const MEMBERS = Number(membersarg);
const REPEATS = Number(repeatsarg);
const FIRST_DRAW_GOAL_MS = 2000;
const program = (name) => join(build, 'programs', name);

// Deterministic pseudo-random numbers, so that every run draws the same document.
let seed = 12345;
function random() {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return seed / 2 ** 32;
}
// Heavy-tailed whole numbers from 1 up to LIMIT: most circles are small, a few
// hold thousands of members; most abundances are low, a few very high.
const pareto = (shape, limit) => Math.min(limit, Math.floor(1 / (1 - random()) ** (1 / shape)));

function sequence(length) {
  let text = '';
  for (let i = 0; i < length; ++i) text += 'ACGT'[Math.floor(random() * 4)];
  return text;
}

// A clustered file of MEMBERS members, whose document circlepack-list writes.
function clusteredfile(path) {
  const lines = [];
  let circles = 0;
  for (let left = MEMBERS; left > 0; ) {
    const members = Math.min(left, pareto(1.1, 5000));
    lines.push(`circle ${++circles}`);
    for (let i = 0; i < members; ++i) lines.push(`${sequence(170 + Math.floor(random() * 40))} ${pareto(0.8, 1000000)}`);
    left -= members;
  }
  writeFileSync(path, `${lines.join('\n')}\n`);
  return circles;
}

function seconds(command, args) {
  const begun = process.hrtime.bigint();
  execFileSync(command, args, { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - begun) / 1e9;
}

const best = (values) => Math.min(...values);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const repeat = (times, measure) => Array.from({ length: times }, measure);
const megabytes = (path) => (statSync(path).size / 1e6).toFixed(1);
const ms = (value) => `${value.toFixed(0)} ms`;

// Milliseconds since the page began to load until its first draw, with the
// page's own split into parsing, layout and drawing; and until the frame after
// the one that shows it has begun (an upper bound: playwright's round trips
// to see that the page is ready come before it).
async function firstdraw(context, page) {
  const opened = await openpage(context, page);
  const shownMs = await opened.page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())))),
  );
  const timings = { ...(await opened.page.evaluate(() => window.circlepack.timings)), shownMs };
  if (opened.problems.length > 0) throw new Error(`${page}: ${opened.problems.join('; ')}`);
  await opened.page.close();
  return timings;
}

// Frames the browser shows while the page zooms into circle NAME: their
// count and the longest gap between two of them.
async function zoomframes(context, page, name) {
  const { page: tab } = await openpage(context, page);
  const target = await tab.evaluate((circle) => window.circlepack.locate(circle), name);
  const recording = tab.evaluate(
    (duration) =>
      new Promise((resolve) => {
        const stamps = [];
        const begun = performance.now();
        const tick = (now) => {
          stamps.push(now);
          if (now - begun < duration) requestAnimationFrame(tick);
          else resolve(stamps);
        };
        requestAnimationFrame(tick);
      }),
    900,
  );
  await tab.mouse.click(target.x, target.y);
  const stamps = await recording;
  await tab.waitForSelector('#view:not([data-moving])');
  await tab.close();
  const gaps = stamps.slice(1).map((stamp, i) => stamp - stamps[i]);
  return { frames: stamps.length, longest: Math.max(...gaps) };
}

// The name of the circle with the largest total, the largest on the screen.
function largestcircle(doc) {
  const total = (circle) => circle.children.reduce((sum, member) => sum + member.size, 0);
  return doc.children.reduce((largest, circle) => (total(circle) > total(largest) ? circle : largest)).name;
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'bench-view-'));
  const browser = await launchbrowser();
  try {
    const large = join(work, 'large.txt');
    const circles = clusteredfile(large);
    execFileSync(program('circlepack-list'), [large, '1'], { stdio: 'ignore' });
    const largedoc = `${large}.json`;
    const empty = join(work, 'empty.json');
    writeFileSync(empty, '{"name": "k-mer", "children": []}');
    const small = join(work, 'small.txt');
    copyFileSync(new URL('../examples/clusters.txt', import.meta.url), small);
    execFileSync(program('circlepack-list'), [small, '2', '1'], { stdio: 'ignore' });

    const copy = best(repeat(REPEATS, () => seconds('cp', [largedoc, join(work, 'copy.json')])));
    const write = best(repeat(REPEATS, () => seconds(program('circlepack-view'), [largedoc])));
    execFileSync(program('circlepack-view'), [empty]);
    execFileSync(program('circlepack-view'), [`${small}.json`]);
    const largeparsed = JSON.parse(readFileSync(largedoc, 'utf8'));
    const smallparsed = JSON.parse(readFileSync(`${small}.json`, 'utf8'));
    const members = largeparsed.children.reduce((sum, circle) => sum + circle.children.length, 0);

    const measured = { large: [], empty: [] };
    for (let i = 0; i < REPEATS; ++i) {
      measured.large.push(await firstdraw(browser.context, `${largedoc}.html`));
      measured.empty.push(await firstdraw(browser.context, `${empty}.html`));
    }
    const part = (runs, key) => median(runs.map((run) => run[key]));
    const largefirst = part(measured.large, 'firstDrawMs');
    const emptyfirst = part(measured.empty, 'firstDrawMs');
    const zoomlarge = await zoomframes(browser.context, `${largedoc}.html`, largestcircle(largeparsed));
    const zoomsmall = await zoomframes(browser.context, `${small}.json.html`, largestcircle(smallparsed));

    console.log(
      `circlepack-view: ${members} members (${2 * members} member and leaf nodes) in ${circles} circles; ` +
        `document ${megabytes(largedoc)} MB, page ${megabytes(`${largedoc}.html`)} MB; ` +
        `best (writing) or median (browser) of ${REPEATS}`,
    );
    console.log(`  writing the page:            ${write.toFixed(3)} s`);
    console.log(`  copying the document (cp):   ${copy.toFixed(3)} s`);
    console.log(`  ratio writing / copying:     ${(write / copy).toFixed(1)}`);
    console.log(
      `  first draw, large document:  ${ms(largefirst)} after the page began to load ` +
        `(parse ${ms(part(measured.large, 'parseMs'))}, layout ${ms(part(measured.large, 'layoutMs'))}, ` +
        `draw ${ms(part(measured.large, 'drawMs'))}; goal: within ${FIRST_DRAW_GOAL_MS} ms: ` +
        `${largefirst <= FIRST_DRAW_GOAL_MS ? 'met' : 'MISSED'})`,
    );
    console.log(`  on screen, large document:   by ${ms(part(measured.large, 'shownMs'))}`);
    console.log(`  first draw, empty document:  ${ms(emptyfirst)}`);
    console.log(`  ratio large / empty:         ${(largefirst / emptyfirst).toFixed(1)}`);
    console.log(
      `  zoom into the largest circle: large document ${zoomlarge.frames} frames in 900 ms, longest gap ` +
        `${ms(zoomlarge.longest)}; small document ${zoomsmall.frames} frames, longest gap ${ms(zoomsmall.longest)}`,
    );
    console.log(`  ratio of longest gaps large / small: ${(zoomlarge.longest / zoomsmall.longest).toFixed(1)}`);
  } finally {
    await browser.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
