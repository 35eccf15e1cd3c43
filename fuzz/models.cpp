/*
 * Works out, from a whole text in memory, what a reader must give for it: the entries found, or
 * the 1-based number of the faulty line. A text that begins with "@" takes a separate FASTQ walk,
 * but both walks give entries in the form that keptmodel filters by the count limit and folds by
 * label. The UC table has its own walk with the same limit. Entries found before a fault stay in
 * the returned model, so errorline must be looked at first.
 */
#include "models.h"

#include <charconv>
#include <optional>

#include "circlepack/formats/abundance.h"
#include "support.h"

namespace circlepack::fuzz {

namespace {

// Recurses by depth: level 0 gives only children, level 1 name and children, level 2 all three
// keys, level 3 name and size, where it stops. A const operator[] cannot add a missing key, so the
// node must already hold the keys of its level; page.cpp asks for a picture only after
// readdocument took the text.
nlohmann::json pictured(const nlohmann::json& node, int level) {
  nlohmann::json out = nlohmann::json::object();
  if (level > 0) out["name"] = node["name"];
  if (level >= 2) out["size"] = node["size"];
  if (level < 3) {
    out["children"] = nlohmann::json::array();
    for (const nlohmann::json& child : node["children"]) out["children"].push_back(pictured(child, level + 1));
  }
  return out;
}

}  // namespace

nlohmann::json documentpicture(const nlohmann::json& document) { return pictured(document, 0); }

bool compressedlike(std::string_view text) {
  using namespace std::string_view_literals;
  const std::string_view bzip2blocks[] = {"1AY&SY"sv, "\x17\x72\x45\x38\x50\x90"sv};
  // The sv suffix counts the closing \0 as part of the magic, and "\xfd" stands apart so that its
  // hex escape does not run on into the 7.
  for (std::string_view magic : {"\x1f\x8b"sv,
                                 "\xfd"
                                 "7zXZ\0"sv,
                                 "\x28\xb5\x2f\xfd"sv}) {
    if (text.starts_with(magic)) return true;
  }
  // The mask drops the low half of the first byte, so 0x50 to 0x5f all match: 0x5a & 0xf0 is 0x50.
  if (text.size() >= 4 && (text[0] & 0xf0) == 0x50 && text.substr(1, 3) == "\x2a\x4d\x18"sv) return true;
  // Four bytes of header and six of block mark make the ten, so plain text that just starts with
  // "BZh" does not match.
  if (text.size() < 10 || !text.starts_with("BZh") || text[3] < '1' || text[3] > '9') return false;
  return text.substr(4, 6) == bzip2blocks[0] || text.substr(4, 6) == bzip2blocks[1];
}

namespace {

std::size_t nonwhite(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += iswhite(c) ? 0 : 1;
  return count;
}

std::string_view withouttrailingwhite(std::string_view text) {
  while (!text.empty() && iswhite(text.back())) text.remove_suffix(1);
  return text;
}

FastaModel fastqmodel(std::string_view text) {
  FastaModel model;
  std::vector<std::string_view> lines = split(text, '\n');
  auto fault = [&](std::size_t line) {
    model.errorline = line;
    return model;
  };
  auto begins = [&](std::size_t at, char c) { return at < lines.size() && lines[at].starts_with(c); };
  for (std::size_t at = 0; at < lines.size();) {
    std::string_view header = lines[at++];
    if (nonwhite(header) == 0) continue;
    // The index has moved past the header, so it now equals the header's 1-based line number.
    const std::size_t number = at;
    if (!header.starts_with('@')) return fault(number);
    FastaEntry entry{std::string(firstword(header)), "", number};
    // Stopping at "@" too keeps a record without its "+" line from swallowing the next one; the
    // fault then falls on its own header.
    for (; at < lines.size() && !begins(at, '+') && !begins(at, '@'); ++at) {
      for (char c : lines[at]) {
        if (!iswhite(c)) entry.sequence += c;
      }
    }
    if (!begins(at, '+')) return fault(number);
    std::string_view repeated = withouttrailingwhite(lines[at++].substr(1));
    if (!repeated.empty() && repeated != withouttrailingwhite(header.substr(1))) return fault(at);
    std::size_t quality = 0;
    while (quality < entry.sequence.size() && at < lines.size()) quality += nonwhite(lines[at++]);
    // Quality lines are taken whole and may begin with "@" or "+", so only the count ends them.
    // Four bases with quality lines of 3 and 2 characters count 5, a fault; an empty sequence
    // takes no quality line.
    if (quality != entry.sequence.size()) return fault(number);
    model.entries.push_back(entry);
  }
  return model;
}

}  // namespace

FastaModel fastamodel(std::string_view text) {
  if (text.starts_with('@')) return fastqmodel(text);
  FastaModel model;
  std::vector<std::string_view> lines = split(text, '\n');
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    std::string_view line = lines[number - 1];
    if (line.starts_with('>')) {
      model.entries.push_back({std::string(firstword(line)), "", number});
      continue;
    }
    for (char c : line) {
      if (iswhite(c)) continue;
      // White space before the first header is no fault, as the loop has already skipped it.
      if (model.entries.empty()) {
        model.errorline = number;
        return model;
      }
      model.entries.back().sequence += c;
    }
  }
  return model;
}

KeptModel keptmodel(const std::vector<FastaEntry>& entries, std::int32_t countlimit) {
  KeptModel model;
  for (const FastaEntry& entry : entries) {
    std::optional<std::int32_t> abundance = headerabundance(entry.header, AbundanceRule::kUnderscore);
    // An abundance that cannot be had is a fault even if the sequence is there, while an entry
    // that the limit drops may lack its sequence.
    if (!abundance || (kept(*abundance, countlimit) && entry.sequence.empty())) {
      model.errorline = entry.line;
      return model;
    }
    if (!kept(*abundance, countlimit)) continue;
    std::string sequence = entry.sequence;
    for (char& c : sequence) {
      if (c == 'a' || c == 'c' || c == 'g' || c == 't') c = static_cast<char>(c - 'a' + 'A');
    }
    // Cuts off the leading ">" or "@". Assignment lets a later kept entry replace an earlier one
    // of the same label; a later one that was dropped leaves the earlier in place.
    model.entries[entry.header.substr(1)] = {*abundance, sequence};
  }
  return model;
}

namespace {

// A whole number in the signed 64-bit range: an optional sign, then digits only.
std::optional<std::int64_t> wholenumber(std::string_view text) {
  std::string_view digits = text.substr(text.starts_with('+') ? 1 : 0);  // from_chars takes "-" but not "+"
  // Sizes differ only when a "+" was cut off; a digit must then follow, or "+-5" would pass as -5.
  if (digits.size() < text.size() && (digits.empty() || digits[0] < '0' || digits[0] > '9')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Overflow sets the error, as 9223372036854775808 does; "12x" stops before the end, and an empty
  // text has no digits to convert.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

namespace {

// Whether LINE, the first record of a UC table, is a UC record: of type S,
// H, C or N, with 9 fields or more (a C or H record with fewer fails as
// other C and H records do), and not a FASTA or FASTQ header.
bool isucrecord(std::string_view line) {
  if (line.starts_with('>') || line.starts_with('@')) return false;
  std::vector<std::string_view> fields = split(line, '\t');
  if (fields[0] == "C" || fields[0] == "H") return true;
  return (fields[0] == "S" || fields[0] == "N") && fields.size() >= 9;
}

}  // namespace

UcModel ucmodel(std::string_view text, std::int32_t countlimit) {
  UcModel model;
  std::vector<std::string_view> lines = split(text, '\n');
  if (lines.back().empty()) lines.pop_back();  // the line feed that ends the last line
  std::size_t first = 0;
  while (first < lines.size() && lines[first].starts_with('#')) ++first;
  bool firstrecord = true;
  for (std::size_t number = first + 1; number <= lines.size(); ++number) {
    std::string_view line = lines[number - 1];
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (firstrecord && !isucrecord(line)) {
      model.errorline = number;
      return model;
    }
    firstrecord = false;
    std::vector<std::string_view> fields = split(line, '\t');
    if (fields[0] != "C" && fields[0] != "H") continue;
    std::optional<std::int64_t> cluster = fields.size() < 9 ? std::nullopt : wholenumber(fields[1]);
    if (!cluster) {
      model.errorline = number;
      return model;
    }
    std::string_view label = firstword(fields[8]);
    // Stored before the count limit is applied, so a cluster keeps its centroid even when the same
    // record is dropped as a member.
    if (fields[0] == "C") model.centroids.push_back({*cluster, std::string(label)});
    std::optional<std::int32_t> abundance = headerabundance(label, AbundanceRule::kUnderscore);
    // A label that yields no abundance stays in the records, unlike in keptmodel, where it is a
    // fault.
    if (abundance && !kept(*abundance, countlimit)) continue;
    model.records.push_back({*cluster, std::string(label)});
  }
  return model;
}

}  // namespace circlepack::fuzz
