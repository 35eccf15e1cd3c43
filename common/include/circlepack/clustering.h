// The clustering that circlepack asks for unless told otherwise, the options
// that choose another, and the command line an outside clusterer is started
// with: one place for all, so that the built-in clusterer, its program and
// circlepack-fasta agree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/program/options.h"

namespace circlepack {

// The identity threshold, as a number and as command lines spell it.
inline constexpr double kDefaultIdentity = 0.90;
inline constexpr std::string_view kDefaultIdentityText = "0.90";

// Sequences shorter or longer than these are left out of a clustering unless
// told otherwise, as vsearch leaves them out. Two sequences of the longest
// length align within seconds whatever they hold.
inline constexpr std::size_t kDefaultMinimumLength = 32;
inline constexpr std::size_t kDefaultMaximumLength = 50000;

// The order a clustering takes the sequences in: that of -cluster_fast
// (longest first) or of -cluster_size (most abundant first).
enum class ClusteringOrder { kLength, kAbundance };

// Whether the words of a sequence leave out its low-complexity stretches
// (dust, as vsearch's -qmask dust does) or not (none).
enum class Masking { kDust, kNone };

// How to cluster, as a command line chose it: the order, the identity
// threshold, the strands and the threads of a clustering, the candidates a
// sequence's search may accept and reject, the masking of its words and the
// lengths of the sequences it takes.
struct ClusteringChoice {
  ClusteringOrder order = ClusteringOrder::kLength;
  double identity = kDefaultIdentity;
  std::string identitytext = std::string(kDefaultIdentityText);  // as given, for an outside clusterer
  bool bothstrands = false;  // a sequence may also match a centroid on its reverse complement
  unsigned threads = 0;      // 0: every core this process may run on
  // Candidates accepted, and rejected, on each strand before the search of a
  // sequence stops; 0: no limit. Rejects unset: the clusterer's own default
  // for the order.
  std::size_t maxaccepts = 1;
  std::optional<std::size_t> maxrejects = {};
  Masking masking = Masking::kDust;
  std::size_t minimumlength = kDefaultMinimumLength;
  std::size_t maximumlength = kDefaultMaximumLength;
};

// The options -id F (above 0, at most 1), -strand plus|both and -threads N
// (0 to 1024) of a program that clusters, which fill CHOICE; a value of
// another kind is a usage error.
Option identityoption(ClusteringChoice& choice);
Option strandoption(ClusteringChoice& choice);
Option threadsoption(ClusteringChoice& choice);
// --cluster_size, which takes the sequences most abundant first.
Option sizeorderoption(ClusteringChoice& choice);

// PROGRAM -cluster_fast FASTAPATH -uc UCPATH -id F -threads N (-cluster_size
// for the order of abundance; -strand both after them for both strands): the
// options that usearch-compatible clusterers take, the threads counted out
// (every core for 0).
std::vector<std::string> outsideclusterercommand(const std::string& program, const std::string& fastapath,
                                                 const std::string& ucpath, const ClusteringChoice& choice);

}  // namespace circlepack
