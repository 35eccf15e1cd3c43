// The classifier: lineages read from each layout a reference comes in, the
// bootstrap rounds held against a plain implementation of the method, the
// table circlepack-classify writes and its bad inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "circlepack/classify.h"
#include "support.h"

namespace circlepack {
namespace {

using circlepack::Lineage;
using testing::randombases;
using testing::readfile;
using testing::runprogram;
using testing::RunResult;
using testing::writefile;

// Folds both outcomes of a reading into one string, so that a single column of expected text can
// stand for a lineage or a problem. A problem wins: whatever lineage was read beside it is not
// shown.
std::string lineagetext(const ReadLineage& read) {
  return read.problem.empty() ? taxtext(read.lineage) : "problem: " + read.problem;
}

TEST(LineageTest, ReadsEachLayout) {
  // Holds one reading and what it should give. Both members are literals, so the loop wraps them
  // in string_view to measure and cut them.
  struct Case {
    const char* header;   // a FASTA header line, or with "table:" the text of a taxonomy table's column
    const char* lineage;  // as written out, "" for none, or "problem: ..." (its beginning)
  };
  // The rows run from lineages that read well, through headers that carry none, to lineages with a
  // problem. A trailing rank with an empty name, as in "c__; o__", just ends the lineage, while an
  // empty name with a named rank below it is a problem.
  const std::vector<Case> cases = {
      {">X1;tax=d:Bacteria,p:Firmicutes,c:Bacilli,o:Lactobacillales,f:Lactobacillaceae,g:Lactobacillus;",
       "d:Bacteria,p:Firmicutes,c:Bacilli,o:Lactobacillales,f:Lactobacillaceae,g:Lactobacillus"},
      {">X1;size=3;tax=k:Fungi,p:Ascomycota", "k:Fungi,p:Ascomycota"},
      {">X1 tax=d:Bacteria,p:\"Firmicutes\";", "d:Bacteria,p:\"Firmicutes\""},
      {">X1;tax=k:Eukaryota,d:Alveolata,p:Dinophyta;", "k:Eukaryota,d:Alveolata,p:Dinophyta"},
      {">X1;tax=d:Bacteria,p:Firmicutes,c:Bacilli,o:L,f:L,g:L,s:Lactobacillus casei,t:ATCC 393;",
       "d:Bacteria,p:Firmicutes,c:Bacilli,o:L,f:L,g:L,s:Lactobacillus casei,t:ATCC 393"},
      {">AB0001 Root;Bacteria;Firmicutes;Bacilli", "d:Bacteria,p:Firmicutes,c:Bacilli"},
      {">AB0001\tE. coli K-12\tBacteria; Proteobacteria; Gammaproteobacteria",
       "d:Bacteria,p:Proteobacteria,c:Gammaproteobacteria"},
      {">Bacteria;Proteobacteria;Gammaproteobacteria;Enterobacterales;Enterobacteriaceae;Escherichia/Shigella;",
       "d:Bacteria,p:Proteobacteria,c:Gammaproteobacteria,o:Enterobacterales,f:Enterobacteriaceae,g:Escherichia/"
       "Shigella"},
      {">X1 k__Bacteria; p__Firmicutes; c__; o__", "k:Bacteria,p:Firmicutes"},
      {"table:k__Bacteria; p__Proteobacteria; c__Gammaproteobacteria; o__; f__; g__; s__",
       "k:Bacteria,p:Proteobacteria,c:Gammaproteobacteria"},
      {"table:d__Bacteria; p__Firmicutes", "d:Bacteria,p:Firmicutes"},
      {"table:Bacteria;Firmicutes;Bacilli;", "d:Bacteria,p:Firmicutes,c:Bacilli"},
      {">X1", ""},
      {">X1;size=4;", ""},
      {">X1 Escherichia coli", ""},
      {">X1;tax=d:Bacteria,c:Bacilli;", "problem: rank c follows rank d, skipping ranks"},
      {">X1;tax=d:Bacteria,p:A,p:B;", "problem: rank p is repeated"},
      {">X1;tax=d:Bacteria,c:A,p:B;", "problem: rank c follows"},
      {">X1;tax=d:Bacteria,p:Firmicutes,o:A,c:B;", "problem: rank o follows rank p, skipping"},
      {">X1;tax=p:Firmicutes;", "problem: the lineage begins at rank p"},
      {">X1;tax=d:Bacteria,p:;", "problem: the name of rank p is empty"},
      {">X1;tax=d:Bacteria,Firmicutes;", "problem: a name without its rank's letter"},
      {">X1;tax=;", "problem: an empty lineage"},
      {">X1;tax=d:Bacteria,x:Firmicutes;", "problem: unknown rank \"x\""},
      {">X1 Root;Bacteria;;Bacilli", "problem: the name of rank p is empty"},
      {">X1 A;B;C;D;E;F;G;H", "problem: 8 names, more than the 7 ranks"},
      {"table:k__Bacteria; p__; c__Bacilli", "problem: the name of rank p is empty"},
      {"table:k__Bacteria; Firmicutes", "problem: a name without its rank"},
  };
  for (const Case& c : cases) {
    std::string_view header = c.header;
    std::string got;
    // The marker belongs to this test alone and its six characters are cut off before the call.
    // Headers keep their ">" and go to the other reader, and when that returns nothing the text
    // stays empty.
    if (header.starts_with("table:")) {
      got = lineagetext(namedlineage(header.substr(6)));
    } else if (std::optional<ReadLineage> read = headerlineage(header)) {
      got = lineagetext(*read);
    }
    // Only as many characters as the expected text has are compared, so a message may be given by
    // its beginning: "problem: rank c follows" accepts whatever comes after it.
    EXPECT_EQ(got.substr(0, std::string_view(c.lineage).size()), c.lineage) << c.header << "\ngot: " << got;
    // An empty expected text is the beginning of everything, so the check above cannot fail for
    // it. Rows that expect no lineage need this one.
    if (std::string_view(c.lineage).empty()) {
      EXPECT_EQ(got, "") << c.header;
    }
  }
}

// A generated reference whose sequences descend from one another as their
// lineages do: each taxon's sequence its parent's with some bases changed.
struct GeneratedReference {
  // The three vectors run side by side: index i is one sequence in each of them. The same index is
  // the sequence's place in the FASTA text, and it breaks ties in plainclassify.
  std::vector<std::string> labels;
  std::vector<std::string> sequences;
  std::vector<std::vector<std::string>> lineages;  // "d:D0", "p:P1", ...

  // Writes two lines for each sequence, the first like ">r0;tax=d:D0,p:P0,c:C0,o:O0,f:F0,g:G0;".
  // Records keep the order of the vectors, which the comparison of hits by index depends on.
  std::string fasta() const {
    std::string text;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      text += ">" + labels[i] + ";tax=";
      for (std::size_t rank = 0; rank < lineages[i].size(); ++rank) text += (rank ? "," : "") + lineages[i][rank];
      text += ";\n" + sequences[i] + "\n";
    }
    return text;
  }
};

std::string mutated(std::mt19937& random, std::string sequence, double rate) {
  std::bernoulli_distribution change(rate);
  for (char& base : sequence) {
    if (change(random)) base = "ACGT"[random() % 4];
  }
  return sequence;
}

// Expects A, C, G and T only: whatever is not A, C or G falls through to the last arm and becomes
// A. ACCT gives AGGT.
std::string reversecomplemented(std::string sequence) {
  std::reverse(sequence.begin(), sequence.end());
  for (char& base : sequence) base = base == 'A' ? 'T' : base == 'C' ? 'G' : base == 'G' ? 'C' : 'A';
  return sequence;
}

// Two taxa below each down to the genus, and MEMBERS sequences in each genus
// (more than one group of the classifier's 4096), some of them copies of
// another genus's member, so that hits tie.
GeneratedReference generatereference(std::mt19937& random, std::size_t members) {
  GeneratedReference reference;
  const std::string ranks = "dpcofg";
  // Each entry pairs a lineage with its taxon's sequence. The root has no lineage, and each of the
  // six ranks doubles the level, so 64 genera remain: with 70 members each that makes 4480
  // sequences, and 4520 with the copies.
  std::vector<std::pair<std::vector<std::string>, std::string>> level{{{}, randombases(random, 160)}};
  for (char rank : ranks) {
    std::vector<std::pair<std::vector<std::string>, std::string>> below;
    for (const auto& [lineage, sequence] : level) {
      for (int child = 0; child < 2; ++child) {
        std::vector<std::string> named = lineage;
        // The number is the count of taxa made so far at this rank, not the child's own 0 or 1, so
        // no name repeats within a rank: D0 has P0 and P1 below it, D1 has P2 and P3.
        named.push_back(std::string(1, rank) + ":" + static_cast<char>(std::toupper(rank)) +
                        std::to_string(below.size()));
        below.push_back({named, mutated(random, sequence, 0.06)});
      }
    }
    level = std::move(below);
  }
  for (const auto& [lineage, sequence] : level) {
    for (std::size_t member = 0; member < members; ++member) {
      reference.labels.push_back(std::to_string(reference.labels.size()).insert(0, 1, 'r'));
      std::string own = mutated(random, sequence, 0.02);
      // Every third member loses 0 to 19 bases from its end. Without unequal lengths, the rule
      // that the shorter of two tied sequences wins would never decide anything.
      if (member % 3 == 0) own = own.substr(0, own.size() - random() % 20);
      reference.sequences.push_back(own);
      reference.lineages.push_back(lineage);
    }
  }
  // The sequence and the lineage are drawn separately, so a copy usually carries a lineage its
  // sequence did not descend through. It is as long as its source, so only the lower index decides
  // between them, and a wrong choice would show in the agreement counts.
  for (std::size_t copy = 0; copy < 40; ++copy) {
    std::size_t from = random() % reference.sequences.size();
    reference.labels.push_back("copy" + std::to_string(copy));
    reference.sequences.push_back(reference.sequences[from]);
    reference.lineages.push_back(reference.lineages[random() % reference.lineages.size()]);
  }
  return reference;
}

// The method written out plainly: words as strings in sets, every round's
// counts over every reference sequence.
struct PlainClassification {
  bool minus = false;
  // An index into the generated reference, as are the hits below.
  std::size_t top = classify::kNoHit;
  // One entry for each round, in round order, with kNoHit where the best sequence shared too few
  // of the round's words.
  std::vector<std::uint32_t> hits;
  // One count for each rank of the top hit's lineage: the rounds whose hit has the same names from
  // the first rank down to that one.
  std::vector<unsigned> agreeing;
};

// Returns each distinct word once, in alphabetical order. The order matters, because the draws in
// plainclassify are positions in this list. A window with a letter other than A, C, G or T gives
// no word, so one N spoils every window that covers it.
std::vector<std::string> plainwords(const std::string& sequence) {
  std::set<std::string> words;
  // The length is added to the position rather than taken from the size, which is unsigned and
  // would wrap round for a sequence shorter than a word. Such a sequence gives an empty list.
  for (std::size_t at = 0; at + classify::kWordLength <= sequence.size(); ++at) {
    std::string word = sequence.substr(at, classify::kWordLength);
    if (word.find_first_not_of("ACGT") == std::string::npos) words.insert(word);
  }
  return {words.begin(), words.end()};
}

// Finds the top hit over all of the query's words, settles the strand by it, then repeats the
// search for each round over the words drawn. HELD must have the word set of each reference
// sequence at the same index, and SEED and PLACE must be those given to the classifier, or the
// draws differ.
PlainClassification plainclassify(const GeneratedReference& reference, const std::vector<std::set<std::string>>& held,
                                  const std::string& query, std::uint64_t place, bool bothstrands, std::uint64_t seed) {
  // Of sequences that hold as many, the shorter, then the first.
  auto better = [&](std::size_t count, std::size_t which, std::size_t bestcount, std::size_t best) {
    if (count != bestcount) return count > bestcount;
    // Pairs compare by length first and by index only when the lengths are equal: at equal counts,
    // 150 bases at index 9 beat 160 bases at index 2.
    return std::pair(reference.sequences[which].size(), which) < std::pair(reference.sequences[best].size(), best);
  };
  // Which of WORDS each reference sequence holds.
  auto holding = [&](const std::vector<std::string>& words) {
    std::vector<std::vector<bool>> holds(held.size(), std::vector<bool>(words.size()));
    for (std::size_t which = 0; which < held.size(); ++which) {
      for (std::size_t word = 0; word < words.size(); ++word) holds[which][word] = held[which].count(words[word]) > 0;
    }
    return holds;
  };
  auto tophit = [&](const std::vector<std::vector<bool>>& holds) {
    // The search starts from index 0 with nothing shared, so the reference must not be empty.
    // Sequences that share nothing still compete by length, and if no word is shared at all the
    // shortest sequence is the top hit.
    std::size_t best = 0, bestcount = 0;
    for (std::size_t which = 0; which < holds.size(); ++which) {
      std::size_t count = std::count(holds[which].begin(), holds[which].end(), true);
      if (better(count, which, bestcount, best)) std::tie(best, bestcount) = std::pair(which, count);
    }
    return std::pair(best, bestcount);
  };
  PlainClassification plain;
  std::vector<std::string> words = plainwords(query);
  std::vector<std::vector<bool>> holds = holding(words);
  auto [top, shared] = tophit(holds);
  if (bothstrands) {
    std::vector<std::string> other;
    // The complements stay in the order of the words they come from and are not sorted again.
    // Position k is then the same stretch of the query on either strand, and one set of draws
    // serves both.
    for (const std::string& word : words) other.push_back(reversecomplemented(word));
    std::vector<std::vector<bool>> otherholds = holding(other);
    auto [othertop, othershared] = tophit(otherholds);
    // The other strand must share strictly more words, so a tie stays on the plus strand. The
    // whole table of held words is exchanged as well, because the rounds below count from it.
    if (othershared > shared) {
      holds = otherholds;
      top = othertop;
      plain.minus = true;
    }
  }
  plain.top = top;
  std::vector<std::uint32_t> draws;
  // The draws come from the library's own function, not from a second version of it. What is held
  // against the plain method is therefore the counting and choosing, not the random numbers.
  classify::drawwords(classify::queryseed(seed, place), words.size(), draws);
  for (unsigned round = 0; round < classify::kRounds; ++round) {
    // Round r reads the kRoundWords draws that begin at r * kRoundWords, so no two rounds share a
    // draw. The round is widened before the multiplication, which is then done in size_t.
    const auto first = static_cast<std::ptrdiff_t>(std::size_t{round} * classify::kRoundWords);
    const auto end = first + static_cast<std::ptrdiff_t>(classify::kRoundWords);
    // A set, because the same position can be drawn more than once in a round and must count once:
    // draws 4, 9, 4 can add at most 2 to a sequence's count.
    std::set<std::uint32_t> drawn(draws.begin() + first, draws.begin() + end);
    std::size_t best = 0, bestcount = 0;
    for (std::size_t which = 0; which < holds.size(); ++which) {
      std::size_t count = std::count_if(drawn.begin(), drawn.end(), [&](auto word) { return holds[which][word]; });
      if (better(count, which, bestcount, best)) std::tie(best, bestcount) = std::pair(which, count);
    }
    // The best sequence counts as a hit only from kLeastShared words up. Below that the round
    // names nothing and adds to no rank.
    plain.hits.push_back(bestcount >= classify::kLeastShared ? static_cast<std::uint32_t>(best) : classify::kNoHit);
  }
  const std::vector<std::string>& lineage = reference.lineages[top];
  plain.agreeing.assign(lineage.size(), 0);
  for (std::uint32_t hit : plain.hits) {
    if (hit == classify::kNoHit) continue;
    // Stops at the first rank that differs, so counts never rise on the way down. Against a top
    // hit of d:D0,p:P1,c:C2, a hit of d:D0,p:P1,c:C3 adds to d and p only. Only the top lineage's
    // length is checked, so the hit's must be at least as long; all generated lineages have six
    // ranks.
    for (std::size_t rank = 0; rank < lineage.size() && reference.lineages[hit][rank] == lineage[rank]; ++rank) {
      ++plain.agreeing[rank];
    }
  }
  return plain;
}

class ClassifyTest : public testing::ScratchTest {
 protected:
  // Runs the program with here() as its directory argument, so the tests pass bare file names and
  // the messages can be matched against those same names. The name does not hide the namespace
  // classify, since a name before "::" is never looked up as a function.
  RunResult classify(const std::vector<std::string>& arguments) {
    return runprogram("circlepack-classify", arguments, here());
  }
};

TEST_F(ClassifyTest, RoundsAgreeWithThePlainMethod) {
  std::mt19937 random(25);
  GeneratedReference generated = generatereference(random, 70);
  writefile(path("reference.fa"), generated.fasta());
  classify::Reference reference = classify::loadreference({path("reference.fa").string(), ""});
  // The hits are compared as indexes, which means something only if the loaded reference holds
  // every generated sequence. A lineage refused on loading would shift those after it, so the test
  // stops here.
  ASSERT_EQ(reference.size(), generated.sequences.size());
  // The word sets are built once, since each of the 48 queries is counted against all 4520
  // sequences.
  std::vector<std::set<std::string>> held;
  for (const std::string& sequence : generated.sequences) {
    std::vector<std::string> words = plainwords(sequence);
    held.emplace_back(words.begin(), words.end());
  }
  for (bool bothstrands : {false, true}) {
    classify::Classifier classifier(reference, bothstrands, 7);
    for (std::uint64_t place = 0; place < 24; ++place) {
      const std::string& from = generated.sequences[random() % generated.sequences.size()];
      // Up to 39 bases are cut from the front, and the rate runs through 0, 0.03 and so on to 0.15
      // with the place. The shortest sequence has 141 bases, so at least 102 remain.
      std::string query = mutated(random, from.substr(random() % 40), 0.03 * static_cast<double>(place % 6));
      // Turned queries appear only where both strands are searched, at the odd places, so the even
      // ones still check that the plus strand is kept.
      if (bothstrands && place % 2 == 1) query = reversecomplemented(query);
      SCOPED_TRACE("query " + std::to_string(place) + (bothstrands ? " on both strands" : ""));
      classify::Assignment assignment;
      classifier.classify(query, place, assignment);
      PlainClassification plain = plainclassify(generated, held, query, place, bothstrands, 7);
      EXPECT_EQ(assignment.minus, plain.minus);
      EXPECT_EQ(assignment.top, plain.top);
      EXPECT_EQ(assignment.hits, plain.hits);
      // Counts the rounds that named a sequence, which decides whether the query is classified at
      // all.
      std::size_t counted = std::count_if(plain.hits.begin(), plain.hits.end(),
                                          [](auto h) { return h != classify::kNoHit; });
      EXPECT_EQ(assignment.counted, counted);
      // The agreement counts are compared only for a classified query. With fewer than
      // kLeastRounds rounds counted, just the outcome is checked, besides the hits above.
      if (counted >= classify::kLeastRounds) {
        EXPECT_EQ(assignment.outcome, classify::Outcome::kClassified);
        EXPECT_EQ(assignment.agreeing, plain.agreeing);
      } else {
        EXPECT_EQ(assignment.outcome, classify::Outcome::kUnclassified);
      }
    }
  }
}

// Empty fields are kept, also the last one: "short\t\t\t" gives four fields, three of them empty.
// The checks on the number of columns depend on this.
std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> split;
  std::size_t start = 0;
  for (std::size_t tab; (tab = row.find('\t', start)) != std::string::npos; start = tab + 1) {
    split.push_back(row.substr(start, tab - start));
  }
  split.push_back(row.substr(start));
  return split;
}

// A line counts only once its newline is found, so a table ending in a newline gives no empty last
// row, and text after the last newline would be dropped.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> split;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    split.push_back(text.substr(start, end - start));
  }
  return split;
}

// The rows: a label (the whole header), the lineage with confidences, the
// strand, the ranks down to the last that reaches the cutoff; empty fields
// for sequences not classified; the same bytes at any number of threads,
// and from the reference given as a FASTA file and its taxonomy table.
TEST_F(ClassifyTest, WritesTheSameTableOnAnyNumberOfThreads) {
  std::mt19937 random(3);
  GeneratedReference generated = generatereference(random, 3);
  writefile(path("reference.fa"), generated.fasta());
  // The same sequences in the same order, with the lineages moved from the headers into a table.
  // The order has to stay, since ties go to the lower index and the two outputs are compared byte
  // for byte.
  std::string fasta, table = "Feature ID\tTaxon\tConfidence\n";
  for (std::size_t i = 0; i < generated.sequences.size(); ++i) {
    fasta += ">" + generated.labels[i] + "\n" + generated.sequences[i] + "\n";
    table += generated.labels[i] + "\t";
    for (std::size_t rank = 0; rank < generated.lineages[i].size(); ++rank) {
      // Turns "d:D0" into "d__D0": the letter before the colon, two underscores, then the name
      // from the third character on.
      table += (rank ? "; " : "") + generated.lineages[i][rank].substr(0, 1) + "__" +
               generated.lineages[i][rank].substr(2);
    }
    // The empty species rank and the third column must leave no trace in the output, because the
    // result has to equal that of the headers, which have neither.
    table += "; s__\t0.9\n";
  }
  writefile(path("plain.fa"), fasta);
  writefile(path("taxonomy.tsv"), table);
  std::string queries;
  for (int query = 0; query < 150; ++query) {
    // The rate runs from 0 to 0.14 in steps of 0.02, so the confidences should differ between
    // queries and the cutoff have something to separate.
    std::string sequence = mutated(random, generated.sequences[random() % generated.sequences.size()],
                                   0.02 * (query % 8));
    queries += ">q" + std::to_string(query) + " a description\n" +
               (query % 5 == 1 ? reversecomplemented(sequence) : sequence) + "\n";
  }
  // Three queries that must stay unclassified, each in its own way: six bases are too few for a
  // word, 32 Ns hold no word of A, C, G and T, and 150 random bases descend from no sequence of
  // the reference.
  queries += ">short\nACGTAC\n>unknown\nNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\n>unrelated\n" + randombases(random, 150) +
             "\n";
  writefile(path("queries.fa"), queries);
  std::string first;
  for (const char* threads : {"1", "2", "7"}) {
    RunResult run = classify({"queries.fa", "--db", "reference.fa", "-o", "out.tsv", "--strand", "both", "--threads",
                              threads, "--cutoff", "0.9"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string got = readfile(path("out.tsv"));
    // The run on one thread sets the text that the others, and the run with the taxonomy table,
    // are held against.
    if (first.empty()) first = got;
    EXPECT_EQ(got, first) << threads << " threads";
  }
  RunResult run = classify({"queries.fa", "--db", "plain.fa", "--taxonomy-table", "taxonomy.tsv", "-o", "table.tsv",
                            "--strand", "both", "--cutoff", "0.9"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("table.tsv")), first);
  std::vector<std::string> rows = lines(first);
  // The 150 generated queries and the three added after them: unclassified sequences have rows
  // too.
  ASSERT_EQ(rows.size(), 153u);
  std::map<std::string, int> strands;
  for (const std::string& row : rows) {
    std::vector<std::string> columns = fields(row);
    ASSERT_EQ(columns.size(), 4u) << row;
    // An empty lineage means not classified, and then the strand and the confident ranks must be
    // empty as well.
    if (columns[1].empty()) {
      EXPECT_EQ(columns[2] + columns[3], "") << row;
      continue;
    }
    ++strands[columns[2]];
    // The last column: the names of the ranks whose confidence reaches 0.9, down from the top.
    std::string confident;
    std::size_t start = 0;
    // Reads entries such as "d:D0(1.00),p:P1(0.95),c:C2(0.80)", for which the last column must be
    // "d:D0,p:P1". It stops at the first rank below the cutoff, so a deeper rank could not come
    // back in. After the last entry, start lies past the end and the loop finishes.
    for (bool reaching = true; reaching && start < columns[1].size();) {
      std::size_t end = std::min(columns[1].find(',', start), columns[1].size());
      std::string taxon = columns[1].substr(start, end - start);
      std::size_t open = taxon.rfind('(');
      ASSERT_NE(open, std::string::npos) << row;
      // stod reads the number and stops at the closing bracket, so the bracket need not be cut
      // off.
      reaching = std::stod(taxon.substr(open + 1)) >= 0.9;
      if (reaching) confident += (confident.empty() ? "" : ",") + taxon.substr(0, open);
      start = end + 1;
    }
    EXPECT_EQ(columns[3], confident) << row;
  }
  // Seventeen characters are the 16 of the whole header and the tab after it, which shows that the
  // description is kept in the label.
  EXPECT_EQ(rows[0].substr(0, 17), "q0 a description\t");
  // Of the 150 queries, 30 were turned round (1, 6, 11 and so on) and 120 were not. The bounds
  // leave room for some that are not classified.
  EXPECT_GT(strands["+"], 100);
  EXPECT_GT(strands["-"], 20);
  EXPECT_EQ(rows[150], "short\t\t\t");
  EXPECT_EQ(rows[151], "unknown\t\t\t");
  EXPECT_EQ(rows[152], "unrelated\t\t\t");
  EXPECT_EQ(run.err,
            "circlepack-classify: queries.fa:301: 2 sequences shorter than a word (8 bases) not classified "
            "(the first at this line)\ncirclepack-classify: 153 sequences, " +
                std::to_string(
                    153 - std::count_if(rows.begin(), rows.end(), [](auto& row) { return row.ends_with("\t\t\t"); })) +
                " classified; the table written to table.tsv\n");
}

// A reference or taxonomy table that cannot serve whole: the sequences left
// out counted in a warning that names the first, or an error when none is left.
TEST_F(ClassifyTest, BadReferencesAreNamed) {
  std::mt19937 random(5);
  const std::string a = randombases(random, 120), b = randombases(random, 120);
  writefile(path("queries.fa"), ">q\n" + a + "\n>tiny\nACGT\n");
  const std::string good = ">a;tax=d:Bacteria,p:Firmicutes;\n" + a + "\n";
  struct Case {
    std::string reference;
    std::string table;  // empty: none
    int status;
    // What the error output must begin with after the program's name and a colon. Where two
    // messages are expected, the second carries the program's name in the text itself.
    std::string message;
  };
  // Status 0 goes with cases where some sequence is still usable. A lineage not well formed in a
  // header costs only that sequence, but one in the taxonomy table ends the run, as do a repeated
  // label and a row without a tab.
  const std::vector<Case> cases = {
      {good + ">b\n" + b + "\n", "", 0,
       "reference.fa:3: 1 sequence without a lineage in its header (\"tax=...\") left out (the first at this line)"},
      {good + ">b;tax=d:Bacteria,c:Bacilli;\n" + b + "\n>c;tax=d:B,p:;\n" + b + "\n", "", 0,
       "reference.fa:3: 2 sequences with a lineage that is not well formed left out (the first at this line: rank c "
       "follows rank d, skipping ranks)"},
      {good + ">b;tax=d:Bacteria,p:A,p:B;\n" + b + "\n", "", 0,
       "reference.fa:3: 1 sequence with a lineage that is not well formed left out (the first at this line: rank p "
       "is repeated)"},
      {good + ">b;tax=d:Bacteria,p:;\n" + b + "\n", "", 0,
       "reference.fa:3: 1 sequence with a lineage that is not well formed left out (the first at this line: the name "
       "of rank p is empty)"},
      {good + ">b;tax=d:Bacteria;\nACGTAC\n", "", 0,
       "reference.fa:3: 1 sequence shorter than a word (8 bases) left out (the first at this line)"},
      {">a\n" + a + "\n>b\n" + b + "\n", "", 1,
       "reference.fa:1: 2 sequences without a lineage in its header (\"tax=...\") left out (the first at this "
       "line)\ncirclepack-classify: reference.fa: no sequence of the reference has a lineage in its header "
       "(\"tax=...\")"},
      {"", "", 1, "reference.fa: the reference holds no sequences"},
      {">a\n" + a + "\n>b\n" + b + "\n", "Feature ID\tTaxon\na\tk__Bacteria; p__Firmicutes\nzz\tk__Bacteria\n", 0,
       "reference.fa:3: 1 sequence that the taxonomy table does not name left out (the first at this line: "
       "\"b\")\ncirclepack-classify: taxonomy.tsv:3: 1 row naming no sequence of reference.fa passed over (the first "
       "at this line: \"zz\")"},
      {">a\n" + a + "\n", "Feature ID\tTaxon\nx\tk__Bacteria\n", 1,
       "reference.fa:1: 1 sequence that the taxonomy table does not name left out (the first at this line: "
       "\"a\")\ncirclepack-classify: taxonomy.tsv: no label of the taxonomy table names a sequence of reference.fa"},
      {">a\n" + a + "\n", "a\tk__Bacteria; c__Bacilli\n", 1,
       "taxonomy.tsv:1: the lineage of \"a\": rank c follows rank k, skipping ranks"},
      {">a\n" + a + "\n", "a\tk__Bacteria\na\tk__Archaea\n", 1,
       "taxonomy.tsv:2: label \"a\" is in the table already, at line 1"},
      {">a\n" + a + "\n", "a k__Bacteria\n", 1,
       "taxonomy.tsv:1: a row of the taxonomy table without a tab: \"a k__Bacteria\""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.reference + test.table);
    writefile(path("reference.fa"), test.reference);
    std::vector<std::string> arguments = {"queries.fa", "--db", "reference.fa", "-o", "out.tsv"};
    if (!test.table.empty()) {
      writefile(path("taxonomy.tsv"), test.table);
      arguments.insert(arguments.end(), {"--taxonomy-table", "taxonomy.tsv"});
    }
    // The cases share one directory, so a table left by an earlier case would make the check on
    // whether this run wrote one meaningless. Removing a file that is not there is no error.
    std::filesystem::remove(path("out.tsv"));
    RunResult run = classify(arguments);
    EXPECT_EQ(run.status, test.status);
    // Finding the text at position 0 means the output begins with it. The newline at the end makes
    // the message match to the end of its line, so nothing may follow it there.
    EXPECT_EQ(run.err.rfind("circlepack-classify: " + test.message + "\n", 0), 0u) << run.err;
    // A run that fails must leave no table behind, not even an empty one.
    EXPECT_EQ(std::filesystem::exists(path("out.tsv")), test.status == 0);
    if (test.status == 0) {
      // Searched for anywhere in the output, since the warnings about the reference come before
      // it.
      EXPECT_NE(run.err.find("queries.fa:3: 1 sequence shorter than a word (8 bases) not classified"),
                std::string::npos)
          << run.err;
    }
  }
}

TEST_F(ClassifyTest, CommandLineErrors) {
  writefile(path("queries.fa"), ">q\nACGTACGTACGT\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Mistakes in the arguments themselves, all with status 2. The query file stands in as the
  // reference although it has no lineages: the expected message is about the arguments, so it must
  // come before any complaint about that.
  const std::vector<Case> cases = {
      {{"queries.fa", "-o", "out.tsv"}, "--db REFERENCE.fa is missing"},
      {{"queries.fa", "--db", "queries.fa"}, "-o TABLE.tsv is missing"},
      {{"--db", "queries.fa", "-o", "out.tsv"}, "QUERIES is missing"},
      {{"queries.fa", "--db", "queries.fa", "-o", "out.tsv", "--cutoff", "1.5"}, "--cutoff takes a number from 0 to 1"},
      {{"queries.fa", "--db", "queries.fa", "-o", "out.tsv", "--strand", "minus"}, "--strand is plus or both"},
      {{"queries.fa", "--db", "queries.fa", "-o", "out.tsv", "--seed", "-3"}, "--seed takes a whole number"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message);
    RunResult run = classify(test.arguments);
    EXPECT_EQ(run.status, 2);
    // Only the beginning is compared, so the program may add more after the message, such as the
    // value it was given.
    EXPECT_EQ(run.err.rfind("circlepack-classify: " + test.message, 0), 0u) << run.err;
  }
  // The output names a file that is also read, and the run must refuse it. The arguments are well
  // formed, so the status is 1 and not the 2 of the cases above.
  RunResult run = classify({"queries.fa", "--db", "queries.fa", "-o", "queries.fa"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("circlepack-classify: queries.fa: is the input file queries.fa", 0), 0u) << run.err;
}

}  // namespace
}  // namespace circlepack
