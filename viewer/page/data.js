// The page's data, as circlepack-view writes it: base64 text of a compressed
// (deflate) packing of the document's lists. A JSON text, a NUL byte, then the
// bases of the members whose names are bases alone, two bits each (A 0, C 1,
// G 2, T 3, the first base in the lowest bits), each member's from a byte of
// its own. The JSON text holds "circles" (names), "members" (each circle's
// count), "names" (each member's: the length of its packed bases, or its name),
// "sizes", "leaves" (the members whose leaves are not one that repeats them:
// [member, name, size, ...]) and, with labels, "centroids" and "labels";
// with samples, "samples" (their names), "sampled" (each member's number of
// samples with reads), "sampleat" and "samplereads" (those samples by index
// and the reads in each, member after member); with lineages, "lineages" (the
// distinct ones, each [rank, name, confidence, ...] top down),
// "circlelineages" and "memberlineages" (each circle's centroid's and each
// member's, by index).

function frombase64(text) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Four letters for each byte of packed bases, as four bytes read at once.
const EXPANDED = (() => {
  const table = new Uint32Array(256);
  const letters = new Uint8Array(table.buffer);
  for (let byte = 0; byte < 256; ++byte) {
    for (let i = 0; i < 4; ++i) letters[4 * byte + i] = 'ACGT'.charCodeAt((byte >> (2 * i)) & 3);
  }
  return table;
})();

// The packed bases as one text, four letters a byte.
function basestext(packed) {
  const letters = new Uint32Array(packed.length);
  for (let i = 0; i < packed.length; ++i) letters[i] = EXPANDED[packed[i]];
  return new TextDecoder('latin1').decode(letters);
}

async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// Each member's reads in each sample of LISTS: { names, first, sample, reads },
// member m's entries at first[m] .. first[m + 1] - 1 of sample (the sample's
// index in names) and reads; null without samples.
function samplecounts(lists) {
  if (!lists.samples) return null;
  const first = new Int32Array(lists.sampled.length + 1);
  lists.sampled.forEach((count, m) => {
    first[m + 1] = first[m] + count;
  });
  return { names: lists.samples, first, sample: Int32Array.from(lists.sampleat), reads: Float64Array.from(lists.samplereads) };
}

// The lists of TEXT: { circles, counts, names, sizes, leaves, centroids,
// labels, samples, lineages }. leaves maps a member's index to its leaves
// ([name, size] pairs) when they are not the one leaf that repeats it;
// centroids and labels are null without labels, samples (see samplecounts)
// without samples, lineages ({ all, circles, members }) without lineages.
export async function unpack(text) {
  const packed = await inflate(frombase64(text.trim()));
  const end = packed.indexOf(0);
  const lists = JSON.parse(new TextDecoder().decode(packed.subarray(0, end)));
  const bases = basestext(packed.subarray(end + 1));
  let at = 0;
  const names = lists.names.map((entry) => {
    if (typeof entry === 'string') return entry;
    const name = bases.slice(at, at + entry);
    at += 4 * Math.ceil(entry / 4);
    return name;
  });
  const leaves = new Map();
  for (const [member, ...rest] of lists.leaves) {
    const own = [];
    for (let i = 0; i + 1 < rest.length; i += 2) own.push([rest[i], rest[i + 1]]);
    leaves.set(member, own);
  }
  return {
    circles: lists.circles,
    counts: lists.members,
    names,
    sizes: lists.sizes,
    leaves,
    centroids: lists.centroids ?? null,
    labels: lists.labels ?? null,
    samples: samplecounts(lists),
    lineages: lists.lineages ? { all: lists.lineages, circles: lists.circlelineages, members: lists.memberlineages } : null,
  };
}
