// The page's data unpacked by the page's own code (viewer/page/data.js, in
// Node.js, which has the browser's DecompressionStream) from the pages that
// circlepack-view writes: the lists hold the document and its labels as they
// were, whatever the names, sizes and leaves.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { unpack } from '../../viewer/page/data.js';

const here = dirname(fileURLToPath(import.meta.url));
const source = process.env.CIRCLEPACK_SOURCE_DIR ?? join(here, '..', '..');
const programs = process.env.CIRCLEPACK_PROGRAM_DIR ?? join(source, 'build', 'programs');
let work;

before(() => {
  work = mkdtempSync(join(tmpdir(), 'circlepack-pagedata-'));
});

after(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

// The lists of the page that circlepack-view writes of DOC (and LABELS, a labels file's text).
async function pagelists(doc, labels) {
  const path = join(work, 'd.json');
  writeFileSync(path, typeof doc === 'string' ? doc : JSON.stringify(doc));
  rmSync(join(work, 'd.labels.tsv'), { force: true });
  if (labels) writeFileSync(join(work, 'd.labels.tsv'), labels);
  execFileSync(join(programs, 'circlepack-view'), [path], { stdio: ['ignore', 'ignore', 'inherit'] });
  const page = readFileSync(`${path}.html`, 'utf8');
  const data = /<script type="text\/plain" id="circlepack-data">([^<]*)<\/script>/.exec(page);
  assert.ok(data, 'the page holds its data');
  return unpack(data[1]);
}

// The lists that DOC gives.
function expected(doc) {
  const circles = doc.children;
  const members = circles.flatMap((circle) => circle.children);
  const leaves = new Map();
  members.forEach((member, i) => {
    const own = member.children ?? [];
    if (own.length !== 1 || own[0].name !== member.name || own[0].size !== member.size) {
      leaves.set(i, own.map((leaf) => [leaf.name, leaf.size]));
    }
  });
  return {
    circles: circles.map((circle) => circle.name),
    counts: circles.map((circle) => circle.children.length),
    names: members.map((member) => member.name),
    sizes: members.map((member) => member.size),
    leaves,
  };
}

const member = (name, size) => ({ name, size, children: [{ name, size }] });

test('the lists hold every name, size and leaf of the document', async () => {
  const documents = [
    { name: 'k-mer', children: [] },
    {
      name: 'k-mer',
      children: [
        // Bases packed, bases of every length from 1 to 9, and names that are not bases alone.
        { name: '1', size: '99', children: ['A', 'CG', 'TTA', 'GATC', 'ACGTA', 'CCGGTT', 'TTTTTTA', 'GATTACAG', 'ACGTACGTA'].map((n, i) => member(n, i + 1)) },
        { name: '2', size: '0', children: [] },
        { name: 'third', size: '-1', colour: 'red', children: [member('acgt', 4), member('ACGN', 0), member('', 3), member('Ä<é>\n"\\', 2.5)] },
        {
          name: '4',
          children: [
            member('G', 18446744073709551615),
            { name: 'T', size: 1, children: [] },
            { name: 'TT', size: 2, children: [{ name: 'other', size: 2 }] },
            { name: 'CC', size: 3, children: [{ name: 'CC', size: 1 }, { name: 'CC', size: 2, children: [] }] },
          ],
        },
      ],
    },
  ];
  for (const doc of documents) {
    const lists = await pagelists(doc);
    const wanted = expected(doc);
    for (const key of ['circles', 'counts', 'names', 'sizes', 'leaves']) assert.deepEqual(lists[key], wanted[key], key);
    assert.equal(lists.labels, null);
    assert.equal(lists.centroids, null);
    assert.equal(lists.samples, null);
  }
});

test('the lists hold the labels of the document\'s circles and members', async () => {
  const doc = { name: 'k-mer', children: [{ name: '2', children: [member('ACGT', 3), member('ACGA', 1)] }, { name: '5', children: [member('GG', 2)] }] };
  const labels = 'circle\tcentroid\tlabel\tabundance\n1\tx\tx\t9\n2\ta\\tb\ta\\tb\t3\n2\ta\\tb\tc\\\\d\t1\n5\t\tg\\nh\t2\n';
  const lists = await pagelists(doc, labels);
  assert.deepEqual(lists.centroids, ['a\tb', '']);
  assert.deepEqual(lists.labels, ['a\tb', 'c\\d', 'g\nh']);
  assert.deepEqual(lists.names, ['ACGT', 'ACGA', 'GG']);
});

test('the lists hold each member\'s reads in each sample, the samples named once', async () => {
  const doc = { name: 'k-mer', children: [{ name: '2', children: [member('ACGT', 3), member('ACGA', 1)] }, { name: '5', children: [member('GG', 2)] }] };
  const labels = 'circle\tcentroid\tlabel\tabundance\tsamples\n2\ta\ta\t3\tgut=1;s\\\\1=2\n2\ta\tc\t1\tgut=1\n5\tg\tg\t2\tb=x=2\n';
  const { samples } = await pagelists(doc, labels);
  assert.deepEqual(samples.names, ['b=x', 'gut', 's\\1']);
  // Member by member: its samples (by name here) and reads.
  const bymember = Array.from({ length: 3 }, (_, m) =>
    Array.from({ length: samples.first[m + 1] - samples.first[m] }, (_, e) => `${samples.names[samples.sample[samples.first[m] + e]]}=${samples.reads[samples.first[m] + e]}`),
  );
  assert.deepEqual(bymember, [['gut=1', 's\\1=2'], ['gut=1'], ['b=x=2']]);
});
