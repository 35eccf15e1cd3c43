// Writes PREFIX.fa, an abundance FASTA file (">seqN_ABUNDANCE", many
// abundances at 1), and PREFIX.uc, the UC table of its clustering as a
// usearch-compatible clusterer writes it: an S record for each cluster's first
// entry, an H record for every later one, then a C record per cluster.
// Deterministic for a given seed.
//
// Without GENES, every sequence is 250 random bases in a random cluster. With
// GENES, a FASTA file of real genes (16S rRNA genes), the sequences are
// amplicon reads that compress as real ones do: haplotypes are windows of
// about 400 bases at the same place of each gene (where the V3 and V4 regions
// lie in a 16S gene), each read a haplotype with sequencing errors, and the
// reads of a haplotype lie in one cluster.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRandomLength = 250;

// The amplicons' place in the genes, and the errors of the reads.
constexpr std::size_t kWindowStart = 320;
constexpr std::size_t kWindowLength = 400;
constexpr std::size_t kWindowJitter = 40;  // the window's start and length vary by up to this
constexpr std::size_t kHaplotypes = 4000;
constexpr double kSubstitutionRate = 0.01;
constexpr double kIndelRate = 0.001;

const char kBases[] = "ACGT";

struct Cluster {
  std::string centroid;  // label of its first entry
  long long size = 0;
};

long abundance(std::mt19937_64& random) {
  unsigned roll = random() % 100;
  if (roll < 60) return 1;
  if (roll < 90) return 2 + static_cast<long>(random() % 20);
  return static_cast<long>(random() % 100000);
}

void flushif(std::string& text, std::FILE* file, bool always = false) {
  if (!always && text.size() < (1 << 20)) return;
  std::fwrite(text.data(), 1, text.size(), file);
  text.clear();
}

// The sequences of the FASTA file at PATH, in upper case, any base but A, C, G
// and T replaced by a random one.
std::vector<std::string> readgenes(const std::string& path, std::mt19937_64& random) {
  std::vector<std::string> genes;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '>') {
      genes.emplace_back();
      continue;
    }
    if (genes.empty()) continue;
    for (char c : line) {
      char base = static_cast<char>(c & ~0x20);
      if (base == 'A' || base == 'C' || base == 'G' || base == 'T') {
        genes.back() += base;
      } else if (c != '\r' && c != ' ') {
        genes.back() += kBases[random() % 4];
      }
    }
  }
  return genes;
}

std::vector<std::string> haplotypes(const std::vector<std::string>& genes, std::mt19937_64& random) {
  std::vector<std::string> windows;
  while (windows.size() < kHaplotypes) {
    const std::string& gene = genes[random() % genes.size()];
    std::size_t start = kWindowStart + random() % kWindowJitter;
    std::size_t length = kWindowLength - kWindowJitter / 2 + random() % kWindowJitter;
    if (start + length <= gene.size()) windows.push_back(gene.substr(start, length));
  }
  return windows;
}

// HAPLOTYPE read with substitutions, insertions and deletions.
void readof(const std::string& haplotype, std::mt19937_64& random, std::string& read) {
  std::uniform_real_distribution<double> roll(0.0, 1.0);
  read.clear();
  for (char base : haplotype) {
    double chance = roll(random);
    if (chance < kIndelRate / 2) continue;                  // deletion
    if (chance < kIndelRate) read += kBases[random() % 4];  // insertion before the base
    if (roll(random) < kSubstitutionRate) base = kBases[(std::string_view(kBases).find(base) + 1 + random() % 3) % 4];
    read += base;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen-fasta-uc PREFIX [ENTRIES [CLUSTERS [SEED [GENES]]]]\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const long long entries = argc > 2 ? std::stoll(argv[2]) : 1000000;
  const long long clustercount = argc > 3 ? std::stoll(argv[3]) : 25000;
  std::mt19937_64 random(argc > 4 ? std::stoull(argv[4]) : 1);
  std::vector<std::string> reals;
  if (argc > 5) {
    reals = haplotypes(readgenes(argv[5], random), random);
    if (reals.empty()) {
      std::fprintf(stderr, "%s: no gene of %zu bases or more\n", argv[5], kWindowStart + kWindowLength);
      return 1;
    }
  }
  std::FILE* fasta = std::fopen((prefix + ".fa").c_str(), "w");
  std::FILE* uc = std::fopen((prefix + ".uc").c_str(), "w");
  if (fasta == nullptr || uc == nullptr) {
    std::perror(prefix.c_str());
    return 1;
  }
  // Haplotypes are drawn by a skewed weight, as abundant ones dominate a sample.
  std::vector<double> weights;
  for (std::size_t index = 0; index < reals.size(); ++index) weights.push_back(1.0 / static_cast<double>(index + 1));
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::vector<Cluster> clusters(static_cast<std::size_t>(clustercount));
  std::string fastatext, uctext, sequence(kRandomLength, 'A');
  for (long long entry = 0; entry < entries; ++entry) {
    std::string label = "seq" + std::to_string(entry) + "_" + std::to_string(abundance(random));
    long long number = 0;
    if (reals.empty()) {
      for (int at = 0; at < kRandomLength; at += 32) {
        std::uint64_t bits = random();
        for (int base = at; base < at + 32 && base < kRandomLength; ++base, bits >>= 2)
          sequence[base] = kBases[bits & 3];
      }
      number = static_cast<long long>(random() % static_cast<std::uint64_t>(clustercount));
    } else {
      std::size_t haplotype = pick(random);
      readof(reals[haplotype], random, sequence);
      number = static_cast<long long>(haplotype % static_cast<std::size_t>(clustercount));
    }
    fastatext += ">" + label + "\n" + sequence + "\n";
    Cluster& cluster = clusters[static_cast<std::size_t>(number)];
    std::string n = std::to_string(number);
    std::string length = std::to_string(sequence.size());
    if (cluster.size++ == 0) {
      cluster.centroid = label;
      uctext += "S\t" + n + "\t" + length + "\t*\t*\t*\t*\t*\t" + label + "\t*\n";
    } else {
      uctext += "H\t" + n + "\t" + length + "\t97.2\t+\t0\t0\t" + length + "M\t" + label + "\t" + cluster.centroid +
                "\n";
    }
    flushif(fastatext, fasta);
    flushif(uctext, uc);
  }
  for (std::size_t number = 0; number < clusters.size(); ++number) {
    if (clusters[number].size == 0) continue;
    uctext += "C\t" + std::to_string(number) + "\t" + std::to_string(clusters[number].size) + "\t*\t*\t*\t*\t*\t" +
              clusters[number].centroid + "\t*\n";
    flushif(uctext, uc);
  }
  flushif(fastatext, fasta, true);
  flushif(uctext, uc, true);
  return std::fclose(fasta) == 0 && std::fclose(uc) == 0 ? 0 : 1;
}
