// The reads of the document's members in each sample (see data.js): one
// sample's reads of every member, the reads of a member or a circle in every
// sample, and each sample's whole.

// Each member's reads in sample S (by index) of SAMPLES, for MEMBERS members.
export function samplereads(samples, s, members) {
  const reads = new Float64Array(members);
  for (let m = 0; m < members; ++m) {
    for (let e = samples.first[m]; e < samples.first[m + 1]; ++e) {
      if (samples.sample[e] === s) reads[m] = samples.reads[e];
    }
  }
  return reads;
}

// The reads in every sample of the members FIRST .. LAST - 1 (a member, or
// the members of a circle), by sample.
export function readsbysample(samples, first, last) {
  const reads = new Float64Array(samples.names.length);
  for (let e = samples.first[first]; e < samples.first[last]; ++e) reads[samples.sample[e]] += samples.reads[e];
  return reads;
}

// Each sample's reads in the whole document.
export function sampletotals(samples) {
  return readsbysample(samples, 0, samples.first.length - 1);
}

// The index of the sample named NAME, or -1.
export function sampleindex(samples, name) {
  return samples && name !== null ? samples.names.indexOf(name) : -1;
}
