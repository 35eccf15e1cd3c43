// The tables of clusters × samples that the field's tools read next: the OTU
// table (tab-separated, as vsearch's --otutabout writes it) and the BIOM 1.0
// table (JSON, sparse, of whole numbers), written from the same counts.
//
//   #OTU ID	sam1F	sam2F
//   Uniq1	57	0
//   Uniq2	25	15
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/formats/lineage.h"
#include "circlepack/io/textsink.h"

namespace circlepack {

// The counts of each OTU (a row) in each sample (a column), held sparse.
struct OtuCounts {
  struct Count {
    std::uint32_t sample;
    std::int64_t count;  // above 0
  };
  std::vector<std::string> samples;  // the columns' names, in byte order
  std::vector<std::string> ids;      // the rows' OTU IDs
  std::vector<Count> counts;         // each row's counts, in ascending sample, one row after the other
  std::vector<std::size_t> ends;     // where each row's counts end in counts
  std::vector<Lineage> lineages{};   // each row's, when known (else none at all)
};

// The OTU ID of a centroid labelled LABEL: the label without its ";"
// annotations ("Uniq1;size=57" -> "Uniq1").
std::string_view otuid(std::string_view label);

// Where the OTU table and the BIOM file beside the clustered file at
// CLUSTEREDPATH go.
std::string otutablepath(const std::string& clusteredpath);
std::string biompath(const std::string& clusteredpath);

// The OTU table: "#OTU ID" and the samples' names, then a line for each row
// with its count in every sample.
void writeotutable(TextSink& out, const OtuCounts& counts);

// The BIOM 1.0 table of COUNTS (format "Biological Observation Matrix 1.0.0",
// as the format's own validator asks), its "id" ID. The rows' metadata is
// null, or with lineages {"taxonomy": ["d__Bacteria", "p__Firmicutes"]}, as
// QIIME 2 and phyloseq read it (a row without a lineage has an empty list). Its "date" is SOURCE_DATE_EPOCH
// when that is set (so that runs can be compared byte for byte), else now,
// in UTC.
void writebiom(TextSink& out, const OtuCounts& counts, std::string_view id);

}  // namespace circlepack
