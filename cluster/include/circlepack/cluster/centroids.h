// The centroids of a clustering as a FASTA file, as vsearch's --centroids
// writes them: one entry for each cluster, in cluster order, its bases in
// lines of 80.
#pragma once

#include <cstdint>
#include <vector>

#include "circlepack/cluster/clusterfasta.h"
#include "circlepack/cluster/sequences.h"
#include "circlepack/io/textsink.h"

namespace circlepack::cluster {

// Writes the sequence CENTROIDS[c] of SEQUENCES (loaded with its letters) as
// the entry of cluster c, whose size is SIZES[c]. The header is the label,
// or with PARAMETERS.relabel the prefix and c + 1; with sizeout, its ";size="
// annotation (see withoutsizeannotation) gives way to ";size=SIZE" at its end.
// Masking with dust, the bases are in capitals but those of low-complexity
// stretches (see dust.h), in small letters; else as the file has them.
void writecentroids(TextSink& out, const SequenceSet& sequences, const std::vector<std::uint32_t>& centroids,
                    const std::vector<std::uint64_t>& sizes, const Parameters& parameters);

}  // namespace circlepack::cluster
