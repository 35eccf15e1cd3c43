// The cluster membership builder: an abundance FASTA file and the UC table of
// its clustering become the clustered file, a "circle N" record for each
// cluster (in ascending cluster number) followed by a "SEQUENCE ABUNDANCE"
// record for each of its members, and from the same tables its JSON document
// and its labels file (see labelsfile.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "circlepack/formats/abundance.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/formats/sampletable.h"
#include "circlepack/formats/taxonomytable.h"
#include "circlepack/formats/ucreader.h"
#include "circlepack/io/chunkparse.h"
#include "circlepack/io/keptinput.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/program/options.h"
#include "circlepack/sequencetable.h"

namespace circlepack {

// Bytes in the outputs: the clustered file, (at most) its document and the
// members' part of the labels file's rows; and the longest member sequence
// among them.
struct OutputSizes {
  std::uint64_t clustered = 0;
  std::uint64_t document = 0;
  std::uint64_t labels = 0;
  std::uint64_t longest = 0;
  OutputSizes& operator+=(const OutputSizes& other) {
    clustered += other.clustered;
    document += other.document;
    labels += other.labels;
    longest = std::max(longest, other.longest);
    return *this;
  }
};

// What MEMBER takes in the outputs; SCRATCH is for its sequence.
OutputSizes membersizes(const SequenceTable::Entry& member, std::string& scratch);

// The member lists: for each cluster number with at least one admitted
// member, in ascending cluster number, its members in the order the UC table
// names them.
struct MemberLists {
  std::vector<const SequenceTable::Entry*> members;  // every list, one after the other
  std::vector<std::size_t> ends;                     // where each list ends in members
  std::vector<std::int64_t> totals;                  // the sum of each list's abundances
  std::vector<std::int64_t> clusters;                // each list's cluster number
  std::vector<std::string> centroids;                // the label of each list's centroid ("": none named)
  OutputSizes bytes;                                 // what the members take in the outputs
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
// admitted members), looked up on WORKERS threads, with the centroid that
// UC's C records name for each list.
MemberLists admitmembers(const UcMembers& uc, const SequenceTable& sequences, std::size_t workers);

// The builder's outputs: the clustered file, its JSON document and its labels
// file; with the members' SAMPLES, the OTU table and the BIOM file too. With
// a TAXONOMY table, the members' lineages are its rows' (else, the "tax="
// annotations of their labels, if any has one).
struct BuilderOutputs {
  OutputFile& clustered;
  OutputFile& document;
  OutputFile& labels;
  const SampleTable* samples = nullptr;
  OutputFile* otutable = nullptr;
  OutputFile* biom = nullptr;
  const TaxonomyTable* taxonomy = nullptr;
};

// The members' lineages, when they are known: where they come from, and the
// file that the warning of members without one names.
struct MemberLineages {
  LineageSource source;
  std::string origin;
};

// Writes the clustered file, circles numbered 1, 2, ... in ascending cluster
// number, and from the same tables its JSON document, with the circles that
// reach IGNORELIMIT, and its labels file; all are made in slices on WORKERS
// threads. With samples, the labels file's rows carry the members' samples,
// and the OTU table and the BIOM file hold each circle's counts in each sample
// (its members' counts summed), a row for each circle in the clustered file's
// order. With LINEAGES, the labels file's rows carry the lineage of their
// circle's centroid and the member's own, and the BIOM file's rows the
// centroid's; a counted warning tells of the members and centroids without
// one. Returns the number of circles.
std::size_t writeclustered(const BuilderOutputs& outputs, std::int32_t ignorelimit, const MemberLists& lists,
                           std::size_t workers, const MemberLineages* lineages = nullptr);

// The builder's stages on inputs already open (the UC table is read while the
// FASTA file loads, both in chunks on the threads PLAN gives), the abundances
// read as ABUNDANCE says; the tables live only as long as this call. Warns of
// headers without an abundance and of numbers after their underscores that
// look like identifiers (see UnderscoreNumbers). With samples in OUTPUTS,
// the FASTA file's records must match them, and its taxonomy table must name
// some of them (see FastaLoader). Returns the number of circles.
std::size_t buildclustered(FastaReader& fasta, UcReader& uc, std::int32_t countlimit, std::int32_t ignorelimit,
                           const BuilderOutputs& outputs, const ChunkPlan& plan = {}, AbundanceChoice abundance = {});

// An Error when the clustered file's path, or its ".json" or ".labels.tsv"
// companion (and, WITHSAMPLES, its ".otutab.tsv" and ".biom" ones), names
// one of INPUTS (the same file, also through a link or under another name) or
// an existing folder, or when two of them name the same file (through links).
// Checked before anything is written.
void checkbuilderoutputs(const std::string& clusteredpath, const std::vector<std::string>& inputs,
                         bool withsamples = false);

struct BuildRequest {
  std::string fastapath;  // "-": standard input (as for the UC table)
  std::string ucpath;
  std::string clusteredpath;  // the JSON document goes to this path + ".json", the labels file beside it
  std::int32_t ignorelimit = 0;
  std::int32_t countlimit = 0;
  AbundanceChoice abundance;  // where the FASTA file's names carry their abundances
  std::string samplesoption;  // --samples: the sample table to read instead of the one beside the FASTA file
  std::string taxonomypath;   // --taxonomy: the taxonomy table of the FASTA file's sequences ("": none)
};

// The run of circlepack-uc: opens both inputs (an Error when one cannot be
// read), checks that no output lands on one (checkbuilderoutputs), both before
// any output is touched, and builds the clustered file, its JSON document and
// its labels file. All are written out whole before any is renamed over an
// earlier file (the clustered file first, the labels file last): an Error
// before the renames leaves the earlier files as they were.
void buildandconvert(const BuildRequest& request);
// The same run on FASTA, the FASTA file kept open by a caller that checked
// the outputs itself before it opened it (circlepack-fasta, whose clusterer
// reads the file first), and on TABLE, the UC table its clusterer made, not
// yet in place at request.ucpath: read where it was made (and named as
// request.ucpath), and put in place with the outputs, before them. An Error
// leaves the earlier table as it was too. SAMPLES and TAXONOMY: the sample
// table and the taxonomy table, read by the caller before it clustered (none:
// no such table).
void buildandconvert(const BuildRequest& request, const KeptInput& fasta, OutputFile& table, const SampleTable* samples,
                     const TaxonomyTable* taxonomy);

// The rows of the options of a program that builds: --samples FILE,
// --taxonomy FILE.
Option samplesoption(std::string& path);
Option taxonomyoption(std::string& path);

// What the help of a program that builds says of its limits: what
// IGNORE-LIMIT and COUNT-LIMIT leave out, with EXAMPLE, the program's command
// line with the limits 2 1.
std::string limitshelp(const std::string& example);

}  // namespace circlepack
