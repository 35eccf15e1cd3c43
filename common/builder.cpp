// The builder's run: its stages, the checks of the output paths, and the two
// outputs written from the same tables.
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "circlepack/builder.h"
#include "circlepack/circlepack.h"
#include "circlepack/error.h"
#include "circlepack/jsondocument.h"

namespace circlepack {

namespace {

namespace fs = std::filesystem;

// Both paths name one file: the same file under two names or through a link,
// or (when one does not exist yet) the same place once links are resolved.
bool samefile(const std::string& one, const std::string& other) {
  std::error_code error;
  if (fs::equivalent(one, other, error)) return true;
  std::error_code oneerror, othererror;
  fs::path onepath = fs::weakly_canonical(one, oneerror);
  fs::path otherpath = fs::weakly_canonical(other, othererror);
  return !oneerror && !othererror && onepath == otherpath;
}

void checkoutputpath(const std::string& output, const std::vector<std::string>& inputs) {
  std::error_code error;
  if (fs::is_directory(output, error)) throw fileerror(output, "cannot write: is a folder");
  for (const std::string& input : inputs) {
    if (samefile(output, input)) throw fileerror(output, "is the input file " + input + "; name another output file");
  }
}

}  // namespace

namespace {

// Calls VISIT(sequence, abundance) for the members FIRST to LAST of MEMBERS.
// They are scattered over the table: fetching a few ahead hides most of the
// wait for memory.
template <typename Visit>
void visitmembers(const std::vector<SequenceTable::Index>& members, std::size_t first, std::size_t last,
                  const SequenceTable& sequences, std::string& scratch, Visit visit) {
  constexpr std::size_t kEntryAhead = 16;
  constexpr std::size_t kSequenceAhead = 8;
  for (std::size_t at = first; at < last; ++at) {
    if (at + kEntryAhead < members.size()) sequences.prefetchentry(members[at + kEntryAhead]);
    if (at + kSequenceAhead < members.size()) sequences.prefetchsequence(members[at + kSequenceAhead]);
    visit(sequences.sequence(members[at], scratch), sequences[members[at]].abundance);
  }
}

void writeclusteredfile(OutputFile& out, const ClusterTable::MemberLists& lists, const SequenceTable& sequences) {
  std::string scratch;
  std::size_t first = 0;
  for (std::size_t circle = 0; circle < lists.ends.size(); ++circle) {
    out.write("circle ");
    out.writenumber(static_cast<std::int64_t>(circle) + 1);
    out.put('\n');
    visitmembers(lists.members, first, lists.ends[circle], sequences, scratch,
                 [&](std::string_view sequence, std::int32_t abundance) {
                   out.write(sequence);
                   out.put(' ');
                   out.writenumber(abundance);
                   out.put('\n');
                 });
    first = lists.ends[circle];
  }
}

void writedocument(OutputFile& out, std::int32_t ignorelimit, const ClusterTable::MemberLists& lists,
                   const SequenceTable& sequences) {
  JsonDocument document(out);
  std::string scratch;
  std::size_t first = 0;
  for (std::size_t circle = 0; circle < lists.ends.size(); ++circle) {
    std::size_t last = lists.ends[circle];
    if (circlequalifies(static_cast<std::int64_t>(last - first), ignorelimit)) {
      std::int64_t total = 0;
      for (std::size_t at = first; at < last; ++at) total += sequences[lists.members[at]].abundance;
      document.circle(static_cast<std::int64_t>(circle) + 1, total);
      visitmembers(lists.members, first, last, sequences, scratch,
                   [&](std::string_view sequence, std::int32_t abundance) { document.member(sequence, abundance); });
    }
    first = last;
  }
  document.finish();
}

}  // namespace

std::size_t writeclustered(OutputFile& clustered, OutputFile& document, std::int32_t ignorelimit,
                           const ClusterTable& clusters, const SequenceTable& sequences) {
  ClusterTable::MemberLists lists = clusters.memberlists();
  // The two files are made at the same time, from the same tables.
  std::exception_ptr documenterror;
  {
    std::jthread writing([&] {
      try {
        writedocument(document, ignorelimit, lists, sequences);
      } catch (...) {
        documenterror = std::current_exception();
      }
    });
    writeclusteredfile(clustered, lists, sequences);
  }
  if (documenterror) std::rethrow_exception(documenterror);
  return lists.ends.size();
}

std::size_t buildclustered(FastaReader& fasta, UcReader& uc, std::int32_t countlimit, std::int32_t ignorelimit,
                           OutputFile& clustered, OutputFile& document, const ChunkPlan& plan) {
  SequenceTable sequences(plan.workers);
  UcMembers ucmembers;
  std::exception_ptr ucerror;
  {
    // The UC table is read while the FASTA file loads; an error in the FASTA
    // file is the one reported when both have one.
    std::jthread reading([&] {
      try {
        ucmembers = readucmembers(uc, plan);
      } catch (...) {
        ucerror = std::current_exception();
      }
    });
    loadfasta(fasta, countlimit, sequences, plan);
  }
  if (ucerror) std::rethrow_exception(ucerror);
  ClusterTable clusters;
  loaduc(ucmembers, sequences, clusters);
  return writeclustered(clustered, document, ignorelimit, clusters, sequences);
}

void checkoutputpaths(const std::string& clusteredpath, const std::vector<std::string>& inputs) {
  checkoutputpath(clusteredpath, inputs);
  checkoutputpath(clusteredpath + ".json", inputs);
}

void buildandconvert(const BuildRequest& request) {
  UcReader uc(request.ucpath);
  skipucheader(uc);
  FastaReader fasta(request.fastapath);
  checkoutputpaths(request.clusteredpath, {request.fastapath, request.ucpath});
  OutputFile clustered(request.clusteredpath);
  OutputFile document(request.clusteredpath + ".json");
  std::size_t circles =
      buildclustered(fasta, uc, request.countlimit, request.ignorelimit, clustered, document);
  printcirclecount(circles);
  // Both files are written out whole before either is renamed into place: so
  // a failed write leaves both earlier files as they were.
  clustered.close();
  document.close();
  clustered.commit();
  document.commit();
}

}  // namespace circlepack
