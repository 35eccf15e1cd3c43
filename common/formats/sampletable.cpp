#include "circlepack/formats/sampletable.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <optional>
#include <system_error>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"
#include "circlepack/io/linereader.h"

namespace circlepack {

namespace {

constexpr std::string_view kHeader = "label\tsample\tcount";
constexpr std::size_t kFields = 3;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool wordchar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::string_view samplenamefault(std::string_view name) {
  if (name.empty()) return "is empty";
  for (char c : name) {
    if (c == '\t') return "holds a tab";
    if (c == '\r' || c == '\n') return "holds a line end";
    if (c == ';') return "holds a \";\" (a name must be writable as \";sample=NAME;\")";
  }
  return {};
}

void checksamplename(std::string_view name, std::string_view path, std::size_t line) {
  std::string_view fault = samplenamefault(name);
  if (fault.empty()) return;
  std::string message = "sample name " + quotedinput(name) + " " + std::string(fault);
  throw line == 0 ? fileerror(path, message) : lineerror(path, line, message);
}

std::string_view annotatedsample(std::string_view word, bool& found) {
  found = false;
  std::string_view pieces = word;
  while (true) {
    std::size_t end = pieces.find(';');
    std::string_view piece = pieces.substr(0, end);
    for (std::string_view key : {std::string_view("sample="), std::string_view("barcodelabel=")}) {
      if (piece.starts_with(key)) {
        found = true;
        return piece.substr(key.size());
      }
    }
    if (end == std::string_view::npos) return {};
    pieces.remove_prefix(end + 1);
  }
}

std::string_view headersample(std::string_view word) {
  bool found = false;
  std::string_view annotated = annotatedsample(word, found);
  if (found) return annotated;
  std::size_t end = 0;
  while (end < word.size() && wordchar(word[end])) ++end;
  return word.substr(0, end);
}

SampleTable::SampleTable(std::string path) : path_(std::move(path)) {
  LineReader input(path_);
  std::string_view line;
  bool read = input.readline(line);
  if (read && line.ends_with('\r')) line.remove_suffix(1);
  if (!read || line != kHeader) {
    throw lineerror(path_, 1, "not a sample table: its first line must be " + quotedinput(kHeader));
  }
  // Samples are numbered as they come, then renumbered in byte order of their
  // names once all are known.
  absl::flat_hash_map<std::string, std::uint32_t> numbers;
  std::vector<std::size_t> lastsequence;  // by sample number: the last sequence with a row of it
  std::vector<std::size_t> lastline;      // by sample number: that row's line
  while (input.readline(line)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t at = input.linenumber();
    std::string_view fields[kFields + 1];
    std::size_t count = splitfields(line, '\t', fields, kFields + 1);
    if (count != kFields) {
      throw lineerror(path_, at,
                      "a row needs 3 tab-separated fields (label, sample, count), this one has " +
                          std::to_string(count));
    }
    if (fields[0].empty()) throw lineerror(path_, at, "the label is empty");
    checksamplename(fields[1], path_, at);
    std::size_t used = 0;
    std::optional<std::int64_t> number = leadingnumber<std::int64_t>(fields[2], used);
    if (!number || used != fields[2].size() || *number < 1) {
      throw lineerror(path_, at, "count " + quotedinput(fields[2]) + " is not a whole number above 0");
    }
    if (sequences_.empty() || sequences_.back().label != fields[0]) {
      if (auto earlier = bylabel_.find(fields[0]); earlier != bylabel_.end()) {
        throw lineerror(path_, at,
                        "label " + quotedinput(fields[0]) + " has rows at line " +
                            std::to_string(sequences_[earlier->second].line) + " too: a sequence's rows go together");
      }
      std::string_view label = labels_.emplace_back(fields[0]);
      bylabel_.emplace(label, sequences_.size());
      sequences_.push_back({label, at, counts_.size(), counts_.size()});
    }
    auto [sample, added] = numbers.try_emplace(std::string(fields[1]), static_cast<std::uint32_t>(numbers.size()));
    if (added) {
      lastsequence.push_back(kNone);
      lastline.push_back(0);
    }
    const std::size_t sequence = sequences_.size() - 1;
    if (lastsequence[sample->second] == sequence) {
      throw lineerror(path_, at,
                      "sample " + quotedinput(fields[1]) + " of label " + quotedinput(fields[0]) +
                          " has a row at line " + std::to_string(lastline[sample->second]) + " too");
    }
    lastsequence[sample->second] = sequence;
    lastline[sample->second] = at;
    counts_.push_back({sample->second, *number});
    sequences_.back().last = counts_.size();
  }
  std::vector<std::pair<std::string, std::uint32_t>> names(numbers.begin(), numbers.end());
  std::sort(names.begin(), names.end());
  std::vector<std::uint32_t> rank(names.size());
  for (std::size_t place = 0; place < names.size(); ++place) {
    rank[names[place].second] = static_cast<std::uint32_t>(place);
    samples_.push_back(std::move(names[place].first));
  }
  for (Count& count : counts_) count.sample = rank[count.sample];
  for (const Sequence& sequence : sequences_) {
    std::sort(counts_.begin() + static_cast<std::ptrdiff_t>(sequence.first),
              counts_.begin() + static_cast<std::ptrdiff_t>(sequence.last),
              [](const Count& a, const Count& b) { return a.sample < b.sample; });
  }
}

const SampleTable::Sequence* SampleTable::find(std::string_view label) const {
  auto found = bylabel_.find(label);
  return found == bylabel_.end() ? nullptr : &sequences_[found->second];
}

std::int64_t SampleTable::total(const Sequence& sequence) const {
  auto [first, last] = counts(sequence);
  return std::accumulate(first, last, std::int64_t{0},
                         [](std::int64_t sum, const Count& count) { return sum + count.count; });
}

std::string sampletablepath(const std::string& fastapath, const std::string& named) {
  if (!named.empty()) return named;
  if (fastapath == "-") return {};
  std::string beside = fastapath + ".samples.tsv";
  std::error_code error;
  return std::filesystem::exists(beside, error) ? beside : std::string();
}

}  // namespace circlepack
