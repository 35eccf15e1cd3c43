// Search by circle (its rank or its number in the clustered file), by label
// (any part, in any case) and by sequence (any part, in any case). Each list
// of texts is searched as one text, the texts joined by line feeds, which no
// query holds: a match is then found by one scan, and the member it lies in
// by its place.

// TEXTS joined, with where each begins; made at the first search.
function joined(texts, fold) {
  const starts = new Float64Array(texts.length + 1);
  let at = 0;
  texts.forEach((text, i) => {
    starts[i] = at;
    at += text.length + 1;
  });
  starts[texts.length] = at;
  return { text: fold(texts.join('\n')), starts };
}

// The index of the text that the place AT of a joined text lies in.
function textat(starts, at) {
  let low = 0;
  let high = starts.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

// Indices of the texts of INDEX that hold WANTED, in order, each once.
function find(index, wanted, found) {
  const { text, starts } = index;
  for (let at = text.indexOf(wanted); at >= 0; ) {
    const i = textat(starts, at);
    found.add(i);
    at = text.indexOf(wanted, starts[i + 1]);
  }
}

export class Search {
  // CIRCLENAMES: each circle's name; BYRANK: the circles by rank, from the
  // first; NAMES and LABELS (or null): each member's.
  constructor(circlenames, byrank, names, labels) {
    this.circlebyname = new Map(circlenames.map((name, i) => [String(name), i]));
    this.byrank = byrank;
    this.names = names;
    this.labels = labels;
    this.nameindex = null;
    this.labelindex = null;
  }

  // What QUERY finds: { circle (an index, or -1), members (indices, labels'
  // matches first, then sequences', in the document's order) }.
  run(query) {
    const found = new Set();
    if (this.labels) {
      this.labelindex ??= joined(this.labels, (text) => text.toLowerCase());
      find(this.labelindex, query.toLowerCase(), found);
    }
    this.nameindex ??= joined(this.names, (text) => text.toUpperCase());
    const bysequence = new Set();
    find(this.nameindex, query.toUpperCase(), bysequence);
    const members = [...found].sort((a, b) => a - b);
    for (const m of [...bysequence].sort((a, b) => a - b)) if (!found.has(m)) members.push(m);
    return { circle: this.circle(query), members };
  }

  // The circle that QUERY names, or -1: by its rank ("#1", "circle #1"),
  // else by its name, its number in the clustered file ("3340", "circle 3340").
  circle(query) {
    const named = /^(?:circle\s*)?(\S+)$/i.exec(query);
    if (!named) return -1;
    const name = named[1];
    const rank = /^#\d+$/.test(name) ? Number(name.slice(1)) : 0;
    if (rank >= 1 && rank <= this.byrank.length) return this.byrank[rank - 1];
    return this.circlebyname.get(name) ?? this.circlebyname.get(String(Number(name))) ?? -1;
  }
}
