#include "circlepack/formats/labelsfile.h"

#include <charconv>
#include <optional>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"
#include "circlepack/io/records.h"

namespace circlepack {

namespace {

constexpr std::string_view kHeader = "circle\tcentroid\tlabel\tabundance";
constexpr std::string_view kSamplesHeader = "\tsamples";
constexpr std::string_view kLineagesHeader = "\tcentroidlineage\tlineage";
// Whether C is written escaped. (A plain test: find_first_of would look each
// byte of a label up in the three apart, which cost more than the rows' making.)
bool escaped(char c) { return c == '\t' || c == '\n' || c == '\\'; }

// Where the first byte of TEXT from AT on that is written escaped lies, or npos.
std::size_t nextescaped(std::string_view text, std::size_t at) {
  for (; at < text.size(); ++at) {
    if (escaped(text[at])) return at;
  }
  return std::string_view::npos;
}

// LABEL as written: itself, or escaped into SCRATCH when it holds a tab, a line
// feed or a backslash (labels seldom do).
std::string_view labeltext(std::string_view label, std::string& scratch) {
  std::size_t at = nextescaped(label, 0);
  if (at == std::string_view::npos) return label;
  scratch.assign(label.substr(0, at));
  for (char c : label.substr(at)) {
    switch (c) {
      case '\t': scratch += "\\t"; break;
      case '\n': scratch += "\\n"; break;
      case '\\': scratch += "\\\\"; break;
      default: scratch += c;
    }
  }
  return scratch;
}

template <typename Text, typename Piece>
void memberpart(Text label, Text abundance, Text samples, bool withsamples, Piece piece) {
  piece(label);
  piece(std::string_view("\t"));
  piece(abundance);
  if (withsamples) {
    piece(std::string_view("\t"));
    piece(samples);
  }
  piece(std::string_view("\n"));
}

}  // namespace

std::string labelspath(const std::string& clusteredpath) { return clusteredpath + ".labels.tsv"; }

void writelabelsheader(TextSink& out, bool withsamples) {
  out.write(kHeader);
  if (withsamples) out.write(kSamplesHeader);
  out.put('\n');
}

std::size_t labelsheaderlength(bool withsamples) {
  return kHeader.size() + (withsamples ? kSamplesHeader.size() : 0) + 1;
}

LabelsCircle::LabelsCircle(std::int64_t number, std::string_view centroid) {
  std::string scratch;
  text_ = Decimal(number).text();
  text_ += '\t';
  text_ += labeltext(centroid, scratch);
  text_ += '\t';
}

void writelabelrow(TextSink& out, const LabelsCircle& circle, std::string_view label, std::int64_t abundance,
                   std::string& scratch, std::string_view samples) {
  Decimal number(abundance);
  std::string_view text = labeltext(label, scratch);
  writerecord(out, [&](auto piece) {
    piece(circle.text());
    memberpart(text, number.text(), samples, !samples.empty(), piece);
  });
}

void appendsamplecount(std::string& column, std::string_view sample, std::int64_t count) {
  if (!column.empty()) column += ';';
  std::string scratch;
  column += labeltext(sample, scratch);
  column += '=';
  column += Decimal(count).text();
}

std::size_t labelscirclelength(std::int64_t number, std::string_view centroid) {
  return Decimal(number).size() + labellength(centroid) + 2;
}

std::size_t labelsmemberlength(std::size_t labelbytes, std::size_t abundancebytes) {
  return recordlength(
      [&](auto piece) { memberpart(Width{labelbytes}, Width{abundancebytes}, Width{0}, false, piece); });
}

std::size_t labellength(std::string_view label) {
  std::size_t length = label.size();
  for (std::size_t at = nextescaped(label, 0); at != std::string_view::npos; at = nextescaped(label, at + 1)) ++length;
  return length;
}

namespace {

// The confidence that the end of a lineage entry's NAME gives in brackets,
// "(0.85)", taken off NAME; none when it ends otherwise. PROBLEM says so for
// a number outside 0..1.
std::optional<double> takeconfidence(std::string_view& name, std::string& problem) {
  const std::size_t open = name.rfind('(');
  if (open == std::string_view::npos || !name.ends_with(')')) return std::nullopt;
  const std::string_view number = name.substr(open + 1, name.size() - open - 2);
  const bool digitsfirst = !number.empty() && number[0] >= '0' && number[0] <= '9';
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  if (!digitsfirst || error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  if (value > 1) problem = "confidence " + quotedinput(number) + " is outside 0..1";
  name = name.substr(0, open);
  return value;
}

}  // namespace

std::vector<LineageEntry> readlineage(std::string_view text, std::string& problem) {
  std::vector<LineageEntry> entries;
  problem.clear();
  std::size_t previous = std::string_view::npos;  // the place in kRankLetters of the rank before
  unsigned seen = 0;
  for (std::size_t start = 0; !text.empty() && start <= text.size() && problem.empty();) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    const std::size_t rank = entry.size() >= 2 && entry[1] == ':' ? kRankLetters.find(entry[0])
                                                                  : std::string_view::npos;
    if (entry.size() < 2 || entry[1] != ':') {
      problem = "entry " + quotedinput(entry) + " is not RANK:NAME";
    } else if (rank == std::string_view::npos) {
      problem = "rank " + quotedinput(entry.substr(0, 1)) + " of " + quotedinput(entry) + " is none of " +
                std::string(kRankLetters);
    } else if (seen & (1U << rank)) {
      problem = "rank " + quotedinput(entry.substr(0, 1)) + " comes twice";
    } else if (previous != std::string_view::npos && rank < previous && !(rank == 0 && previous == 1)) {
      problem = "rank " + quotedinput(entry.substr(0, 1)) + " after rank " +
                quotedinput(kRankLetters.substr(previous, 1)) + " (the ranks go top down, " +
                std::string(kRankLetters) + ")";
    }
    if (!problem.empty()) break;
    std::string_view name = entry.substr(2);
    std::optional<double> confidence = takeconfidence(name, problem);
    if (problem.empty() && name.empty()) problem = "entry " + quotedinput(entry) + " has an empty name";
    seen |= 1U << rank;
    previous = rank;
    entries.push_back({entry[0], name, confidence});
  }
  if (!problem.empty()) entries.clear();
  return entries;
}

LabelsReader::LabelsReader(std::string filepath) : input_(std::move(filepath)) {
  std::string_view line;
  bool read = input_.readline(line);
  if (read && line.ends_with('\r')) line.remove_suffix(1);
  auto notlabels = [&] {
    return lineerror(path(), 1, "not a labels file: its first line must be " + quotedinput(kHeader));
  };
  if (!read || !line.starts_with(kHeader)) throw notlabels();
  // The optional columns, each where the header has it.
  std::string_view rest = line.substr(kHeader.size());
  if (rest.starts_with(kSamplesHeader)) {
    samplesfield_ = fields_++;
    rest.remove_prefix(kSamplesHeader.size());
  }
  if (rest.starts_with(kLineagesHeader)) {
    lineagefield_ = fields_;
    fields_ += 2;
    rest.remove_prefix(kLineagesHeader.size());
  }
  if (!rest.empty()) throw notlabels();
}

bool LabelsReader::next(LabelsRow& row) {
  std::string_view line;
  if (!input_.readline(line)) return false;
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string_view fields[kFourFields + 4];
  std::size_t count = splitfields(line, '\t', fields, fields_ + 1);
  if (count != fields_) {
    throw lineerror(path(), linenumber(),
                    "a row needs " + std::to_string(fields_) +
                        " tab-separated fields (circle, centroid, label, abundance" +
                        (hassamples() ? ", samples" : "") + (haslineages() ? ", centroidlineage, lineage" : "") +
                        "), this one has " + std::to_string(count));
  }
  std::int64_t circle = number(fields[0], "circle number");
  if (circle < 1) throw lineerror(path(), linenumber(), "circle number " + quotedinput(fields[0]) + " is below 1");
  if (circle < row.circle) {
    throw lineerror(path(), linenumber(),
                    "circle " + std::to_string(circle) + " after circle " + std::to_string(row.circle) +
                        " (rows go in ascending circle number)");
  }
  row.circle = circle;
  row.centroid = unescape(fields[1], "label", centroid_);
  row.label = unescape(fields[2], "label", label_);
  row.abundance = number(fields[3], "abundance");
  row.samples = hassamples() ? unescape(fields[samplesfield_], "samples", samples_) : std::string_view();
  row.centroidlineage = haslineages() ? unescape(fields[lineagefield_], "centroidlineage", centroidlineage_)
                                      : std::string_view();
  row.lineage = haslineages() ? unescape(fields[lineagefield_ + 1], "lineage", lineage_) : std::string_view();
  return true;
}

std::string_view LabelsReader::unescape(std::string_view text, const char* what, std::string& scratch) const {
  std::size_t at = text.find('\\');
  if (at == std::string_view::npos) return text;
  scratch.assign(text.substr(0, at));
  for (; at < text.size(); ++at) {
    if (text[at] != '\\') {
      scratch += text[at];
      continue;
    }
    char escaped = at + 1 < text.size() ? text[++at] : '\0';
    switch (escaped) {
      case 't': scratch += '\t'; break;
      case 'n': scratch += '\n'; break;
      case '\\': scratch += '\\'; break;
      default:
        throw lineerror(path(), linenumber(),
                        std::string(what) + " " + quotedinput(text) +
                            " holds a backslash that is not \\t, \\n or \\\\");
    }
  }
  return scratch;
}

std::int64_t LabelsReader::number(std::string_view text, const char* what) const {
  std::size_t used = 0;
  std::optional<std::int64_t> value = leadingnumber<std::int64_t>(text, used);
  if (!value || used != text.size()) {
    throw lineerror(path(), linenumber(), std::string(what) + " " + quotedinput(text) + " is not a whole number");
  }
  return *value;
}

}  // namespace circlepack
