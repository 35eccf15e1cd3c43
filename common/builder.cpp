// The builder's run: its stages one after the other, the checks of the output
// paths, and the hand-over of the finished clustered file to the converter.
#include <filesystem>
#include <system_error>

#include "circlepack/builder.h"
#include "circlepack/circlepack.h"
#include "circlepack/error.h"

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

void writeclustered(OutputFile& out, const ClusterTable& clusters, const SequenceTable& sequences) {
  // Members are read in cluster order, scattered over the table: fetching a few
  // members ahead hides most of the wait for memory.
  constexpr std::size_t kEntryAhead = 16;
  constexpr std::size_t kSequenceAhead = 8;
  ClusterTable::MemberLists lists = clusters.memberlists();
  const std::vector<SequenceTable::Index>& members = lists.members;
  std::size_t at = 0;
  for (std::size_t circle = 0; circle < lists.ends.size(); ++circle) {
    out.write("circle ");
    out.writenumber(static_cast<std::int64_t>(circle) + 1);
    out.put('\n');
    for (; at < lists.ends[circle]; ++at) {
      if (at + kEntryAhead < members.size()) sequences.prefetchentry(members[at + kEntryAhead]);
      if (at + kSequenceAhead < members.size()) sequences.prefetchsequence(members[at + kSequenceAhead]);
      sequences.writesequence(out, members[at]);
      out.put(' ');
      out.writenumber(sequences[members[at]].abundance);
      out.put('\n');
    }
  }
}

void buildclustered(FastaReader& fasta, UcReader& uc, std::int32_t countlimit, OutputFile& clustered) {
  SequenceTable sequences;
  ClusterTable clusters;
  loadfasta(fasta, countlimit, sequences);
  loaduc(uc, sequences, clusters);
  writeclustered(clustered, clusters, sequences);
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
  buildclustered(fasta, uc, request.countlimit, clustered);
  // The converter reads the finished clustered file before it replaces the
  // earlier one, and both files are written out whole before either is renamed
  // into place: so a failed conversion or write leaves both earlier files as they were.
  clustered.close();
  jsonconvert(clustered.temporary(), request.ignorelimit, document);
  document.close();
  clustered.commit();
  document.commit();
}

}  // namespace circlepack
