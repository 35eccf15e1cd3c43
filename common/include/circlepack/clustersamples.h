// The OTU table of a clustering: each cluster's reads in each sample, from
// the UC table that the clusterer wrote, the samples taken from the sample
// table beside its input (or named) or else from each sequence's header, as
// vsearch takes them for its --otutabout and --biomout.
#pragma once

#include <optional>
#include <string>

#include "circlepack/formats/abundance.h"
#include "circlepack/formats/otutable.h"
#include "circlepack/formats/sampletable.h"

namespace circlepack {

struct ClusterSamples {
  std::string ucpath;  // where the UC table that the clusterer wrote can be read
  // The sample table of the clustered sequences; none: each sequence's
  // header names its sample (see headersample), and its abundance (read by
  // RULE, 1 when it carries none) is that sample's count.
  const SampleTable* samples = nullptr;
  AbundanceRule rule = AbundanceRule::kUnderscore;
  std::optional<std::string> relabel;  // the centroids' labels: PREFIX1, PREFIX2, ... in cluster order
};

// The counts of each cluster (its S and H records) in each sample, a row for
// each OTU ID (the centroid's label without its annotations, or its new
// label), in byte order of the OTU IDs, as vsearch writes them; clusters of
// one OTU ID are one row. An Error naming the sample table when a clustered
// sequence has no rows there, or rows that add up to another abundance than
// its header carries.
OtuCounts clustercounts(const ClusterSamples& request);

}  // namespace circlepack
