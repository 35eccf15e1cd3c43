// The samples of the reads: the sample each input gives its reads, the names
// numbered as the threads meet them, and each distinct sequence's reads of
// each sample, counted as they are filed.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/derep/uniquetable.h"

namespace circlepack::derep {

// The sample that each of INPUTS gives the reads without an annotation of
// their own: as the file SAMPLESPATH tells (PATH<TAB>SAMPLE lines), else by
// its file name. Inputs whose samples come from a sample table instead
// (TABLED) need none and get none. An Error on a bad name, a line of
// SAMPLESPATH without a tab, naming a file that is not among the inputs or
// one named before, an input without a line, or two inputs whose file names
// give one sample.
std::vector<std::string> inputsamples(const std::vector<std::string>& inputs, const std::vector<bool>& tabled,
                                      const std::string& samplespath);

// The samples met, numbered from 0 in the order they are met: threads may
// number names at once.
class SampleNames {
 public:
  std::uint32_t number(std::string_view name);
  // Once no thread numbers any more: the names by number.
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::mutex mutex_;
  absl::flat_hash_map<std::string, std::uint32_t> numbers_;
  std::vector<std::string> names_;
};

// A distinct sequence's reads of one sample, COUNT of them (their
// abundances). A count beyond 2^32 - 1 stays there: its sequence's abundance
// is then beyond what a label carries, an error before any table is written.
struct SampleRun {
  std::uint32_t unique;  // its number
  std::uint32_t sample;
  std::uint32_t count;
};

// The reads that one thread counts in the distinct sequences' samples. A
// distinct sequence counts the reads of the sample it met last; when a read of
// another sample comes, the count so far goes to the runs of the thread that
// files the read. Inputs of one sample each, as is usual, leave a run for each
// sequence and each input it is read in.
class SampleCounter {
 public:
  // Counts COUNT reads of SAMPLE in UNIQUE, under the lock of its part.
  void add(Unique& unique, std::uint32_t sample, std::uint64_t count) {
    if (unique.sample != sample) {
      if (unique.samplecount > 0) {
        if (runs_.capacity() == 0) runs_.reserve(kRoom);
        runs_.push_back({unique.number, unique.sample, unique.samplecount});
      }
      unique.sample = sample;
      unique.samplecount = 0;
    }
    const std::uint64_t sum = std::uint64_t{unique.samplecount} + count;
    unique.samplecount = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kMostCount));
  }
  // Merges the runs of one sequence and sample once they have grown to twice
  // what the last merge left: reads whose samples alternate leave as many runs
  // as (sequence, sample) pairs, not as reads.
  void compact();
  static constexpr std::uint64_t kMostCount = std::numeric_limits<std::uint32_t>::max();
  std::vector<SampleRun>& runs() { return runs_; }

 private:
  static constexpr std::size_t kLeastCompacted = std::size_t{1} << 16;
  // Room for this many runs is taken at once, in a mapping of its own that
  // the system fills with pages only as the runs come: a vector grown in
  // steps would leave its earlier buffers in the heap of its thread, taken.
  static constexpr std::size_t kRoom = std::size_t{1} << 20;
  std::vector<SampleRun> runs_;
  std::size_t compactat_ = kLeastCompacted;
};

}  // namespace circlepack::derep
