// The built-in clusterer held to a plain greedy clustering written out here:
// the sequences one by one in clustering order, each strand's candidates all
// the centroids made before it that share enough words with it, sorted by
// shared words, then the shorter, then the older, walked in that order until
// one is accepted or the rejects run out. Each generated case turns on one
// rule (ties, the last candidate allowed, strands, centroids made just before
// their members, lengths, orders, identities), and the clusterer's table must
// be the plain one's at any number of threads. The oracle takes the library's
// words and alignments as they are (they have tests of their own); its
// ranking, limits and choice between strands are its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "circlepack/cluster/alignment.h"
#include "circlepack/cluster/clusterfasta.h"
#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"
#include "support.h"

namespace {

using circlepack::ClusteringOrder;
using circlepack::cluster::Aligner;
using circlepack::cluster::Alignment;
using circlepack::cluster::Word;

struct Entry {
  std::string name;
  std::string bases;
  int abundance = 1;

  std::string label() const { return name + ";size=" + std::to_string(abundance); }
};

struct Settings {
  double identity;
  ClusteringOrder order;
  bool bothstrands;
};

// What the oracle met on its way, to show that a case reaches the rule it is for.
struct Seen {
  std::size_t ties = 0;         // matches that shared as many words as a candidate beside them in line
  std::size_t lastallowed = 0;  // matches after all the rejects allowed but one
  std::size_t pastlimit = 0;    // strands out of rejects whose next candidate would have matched
  std::size_t strandties = 0;   // sequences whose two strands each matched, as alike
  std::size_t recentjoins = 0;  // members of a centroid made at most 16 sequences before them (2 threads' window)
  std::size_t wordless = 0;     // strands without words: every centroid their candidate
  std::size_t fewest = 0;       // matches that shared the fewest words a candidate may
};

struct Outcome {
  std::string uc;
  Seen seen;
};

std::vector<std::uint8_t> codesof(const std::string& bases, bool minus) {
  std::vector<std::uint8_t> codes;
  for (char base : bases) codes.push_back(circlepack::cluster::basecode(base));
  if (!minus) return codes;
  std::vector<std::uint8_t> reversed;
  circlepack::cluster::reversecomplement(codes.data(), codes.size(), reversed);
  return reversed;
}

std::vector<Word> wordsof(const std::vector<std::uint8_t>& codes) {
  std::vector<Word> words;
  circlepack::cluster::distinctwords(codes.data(), codes.size(), words);
  return words;
}

struct Ranked {
  std::size_t shared;
  std::size_t length;
  std::size_t centroid;
};

struct StrandMatch {
  bool found = false;
  std::size_t centroid = 0;
  Alignment alignment;
};

// The greedy clustering of ENTRIES, one sequence at a time, as the UC table it makes.
Outcome oracle(const std::vector<Entry>& entries, const Settings& settings) {
  std::vector<std::size_t> order;
  for (std::size_t at = 0; at < entries.size(); ++at) {
    std::size_t length = entries[at].bases.size();
    if (length >= circlepack::kDefaultMinimumLength && length <= circlepack::kDefaultMaximumLength) {
      order.push_back(at);
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    const Entry &l = entries[left], &r = entries[right];
    if (settings.order == ClusteringOrder::kLength && l.bases.size() != r.bases.size()) {
      return l.bases.size() > r.bases.size();
    }
    if (l.abundance != r.abundance) return l.abundance > r.abundance;
    return l.label() < r.label();
  });
  const std::size_t maximumrejects = settings.order == ClusteringOrder::kAbundance ? 32 : 8;
  const bool sizeorder = settings.order == ClusteringOrder::kAbundance;

  Aligner aligner;
  auto accepts = [&](const std::vector<std::uint8_t>& query, const Entry& centroid) {
    std::vector<std::uint8_t> target = codesof(centroid.bases, false);
    const Alignment& alignment = aligner.align(query.data(), query.size(), target.data(), target.size(),
                                               settings.identity);
    return std::make_pair(alignment.identity() >= settings.identity, alignment);
  };

  std::vector<std::size_t> centroids;  // entries
  std::vector<std::vector<Word>> centroidwords;
  std::vector<std::size_t> madeat;  // positions in clustering order
  std::vector<std::size_t> sizes;
  Outcome outcome;
  Seen& seen = outcome.seen;
  char line[4096];
  for (std::size_t position = 0; position < order.size(); ++position) {
    const Entry& entry = entries[order[position]];
    std::vector<StrandMatch> matches(settings.bothstrands ? 2 : 1);
    for (std::size_t strand = 0; strand < matches.size(); ++strand) {
      std::vector<std::uint8_t> query = codesof(entry.bases, strand == 1);
      std::vector<Word> words = wordsof(query);
      if (words.empty()) ++seen.wordless;
      std::size_t minimum = std::min<std::size_t>(words.size(), circlepack::cluster::kMinimumSharedWords);
      std::vector<Ranked> ranked;
      for (std::size_t centroid = 0; centroid < centroids.size(); ++centroid) {
        std::vector<Word> common;
        std::set_intersection(words.begin(), words.end(), centroidwords[centroid].begin(),
                              centroidwords[centroid].end(), std::back_inserter(common));
        if (common.size() < minimum) continue;
        ranked.push_back({common.size(), entries[centroids[centroid]].bases.size(), centroid});
      }
      std::sort(ranked.begin(), ranked.end(), [](const Ranked& l, const Ranked& r) {
        if (l.shared != r.shared) return l.shared > r.shared;
        if (l.length != r.length) return l.length < r.length;
        return l.centroid < r.centroid;
      });
      std::size_t rejects = 0;
      for (std::size_t at = 0; at < ranked.size(); ++at) {
        auto [accepted, alignment] = accepts(query, entries[centroids[ranked[at].centroid]]);
        if (accepted) {
          matches[strand] = {true, ranked[at].centroid, alignment};
          bool tiedbefore = at > 0 && ranked[at - 1].shared == ranked[at].shared;
          bool tiedafter = at + 1 < ranked.size() && ranked[at + 1].shared == ranked[at].shared;
          if (tiedbefore || tiedafter) ++seen.ties;
          if (rejects + 1 == maximumrejects) ++seen.lastallowed;
          if (ranked[at].shared == minimum) ++seen.fewest;
          break;
        }
        if (++rejects < maximumrejects) continue;
        if (at + 1 < ranked.size() && accepts(query, entries[centroids[ranked[at + 1].centroid]]).first) {
          ++seen.pastlimit;
        }
        break;
      }
    }
    // Of two strands that match, the more alike centroid; of two as alike, the older; of one, the plus strand.
    std::size_t chosen = 0;
    if (matches.size() == 2 && matches[1].found) {
      const StrandMatch &plus = matches[0], &minus = matches[1];
      if (plus.found && plus.alignment.identity() == minus.alignment.identity()) ++seen.strandties;
      if (!plus.found || minus.alignment.identity() > plus.alignment.identity() ||
          (minus.alignment.identity() == plus.alignment.identity() && minus.centroid < plus.centroid)) {
        chosen = 1;
      }
    }
    const StrandMatch& match = matches[chosen];
    const std::string label = entry.label();
    if (!match.found) {
      std::snprintf(line, sizeof line, "S\t%zu\t%zu\t*\t*\t*\t*\t*\t%s\t*\n", centroids.size(), entry.bases.size(),
                    label.c_str());
      centroids.push_back(order[position]);
      centroidwords.push_back(wordsof(codesof(entry.bases, false)));
      madeat.push_back(position);
      sizes.push_back(1);
    } else {
      const Alignment& alignment = match.alignment;
      bool equal = alignment.identical && (!sizeorder || alignment.cigar.find_first_of("ID") == std::string::npos);
      std::snprintf(line, sizeof line, "H\t%zu\t%zu\t%.1f\t%c\t0\t0\t%s\t%s\t%s\n", match.centroid, entry.bases.size(),
                    100.0 * alignment.identity(), chosen == 1 ? '-' : '+', equal ? "=" : alignment.cigar.c_str(),
                    label.c_str(), entries[centroids[match.centroid]].label().c_str());
      ++sizes[match.centroid];
      if (position - madeat[match.centroid] <= 16) ++seen.recentjoins;
    }
    outcome.uc += line;
  }
  for (std::size_t cluster = 0; cluster < centroids.size(); ++cluster) {
    std::snprintf(line, sizeof line, "C\t%zu\t%zu\t*\t*\t*\t*\t*\t%s\t*\n", cluster, sizes[cluster],
                  entries[centroids[cluster]].label().c_str());
    outcome.uc += line;
  }
  return outcome;
}

// The generated cases.

// The text of PARTS one after another.
template <typename... Parts>
std::string joined(const Parts&... parts) {
  std::ostringstream text;
  (text << ... << parts);
  return text.str();
}

std::string randombases(std::mt19937& random, std::size_t length) {
  std::string bases;
  for (std::size_t at = 0; at < length; ++at) bases += "ACGT"[random() % 4];
  return bases;
}

std::string reversecomplement(const std::string& bases) {
  std::string reversed(bases.rbegin(), bases.rend());
  for (char& base : reversed) base = "TGCAN"[std::string_view("ACGTN").find(base)];
  return reversed;
}

// Each base at FIRST, FIRST + STEP, ... (COUNT of them) changed to the next of A, C, G, T.
std::string changedat(std::string bases, std::size_t first, std::size_t step, std::size_t count) {
  for (std::size_t at = first, made = 0; made < count && at < bases.size(); at += step, ++made) {
    bases[at] = "CGTA"[std::string_view("ACGT").find(bases[at])];
  }
  return bases;
}

// BASES with about PERCENT in a hundred of them substituted, and now and then one left out or put in.
std::string mutated(std::mt19937& random, const std::string& bases, int percent) {
  std::string changed;
  for (char base : bases) {
    int roll = static_cast<int>(random() % 1000);
    if (roll >= percent * 10) {
      changed += base;
    } else if (roll % 10 == 0) {
      continue;
    } else if (roll % 10 == 1) {
      changed += base;
      changed += "ACGT"[random() % 4];
    } else {
      changed += "ACGT"[(std::string_view("ACGT").find(base) + 1 + random() % 3) % 4];
    }
  }
  return changed;
}

// Changes that take two sequences of LENGTH bases just below IDENTITY of each other.
std::size_t changesbelow(double identity, std::size_t length) {
  return static_cast<std::size_t>((1.0 - identity) * static_cast<double>(length) + 1e-6) + 1;
}

std::size_t sharedwords(const std::string& left, const std::string& right) {
  std::vector<Word> l = wordsof(codesof(left, false)), r = wordsof(codesof(right, false)), common;
  std::set_intersection(l.begin(), l.end(), r.begin(), r.end(), std::back_inserter(common));
  return common.size();
}

// DECOYS centroids ahead of a match in q's line of candidates, each sharing
// q's first part and unrelated past it, too far from q to match; the match
// (M) is q changed every few bases in that last part. With EVEN, M shares just
// as many words as the decoys (their tie broken by age: the decoys are older),
// or shares fewer when not; with SHORTER, M and q lack the decoys' last base,
// so that M ranks first of the tied.
std::vector<Entry> decoys(double identity, std::size_t count, bool even, bool shorter) {
  std::mt19937 random(22);
  const std::size_t length = 300, shared = identity >= 0.95 ? 270 : 200;
  const std::size_t step = identity >= 0.95 ? 40 : 12;
  std::string q, m;
  std::size_t words = 0;  // that q shares with its first part, and so with each decoy
  do {
    q = randombases(random, length);
    m = even ? changedat(q, shared, 8, length) : changedat(q, step - 1, step, length);
    if (shorter) {
      q.pop_back();
      m.pop_back();
    }
    words = sharedwords(q, q.substr(0, shared));
  } while (even ? sharedwords(q, m) != words : sharedwords(q, m) >= words);
  std::vector<Entry> entries;
  for (std::size_t decoy = 0; decoy < count; ++decoy) {
    std::string bases;
    do {
      bases = q.substr(0, shared) + randombases(random, length - shared);
    } while (sharedwords(q, bases) != words);
    entries.push_back({joined("d", 100 + decoy), bases, 3});
  }
  entries.push_back({"m", m, 2});
  entries.push_back({"q", q, 1});
  return entries;
}

// Q with N at as many evenly spaced places as take two fillings of them
// (the next base and the one after) apart at IDENTITY: q shares all its words
// with each filling and matches it whole.
struct Filled {
  std::string q, first, second;
};

Filled filled(std::mt19937& random, double identity) {
  Filled made{randombases(random, 360), "", ""};
  made.first = made.second = made.q;
  std::size_t count = changesbelow(identity, made.q.size());
  for (std::size_t change = 0; change < count; ++change) {
    std::size_t at = 5 + change * (made.q.size() - 10) / count;
    std::size_t base = std::string_view("ACGT").find(made.q[at]);
    made.first[at] = "ACGT"[(base + 1) % 4];
    made.second[at] = "ACGT"[(base + 2) % 4];
    made.q[at] = 'N';
  }
  return made;
}

// Q and two centroids that match it as alike, sharing as many words with it,
// too far apart to join; which q joins shows how candidates that share as
// many words are ranked: C1 has one base more at its end when LONGERFIRST.
std::vector<Entry> tiedpair(double identity, bool longerfirst) {
  std::mt19937 random(21);
  Filled made = filled(random, identity);
  if (longerfirst) made.first += 'A';
  return {{"c1", made.first, 5}, {"c2", made.second, 3}, {"q", made.q, 1}};
}

// Two centroids that each match q on a strand of its own, as alike: at 100%
// (fillings of q's N, one reverse complemented), and below it (as many
// substitutions each, at other places). And p, its own reverse complement,
// which r matches on both strands at once.
std::vector<Entry> strandtie(double identity, bool minusolder) {
  std::mt19937 random(23);
  Filled made = filled(random, identity);
  std::string half = randombases(random, 180), p = half + reversecomplement(half);
  std::vector<Entry> entries = {{"c1", minusolder ? reversecomplement(made.second) : made.first, 5},
                                {"c2", minusolder ? made.first : reversecomplement(made.second), 4},
                                {"p", p, 3},
                                {"q", made.q, 1},
                                {"r", changedat(p, 90, 1, 1), 1}};
  if (identity < 1.0) {
    std::string s = randombases(random, 360);
    std::size_t count = changesbelow(identity, s.size()) / 2 + 1;
    std::string plus = changedat(s, 4, 9, count), minus = reversecomplement(changedat(s, 200, 9, count));
    entries.push_back({"s1", minusolder ? minus : plus, 5});
    entries.push_back({"s2", minusolder ? plus : minus, 4});
    entries.push_back({"s", s, 1});
  }
  return entries;
}

// Blocks of new centroids in a row (siblings from one ancestor, too far apart
// to join), then members of them, some reverse complemented, so that most
// members join a centroid made just before them.
std::vector<Entry> window(double identity) {
  std::mt19937 random(24);
  const int spread = identity == 1.0 ? 0 : static_cast<int>((1.0 - identity) * 100) / 2 + 1;
  std::vector<Entry> entries;
  for (int block = 0; block < 3; ++block) {
    std::size_t length = 320 - 20 * static_cast<std::size_t>(block);
    std::string ancestor = randombases(random, length);
    std::vector<std::string> roots;
    for (int root = 0; root < 24; ++root) {
      roots.push_back(mutated(random, ancestor, 7));
      entries.push_back({joined("b", block, "r", root), roots.back(), 900 - 100 * block});
    }
    for (int member = 0; member < 40; ++member) {
      std::string bases = spread == 0 ? roots[random() % roots.size()]
                                      : mutated(random, roots[random() % roots.size()],
                                                1 + static_cast<int>(random() % spread));
      // Cut a little short (a member with deletions may be shorter already).
      const std::size_t cut = length - 1 - random() % 8;
      if (bases.size() > cut) bases.resize(cut);
      if (member % 4 == 0) bases = reversecomplement(bases);
      entries.push_back({joined("b", block, "m", member), bases, 850 - 100 * block - static_cast<int>(random() % 40)});
    }
  }
  return entries;
}

// Families of long sequences (1,500 bases and more) and of short ones (under
// 50), and short ones without words: all N, or a low-complexity repeat.
std::vector<Entry> lengths(double identity) {
  std::mt19937 random(25);
  const int spread = identity == 1.0 ? 0 : static_cast<int>((1.0 - identity) * 100) / 2 + 1;
  std::vector<Entry> entries;
  auto family = [&](const std::string& name, std::size_t length, int members) {
    std::string root = randombases(random, length);
    entries.push_back({name, root, 50});
    for (int member = 0; member < members; ++member) {
      std::string bases = spread == 0 ? root.substr(random() % 3)
                                      : mutated(random, root, 1 + static_cast<int>(random() % spread));
      if (member % 3 == 1) bases = reversecomplement(bases);
      entries.push_back({joined(name, "m", member), bases, 1 + static_cast<int>(random() % 60)});
    }
  };
  family("long", 1500 + random() % 600, 12);
  family("longer", 1800 + random() % 600, 8);
  for (int root = 0; root < 4; ++root) family(joined("short", root), 40 + random() % 10, 8);
  entries.push_back({"unknown", std::string(40, 'N'), 2});
  std::string repeat;
  while (repeat.size() < 44) repeat += "AC";
  entries.push_back({"repeat", repeat, 2});
  return entries;
}

// Pairs of 40 bases 90% alike whose members share the fewest words that
// make a candidate, or one fewer: 12 of a query's 33 words (one run of 19
// bases that the 4 changes leave whole), or 11; all 10 words of a query of 17
// bases and 23 N, or 9 of them.
std::vector<Entry> fewestwords(double) {
  std::mt19937 random(27);
  std::vector<Entry> entries;
  auto pair = [&](const std::string& name, const std::string& c, const std::string& q) {
    entries.push_back({name + "c", c, 5});
    entries.push_back({name + "q", q, 1});
  };
  for (std::size_t run : {19, 18}) {
    std::string c, q;
    do {
      c = randombases(random, 40);
      q = c;
      for (std::size_t at : {run, run + 8, run + 16, std::size_t{39}}) q = changedat(q, at, 1, 1);
    } while (sharedwords(q, c) != run - 7);
    pair(joined("run", run), c, q);
  }
  for (bool whole : {true, false}) {
    std::string c = randombases(random, 40), q = c.substr(0, 17) + std::string(23, 'N');
    if (!whole) q = changedat(q, 0, 1, 1);
    pair(whole ? "whole" : "lessone", c, q);
  }
  return entries;
}

// Families whose members lie 0 to 14% from their root, a third of them
// reverse complemented, of various abundances.
std::vector<Entry> families(double) {
  std::mt19937 random(26);
  std::vector<Entry> entries;
  for (int family = 0; family < 5; ++family) {
    std::string root = randombases(random, 150 + random() % 150);
    for (int member = 0; member < 50; ++member) {
      std::string bases = mutated(random, root, static_cast<int>(random() % 15));
      if (member % 3 == 0) bases = reversecomplement(bases);
      entries.push_back({joined("f", family, "m", member), bases, 1 + static_cast<int>(random() % 20)});
    }
  }
  return entries;
}

struct Case {
  std::string name;
  std::function<std::vector<Entry>(double identity)> make;
  std::vector<Settings> settings;
  std::size_t Seen::*reaches;  // what the oracle meets at each of the settings; null: nothing to show
};

constexpr ClusteringOrder kLength = ClusteringOrder::kLength, kSize = ClusteringOrder::kAbundance;

std::vector<Settings> everyidentity(ClusteringOrder order, bool bothstrands) {
  return {{0.90, order, bothstrands}, {0.97, order, bothstrands}, {1.0, order, bothstrands}};
}

std::vector<Settings> concat(std::vector<Settings> left, const std::vector<Settings>& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

std::vector<Case> cases() {
  const std::vector<Settings> lengthorder = everyidentity(kLength, false), sizeorder = everyidentity(kSize, false);
  const std::vector<Settings> bothorders = concat(lengthorder, sizeorder);
  const std::vector<Settings> bothstrands = concat(everyidentity(kLength, true), everyidentity(kSize, true));
  const std::vector<Settings> deep = {{0.90, kLength, false}, {0.97, kLength, false}, {0.90, kLength, true}};
  const std::vector<Settings> deepbysize = {{0.90, kSize, false}, {0.97, kSize, true}};
  auto deepcase = [](std::size_t count, bool even, bool shorter) {
    return [=](double identity) { return decoys(identity, count, even, shorter); };
  };
  return {
      {"ties: the shorter centroid first", [](double id) { return tiedpair(id, true); }, bothorders, &Seen::ties},
      {"ties: then the older", [](double id) { return tiedpair(id, false); }, bothorders, &Seen::ties},
      {"7 rejects then a match", deepcase(7, false, false), deep, &Seen::lastallowed},
      {"8 rejects, then a match too late", deepcase(8, false, false), deep, &Seen::pastlimit},
      {"7 tied rejects, older, then a tied match", deepcase(7, true, false), deep, &Seen::lastallowed},
      {"8 tied rejects, older, then a tied match too late", deepcase(8, true, false), deep, &Seen::pastlimit},
      {"8 tied rejects, longer: the shorter match first", deepcase(8, true, true), deep, &Seen::ties},
      {"31 rejects then a match (by size)", deepcase(31, false, false), deepbysize, &Seen::lastallowed},
      {"32 rejects, then a match too late (by size)", deepcase(32, false, false), deepbysize, &Seen::pastlimit},
      {"32 tied rejects, older, then a tied match too late (by size)", deepcase(32, true, false), deepbysize,
       &Seen::pastlimit},
      {"both strands as alike: the older, plus", [](double id) { return strandtie(id, false); }, bothstrands,
       &Seen::strandties},
      {"both strands as alike: the older, minus", [](double id) { return strandtie(id, true); }, bothstrands,
       &Seen::strandties},
      {"centroids made within the window", window, concat(bothorders, bothstrands), &Seen::recentjoins},
      {"long and short sequences", lengths, concat(bothorders, bothstrands), &Seen::wordless},
      {"the fewest words shared", fewestwords, {{0.90, kLength, false}, {0.90, kSize, true}}, &Seen::fewest},
      {"families", families, concat(bothorders, bothstrands), nullptr},
  };
}

std::string describe(const Settings& settings) {
  std::ostringstream text;
  text << (settings.order == kSize ? "by size" : "by length") << ", identity " << settings.identity
       << (settings.bothstrands ? ", both strands" : "");
  return text.str();
}

// Where two tables part: the first line that differs in each, or "" when they are the same.
std::string firstdifference(const std::string& ours, const std::string& expected) {
  std::istringstream left(ours), right(expected);
  std::string l, r;
  for (int line = 1;; ++line) {
    bool more = static_cast<bool>(std::getline(left, l)), othermore = static_cast<bool>(std::getline(right, r));
    if (!more && !othermore) return "";
    if (!more || !othermore || l != r) {
      return "line " + std::to_string(line) + ":\n  clusterer: " + (more ? l : "(end)") +
             "\n  oracle:    " + (othermore ? r : "(end)");
    }
  }
}

void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }

// The case's name in one word, for the test's: "7 rejects, then a match" as "7RejectsThenAMatch".
std::string casename(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  bool capital = true;
  for (char letter : info.param.name) {
    if (std::isalnum(static_cast<unsigned char>(letter)) == 0) {
      capital = true;
      continue;
    }
    name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(letter))) : letter;
    capital = false;
  }
  return name;
}

class ClusterOracle : public circlepack::testing::ScratchTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ClusterOracle, SameTableAsOneSequenceAtATime) {
  const Case& test = GetParam();
  for (const Settings& settings : test.settings) {
    SCOPED_TRACE(describe(settings));
    std::vector<Entry> entries = test.make(settings.identity);
    std::string fasta;
    for (const Entry& entry : entries) fasta += joined(">", entry.label(), "\n", entry.bases, "\n");
    circlepack::testing::writefile(path("reads.fa"), fasta);
    Outcome expected = oracle(entries, settings);
    if (test.reaches != nullptr) {
      EXPECT_GT(expected.seen.*test.reaches, 0u) << "the case misses its rule";
    }
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      circlepack::cluster::Parameters parameters;
      parameters.fastapath = path("reads.fa");
      parameters.ucpath = path("reads.uc");
      parameters.clustering.identity = settings.identity;
      parameters.clustering.threads = threads;
      parameters.clustering.order = settings.order;
      parameters.clustering.bothstrands = settings.bothstrands;
      circlepack::cluster::clusterfasta(parameters);
      EXPECT_EQ(firstdifference(circlepack::testing::readfile(path("reads.uc")), expected.uc), "")
          << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClusterOracle, ::testing::ValuesIn(cases()), casename);

}  // namespace
