// circlepack-cluster end to end: clusters known by construction, the same UC
// bytes for any number of threads, and the errors that leave no UC file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"
#include "support.h"

namespace {

using circlepack::testing::readfile;
using circlepack::testing::runprogram;
using circlepack::testing::writefile;

std::string randombases(std::mt19937& random, std::size_t length) {
  std::string bases;
  for (std::size_t at = 0; at < length; ++at) bases += "ACGT"[random() % 4];
  return bases;
}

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
  std::string sametableforanythreads(const std::vector<std::string>& mode,
                                     const std::vector<std::string>& threadcounts);
};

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

// Each way of clustering: -cluster_fast and -cluster_size, on one strand and on both.
const std::vector<std::vector<std::string>> kModes = {
    {"-cluster_fast"}, {"-cluster_size"}, {"-cluster_fast", "-strand", "both"}, {"-cluster_size", "-strand", "both"}};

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
    SCOPED_TRACE(mode.size() == 1 ? mode[0] : mode[0] + " -strand both");
    EXPECT_GT(records(sametableforanythreads(mode, {"1", "2", "3", "8", "0"})).size(), 360u);
  }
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
    SCOPED_TRACE(mode.size() == 1 ? mode[0] : mode[0] + " -strand both");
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
// as the builder reads it, and a header without one counts as 1.
TEST_F(ClusterProgram, ClusterSizeTakesTheMostAbundantFirst) {
  std::mt19937 random(10);
  const std::vector<std::pair<std::string, std::size_t>> entries = {
      {"b;size=5", 300}, {"a;size=5", 250}, {"d;size=7", 200}, {"c_5", 300},      {"e;size=5;", 310},
      {"f", 400},        {"g;size=1", 260}, {"h_2", 270},      {"i;size=1", 280},
  };
  std::string fasta;
  for (const auto& [label, length] : entries) fasta += ">" + label + "\n" + randombases(random, length) + "\n";
  writefile(path("reads.fa"), fasta);
  auto result = cluster({"-cluster_size", path("reads.fa"), "-uc", path("reads.uc")});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> order;
  for (const Record& record : records(readfile(path("reads.uc")))) {
    if (record.type == 'S') order.push_back(record.fields[8]);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"d;size=7", "a;size=5", "b;size=5", "c_5", "e;size=5;", "h_2", "f",
                                             "g;size=1", "i;size=1"}));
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
// the match 9th in line, once the decoys have used up the 8 rejects.
TEST_F(ClusterProgram, MatchDeepAmongTheCandidates) {
  struct Case {
    std::size_t decoys;
    std::string record;  // the sequence's
  };
  const std::vector<Case> cases = {
      {5, "H\t5\t300\t91.7\t+\t0\t0\t300M\tq_1\tm_1"},
      {7, "H\t7\t300\t91.7\t+\t0\t0\t300M\tq_1\tm_1"},
      {8, "S\t9\t300\t*\t*\t*\t*\t*\tq_1\t*"},
  };
  std::mt19937 random(7);
  const std::string q = randombases(random, 300);
  std::string m = q;  // one base in 12 changed: 91.7% alike, but half the words of a decoy shared
  for (std::size_t at = 11; at < m.size(); at += 12) m[at] = m[at] == 'A' ? 'C' : 'A';
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.decoys) + " decoys");
    // Each decoy shares the first two thirds of the sequence, the rest unrelated: far from 90% alike.
    std::ostringstream fasta;
    for (std::size_t decoy = 0; decoy < test.decoys; ++decoy) {
      fasta << ">d" << decoy << "_1\n" << q.substr(0, 200) << randombases(random, 100) << "\n";
    }
    fasta << ">m_1\n" << m << "\n>q_1\n" << q << "\n";
    writefile(path("reads.fa"), fasta.str());
    auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc")});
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
    std::string joined;  // the centroid that q joins
    unsigned seed;       // one whose changes make no word that q holds elsewhere
  };
  const std::vector<Case> cases = {
      {"the shorter centroid first", true, false, "c2_1", 3},
      {"then the older", false, false, "c1_1", 3},
      {"a low-complexity stretch holds no words", false, true, "c1_1", 3},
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
    auto result = cluster({"-cluster_fast", path("reads.fa"), "-uc", path("reads.uc")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<Record> uc = records(readfile(path("reads.uc")));
    ASSERT_EQ(uc.size(), 5u);
    EXPECT_EQ(uc[0].type, 'S');
    EXPECT_EQ(uc[1].type, 'S');
    EXPECT_EQ(uc[2].fields[8], "q_1");
    EXPECT_EQ(uc[2].fields[9], test.joined);
  }
}

struct Failure {
  std::vector<std::string> arguments;  // IN and OUT stand for the paths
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
