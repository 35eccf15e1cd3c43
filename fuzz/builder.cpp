// The builder end to end: the input is a FASTA (or FASTQ) file and a UC table, split at
// the first NUL byte. The run that circlepack-uc makes (buildandconvert)
// must fail when the models of the two formats find a fault (and leave both
// earlier outputs as they were, with no temporary file), and otherwise write
// the clustered file that circlepack-formats(5) describes for them (a circle for each
// cluster with a member above the count limit, in ascending cluster number,
// its members in the table's order), its document (valid JSON, and byte for
// byte the one that circlepack-list makes of the clustered file, jsonconvert)
// and its labels file (a row for each member of the clustered file, with its
// circle, its cluster's first C record's label, its own label and abundance,
// labels escaped). Built again from many small chunks on several threads, the
// outputs must be the same bytes (or the error the same).
#include "circlepack/builder.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "circlepack/formats/labelsfile.h"
#include "circlepack/jsonconvert.h"
#include "models.h"
#include "support.h"

namespace {

using circlepack::fuzz::Reading;

constexpr std::string_view kEarlier = "the earlier output";

// The outputs as one text to compare.
std::string outputs(const std::string& clustered, const std::string& document, const std::string& labels) {
  return clustered + "\n--\n" + document + "\n--\n" + labels;
}

// A label as the labels file holds it.
std::string escaped(std::string_view label) {
  std::string text;
  for (char c : label) text += c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
  return text;
}

struct Expected {
  std::string clustered;
  std::string labels;
};

// The clustered file and the labels file of the inputs, by the models; none
// when one has a fault.
std::optional<Expected> expectedoutputs(std::string_view fastatext, std::string_view uctext, std::int32_t countlimit) {
  circlepack::fuzz::FastaModel fasta = circlepack::fuzz::fastamodel(fastatext);
  circlepack::fuzz::KeptModel kept = circlepack::fuzz::keptmodel(fasta.entries, countlimit);
  circlepack::fuzz::UcModel uc = circlepack::fuzz::ucmodel(uctext, countlimit);
  if (fasta.errorline != 0 || kept.errorline != 0 || uc.errorline != 0) return std::nullopt;
  std::map<std::int64_t, std::vector<const circlepack::fuzz::UcRecord*>> circles;
  for (const circlepack::fuzz::UcRecord& record : uc.records) {
    if (kept.entries.contains(record.label)) circles[record.cluster].push_back(&record);
  }
  std::map<std::int64_t, std::string> centroids;
  for (const circlepack::fuzz::UcRecord& centroid : uc.centroids)
    centroids.try_emplace(centroid.cluster, centroid.label);
  Expected expected{"", "circle\tcentroid\tlabel\tabundance\n"};
  std::size_t number = 0;
  for (const auto& [cluster, members] : circles) {
    expected.clustered += "circle " + std::to_string(++number) + "\n";
    for (const circlepack::fuzz::UcRecord* member : members) {
      const circlepack::fuzz::KeptEntry& entry = kept.entries.at(member->label);
      expected.clustered += entry.sequence + " " + std::to_string(entry.abundance) + "\n";
      expected.labels += std::to_string(number) + "\t" + escaped(centroids[cluster]) + "\t" + escaped(member->label) +
                         "\t" + std::to_string(entry.abundance) + "\n";
    }
  }
  return expected;
}

// The outputs of buildclustered by PLAN.
Reading build(const circlepack::fuzz::Scratch& scratch, const circlepack::BuildRequest& request,
              const circlepack::ChunkPlan& plan) {
  return circlepack::fuzz::attempt([&] {
    circlepack::FastaReader fasta(request.fastapath);
    circlepack::UcReader uc(request.ucpath);
    circlepack::skipucheader(uc);
    std::string clusteredpath = scratch.path("chunked");
    {
      circlepack::OutputFile clustered(clusteredpath);
      circlepack::OutputFile document(clusteredpath + ".json");
      circlepack::OutputFile labels(circlepack::labelspath(clusteredpath));
      circlepack::buildclustered(fasta, uc, request.countlimit, request.ignorelimit, {clustered, document, labels},
                                 plan);
      clustered.commit();
      document.commit();
      labels.commit();
    }
    return outputs(circlepack::fuzz::readfile(clusteredpath), circlepack::fuzz::readfile(clusteredpath + ".json"),
                   circlepack::fuzz::readfile(circlepack::labelspath(clusteredpath)));
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const circlepack::fuzz::Scratch scratch;
  scratch.clear();
  std::string_view text = circlepack::fuzz::inputtext(data, size);
  std::size_t split = std::min(text.find('\0'), text.size());
  std::string_view fastatext = text.substr(0, split);
  std::string_view uctext = text.substr(std::min(split + 1, text.size()));
  if (circlepack::fuzz::compressedlike(fastatext) || circlepack::fuzz::compressedlike(uctext)) return 0;
  circlepack::BuildRequest request;
  request.fastapath = scratch.write("reads.fa", fastatext);
  request.ucpath = scratch.write("reads.uc", uctext);
  request.clusteredpath = scratch.write("clusters", kEarlier);
  scratch.write("clusters.json", kEarlier);
  scratch.write("clusters.labels.tsv", kEarlier);
  // The ignore limit, like the count limit, follows from the input's size.
  const circlepack::fuzz::Variations variations = circlepack::fuzz::variationsof(size);
  request.countlimit = variations.countlimit;
  request.ignorelimit = static_cast<std::int32_t>(size / 3 % 3) - 1;

  Reading run = circlepack::fuzz::attempt([&] {
    circlepack::buildandconvert(request);
    return std::string();
  });
  circlepack::fuzz::expectsame("clusters clusters.json clusters.labels.tsv reads.fa reads.uc", scratch.listing(),
                               "the run leaves its inputs and outputs, and no temporary file");
  std::string clustered = circlepack::fuzz::readfile(request.clusteredpath);
  std::string document = circlepack::fuzz::readfile(request.clusteredpath + ".json");
  std::string labels = circlepack::fuzz::readfile(circlepack::labelspath(request.clusteredpath));
  std::optional<Expected> expected = expectedoutputs(fastatext, uctext, request.countlimit);
  circlepack::fuzz::expect(expected.has_value() == run.ok,
                           "the run fails exactly when the models find a fault in an input: " +
                               (run.ok ? std::string("it wrote its outputs") : run.text));
  if (!run.ok) {
    circlepack::fuzz::expectsame(kEarlier, clustered, "a failed run leaves the earlier clustered file");
    circlepack::fuzz::expectsame(kEarlier, document, "a failed run leaves the earlier document");
    circlepack::fuzz::expectsame(kEarlier, labels, "a failed run leaves the earlier labels file");
  } else {
    circlepack::fuzz::expectsame(expected->clustered, clustered, "the clustered file holds the circles of the inputs");
    circlepack::fuzz::expectsame(expected->labels, labels, "the labels file names the members of the circles");
    circlepack::fuzz::expect(nlohmann::json::accept(document), "the document is JSON");
    const std::string listed = scratch.write("listed", clustered);
    Reading converted = circlepack::fuzz::attempt([&] {
      circlepack::jsonconvert(listed, request.ignorelimit);
      return circlepack::fuzz::readfile(listed + ".json");
    });
    circlepack::fuzz::expectsame(Reading{true, document}, converted,
                                 "the builder's document is circlepack-list's for its clustered file");
    run.text = outputs(clustered, document, labels);
  }
  circlepack::fuzz::expectsame(run, build(scratch, request, variations.small),
                               "many small chunks on several threads build what the run does");
  return 0;
}
