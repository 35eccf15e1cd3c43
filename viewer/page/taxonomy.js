// The lineages of the circles' centroids and of the members (see data.js):
// the name that a circle's taxon gives it, the taxa of a rank that colour the
// circles and members, the groups of circles by the taxa of a rank (nested as
// the lineages nest), the circles and groups of a taxon that a search finds,
// and the lineage as the details show it.

// The ranks, top down: their letters in the lineages and their names.
const RANKS = [
  ['d', 'domain'],
  ['k', 'kingdom'],
  ['p', 'phylum'],
  ['c', 'class'],
  ['o', 'order'],
  ['f', 'family'],
  ['g', 'genus'],
  ['s', 'species'],
  ['t', 'strain'],
];
const RANK_NAMES = new Map(RANKS);
const RANK_LETTERS = new Map(RANKS.map(([letter, name]) => [name, letter]));
const PLACE = new Map(RANKS.map(([letter], at) => [letter, at]));
// The ranks to colour and group by.
const CHOSEN = 'dkpcofg';
// A circle named by a taxon of these ranks is named by the taxon alone; above
// them, the rank is said too: "Firmicutes (phylum)".
const NAMED_ALONE = 'gst';
// The colouring shows this many taxa, the most abundant, and the rest as one.
export const TOP_TAXA = 10;
// The key of the group of the circles whose centroids have no lineage.
const UNASSIGNED = 'unassigned';

export const rankname = (letter) => RANK_NAMES.get(letter);
// The letter of the rank named NAME, or null.
export const rankletter = (name) => RANK_LETTERS.get(name) ?? null;

// The taxonomy of the page's LINEAGES ({ all, circles, members }, see data.js),
// or null without: { lineages (each a list of { rank, name, confidence },
// top down), circles and members (each one's lineage by index), ranks (the
// letters of the ranks to colour and group by that the circles' lineages
// assign), rank (the one to colour by at first: phylum, else the first) }.
export function taxonomyof(lineages) {
  if (!lineages) return null;
  const all = lineages.all.map((flat) => {
    const entries = [];
    for (let at = 0; at + 2 < flat.length; at += 3) entries.push({ rank: flat[at], name: flat[at + 1], confidence: flat[at + 2] });
    return entries;
  });
  const circles = Int32Array.from(lineages.circles);
  const assigned = new Set();
  for (const index of new Set(circles)) for (const { rank } of all[index]) assigned.add(rank);
  const ranks = [...CHOSEN].filter((letter) => assigned.has(letter));
  return {
    lineages: all,
    circles,
    members: Int32Array.from(lineages.members),
    ranks,
    rank: ranks.includes('p') ? 'p' : ranks[0] ?? null,
    classes: new Map(), // colourings by rank, made when first asked for
    groupings: new Map(), // groupings by rank, likewise
  };
}

export const circlelineage = (taxonomy, c) => taxonomy.lineages[taxonomy.circles[c]];
export const memberlineage = (taxonomy, m) => taxonomy.lineages[taxonomy.members[m]];

// What LINEAGE names: its lowest rank's taxon, with the rank above genus
// ("Lactobacillus", "Firmicutes (phylum)"); null when it assigns none.
export function taxonname(lineage) {
  const last = lineage[lineage.length - 1];
  if (!last) return null;
  return NAMED_ALONE.includes(last.rank) ? last.name : `${last.name} (${rankname(last.rank)})`;
}

// The name of LINEAGE's taxon of rank RANK, or null.
const nameat = (lineage, rank) => lineage.find((entry) => entry.rank === rank)?.name ?? null;

// The colouring by the taxa of RANK: { circle(c), member(m) } the class of a
// circle (by its centroid's lineage) and of a member (by its own): 0 ..
// taxa.length - 1 for the most abundant taxa, by the reads of the circles
// (CIRCLEVALUE) they name, then OTHER for the rest and UNASSIGNED where the
// lineage assigns no taxon of RANK; taxa (their names), others (how many the
// rest are), unassigned (whether any circle or member is), rank (its name).
export function taxonclasses(taxonomy, rank, circlevalue) {
  const known = taxonomy.classes.get(rank);
  if (known) return known;
  const names = taxonomy.lineages.map((lineage) => nameat(lineage, rank));
  const reads = new Map();
  taxonomy.circles.forEach((index, c) => {
    if (names[index] !== null) reads.set(names[index], (reads.get(names[index]) ?? 0) + circlevalue[c]);
  });
  const order = [...reads].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  const taxa = order.slice(0, TOP_TAXA).map(([name]) => name);
  const place = new Map(taxa.map((name, k) => [name, k]));
  const other = taxa.length;
  const unassigned = taxa.length + 1;
  const classes = Uint8Array.from(names, (name) => (name === null ? unassigned : place.get(name) ?? other));
  const found = {
    circle: (c) => classes[taxonomy.circles[c]],
    member: (m) => classes[taxonomy.members[m]],
    taxa,
    others: order.length - taxa.length,
    unassigned: [taxonomy.circles, taxonomy.members].some((indices) => indices.some((index) => names[index] === null)),
    rank: rankname(rank),
  };
  taxonomy.classes.set(rank, found);
  return found;
}

// The groups of the circles by the taxa of RANK, each circle in the group of
// its centroid's lowest taxon down to RANK, each group in the group of the
// rank above it in the lineage, those of the top rank in the root; the
// circles whose centroids have no lineage in a group of their own. Parents
// come before their groups: { names, ranks (letters, empty for the
// unassigned), keys (the lineage down to the group, "d:Bacteria,p:Firmicutes",
// or "unassigned"), parent (each group's, -1 for the root), circlegroup (each
// circle's), bykey }.
export function grouping(taxonomy, rank) {
  const known = taxonomy.groupings.get(rank);
  if (known) return known;
  const groups = { names: [], ranks: [], keys: [], parent: [], bykey: new Map() };
  const add = (key, name, letter, parent) => {
    let g = groups.bykey.get(key);
    if (g === undefined) {
      g = groups.names.length;
      groups.names.push(name);
      groups.ranks.push(letter);
      groups.keys.push(key);
      groups.parent.push(parent);
      groups.bykey.set(key, g);
    }
    return g;
  };
  const last = PLACE.get(rank);
  const bylineage = new Map();
  const groupof = (index) => {
    let g = -1;
    let key = '';
    for (const entry of taxonomy.lineages[index]) {
      if (PLACE.get(entry.rank) > last) break;
      key = `${key}${key ? ',' : ''}${entry.rank}:${entry.name}`;
      g = add(key, entry.name, entry.rank, g);
    }
    return g >= 0 ? g : add(UNASSIGNED, UNASSIGNED, '', -1);
  };
  groups.circlegroup = Int32Array.from(taxonomy.circles, (index) => {
    if (!bylineage.has(index)) bylineage.set(index, groupof(index));
    return bylineage.get(index);
  });
  groups.parent = Int32Array.from(groups.parent);
  taxonomy.groupings.set(rank, groups);
  return groups;
}

// What the page calls group G of GROUPS.
export function groupname(groups, g) {
  return groups.ranks[g] ? `${groups.names[g]} (${rankname(groups.ranks[g])})` : 'unassigned';
}

const folded = (text) => text.toLowerCase();

// The circles whose centroids' lineages hold a taxon named QUERY (in any
// case), in the order of BYREADS.
export function circlesoftaxon(taxonomy, query, byreads) {
  const wanted = folded(query);
  const holds = taxonomy.lineages.map((lineage) => lineage.some((entry) => folded(entry.name) === wanted));
  return byreads.filter((c) => holds[taxonomy.circles[c]]);
}

// The groups of GROUPS named QUERY (in any case), in their order.
export function groupsnamed(groups, query) {
  const wanted = folded(query);
  return groups.names.flatMap((name, g) => (groups.ranks[g] && folded(name) === wanted ? [g] : []));
}

// LINEAGE in the details: under HEADING, each rank's name and taxon, with its
// confidence when known.
export function lineageblock(heading, lineage) {
  const block = document.createElement('div');
  block.className = 'lineage';
  const title = document.createElement('h4');
  title.textContent = heading;
  block.append(title);
  if (lineage.length === 0) {
    const none = document.createElement('p');
    none.textContent = 'no taxon assigned';
    block.append(none);
    return block;
  }
  const list = document.createElement('dl');
  for (const { rank, name, confidence } of lineage) {
    const term = document.createElement('dt');
    term.textContent = rankname(rank);
    const value = document.createElement('dd');
    value.textContent = confidence === null ? name : `${name} (${confidence.toFixed(2)})`;
    list.append(term, value);
  }
  block.append(list);
  return block;
}
