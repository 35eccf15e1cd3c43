// The UC table's reader: skipucheader, then UcMemberParser on the chunks of
// the rest. Read as one chunk on one thread, as many small chunks on several
// threads, and from a FIFO (read in order), it must give the C and H records
// of a model written from circlepack-formats(5) (leading lines that begin with "#"
// passed over; a "\r" before the line end ignored; fields split at tabs;
// field 2 a whole number, the first word of field 9 the label; a first record
// that is no UC record, fewer than 9 fields or a cluster number that is no
// number an error naming the line),
// less those whose label holds an abundance that the count limit drops; and
// every C record as its cluster's centroid.
#include <cstdint>
#include <string>
#include <vector>

#include "circlepack/formats/ucreader.h"
#include "circlepack/io/chunkparse.h"
#include "models.h"
#include "support.h"

namespace {

using circlepack::fuzz::Reading;

// A record of the transcript; a centroid is marked.
std::string record(std::int64_t cluster, std::string_view label, bool centroid = false) {
  return (centroid ? "centroid " : "") + std::to_string(cluster) + " " + circlepack::fuzz::shown(label) + "\n";
}

// The model's records, or the line of its fault.
Reading model(std::string_view text, std::int32_t countlimit, const std::string& path) {
  circlepack::fuzz::UcModel uc = circlepack::fuzz::ucmodel(text, countlimit);
  if (uc.errorline != 0) return {false, path + ":" + std::to_string(uc.errorline) + ":"};
  std::string records;
  for (const circlepack::fuzz::UcRecord& member : uc.records) records += record(member.cluster, member.label);
  for (const circlepack::fuzz::UcRecord& centroid : uc.centroids) {
    records += record(centroid.cluster, centroid.label, true);
  }
  return {true, records};
}

Reading parse(const std::string& path, std::int32_t countlimit, const circlepack::ChunkPlan& plan) {
  return circlepack::fuzz::attempt([&] {
    circlepack::UcReader uc(path);
    circlepack::skipucheader(uc);
    std::vector<circlepack::UcMembers::Part> parts = circlepack::parsechunks<circlepack::UcMembers::Part>(
        plan, uc, circlepack::UcMemberParser(uc, countlimit, circlepack::AbundanceRule::kUnderscore));
    std::string records;
    for (const circlepack::UcMembers::Part& part : parts) {
      for (const circlepack::UcMembers::Member& member : part.members) {
        records += record(member.cluster, part.label(member));
      }
    }
    for (const circlepack::UcMembers::Part& part : parts) {
      for (const circlepack::UcMembers::Member& centroid : part.centroids) {
        records += record(centroid.cluster, part.label(centroid), true);
      }
    }
    return records;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const circlepack::fuzz::Scratch scratch;
  scratch.clear();
  std::string_view text = circlepack::fuzz::inputtext(data, size);
  if (circlepack::fuzz::compressedlike(text)) return 0;  // read decompressed: the harness compressed's
  const std::string path = scratch.write("reads.uc", text);
  const auto [countlimit, whole, small] = circlepack::fuzz::variationsof(size);

  Reading one = parse(path, countlimit, whole);
  Reading expected = model(text, countlimit, path);
  if (expected.ok) {
    circlepack::fuzz::expectsame(expected, one, "the reader returns the model's records");
  } else {
    circlepack::fuzz::expect(!one.ok && one.text.starts_with(expected.text),
                             "the reader fails at the model's line " + expected.text + " but gives " + one.text);
  }
  circlepack::fuzz::expectsame(one, parse(path, countlimit, small),
                               "many small chunks on several threads read as one chunk does");
  circlepack::fuzz::FifoInput fifo(path, std::string(text));
  circlepack::fuzz::expectsame(one, parse(path, countlimit, small), "chunks read in order read as one chunk does");
  return 0;
}
