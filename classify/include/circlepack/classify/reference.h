// The reference of the classifier: its sequences' lineages, as a tree of
// taxa, and the index of their words, which tells for each word of 8 bases
// the sequences that hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "circlepack/formats/lineage.h"

namespace circlepack::classify {

inline constexpr unsigned kWordLength = 8;
inline constexpr std::size_t kWordCodes = std::size_t{1} << (2 * kWordLength);
// The buffer of each file that the classifier reads or writes: small, so
// that a run takes little memory; larger ones make it no faster.
inline constexpr std::size_t kFileBuffer = std::size_t{64} << 10;

// The distinct words of SEQUENCE into WORDS, ascending: each word's bases
// two bits apiece (A C G T as 0 to 3, the first base highest). A word that
// holds any other letter is passed over; U is read as T, lower case as upper.
void distinctwords(std::string_view sequence, std::vector<std::uint16_t>& words);
// The word of the other strand, read the same way.
std::uint16_t reversecomplement(std::uint16_t word);

// The taxa of a reference as a tree, each node a taxon below its parent's
// (the top ranks below a root that names nothing, node 0).
class Taxonomy {
 public:
  Taxonomy();
  // The node of LINEAGE's last taxon, made with those above when new.
  std::uint32_t add(const Lineage& lineage);
  std::uint32_t parent(std::uint32_t node) const { return nodes_[node].parent; }
  // The number of taxa from the top to NODE (the root's 0).
  unsigned depth(std::uint32_t node) const { return nodes_[node].depth; }
  const Taxon& taxon(std::uint32_t node) const { return nodes_[node].taxon; }
  // The nodes from the top to NODE, in order.
  std::vector<std::uint32_t> path(std::uint32_t node) const;

 private:
  struct Node {
    std::uint32_t parent = 0;
    unsigned depth = 0;
    Taxon taxon;
  };
  std::vector<Node> nodes_;
  absl::flat_hash_map<std::string, std::uint32_t> made_;  // "PARENT RANK NAME": the node
};

// The bases of sequences while an index is made of them: packed four a byte
// (see packbases), with the places of the letters that are no base, so a
// quarter of the room of their text.
class PackedSequences {
 public:
  void add(std::string_view sequence);
  std::size_t size() const { return lengths_.size(); }
  std::size_t length(std::size_t sequence) const { return lengths_[sequence]; }
  // Sequence SEQUENCE into TEXT, in upper case, each letter that is no base as N.
  void unpack(std::size_t sequence, std::string& text) const;

 private:
  std::vector<unsigned char> bytes_;
  std::vector<std::size_t> starts_{0};  // each sequence's first byte, and the end
  std::vector<std::size_t> lengths_;
  std::vector<std::size_t> others_;  // the letters that are no base, ascending, at 4 * byte + base
};

class Reference {
 public:
  std::size_t size() const { return leaves_.size(); }
  // The node of the lineage of sequence SEQUENCE (in the order of the file,
  // counting only the sequences taken).
  std::uint32_t leaf(std::uint32_t sequence) const { return leaves_[sequence]; }
  const Taxonomy& taxonomy() const { return taxonomy_; }
  // Which of two sequences that hold as many words a hit prefers: the lower
  // key, that of the shorter sequence, then of the first in the file.
  std::uint64_t tiekey(std::uint32_t sequence) const { return (std::uint64_t{lengths_[sequence]} << 32) | sequence; }
  // The sequences that hold WORD among those of blocks FIRSTBLOCK to
  // FIRSTBLOCK + BLOCKS (a block being 64 sequences: 64 b to 64 b + 63), as
  // the bits of a row, a block a word, the lowest bit the first sequence:
  // the index's own bitmap, or else ROOM filled in. CURSOR holds the place
  // that a call for the blocks before left (0 for the first blocks), so
  // that groups of blocks are read in order in one pass.
  const std::uint64_t* holders(std::uint16_t word, std::size_t firstblock, std::size_t blocks, std::uint64_t* room,
                               std::size_t& cursor) const;
  // Whether any sequence holds WORD; whether its holders are a list, which
  // holders() copies into its room.
  bool held(std::uint16_t word) const { return words_[word].count > 0; }
  bool listed(std::uint16_t word) const { return !isbitmap(words_[word]); }
  // The bytes that the index takes.
  std::size_t indexbytes() const { return 4 * lists_.size() + 8 * bitmaps_.size() + sizeof(Holders) * words_.size(); }

  // Builds the reference of SEQUENCES with lineages LEAVES (nodes of
  // TAXONOMY); its index made on THREADS threads.
  Reference(Taxonomy taxonomy, std::vector<std::uint32_t> leaves, const PackedSequences& sequences, unsigned threads);

 private:
  Taxonomy taxonomy_;
  std::vector<std::uint32_t> leaves_;
  std::vector<std::uint32_t> lengths_;
  // The sequences that hold a word: a list of their numbers, ascending, or,
  // when it takes less room so (for the words that many sequences hold), a
  // bitmap of them all. Which of the two the count tells (see isbitmap).
  struct Holders {
    std::uint32_t count = 0;
    std::uint32_t at = 0;  // where its list begins in lists_, or which of bitmaps_ it is
  };
  // A list of 32-bit numbers against a bitmap of 64-bit words.
  bool isbitmap(const Holders& holders) const { return std::size_t{holders.count} >= 2 * blocks_; }

  std::size_t blocks_ = 0;      // of 64 sequences, the last perhaps fewer
  std::vector<Holders> words_;  // by word
  std::vector<std::uint32_t> lists_;
  std::vector<std::uint64_t> bitmaps_;
};

// Where the reference is read from: a FASTA (or FASTQ) file whose headers
// carry the lineages, or whose labels a taxonomy table names (a file of
// tab-separated rows, "LABEL<tab>LINEAGE[<tab>...]", the first row perhaps
// the column names, as QIIME 2's taxonomy.tsv has "Feature ID<tab>Taxon").
struct ReferenceFiles {
  std::string fasta;
  std::string table;  // empty: the lineages are in the headers
};

// Reads the reference. The sequences that cannot be taken (no lineage, a
// lineage that is not well formed, no label in the table, no word) are left
// out, with a warning for each kind that counts them and names the first;
// so are the rows of the table that name no sequence. An Error when no
// sequence is left, naming why. The index is made on THREADS threads (0:
// every core).
Reference loadreference(const ReferenceFiles& files, unsigned threads = 1);

}  // namespace circlepack::classify
