// The samples that reads come from, and the sample table beside a FASTA file
// of distinct sequences (FASTA.samples.tsv): each sequence's count in each
// sample where it has one, a header line and then one row for each:
//
//   label	sample	count
//   Uniq2_40	sam1F	25
//   Uniq2_40	sam2F	15
//   Uniq1_57	sam1F	57
//
// the sequence's label as its FASTA header gives it (the first word without
// ">"), the sample's name and the count, a whole number above 0. A
// sequence's rows stand together; its counts add up to its abundance.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/io/textsink.h"

namespace circlepack {

// Where the sample table of the FASTA file at FASTAPATH lies.
std::string sampletablepath(const std::string& fastapath);
// The sample table to read for the FASTA file at FASTAPATH: NAMED when it is
// not empty (--samples), else the one beside it when that file exists; empty
// when there is none (a FASTA file on standard input has none beside it).
std::string sampletabletoread(const std::string& fastapath, const std::string& named);

// Why NAME cannot name a sample (empty when it can): it is empty, or holds a
// tab, a carriage return, a line feed or a ";" (a name must be writable as a
// ";sample=NAME;" annotation).
std::string_view samplenamefault(std::string_view name);
bool validsamplename(std::string_view name);
// An Error naming PATH and LINE (PATH alone for line 0) when NAME cannot name
// a sample.
void checksamplename(std::string_view name, std::string_view path, std::size_t line);

// The sample that the file at PATH names: its name without its folder, then
// without the suffix of a compression that the readers decode (".gz", ".bz2",
// ".xz", ".zst"), then without the suffix of a sequence format (".fastq",
// ".fq", ".fasta", ".fa", ".fna", ".fas", ".seq"): "dir/sam1F.fastq.gz" is
// "sam1F". Standard input ("-") is "stdin". Not checked.
std::string filesamplename(const std::string& path);

// The sample that a header names, HEADER being its first word: of its pieces
// between ";", the first that begins "sample=" or "barcodelabel=" (the older
// spelling), without those letters. None when no piece does.
std::optional<std::string_view> headersample(std::string_view header);
// The sample of a read whose header's first word is HEADER when no table
// names it, as vsearch takes it: its headersample, else the word's leading
// letters, digits and underscores ("x.5" and "x;size=3" are of "x").
std::string_view labelsample(std::string_view header);

// The place of each of NAMES in their byte order (samples are listed so).
std::vector<std::uint32_t> byteorderranks(const std::vector<std::string>& names);

void writesampleheader(TextSink& out);
void writesamplerow(TextSink& out, std::string_view label, std::string_view sample, std::uint64_t count);

// A sample table read whole, its sequences in the order of the table. An
// Error naming the line for a first line other than the header, a row
// without its three fields, a bad sample name, a count that is no whole
// number above 0, a sample twice among a sequence's rows, a sequence whose
// rows stand apart, or counts that add up beyond 2^63.
class SampleTable {
 public:
  struct Count {
    std::uint32_t sample;  // its place in samples()
    std::uint64_t count;
  };
  struct Sequence {
    std::string_view label;
    std::size_t line;  // of its first row
    std::uint64_t total;
    std::size_t first;  // its counts are counts()[first, first + size)
    std::size_t size;
  };

  explicit SampleTable(std::string path);
  const std::string& path() const { return path_; }
  // The samples, in byte order of their names.
  const std::vector<std::string>& samples() const { return samples_; }
  const std::vector<Sequence>& sequences() const { return sequences_; }
  // The counts of SEQUENCE, in the order of its samples.
  std::span<const Count> counts(const Sequence& sequence) const {
    return std::span<const Count>(counts_).subspan(sequence.first, sequence.size);
  }
  // LABEL's sequence; none when the table has none.
  const Sequence* find(std::string_view label) const;
  // Where SEQUENCE stands among sequences().
  std::size_t index(const Sequence& sequence) const { return static_cast<std::size_t>(&sequence - sequences_.data()); }

 private:
  void read();

  std::string path_;
  std::string labels_;  // every label, one after the other
  std::vector<std::string> samples_;
  std::vector<Sequence> sequences_;
  std::vector<Count> counts_;
  absl::flat_hash_map<std::string_view, std::size_t> places_;  // of the labels in sequences_
};

}  // namespace circlepack
