// The clustering that circlepack asks for unless told otherwise, and the
// command line an outside clusterer is started with: one place for both, so
// that the built-in clusterer, its program and circlepack-fasta agree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace circlepack {

// The identity threshold, as a number and as command lines spell it.
inline constexpr double kDefaultIdentity = 0.90;
inline constexpr std::string_view kDefaultIdentityText = "0.90";

// PROGRAM -cluster_fast FASTAPATH -uc UCPATH -id 0.90: the options that
// usearch-compatible clusterers take.
inline std::vector<std::string> outsideclusterercommand(const std::string& program, const std::string& fastapath,
                                                        const std::string& ucpath) {
  return {program, "-cluster_fast", fastapath, "-uc", ucpath, "-id", std::string(kDefaultIdentityText)};
}

}  // namespace circlepack
