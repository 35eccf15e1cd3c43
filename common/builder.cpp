// The builder's run: its stages, the checks of the output paths, and the two
// outputs written from the same tables.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "circlepack/builder.h"
#include "circlepack/circlepack.h"
#include "circlepack/error.h"
#include "circlepack/inorder.h"
#include "circlepack/jsondocument.h"
#include "circlepack/jsontext.h"
#include "circlepack/numbers.h"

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

// The outputs are made in slices of this many members, each slice by a thread
// of its own: enough text (about half a megabyte of document) that handing it
// over costs little.
constexpr std::size_t kSliceMembers = 1024;

// Calls VISIT(sequence, abundance) for the members FIRST to LAST of MEMBERS.
// They are scattered over the table: fetching a few ahead hides most of the
// wait for memory.
template <typename Visit>
void visitmembers(const std::vector<const SequenceTable::Entry*>& members, std::size_t first, std::size_t last,
                  std::string& scratch, Visit visit) {
  constexpr std::size_t kAhead = 8;
  for (std::size_t at = first; at < last; ++at) {
    if (at + kAhead < members.size()) SequenceTable::prefetchsequence(members[at + kAhead]);
    visit(SequenceTable::sequence(*members[at], scratch), members[at]->abundance);
  }
}

// Calls CIRCLE(circle, first, last) for each circle with members in the slice
// FIRST to LAST of the member lists, with the members of the circle that lie
// in the slice: a circle that began in an earlier slice goes on in this one.
std::size_t circlestart(const MemberLists& lists, std::size_t circle) {
  return circle == 0 ? 0 : lists.ends[circle - 1];
}

// The circle that member MEMBER of the lists belongs to.
std::size_t circleof(const MemberLists& lists, std::size_t member) {
  return static_cast<std::size_t>(std::upper_bound(lists.ends.begin(), lists.ends.end(), member) - lists.ends.begin());
}

template <typename Circle>
void visitslice(const MemberLists& lists, std::size_t first, std::size_t last, Circle circle) {
  for (std::size_t at = circleof(lists, first); first < last; ++at) {
    std::size_t end = std::min<std::size_t>(lists.ends[at], last);
    circle(at, first, end);
    first = end;
  }
}

std::size_t slicecount(const MemberLists& lists) {
  return std::max<std::size_t>(1, (lists.members.size() + kSliceMembers - 1) / kSliceMembers);
}

// Makes the slices of an output on WORKERS threads and writes them in order.
template <typename Slice>
void writeslices(OutputFile& out, const MemberLists& lists, std::size_t workers, Slice slice) {
  makeinorder<TextBuffer>(
      slicecount(lists), workers,
      [&](std::size_t index, TextBuffer& text) {
        text.clear();
        std::size_t first = index * kSliceMembers;
        slice(text, index, first, std::min(first + kSliceMembers, lists.members.size()));
      },
      [&](TextBuffer& text) { out.write(text); });
}

// "circle N\n"
std::size_t circleheaderbytes(std::int64_t number) { return 7 + decimalsize(number) + 1; }

// Room on the disk for both outputs at once: the members' bytes (counted as
// they were looked up) and the circles'.
void preallocate(OutputFile& clustered, OutputFile& document, const MemberLists& lists) {
  OutputBytes bytes = lists.memberbytes;
  bytes.document += JsonDocument::framebytes();
  for (std::size_t circle = 0; circle < lists.ends.size(); ++circle) {
    auto number = static_cast<std::int64_t>(circle) + 1;
    bytes.clustered += circleheaderbytes(number);
    bytes.document += JsonDocument::circlebytes(number, lists.totals[circle]);
  }
  clustered.preallocate(bytes.clustered);
  document.preallocate(bytes.document);
}

void writeclusteredfile(OutputFile& out, const MemberLists& lists, std::size_t workers) {
  writeslices(out, lists, workers, [&](TextSink& text, std::size_t, std::size_t first, std::size_t last) {
    std::string scratch;
    visitslice(lists, first, last, [&](std::size_t circle, std::size_t from, std::size_t to) {
      if (from == circlestart(lists, circle)) {
        text.write("circle ");  // circleheaderbytes() counts what this writes
        text.writenumber(static_cast<std::int64_t>(circle) + 1);
        text.put('\n');
      }
      visitmembers(lists.members, from, to, scratch, [&](std::string_view sequence, std::int32_t abundance) {
        text.write(sequence);
        text.put(' ');
        text.writenumber(abundance);
        text.put('\n');
      });
    });
  });
}

void writedocument(OutputFile& out, std::int32_t ignorelimit, const MemberLists& lists,
                   std::size_t workers) {
  auto qualifies = [&](std::size_t circle) {
    return circlequalifies(static_cast<std::int64_t>(lists.ends[circle] - circlestart(lists, circle)), ignorelimit);
  };
  std::size_t firstwritten = lists.ends.size();  // the first circle the document holds
  for (std::size_t circle = 0; circle < lists.ends.size() && firstwritten == lists.ends.size(); ++circle) {
    if (qualifies(circle)) firstwritten = circle;
  }
  const std::size_t slices = slicecount(lists);
  writeslices(out, lists, workers, [&](TextSink& text, std::size_t index, std::size_t first, std::size_t last) {
    std::optional<JsonDocument> document;
    if (index == 0) {
      document.emplace(text);
    } else {
      std::size_t circle = circleof(lists, first);
      bool started = circlestart(lists, circle) < first;  // the slice begins inside this circle
      bool circlesbefore = firstwritten < circle || (firstwritten == circle && started);
      document.emplace(text, circlesbefore, started && qualifies(circle));
    }
    std::string scratch;
    visitslice(lists, first, last, [&](std::size_t circle, std::size_t from, std::size_t to) {
      if (!qualifies(circle)) return;
      if (from == circlestart(lists, circle)) document->circle(static_cast<std::int64_t>(circle) + 1, lists.totals[circle]);
      visitmembers(lists.members, from, to, scratch,
                   [&](std::string_view sequence, std::int32_t abundance) { document->member(sequence, abundance); });
    });
    if (index + 1 == slices) document->finish();
  });
}

}  // namespace

OutputBytes memberbytes(const SequenceTable::Entry& member, std::string& scratch) {
  // A packed sequence is bases alone, which a JSON string takes as they are;
  // another is measured as a JSON string body (escaped in SCRATCH if need be).
  std::size_t namebytes =
      member.packed ? member.length : jsonstringbody(SequenceTable::sequence(member, scratch), scratch).size();
  std::size_t abundancebytes = decimalsize(member.abundance);
  // "SEQUENCE ABUNDANCE\n"
  return {member.length + 1 + abundancebytes + 1, JsonDocument::memberbytes(namebytes, abundancebytes)};
}

std::size_t writeclustered(OutputFile& clustered, OutputFile& document, std::int32_t ignorelimit,
                           const MemberLists& lists, std::size_t workers) {
  // The two files are made at the same time, from the same tables. Two
  // threads write them out; of the others, the document (twice the size)
  // gets two thirds.
  std::size_t formatting = workers > 4 ? workers - 2 : workers;
  std::size_t documentworkers = std::max<std::size_t>(1, 2 * formatting / 3);
  std::size_t clusteredworkers = std::max<std::size_t>(1, formatting - documentworkers);
  preallocate(clustered, document, lists);
  std::exception_ptr documenterror;
  {
    std::jthread writing([&] {
      try {
        writedocument(document, ignorelimit, lists, documentworkers);
      } catch (...) {
        documenterror = std::current_exception();
      }
    });
    writeclusteredfile(clustered, lists, clusteredworkers);
  }
  if (documenterror) std::rethrow_exception(documenterror);
  return lists.ends.size();
}

std::size_t buildclustered(FastaReader& fasta, UcReader& uc, std::int32_t countlimit, std::int32_t ignorelimit,
                           OutputFile& clustered, OutputFile& document, const ChunkPlan& plan) {
  // The UC table is read while the FASTA file loads, on the same threads: a
  // quarter begin with the table, about its share of the work.
  SequenceTable sequences(4 * plan.workers);  // parts enough that the threads filling them seldom wait
  FastaLoader loader(fasta, countlimit, sequences, plan.workers);
  ChunkParsing<FastaLoader::Nothing, FastaReader, std::reference_wrapper<FastaLoader>> fastaparsing(
      fasta, plan.chunksize, 1, std::ref(loader));
  ChunkParsing<UcMembers::Part, UcReader, UcMemberParser> ucparsing(uc, plan.chunksize, uc.linenumber() + 1,
                                                                    UcMemberParser(uc, countlimit));
  parsetogether(plan.workers, plan.workers - plan.workers / 4, fastaparsing, ucparsing);
  fastaparsing.results();  // an error here is the one reported when both have one
  loader.finish();
  UcMembers ucmembers{ucparsing.results()};
  MemberLists lists = admitmembers(ucmembers, sequences, plan.workers);
  // The outputs need only the lists and the table: the UC records are let go
  // of while the outputs are written.
  std::jthread releasing([records = std::move(ucmembers)]() mutable { records = {}; });
  return writeclustered(clustered, document, ignorelimit, lists, plan.workers);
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
