// Writes a clustered file of about SIZE megabytes to standard output: circles of
// 1 to 40 members, each a 250-base sequence with an abundance (many at 1).
// Deterministic for a given seed.
#include <cstdio>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen-clustered MEGABYTES [SEED]\n");
    return 2;
  }
  const long long target = std::stoll(argv[1]) * 1000000LL;
  std::mt19937_64 random(argc > 2 ? std::stoull(argv[2]) : 1);
  static const char bases[] = "ACGT";
  std::string sequence(250, 'A');
  std::string out;
  long long written = 0;
  for (long long circle = 1; written < target; ++circle) {
    out += "circle " + std::to_string(circle) + "\n";
    int members = 1 + static_cast<int>(random() % 40);
    for (int member = 0; member < members; ++member) {
      for (char& base : sequence) base = bases[random() & 3];
      unsigned roll = random() % 100;
      long abundance = roll < 60   ? 1
                       : roll < 90 ? 2 + static_cast<long>(random() % 20)
                                   : static_cast<long>(random() % 100000);
      out += sequence;
      out += ' ';
      out += std::to_string(abundance);
      out += '\n';
    }
    if (out.size() > (1 << 20)) {
      written += static_cast<long long>(std::fwrite(out.data(), 1, out.size(), stdout));
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
