// The FASTA reader and the builder's loader of the FASTA file, which read
// FASTQ as well. The reader over the file and over the same text in memory
// must return the entries of a model written from circlepack-formats(5) (FASTA: a header
// line begins with ">", its first word names the entry; the sequence is every
// line up to the next header with all white space removed; blank lines are
// passed over, other text before the first header is an error naming its
// line. FASTQ, when the file begins with "@": header, sequence lines, "+"
// line, quality lines as long as the sequence, each fault an error naming
// its line). The loader must fill the sequence table alike whether it takes
// the file as one chunk on one thread, as many small chunks on several threads
// (for FASTQ, cut where four-line records begin, or in order when a chunk
// does not hold whole records), or from a FIFO (read in order): each kept
// label with the last entry's sequence (a, c, g and t in upper case) and its
// abundance, or the same error.
#include <functional>
#include <string>
#include <vector>

#include "circlepack/base/textscan.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/io/chunkparse.h"
#include "circlepack/sequencetable.h"
#include "models.h"
#include "support.h"

namespace {

using circlepack::fuzz::Reading;

std::string transcript(const std::vector<circlepack::fuzz::FastaEntry>& entries) {
  std::string text;
  for (const circlepack::fuzz::FastaEntry& entry : entries) {
    text += std::to_string(entry.line) + " " + circlepack::fuzz::shown(entry.header) + " " +
            circlepack::fuzz::shown(entry.sequence) + "\n";
  }
  return text;
}

Reading readentries(circlepack::FastaReader& reader) {
  return circlepack::fuzz::attempt([&] {
    std::vector<circlepack::fuzz::FastaEntry> entries;
    circlepack::FastaRecord record;
    while (reader.next(record)) {
      // A reader over text in memory may give the lines as they stand: the
      // sequence is what remains without their white space.
      std::string sequence(record.sequence);
      if (record.spaced) std::erase_if(sequence, circlepack::isspacechar);
      entries.push_back({std::string(record.header), sequence, record.line});
    }
    return transcript(entries);
  });
}

// The labels to look up in the loaded table: every entry's, in file order.
std::vector<std::string> labels(const std::vector<circlepack::fuzz::FastaEntry>& entries) {
  std::vector<std::string> names;
  for (const circlepack::fuzz::FastaEntry& entry : entries) names.push_back(entry.header.substr(1));
  return names;
}

// A line of a table's transcript: LABEL, and what the table holds under it
// (when HELD).
std::string tableline(std::string_view label, bool held, std::int32_t abundance, std::string_view sequence) {
  std::string line = circlepack::fuzz::shown(label);
  if (held) {
    line += ' ';
    line += std::to_string(abundance);
    line += ' ';
    line += circlepack::fuzz::shown(sequence);
  }
  line += '\n';
  return line;
}

// What the table holds under each of LABELS.
std::string tabletranscript(const circlepack::SequenceTable& table, const std::vector<std::string>& labels) {
  std::string text;
  std::string scratch;
  for (const std::string& label : labels) {
    const circlepack::SequenceTable::Entry* entry = table.find(label);
    text += entry == nullptr
                ? tableline(label, false, 0, {})
                : tableline(label, true, entry->abundance, circlepack::SequenceTable::sequence(*entry, scratch));
  }
  return text;
}

// What the model keeps under each of LABELS, or the line of its fault.
Reading modeltable(const circlepack::fuzz::KeptModel& model, const std::vector<std::string>& labels,
                   const std::string& path) {
  if (model.errorline != 0) return {false, path + ":" + std::to_string(model.errorline) + ":"};
  std::string text;
  for (const std::string& label : labels) {
    auto found = model.entries.find(label);
    text += found == model.entries.end() ? tableline(label, false, 0, {})
                                         : tableline(label, true, found->second.abundance, found->second.sequence);
  }
  return {true, text};
}

// The file at PATH loaded as the builder loads it, by PLAN.
Reading load(const std::string& path, std::int32_t countlimit, const circlepack::ChunkPlan& plan,
             const std::vector<std::string>& labels) {
  return circlepack::fuzz::attempt([&] {
    circlepack::FastaReader fasta(path);
    circlepack::SequenceTable table(4 * plan.workers);
    circlepack::FastaLoader loader(fasta, countlimit, {}, table, plan.workers);
    circlepack::parsechunks<circlepack::FastaLoader::Nothing>(plan, fasta, std::ref(loader));
    loader.finish();
    return tabletranscript(table, labels);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const circlepack::fuzz::Scratch scratch;
  scratch.clear();
  std::string_view text = circlepack::fuzz::inputtext(data, size);
  if (circlepack::fuzz::compressedlike(text)) return 0;  // read decompressed: the harness compressed's
  const std::string path = scratch.write("reads.fa", text);

  circlepack::fuzz::FastaModel fasta = circlepack::fuzz::fastamodel(text);
  circlepack::FastaReader fromfile(path);
  Reading file = readentries(fromfile);
  circlepack::FastaReader frommemory(
      path, text, 1, text.starts_with('@') ? circlepack::SequenceFormat::kFastq : circlepack::SequenceFormat::kFasta);
  Reading memory = readentries(frommemory);
  if (fasta.errorline != 0) {
    circlepack::fuzz::expecterrorat(file, path, fasta.errorline, "the reader fails where the model does");
  } else {
    circlepack::fuzz::expectsame(Reading{true, transcript(fasta.entries)}, file,
                                 "the reader returns the model's entries");
  }
  circlepack::fuzz::expectsame(file, memory, "the reader over the text in memory reads as the one over the file");

  const auto [countlimit, whole, small] = circlepack::fuzz::variationsof(size);
  std::vector<std::string> names = labels(fasta.entries);
  Reading one = load(path, countlimit, whole, names);
  // The entries before a fault of the file may hold a fault of their own.
  Reading model = modeltable(circlepack::fuzz::keptmodel(fasta.entries, countlimit), names, path);
  if (!model.ok) {
    circlepack::fuzz::expect(!one.ok && one.text.starts_with(model.text),
                             "the loader fails at the model's line " + model.text + " but gives " + one.text);
  } else if (fasta.errorline != 0) {
    circlepack::fuzz::expectsame(file, one, "the loader fails as the reader does");
  } else {
    circlepack::fuzz::expectsame(model, one, "the loader keeps the model's entries");
  }
  circlepack::fuzz::expectsame(one, load(path, countlimit, small, names),
                               "many small chunks on several threads load as one chunk does");
  circlepack::fuzz::FifoInput fifo(path, std::string(text));
  circlepack::fuzz::expectsame(one, load(path, countlimit, small, names),
                               "chunks read in order load as one chunk does");
  return 0;
}
