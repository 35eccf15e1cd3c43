// The sample table beside a FASTA file of distinct sequences ("FASTA.samples.tsv"):
// each sequence's count in each sample in which it was seen. A header line,
// then one row for each sequence and sample with a count above 0, a
// sequence's rows together:
//
//   label	sample	count
//   Uniq2_40	sam1F	25
//   Uniq2_40	sam2F	15
//   Uniq1_57	sam1F	57
//
// the sequence's label (its FASTA header's first word without ">"), the
// sample's name and the count. The table holds only the counts above 0: its
// size follows them, never sequences times samples.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace circlepack {

// Why NAME cannot be a sample's name (empty: it can): it is empty, or holds a
// tab, a carriage return, a line feed or a ";" (a name must be writable as a
// ";sample=NAME;" header annotation).
std::string_view samplenamefault(std::string_view name);
// An Error "PATH:LINE: sample name NAME ..." when NAME cannot be a sample's
// name ("PATH: ..." when LINE is 0).
void checksamplename(std::string_view name, std::string_view path, std::size_t line);

// The sample that a header's first word WORD names in its annotations: the
// value of its first "sample=" or "barcodelabel=" piece (the word split at
// ";"), up to the next ";" or the word's end; empty when it has none. FOUND
// tells whether it has one.
std::string_view annotatedsample(std::string_view word, bool& found);
// The sample of a read whose header's first word is WORD when no table names
// it, as vsearch takes it: the annotation (annotatedsample), else the word's
// leading letters, digits and underscores ("x.5" and "x;size=3" are of "x").
std::string_view headersample(std::string_view word);

class SampleTable {
 public:
  // A sample's count of a sequence: the sample's place among the names.
  struct Count {
    std::uint32_t sample;
    std::int64_t count;
  };
  // A sequence of the table: its label, the line of its first row, and where
  // its counts lie among counts(), in ascending sample.
  struct Sequence {
    std::string_view label;  // held by the table
    std::size_t line;
    std::size_t first;
    std::size_t last;
  };

  // Reads the table at PATH. An Error naming the file and line for a first
  // line that is not "label\tsample\tcount", a row of another number of
  // fields, an empty label, a bad sample name (see samplenamefault), a count
  // that is no whole number above 0, a sample twice in a sequence's rows, or
  // a sequence whose rows are not together.
  explicit SampleTable(std::string path);

  const std::string& path() const { return path_; }
  // The samples' names, in byte order.
  const std::vector<std::string>& samples() const { return samples_; }
  const std::vector<Sequence>& sequences() const { return sequences_; }
  // The sequence under LABEL, or none.
  const Sequence* find(std::string_view label) const;
  // The counts of SEQUENCE, in ascending sample.
  std::pair<const Count*, const Count*> counts(const Sequence& sequence) const {
    return {counts_.data() + sequence.first, counts_.data() + sequence.last};
  }
  // The sum of SEQUENCE's counts.
  std::int64_t total(const Sequence& sequence) const;
  // Where SEQUENCE stands among sequences().
  std::size_t index(const Sequence& sequence) const { return static_cast<std::size_t>(&sequence - sequences_.data()); }

 private:
  std::string path_;
  std::vector<std::string> samples_;
  std::deque<std::string> labels_;  // where the sequences' labels lie (a deque never moves them)
  std::vector<Sequence> sequences_;
  std::vector<Count> counts_;
  absl::flat_hash_map<std::string_view, std::size_t> bylabel_;
};

// Where the sample table of the FASTA file at FASTAPATH lies: NAMED when it is
// not empty (--samples), else "FASTAPATH.samples.tsv" when that file exists;
// empty when there is none (a FASTA file on standard input has none beside it).
std::string sampletablepath(const std::string& fastapath, const std::string& named);

}  // namespace circlepack
