/*
 * Settles which sample each input gives its reads, turns sample names into numbers, and merges the
 * per-sample counts. Names come either from the samples file or from the inputs' file names, and
 * both ways return a vector parallel to the inputs, where an empty string marks a tabled input
 * that was given no name. Numbering is shared between threads and takes a lock; merging works on
 * one counter's own runs and takes none.
 */
#include "circlepack/derep/samples.h"

#include <algorithm>
#include <optional>

#include "circlepack/base/error.h"
#include "circlepack/base/textscan.h"
#include "circlepack/formats/sampletable.h"
#include "circlepack/io/bytesource.h"
#include "circlepack/io/linereader.h"
#include "circlepack/io/outputpaths.h"

namespace circlepack::derep {

namespace {

// The samples of INPUTS as the file at PATH names them (see inputsamples).
std::vector<std::string> listedsamples(const std::vector<std::string>& inputs, const std::vector<bool>& tabled,
                                       const std::string& path) {
  std::vector<std::string> samples(inputs.size());
  std::vector<std::size_t> lines(inputs.size(), 0);  // of each input's line in the file; 0: none yet
  // The keys are views into the strings of inputs, which outlive the map. An input given twice has
  // both its indexes under one key, so a single line names both.
  absl::flat_hash_map<std::string_view, std::vector<std::size_t>> byname;
  for (std::size_t input = 0; input < inputs.size(); ++input) byname[inputs[input]].push_back(input);
  LineReader reader(path);
  std::string_view line;
  while (reader.readline(line)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('#') || std::all_of(line.begin(), line.end(), isspacechar)) continue;
    const std::size_t at = reader.linenumber();
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      throw lineerror(path, at, "a line of the samples file holds a path, a tab and a sample name");
    }
    const std::string file(line.substr(0, tab));
    const std::string_view sample = line.substr(tab + 1);
    checksamplename(sample, path, at);
    // The inputs named so, else (another name of the same file) those that are the same file.
    std::vector<std::size_t> named;
    if (auto found = byname.find(file); found != byname.end()) named = found->second;
    // Runs only when no input is spelled exactly like the path, since named must still be empty.
    // It does not stop at the first match, so each input that is the same file gets the sample.
    for (std::size_t input = 0; named.empty() && input < inputs.size(); ++input) {
      if (sameinput(file, inputs[input])) named.push_back(input);
    }
    if (named.empty()) throw lineerror(path, at, quotedinput(file) + " is none of the input files");
    for (std::size_t input : named) {
      if (lines[input] != 0) {
        throw lineerror(path, at, quotedinput(file) + " is named at line " + std::to_string(lines[input]) + " already");
      }
      lines[input] = at;
      samples[input] = sample;
    }
  }
  for (std::size_t input = 0; input < inputs.size(); ++input) {
    // A tabled input may go without a line.
    if (lines[input] == 0 && !tabled[input]) {
      throw fileerror(inputname(inputs[input]), "has no line in the samples file " + path);
    }
  }
  return samples;
}

}  // namespace

std::vector<std::string> inputsamples(const std::vector<std::string>& inputs, const std::vector<bool>& tabled,
                                      const std::string& samplespath) {
  if (!samplespath.empty()) return listedsamples(inputs, tabled, samplespath);
  std::vector<std::string> samples(inputs.size());
  absl::flat_hash_map<std::string, std::size_t> givers;  // of each name, the first input that gives it
  for (std::size_t input = 0; input < inputs.size(); ++input) {
    if (tabled[input]) continue;
    samples[input] = filesamplename(inputs[input]);
    checksamplename(samples[input], inputname(inputs[input]), 0);
    // On a repeated name try_emplace leaves the map as it is, so giver still holds the earlier
    // input for the message.
    auto [giver, added] = givers.try_emplace(samples[input], input);
    if (!added) {
      throw fileerror(inputname(inputs[input]), "gives the sample name " + quotedinput(samples[input]) + ", as " +
                                                    inputname(inputs[giver->second]) +
                                                    " does: name the samples of the files with --samples FILE");
    }
  }
  return samples;
}

std::uint32_t SampleNames::number(std::string_view name) {
  std::lock_guard lock(mutex_);
  // The size is taken before the name is appended, so a new name's number is its index in names_.
  // The lock must span both steps to keep the two in line.
  auto [place, added] = numbers_.try_emplace(std::string(name), static_cast<std::uint32_t>(names_.size()));
  if (added) names_.emplace_back(name);
  return place->second;
}

void SampleCounter::compact() {
  // Below the threshold nothing is merged, so runs() may still hold several runs of one sequence
  // and sample.
  if (runs_.size() < compactat_) return;
  std::sort(runs_.begin(), runs_.end(), [](const SampleRun& a, const SampleRun& b) {
    return a.unique != b.unique ? a.unique < b.unique : a.sample < b.sample;
  });
  std::size_t kept = 0;
  for (const SampleRun& run : runs_) {
    if (kept > 0 && runs_[kept - 1].unique == run.unique && runs_[kept - 1].sample == run.sample) {
      // Added in 64 bits so that the sum cannot wrap before it is capped: 4000000000 + 500000000
      // stays at 4294967295.
      runs_[kept - 1].count = static_cast<std::uint32_t>(
          std::min(kMostCount, std::uint64_t{runs_[kept - 1].count} + run.count));
    } else {
      // Kept never passes the run being read, so writing in place overwrites no run still to come.
      runs_[kept++] = run;
    }
  }
  runs_.resize(kept);
  // With 100000 runs kept the next merge waits for 200000; with 20000 it waits for 65536.
  compactat_ = std::max(kLeastCompacted, 2 * kept);
}

}  // namespace circlepack::derep
