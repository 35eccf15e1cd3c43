/*
 * Turns the lineage notations of sequence headers into lists of rank letter and name, and writes
 * such lists back as text. headerlineage picks the notation and hands the text to taxlineage
 * ("g:NAME" between commas) or namedlineage (names between semicolons). What these split up passes
 * through checked, which gives back either a lineage in proper rank order or an empty one with the
 * problem in words, so callers look at the problem first. assignedlineage takes the confidences
 * off and leaves the rest to taxlineage.
 */
#include "circlepack/formats/lineage.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "circlepack/base/error.h"
#include "circlepack/base/textscan.h"

namespace circlepack {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isspacechar(text.front())) text.remove_prefix(1);
  while (!text.empty() && isspacechar(text.back())) text.remove_suffix(1);
  return text;
}

// Calls VISIT with each piece of TEXT between SEPARATORs.
template <typename Visit>
void forpieces(std::string_view text, char separator, Visit visit) {
  // There is one piece more than there are separators, empty ones included: "a,,b" gives "a", ""
  // and "b", and an empty text gives one empty piece.
  for (;;) {
    std::size_t end = text.find(separator);
    visit(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// A rank's place in kRankLetters is its depth, which problemof compares; an unknown letter gives
// npos.
std::size_t rankplace(char rank) { return kRankLetters.find(rank); }

// What is wrong with LINEAGE: an empty name, a name that would break the
// written layout, a rank out of order, repeated or skipped. Domain and
// kingdom stand first, in either order, either or both; then phylum to
// strain, each right below the one before.
std::string problemof(const Lineage& lineage) {
  // An empty result means that nothing is wrong; otherwise the first problem from the top down is
  // told.
  if (lineage.empty()) return "an empty lineage";
  // Places 0 and 1 are the two top ranks, so a smaller place than this is one of them.
  constexpr std::size_t kPhylum = 2;
  std::size_t before = std::string_view::npos;
  for (std::size_t i = 0; i < lineage.size(); ++i) {
    const Taxon& taxon = lineage[i];
    std::string rank(1, taxon.rank);
    if (taxon.name.empty()) return "the name of rank " + rank + " is empty";
    if (taxon.name.find_first_of(",;\t") != std::string::npos) {
      return "the name " + quotedinput(taxon.name) + " holds a comma, semicolon or tab";
    }
    std::size_t place = rankplace(taxon.rank);
    if (place == std::string_view::npos) return "unknown rank " + quotedinput(rank);
    // Looked for before the order is, so that a repeated rank is called repeated and not out of
    // order.
    if (std::any_of(lineage.begin(), lineage.begin() + static_cast<std::ptrdiff_t>(i),
                    [&](const Taxon& above) { return above.rank == taxon.rank; })) {
      return "rank " + rank + " is repeated";
    }
    // By places: 0, 2, 3 passes, since phylum may follow either top rank, and so does 1, 0, 2. In
    // 0, 3 the second skips phylum, as 3 is not 0 + 1; in 2, 1 a top rank comes too late.
    bool top = place < kPhylum;
    bool follows = false;
    if (i == 0) {
      follows = top;
    } else if (top) {
      follows = before < kPhylum && place != before;
    } else {
      follows = place == kPhylum ? before < kPhylum : place == before + 1;
    }
    if (!follows) {
      // The first name has none before it, so it must be dealt with before the messages that name
      // lineage[i - 1].
      if (i == 0) return "the lineage begins at rank " + rank + ", below the top ranks (d, k)";
      if (place > before) return "rank " + rank + " follows rank " + lineage[i - 1].rank + ", skipping ranks";
      return "rank " + rank + " comes after rank " + lineage[i - 1].rank + ", out of order";
    }
    before = place;
  }
  return {};
}

ReadLineage checked(Lineage lineage) {
  std::string problem = problemof(lineage);
  if (!problem.empty()) return {{}, problem};
  return {std::move(lineage), {}};
}

// A name that carries its rank: "g__Lactobacillus".
bool isranked(std::string_view name) {
  // The bare "g__" counts too: a rank with no name, which namedlineage drops at the end of a
  // lineage.
  return name.size() >= 3 && name[1] == '_' && name[2] == '_' && rankplace(name[0]) != std::string_view::npos;
}

}  // namespace

ReadLineage taxlineage(std::string_view text) {
  // Splitting would make one empty piece of this, and the message would then be about a missing
  // letter instead of an empty lineage.
  if (text.empty()) return checked({});
  Lineage lineage;
  forpieces(text, ',', [&](std::string_view piece) {
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) {
      // The question mark stands for a missing letter until the loop below reports it; a return in
      // here would leave only the visitor, not taxlineage.
      lineage.push_back({'?', std::string(piece)});
    } else {
      // Only a colon in second place follows a rank letter: "d:Bacteria" is rank d, while "ab:X"
      // has no rank. Later colons belong to the name.
      lineage.push_back({colon == 1 ? piece[0] : '?', std::string(piece.substr(colon + 1))});
    }
  });
  for (const Taxon& taxon : lineage) {
    if (taxon.rank == '?') return {{}, "a name without its rank's letter (\"g:NAME\") in " + quotedinput(text)};
  }
  return checked(std::move(lineage));
}

ReadLineage namedlineage(std::string_view text) {
  std::vector<std::string_view> names;
  forpieces(text, ';', [&](std::string_view piece) { names.push_back(trimmed(piece)); });
  // The first name decides for the whole text whether names carry their ranks or take them from
  // their places.
  bool ranked = !names.empty() && isranked(names.front());
  // Root has no rank of its own; left in, it would push each name one place too far down.
  if (!ranked && !names.empty() && names.front() == "Root") names.erase(names.begin());
  // Ranks left unnamed at the end: the lineage ends above them.
  while (!names.empty() && (names.back().empty() || (ranked && names.back().size() == 3 && isranked(names.back())))) {
    // Only the end is cleared. An unnamed rank between named ones stays, and checked refuses it.
    names.pop_back();
  }
  // Must come before the loop, which takes the rank of name i from kPlacedRanks[i].
  if (!ranked && names.size() > kPlacedRanks.size()) {
    return {{},
            std::to_string(names.size()) + " names, more than the " + std::to_string(kPlacedRanks.size()) + " ranks (" +
                std::string(kPlacedRanks) + ") that places tell"};
  }
  Lineage lineage;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    if (ranked) {
      if (!isranked(name)) return {{}, "a name without its rank (\"g__NAME\"): " + quotedinput(name)};
      lineage.push_back({name[0], std::string(name.substr(3))});
    } else {
      lineage.push_back({kPlacedRanks[i], std::string(name)});
    }
  }
  return checked(std::move(lineage));
}

// Finds the "tax=" value up to the next semicolon or the end: "s1;tax=d:Bacteria;size=3" gives
// "d:Bacteria". An empty value is still a value, unlike nullopt.
std::optional<std::string_view> taxannotation(std::string_view text) {
  for (std::size_t at = text.find("tax="); at != std::string_view::npos; at = text.find("tax=", at + 1)) {
    // The key must start a piece or a word; the one inside "syntax=" is passed over.
    if (at == 0 || text[at - 1] == ';' || isspacechar(text[at - 1])) {
      std::string_view value = text.substr(at + 4);
      return value.substr(0, value.find(';'));
    }
  }
  return std::nullopt;
}

std::optional<ReadLineage> headerlineage(std::string_view headerline) {
  // Leaves out the header's mark. The min keeps an empty line from throwing, as substr may not
  // start past the end.
  std::string_view line = headerline.substr(std::min<std::size_t>(1, headerline.size()));
  if (std::optional<std::string_view> value = taxannotation(line)) return taxlineage(*value);
  std::string_view token = line.substr(0, firstspace(line));
  // An equals sign means annotations such as "s1;size=3", whose semicolons separate no taxa.
  if (token.find(';') != std::string_view::npos && token.find('=') == std::string_view::npos) {
    return namedlineage(token);
  }
  std::string_view description = trimmed(line.substr(token.size()));
  // Keeps what follows the last tab. Without a tab rfind gives npos, and npos + 1 wraps to 0,
  // which keeps it all.
  description = description.substr(description.rfind('\t') + 1);
  if (description.find(';') != std::string_view::npos) return namedlineage(description);
  return std::nullopt;
}

std::string taxtext(const Lineage& lineage) {
  std::string text;
  for (const Taxon& taxon : lineage) {
    if (!text.empty()) text += ',';
    text += taxon.rank;
    text += ':';
    text += taxon.name;
  }
  return text;
}

bool isconfidence(std::string_view text) {
  // from_chars would also take "inf", "nan", a minus sign or an exponent; only digits and points
  // get past here.
  if (text.empty() || !isdigitchar(text.front()) || text.find_first_not_of("0123456789.") != std::string_view::npos) {
    return false;
  }
  double value = 2;
  auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "0.9.1" is read only as far as "0.9", so the end must be checked too.
  return fault == std::errc() && end == text.data() + text.size() && value <= 1;
}

ReadAssigned assignedlineage(std::string_view text) {
  ReadAssigned read;
  // No text is an empty assignment without a problem, where taxlineage would report one.
  if (text.empty()) return read;
  // The confidences are taken off, and what is left read as a "tax=" value.
  std::string bare;
  forpieces(text, ',', [&](std::string_view piece) {
    std::string_view confidence;
    if (std::size_t open = piece.rfind('('); open != std::string_view::npos && piece.ends_with(')')) {
      // In "g:Lacto(0.98)" the bracket is at 7 of 13 characters, so 13 - 7 - 2 = 4 characters lie
      // inside. A bracketed word that is no confidence stays part of the name.
      std::string_view inside = piece.substr(open + 1, piece.size() - open - 2);
      if (isconfidence(inside)) {
        confidence = inside;
        piece = piece.substr(0, open);
      }
    }
    // Counts the pieces seen, as BARE may still be empty after an empty first piece.
    if (!read.lineage.confidences.empty()) bare += ',';
    bare += piece;
    // Each piece gets an entry, empty when it has no confidence, so confidences[i] belongs to
    // taxa[i]; assignedtext indexes both by one place.
    read.lineage.confidences.emplace_back(confidence);
  });
  ReadLineage taxa = taxlineage(bare);
  if (!taxa.problem.empty()) return {{}, taxa.problem};
  read.lineage.taxa = std::move(taxa.lineage);
  return read;
}

std::string assignedtext(const AssignedLineage& lineage) {
  std::string text;
  for (std::size_t at = 0; at < lineage.taxa.size(); ++at) {
    const Taxon& taxon = lineage.taxa[at];
    if (at > 0) text += ',';
    text += taxon.rank;
    text += ':';
    text += taxon.name;
    if (!lineage.confidences[at].empty()) text += "(" + lineage.confidences[at] + ")";
  }
  return text;
}

}  // namespace circlepack
