// The built-in clusterer on a FASTA file: on one thread and on four it must
// write the same UC table byte for byte, or fail alike and leave the earlier
// table as it was. The table must be the clustering of the file: each
// sequence of 32 bases or more once, as an S record (a new centroid) or an H
// record (a member, of a cluster announced before, naming its centroid, at
// 90% identity or more), and a C record for each cluster with its size.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "circlepack/cluster/clusterfasta.h"
#include "circlepack/formats/fastareader.h"
#include "models.h"
#include "support.h"

namespace {

using circlepack::fuzz::Reading;

constexpr std::string_view kEarlier = "the earlier table";

Reading clusterfile(const std::string& fastapath, const std::string& ucpath, unsigned threads) {
  return circlepack::fuzz::attempt([&] {
    circlepack::cluster::clusterfasta(
        {.fastapath = fastapath, .ucpath = ucpath, .clustering = {.threads = threads}, .program = "fuzz-cluster"});
    return circlepack::fuzz::readfile(ucpath);
  });
}

// The labels of the sequences that are clustered, with their lengths, sorted.
std::vector<std::string> clustered(const std::string& fastapath) {
  std::vector<std::string> labels;
  circlepack::FastaReader reader(fastapath);
  circlepack::FastaRecord record;
  while (reader.next(record)) {
    if (record.sequence.size() >= 32) {
      labels.push_back(std::string(record.header.substr(1)) + " " + std::to_string(record.sequence.size()));
    }
  }
  std::sort(labels.begin(), labels.end());
  return labels;
}

// A field of the table as a number; the run fails on anything else.
std::size_t number(std::string_view field) {
  std::size_t value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  circlepack::fuzz::expect(error == std::errc{} && end == field.data() + field.size(),
                           "a number in the table: " + circlepack::fuzz::shown(field));
  return value;
}

void checktable(const std::string& table, const std::vector<std::string>& expected) {
  std::vector<std::string_view> centroids;  // by cluster number
  std::map<std::size_t, std::size_t> sizes;
  std::vector<std::string> labels;
  std::size_t summaries = 0;
  std::vector<std::string_view> lines = circlepack::fuzz::split(table, '\n');
  circlepack::fuzz::expect(lines.back().empty(), "the table ends with a line feed");
  lines.pop_back();
  for (std::string_view line : lines) {
    const std::string record = circlepack::fuzz::shown(line);
    std::vector<std::string_view> fields = circlepack::fuzz::split(line, '\t');
    circlepack::fuzz::expect(fields.size() == 10, "every record has ten fields: " + record);
    std::size_t cluster = number(fields[1]);
    if (fields[0] == "C") {
      circlepack::fuzz::expect(cluster == summaries && cluster < centroids.size() && fields[8] == centroids[cluster] &&
                                   number(fields[2]) == sizes[cluster],
                               "a C record for each cluster in order, with its centroid and size: " + record);
      ++summaries;
      continue;
    }
    circlepack::fuzz::expect(summaries == 0, "C records come last: " + record);
    if (fields[0] == "S") {
      circlepack::fuzz::expect(cluster == centroids.size(), "clusters are numbered in order: " + record);
      centroids.push_back(fields[8]);
    } else {
      circlepack::fuzz::expect(fields[0] == "H" && cluster < centroids.size() && fields[9] == centroids[cluster] &&
                                   std::stod(std::string(fields[3])) >= 90.0,
                               "an H record names an earlier centroid and matches it at 90%: " + record);
    }
    ++sizes[cluster];
    labels.push_back(std::string(fields[8]) + " " + std::string(fields[2]));
  }
  circlepack::fuzz::expect(summaries == centroids.size(), "a C record for each cluster");
  std::sort(labels.begin(), labels.end());
  std::string found, wanted;
  for (const std::string& label : labels) found += label + "\n";
  for (const std::string& label : expected) wanted += label + "\n";
  circlepack::fuzz::expectsame(wanted, found, "each sequence of 32 bases or more is clustered once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const circlepack::fuzz::Scratch scratch;
  scratch.clear();
  const std::string_view text = circlepack::fuzz::inputtext(data, size);
  if (circlepack::fuzz::compressedlike(text)) return 0;  // read decompressed: the harness compressed's
  const std::string fastapath = scratch.write("reads.fa", text);
  const std::string ucpath = scratch.write("reads.uc", kEarlier);

  Reading one = clusterfile(fastapath, ucpath, 1);
  circlepack::fuzz::expectsame("reads.fa reads.uc", scratch.listing(), "the clusterer leaves no temporary file");
  if (one.ok) {
    checktable(one.text, clustered(fastapath));
  } else {
    circlepack::fuzz::expectsame(kEarlier, circlepack::fuzz::readfile(ucpath), "a failed run leaves the earlier table");
  }
  scratch.write("reads.uc", kEarlier);
  circlepack::fuzz::expectsame(one, clusterfile(fastapath, ucpath, 4), "four threads cluster as one does");
  return 0;
}
