// The page of circlepack-view on large documents, in headless Chromium, in
// one run: for documents of 50,000 and 200,000 members and of a million
// members in 100,000 circles (with their labels files) the page's size
// against the document's, the time until the first draw, and how smooth
// zooms are (a click's and the wheel's) and how soon the page finds what the
// pointer is on, against the same measured on the page of a document with no
// circles (what any page costs) and of the small example, in the same run.
// Also the time to write the page, against a plain copy of the document, and
// its peak memory against the document's size; and on the first size with
// its members' reads in several samples, the time a change of sample takes
// to lay the sample out and draw the first frame of the change, against the
// page's own first layout; and on the first size with the lineages of the
// circles' centroids and of the members, the first draw grouped by genus
// against the first draw of the same page not grouped.
// Usage: bench/bench-view BUILD-FOLDER [MEMBERS[/CIRCLES],...] [REPEATS], which runs
// NODE_PATH=BUILD-FOLDER/viewer/node_modules node bench/bench-view.mjs (the same arguments)
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, copyFileSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchbrowser, openpage } from '../viewer/browser.mjs';

const [build, membersarg = '50000,200000,1000000/100000', repeatsarg = '5'] = process.argv.slice(2);
if (!build) {
  console.error('usage: node bench/bench-view.mjs BUILD-FOLDER [MEMBERS[/CIRCLES],...] [REPEATS]');
  process.exit(2);
}
// Each size: { members, circles } (circles 0: as many as the heavy tail makes).
const SIZES = membersarg.split(',').map((size) => {
  const [members, circles = 0] = size.split('/').map(Number);
  return { members, circles };
});
const REPEATS = Number(repeatsarg);
// The goals: the first draw by the number of members, the rest for the first size.
const FIRST_DRAW_GOAL_MS = { 50000: 1000, 200000: 2000, 1000000: 3000 };
// From a million members on: writing the page within 3 s and 3 times the
// document's size in memory, and zoom and hover within a frame, as at the
// first size.
const MILLION = 1000000;
const WRITE_GOAL_S = 3;
const MEMORY_GOAL_RATIO = 3;
const HOVER_GOAL_MS = 16;
const PAGE_RATIO_GOAL = 0.25;
const FRAME_MEDIAN_GOAL_MS = 17;
const FRAME_P95_GOAL_MS = 33;
const SAMPLE_COUNT = 8;
const SWITCH_GOAL_MS = 300;
const GROUPED_FIRST_DRAW_GOAL_MS = 1000;
const program = (name) => join(build, 'programs', name);

// Deterministic pseudo-random numbers, so that every run draws the same
// documents (each begins the sequence anew).
const SEED = 12345;
let seed = SEED;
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

// A member's ABUNDANCE shared among some of SAMPLES samples ("sample1" ...),
// as the labels file's samples column says it; NEXT gives the random numbers
// (apart from the document's, which stays the same with samples or without).
function samplesfield(abundance, samples, next) {
  const chosen = Array.from({ length: samples }, (_, s) => s).filter(() => next() < 0.6);
  if (chosen.length === 0) chosen.push(Math.floor(next() * samples));
  chosen.length = Math.min(chosen.length, abundance);
  const weights = chosen.map(() => 0.05 + next());
  const whole = weights.reduce((sum, weight) => sum + weight, 0);
  const counts = weights.map((weight) => 1 + Math.floor(((abundance - chosen.length) * weight) / whole));
  counts[0] += abundance - counts.reduce((sum, count) => sum + count, 0);
  return chosen.map((s, i) => `sample${s + 1}=${counts[i]}`).join(';');
}

// A file written a line at a time, many lines a write: a document of a
// million members is more text than one string may hold.
class LineFile {
  constructor(path) {
    this.file = openSync(path, 'w');
    this.lines = [];
  }
  push(line) {
    this.lines.push(line);
    if (this.lines.length >= 10000) this.flush();
  }
  flush() {
    writeSync(this.file, `${this.lines.join('\n')}\n`);
    this.lines = [];
  }
  close() {
    if (this.lines.length > 0) this.flush();
    closeSync(this.file);
  }
}

// The ranks of the generated lineages, how many taxa each taxon of the rank
// above holds: 12 phyla of 3 classes of 2 orders of 2 families of 3 genera.
const TAXA_BELOW = [['d', 1], ['p', 12], ['c', 3], ['o', 2], ['f', 2], ['g', 3]];

// A lineage of a circle's centroid as a classifier writes it, the ranks
// above its cutoff with their confidences: of a genus drawn heavy-tailed,
// down to the genus mostly, a few only to a rank above, a few unclassified.
// NEXT gives the random numbers.
function centroidlineage(next) {
  if (next() < 0.05) return [];
  const depth = next() < 0.7 ? TAXA_BELOW.length : 2 + Math.floor(next() * (TAXA_BELOW.length - 2));
  let taxon = Math.min(432, Math.floor(1 / (1 - next()) ** (1 / 0.7))) - 1;
  const entries = [];
  for (let at = TAXA_BELOW.length - 1; at >= 0; --at) {
    entries.unshift([TAXA_BELOW[at][0], taxon]);
    taxon = Math.floor(taxon / TAXA_BELOW[at][1]);
  }
  return entries.slice(0, depth).map(([rank, index]) => [rank, `${rank.toUpperCase()}axon${index}`]);
}

// LINEAGE written with confidences drawn by NEXT, each rank's no higher than the one above.
function lineagetext(lineage, next) {
  let confidence = 1;
  return lineage
    .map(([rank, name]) => {
      confidence = Math.max(0.8, confidence - next() * 0.05);
      return `${rank}:${name}(${confidence.toFixed(2)})`;
    })
    .join(',');
}

// A clustered file of MEMBERS members, whose document circlepack-list writes,
// and its labels file as circlepack-uc would write it (labels "UniqN_SIZE",
// each circle's first member its centroid), with SAMPLES samples when not 0,
// and with the lineages of the centroids and the members when LINEAGES (a
// member's that of its centroid, with confidences of its own half the time);
// in about CIRCLES circles (1 to twice the mean members each) when not 0,
// else in circles of a heavy tail. Returns { circles, largest }: how many,
// and the name of the one with the most reads (the largest on the screen).
function clusteredfile(path, { members, circles: wanted = 0 }, samples = 0, lineages = false) {
  seed = SEED;
  let sampleseed = SEED + 1;
  const nextsample = () => {
    sampleseed = (Math.imul(sampleseed, 1103515245) + 12345) >>> 0;
    return sampleseed / 2 ** 32;
  };
  let lineageseed = SEED + 2;
  const nextlineage = () => {
    lineageseed = (Math.imul(lineageseed, 1103515245) + 12345) >>> 0;
    return lineageseed / 2 ** 32;
  };
  const lines = new LineFile(path);
  const rows = new LineFile(`${path}.labels.tsv`);
  rows.push(`circle\tcentroid\tlabel\tabundance${samples ? '\tsamples' : ''}${lineages ? '\tcentroidlineage\tlineage' : ''}`);
  let circles = 0;
  let label = 0;
  let largest = { name: '', reads: -1 };
  const drawn = () => (wanted ? 1 + Math.floor(random() * ((2 * members) / wanted - 1)) : pareto(1.1, 5000));
  for (let left = members; left > 0; ) {
    const count = Math.min(left, drawn());
    lines.push(`circle ${++circles}`);
    let centroid = '';
    let reads = 0;
    const lineage = lineages ? centroidlineage(nextlineage) : [];
    const circlelineage = lineagetext(lineage, nextlineage);
    for (let i = 0; i < count; ++i) {
      const bases = sequence(170 + Math.floor(random() * 40));
      const abundance = pareto(0.8, 1000000);
      reads += abundance;
      const name = `Uniq${++label}_${abundance}`;
      centroid ||= name;
      lines.push(`${bases} ${abundance}`);
      const field = samples ? `\t${samplesfield(abundance, samples, nextsample)}` : '';
      const own = lineages ? `\t${circlelineage}\t${i > 0 && nextlineage() < 0.5 ? lineagetext(lineage, nextlineage) : circlelineage}` : '';
      rows.push(`${circles}\t${centroid}\t${name}\t${abundance}${field}${own}`);
    }
    if (reads > largest.reads) largest = { name: String(circles), reads };
    left -= count;
  }
  lines.close();
  rows.close();
  return { circles, largest: largest.name };
}

// The seconds and the peak memory (bytes) of a run of COMMAND, as
// /usr/bin/time tells the memory.
function measured(command, args) {
  const begun = process.hrtime.bigint();
  const { stderr } = spawnSync('/usr/bin/time', ['-f', '%M', command, ...args], { encoding: 'utf8' });
  const seconds = Number(process.hrtime.bigint() - begun) / 1e9;
  return { seconds, bytes: Number(stderr.trim().split('\n').pop()) * 1024 };
}

function seconds(command, args) {
  const begun = process.hrtime.bigint();
  execFileSync(command, args, { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - begun) / 1e9;
}

const best = (values) => Math.min(...values);
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const percentile = (values, share) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * share))];
const repeat = (times, measure) => Array.from({ length: times }, measure);
const bytes = (path) => statSync(path).size;
const megabytes = (path) => (bytes(path) / 1e6).toFixed(1);
const ms = (value) => `${value.toFixed(0)} ms`;
const verdict = (met) => (met ? 'met' : 'MISSED');

// MEASURE (an async function) called TIMES, one after the other.
async function sequential(times, measure) {
  const results = [];
  for (let i = 0; i < times; ++i) results.push(await measure());
  return results;
}

// Milliseconds since the page began to load until its first draw, with the
// page's own split into unpacking, layout and drawing; and until the frame
// after the one that shows it has begun (an upper bound: playwright's round
// trips to see that the page is ready come before it).
async function firstdraw(context, page, hash = '') {
  const opened = await openpage(context, page, hash);
  const shownMs = await opened.page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())))),
  );
  const heapBytes = await opened.page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  const timings = { ...(await opened.page.evaluate(() => window.circlepack.timings)), shownMs, heapBytes };
  if (opened.problems.length > 0) throw new Error(`${page}: ${opened.problems.join('; ')}`);
  await opened.page.close();
  return timings;
}

// The gaps between the frames the browser shows while MOVE runs on TAB, for
// DURATION ms.
async function framegaps(tab, duration, move) {
  const recording = tab.evaluate(
    (length) =>
      new Promise((resolve) => {
        const stamps = [];
        const begun = performance.now();
        const tick = (now) => {
          stamps.push(now);
          if (now - begun < length) requestAnimationFrame(tick);
          else resolve(stamps);
        };
        requestAnimationFrame(tick);
      }),
    duration,
  );
  await move();
  const stamps = await recording;
  await tab.waitForSelector('#view:not([data-moving])');
  return stamps.slice(1).map((stamp, i) => stamp - stamps[i]);
}

// The frames of a click's zoom into circle NAME, and of a wheel zooming in
// and out around the pointer (a step every 16 ms, as a mouse's wheel turned
// briskly gives them).
async function zoomframes(context, page, name) {
  const { page: tab } = await openpage(context, page);
  const target = await tab.evaluate((circle) => window.circlepack.locate(circle), name);
  const click = await framegaps(tab, 900, () => tab.mouse.click(target.x, target.y));
  await tab.keyboard.press('Escape');
  await tab.waitForFunction(() => document.getElementById('view').dataset.focus === 'root');
  await tab.mouse.move(target.x, target.y);
  const wheel = await framegaps(tab, 900, async () => {
    for (let step = 0; step < 40; ++step) {
      await tab.mouse.wheel(0, step < 20 ? -60 : 60);
      await tab.waitForTimeout(16);
    }
  });
  await tab.close();
  return { click, wheel };
}

// The page's own time to find what is under the pointer and show it (see
// view.js: hoverMs), at 40 points spread over the whole picture's view.
async function hovertimes(context, page) {
  const { page: tab } = await openpage(context, page);
  const box = await tab.evaluate(() => {
    const bounds = document.getElementById('view').getBoundingClientRect();
    return { x: bounds.left, y: bounds.top, width: bounds.width, height: bounds.height };
  });
  const times = [];
  for (let step = 0; step < 40; ++step) {
    const spot = (share) => 0.15 + 0.7 * share;
    await tab.mouse.move(box.x + box.width * spot(((step * 7) % 40) / 40), box.y + box.height * spot(((step * 13) % 40) / 40));
    times.push(
      await tab.evaluate(
        () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(window.circlepack.timings.hoverMs)))),
      ),
    );
  }
  await tab.close();
  return times;
}

// Each sample of PAGE shown in turn, once each (so laid out for the first
// time), then all samples again: the page's timings of each change (see
// view.js: sampleMs until the change's first frame is drawn, sampleLayoutMs
// its layout), the frames of the first change, and the page's first layout.
async function sampleswitches(context, page, samples) {
  const { page: tab } = await openpage(context, page);
  const layoutMs = await tab.evaluate(() => window.circlepack.timings.layoutMs);
  const show = async (value, name) => {
    await tab.selectOption('#sample', value);
    await tab.waitForFunction((n) => {
      const view = document.getElementById('view');
      return view.dataset.sample === n && !view.dataset.moving;
    }, name);
    return tab.evaluate(() => ({ ...window.circlepack.timings }));
  };
  const changes = [];
  let frames = [];
  for (let s = 0; s < samples; ++s) {
    if (s === 0) frames = await framegaps(tab, 900, async () => changes.push(await show('0', 'sample1')));
    else changes.push(await show(String(s), `sample${s + 1}`));
  }
  const back = await show('', '');
  await tab.close();
  return { layoutMs, changes, back, frames };
}

function describeframes(gaps) {
  return `${gaps.length} frames, median ${ms(median(gaps))}, 95th percentile ${ms(percentile(gaps, 0.95))}, longest ${ms(Math.max(...gaps))}`;
}

// The name of the circle with the largest total, the largest on the screen.
function largestcircle(doc) {
  const total = (circle) => circle.children.reduce((sum, member) => sum + member.size, 0);
  return doc.children.reduce((largest, circle) => (total(circle) > total(largest) ? circle : largest)).name;
}

// The first draw of a page of MEMBERS members with lineages, grouped by
// genus from its address, against the same page's not grouped, in turns.
async function grouping(context, work, members) {
  const path = join(work, `taxa${members}.txt`);
  clusteredfile(path, { members }, 0, true);
  execFileSync(program('circlepack-list'), [path, '1'], { stdio: 'ignore' });
  execFileSync(program('circlepack-view'), [`${path}.json`]);
  const page = `${path}.json.html`;
  const plain = [];
  const grouped = [];
  for (let run = 0; run < REPEATS; ++run) {
    plain.push(await firstdraw(context, page));
    grouped.push(await firstdraw(context, page, '#group=genus'));
  }
  const part = (runs, key) => median(runs.map((timings) => timings[key]));
  const first = part(grouped, 'firstDrawMs');
  console.log(`${members} members with lineages: page ${megabytes(page)} MB`);
  console.log(`  first draw, not grouped:     ${ms(part(plain, 'firstDrawMs'))} (layout ${ms(part(plain, 'layoutMs'))})`);
  console.log(
    `  first draw, grouped by genus: ${ms(first)} (layout ${ms(part(grouped, 'layoutMs'))}, draw ` +
      `${ms(part(grouped, 'drawMs'))}; goal: within ${GROUPED_FIRST_DRAW_GOAL_MS} ms: ${verdict(first <= GROUPED_FIRST_DRAW_GOAL_MS)})`,
  );
  console.log(`  ratio grouped / not grouped: ${(first / part(plain, 'firstDrawMs')).toFixed(2)}`);
  rmSync(page);
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'bench-view-'));
  const browser = await launchbrowser();
  try {
    const empty = join(work, 'empty.json');
    writeFileSync(empty, '{"name": "k-mer", "children": []}');
    execFileSync(program('circlepack-view'), [empty]);
    const small = join(work, 'small.txt');
    copyFileSync(new URL('../examples/clusters.txt', import.meta.url), small);
    execFileSync(program('circlepack-list'), [small, '2', '1'], { stdio: 'ignore' });
    execFileSync(program('circlepack-view'), [`${small}.json`]);
    const emptyruns = await sequential(REPEATS, () => firstdraw(browser.context, `${empty}.html`));
    const emptyfirst = median(emptyruns.map((run) => run.firstDrawMs));
    const smallframes = await zoomframes(browser.context, `${small}.json.html`, largestcircle(JSON.parse(readFileSync(`${small}.json`, 'utf8'))));
    console.log(`circlepack-view in headless Chromium; best (writing) or median (browser) of ${REPEATS}`);
    console.log(`  first draw, empty document:  ${ms(emptyfirst)}`);
    console.log(`  small example: zoom by a click: ${describeframes(smallframes.click)}`);
    console.log(`  small example: zoom by the wheel: ${describeframes(smallframes.wheel)}`);
    const smallhovers = await hovertimes(browser.context, `${small}.json.html`);
    console.log(`  small example: hover: median ${median(smallhovers).toFixed(1)} ms`);

    for (const [index, size] of SIZES.entries()) {
      const { members } = size;
      const large = join(work, `large${members}.txt`);
      const { circles, largest } = clusteredfile(large, size);
      execFileSync(program('circlepack-list'), [large, '1'], { stdio: 'ignore' });
      const document = `${large}.json`;
      const copy = best(repeat(REPEATS, () => seconds('cp', [document, join(work, 'copy.json')])));
      const writes = repeat(REPEATS, () => measured(program('circlepack-view'), [document]));
      const write = best(writes.map((run) => run.seconds));
      const memory = Math.max(...writes.map((run) => run.bytes)) / bytes(document);
      const million = members >= MILLION;
      const page = `${document}.html`;
      const ratio = bytes(page) / bytes(document);
      const runs = await sequential(REPEATS, () => firstdraw(browser.context, page));
      const part = (key) => median(runs.map((run) => run[key]));
      const first = part('firstDrawMs');
      const goal = FIRST_DRAW_GOAL_MS[members];
      console.log(
        `${members} members in ${circles} circles, with labels: document ${megabytes(document)} MB, labels file ` +
          `${megabytes(`${large}.labels.tsv`)} MB, page ${megabytes(page)} MB`,
      );
      console.log(
        `  ratio page / document:       ${ratio.toFixed(3)}` +
          (index === 0 ? ` (goal: at most ${PAGE_RATIO_GOAL}: ${verdict(ratio <= PAGE_RATIO_GOAL)})` : ''),
      );
      console.log(
        `  writing the page:            ${write.toFixed(3)} s` +
          (million ? ` (goal: within ${WRITE_GOAL_S} s: ${verdict(write <= WRITE_GOAL_S)})` : ''),
      );
      console.log(`  copying the document (cp):   ${copy.toFixed(3)} s`);
      console.log(`  ratio writing / copying:     ${(write / copy).toFixed(1)}`);
      console.log(
        `  ratio peak memory / document: ${memory.toFixed(2)}` +
          (million ? ` (goal: at most ${MEMORY_GOAL_RATIO}: ${verdict(memory <= MEMORY_GOAL_RATIO)})` : ''),
      );
      console.log(
        `  first draw:                  ${ms(first)} after the page began to load (unpacking ${ms(part('unpackMs'))}, ` +
          `layout ${ms(part('layoutMs'))}, draw ${ms(part('drawMs'))}` +
          (goal ? `; goal: within ${goal} ms: ${verdict(first <= goal)})` : ')'),
      );
      console.log(`  on screen:                   by ${ms(part('shownMs'))}`);
      console.log(`  ratio first draw / empty:    ${(first / emptyfirst).toFixed(1)}`);
      console.log(`  the page's heap:             ${(part('heapBytes') / 1e6).toFixed(0)} MB once drawn`);
      if (index === 0 || million) {
        const frames = await zoomframes(browser.context, page, largest);
        for (const [kind, gaps] of Object.entries(frames)) {
          // Gaps come in whole frames (16.7 ms at 60 a second): the goals, as
          // the figures, in whole milliseconds.
          const met =
            Math.round(median(gaps)) <= FRAME_MEDIAN_GOAL_MS && Math.round(percentile(gaps, 0.95)) <= FRAME_P95_GOAL_MS;
          console.log(
            `  zoom by ${kind === 'click' ? 'a click' : 'the wheel'}: ${describeframes(gaps)} (goal: median within ` +
              `${FRAME_MEDIAN_GOAL_MS} ms, 95th percentile within ${FRAME_P95_GOAL_MS} ms: ${verdict(met)}); ` +
              `ratio of medians to the small example's: ${(median(gaps) / median(smallframes[kind])).toFixed(2)}`,
          );
        }
        const hovers = await hovertimes(browser.context, page);
        const slowest = Math.max(...hovers);
        console.log(
          `  hover:                       ${hovers.length} points, median ${median(hovers).toFixed(1)} ms, longest ` +
            `${slowest.toFixed(1)} ms to find what is under the pointer and show it (goal: within ${HOVER_GOAL_MS} ms: ` +
            `${verdict(slowest <= HOVER_GOAL_MS)}); ratio of medians to the small example's: ` +
            `${(median(hovers) / median(smallhovers)).toFixed(1)}`,
        );
      }
      if (index === 0 && !million) {
        const sampled = join(work, `sampled${members}.txt`);
        clusteredfile(sampled, size, SAMPLE_COUNT);
        execFileSync(program('circlepack-list'), [sampled, '1'], { stdio: 'ignore' });
        execFileSync(program('circlepack-view'), [`${sampled}.json`]);
        const runs = await sequential(REPEATS, () => sampleswitches(browser.context, `${sampled}.json.html`, SAMPLE_COUNT));
        const switches = runs.flatMap((run) => run.changes.map((change) => change.sampleMs));
        const layouts = runs.flatMap((run) => run.changes.map((change) => change.sampleLayoutMs));
        const firstlayout = median(runs.map((run) => run.layoutMs));
        const worst = Math.max(...switches);
        console.log(
          `${members} members in ${SAMPLE_COUNT} samples: page ${megabytes(`${sampled}.json.html`)} MB; ` +
            `each sample shown in turn, ${switches.length} changes`,
        );
        console.log(
          `  change of sample:            median ${ms(median(switches))}, longest ${ms(worst)} until its first frame ` +
            `(layout ${ms(median(layouts))}; goal: within ${SWITCH_GOAL_MS} ms: ${verdict(worst <= SWITCH_GOAL_MS)})`,
        );
        console.log(`  back to all samples:         ${ms(median(runs.map((run) => run.back.sampleMs)))} (laid out before)`);
        console.log(`  first layout of the page:    ${ms(firstlayout)}`);
        console.log(`  ratio change / first layout: ${(median(switches) / firstlayout).toFixed(2)}`);
        console.log(`  the change's frames:         ${describeframes(runs.flatMap((run) => run.frames))}`);
        await grouping(browser.context, work, members);
      }
      rmSync(page);
    }
  } finally {
    await browser.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
