// Writes PREFIX.fa, an abundance FASTA file (">seqN_ABUNDANCE", 250 bases per
// entry, many abundances at 1), and PREFIX.uc, the UC table of its clustering
// as a usearch-compatible clusterer writes it: an S record for each cluster's
// first entry, an H record for every later one, then a C record per cluster.
// Deterministic for a given seed.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kLength = 250;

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen-fasta-uc PREFIX [ENTRIES [CLUSTERS [SEED]]]\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const long long entries = argc > 2 ? std::stoll(argv[2]) : 1000000;
  const long long clustercount = argc > 3 ? std::stoll(argv[3]) : 25000;
  std::mt19937_64 random(argc > 4 ? std::stoull(argv[4]) : 1);
  std::FILE* fasta = std::fopen((prefix + ".fa").c_str(), "w");
  std::FILE* uc = std::fopen((prefix + ".uc").c_str(), "w");
  if (fasta == nullptr || uc == nullptr) {
    std::perror(prefix.c_str());
    return 1;
  }
  static const char bases[] = "ACGT";
  std::vector<Cluster> clusters(static_cast<std::size_t>(clustercount));
  std::string fastatext, uctext, sequence(kLength, 'A');
  for (long long entry = 0; entry < entries; ++entry) {
    std::string label = "seq" + std::to_string(entry) + "_" + std::to_string(abundance(random));
    for (int at = 0; at < kLength; at += 32) {
      std::uint64_t bits = random();
      for (int base = at; base < at + 32 && base < kLength; ++base, bits >>= 2) sequence[base] = bases[bits & 3];
    }
    fastatext += ">" + label + "\n" + sequence + "\n";
    long long number = static_cast<long long>(random() % static_cast<std::uint64_t>(clustercount));
    Cluster& cluster = clusters[static_cast<std::size_t>(number)];
    std::string n = std::to_string(number);
    if (cluster.size++ == 0) {
      cluster.centroid = label;
      uctext += "S\t" + n + "\t250\t*\t*\t*\t*\t*\t" + label + "\t*\n";
    } else {
      uctext += "H\t" + n + "\t250\t97.2\t+\t0\t0\t250M\t" + label + "\t" + cluster.centroid + "\n";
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
