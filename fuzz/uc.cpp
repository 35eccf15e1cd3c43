// The UC table's reader: skipucheader, then UcMemberParser on the chunks of
// the rest. Read as one chunk on one thread, as many small chunks on several
// threads, and from a FIFO (read in order), it must give the C and H records
// of a model written from the README (leading lines that begin with "#"
// passed over; a "\r" before the line end ignored; fields split at tabs;
// field 2 a whole number, the first word of field 9 the label; fewer than 9
// fields or a cluster number that is no number an error naming the line),
// less those whose label holds an abundance that the count limit drops.
#include <cstdint>
#include <string>
#include <vector>

#include "circlepack/abundance.h"
#include "circlepack/chunkparse.h"
#include "circlepack/ucreader.h"
#include "support.h"

namespace {

using circlepack::fuzz::Reading;

// A whole number in the signed 64-bit range, as the README asks of field 2.
bool wholenumber(std::string_view text) {
  bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  return text.size() < limit.size() || (text.size() == limit.size() && text <= limit);
}

std::string member(std::string_view cluster, std::string_view label) {
  while (cluster.starts_with('+')) cluster.remove_prefix(1);
  return std::to_string(std::stoll(std::string(cluster))) + " " + circlepack::fuzz::shown(label) + "\n";
}

// The records the README describes, or an error naming its line (only the
// line is compared).
Reading model(std::string_view text, std::int32_t countlimit, const std::string& path) {
  std::vector<std::string_view> lines = circlepack::fuzz::split(text, '\n');
  if (lines.back().empty()) lines.pop_back();  // the line feed that ends the last line
  std::size_t first = 0;
  while (first < lines.size() && lines[first].starts_with('#')) ++first;
  std::string records;
  for (std::size_t number = first; number < lines.size(); ++number) {
    std::string_view line = lines[number];
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string_view> fields = circlepack::fuzz::split(line, '\t');
    if (fields[0] != "C" && fields[0] != "H") continue;
    if (fields.size() < 9 || !wholenumber(fields[1])) return {false, path + ":" + std::to_string(number + 1) + ":"};
    std::string_view label = circlepack::fuzz::firstword(fields[8]);
    std::optional<std::int32_t> abundance = circlepack::headerabundance(label);
    if (abundance && !circlepack::kept(*abundance, countlimit)) continue;
    records += member(fields[1], label);
  }
  return {true, records};
}

Reading parse(const std::string& path, std::int32_t countlimit, const circlepack::ChunkPlan& plan) {
  return circlepack::fuzz::attempt([&] {
    circlepack::UcReader uc(path);
    circlepack::skipucheader(uc);
    std::vector<circlepack::UcMembers::Part> parts = circlepack::parsechunks<circlepack::UcMembers::Part>(
        plan, uc.linenumber() + 1, uc, circlepack::UcMemberParser(uc, countlimit));
    std::string records;
    for (const circlepack::UcMembers::Part& part : parts) {
      for (const circlepack::UcMembers::Member& member : part.members) {
        records += std::to_string(member.cluster) + " " + circlepack::fuzz::shown(part.label(member)) + "\n";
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
  const std::string path = scratch.write("reads.uc", text);
  // The count limit follows from the input's size, so that the fuzzer tries
  // each of -1 to 1 on every kind of input; chunks of 1 to 16 bytes.
  const auto countlimit = static_cast<std::int32_t>(size % 3) - 1;
  const circlepack::ChunkPlan whole{size + 1, 1};  // one chunk
  const circlepack::ChunkPlan small{1 + size % 16, 4};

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
