/*
 * Finds out which sample a sequence belongs to, from its header, its file's name or a table of
 * counts per label and sample. SampleTable reads the whole table when it is made and throws at the
 * first bad row, so an object that exists holds a checked table. Reading has two parts: rows are
 * taken in with samples numbered as they come, then the samples are sorted, the counts renumbered
 * to match and the labels indexed. find only looks up that index.
 */
#include "circlepack/formats/sampletable.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"
#include "circlepack/io/linereader.h"

namespace circlepack {

namespace {

constexpr std::string_view kHeader = "label\tsample\tcount";
constexpr std::string_view kCompressions[] = {".gz", ".bz2", ".xz", ".zst"};
constexpr std::string_view kFormats[] = {".fastq", ".fq", ".fasta", ".fa", ".fna", ".fas", ".seq"};

// NAME without the first of SUFFIXES that it ends with (and holds more than).
std::string_view withoutsuffix(std::string_view name, std::span<const std::string_view> suffixes) {
  // A name that is nothing but a suffix, such as ".fa", stays whole rather than becoming empty.
  for (std::string_view suffix : suffixes) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

// A letter, digit or underscore: what a label's sample is made of when no
// annotation names it.
bool wordchar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isdigitchar(c) || c == '_'; }

}  // namespace

std::string sampletablepath(const std::string& fastapath) { return fastapath + ".samples.tsv"; }

// A table named outright wins, even if no such file exists; otherwise one beside the FASTA file is
// taken if it is there. An empty result means no table.
std::string sampletabletoread(const std::string& fastapath, const std::string& named) {
  if (!named.empty()) return named;
  if (fastapath == "-") return {};
  std::string beside = sampletablepath(fastapath);
  std::error_code error;
  // With an error code, a path that can't be looked up counts as absent instead of throwing.
  return std::filesystem::exists(beside, error) ? beside : std::string();
}

// Gives the end of a sentence that checksamplename begins with the name, or nothing for a good
// name.
std::string_view samplenamefault(std::string_view name) {
  if (name.empty()) return "is empty";
  for (char c : name) {
    if (c == '\t') return "holds a tab";
    if (c == '\r' || c == '\n') return "holds a line end";
    if (c == ';') return "holds a \";\" (a name must be writable as \";sample=NAME;\")";
  }
  return {};
}

bool validsamplename(std::string_view name) { return samplenamefault(name).empty(); }

void checksamplename(std::string_view name, std::string_view path, std::size_t line) {
  std::string_view fault = samplenamefault(name);
  if (fault.empty()) return;
  std::string message = "sample name " + quotedinput(name) + " " + std::string(fault);
  throw line == 0 ? fileerror(path, message) : lineerror(path, line, message);
}

std::string filesamplename(const std::string& path) {
  if (path == "-") return "stdin";
  std::string_view name = path;
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // Compression goes first, as it hides the format: "runs/a.fastq.gz" becomes "a.fastq", then "a".
  // One suffix of each kind is taken off at most.
  return std::string(withoutsuffix(withoutsuffix(name, kCompressions), kFormats));
}

std::optional<std::string_view> headersample(std::string_view header) {
  // A header ending in a semicolon has an empty last piece that starts at its size, which the
  // comparison allows; END + 1 then goes past it and ends the loop.
  for (std::size_t start = 0; start <= header.size();) {
    const std::size_t end = std::min(header.find(';', start), header.size());
    std::string_view piece = header.substr(start, end - start);
    for (std::string_view key : {std::string_view("sample="), std::string_view("barcodelabel=")}) {
      // The key must begin the piece, so "resample=x" is no match. The first match in the header
      // counts, even with an empty value.
      if (piece.starts_with(key)) return piece.substr(key.size());
    }
    start = end + 1;
  }
  return std::nullopt;
}

// An annotation goes before the label's own start: "S1.17;sample=B" gives "B", and "S1.17" gives
// "S1". A header that starts with another character gives an empty name.
std::string_view labelsample(std::string_view header) {
  if (std::optional<std::string_view> annotated = headersample(header)) return *annotated;
  std::size_t end = 0;
  while (end < header.size() && wordchar(header[end])) ++end;
  return header.substr(0, end);
}

std::vector<std::uint32_t> byteorderranks(const std::vector<std::string>& names) {
  std::vector<std::uint32_t> order(names.size());
  for (std::uint32_t number = 0; number < order.size(); ++number) order[number] = number;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  std::vector<std::uint32_t> ranks(order.size());
  // Turns the sorted order round, from the name at each rank to the rank of each name. For "b",
  // "c", "a" the order is 2, 0, 1 and the ranks are 1, 2, 0.
  for (std::uint32_t rank = 0; rank < order.size(); ++rank) ranks[order[rank]] = rank;
  return ranks;
}

void writesampleheader(TextSink& out) {
  out.write(kHeader);
  out.put('\n');
}

// Nothing is escaped here, so neither label nor sample may hold a tab or a line end.
void writesamplerow(TextSink& out, std::string_view label, std::string_view sample, std::uint64_t count) {
  out.write(label);
  out.put('\t');
  out.write(sample);
  out.put('\t');
  out.writenumber(static_cast<std::int64_t>(count));
  out.put('\n');
}

SampleTable::SampleTable(std::string path) : path_(std::move(path)) { read(); }

const SampleTable::Sequence* SampleTable::find(std::string_view label) const {
  auto found = places_.find(label);
  return found == places_.end() ? nullptr : &sequences_[found->second];
}

void SampleTable::read() {
  LineReader input(path_);
  std::string_view line;
  bool read = input.readline(line);
  if (read && line.ends_with('\r')) line.remove_suffix(1);
  if (!read || line != kHeader) {
    throw lineerror(path_, 1, "not a sample table: its first line must be " + quotedinput(kHeader));
  }
  absl::flat_hash_map<std::string, std::uint32_t> found;  // the samples, numbered as they come
  std::vector<std::size_t> lastsequence;                  // of each sample so numbered, plus 1
  std::vector<std::size_t> lastline;                      // of each sample so numbered: its last row's
  std::vector<std::size_t> labelstarts;
  while (input.readline(line)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t at = input.linenumber();
    // One place more than a row needs, to notice a field too many.
    std::string_view fields[4];
    if (std::size_t found = splitfields(line, '\t', fields, 4); found != 3) {
      throw lineerror(path_, at,
                      "a row needs 3 tab-separated fields (label, sample, count), this one has " +
                          std::to_string(found));
    }
    if (fields[0].empty()) throw lineerror(path_, at, "the label is empty");
    checksamplename(fields[1], path_, at);
    std::size_t used = 0;
    std::optional<std::int64_t> count = leadingnumber<std::int64_t>(fields[2], used);
    // The digit test refuses a number with a sign in front. It comes last, when the field is known
    // not to be empty.
    if (!count || used != fields[2].size() || *count < 1 || !isdigitchar(fields[2][0])) {
      throw lineerror(path_, at, "count " + quotedinput(fields[2]) + " is not a whole number above 0");
    }
    // The newest label is always the tail of labels_, from the last start on. The empty test must
    // be first, as there is no last start before the first row.
    const bool next = sequences_.empty() || std::string_view(labels_).substr(labelstarts.back()) != fields[0];
    if (next) {
      labelstarts.push_back(labels_.size());
      labels_.append(fields[0]);
      // The label's view stays empty for now: labels_ still grows and may move its bytes. The
      // place where its counts begin is known already.
      sequences_.push_back({{}, at, 0, counts_.size(), 0});
    }
    Sequence& sequence = sequences_.back();
    // The number offered is the count of samples so far, hence the next free one; a known sample
    // keeps the number it has.
    auto [place, added] = found.try_emplace(std::string(fields[1]), static_cast<std::uint32_t>(found.size()));
    if (added) {
      lastsequence.push_back(0);
      lastline.push_back(0);
    }
    // Holds how many sequences there were at the sample's last row, with 0 for none. If that is
    // still the number now, the sample already has a row for this label; nothing needs clearing
    // when the label changes.
    if (lastsequence[place->second] == sequences_.size()) {
      throw lineerror(path_, at,
                      "sample " + quotedinput(fields[1]) + " of label " + quotedinput(fields[0]) +
                          " has a row at line " + std::to_string(lastline[place->second]) + " too");
    }
    lastsequence[place->second] = sequences_.size();
    lastline[place->second] = at;
    // Compared by subtraction, before adding, so the check itself can't overflow: the total so far
    // never exceeds the limit.
    if (static_cast<std::uint64_t>(*count) > std::numeric_limits<std::int64_t>::max() - sequence.total) {
      throw lineerror(path_, at, "the counts of " + quotedinput(fields[0]) + " add up beyond 2^63");
    }
    sequence.total += static_cast<std::uint64_t>(*count);
    ++sequence.size;
    counts_.push_back({place->second, static_cast<std::uint64_t>(*count)});
  }
  // The samples in byte order, and each sequence's counts in theirs.
  samples_.resize(found.size());
  for (auto& [name, number] : found) samples_[number] = name;
  // Must be worked out before samples_ is sorted, while a sample's place is still the number that
  // the counts carry.
  const std::vector<std::uint32_t> ranks = byteorderranks(samples_);
  std::sort(samples_.begin(), samples_.end());
  for (Count& count : counts_) count.sample = ranks[count.sample];
  places_.reserve(sequences_.size());
  for (std::size_t place = 0; place < sequences_.size(); ++place) {
    Sequence& sequence = sequences_[place];
    // The labels lie end to end with nothing between: "ab" and "c" are "abc" with starts 0 and 2,
    // so one ends where the next begins.
    const std::size_t end = place + 1 < sequences_.size() ? labelstarts[place + 1] : labels_.size();
    // labels_ has its final size now, so these views, which are also the keys of places_, stay
    // good as long as it isn't changed.
    sequence.label = std::string_view(labels_).substr(labelstarts[place], end - labelstarts[place]);
    auto counts = counts_.begin() + static_cast<std::ptrdiff_t>(sequence.first);
    // Sorts only this sequence's stretch of counts_, after the renumbering, so its samples come in
    // byte order.
    std::sort(counts, counts + static_cast<std::ptrdiff_t>(sequence.size),
              [](const Count& a, const Count& b) { return a.sample < b.sample; });
    // While reading, a label was compared only with the one just before it. One that comes back
    // after others made a second sequence, which is caught here.
    if (auto [earlier, added] = places_.try_emplace(sequence.label, place); !added) {
      throw lineerror(path_, sequence.line,
                      "label " + quotedinput(sequence.label) + " has rows at line " +
                          std::to_string(sequences_[earlier->second].line) + " too: a sequence's rows go together");
    }
  }
}

}  // namespace circlepack
