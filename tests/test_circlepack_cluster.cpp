// circlepack-cluster end to end: clusters known by construction, the same UC
// bytes for any number of threads, the options vsearch's users type (and the
// same outputs as vsearch's where it is installed), and the errors that leave
// no output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "circlepack/cluster/dust.h"
#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"
#include "support.h"

namespace {

using circlepack::testing::randombases;
using circlepack::testing::readfile;
using circlepack::testing::runprogram;
using circlepack::testing::vsearchpath;
using circlepack::testing::writefile;

std::string substituted(std::mt19937& random, std::string bases, int count) {
  for (int made = 0; made < count; ++made) {
    std::size_t at = random() % bases.size();
    bases[at] = bases[at] == 'A' ? 'C' : 'A';
  }
  return bases;
}

// Each base at POSITIONS changed to the next of A, C, G, T.
std::string changedat(std::string bases, const std::vector<std::size_t>& positions) {
  for (std::size_t at : positions) bases[at] = "CGTA"[std::string_view("ACGT").find(bases[at])];
  return bases;
}

// The number of words that two sequences share, as the clusterer counts them.
std::uint32_t sharedwith(const std::string& left, const std::string& right) {
  auto words = [](const std::string& bases) {
    std::vector<std::uint8_t> codes;
    for (char base : bases) codes.push_back(circlepack::cluster::basecode(base));
    std::vector<circlepack::cluster::Word> words;
    circlepack::cluster::distinctwords(codes.data(), codes.size(), words);
    return words;
  };
  return circlepack::cluster::sharedwords(words(left), words(right));
}

// POSITIONS from FIRST on, STEP apart: as many as COUNT.
std::vector<std::size_t> spaced(std::size_t first, std::size_t step, std::size_t count) {
  std::vector<std::size_t> positions;
  for (std::size_t made = 0; made < count; ++made) positions.push_back(first + made * step);
  return positions;
}

struct Record {
  char type;
  std::vector<std::string> fields;
};

std::vector<Record> records(const std::string& uc) {
  std::vector<Record> result;
  std::istringstream lines(uc);
  std::string line;
  while (std::getline(lines, line)) {
    Record record{line[0], {}};
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) record.fields.push_back(field);
    result.push_back(record);
  }
  return result;
}

class ClusterProgram : public circlepack::testing::ScratchTest {
 protected:
  circlepack::testing::RunResult cluster(const std::vector<std::string>& options) {
    return runprogram("circlepack-cluster", options);
  }
  // Where vsearch is installed: runs it and circlepack-cluster with ARGUMENTS
  // (an order and its FASTA file, and the options both take), each writing
  // its UC table and centroids, and expects the same bytes of both.
  void expectsameasvsearch(const std::vector<std::string>& arguments);
  std::string sametableforanythreads(const std::vector<std::string>& mode,
                                     const std::vector<std::string>& threadcounts);
};

void ClusterProgram::expectsameasvsearch(const std::vector<std::string>& arguments) {
  const std::string vsearch = vsearchpath();
  if (vsearch.empty()) return;
  std::string shown;
  for (const std::string& argument : arguments) shown += " " + argument;
  SCOPED_TRACE("vsearch" + shown);
  std::vector<std::string> ours = arguments, theirs = arguments;
  ours.insert(ours.end(), {"-uc", "ours.uc", "-centroids", "ours.fa", "-quiet"});
  theirs.insert(theirs.end(), {"-uc", "theirs.uc", "-centroids", "theirs.fa", "-quiet", "-threads", "1"});
  // vsearch has no default identity.
  if (std::find(arguments.begin(), arguments.end(), "-id") == arguments.end())
    theirs.insert(theirs.end(), {"-id", "0.90"});
  auto ran = runprogram("circlepack-cluster", ours, here());
  ASSERT_EQ(ran.status, 0) << ran.err;
  auto reference = runprogram(vsearch, theirs, here());
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(readfile(path("ours.uc")), readfile(path("theirs.uc")));
  EXPECT_EQ(readfile(path("ours.fa")), readfile(path("theirs.fa")));
}

TEST_F(ClusterProgram, ClustersKnownByConstruction) {
  std::mt19937 random(1);
  std::string a = randombases(random, 300), b = randombases(random, 260);
  std::ostringstream fasta;
  fasta << ">b0_5 a description\n" << b.substr(0, 130) << "\n" << b.substr(130) << "\n";
  fasta << ">a3_1\n" << substituted(random, a, 3) << "\n";
  fasta << ">a0_9\n" << a << "\n";
  fasta << ">tiny_4\nACGTACGTAC\n";
  fasta << ">b1_2\n" << b.substr(0, 100) + b.substr(101) << "\n";  // 259 bases
  fasta << ">a1_2\n" << substituted(random, a, 1) << "\n";
  fasta << ">lone_1\n" << randombases(random, 280) << "\n";
  fasta << ">a2_3\n" << substituted(random, a, 2) << "\n";
  writefile(path("reads.fa"), fasta.str());

  auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc"), "-id", "0.90", "-threads", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "circlepack-cluster: " + path("reads.fa").string() +
                            ": 1 sequence shorter than 32 bases left out\n" +
                            "circlepack-cluster: 3 clusters, sizes 1 to 4, mean 2.3, 1 singleton\n");

  // Longest first, of one length the more abundant: a0 a2 a1 a3 (300), lone (280), b0 (260), b1 (259).
  std::vector<Record> uc = records(readfile(path("reads.uc")));
  std::vector<std::string> lines;
  for (const Record& record : uc) {
    ASSERT_EQ(record.fields.size(), 10u);
    lines.push_back(record.fields[0] + " " + record.fields[1] + " " + record.fields[2] + " " + record.fields[8] + " " +
                    record.fields[9]);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"S 0 300 a0_9 *", "H 0 300 a2_3 a0_9", "H 0 300 a1_2 a0_9",
                                             "H 0 300 a3_1 a0_9", "S 1 280 lone_1 *", "S 2 260 b0_5 *",
                                             "H 2 259 b1_2 b0_5", "C 0 4 a0_9 *", "C 1 1 lone_1 *", "C 2 2 b0_5 *"}));
  EXPECT_EQ(uc[2].fields[3], "99.7");  // one substitution in 300
  EXPECT_EQ(uc[2].fields[7], "300M");
  EXPECT_EQ(uc[6].fields[3], "99.6");  // one gap column in 260
  for (const Record& record : uc) {
    if (record.type != 'H') continue;
    EXPECT_EQ(record.fields[4], "+");
    EXPECT_EQ(record.fields[5], "0");
    EXPECT_EQ(record.fields[6], "0");
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"reads.fa", "reads.uc"}));
}

TEST_F(ClusterProgram, IdenticalSequenceGetsEquals) {
  std::mt19937 random(2);
  std::string a = randombases(random, 120);
  writefile(path("reads.fa"), ">x_1\n" + a + "\n>y_1\n" + a + "\n");
  auto result = cluster({"--cluster_fast", path("reads.fa"), "--uc", path("reads.uc"), "--id", "1"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readfile(path("reads.uc")),
            "S\t0\t120\t*\t*\t*\t*\t*\tx_1\t*\n"
            "H\t0\t120\t100.0\t+\t0\t0\t=\ty_1\tx_1\n"
            "C\t0\t2\t*\t*\t*\t*\t*\tx_1\t*\n");
}

TEST_F(ClusterProgram, EmptyInputGivesEmptyTable) {
  writefile(path("reads.fa"), "");
  auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readfile(path("reads.uc")), "");
}

std::string reversecomplement(const std::string& bases) {
  std::string reversed(bases.rbegin(), bases.rend());
  for (char& base : reversed) base = "TGCA"[std::string_view("ACGT").find(base)];
  return reversed;
}

// Each way of clustering: -cluster_fast and -cluster_size, on one strand and
// on both, and with other limits on the accepts and rejects.
const std::vector<std::vector<std::string>> kModes = {{"-cluster_fast"},
                                                      {"-cluster_size"},
                                                      {"-cluster_fast", "-strand", "both"},
                                                      {"-cluster_size", "-strand", "both"},
                                                      {"-cluster_fast", "-maxaccepts", "3", "-maxrejects", "2"},
                                                      {"-cluster_size", "-strand", "both", "-maxaccepts", "0"}};

// How a trace names MODE.
std::string modename(const std::vector<std::string>& mode) {
  std::string name;
  for (const std::string& word : mode) name += (name.empty() ? "" : " ") + word;
  return name;
}

// Clusters reads.fa in MODE (and its options) at each number of threads and expects the table of
// one thread every time; returns it.
std::string ClusterProgram::sametableforanythreads(const std::vector<std::string>& mode,
                                                   const std::vector<std::string>& threadcounts) {
  std::string single;
  for (const std::string& threads : threadcounts) {
    std::vector<std::string> arguments = {mode[0], path("reads.fa"), "-uc", path("reads.uc"), "-threads", threads};
    arguments.insert(arguments.end(), mode.begin() + 1, mode.end());
    auto result = cluster(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string uc = readfile(path("reads.uc"));
    if (single.empty()) {
      single = uc;
    } else {
      EXPECT_EQ(uc, single) << "threads " << threads;
    }
  }
  return single;
}

// Families whose members lie 0 to 14% from their root, so that which sequence
// becomes a centroid depends on the order; a third of them reverse
// complemented, with abundances of 1 to 20. The threads working ahead of the
// sequence being settled must come to what one thread does, in every mode.
TEST_F(ClusterProgram, SameTableForAnyNumberOfThreads) {
  std::mt19937 random(3);
  std::ostringstream fasta;
  for (int family = 0; family < 6; ++family) {
    std::string root = randombases(random, 150 + random() % 150);
    for (int member = 0; member < 60; ++member) {
      std::string bases;
      int divergence = static_cast<int>(random() % 15);
      for (char base : root) {
        int roll = static_cast<int>(random() % 100);
        if (roll < divergence / 10.0) continue;
        bases += roll < divergence ? "ACGT"[random() % 4] : base;
      }
      if (member % 3 == 0) bases = reversecomplement(bases);
      fasta << ">f" << family << "m" << member << "_" << 1 + random() % 20 << "\n" << bases << "\n";
    }
  }
  writefile(path("reads.fa"), fasta.str());
  for (const std::vector<std::string>& mode : kModes) {
    SCOPED_TRACE(modename(mode));
    EXPECT_GT(records(sametableforanythreads(mode, {"1", "2", "3", "8", "0"})).size(), 360u);
  }
}

// Twenty thousand sequences in families of a hundred, each a few
// substitutions from its root, on as many as 32 threads: enough work that the
// threads queue for the clusterer's mutex, some asleep on it, so that a
// wake-up lost leaves the run hanging. The table is one thread's.
TEST_F(ClusterProgram, SameTableOnManyThreadsForManySequences) {
  std::mt19937 random(5);
  std::ostringstream fasta;
  for (int family = 0; family < 200; ++family) {
    std::string root = randombases(random, 200 + random() % 60);
    for (int member = 0; member < 100; ++member) {
      std::string bases = root;
      for (auto changes = random() % 9; changes > 0; --changes) bases[random() % bases.size()] = "ACGT"[random() % 4];
      fasta << ">f" << family << "m" << member << ";size=" << 1 + random() % 50 << "\n" << bases << "\n";
    }
  }
  writefile(path("reads.fa"), fasta.str());
  std::vector<Record> uc = records(sametableforanythreads({"-cluster_fast", "-id", "0.97"}, {"1", "16", "32"}));
  EXPECT_GT(uc.size(), 20000u);
}

// Blocks of twelve new centroids in a row (siblings 14% apart), each followed
// by members of them, some reverse complemented: in either order (by length,
// by abundance) a block's centroids come first, so most members join a
// centroid made only just before them, while the threads have already ranked
// and aligned them against the older centroids.
TEST_F(ClusterProgram, SameTableWhenCentroidsAreMadeCloseTogether) {
  std::mt19937 random(4);
  auto mutated = [&](const std::string& bases, int percent) {
    std::string changed = bases;
    for (char& base : changed) {
      if (static_cast<int>(random() % 100) < percent)
        base = "ACGT"[(std::string_view("ACGT").find(base) + 1 + random() % 3) % 4];
    }
    return changed;
  };
  std::ostringstream fasta;
  for (int block = 0; block < 8; ++block) {
    std::size_t length = 400 - 20 * static_cast<std::size_t>(block);
    int abundance = 1000 - 100 * block;
    std::string ancestor = randombases(random, length);
    std::vector<std::string> roots;
    for (int root = 0; root < 12; ++root) {
      roots.push_back(mutated(ancestor, 7));
      fasta << ">b" << block << "r" << root << ";size=" << abundance << "\n" << roots.back() << "\n";
    }
    for (int member = 0; member < 36; ++member) {
      std::string bases = mutated(roots[random() % roots.size()], 1 + static_cast<int>(random() % 4));
      bases.resize(length - 1 - random() % 8);
      if (member % 4 == 0) bases = reversecomplement(bases);
      fasta << ">b" << block << "m" << member << ";size=" << abundance - 1 - static_cast<int>(random() % 50) << "\n"
            << bases << "\n";
    }
  }
  writefile(path("reads.fa"), fasta.str());
  for (const std::vector<std::string>& mode : kModes) {
    SCOPED_TRACE(modename(mode));
    std::vector<std::string> arguments = mode;
    arguments.insert(arguments.end(), {"-id", "0.90"});
    std::vector<Record> uc = records(sametableforanythreads(arguments, {"1", "2", "3", "8"}));
    // Most members join a centroid made among the 32 sequences before them.
    std::vector<std::size_t> madeat;
    std::size_t members = 0, joinsrecent = 0;
    for (std::size_t at = 0; at < uc.size(); ++at) {
      if (uc[at].type == 'S') madeat.push_back(at);
      if (uc[at].type != 'H') continue;
      ++members;
      if (at - madeat[std::stoul(uc[at].fields[1])] <= 32) ++joinsrecent;
    }
    EXPECT_GT(madeat.size(), 60u);
    EXPECT_GT(joinsrecent * 2, members);
  }
}

// -cluster_size takes the sequences most abundant first, of as abundant ones
// the first label in byte order, whatever their lengths; an abundance is read
// as the builder reads it (where -abundance says), and a header without one
// counts as 1.
TEST_F(ClusterProgram, ClusterSizeTakesTheMostAbundantFirst) {
  std::mt19937 random(10);
  const std::vector<std::pair<std::string, std::size_t>> entries = {
      {"b;size=5", 300}, {"a;size=5", 250}, {"d;size=7", 200}, {"c_5", 300},      {"e;size=5;", 310},
      {"f", 400},        {"g;size=1", 260}, {"h_2", 270},      {"i;size=1", 280},
  };
  std::string fasta;
  for (const auto& [label, length] : entries) fasta += ">" + label + "\n" + randombases(random, length) + "\n";
  writefile(path("reads.fa"), fasta);
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{}, {"d;size=7", "a;size=5", "b;size=5", "c_5", "e;size=5;", "h_2", "f", "g;size=1", "i;size=1"}},
      {{"-abundance", "size"},
       {"d;size=7", "a;size=5", "b;size=5", "e;size=5;", "c_5", "f", "g;size=1", "h_2", "i;size=1"}},
      {{"-abundance", "none"},
       {"a;size=5", "b;size=5", "c_5", "d;size=7", "e;size=5;", "f", "g;size=1", "h_2", "i;size=1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = {"-cluster_size", path("reads.fa"), "-uc", path("reads.uc")};
    options.insert(options.end(), c.options.begin(), c.options.end());
    auto result = cluster(options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "circlepack-cluster: 9 clusters, sizes 1 to 1, mean 1.0, 9 singletons\n");
    std::vector<std::string> order;
    for (const Record& record : records(readfile(path("reads.uc")))) {
      if (record.type == 'S') order.push_back(record.fields[8]);
    }
    EXPECT_EQ(order, c.order);
  }
}

// Names whose numbers after the underscore look like identifiers are warned
// of once, unless -abundance chose the rule.
TEST_F(ClusterProgram, AbundancesThatLookLikeIdentifiersAreWarnedOf) {
  std::mt19937 random(11);
  std::string fasta;
  for (const char* label : {"gi_961555154;tax=d:Bacteria", "gi_45678912;tax=d:Bacteria", "gi_845245245;tax=d:Archaea"})
    fasta += std::string(">") + label + "\n" + randombases(random, 100) + "\n";
  writefile(path("ids.fa"), fasta);
  const std::string summary = "circlepack-cluster: 3 clusters, sizes 1 to 1, mean 1.0, 3 singletons\n";
  auto warned = cluster({"-cluster_size", path("ids.fa"), "-uc", path("ids.uc")});
  ASSERT_EQ(warned.status, 0) << warned.err;
  EXPECT_EQ(warned.err, "circlepack-cluster: " + path("ids.fa").string() +
                            ": its names' numbers after \"_\" look like identifiers, not abundances "
                            "(\">gi_961555154;tax=d:Bacteria\" is taken as 961555154 reads); choose -abundance size "
                            "(\";size=N\" alone), none (1 each) or underscore (keep them)\n" +
                            summary);
  auto chosen = cluster({"-cluster_size", path("ids.fa"), "-uc", path("ids.uc"), "-abundance", "underscore"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.err, summary);
}

// With -strand both a sequence also matches a centroid on its reverse
// complement: its H record has "-", and the alignment (CIGAR and identity) of
// the reverse complement against the centroid. Each strand walks its own
// candidates; when both find a match, the more alike centroid is joined, of
// two as alike the older. The outcomes are the reference clusterer's.
TEST_F(ClusterProgram, BothStrands) {
  std::mt19937 random(11);
  const std::string q = randombases(random, 360);
  std::string c = changedat(q, {50, 100, 150, 200, 250});
  c.erase(300, 1);
  const std::string alike = changedat(q, spaced(20, 8, 10));   // 97.2%
  const std::string fewer = changedat(q, spaced(200, 8, 17));  // 95.3%
  struct Case {
    const char* name;
    std::string fasta;
    std::string record;  // q's, its strand onwards
  };
  const std::vector<Case> cases = {
      {"a reverse-complemented copy", ">c;size=9\n" + reversecomplement(c) + "\n>q;size=1\n" + q.substr(0, 358),
       "-\t0\t0\t2I57MD300M\tq;size=1\tc;size=9"},
      {"the more alike on the minus strand",
       ">c1;size=9\n" + fewer + "\n>c2;size=8\n" + reversecomplement(alike) + "\n>q;size=1\n" + q,
       "-\t0\t0\t360M\tq;size=1\tc2;size=8"},
      {"the more alike on the plus strand",
       ">c1;size=9\n" + reversecomplement(fewer) + "\n>c2;size=8\n" + alike + "\n>q;size=1\n" + q,
       "+\t0\t0\t360M\tq;size=1\tc2;size=8"},
      {"as alike: the older",
       ">c1;size=9\n" + reversecomplement(fewer) + "\n>c2;size=8\n" + fewer + "\n>q;size=1\n" + q,
       "-\t0\t0\t360M\tq;size=1\tc1;size=9"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    writefile(path("reads.fa"), test.fasta + "\n");
    auto result = cluster(
        {"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc"), "-id", "0.95", "-strand", "both"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string uc = readfile(path("reads.uc"));
    std::size_t at = uc.find("\tq;size=1\t");
    ASSERT_NE(at, std::string::npos);
    std::size_t start = uc.rfind('\n', at) + 1;
    std::string line = uc.substr(start, uc.find('\n', at) - start);
    EXPECT_EQ(line.substr(line.find_first_of("+-*")), test.record);
  }
  // On the plus strand alone, the reverse-complemented copy is a centroid of its own.
  writefile(path("reads.fa"), cases[0].fasta + "\n");
  auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc"), "-id", "0.95"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(readfile(path("reads.uc")).find("S\t1\t358\t*\t*\t*\t*\t*\tq;size=1\t*\n"), std::string::npos);
}

// The sequences are taken from 32 bases on and up to 50,000 bases; the others
// are counted in one warning for each side.
TEST_F(ClusterProgram, LengthsBeyondTheLimitsAreLeftOut) {
  std::mt19937 random(4);
  std::string longest = randombases(random, 50000);
  std::ostringstream fasta;
  fasta << ">short_1\n" << randombases(random, 31) << "\n>shortest_1\n" << randombases(random, 32) << "\n";
  fasta << ">x_1\n" << longest << "\n>y_1\n" << substituted(random, longest, 500) << "\n";
  fasta << ">z_1\n" << longest << "A\n";
  writefile(path("reads.fa"), fasta.str());
  auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc")});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string prefix = "circlepack-cluster: " + path("reads.fa").string() + ": ";
  EXPECT_EQ(result.err, prefix + "1 sequence shorter than 32 bases left out\n" + prefix +
                            "1 sequence longer than 50000 bases left out\n" +
                            "circlepack-cluster: 2 clusters, sizes 1 to 2, mean 1.5, 1 singleton\n");
  EXPECT_EQ(readfile(path("reads.uc")),
            "S\t0\t50000\t*\t*\t*\t*\t*\tx_1\t*\n"
            "H\t0\t50000\t99.0\t+\t0\t0\t50000M\ty_1\tx_1\n"
            "S\t1\t32\t*\t*\t*\t*\t*\tshortest_1\t*\n"
            "C\t0\t2\t*\t*\t*\t*\t*\tx_1\t*\n"
            "C\t1\t1\t*\t*\t*\t*\t*\tshortest_1\t*\n");
}

// Two long unrelated sequences are aligned whole, in bounded memory; two
// beyond the longest length are left out. Neither stops the run.
TEST_F(ClusterProgram, LongSequencesNeverFailTheRun) {
  struct Case {
    const char* name;
    std::size_t length;
    int substitutions;  // of the second sequence, from the first; -1: unrelated
    std::string uc;
    std::string warning;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {"unrelated, 12,000 bases", 12000, -1,
       "S\t0\t12000\t*\t*\t*\t*\t*\ta_1\t*\nS\t1\t12000\t*\t*\t*\t*\t*\tb_1\t*\n"
       "C\t0\t1\t*\t*\t*\t*\t*\ta_1\t*\nC\t1\t1\t*\t*\t*\t*\t*\tb_1\t*\n",
       "", "2 clusters, sizes 1 to 1, mean 1.0, 2 singletons"},
      {"99% alike, 100,000 bases", 100000, 1000, "", "2 sequences longer than 50000 bases left out", "0 clusters"},
  };
  std::mt19937 random(5);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string a = randombases(random, test.length);
    std::string b = test.substitutions < 0 ? randombases(random, test.length)
                                           : substituted(random, a, test.substitutions);
    writefile(path("reads.fa"), ">a_1\n" + a + "\n>b_1\n" + b + "\n");
    auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readfile(path("reads.uc")), test.uc);
    std::string warning = test.warning.empty()
                              ? ""
                              : "circlepack-cluster: " + path("reads.fa").string() + ": " + test.warning + "\n";
    EXPECT_EQ(result.err, warning + "circlepack-cluster: " + test.summary + "\n");
  }
}

// Gaps at the ends of either sequence are no columns, the last ones included:
// a member that starts after the centroid and runs on beyond its end is as
// alike as one within it.
TEST_F(ClusterProgram, OverhangsAtEitherEndAreNoColumns) {
  std::mt19937 random(6);
  std::string t = randombases(random, 200);
  writefile(path("reads.fa"), ">c_1\n" + t + "\n>m1_1\n" + t.substr(3) + "TTT\n>m2_1\n" + t.substr(5) + "GGG\n");
  auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readfile(path("reads.uc")),
            "S\t0\t200\t*\t*\t*\t*\t*\tc_1\t*\n"
            "H\t0\t200\t100.0\t+\t0\t0\t=\tm1_1\tc_1\n"
            "H\t0\t198\t100.0\t+\t0\t0\t=\tm2_1\tc_1\n"
            "C\t0\t3\t*\t*\t*\t*\t*\tc_1\t*\n");
}

// A sequence whose match ranks below DECOYS centroids that share more words
// with it but are less alike: it joins the match 6th or 8th in line, but not
// the match 9th in line, once the decoys have used up the 8 rejects; more
// rejects (-maxrejects, 32 by -cluster_size, none for 0) reach it deeper.
TEST_F(ClusterProgram, MatchDeepAmongTheCandidates) {
  struct Case {
    std::size_t decoys;
    std::vector<std::string> options;  // the order first
    std::string record;                // the sequence's
  };
  const std::vector<Case> cases = {
      {5, {"-cluster_fast"}, "H\t5\t300\t91.7\t+\t0\t0\t300M\tq_1\tm_1"},
      {7, {"-cluster_fast"}, "H\t7\t300\t91.7\t+\t0\t0\t300M\tq_1\tm_1"},
      {8, {"-cluster_fast"}, "S\t9\t300\t*\t*\t*\t*\t*\tq_1\t*"},
      {5, {"-cluster_fast", "-maxrejects", "5"}, "S\t6\t300\t*\t*\t*\t*\t*\tq_1\t*"},
      {8, {"-cluster_fast", "-maxrejects", "9"}, "H\t8\t300\t91.7\t+\t0\t0\t300M\tq_1\tm_1"},
      {20, {"-cluster_fast", "-maxrejects", "0"}, "H\t20\t300\t91.7\t+\t0\t0\t300M\tq_1\tm_1"},
      {20, {"-cluster_size"}, "H\t20\t300\t91.7\t+\t0\t0\t300M\tq_1\tm_1"},
      {40, {"-cluster_size"}, "S\t41\t300\t*\t*\t*\t*\t*\tq_1\t*"},
  };
  std::mt19937 random(7);
  const std::string q = randombases(random, 300);
  std::string m = q;  // one base in 12 changed: 91.7% alike, but half the words of a decoy shared
  for (std::size_t at = 11; at < m.size(); at += 12) m[at] = m[at] == 'A' ? 'C' : 'A';
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.decoys) + " decoys, " + test.options.back());
    // Each decoy shares the first two thirds of the sequence, the rest unrelated: far from 90% alike.
    std::ostringstream fasta;
    for (std::size_t decoy = 0; decoy < test.decoys; ++decoy) {
      fasta << ">d" << decoy << "_1\n" << q.substr(0, 200) << randombases(random, 100) << "\n";
    }
    fasta << ">m_1\n" << m << "\n>q_1\n" << q << "\n";
    writefile(path("reads.fa"), fasta.str());
    std::vector<std::string> arguments = {test.options[0], "reads.fa"};
    arguments.insert(arguments.end(), test.options.begin() + 1, test.options.end());
    expectsameasvsearch(arguments);
    arguments.insert(arguments.end(), {"-uc", "reads.uc"});
    auto result = runprogram("circlepack-cluster", arguments, here());
    ASSERT_EQ(result.status, 0) << result.err;
    std::string uc = readfile(path("reads.uc"));
    std::size_t at = uc.find("\tq_1\t");
    ASSERT_NE(at, std::string::npos);
    std::size_t start = uc.rfind('\n', at) + 1;
    EXPECT_EQ(uc.substr(start, uc.find('\n', at) - start), test.record);
  }
}

// Where two centroids rank alike for a sequence: c1 and c2 each hold 19
// changes from q (94.7% alike), c1 in q's first part and c2 in its last, 8
// bases apart, so that each shares as many words with q; they are too far
// apart (89.4%) to cluster together. Which one q joins shows the rule for
// candidates with as many shared words: the shorter first (c1 has one base
// more at its end, which neither shares a word nor counts as a column), then
// the older. In the last case q holds a run of 30 A between the two parts,
// which c1 breaks near both ends and c2 keeps: q's words that overlap the run
// would put c2 first, but the run is a low-complexity stretch whose words do
// not count. The outcomes are the reference clusterer's on the same input.
TEST_F(ClusterProgram, CandidatesThatShareAsManyWords) {
  struct Case {
    const char* name;
    bool longerc1;
    bool run;
    std::string masking;  // -qmask
    std::string joined;   // the centroid that q joins
    unsigned seed;        // one whose changes make no word that q holds elsewhere
  };
  const std::vector<Case> cases = {
      {"the shorter centroid first", true, false, "dust", "c2_1", 3},
      {"then the older", false, false, "dust", "c1_1", 3},
      {"a low-complexity stretch holds no words", false, true, "dust", "c1_1", 3},
      {"unless masking is none", false, true, "none", "c2_1", 3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::mt19937 random(test.seed);
    std::string q = randombases(random, 360);
    if (test.run) q.replace(160, 30, std::string(30, 'A'));
    std::string c1 = changedat(q, spaced(8, 8, 19));
    std::string c2 = changedat(q, spaced(200, 8, 19));
    if (test.run) c1 = changedat(c1, {161, 188});
    if (test.longerc1) c1 += randombases(random, 1);
    ASSERT_EQ(sharedwith(q, c1), sharedwith(q, c2));
    writefile(path("reads.fa"), ">c1_1\n" + c1 + "\n>c2_1\n" + c2 + "\n>q_1\n" + q + "\n");
    expectsameasvsearch({"-cluster_fast", "reads.fa", "-qmask", test.masking});
    auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc"), "-qmask", test.masking});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<Record> uc = records(readfile(path("reads.uc")));
    ASSERT_EQ(uc.size(), 5u);
    EXPECT_EQ(uc[0].type, 'S');
    EXPECT_EQ(uc[1].type, 'S');
    EXPECT_EQ(uc[2].fields[8], "q_1");
    EXPECT_EQ(uc[2].fields[9], test.joined);
  }
}

// With -maxaccepts N a sequence aligns its candidates until N of them are
// accepted (0: no limit) and joins the most alike, of two as alike the
// older, wherever they rank. c1 and c2 are 89% alike, so both are centroids;
// q is 93 to 96% like each. Changes close together spoil fewer of q's words
// than changes spread out, which puts c1 first in the first case and c2 in
// the second.
TEST_F(ClusterProgram, MaxacceptsJoinsTheMostAlikeAccepted) {
  std::mt19937 random(12);
  const std::string q = randombases(random, 300);
  auto close = [](std::size_t first, std::size_t count) { return spaced(first, 2, count); };
  auto apart = [](std::size_t first, std::size_t count) { return spaced(first, 9, count); };
  struct Case {
    const char* name;
    std::string c1, c2;
    std::vector<std::pair<std::string, std::string>> joined;  // by -maxaccepts: the centroid q joins
  };
  const std::vector<Case> cases = {
      {"the more alike ranks second",
       changedat(q, close(20, 20)),
       changedat(q, apart(100, 12)),
       {{"1", "c1;size=9"}, {"2", "c2;size=8"}, {"0", "c2;size=8"}}},
      {"as alike: the older, ranked second",
       changedat(q, apart(100, 16)),
       changedat(q, close(20, 16)),
       {{"1", "c2;size=8"}, {"2", "c1;size=9"}, {"3", "c1;size=9"}}},
  };
  for (const Case& test : cases) {
    writefile(path("reads.fa"),
              ">c1;size=9\n" + test.c1 + "\n>c2;size=8\n" + test.c2 + "\n>q;size=1\n" + q.substr(0, 299) + "\n");
    for (const auto& [accepts, joined] : test.joined) {
      SCOPED_TRACE(std::string(test.name) + ", -maxaccepts " + accepts);
      expectsameasvsearch({"-cluster_fast", "reads.fa", "-maxaccepts", accepts});
      auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc"), "-maxaccepts", accepts});
      ASSERT_EQ(result.status, 0) << result.err;
      std::vector<Record> uc = records(readfile(path("reads.uc")));
      ASSERT_EQ(uc.size(), 5u);
      EXPECT_EQ(uc[1].type, 'S');
      EXPECT_EQ(uc[2].fields[8], "q;size=1");
      EXPECT_EQ(uc[2].fields[9], joined);
    }
  }
}

// The letters of BASES in lines of 80, as FASTA files hold them.
std::string wrapped(const std::string& bases) {
  std::string lines;
  for (std::size_t at = 0; at < bases.size(); at += 80) lines += bases.substr(at, 80) + "\n";
  return lines;
}

std::string uppercased(std::string bases) {
  for (char& base : bases) base = static_cast<char>(std::toupper(static_cast<unsigned char>(base)));
  return bases;
}

// -centroids writes each cluster's centroid in cluster order, its bases in
// capitals but those of low-complexity stretches in small letters (with
// -qmask none as the file has them); -sizein makes a cluster's size the sum
// of its abundances, in the C records and -sizeout's ";size=", which takes
// the place of the label's own; -relabel names the centroids by number. The
// S and H records stay as they are.
TEST_F(ClusterProgram, CentroidsSizesAndLabels) {
  std::mt19937 random(13);
  const std::string a = randombases(random, 200);
  const std::string lone = randombases(random, 60) + std::string(30, 'A') + randombases(random, 60);
  std::string low = randombases(random, 100);
  for (char& base : low) base = static_cast<char>(std::tolower(static_cast<unsigned char>(base)));
  writefile(path("reads.fa"), ">a0;size=9\n" + a + "\n>a1;size=5;ee=1\n" + substituted(random, a, 2) + "\n>Uniq2_3\n" +
                                  substituted(random, a, 3) + "\n>lone;size=4;\n" + lone + "\n>low_1\n" + low + "\n");
  // The run of A is a low-complexity stretch, and so are some bases about it.
  std::vector<std::uint8_t> codes, masked;
  for (char base : lone) codes.push_back(circlepack::cluster::basecode(base));
  circlepack::cluster::dustmask(codes.data(), codes.size(), masked);
  std::string dusted = lone;
  for (std::size_t at = 0; at < dusted.size(); ++at) {
    if (masked[at] != 0) dusted[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(dusted[at])));
  }
  ASSERT_EQ(dusted.substr(60, 30), std::string(30, 'a'));
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> headers;  // of the centroids
    std::string sizes;                 // of the C records
    std::string summary;
  };
  const std::string bycount = "3 clusters, sizes 1 to 3, mean 1.7, 2 singletons";
  const std::string byabundance = "3 clusters, sizes 1 to 17, mean 7.3, 1 singleton";
  const std::vector<Case> cases = {
      {{}, {"a0;size=9", "lone;size=4;", "low_1"}, "3 1 1", bycount},
      {{"-sizein"}, {"a0;size=9", "lone;size=4;", "low_1"}, "17 4 1", byabundance},
      {{"-sizeout"}, {"a0;size=3", "lone;size=1", "low_1;size=1"}, "3 1 1", bycount},
      {{"-sizein", "-sizeout"}, {"a0;size=17", "lone;size=4", "low_1;size=1"}, "17 4 1", byabundance},
      {{"-relabel", "Otu"}, {"Otu1", "Otu2", "Otu3"}, "3 1 1", bycount},
      {{"-relabel", "OTU_", "-sizeout", "-sizein"},
       {"OTU_1;size=17", "OTU_2;size=4", "OTU_3;size=1"},
       "17 4 1",
       byabundance},
      {{"-qmask", "none"}, {"a0;size=9", "lone;size=4;", "low_1"}, "3 1 1", bycount},
  };
  std::string records;  // S and H, the same in every case
  for (const Case& test : cases) {
    std::string shown;
    for (const std::string& option : test.options) shown += " " + option;
    SCOPED_TRACE("options" + shown);
    std::vector<std::string> arguments = {"-cluster_fast",  path("reads.fa"), "-uc",
                                          path("reads.uc"), "-centroids",     path("centroids.fa")};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    auto result = cluster(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "circlepack-cluster: " + test.summary + "\n");
    const bool masked = test.options.empty() || test.options[0] != "-qmask";
    const std::vector<std::string> bases = {a, masked ? dusted : lone, masked ? uppercased(low) : low};
    std::string centroids;
    for (std::size_t cluster = 0; cluster < 3; ++cluster) {
      centroids += ">" + test.headers[cluster] + "\n" + wrapped(bases[cluster]);
    }
    EXPECT_EQ(readfile(path("centroids.fa")), centroids);
    std::string sizes, others;
    for (const Record& record : ::records(readfile(path("reads.uc")))) {
      if (record.type == 'C') {
        sizes += (sizes.empty() ? "" : " ") + record.fields[2];
      } else {
        others += record.fields[0] + " " + record.fields[1] + " " + record.fields[8] + "\n";
      }
    }
    EXPECT_EQ(sizes, test.sizes);
    if (records.empty()) records = others;
    EXPECT_EQ(others, records);
  }
  EXPECT_EQ(records, "S 0 a0;size=9\nH 0 a1;size=5;ee=1\nH 0 Uniq2_3\nS 1 lone;size=4;\nS 2 low_1\n");
}

// -minseqlength and -maxseqlength set the lengths left out, which the
// warnings name; -quiet leaves the warnings alone on standard error.
TEST_F(ClusterProgram, LengthLimitsAndQuiet) {
  std::mt19937 random(14);
  const std::vector<std::size_t> lengths = {5, 31, 32, 100, 101, 200};
  std::string fasta;
  for (std::size_t length : lengths)
    fasta += ">s" + std::to_string(length) + "_1\n" + randombases(random, length) + "\n";
  writefile(path("reads.fa"), fasta);
  const std::string prefix = "circlepack-cluster: " + path("reads.fa").string() + ": ";
  const std::string four = "circlepack-cluster: 4 clusters, sizes 1 to 1, mean 1.0, 4 singletons\n";
  struct Case {
    std::vector<std::string> options;
    std::string centroids;  // the sequences clustered, longest first (each unlike the others)
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, "s200_1 s101_1 s100_1 s32_1", prefix + "2 sequences shorter than 32 bases left out\n" + four},
      {{"-minseqlength", "1"},
       "s200_1 s101_1 s100_1 s32_1 s31_1 s5_1",
       "circlepack-cluster: 6 clusters, sizes 1 to 1, mean 1.0, 6 singletons\n"},
      {{"-minseqlength", "100", "-maxseqlength", "100"},
       "s100_1",
       prefix + "3 sequences shorter than 100 bases left out\n" + prefix +
           "2 sequences longer than 100 bases left out\ncirclepack-cluster: 1 cluster, sizes 1 to 1, mean 1.0, 1 "
           "singleton\n"},
      {{"-maxseqlength", "1", "-minseqlength", "1"},
       "",
       prefix + "6 sequences longer than 1 base left out\ncirclepack-cluster: 0 clusters\n"},
      {{"-quiet"}, "s200_1 s101_1 s100_1 s32_1", prefix + "2 sequences shorter than 32 bases left out\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.options.empty() ? "defaults" : test.options[0] + " " + test.options.back());
    std::vector<std::string> arguments = {"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc")};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    auto result = cluster(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string centroids;
    for (const Record& record : records(readfile(path("reads.uc")))) {
      if (record.type == 'S') centroids += (centroids.empty() ? "" : " ") + record.fields[8];
    }
    EXPECT_EQ(centroids, test.centroids);
    EXPECT_EQ(result.err, test.err);
  }
}

// Real 16S rRNA genes, as Debian's microbiomeutil-data ships them: the
// first 400 bases of the first COUNT, labelled by their first word and an
// abundance of 1 to 40 as ";size=N".
std::string realgenes(std::size_t count) {
  std::ifstream genes("/usr/share/microbiomeutil-data/RESOURCES/rRNA16S.gold.fasta");
  const int abundances[] = {1, 1, 2, 3, 5, 8, 40};
  std::string fasta, bases, line;
  std::size_t taken = 0;
  auto take = [&] {
    if (!bases.empty()) fasta += bases.substr(0, 400) + "\n";
    bases.clear();
  };
  while (std::getline(genes, line)) {
    if (line.empty() || line[0] != '>') {
      bases += line;
      continue;
    }
    take();
    if (taken == count) return fasta;
    fasta += line.substr(0, line.find_first_of(" \t")) + ";size=" + std::to_string(abundances[taken++ % 7]) + "\n";
  }
  take();
  return fasta;
}

// On real genes, the UC table and the centroids are vsearch's, byte for
// byte, at its defaults and with each option that both have.
TEST_F(ClusterProgram, SameOutputsAsVsearch) {
  if (vsearchpath().empty()) GTEST_SKIP() << "vsearch is not installed";
  std::string fasta = realgenes(300);
  if (fasta.empty()) GTEST_SKIP() << "microbiomeutil-data is not installed";
  writefile(path("genes.fa"), fasta);
  const std::vector<std::vector<std::string>> optionsets = {
      {},
      {"-sizein"},
      {"-sizeout"},
      {"-relabel", "Otu"},
      {"-relabel", "Otu_", "-sizein", "-sizeout"},
      {"-qmask", "none"},
      {"-maxrejects", "1"},
      {"-maxrejects", "0"},
      {"-maxaccepts", "3"},
      {"-maxaccepts", "0", "-maxrejects", "4"},
      {"-strand", "both", "-maxaccepts", "2"},
      {"-id", "0.97", "-minseqlength", "400"},
  };
  for (const char* order : {"-cluster_fast", "-cluster_size"}) {
    for (const std::vector<std::string>& options : optionsets) {
      std::vector<std::string> arguments = {order, "genes.fa"};
      arguments.insert(arguments.end(), options.begin(), options.end());
      expectsameasvsearch(arguments);
    }
  }
}

struct Failure {
  std::vector<std::string> arguments;  // IN, OUT and CENTROIDS stand for the paths
  int status;
  std::string message;
};

TEST_F(ClusterProgram, ErrorsLeaveNoTable) {
  writefile(path("reads.fa"), ">a_1\nACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n");
  writefile(path("notes.txt"), "not a FASTA file\n>a_1\nACGT\n");
  std::vector<Failure> failures = {
      {{"-cluster_fast", "missing.fa", "-uc", "OUT"}, 1, "missing.fa: cannot open"},
      {{"-cluster_fast", "notes.txt", "-uc", "OUT"}, 1, "notes.txt:1: text before the first FASTA header"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-id", "0"}, 2, "identity must be a number above 0 and at most 1"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-id", "1.5"}, 2, "identity must be"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-id", "0.9x"}, 2, "identity must be"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-threads", "-2"}, 2, "threads must be"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-strand", "minus"}, 2, "strand must be plus or both: \"minus\""},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-maxreject", "32"}, 2, "unknown option \"-maxreject\""},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-maxaccepts", "-1"},
       2,
       "maxaccepts must be a whole number from 0 (no limit) on: \"-1\""},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-maxrejects", "2.5"}, 2, "maxrejects must be a whole number"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-maxrejects", ""}, 2, "maxrejects must be a whole number"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-minseqlength", "0"},
       2,
       "minseqlength must be a whole number from 1 to 4294967295: \"0\""},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-maxseqlength", "4294967296"}, 2, "maxseqlength must be a whole number"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-minseqlength", "100", "-maxseqlength", "99"},
       2,
       "-minseqlength 100 is above -maxseqlength 99"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-qmask", "soft"},
       2,
       "qmask soft is a vsearch choice circlepack-cluster does not have"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-qmask", "dusty"}, 2, "qmask must be none or dust: \"dusty\""},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-relabel", "Otu 1"}, 2, "holds white space"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-sizein=1"}, 2, "option \"-sizein=1\" takes no value"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-consout", "consensus"},
       2,
       "-consout is a vsearch option circlepack-cluster does not have"},
      {{"-cluster_fast", "IN", "--msaout=msa", "-uc", "OUT"},
       2,
       "--msaout is a vsearch option circlepack-cluster does not have"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-uc_allhits"},
       2,
       "-uc_allhits is a vsearch option circlepack-cluster does not have"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-centroids", "IN"}, 1, "is the input file"},
      {{"-cluster_fast", "IN", "-uc", "OUT", "-centroids", "OUT"}, 1, "is also the output"},
      {{"-cluster_fast", "notes.txt", "-uc", "OUT", "-centroids", "CENTROIDS"},
       1,
       "text before the first FASTA header"},
      {{"-cluster_fast", "IN", "-cluster_size", "IN", "-uc", "OUT"},
       2,
       "give one of -cluster_fast and -cluster_size, once"},
      {{"-uc", "OUT"}, 2, "-cluster_fast FASTA or -cluster_size FASTA is missing"},
      {{"-cluster_fast", "IN", "OUT"}, 2, "unexpected argument"},
      {{"-cluster_fast", "IN", "-uc"}, 2, "option \"-uc\" needs a value"},
      {{"-cluster_fast", "IN"}, 2, "-uc UC is missing"},
      {{}, 2, "usage: circlepack-cluster [-cluster_fast FASTA] [-cluster_size FASTA] -uc UC"},
  };
  for (const Failure& failure : failures) {
    std::vector<std::string> arguments;
    for (const std::string& argument : failure.arguments) {
      if (argument == "IN") {
        arguments.push_back(path("reads.fa"));
      } else if (argument == "OUT") {
        arguments.push_back(path("out.uc"));
      } else if (argument == "CENTROIDS") {
        arguments.push_back(path("centroids.fa"));
      } else if (argument.find(".fa") != std::string::npos || argument.find(".txt") != std::string::npos) {
        arguments.push_back(path(argument));
      } else {
        arguments.push_back(argument);
      }
    }
    SCOPED_TRACE(failure.message);
    auto result = cluster(arguments);
    EXPECT_EQ(result.status, failure.status);
    EXPECT_EQ(result.err.rfind("circlepack-cluster: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(failure.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"notes.txt", "reads.fa"}));
  }
}

TEST_F(ClusterProgram, FailedRunKeepsEarlierTable) {
  writefile(path("out.uc"), "earlier\n");
  auto result = cluster({"-cluster_fast", path("missing.fa"), "-uc", path("out.uc")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(readfile(path("out.uc")), "earlier\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"out.uc"}));
}

TEST_F(ClusterProgram, AUcTableThatLandsOnItsInputIsAnError) {
  const std::string fasta = ">a_1\nACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n";
  writefile(path("reads.fa"), fasta);
  std::filesystem::create_symlink("reads.fa", path("link.uc"));
  std::filesystem::create_hard_link(path("reads.fa"), path("hard.uc"));
  struct Case {
    std::string uc;
    std::string err;
  };
  const Case cases[] = {
      {"reads.fa", "reads.fa: is the input file reads.fa; name another output file"},
      {"./reads.fa", "./reads.fa: is the input file reads.fa; name another output file"},
      {"link.uc", "link.uc: is the input file reads.fa; name another output file"},
      {"hard.uc", "hard.uc: is the input file reads.fa; name another output file"},
  };
  for (const Case& c : cases) {
    auto result = runprogram("circlepack-cluster", {"-cluster_fast", "reads.fa", "-uc", c.uc}, here());
    EXPECT_EQ(result.status, 1) << c.uc;
    EXPECT_EQ(result.err, "circlepack-cluster: " + c.err + "\n");
  }
  EXPECT_EQ(readfile(path("reads.fa")), fasta);
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.uc")));
  EXPECT_EQ(files(), (std::vector<std::string>{"hard.uc", "link.uc", "reads.fa"}));
}

// "-" is standard input, named so in messages.
TEST_F(ClusterProgram, ReadsStandardInputForDash) {
  std::mt19937 random(8);
  std::string a = randombases(random, 150);
  const std::string fasta = ">a_1\n" + a + "\n>b_1\n" + substituted(random, a, 3) + "\n>c_1\nACGT\n";
  writefile(path("reads.fa"), fasta);
  auto ondisk = runprogram("circlepack-cluster", {"-cluster_fast", "reads.fa", "-uc", "disk.uc"}, here());
  ASSERT_EQ(ondisk.status, 0) << ondisk.err;
  circlepack::testing::RunOptions piped = here();
  piped.input = fasta;
  auto run = runprogram("circlepack-cluster", {"-cluster_fast", "-", "-uc", "piped.uc"}, piped);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "circlepack-cluster: standard input: 1 sequence shorter than 32 bases left out\n"
            "circlepack-cluster: 1 cluster, sizes 2 to 2, mean 2.0, 0 singletons\n");
  EXPECT_EQ(readfile(path("piped.uc")), readfile(path("disk.uc")));
  piped.input = "ACGT\n" + fasta;
  auto bad = runprogram("circlepack-cluster", {"-cluster_fast", "-", "-uc", "bad.uc"}, piped);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "circlepack-cluster: standard input:1: text before the first FASTA header (\">\")\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"disk.uc", "piped.uc", "reads.fa"}));
}

}  // namespace
