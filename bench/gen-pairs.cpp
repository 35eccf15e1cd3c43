// Writes MiSeq-like read pairs of amplicons to R1 and R2 (FASTQ): each pair
// reads an amplicon drawn from AMPLICONS (a FASTA file whose headers end in
// "_ABUNDANCE", the weight of its draw) from both ends, LENGTH bases a read,
// R2 on the other strand; a read longer than its amplicon goes on into the
// adapter. Qualities fall along the read, faster in R2, with reads of lower
// quality now and then and a few whose end drops sharply; each base is wrong
// with the probability its quality tells, and a base of quality 2 is now and
// then an N. Deterministic for a given seed.
//   gen-pairs AMPLICONS R1 R2 PAIRS [LENGTH [SEED]]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

const char kBases[] = "ACGT";
const std::string kAdapter1 = "AGATCGGAAGAGCACACGTCTGAACTCCAGTCACATCACGATCTCGTATGCCGTCTTCTGCTTG";
const std::string kAdapter2 = "AGATCGGAAGAGCGTCGTGTAGGGAAAGAGTGTAGATCTCGGTGGTCGCCGTATCATTAAAAAA";

struct Amplicon {
  std::string bases;
  double weight;
};

std::vector<Amplicon> readamplicons(const char* path) {
  std::ifstream in(path);
  std::vector<Amplicon> amplicons;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      std::size_t underscore = line.rfind('_');
      double weight = underscore == std::string::npos ? 1.0 : std::strtod(line.c_str() + underscore + 1, nullptr);
      amplicons.push_back({"", std::max(weight, 1.0)});
    } else if (!amplicons.empty()) {
      amplicons.back().bases += line;
    }
  }
  return amplicons;
}

char complement(char base) {
  switch (base) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    default: return 'A';
  }
}

std::string reversecomplement(const std::string& bases) {
  std::string out(bases.rbegin(), bases.rend());
  for (char& base : out) base = complement(base);
  return out;
}

// One read of TEMPLATE (then ADAPTER) with qualities; SLOPE tells how fast
// its qualities fall.
void writeread(std::FILE* out, const std::string& name, int mate, const std::string& template_,
               const std::string& adapter, std::size_t length, double slope, std::mt19937_64& random) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 2.0);
  double readquality = uniform(random) < 0.1 ? -6.0 * uniform(random) : 0.0;  // a poorer read
  bool dropsatend = uniform(random) < 0.04;
  std::string bases(length, 'A');
  std::string quality(length, 'I');
  for (std::size_t at = 0; at < length; ++at) {
    double place = static_cast<double>(at) / static_cast<double>(length);
    double mean = 38.5 - slope * place * place * place + readquality;
    if (at < 4) mean -= 4;  // the first cycles read lower
    if (dropsatend && place > 0.8) mean -= 20 * (place - 0.8) / 0.2 + 5;
    int q = std::clamp(static_cast<int>(std::lround(mean + noise(random))), 2, 40);
    char truth = at < template_.size() ? template_[at] : adapter[(at - template_.size()) % adapter.size()];
    char base = truth;
    if (uniform(random) < std::pow(10.0, -q / 10.0)) {
      char other = kBases[random() % 3];
      base = other == truth ? 'T' : other;
    }
    if (q == 2 && uniform(random) < 0.5) base = 'N';
    bases[at] = base;
    quality[at] = static_cast<char>(33 + q);
  }
  std::fprintf(out, "@%s %d:N:0:1\n%s\n+\n%s\n", name.c_str(), mate, bases.c_str(), quality.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: gen-pairs AMPLICONS R1 R2 PAIRS [LENGTH [SEED]]\n");
    return 2;
  }
  std::vector<Amplicon> amplicons = readamplicons(argv[1]);
  if (amplicons.empty()) {
    std::fprintf(stderr, "gen-pairs: no amplicons in %s\n", argv[1]);
    return 1;
  }
  long pairs = std::strtol(argv[4], nullptr, 10);
  std::size_t length = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 250;
  std::mt19937_64 random(argc > 6 ? std::strtoull(argv[6], nullptr, 10) : 1);
  std::vector<double> weights;
  for (const Amplicon& amplicon : amplicons) weights.push_back(amplicon.weight);
  std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
  std::FILE* r1 = std::fopen(argv[2], "w");
  std::FILE* r2 = std::fopen(argv[3], "w");
  if (r1 == nullptr || r2 == nullptr) {
    std::fprintf(stderr, "gen-pairs: cannot write the reads\n");
    return 1;
  }
  for (long pair = 0; pair < pairs; ++pair) {
    const std::string& forward = amplicons[draw(random)].bases;
    std::string name = "M00001:8:000000000-A1B2C:1:" + std::to_string(1101 + pair / 100000) + ":" +
                       std::to_string(pair % 100000) + ":" + std::to_string(random() % 30000);
    writeread(r1, name, 1, forward, kAdapter1, length, 12.0, random);
    writeread(r2, name, 2, reversecomplement(forward), kAdapter2, length, 20.0, random);
  }
  std::fclose(r1);
  std::fclose(r2);
  return 0;
}
