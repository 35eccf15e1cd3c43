// The cluster membership builder: an abundance FASTA file and the UC table of
// its clustering become the clustered file, a "circle N" record for each
// cluster (in ascending cluster number) followed by a "SEQUENCE ABUNDANCE"
// record for each of its members, and from the same tables its JSON document.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "circlepack/chunkparse.h"
#include "circlepack/fastareader.h"
#include "circlepack/keptinput.h"
#include "circlepack/outputfile.h"
#include "circlepack/sequencetable.h"
#include "circlepack/ucreader.h"

namespace circlepack {

// Bytes in the two outputs: the clustered file and (at most) its document; and
// the longest member sequence among them.
struct OutputBytes {
  std::uint64_t clustered = 0;
  std::uint64_t document = 0;
  std::uint64_t longest = 0;
  OutputBytes& operator+=(const OutputBytes& other) {
    clustered += other.clustered;
    document += other.document;
    longest = std::max(longest, other.longest);
    return *this;
  }
};

// What MEMBER takes in the outputs; SCRATCH is for its sequence.
OutputBytes outputbytes(const SequenceTable::Entry& member, std::string& scratch);

// The member lists: for each cluster number with at least one admitted
// member, in ascending cluster number, its members in the order the UC table
// names them.
struct MemberLists {
  std::vector<const SequenceTable::Entry*> members;  // every list, one after the other
  std::vector<std::size_t> ends;                     // where each list ends in members
  std::vector<std::int64_t> totals;                  // the sum of each list's abundances
  OutputBytes bytes;                                 // what the members take in the outputs
};

// A member of the UC table whose label the sequence table holds.
struct AdmittedMember {
  std::int64_t cluster;
  const SequenceTable::Entry* member;
  std::int32_t abundance;  // the member's, at hand when it was looked up
};

// The member lists of MEMBERS (parts one after the other, in the order read).
MemberLists groupmembers(const std::vector<std::vector<AdmittedMember>>& members);

// The member lists of the members of UC whose label SEQUENCES holds (the
// admitted members), looked up on WORKERS threads.
MemberLists admitmembers(const UcMembers& uc, const SequenceTable& sequences, std::size_t workers);

// Writes the clustered file, circles numbered 1, 2, ... in ascending cluster
// number, and from the same tables its JSON document, with the circles that
// reach IGNORELIMIT; both are made in slices on WORKERS threads. Returns the
// number of circles.
std::size_t writeclustered(OutputFile& clustered, OutputFile& document, std::int32_t ignorelimit,
                           const MemberLists& lists, std::size_t workers);

// The builder's stages on inputs already open (the UC table is read while the
// FASTA file loads, both in chunks on the threads PLAN gives); the tables live
// only as long as this call. Returns the number of circles.
std::size_t buildclustered(FastaReader& fasta, UcReader& uc, std::int32_t countlimit, std::int32_t ignorelimit,
                           OutputFile& clustered, OutputFile& document, const ChunkPlan& plan = {});

// An Error when the clustered file's path, or its ".json" companion, names one
// of INPUTS (the same file, also through a link or under another name) or an
// existing folder. Checked before anything is written.
void checkoutputpaths(const std::string& clusteredpath, const std::vector<std::string>& inputs);

struct BuildRequest {
  std::string fastapath;  // "-": standard input (as for the UC table)
  std::string ucpath;
  std::string clusteredpath;  // the JSON document goes to this path + ".json"
  std::int32_t ignorelimit = 0;
  std::int32_t countlimit = 0;
  const KeptInput* fasta = nullptr;  // when set: the FASTA file, already open, to read instead
};

// The run that circlepack-uc and circlepack-fasta share: opens both inputs
// (an Error when one cannot be read, before any output is touched), builds the
// clustered file and converts it into its JSON document. Both are written out
// whole before either is renamed over an earlier file (the clustered file
// first): an Error before the renames leaves both earlier files as they were.
void buildandconvert(const BuildRequest& request);

}  // namespace circlepack
