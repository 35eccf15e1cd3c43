// The builder's run: its stages (the member lists from the UC table's
// records and the sequence table), the checks of the output paths, and the
// three outputs written from the same tables.
#include "circlepack/builder.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "circlepack/base/error.h"
#include "circlepack/base/inorder.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/workers.h"
#include "circlepack/formats/clusteredfile.h"
#include "circlepack/formats/jsondocument.h"
#include "circlepack/formats/jsontext.h"
#include "circlepack/formats/labelsfile.h"
#include "circlepack/formats/otutable.h"
#include "circlepack/io/inputfile.h"
#include "circlepack/io/outputpaths.h"
#include "circlepack/io/records.h"
#include "circlepack/jsonconvert.h"
#include "circlepack/program/program.h"

namespace circlepack {

namespace {

// The outputs are made in slices of this many members, each slice by a thread
// of its own: enough text (about half a megabyte of document) that handing it
// over costs little.
constexpr std::size_t kSliceMembers = 1024;

// Calls VISIT(member, sequence) for the members FIRST to LAST of MEMBERS.
// They are scattered over the table: fetching a few ahead hides most of the
// wait for memory.
template <typename Visit>
void visitmembers(const std::vector<const SequenceTable::Entry*>& members, std::size_t first, std::size_t last,
                  std::string& scratch, Visit visit) {
  constexpr std::size_t kAhead = 8;
  for (std::size_t at = first; at < last; ++at) {
    if (at + kAhead < members.size()) SequenceTable::prefetchsequence(members[at + kAhead]);
    visit(*members[at], SequenceTable::sequence(*members[at], scratch));
  }
}

// Where the members of CIRCLE begin in the member lists.
std::size_t circlestart(const MemberLists& lists, std::size_t circle) {
  return circle == 0 ? 0 : lists.ends[circle - 1];
}

// The circle that member MEMBER of the lists belongs to.
std::size_t circleof(const MemberLists& lists, std::size_t member) {
  return static_cast<std::size_t>(std::upper_bound(lists.ends.begin(), lists.ends.end(), member) - lists.ends.begin());
}

// Calls CIRCLE(circle, first, last) for each circle with members in the slice
// FIRST to LAST of the member lists, with the members of the circle that lie
// in the slice: a circle that began in an earlier slice goes on in this one.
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

// Whether members FIRST to LAST of the lists hold one too long to be made
// apart: whose record would be written piece by piece (see writerecord).
bool holdslongmember(const MemberLists& lists, std::size_t first, std::size_t last) {
  auto islong = [](const SequenceTable::Entry* member) { return member->length > kLargestRecordAtOnce; };
  return lists.bytes.longest > kLargestRecordAtOnce &&
         std::any_of(lists.members.begin() + static_cast<std::ptrdiff_t>(first),
                     lists.members.begin() + static_cast<std::ptrdiff_t>(last), islong);
}

// The texts a slice is made into: one for each of the outputs made together.
template <std::size_t N>
using SliceTexts = std::array<TextSink*, N>;

// Makes the slices of the outputs OUTS (each slice's part of each of them) on
// WORKERS threads and writes them in order. A slice with a long member is made
// by the writing thread instead, straight into the files: made apart, it would
// be held whole in memory (in the document, each member twice), the window of
// slices made ahead many times.
template <std::size_t N, typename Slice>
void writeslices(const std::array<OutputFile*, N>& outs, const MemberLists& lists, std::size_t workers, Slice slice) {
  struct Made {
    std::array<TextBuffer, N> texts;
    std::size_t index = 0;
    bool direct = false;  // made by the writing thread
  };
  auto first = [](std::size_t index) { return index * kSliceMembers; };
  auto last = [&](std::size_t index) { return std::min(first(index) + kSliceMembers, lists.members.size()); };
  auto make = [&](const SliceTexts<N>& texts, std::size_t index) { slice(texts, index, first(index), last(index)); };
  makeonthreads<Made>(
      slicecount(lists), workers,
      [&](std::size_t index, Made& made) {
        made.index = index;
        made.direct = holdslongmember(lists, first(index), last(index));
        SliceTexts<N> texts;
        for (std::size_t i = 0; i < N; ++i) {
          made.texts[i].clear();
          texts[i] = &made.texts[i];
        }
        if (!made.direct) make(texts, index);
      },
      [&](Made& made) {
        if (made.direct) {
          SliceTexts<N> files;
          std::copy(outs.begin(), outs.end(), files.begin());
          make(files, made.index);
          return;
        }
        for (std::size_t i = 0; i < N; ++i) outs[i]->write(made.texts[i]);
      });
}

// What the outputs take: the members' bytes (counted as they were looked up)
// and the circles'.
OutputSizes listsizes(const MemberLists& lists) {
  OutputSizes bytes = lists.bytes;
  bytes.document += JsonDocument::framelength();
  bytes.labels += labelsheaderlength();
  for (std::size_t circle = 0; circle < lists.ends.size(); ++circle) {
    auto number = static_cast<std::int64_t>(circle) + 1;
    bytes.clustered += circlerecordlength(number);
    bytes.document += JsonDocument::circlelength(number, lists.totals[circle]);
    bytes.labels += (lists.ends[circle] - circlestart(lists, circle)) *
                    labelscirclelength(number, lists.centroids[circle]);  // in each of its rows
  }
  return bytes;
}

// The samples field of MEMBER's row in the labels file (empty without
// SAMPLES), made in COLUMN.
std::string_view samplescolumn(const SampleTable* samples, const SequenceTable::Entry& member, std::string& column) {
  column.clear();
  if (samples == nullptr) return column;
  if (const SampleTable::Sequence* sequence = samples->find(member.label())) {
    const std::span<const SampleTable::Count> counts = samples->counts(*sequence);
    for (const SampleTable::Count& count : counts) {
      appendsamplecount(column, samples->samples()[count.sample], static_cast<std::int64_t>(count.count));
    }
  }
  return column;
}

// The lineages of the circles' centroids, for the members' rows: where the
// lineages come from, and each circle's centroid's ("": none).
struct CircleLineages {
  const LineageSource& source;
  std::vector<std::string_view> centroids;
};

// The clustered file and the labels file, made together: a member's row in
// each from one fetch of its entry, whose label lies before its sequence.
void writeclusteredandlabels(OutputFile& clustered, OutputFile& labels, const MemberLists& lists,
                             const SampleTable* samples, const CircleLineages* lineages, std::size_t workers) {
  auto slice = [&](const SliceTexts<2>& texts, std::size_t index, std::size_t first, std::size_t last) {
    TextSink& records = *texts[0];
    TextSink& rows = *texts[1];
    if (index == 0) writelabelsheader(rows, samples != nullptr, lineages != nullptr);
    std::string scratch;
    std::string labelscratch;
    std::string column;
    visitslice(lists, first, last, [&](std::size_t circle, std::size_t from, std::size_t to) {
      auto number = static_cast<std::int64_t>(circle) + 1;
      if (from == circlestart(lists, circle)) writecirclerecord(records, number);
      LabelsCircle row(number, lists.centroids[circle]);
      LabelsExtras extras;
      if (lineages != nullptr) {
        extras.withlineages = true;
        extras.centroidlineage = lineages->centroids[circle];
      }
      visitmembers(lists.members, from, to, scratch,
                   [&](const SequenceTable::Entry& member, std::string_view sequence) {
                     writememberrecord(records, sequence, member.abundance);
                     extras.samples = samplescolumn(samples, member, column);
                     if (lineages != nullptr) extras.lineage = lineages->source.of(member.label()).value_or("");
                     writelabelrow(rows, row, member.label(), member.abundance, labelscratch, extras);
                   });
    });
  };
  writeslices<2>({&clustered, &labels}, lists, workers, slice);
}

void writedocumentslices(OutputFile& out, std::int32_t ignorelimit, const MemberLists& lists, std::size_t workers) {
  auto qualifies = [&](std::size_t circle) {
    return circlequalifies(static_cast<std::int64_t>(lists.ends[circle] - circlestart(lists, circle)), ignorelimit);
  };
  std::size_t firstwritten = lists.ends.size();  // the first circle the document holds
  for (std::size_t circle = 0; circle < lists.ends.size() && firstwritten == lists.ends.size(); ++circle) {
    if (qualifies(circle)) firstwritten = circle;
  }
  const std::size_t slices = slicecount(lists);
  auto slice = [&](const SliceTexts<1>& texts, std::size_t index, std::size_t first, std::size_t last) {
    TextSink& text = *texts[0];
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
      if (from == circlestart(lists, circle))
        document->circle(static_cast<std::int64_t>(circle) + 1, lists.totals[circle]);
      visitmembers(lists.members, from, to, scratch,
                   [&](const SequenceTable::Entry& member, std::string_view sequence) {
                     document->member(sequence, member.abundance);
                   });
    });
    if (index + 1 == slices) document->finish();
  };
  writeslices<1>({&out}, lists, workers, slice);
}

// The label of each list's centroid: what the first C record of its cluster
// names (CLUSTERS is in ascending order).
std::vector<std::string> centroidlabels(const UcMembers& uc, const std::vector<std::int64_t>& clusters) {
  std::vector<std::string> labels(clusters.size());
  std::vector<bool> named(clusters.size());
  for (const UcMembers::Part& part : uc.parts) {
    for (const UcMembers::Member& centroid : part.centroids) {
      auto found = std::lower_bound(clusters.begin(), clusters.end(), centroid.cluster);
      if (found == clusters.end() || *found != centroid.cluster) continue;
      auto list = static_cast<std::size_t>(found - clusters.begin());
      if (named[list]) continue;
      named[list] = true;
      labels[list] = part.label(centroid);
    }
  }
  return labels;
}

// The members of PART whose label SEQUENCES holds. Each lookup waits for
// memory twice, in a large table: for the label's place, then for the entry
// there. So each label's place is asked for sixteen lookups ahead, and the
// entry there eight ahead: several waits go on at once.
std::vector<AdmittedMember> lookuppart(const UcMembers::Part& part, const SequenceTable& sequences,
                                       OutputSizes& bytes) {
  constexpr std::size_t kPlaceAhead = 16;
  constexpr std::size_t kEntryAhead = 8;
  std::array<SequenceTable::Key, kPlaceAhead> keys;
  auto ask = [&](std::size_t at) {
    keys[at % kPlaceAhead] = SequenceTable::key(part.label(part.members[at]));
    sequences.prefetch(keys[at % kPlaceAhead]);
  };
  const std::size_t count = part.members.size();
  for (std::size_t at = 0; at < std::min(count, kPlaceAhead); ++at) ask(at);
  for (std::size_t at = 0; at < std::min(count, kEntryAhead); ++at) sequences.prefetchentry(keys[at]);
  std::vector<AdmittedMember> admitted;
  admitted.reserve(count);  // most are admitted: the others were passed over when read
  std::string scratch;
  for (std::size_t at = 0; at < count; ++at) {
    const SequenceTable::Entry* entry = sequences.find(keys[at % kPlaceAhead]);
    if (entry) {
      admitted.push_back({part.members[at].cluster, entry, entry->abundance});
      bytes += membersizes(*entry, scratch);  // while the entry is at hand
    }
    if (at + kPlaceAhead < count) ask(at + kPlaceAhead);
    if (at + kEntryAhead < count) sequences.prefetchentry(keys[(at + kEntryAhead) % kPlaceAhead]);
  }
  return admitted;
}

}  // namespace

OutputSizes membersizes(const SequenceTable::Entry& member, std::string& scratch) {
  // A packed sequence is bases alone, which a JSON string takes as they are;
  // another is measured as the JSON string body it becomes.
  std::size_t namebytes = member.packed ? member.length : jsonbodylength(SequenceTable::sequence(member, scratch));
  std::size_t abundancebytes = Decimal(member.abundance).size();
  return {memberrecordlength(member.length, abundancebytes), JsonDocument::memberlength(namebytes, abundancebytes),
          labelsmemberlength(labellength(member.label()), abundancebytes), member.length};
}

MemberLists groupmembers(const std::vector<std::vector<AdmittedMember>>& members) {
  std::size_t count = 0;
  std::int64_t low = std::numeric_limits<std::int64_t>::max();
  std::int64_t high = std::numeric_limits<std::int64_t>::min();
  for (const auto& part : members) {
    count += part.size();
    for (const AdmittedMember& member : part) {
      low = std::min(low, member.cluster);
      high = std::max(high, member.cluster);
    }
  }
  // Each cluster's rank, in ascending cluster number (ranks without members
  // may lie between). Clusterers number their clusters 0, 1, 2, ...: such
  // numbers are their own ranks; numbers far apart are ranked through a map.
  const std::uint64_t span = count == 0 ? 0 : static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  const bool close = span < 2 * std::uint64_t{count} + 1024;
  absl::flat_hash_map<std::int64_t, std::size_t> ranked;
  std::vector<std::int64_t> clusters;  // the map's cluster numbers by rank
  if (!close) {
    for (const auto& part : members) {
      for (const AdmittedMember& member : part) ranked.try_emplace(member.cluster, 0);
    }
    clusters.reserve(ranked.size());
    for (const auto& [cluster, rank] : ranked) clusters.push_back(cluster);
    std::sort(clusters.begin(), clusters.end());
    for (std::size_t rank = 0; rank < clusters.size(); ++rank) ranked[clusters[rank]] = rank;
  }
  auto rankof = [&](std::int64_t cluster) {
    return close ? static_cast<std::size_t>(static_cast<std::uint64_t>(cluster) - static_cast<std::uint64_t>(low))
                 : ranked.find(cluster)->second;
  };
  const std::size_t ranks = count == 0 ? 0 : close ? static_cast<std::size_t>(span) + 1 : ranked.size();

  // A counting sort by rank, which keeps each list in the order read.
  std::vector<std::size_t> place(ranks);  // first the sizes, then where each list goes
  std::vector<std::int64_t> totals(ranks);
  for (const auto& part : members) {
    for (const AdmittedMember& member : part) {
      std::size_t rank = rankof(member.cluster);
      ++place[rank];
      totals[rank] += member.abundance;
    }
  }
  MemberLists lists;
  std::size_t end = 0;
  for (std::size_t rank = 0; rank < ranks; ++rank) {
    if (place[rank] == 0) continue;
    std::size_t start = end;
    end += place[rank];
    place[rank] = start;
    lists.ends.push_back(end);
    lists.totals.push_back(totals[rank]);
    lists.clusters.push_back(close ? static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + rank)
                                   : clusters[rank]);
  }
  lists.members.resize(count);
  for (const auto& part : members) {
    for (const AdmittedMember& member : part) lists.members[place[rankof(member.cluster)]++] = member.member;
  }
  return lists;
}

MemberLists admitmembers(const UcMembers& uc, const SequenceTable& sequences, std::size_t workers) {
  std::vector<std::vector<AdmittedMember>> admitted(uc.parts.size());
  std::vector<OutputSizes> bytes(uc.parts.size());
  runtasks(uc.parts.size(), workers,
           [&](std::size_t at) { admitted[at] = lookuppart(uc.parts[at], sequences, bytes[at]); });
  MemberLists lists = groupmembers(admitted);
  for (const OutputSizes& part : bytes) lists.bytes += part;
  lists.centroids = centroidlabels(uc, lists.clusters);
  return lists;
}

namespace {

// Circles are counted in groups of this many on each thread.
constexpr std::size_t kCountedCircles = 256;

// The counts of each circle in each sample, its members' summed, and (in
// LABELBYTES) what the members' samples fields take in the labels file.
OtuCounts circlecounts(const MemberLists& lists, const SampleTable& samples, std::size_t workers,
                       std::uint64_t& labelbytes) {
  const std::size_t circles = lists.ends.size();
  const std::size_t groups = (circles + kCountedCircles - 1) / kCountedCircles;
  std::vector<std::size_t> namebytes;  // each sample's name and its "=" as written
  for (const std::string& name : samples.samples()) namebytes.push_back(labellength(name) + 1);
  struct Group {
    std::vector<OtuCounts::Count> counts;
    std::vector<std::size_t> ends;  // within the group's counts
    std::uint64_t labelbytes = 0;
  };
  std::vector<Group> made(groups);
  runtasks(groups, workers, [&](std::size_t group) {
    Group& out = made[group];
    std::vector<std::int64_t> sums(samples.samples().size());
    std::vector<std::uint32_t> touched;
    const std::size_t end = std::min(circles, (group + 1) * kCountedCircles);
    for (std::size_t circle = group * kCountedCircles; circle < end; ++circle) {
      for (std::size_t at = circlestart(lists, circle); at < lists.ends[circle]; ++at) {
        const SampleTable::Sequence* sequence = samples.find(lists.members[at]->label());
        if (sequence == nullptr) continue;  // of abundance 0: in no sample
        const std::span<const SampleTable::Count> counts = samples.counts(*sequence);
        out.labelbytes += counts.size();  // the field's tab and the ";"s between
        for (const SampleTable::Count& count : counts) {
          if (sums[count.sample] == 0) touched.push_back(count.sample);
          sums[count.sample] += static_cast<std::int64_t>(count.count);
          out.labelbytes += namebytes[count.sample] + Decimal(static_cast<std::int64_t>(count.count)).size();
        }
      }
      std::sort(touched.begin(), touched.end());
      for (std::uint32_t sample : touched) {
        out.counts.push_back({sample, sums[sample]});
        sums[sample] = 0;
      }
      touched.clear();
      out.ends.push_back(out.counts.size());
    }
  });
  OtuCounts counts;
  counts.samples = samples.samples();
  for (std::size_t circle = 0; circle < circles; ++circle) {
    counts.ids.emplace_back(otuid(lists.centroids[circle]));
  }
  for (const Group& group : made) {
    const std::size_t before = counts.counts.size();
    counts.counts.insert(counts.counts.end(), group.counts.begin(), group.counts.end());
    for (std::size_t end : group.ends) counts.ends.push_back(before + end);
    labelbytes += group.labelbytes;
  }
  return counts;
}

// The lineages of the circles' centroids, what the members' lineages take in
// the labels file (added to LABELBYTES), and a counted warning of the members
// and centroids without one.
CircleLineages circlelineages(const MemberLists& lists, const MemberLineages& lineages, std::size_t workers,
                              std::uint64_t& labelbytes) {
  const std::size_t circles = lists.ends.size();
  CircleLineages made{lineages.source, std::vector<std::string_view>(circles)};
  std::size_t unnamedcentroids = 0;
  const std::string* firstcentroid = nullptr;  // the first without a lineage
  for (std::size_t circle = 0; circle < circles; ++circle) {
    std::optional<std::string_view> lineage = lineages.source.of(lists.centroids[circle]);
    made.centroids[circle] = lineage.value_or("");
    if (!lineage && unnamedcentroids++ == 0) firstcentroid = &lists.centroids[circle];
  }
  struct Group {
    std::uint64_t labelbytes = 0;
    std::size_t unnamed = 0;
    const SequenceTable::Entry* first = nullptr;  // the first member without a lineage
  };
  const std::size_t groups = (circles + kCountedCircles - 1) / kCountedCircles;
  std::vector<Group> tallied(groups);
  runtasks(groups, workers, [&](std::size_t group) {
    Group& out = tallied[group];
    const std::size_t end = std::min(circles, (group + 1) * kCountedCircles);
    for (std::size_t circle = group * kCountedCircles; circle < end; ++circle) {
      const std::size_t centroidbytes = labellength(made.centroids[circle]) + 2;  // and the fields' tabs
      for (std::size_t at = circlestart(lists, circle); at < lists.ends[circle]; ++at) {
        std::optional<std::string_view> lineage = lineages.source.of(lists.members[at]->label());
        out.labelbytes += centroidbytes + labellength(lineage.value_or(""));
        if (!lineage && out.unnamed++ == 0) out.first = lists.members[at];
      }
    }
  });
  std::size_t unnamed = 0;
  const SequenceTable::Entry* first = nullptr;
  for (const Group& group : tallied) {
    labelbytes += group.labelbytes;
    if (first == nullptr) first = group.first;
    unnamed += group.unnamed;
  }
  if (unnamed == 0 && unnamedcentroids == 0) return made;
  const bool table = lineages.source.table() != nullptr;
  std::string message = lineages.origin + (table ? ": no row names " : ": no \"tax=\" annotation on ");
  if (unnamed > 0) {
    message += counted(unnamed, "member") + " of " + std::to_string(lists.members.size()) + " (the first " +
               quotedinput(first->label()) + ")";
  }
  if (unnamedcentroids > 0) {
    if (unnamed > 0) message += table ? ", nor " : ", nor on ";
    message += (unnamedcentroids == 1 ? "the centroid of " : "the centroids of ") +
               counted(unnamedcentroids, "circle") + " of " + std::to_string(circles);
    if (unnamed == 0) message += " (the first " + quotedinput(*firstcentroid) + ")";
  }
  message += ": their lineages left empty";
  warn(message);
  return made;
}

// The lineages of the circles' centroids, as the BIOM table's rows carry them.
std::vector<Lineage> biomlineages(const CircleLineages& lineages) {
  std::vector<Lineage> taxa;
  taxa.reserve(lineages.centroids.size());
  for (std::string_view text : lineages.centroids) taxa.push_back(assignedlineage(text).lineage.taxa);
  return taxa;
}

// The file name of PATH, without its folder: the BIOM table's id.
std::string filename(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

std::size_t writeclustered(const BuilderOutputs& outputs, std::int32_t ignorelimit, const MemberLists& lists,
                           std::size_t workers, const MemberLineages* lineages) {
  // The files are made at the same time, from the same tables: the document
  // on threads of its own, the clustered file and the labels file together.
  // Two threads write them out (or the caller one after the other, when the
  // system starts no second); of the others, the document (twice the size of
  // the other two) gets two thirds. When both fail, the clustered file's
  // error is the one told.
  OutputSizes bytes = listsizes(lists);
  std::optional<CircleLineages> centroidlineages;
  if (lineages != nullptr) {
    centroidlineages.emplace(circlelineages(lists, *lineages, workers, bytes.labels));
    bytes.labels += labelsheaderlength(false, true) - labelsheaderlength();
  }
  if (outputs.samples != nullptr) {
    OtuCounts counts = circlecounts(lists, *outputs.samples, workers, bytes.labels);
    bytes.labels += labelsheaderlength(true) - labelsheaderlength();
    if (centroidlineages) counts.lineages = biomlineages(*centroidlineages);
    writeotutable(*outputs.otutable, counts);
    writebiom(*outputs.biom, counts, filename(outputs.biom->target()));
  }
  outputs.clustered.preallocate(bytes.clustered);
  outputs.document.preallocate(bytes.document);
  outputs.labels.preallocate(bytes.labels);
  std::size_t formatting = workers > 4 ? workers - 2 : workers;
  std::size_t documentworkers = std::max<std::size_t>(1, 2 * formatting / 3);
  std::size_t clusteredworkers = std::max<std::size_t>(1, formatting - documentworkers);
  runtasks(2, 2, [&](std::size_t task) {
    if (task == 0) {
      writeclusteredandlabels(outputs.clustered, outputs.labels, lists, outputs.samples,
                              centroidlineages ? &*centroidlineages : nullptr, clusteredworkers);
    } else {
      writedocumentslices(outputs.document, ignorelimit, lists, documentworkers);
    }
  });
  return lists.ends.size();
}

namespace {

// Tells what the FASTA file's headers showed: those that carry no abundance
// (taken as 0, under RULE), and numbers after their underscores that look
// like identifiers.
void tellheaders(const FastaLoader& loader, const std::string& path, AbundanceRule rule) {
  if (std::size_t without = loader.withoutabundance(); without > 0) {
    const char* carriers = rule == AbundanceRule::kSize ? "(\";size=N\")" : "(\"_N\" or \";size=N\")";
    warn(path + ": " + std::to_string(without) + (without == 1 ? " header carries" : " headers carry") +
         " no abundance " + carriers +
         ", taken as 0: no member of any circle (merge reads with circlepack-derep first, or count each sequence "
         "as 1 with --abundance none)");
  }
  if (UnderscoreNumbers numbers = loader.underscorenumbers(); numbers.lookslikeidentifiers()) {
    warn(identifierwarning(path, numbers, "--abundance"));
  }
}

}  // namespace

std::size_t buildclustered(FastaReader& fasta, UcReader& uc, std::int32_t countlimit, std::int32_t ignorelimit,
                           const BuilderOutputs& outputs, const ChunkPlan& plan, AbundanceChoice abundance) {
  // The UC table is read while the FASTA file loads, on the same threads: a
  // quarter begin with the table, about its share of the work.
  SequenceTable sequences(4 * plan.workers);  // parts enough that the threads filling them seldom wait
  FastaLoader loader(fasta, countlimit, abundance, sequences, plan.workers, outputs.samples, outputs.taxonomy);
  ChunkParsing<FastaLoader::Nothing, FastaReader, std::reference_wrapper<FastaLoader>> fastaparsing(
      fasta, plan.chunksize, std::ref(loader));
  ChunkParsing<UcMembers::Part, UcReader, UcMemberParser> ucparsing(uc, plan.chunksize,
                                                                    UcMemberParser(uc, countlimit, abundance.rule));
  parsetogether(plan.workers, plan.workers - plan.workers / 4, fastaparsing, ucparsing);
  fastaparsing.results(0);  // an error here is the one reported when both have one
  loader.finish();
  loader.checksamples();
  loader.checktaxonomy();
  tellheaders(loader, fasta.path(), abundance.rule);
  std::optional<MemberLineages> lineages;
  if (outputs.taxonomy != nullptr) {
    lineages.emplace(MemberLineages{LineageSource(outputs.taxonomy), outputs.taxonomy->path()});
  } else if (loader.annotated() > 0) {
    lineages.emplace(MemberLineages{LineageSource(nullptr), fasta.path()});
  }
  UcMembers ucmembers{ucparsing.results(0)};
  if (ucmembers.holdsnomemberrecords()) {
    warn(uc.path() + ": no C or H record, so no circle (are its fields separated by tabs?)");
  }
  MemberLists lists = admitmembers(ucmembers, sequences, plan.workers);
  // The outputs need only the lists and the table: the UC records are let go
  // of on a thread of their own while the outputs are written (it has no
  // part in the work, and is joined as the function returns), or here when
  // the system will not start it.
  std::jthread releasing = trystartthread([records = std::move(ucmembers)]() mutable { records = {}; });
  return writeclustered(outputs, ignorelimit, lists, plan.workers, lineages ? &*lineages : nullptr);
}

void checkbuilderoutputs(const std::string& clusteredpath, const std::vector<std::string>& inputs, bool withsamples) {
  std::vector<std::string> outputs = {clusteredpath, clusteredpath + ".json", labelspath(clusteredpath)};
  if (withsamples) {
    outputs.push_back(otutablepath(clusteredpath));
    outputs.push_back(biompath(clusteredpath));
  }
  for (std::size_t at = 0; at < outputs.size(); ++at) {
    checkoutputisnoinput(outputs[at], inputs);
    for (std::size_t earlier = 0; earlier < at; ++earlier) checkoutputsdiffer(outputs[earlier], outputs[at]);
  }
}

namespace {

// The bytes of SOURCE under the name NAME, which messages give them: a UC
// table read where it was made, before it is put in place at NAME.
class RenamedSource final : public ByteSource {
 public:
  RenamedSource(std::string name, std::unique_ptr<ByteSource> source)
      : ByteSource(std::move(name)), source_(std::move(source)) {}
  std::size_t read(char* data, std::size_t size) override { return source_->read(data, size); }
  bool positional() const override { return source_->positional(); }
  std::size_t readat(char* data, std::size_t size, std::uint64_t offset) override {
    return source_->readat(data, size, offset);
  }
  std::uint64_t size() const override { return source_->size(); }
  std::uint64_t position() const override { return source_->position(); }

 private:
  std::unique_ptr<ByteSource> source_;
};

// The UC table at request.ucpath, or TABLE when there is one: made for this
// run and not yet in place there, but named so.
UcReader openuctable(const BuildRequest& request, const OutputFile* table) {
  if (table == nullptr) return UcReader(request.ucpath);
  return UcReader(std::make_unique<RenamedSource>(request.ucpath, openinput(table->pathforreading())));
}

// The run of buildandconvert, from the FASTA file KEPT when there is one (the
// outputs checked by the caller), else from the file at request.fastapath;
// with the UC table TABLE when there is one (see openuctable), put in place
// first with the outputs; with the sample table SAMPLES and the taxonomy
// table TAXONOMY that the caller read (with KEPT), else the ones named or
// beside the FASTA file, read here.
void runbuild(const BuildRequest& request, const KeptInput* kept, OutputFile* table, const SampleTable* samples,
              const TaxonomyTable* taxonomy) {
  UcReader uc = openuctable(request, table);
  skipucheader(uc);
  FastaReader fasta = kept ? FastaReader(kept->open()) : FastaReader(request.fastapath);
  std::optional<SampleTable> read;
  std::optional<TaxonomyTable> readtaxonomy;
  if (!kept) {
    std::string samplespath = sampletabletoread(request.fastapath, request.samplesoption);
    std::vector<std::string> inputs = {request.fastapath, request.ucpath};
    if (!samplespath.empty()) inputs.push_back(samplespath);
    if (!request.taxonomypath.empty()) inputs.push_back(request.taxonomypath);
    checkbuilderoutputs(request.clusteredpath, inputs, !samplespath.empty());
    if (!samplespath.empty()) samples = &read.emplace(samplespath);
    if (!request.taxonomypath.empty()) taxonomy = &readtaxonomy.emplace(request.taxonomypath);
  }
  OutputFile clustered(request.clusteredpath);
  OutputFile document(request.clusteredpath + ".json");
  OutputFile labels(labelspath(request.clusteredpath));
  std::optional<OutputFile> otutable;
  std::optional<OutputFile> biom;
  if (samples != nullptr) {
    otutable.emplace(otutablepath(request.clusteredpath));
    biom.emplace(biompath(request.clusteredpath));
  }
  std::size_t circles = buildclustered(
      fasta, uc, request.countlimit, request.ignorelimit,
      {clustered, document, labels, samples, otutable ? &*otutable : nullptr, biom ? &*biom : nullptr, taxonomy}, {},
      request.abundance);
  printcirclecount(circles);
  // The files are written out whole before any is renamed into place: so a
  // failed write leaves the earlier files as they were.
  std::vector<OutputFile*> outputs = {&clustered, &document, &labels};
  if (samples != nullptr) outputs.insert(outputs.end(), {&*otutable, &*biom});
  if (table != nullptr) outputs.insert(outputs.begin(), table);
  for (OutputFile* output : outputs) output->close();
  for (OutputFile* output : outputs) output->commit();
}

}  // namespace

void buildandconvert(const BuildRequest& request) { runbuild(request, nullptr, nullptr, nullptr, nullptr); }

void buildandconvert(const BuildRequest& request, const KeptInput& fasta, OutputFile& table, const SampleTable* samples,
                     const TaxonomyTable* taxonomy) {
  runbuild(request, &fasta, &table, samples, taxonomy);
}

Option samplesoption(std::string& path) {
  return {"samples", "FILE",
          "the sample table of FASTA-FILE's sequences\n(default FASTA-FILE.samples.tsv, when it is there)",
          [&path](std::string_view value) {
            if (value.empty()) throw UsageError("samples needs a file name");
            path = value;
          }};
}

Option taxonomyoption(std::string& path) {
  return {"taxonomy", "FILE",
          "the lineages of FASTA-FILE's sequences: a classifier's\ntable (SINTAX layout) or QIIME 2's "
          "taxonomy.tsv\n(default: the \"tax=\" annotations of the headers)",
          [&path](std::string_view value) {
            if (value.empty()) throw UsageError("taxonomy needs a file name");
            path = value;
          }};
}

std::string limitshelp(const std::string& example) {
  return "COUNT-LIMIT leaves sequences out of the circles: one whose abundance (the\n"
         "number its header carries) is at or below COUNT-LIMIT is no member of any.\n"
         "IGNORE-LIMIT leaves circles out of the JSON document, not out of the\n"
         "clustered file: those with fewer members than IGNORE-LIMIT. For example,\n"
         "  " +
         example +
         "\n"
         "leaves the sequences seen once out of the circles, and the circles of a\n"
         "single member out of the document.";
}

}  // namespace circlepack
