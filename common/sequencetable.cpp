#include "circlepack/sequencetable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "circlepack/abundance.h"
#include "circlepack/error.h"
#include "circlepack/numbers.h"
#include "circlepack/textscan.h"

namespace circlepack {

namespace {

// Two bits a base: A 0, C 1, T 2, G 3, which is bits 1 and 2 of the upper-case letter.
unsigned char twobitcode(char base) { return static_cast<unsigned char>((static_cast<unsigned char>(base) >> 1) & 3); }

bool isbase(char c) {
  unsigned char upper = static_cast<unsigned char>(c) & 0xDF;
  return upper == 'A' || upper == 'C' || upper == 'G' || upper == 'T';
}

// Sixteen bytes at a time: this runs over every base of every kept entry.
bool isbases(std::string_view sequence) {
  std::size_t at = 0;
#ifdef __SSE2__
  const __m128i caseless = _mm_set1_epi8(static_cast<char>(0xDF));
  while (at + 16 <= sequence.size()) {
    __m128i upper = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sequence.data() + at)), caseless);
    __m128i bases = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(upper, _mm_set1_epi8('A')), _mm_cmpeq_epi8(upper, _mm_set1_epi8('C'))),
        _mm_or_si128(_mm_cmpeq_epi8(upper, _mm_set1_epi8('G')), _mm_cmpeq_epi8(upper, _mm_set1_epi8('T'))));
    if (_mm_movemask_epi8(bases) != 0xFFFF) return false;
    at += 16;
  }
#endif
  for (; at < sequence.size(); ++at) {
    if (!isbase(sequence[at])) return false;
  }
  return true;
}

std::size_t packedsize(std::size_t bases) { return (bases + 3) / 4; }

// Puts the code of BASE at INDEX of the packed sequence DATA, four a byte.
void packone(unsigned char* data, std::size_t index, char base) {
  if (index % 4 == 0) data[index / 4] = 0;
  data[index / 4] = static_cast<unsigned char>(data[index / 4] | twobitcode(base) << (2 * (index % 4)));
}

// Packs SEQUENCE into DATA as its bases FIRST, FIRST + 1, ... (those before
// are kept). Eight bases at a time into two bytes: the codes sit in the low two
// bits of each byte; two shifts gather those of four neighbouring bytes into one.
void pack(std::string_view sequence, unsigned char* data, std::size_t first) {
  std::size_t at = 0;
  for (; at < sequence.size() && (first + at) % 4 != 0; ++at) packone(data, first + at, sequence[at]);
  unsigned char* out = data + (first + at) / 4;
  for (; std::endian::native == std::endian::little && at + 8 <= sequence.size(); at += 8, out += 2) {
    std::uint64_t codes;
    std::memcpy(&codes, sequence.data() + at, sizeof codes);
    codes = (codes >> 1) & 0x0303030303030303ULL;
    codes |= codes >> 6;
    codes |= codes >> 12;
    out[0] = static_cast<unsigned char>(codes);
    out[1] = static_cast<unsigned char>(codes >> 32);
  }
  for (; at < sequence.size(); ++at) packone(data, first + at, sequence[at]);
}

void copyuppercase(std::string_view sequence, unsigned char* data) {
  for (std::size_t at = 0; at < sequence.size(); ++at) {
    char c = sequence[at];
    bool lowerbase = c == 'a' || c == 'c' || c == 'g' || c == 't';
    data[at] = static_cast<unsigned char>(lowerbase ? c - 'a' + 'A' : c);
  }
}

// The four bases of each packed byte.
constexpr std::array<std::array<char, 4>, 256> kUnpacked = [] {
  constexpr char kBases[] = {'A', 'C', 'T', 'G'};
  std::array<std::array<char, 4>, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    for (std::size_t base = 0; base < 4; ++base) table[byte][base] = kBases[(byte >> (2 * base)) & 3];
  }
  return table;
}();

// The bases of BYTES packed bytes into OUT, four a byte. This runs for every
// member of both outputs: sixteen packed bytes at a time.
void unpack(const unsigned char* packed, std::size_t bytes, char* out) {
  std::size_t at = 0;
#ifdef __SSE2__
  // Each packed byte is spread over four lanes; lane k keeps bits 2k and
  // 2k+1, and a comparison per code turns them into the letter.
  const __m128i lanebits = _mm_set1_epi32(static_cast<int>(0xC0300C03));
  const __m128i code1 = _mm_set1_epi32(0x40100401);
  const __m128i code2 = _mm_set1_epi32(static_cast<int>(0x80200802));
  const __m128i letterA = _mm_set1_epi8('A');
  const __m128i plus1 = _mm_set1_epi8('C' - 'A');
  const __m128i plus2 = _mm_set1_epi8('T' - 'A');
  const __m128i plus3 = _mm_set1_epi8('G' - 'A');
  auto letters = [&](__m128i spread) {
    __m128i codes = _mm_and_si128(spread, lanebits);
    __m128i sum = _mm_add_epi8(letterA, _mm_and_si128(_mm_cmpeq_epi8(codes, code1), plus1));
    sum = _mm_add_epi8(sum, _mm_and_si128(_mm_cmpeq_epi8(codes, code2), plus2));
    return _mm_add_epi8(sum, _mm_and_si128(_mm_cmpeq_epi8(codes, lanebits), plus3));
  };
  for (; at + 16 <= bytes; at += 16) {
    __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + at));
    __m128i low = _mm_unpacklo_epi8(data, data);
    __m128i high = _mm_unpackhi_epi8(data, data);
    char* to = out + 4 * at;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), letters(_mm_unpacklo_epi16(low, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), letters(_mm_unpackhi_epi16(low, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), letters(_mm_unpacklo_epi16(high, high)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48), letters(_mm_unpackhi_epi16(high, high)));
  }
#endif
  for (; at < bytes; ++at) std::memcpy(out + 4 * at, kUnpacked[packed[at]].data(), 4);
}

}  // namespace

unsigned char* Arena::room(std::size_t size) {
  // Every size a multiple of the alignment keeps every room aligned.
  size = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  if (size > blocksize_ / 2) {
    // A long text gets a block of its own; the current block stays in use.
    blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));
    return blocks_.back().get();
  }
  if (size > freesize_) {
    blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(blocksize_));
    free_ = blocks_.back().get();
    freesize_ = blocksize_;
  }
  unsigned char* kept = free_;
  free_ += size;
  freesize_ -= size;
  return kept;
}

void Arena::adopt(Arena&& other) {
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
  other.free_ = nullptr;
  other.freesize_ = 0;
}

SequenceTable::SequenceTable(std::size_t shards)
    : shardbits_(static_cast<unsigned>(std::bit_width(std::max<std::size_t>(shards, 1)) - 1)) {
  shards_.resize(std::size_t{1} << shardbits_);
}

std::uint64_t SequenceTable::hash(std::string_view label) {
  return absl::Hash<absl::string_view>{}(absl::string_view(label.data(), label.size()));
}

const SequenceTable::Entry* SequenceTable::makeentry(std::string_view label, std::string_view sequence, bool spaced,
                                                     std::int32_t abundance, std::uint64_t order, Arena& arena) {
  // The bases are the words of a spaced sequence, read where they stand.
  auto forbases = [&](auto visit) {
    if (spaced) {
      forwords(sequence, visit);
    } else {
      visit(sequence);
    }
  };
  std::size_t length = 0;
  bool bases = true;
  forbases([&](std::string_view word) {
    length += word.size();
    bases = bases && isbases(word);
  });
  const bool packed = bases && length <= kLongestPacked;
  std::size_t datasize = packed ? packedsize(length) : length;
  unsigned char* room = arena.room(sizeof(Entry) + label.size() + datasize);
  Entry* entry = new (room)
      Entry{hash(label), order, length, abundance, static_cast<std::uint32_t>(label.size()), packed};
  std::memcpy(room + sizeof(Entry), label.data(), label.size());
  unsigned char* data = room + sizeof(Entry) + label.size();
  std::size_t at = 0;
  forbases([&](std::string_view word) {
    if (packed) {
      pack(word, data, at);
    } else {
      copyuppercase(word, data + at);
    }
    at += word.size();
  });
  return entry;
}

void SequenceTable::put(std::size_t shard, const Entry* entry) {
  auto [held, inserted] = shards_[shard].insert(entry);
  if (inserted || (*held)->order > entry->order) return;
  // The label again, later in the file: this entry replaces the earlier one.
  shards_[shard].erase(held);
  shards_[shard].insert(entry);
}

void SequenceTable::reserve(std::size_t shard, std::size_t count) {
  if (shards_[shard].empty()) shards_[shard].reserve(count);
}

const SequenceTable::Entry* SequenceTable::find(const Key& key) const {
  const Set& part = shards_[shardof(key.hash)];
  auto found = part.find(key);
  return found == part.end() ? nullptr : *found;
}

void SequenceTable::prefetchentry(const Key& key) const {
  const Set& part = shards_[shardof(key.hash)];
  auto found = part.find(Probe{key.hash});
  if (found != part.end()) __builtin_prefetch(*found);
}

std::string_view SequenceTable::sequence(const Entry& entry, std::string& scratch) {
  if (!entry.packed) return {reinterpret_cast<const char*>(entry.data()), entry.length};
  std::size_t bytes = packedsize(entry.length);
  scratch.resize(4 * bytes);
  unpack(entry.data(), bytes, scratch.data());
  return std::string_view(scratch).substr(0, entry.length);
}

// What each thread that loads the FASTA file holds of its own.
struct FastaLoader::Worker {
  Arena arena;                                                  // the entries of its chunks
  std::vector<std::vector<const SequenceTable::Entry*>> parts;  // the kept entries of a chunk, by part of the table
  std::vector<std::size_t> busy;     // parts being filled by another thread when this one came
  std::size_t withoutabundance = 0;  // headers of its chunks that carry no abundance
};

namespace {

// A chunk at least this large tells how many entries the whole file holds.
constexpr std::size_t kEstimatingChunk = std::size_t{64} << 10;

// Calls KEEP(entry) for each entry of the chunk TEXT that the count limit
// keeps, made in ARENA, and counts in WITHOUTABUNDANCE the headers that carry
// no abundance: reading, checking and packing the entries is the bulk of the
// work.
template <typename Keep>
void parsefasta(const FastaReader& file, std::string_view text, std::size_t firstline, std::uint64_t offset,
                std::int32_t countlimit, Arena& arena, std::size_t& withoutabundance, Keep keep) {
  const std::string& path = file.path();
  FastaReader fasta(path, text, firstline, file.format());
  FastaRecord record;
  // Entries are numbered by where the chunk begins in the file and their place
  // in it: a chunk holds fewer entries than bytes, so the numbers follow file order.
  for (std::uint64_t order = offset; fasta.next(record); ++order) {
    std::int32_t abundance = entryabundance(record.header, path, record.line);
    if (abundance == 0 && !carriesabundance(record.header)) ++withoutabundance;
    if (!kept(abundance, countlimit)) continue;
    if (record.sequence.empty()) {  // only blank lines, if any
      throw lineerror(path, record.line, "entry " + quotedinput(record.header) + " has no sequence");
    }
    std::string_view label = record.header.substr(1);                // the header token without its ">" or "@"
    if (label.size() > std::numeric_limits<std::uint32_t>::max()) {  // an entry holds its size in 32 bits
      throw lineerror(path, record.line, "header token is longer than 4 GB");
    }
    keep(SequenceTable::makeentry(label, record.sequence, record.spaced, abundance, order, arena));
  }
}

}  // namespace

FastaLoader::FastaLoader(const FastaReader& fasta, std::int32_t countlimit, SequenceTable& sequences,
                         std::size_t workers)
    : fasta_(fasta),
      countlimit_(countlimit),
      sequences_(sequences),
      workers_(std::max<std::size_t>(workers, 1)),
      locks_(sequences.shards()) {}

FastaLoader::~FastaLoader() = default;

FastaLoader::Nothing FastaLoader::operator()(std::string_view text, std::size_t firstline, std::uint64_t offset,
                                             std::size_t number) {
  // Each thread files the kept entries of its chunk part by part of the table;
  // the entries' numbers keep the last entry under a label, whichever thread
  // comes first.
  Worker& worker = workers_[number];
  worker.parts.resize(sequences_.shards());
  std::size_t count = 0;
  parsefasta(fasta_, text, firstline, offset, countlimit_, worker.arena, worker.withoutabundance,
             [&](const SequenceTable::Entry* entry) {
               worker.parts[sequences_.shardof(entry->hash)].push_back(entry);
               ++count;
             });
  // A part that grows rehashes what it holds: so it makes room at once for
  // what the whole file will bring, as a chunk of some size tells.
  std::size_t expected = text.size() < kEstimatingChunk
                             ? 0
                             : static_cast<std::size_t>(static_cast<double>(fasta_.chunkedsize()) /
                                                        static_cast<double>(text.size()) * static_cast<double>(count) /
                                                        static_cast<double>(sequences_.shards()) * 1.2);
  file(worker, number, expected);
  return {};
}

// Files the kept entries of WORKER's chunk in their parts of the table, each
// part under its lock, making room for EXPECTED entries in a part that is
// still empty. Threads start at different parts (by their NUMBER), and a part
// another thread is filling is passed over and filled on a second round: a
// thread that waits for a lock is put to sleep and woken, which costs more
// than the filling.
void FastaLoader::file(Worker& worker, std::size_t number, std::size_t expected) {
  auto fill = [&](std::size_t shard) {
    std::vector<const SequenceTable::Entry*>& entries = worker.parts[shard];
    sequences_.reserve(shard, expected);
    // A chunk brings a part only a few entries: their places are asked for
    // all at once, and their waits for memory overlap.
    for (const SequenceTable::Entry* entry : entries) sequences_.prefetch(SequenceTable::Key{{}, entry->hash});
    for (const SequenceTable::Entry* entry : entries) sequences_.put(shard, entry);
    entries.clear();
  };
  worker.busy.clear();
  for (std::size_t step = 0; step < sequences_.shards(); ++step) {
    std::size_t shard = (number + step) % sequences_.shards();
    if (worker.parts[shard].empty()) continue;
    std::unique_lock lock(locks_[shard], std::try_to_lock);
    if (lock.owns_lock()) {
      fill(shard);
    } else {
      worker.busy.push_back(shard);
    }
  }
  for (std::size_t shard : worker.busy) {
    std::lock_guard lock(locks_[shard]);
    fill(shard);
  }
}

void FastaLoader::finish() {
  for (Worker& worker : workers_) sequences_.adopt(std::move(worker.arena));
}

std::size_t FastaLoader::withoutabundance() const {
  std::size_t count = 0;
  for (const Worker& worker : workers_) count += worker.withoutabundance;
  return count;
}

}  // namespace circlepack
