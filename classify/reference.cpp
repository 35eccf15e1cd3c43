/*
 * Reads a reference and turns it into an index from each word of 8 bases to the sequences that
 * hold it. loadreference reads the taxonomy table first, if one is given, then takes each record
 * through its checks, adding its lineage to the tree and its bases to the packed store in step, so
 * that one number means the same sequence in both. The Reference constructor then goes over the
 * packed sequences twice, once to count the holders of each word and once to write them in the
 * places that the counts fix. A classifier later asks holders() for them, group of blocks by
 * group.
 */
#include "circlepack/classify/reference.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <utility>

#include "circlepack/base/cores.h"
#include "circlepack/base/error.h"
#include "circlepack/base/nucleotides.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/packedbases.h"
#include "circlepack/base/workers.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/io/linereader.h"

namespace circlepack::classify {

namespace {

constexpr std::uint16_t kWordMask = static_cast<std::uint16_t>(kWordCodes - 1);
// The first value past the two-bit codes 0 to 3, so it cannot be taken for a base.
constexpr std::uint8_t kNoBase = 4;

// The two-bit code of each letter that is one base (U as T), else kNoBase.
constexpr std::array<std::uint8_t, 256> kBaseCodes = [] {
  std::array<std::uint8_t, 256> codes{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint8_t code = nucleotidecode(static_cast<char>(byte));
    codes[byte] = isnucleotide(code) ? static_cast<std::uint8_t>(twobitcode(code)) : kNoBase;
  }
  return codes;
}();

// Whether SEQUENCE holds a word: kWordLength bases in a row.
bool holdsaword(std::string_view sequence) {
  // Runs are counted by the same codes as in distinctwords, so a sequence that passes here gives
  // at least one word there.
  unsigned run = 0;
  for (char letter : sequence) {
    run = kBaseCodes[static_cast<unsigned char>(letter)] == kNoBase ? 0 : run + 1;
    if (run == kWordLength) return true;
  }
  return false;
}

}  // namespace

// A word's code is also its place in the bitmap: ACGTACGT is 6939, bit 27 of seen[108], and is
// read back as 64 * 108 + 27.
void distinctwords(std::string_view sequence, std::vector<std::uint16_t>& words) {
  // Marked in a bitmap of all words, then read out in order: no sort.
  std::array<std::uint64_t, kWordCodes / 64> seen{};
  std::uint32_t word = 0;
  unsigned run = 0;  // bases since the last letter that is none
  for (char letter : sequence) {
    std::uint8_t code = kBaseCodes[static_cast<unsigned char>(letter)];
    if (code == kNoBase) {
      // WORD may keep its old bases: none is marked before 8 more have come, and by then those
      // have shifted the old ones out through the mask.
      run = 0;
      continue;
    }
    word = ((word << 2) | code) & kWordMask;
    if (++run >= kWordLength) seen[word / 64] |= std::uint64_t{1} << (word % 64);
  }
  words.clear();
  for (std::size_t block = 0; block < seen.size(); ++block) {
    // Taking the lowest set bit and then clearing it gives the words in ascending order, each
    // once.
    for (std::uint64_t bits = seen[block]; bits != 0; bits &= bits - 1) {
      words.push_back(static_cast<std::uint16_t>(64 * block + static_cast<unsigned>(std::countr_zero(bits))));
    }
  }
}

// Bases leave WORD at the low end and enter OTHER there, which turns their order round, while 3
// minus the code swaps A with T and C with G. AAAAAAAC (1) gives first 2 and then seven 3s:
// GTTTTTTT, 49151.
std::uint16_t reversecomplement(std::uint16_t word) {
  std::uint16_t other = 0;
  for (unsigned base = 0; base < kWordLength; ++base) {
    other = static_cast<std::uint16_t>((other << 2) | (3 - (word & 3)));
    word = static_cast<std::uint16_t>(word >> 2);
  }
  return other;
}

// The root exists from the start: add() begins at node 0 and path() stops there.
Taxonomy::Taxonomy() : nodes_(1) {}

// Walks down from the root, making the nodes that are missing. The parent's number is part of the
// key, so the same name below two parents makes two nodes. An empty lineage gives the root.
std::uint32_t Taxonomy::add(const Lineage& lineage) {
  std::uint32_t node = 0;
  for (const Taxon& taxon : lineage) {
    std::string key = std::to_string(node) + ' ' + taxon.rank + taxon.name;
    // The number offered is the one that a new node gets, as the push_back follows directly;
    // nothing may be added to nodes_ between the two.
    auto [place, made] = made_.try_emplace(std::move(key), static_cast<std::uint32_t>(nodes_.size()));
    if (made) nodes_.push_back({node, nodes_[node].depth + 1, taxon});
    node = place->second;
  }
  return node;
}

// Filled from the end, since the tree is linked only upwards: a node of depth 3 goes to place 2,
// its parent to place 1. The root's path is empty.
std::vector<std::uint32_t> Taxonomy::path(std::uint32_t node) const {
  std::vector<std::uint32_t> nodes(depth(node));
  for (; node != 0; node = parent(node)) nodes[depth(node) - 1] = node;
  return nodes;
}

void PackedSequences::add(std::string_view sequence) {
  // Each sequence begins on a new byte, so its first base has the place 4 * byte. It must be taken
  // before bytes_ grows. As sequences are appended in turn, others_ stays ascending, which the
  // binary search in unpack() needs.
  const std::size_t first = 4 * bytes_.size();
  for (std::size_t at = 0; at < sequence.size(); ++at) {
    if (kBaseCodes[static_cast<unsigned char>(sequence[at])] == kNoBase) others_.push_back(first + at);
  }
  bytes_.resize(bytes_.size() + packedsize(sequence.size()));
  packbases(sequence, bytes_.data(), first);
  starts_.push_back(bytes_.size());
  lengths_.push_back(sequence.size());
}

void PackedSequences::unpack(std::size_t sequence, std::string& text) const {
  const std::size_t first = 4 * starts_[sequence];
  // Room for whole bytes, four letters each; the letters that only fill up the last byte are cut
  // off again below.
  text.resize(4 * (starts_[sequence + 1] - starts_[sequence]));
  unpackbases(bytes_.data() + starts_[sequence], starts_[sequence + 1] - starts_[sequence], text.data());
  text.resize(lengths_[sequence]);
  // Two bits cannot tell a letter that is no base, so those are put back as N. Without them
  // distinctwords would find words that run across such letters.
  for (auto other = std::lower_bound(others_.begin(), others_.end(), first);
       other != others_.end() && *other < first + text.size(); ++other) {
    text[*other - first] = 'N';
  }
}

// SEQUENCES must hold the sequences of LEAVES in the same order; it is read only while the index
// is made.
Reference::Reference(Taxonomy taxonomy, std::vector<std::uint32_t> leaves, const PackedSequences& sequences,
                     unsigned threads)
    : taxonomy_(std::move(taxonomy)), leaves_(std::move(leaves)), words_(kWordCodes) {
  const std::size_t count = leaves_.size();
  for (std::size_t sequence = 0; sequence < count; ++sequence) {
    // Capped at 32 bits, as tiekey() puts the length above the sequence's number in one 64-bit
    // key.
    lengths_.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(sequences.length(sequence), UINT32_MAX)));
  }
  // The sequences in parts of whole blocks of 64, so that the bits of a
  // bitmap's word are set by one part alone. Each part's words are counted,
  // and then written in their places, on threads.
  const std::size_t blocks = blocks_ = (count + 63) / 64;
  // (Each part counts in a table of every word: a part has 16 blocks at least.)
  const std::size_t parts = std::max<std::size_t>(
      1, std::min<std::size_t>(std::size_t{4} * std::max(1u, threads), blocks / 16));
  // Rounded up to whole blocks: 10000 sequences on 4 threads are 157 blocks in 9 parts of 18
  // blocks, 1152 sequences, the last part with 784. With many parts the rounding can leave the
  // last ones beginning past the end; their loops then do nothing.
  const std::size_t partsize = 64 * ((blocks + parts - 1) / parts);
  // Gives a part's sequences in ascending order, and each word once a sequence, so a word's count
  // is a number of sequences. Both passes must see the same words, or the second would write
  // outside the places counted for it.
  auto foreachword = [&](std::size_t part, auto visit) {
    std::vector<std::uint16_t> words;
    std::string text;
    for (std::size_t sequence = part * partsize; sequence < std::min(count, (part + 1) * partsize); ++sequence) {
      sequences.unpack(sequence, text);
      distinctwords(text, words);
      for (std::uint16_t word : words) visit(static_cast<std::uint32_t>(sequence), word);
    }
  };
  std::vector<std::vector<std::uint32_t>> counts(parts, std::vector<std::uint32_t>(kWordCodes, 0));
  runtasks(parts, std::max(1u, threads), [&](std::size_t part) {
    foreachword(part, [&](std::uint32_t, std::uint16_t word) { ++counts[part][word]; });
  });
  std::size_t listed = 0;
  std::size_t mapped = 0;
  for (std::size_t word = 0; word < kWordCodes; ++word) {
    Holders& holders = words_[word];
    for (std::size_t part = 0; part < parts; ++part) holders.count += counts[part][word];
    // Can be asked only when the counts of all parts are summed and blocks_ is set. With 100
    // blocks a bitmap takes 800 bytes, as does a list of 200 holders, so from 200 on it is a
    // bitmap.
    if (isbitmap(holders)) {
      holders.at = static_cast<std::uint32_t>(mapped++);
    } else {
      holders.at = static_cast<std::uint32_t>(listed);
      listed += holders.count;
      // Checked after each word, so that the next word's beginning, cast to 32 bits above, fits.
      if (listed > UINT32_MAX)
        throw Error("the reference is too large: its index would list more than 2^32 holders of words");
    }
    // Each part's counts become where it writes its holders of the word.
    std::uint32_t at = 0;
    // Counts of 3, 0 and 2 become the offsets 0, 3 and 3.
    for (std::size_t part = 0; part < parts; ++part) at += std::exchange(counts[part][word], at);
  }
  lists_.resize(listed);
  bitmaps_.assign(mapped * blocks, 0);
  runtasks(parts, std::max(1u, threads), [&](std::size_t part) {
    foreachword(part, [&](std::uint32_t sequence, std::uint16_t word) {
      const Holders& holders = words_[word];
      if (isbitmap(holders)) {
        bitmaps_[holders.at * blocks + sequence / 64] |= std::uint64_t{1} << (sequence % 64);
      } else {
        // Each part writes in its own stretch of the list and moves its offset on, so no lock is
        // needed. Parts follow each other in the order of their sequences, which leaves the whole
        // list ascending, as holders() requires.
        lists_[holders.at + counts[part][word]++] = sequence;
      }
    });
  });
}

const std::uint64_t* Reference::holders(std::uint16_t word, std::size_t firstblock, std::size_t blocks,
                                        std::uint64_t* row, std::size_t& cursor) const {
  const Holders& holders = words_[word];
  // The row lies in the index itself; ROW and CURSOR are left as they are.
  if (isbitmap(holders)) return bitmaps_.data() + std::size_t{holders.at} * blocks_ + firstblock;
  // The loop below only sets bits, so what an earlier call left in the room must go first.
  std::fill_n(row, blocks, 0);
  const std::uint32_t* list = lists_.data() + holders.at;
  const std::size_t first = 64 * firstblock;
  const std::size_t end = 64 * (firstblock + blocks);
  // Each bit set in memory as it comes: a list is shorter than two bits a
  // block, so its holders mostly lie in blocks apart, and a branch on whether
  // the next one does would be guessed wrong about as often as right.
  std::size_t at = cursor;
  // Subtracting FIRST relies on the cursor being past all holders of earlier blocks, hence groups
  // are asked for in order without gaps. For 2 blocks from block 2, sequence 200 is lane 72: bit 8
  // of row[1].
  for (; at < holders.count && list[at] < end; ++at) {
    std::size_t lane = list[at] - first;
    row[lane / 64] |= std::uint64_t{1} << (lane % 64);
  }
  cursor = at;
  return row;
}

namespace {

// The sequences of one kind left out: how many, and where the first was.
struct LeftOut {
  std::uint64_t count = 0;
  std::size_t line = 0;
  std::string first;  // what was wrong with the first, when it tells more than the kind

  void add(std::size_t at, const std::string& why = {}) {
    if (count++ == 0) {
      line = at;
      first = why;
    }
  }
  void warnof(const std::string& path, const std::string& what) const {
    if (count == 0) return;
    // WHAT begins with the noun that is counted and must go on after a space: without one, the
    // substr from npos would throw.
    std::size_t space = what.find(' ');
    std::string message = counted(count, what.substr(0, space)) + what.substr(space) + " (the first at this line" +
                          (first.empty() ? "" : ": " + first) + ")";
    warn(lineerror(path, line, message).what());
  }
};

struct TableRow {
  std::string lineage;
  std::size_t line = 0;
  bool used = false;
};

// The rows of a taxonomy table by label; the first row when it names the
// columns is passed over.
absl::flat_hash_map<std::string, TableRow> readtable(const std::string& path) {
  absl::flat_hash_map<std::string, TableRow> rows;
  LineReader input(path, kFileBuffer);
  std::string_view line;
  while (input.readline(line)) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      throw lineerror(path, input.linenumber(), "a row of the taxonomy table without a tab: " + quotedinput(line));
    }
    std::string_view label = line.substr(0, tab);
    std::string_view lineage = line.substr(tab + 1);
    // Further columns are dropped; with no second tab, find gives npos and the whole rest is kept.
    lineage = lineage.substr(0, lineage.find('\t'));
    if (input.linenumber() == 1 && (label == "Feature ID" || label == "FeatureID" || label == "Feature_ID")) continue;
    // A label met again leaves the earlier row in place, whose line the error then names.
    auto [place, made] = rows.try_emplace(std::string(label), TableRow{std::string(lineage), input.linenumber()});
    if (!made) {
      throw lineerror(path, input.linenumber(),
                      "label " + quotedinput(label) + " is in the table already, at line " +
                          std::to_string(place->second.line));
    }
  }
  // So an empty table in loadreference means that none was given.
  if (rows.empty()) throw fileerror(path, "the taxonomy table has no rows");
  return rows;
}

}  // namespace

Reference loadreference(const ReferenceFiles& files, unsigned threads) {
  absl::flat_hash_map<std::string, TableRow> table;
  if (!files.table.empty()) table = readtable(files.table);
  Taxonomy taxonomy;
  std::vector<std::uint32_t> leaves;
  PackedSequences taken;
  LeftOut nolineage, malformed, unnamed, wordless;
  std::uint64_t sequences = 0;
  // The reader (and its buffer) gone before the index is made.
  auto reader = std::make_unique<FastaReader>(files.fasta, kFileBuffer);
  FastaRecord record;
  while (reader->next(record)) {
    ++sequences;
    std::optional<ReadLineage> lineage;
    if (files.table.empty()) {
      lineage = headerlineage(record.headerline);
    } else if (auto row = table.find(std::string(record.header.substr(1))); row != table.end()) {
      row->second.used = true;
      lineage = namedlineage(row->second.lineage);
      // A bad lineage in the table stops the run, whereas one in a header only leaves its sequence
      // out, further down.
      if (!lineage->problem.empty()) {
        throw lineerror(files.table, row->second.line,
                        "the lineage of " + quotedinput(row->first) + ": " + lineage->problem);
      }
    } else {
      unnamed.add(record.line, quotedinput(record.header.substr(1)));
      continue;
    }
    if (!lineage) {
      nolineage.add(record.line);
      continue;
    }
    if (!lineage->problem.empty()) {
      malformed.add(record.line, lineage->problem);
      continue;
    }
    // Checked before the lineage is added, so that a sequence left out puts no taxa into the tree.
    if (!holdsaword(record.sequence)) {
      wordless.add(record.line);
      continue;
    }
    leaves.push_back(taxonomy.add(lineage->lineage));
    taken.add(record.sequence);
  }
  reader.reset();
  const std::string& path = files.fasta;
  if (sequences == 0) throw fileerror(path, "the reference holds no sequences");
  nolineage.warnof(path, "sequence without a lineage in its header (\"tax=...\") left out");
  malformed.warnof(path, "sequence with a lineage that is not well formed left out");
  unnamed.warnof(path, "sequence that the taxonomy table does not name left out");
  wordless.warnof(path, "sequence shorter than a word (8 bases) left out");
  if (!table.empty()) {
    LeftOut unmatched;
    std::vector<const std::pair<const std::string, TableRow>*> rows;
    for (const auto& row : table) {
      if (!row.second.used) rows.push_back(&row);
    }
    // The map has no order of its own; sorted by line, the first row added is the first in the
    // file, the one that the warning names.
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->second.line < b->second.line; });
    for (auto* row : rows) unmatched.add(row->second.line, quotedinput(row->first));
    // A row counts as used once a sequence has its label, even if that sequence was then left out
    // for want of a word.
    if (unmatched.count == table.size()) {
      throw fileerror(files.table, "no label of the taxonomy table names a sequence of " + path);
    }
    unmatched.warnof(files.table, "row naming no sequence of " + path + " passed over");
  }
  // Comes after the warnings, so that the reasons for each kind left out are already told.
  if (leaves.empty()) {
    throw fileerror(path, "no sequence of the reference has a lineage" +
                              std::string(files.table.empty() ? " in its header (\"tax=...\")" : " in the table"));
  }
  // The 0 is resolved here, because the constructor would take it as one thread.
  return Reference(std::move(taxonomy), std::move(leaves), taken, threads == 0 ? availablecores() : threads);
}

}  // namespace circlepack::classify
