// circlepack-derep's run on a FASTA or FASTQ file: the output, the sample table and the UC table
// must be the dereplication of the entries that a model of the formats finds
// (sequences merged case aside, U as T, and on both strands when the input's
// size is odd; ranked by abundance, then first appearance), or the run must
// fail at the model's fault, leaving the earlier outputs and no temporary
// file. One chunk on one thread and small chunks on four must write the same
// bytes.
#include "circlepack/derep.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "models.h"
#include "support.h"

namespace {

using circlepack::fuzz::Reading;

constexpr std::string_view kEarlier = "the earlier output";
constexpr std::string_view kCodes = "ACGTURYSWKMBDHVN";

// A sequence as the output writes it: upper case, U as T; empty when a byte
// is no nucleotide code.
std::string written(const std::string& sequence, bool& codes) {
  std::string text;
  codes = true;
  for (char c : sequence) {
    char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (kCodes.find(upper) == std::string_view::npos) {
      codes = false;
      return {};
    }
    text += upper == 'U' ? 'T' : upper;
  }
  return text;
}

std::string reversecomplement(const std::string& sequence) {
  constexpr std::string_view kFrom = "ACGTRYKMBVDHSWN";
  constexpr std::string_view kTo = "TGCAYRMKVBHDSWN";
  std::string reversed(sequence.rbegin(), sequence.rend());
  for (char& c : reversed) c = kTo[kFrom.find(c)];
  return reversed;
}

struct Distinct {
  std::string sequence;  // as its first read has it
  std::size_t abundance = 0;
  std::size_t first = 0;
  std::vector<std::size_t> reads;              // in the order read
  std::map<std::string, std::size_t> samples;  // its reads of each
};

// The sample that a header token names: the piece between ";" that begins
// "sample=", else "barcodelabel="; else the input's own, "reads".
std::string sampleof(std::string_view header) {
  std::string older;
  bool found = false;
  for (std::size_t start = header.find(';'); start != std::string_view::npos;) {
    std::size_t end = header.find(';', start + 1);
    std::string_view piece = header.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    if (piece.starts_with("sample=")) return std::string(piece.substr(7));
    if (!found && piece.starts_with("barcodelabel=")) {
      older = piece.substr(13);
      found = true;
    }
    start = end;
  }
  return found ? older : "reads";
}

// The output, the sample table and the UC table that the model's entries
// give; or the line of the first entry with a byte that is no nucleotide code
// or an empty sample name (0: none).
struct Expected {
  std::string fasta;
  std::string samples;
  std::string uc;
  std::size_t errorline = 0;
};

Expected expected(const circlepack::fuzz::FastaModel& model, bool bothstrands, std::size_t minimum) {
  Expected result;
  std::map<std::string, std::size_t> index;  // by key
  std::vector<Distinct> distinct;
  std::vector<std::string> texts(model.entries.size());
  std::vector<std::string> samples(model.entries.size());
  for (std::size_t at = 0; at < model.entries.size(); ++at) {
    bool codes = false;
    samples[at] = sampleof(model.entries[at].header);
    texts[at] = written(model.entries[at].sequence, codes);
    if (!codes || samples[at].empty()) {
      result.errorline = model.entries[at].line;
      return result;
    }
    if (texts[at].empty()) continue;
    std::string key = bothstrands ? std::min(texts[at], reversecomplement(texts[at])) : texts[at];
    auto [place, added] = index.try_emplace(key, distinct.size());
    if (added) distinct.push_back({texts[at], 0, at, {}, {}});
    ++distinct[place->second].abundance;
    distinct[place->second].reads.push_back(at);
    ++distinct[place->second].samples[samples[at]];
  }

  std::stable_sort(distinct.begin(), distinct.end(),
                   [](const Distinct& a, const Distinct& b) { return a.abundance > b.abundance; });
  // The sample table's rows: the sequences written, in the order of their first reads.
  std::vector<std::size_t> byfirst;
  for (std::size_t rank = 0; rank < distinct.size(); ++rank) {
    if (distinct[rank].abundance >= minimum) byfirst.push_back(rank);
  }
  std::sort(byfirst.begin(), byfirst.end(),
            [&](std::size_t a, std::size_t b) { return distinct[a].first < distinct[b].first; });
  result.samples = "label\tsample\tcount\n";
  for (std::size_t rank : byfirst) {
    for (const auto& [sample, count] : distinct[rank].samples) {
      result.samples += "Uniq" + std::to_string(rank + 1) + "_" + std::to_string(distinct[rank].abundance) + "\t" +
                        sample + "\t" + std::to_string(count) + "\n";
    }
  }
  auto label = [&](std::size_t at) { return model.entries[at].header.substr(1); };
  std::string summaries;
  for (std::size_t rank = 0; rank < distinct.size(); ++rank) {
    const Distinct& one = distinct[rank];
    if (one.abundance >= minimum) {
      result.fasta += ">Uniq" + std::to_string(rank + 1) + "_" + std::to_string(one.abundance) + "\n" + one.sequence +
                      "\n";
    }
    const std::string number = std::to_string(rank);
    const std::string length = std::to_string(one.sequence.size());
    result.uc += "S\t" + number + "\t" + length + "\t*\t*\t*\t*\t*\t" + label(one.first) + "\t*\n";
    for (std::size_t read = 1; read < one.reads.size(); ++read) {
      const char strand = texts[one.reads[read]] == one.sequence ? '+' : '-';
      result.uc += "H\t" + number + "\t" + length + "\t100.0\t" + strand + "\t0\t0\t*\t" + label(one.reads[read]) +
                   "\t" + label(one.first) + "\n";
    }
    summaries += "C\t" + number + "\t" + std::to_string(one.abundance) + "\t*\t*\t*\t*\t*\t" + label(one.first) +
                 "\t*\n";
  }
  result.uc += summaries;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const circlepack::fuzz::Scratch scratch;
  scratch.clear();
  const std::string_view text = circlepack::fuzz::inputtext(data, size);
  if (circlepack::fuzz::compressedlike(text)) return 0;  // read decompressed: the harness compressed's
  const std::string readspath = scratch.write("reads.fa", text);
  const circlepack::fuzz::Variations variations = circlepack::fuzz::variationsof(size);

  circlepack::derep::Parameters parameters;
  parameters.inputs = {readspath};
  parameters.output = scratch.path("out.fa");
  parameters.ucpath = scratch.path("out.uc");
  parameters.bothstrands = size % 2 == 1;
  parameters.minuniquesize = 1 + size % 3;
  parameters.program = "fuzz-derep";
  const std::string samplespath = scratch.path("out.fa.samples.tsv");
  auto run = [&](const circlepack::ChunkPlan& plan) {
    scratch.write("out.fa", kEarlier);
    scratch.write("out.fa.samples.tsv", kEarlier);
    scratch.write("out.uc", kEarlier);
    parameters.threads = static_cast<unsigned>(plan.workers);
    parameters.chunksize = plan.chunksize;
    return circlepack::fuzz::attempt([&] {
      circlepack::derep::dereplicate(parameters);
      return circlepack::fuzz::readfile(parameters.output) + '\0' + circlepack::fuzz::readfile(samplespath) + '\0' +
             circlepack::fuzz::readfile(parameters.ucpath);
    });
  };

  Reading whole = run(variations.whole);
  circlepack::fuzz::expectsame("out.fa out.fa.samples.tsv out.uc reads.fa", scratch.listing(),
                               "the run leaves no temporary file");
  const circlepack::fuzz::FastaModel model = circlepack::fuzz::fastamodel(text);
  const Expected wanted = expected(model, parameters.bothstrands, parameters.minuniquesize);
  if (model.errorline != 0 || wanted.errorline != 0) {
    circlepack::fuzz::expect(!whole.ok, "a malformed input is an error");
    // A read with a byte that is no base comes before the model's fault, if any.
    if (wanted.errorline == 0) {
      circlepack::fuzz::expecterrorat(whole, readspath, model.errorline, "the error of the model's fault");
    }
    circlepack::fuzz::expectsame(kEarlier, circlepack::fuzz::readfile(parameters.output),
                                 "a failed run leaves the earlier output");
    circlepack::fuzz::expectsame(kEarlier, circlepack::fuzz::readfile(parameters.ucpath),
                                 "a failed run leaves the earlier table");
    circlepack::fuzz::expectsame(kEarlier, circlepack::fuzz::readfile(samplespath),
                                 "a failed run leaves the earlier sample table");
  } else {
    circlepack::fuzz::expectsame(Reading{true, wanted.fasta + '\0' + wanted.samples + '\0' + wanted.uc}, whole,
                                 "the output and the table of the model's entries");
  }
  circlepack::fuzz::expectsame(whole, run(variations.small), "small chunks on four threads read as one chunk does");
  return 0;
}
