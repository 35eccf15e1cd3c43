// Writes sequencer-like reads to PATH: FASTQ ("@readN", the bases, "+", a
// quality line) when PATH ends in .fq or .fastq, else FASTA (">readN"). The
// reads are drawn from TRUE true sequences with a skewed abundance (the true
// sequence of rank r is drawn with a weight of 1 / r), and one read in ten has
// one substitution. The true sequences come from FAMILIES roots of about
// LENGTH bases (the length varies by up to 5% either way); those of a family
// lie up to 6% from their root, so that clustering at 90% gathers them. With
// FAMILIES equal to TRUE, every true sequence is a random one of its own.
// Deterministic for a given seed.
//   gen-reads PATH READS TRUE [FAMILIES [LENGTH [SEED]]]
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

const char kBases[] = "ACGT";

std::string randombases(std::mt19937_64& random, std::size_t length) {
  std::string bases(length, 'A');
  for (std::size_t at = 0; at < length; at += 32) {
    std::uint64_t bits = random();
    for (std::size_t base = at; base < at + 32 && base < length; ++base, bits >>= 2) bases[base] = kBases[bits & 3];
  }
  return bases;
}

// BASES with one base at a random place replaced by another.
void substitute(std::mt19937_64& random, std::string& bases) {
  std::size_t at = random() % bases.size();
  char other = kBases[random() % 3];
  bases[at] = other == bases[at] ? 'T' : other;
}

// A member of a family: ROOT with up to 6% of its bases substituted, and now
// and then a base left out or put in.
std::string member(std::mt19937_64& random, const std::string& root) {
  std::string bases = root;
  const std::size_t changes = random() % (bases.size() * 6 / 100 + 1);
  for (std::size_t change = 0; change < changes; ++change) {
    unsigned roll = random() % 20;
    std::size_t at = random() % bases.size();
    if (roll == 0 && bases.size() > 1) {
      bases.erase(at, 1);
    } else if (roll == 1) {
      bases.insert(at, 1, kBases[random() % 4]);
    } else {
      substitute(random, bases);
    }
  }
  return bases;
}

std::vector<std::string> truesequences(std::mt19937_64& random, std::size_t count, std::size_t families,
                                       std::size_t length) {
  std::vector<std::string> roots;
  for (std::size_t family = 0; family < families; ++family) {
    std::size_t spread = length / 10 + 1;
    roots.push_back(randombases(random, length - length / 20 + random() % spread));
  }
  std::vector<std::string> sequences;
  for (std::size_t at = 0; at < count; ++at) {
    const std::string& root = roots[at % families];
    sequences.push_back(families == count ? root : member(random, root));
  }
  return sequences;
}

void flushif(std::string& text, std::FILE* file, bool always = false) {
  if (!always && text.size() < (std::size_t{1} << 20)) return;
  std::fwrite(text.data(), 1, text.size(), file);
  text.clear();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gen-reads PATH READS TRUE [FAMILIES [LENGTH [SEED]]]\n");
    return 2;
  }
  const std::string path = argv[1];
  const long long reads = std::stoll(argv[2]);
  const std::size_t count = std::max<std::size_t>(1, std::stoull(argv[3]));
  const std::size_t families = std::clamp<std::size_t>(argc > 4 ? std::stoull(argv[4]) : count, 1, count);
  const std::size_t length = std::max<std::size_t>(1, argc > 5 ? std::stoull(argv[5]) : 400);
  std::mt19937_64 random(argc > 6 ? std::stoull(argv[6]) : 1);
  const bool fastq = path.ends_with(".fq") || path.ends_with(".fastq");

  std::vector<std::string> sequences = truesequences(random, count, families, length);
  std::vector<double> weights(count);
  for (std::size_t rank = 0; rank < count; ++rank) weights[rank] = 1.0 / static_cast<double>(rank + 1);
  std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
  // Qualities are windows of one random line, twice as long as any read.
  std::string qualities(4 * length, 'I');
  for (char& quality : qualities) quality = static_cast<char>('#' + random() % 40);

  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::perror(path.c_str());
    return 1;
  }
  std::string text, bases;
  for (long long read = 0; read < reads; ++read) {
    bases = sequences[draw(random)];
    if (random() % 10 == 0) substitute(random, bases);
    text += fastq ? '@' : '>';
    text += "read";
    text += std::to_string(read);
    text += '\n';
    text += bases;
    text += '\n';
    if (fastq) {
      text += "+\n";
      text.append(qualities, random() % (qualities.size() - bases.size() + 1), bases.size());
      text += '\n';
    }
    flushif(text, file);
  }
  flushif(text, file, true);
  return std::fclose(file) == 0 ? 0 : 1;
}
