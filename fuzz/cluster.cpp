// The built-in clusterer on a FASTA file: on one thread and on four it must
// write the same UC table byte for byte, or fail alike and leave the earlier
// table as it was. The table must be the clustering of the file: each
// sequence of 32 bases or more once, as an S record (a new centroid) or an H
// record (a member, of a cluster announced before, naming its centroid, at
// 90% identity or more), and a C record for each cluster with its size.
#include "circlepack/cluster.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "circlepack/fastareader.h"
#include "support.h"

namespace {

using circlepack::fuzz::Reading;

constexpr std::string_view kEarlier = "the earlier table";

std::vector<std::string> split(std::string_view line, char separator) {
  std::vector<std::string> fields;
  for (std::size_t at; (at = line.find(separator)) != std::string_view::npos; line.remove_prefix(at + 1)) {
    fields.emplace_back(line.substr(0, at));
  }
  fields.emplace_back(line);
  return fields;
}

Reading clusterfile(const std::string& fastapath, const std::string& ucpath, unsigned threads) {
  return circlepack::fuzz::attempt([&] {
    circlepack::cluster::clusterfasta({fastapath, ucpath, circlepack::kDefaultIdentity, threads, "fuzz-cluster"});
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

void checktable(const std::string& table, const std::vector<std::string>& expected) {
  std::vector<std::string> centroids;  // by cluster number
  std::map<std::size_t, std::size_t> sizes;
  std::vector<std::string> labels;
  std::size_t summaries = 0;
  std::vector<std::string> lines = split(table, '\n');
  circlepack::fuzz::expect(lines.back().empty(), "the table ends with a line feed");
  lines.pop_back();
  for (const std::string& line : lines) {
    std::vector<std::string> fields = split(line, '\t');
    circlepack::fuzz::expect(fields.size() == 10, "every record has ten fields: " + circlepack::fuzz::shown(line));
    std::size_t cluster = std::stoul(fields[1]);
    if (fields[0] == "C") {
      circlepack::fuzz::expect(cluster == summaries && cluster < centroids.size() && fields[8] == centroids[cluster] &&
                                   std::stoul(fields[2]) == sizes[cluster],
                               "a C record for each cluster in order, with its centroid and size: " + line);
      ++summaries;
      continue;
    }
    circlepack::fuzz::expect(summaries == 0, "C records come last: " + line);
    if (fields[0] == "S") {
      circlepack::fuzz::expect(cluster == centroids.size(), "clusters are numbered in order: " + line);
      centroids.push_back(fields[8]);
    } else {
      circlepack::fuzz::expect(fields[0] == "H" && cluster < centroids.size() && fields[9] == centroids[cluster] &&
                                   std::stod(fields[3]) >= 90.0,
                               "an H record names an earlier centroid and matches it at 90%: " + line);
    }
    ++sizes[cluster];
    labels.push_back(fields[8] + " " + fields[2]);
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
  const std::string fastapath = scratch.write("reads.fa", circlepack::fuzz::inputtext(data, size));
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
