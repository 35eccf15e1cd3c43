/*
 * Writes and reads a tab-separated table with one row for a circle's member. A LabelsCircle holds
 * the start that a circle's rows share, and writelabelrow puts it before the member's own fields;
 * tabs, line feeds and backslashes in labels are escaped, so that they can't break a row. The
 * length functions count the bytes of the same pieces without writing them. LabelsReader settles
 * from the header which optional columns there are, and next relies on that for the field count
 * and places of each row, undoing the escapes.
 */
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
// The optional headers begin with their own tab, so they can be put straight after kHeader when
// writing and matched against what is left of the line when reading.
constexpr std::string_view kSamplesHeader = "\tsamples";
constexpr std::string_view kLineagesHeader = "\tcentroidlineage\tlineage";
// Whether C is written escaped. (A plain test: find_first_of would look each
// byte of a label up in the three apart, which cost more than the rows' making.)
bool escaped(char c) { return c == '\t' || c == '\n' || c == '\\'; }

// Where the first byte of TEXT from AT on that is written escaped lies, or npos.
std::size_t nextescaped(std::string_view text, std::size_t at) {
  // A start at or past the end is allowed and gives npos; labellength depends on this when the
  // last byte of a label is an escaped one.
  for (; at < text.size(); ++at) {
    if (escaped(text[at])) return at;
  }
  return std::string_view::npos;
}

// LABEL as written: itself, or escaped into SCRATCH when it holds a tab, a line
// feed or a backslash (labels seldom do).
std::string_view labeltext(std::string_view label, std::string& scratch) {
  // The result views either LABEL or SCRATCH, so it holds only while both stay unchanged. Two
  // texts needed at once must have a scratch string each.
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

// The member's part of a row: its label, its abundance and the COUNT fields
// EXTRAS that follow them.
template <typename Text, typename Piece>
void memberpart(Text label, Text abundance, const Text* extras, std::size_t count, Piece piece) {
  // Text is a string_view when a row is written and a Width when it is only measured. Both go
  // through this one list of pieces, so a changed layout changes the length with it.
  piece(label);
  piece(std::string_view("\t"));
  piece(abundance);
  for (std::size_t at = 0; at < count; ++at) {
    piece(std::string_view("\t"));
    piece(extras[at]);
  }
  piece(std::string_view("\n"));
}

}  // namespace

std::string labelspath(const std::string& clusteredpath) { return clusteredpath + ".labels.tsv"; }

// The samples column comes before the lineage columns, the order in which LabelsReader looks for
// them and writelabelrow puts the fields.
void writelabelsheader(TextSink& out, bool withsamples, bool withlineages) {
  out.write(kHeader);
  if (withsamples) out.write(kSamplesHeader);
  if (withlineages) out.write(kLineagesHeader);
  out.put('\n');
}

// The 1 at the end is the line feed.
std::size_t labelsheaderlength(bool withsamples, bool withlineages) {
  return kHeader.size() + (withsamples ? kSamplesHeader.size() : 0) + (withlineages ? kLineagesHeader.size() : 0) + 1;
}

// The number and the escaped centroid are made once here and kept, so a circle with a thousand
// members escapes its centroid once. Both end in a tab: the member's label follows directly.
LabelsCircle::LabelsCircle(std::int64_t number, std::string_view centroid) {
  std::string scratch;
  text_ = Decimal(number).text();
  text_ += '\t';
  text_ += labeltext(centroid, scratch);
  text_ += '\t';
}

void writelabelrow(TextSink& out, const LabelsCircle& circle, std::string_view label, std::int64_t abundance,
                   std::string& scratch, const LabelsExtras& extras) {
  Decimal number(abundance);
  std::string_view text = labeltext(label, scratch);
  // Room for the most there can be: samples, the centroid's lineage and the member's own.
  std::string_view fields[3];
  std::size_t count = 0;
  // Samples go out as they are, since appendsamplecount has already escaped the names in them. An
  // empty text adds no field at all, so under a header with a samples column it must not be empty,
  // or the row comes out a field short.
  if (!extras.samples.empty()) fields[count++] = extras.samples;
  std::string centroidscratch;  // lineages seldom hold what is escaped: these stay empty
  std::string lineagescratch;
  if (extras.withlineages) {
    fields[count++] = labeltext(extras.centroidlineage, centroidscratch);
    fields[count++] = labeltext(extras.lineage, lineagescratch);
  }
  writerecord(out, [&](auto piece) {
    piece(circle.text());
    memberpart(text, number.text(), fields, count, piece);
  });
}

// Adds one NAME=COUNT to a samples column: "a=3" followed by sample b with 5 becomes "a=3;b=5".
// Only what labeltext escapes is escaped in the name; a semicolon or equals sign in it stays bare.
void appendsamplecount(std::string& column, std::string_view sample, std::int64_t count) {
  if (!column.empty()) column += ';';
  std::string scratch;
  column += labeltext(sample, scratch);
  column += '=';
  column += Decimal(count).text();
}

// The 2 stands for the tabs after the number and after the centroid, as in LabelsCircle's text.
std::size_t labelscirclelength(std::int64_t number, std::string_view centroid) {
  return Decimal(number).size() + labellength(centroid) + 2;
}

// LABELBYTES must be the escaped length, as labellength gives it. The optional columns are not
// counted: 5 label bytes and 2 abundance bytes make 5 + 1 + 2 + 1 = 9, with the tab and the line
// feed.
std::size_t labelsmemberlength(std::size_t labelbytes, std::size_t abundancebytes) {
  return recordlength([&](auto piece) {
    memberpart(Width{labelbytes}, Width{abundancebytes}, static_cast<const Width*>(nullptr), 0, piece);
  });
}

std::size_t labellength(std::string_view label) {
  std::size_t length = label.size();
  // An escape is two bytes for one, so each byte found adds exactly 1: ten bytes with one tab
  // among them are written as 11.
  for (std::size_t at = nextescaped(label, 0); at != std::string_view::npos; at = nextescaped(label, at + 1)) ++length;
  return length;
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
    // The count of fields so far is also the place of the next column. After the four fixed ones
    // samples is field 4 and the lineages are 5 and 6, or 4 and 5 without samples.
    samplesfield_ = fields_++;
    rest.remove_prefix(kSamplesHeader.size());
  }
  if (rest.starts_with(kLineagesHeader)) {
    lineagefield_ = fields_;
    fields_ += 2;
    rest.remove_prefix(kLineagesHeader.size());
  }
  // Whatever is left is an unknown column, a longer name for a known one, or the optional columns
  // in the wrong order.
  if (!rest.empty()) throw notlabels();
}

// ROW also carries the circle number of the row before, so pass the same one from call to call.
// Its texts may view the reader's scratch strings, which the next call overwrites: copy what must
// last.
bool LabelsReader::next(LabelsRow& row) {
  std::string_view line;
  if (!input_.readline(line)) return false;
  if (line.ends_with('\r')) line.remove_suffix(1);
  // The widest row has 4 + 1 + 2 = 7 fields. One more is asked for, so that a row with too many is
  // told from a full one.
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
  // An equal number is fine: it is the next member of the same circle.
  if (circle < row.circle) {
    throw lineerror(path(), linenumber(),
                    "circle " + std::to_string(circle) + " after circle " + std::to_string(row.circle) +
                        " (rows go in ascending circle number)");
  }
  row.circle = circle;
  // Each text column unescapes into its own string, because the row's views are all in use
  // together.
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
  // The loop starts at the first backslash; an escape takes two characters in one turn, so two
  // backslashes and a t give a backslash and a t, not a tab.
  for (; at < text.size(); ++at) {
    if (text[at] != '\\') {
      scratch += text[at];
      continue;
    }
    // A backslash at the very end has nothing after it; the null character sends it to the default
    // case and its error.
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
  // The number must take up the whole field: "12x" stops after 2 of 3 characters and is refused.
  if (!value || used != text.size()) {
    throw lineerror(path(), linenumber(), std::string(what) + " " + quotedinput(text) + " is not a whole number");
  }
  return *value;
}

}  // namespace circlepack
