/*
 * Undoes the packing of a page's data, so that tests can compare it with the document it came
 * from. The text goes from base64 to zlib data to a buffer that holds a JSON object of lists, a
 * NUL byte and then bases at two bits each. decodepagedata drives the unpacking helpers, then
 * walks the lists in document order with one member counter that runs on across circles,
 * rebuilding the tree of circles, members and leaves. Labels, samples and lineages are read when
 * their keys are present, and bases or sample counts left over are an error.
 */
#include "pagedecode.h"

#include <libdeflate.h>

#include <memory>
#include <stdexcept>

namespace circlepack::testing {

namespace {

using nlohmann::json;

std::string unbase64(std::string_view text) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) throw std::runtime_error("base64 of a length that is no multiple of 4");
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    // Digits of 6 bits fill the 24 bits from the top, and n digits give n - 1 whole bytes: "QUI="
    // has the digits 16, 20 and 8, so the loop below yields the two bytes "AB".
    unsigned group = 0;
    int digits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      char c = text[at + i];
      if (c == '=' && at + 4 == text.size() && i >= 2) break;
      std::size_t value = kDigits.find(c);
      if (value == std::string_view::npos) throw std::runtime_error("a byte that is no base64 digit");
      group |= static_cast<unsigned>(value) << (18 - 6 * i);
      ++digits;
    }
    for (int i = 0; i < digits - 1; ++i) bytes += static_cast<char>((group >> (16 - 8 * i)) & 0xff);
  }
  return bytes;
}

std::string inflate(const std::string& compressed) {
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  // The unpacked size is not known beforehand, so the buffer doubles until the data fits: 1000
  // compressed bytes are tried with 5024 and then 10048. Another failure ends the loop at once, as
  // more room would not help.
  for (std::size_t room = 4 * compressed.size() + 1024;; room *= 2) {
    std::string out(room, '\0');
    std::size_t size = 0;
    libdeflate_result result = libdeflate_zlib_decompress(decompressor.get(), compressed.data(), compressed.size(),
                                                          out.data(), out.size(), &size);
    if (result == LIBDEFLATE_SUCCESS) {
      out.resize(size);
      return out;
    }
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE) throw std::runtime_error("not zlib data");
  }
}

// Lineage LIST of the page ([RANK, NAME, CONFIDENCE, ...]) as text.
std::string lineagetext(const json& list) {
  std::string text;
  for (std::size_t at = 0; at + 2 < list.size(); at += 3) {
    if (!text.empty()) text += ',';
    // (Appended piece by piece: g++ 12 takes a chain of string additions for
    // an overlapping copy.)
    text += list[at].get<std::string>();
    text += ':';
    text += list[at + 1].get<std::string>();
    if (!list[at + 2].is_null()) {
      text += '(';
      text += list[at + 2].dump();
      text += ')';
    }
  }
  return text;
}

}  // namespace

DecodedPage decodepagedata(std::string_view data) {
  const std::string packed = inflate(unbase64(data));
  // JSON text holds no raw NUL, since control characters in its strings are escaped, so the first
  // NUL ends the lists even when the packed bases hold zero bytes.
  const std::size_t end = packed.find('\0');
  if (end == std::string::npos) throw std::runtime_error("no NUL byte after the lists");
  const json lists = json::parse(packed.substr(0, end));
  std::string_view bases = std::string_view(packed).substr(end + 1);
  const json& sizes = lists.at("sizes");
  const json& names = lists.at("names");
  json leaves = json::object();  // by member index
  for (const json& entry : lists.at("leaves")) {
    json found = json::array();
    for (std::size_t at = 1; at + 1 < entry.size(); at += 2)
      found.push_back({{"name", entry[at]}, {"size", entry[at + 1]}});
    // dump() writes the index as plain digits, the same key that std::to_string(member) looks up
    // below.
    leaves[entry[0].dump()] = found;
  }
  DecodedPage page;
  json circles = json::array();
  std::size_t member = 0;
  for (std::size_t circle = 0; circle < lists.at("circles").size(); ++circle) {
    json members = json::array();
    for (std::size_t i = 0; i < lists.at("members").at(circle).get<std::size_t>(); ++i, ++member) {
      std::string name;
      if (names.at(member).is_string()) {
        name = names[member].get<std::string>();
      } else {
        const auto length = names[member].get<std::size_t>();
        // The first base sits in the lowest two bits: byte 0xE4 reads as A, C, G, T. A name starts
        // on a fresh byte, so 5 bases take 2 bytes.
        for (std::size_t base = 0; base < length; ++base) {
          const auto byte = static_cast<unsigned char>(bases.at(base / 4));
          name += "ACGT"[(byte >> (2 * (base % 4))) & 3];
        }
        bases.remove_prefix((length + 3) / 4);
      }
      // A member without an entry in "leaves" has a single leaf that repeats its name and size.
      json own = leaves.contains(std::to_string(member)) ? leaves[std::to_string(member)]
                                                         : json::array({{{"name", name}, {"size", sizes.at(member)}}});
      members.push_back({{"name", name}, {"size", sizes.at(member)}, {"children", own}});
    }
    circles.push_back({{"name", lists["circles"][circle]}, {"children", members}});
  }
  if (!bases.empty()) throw std::runtime_error("bases left after the last member");
  page.picture = {{"children", circles}};
  page.labelled = lists.contains("labels");
  if (page.labelled) {
    page.centroids = lists.at("centroids").get<std::vector<std::string>>();
    page.labels = lists.at("labels").get<std::vector<std::string>>();
  }
  if (lists.contains("samples")) {
    page.samples = lists.at("samples").get<std::vector<std::string>>();
    std::size_t at = 0;
    // sampleat and samplereads run side by side over the members; a count in sampled says how many
    // of their next entries belong to one member.
    for (const json& count : lists.at("sampled")) {
      std::vector<std::string>& entries = page.samplecounts.emplace_back();
      for (std::size_t i = 0; i < count.get<std::size_t>(); ++i, ++at) {
        entries.push_back(page.samples.at(lists.at("sampleat").at(at).get<std::size_t>()) + "=" +
                          lists.at("samplereads").at(at).dump());
      }
    }
    if (at != lists.at("samplereads").size()) throw std::runtime_error("sample counts left after the last member");
  }
  if (lists.contains("lineages")) {
    const json& lineages = lists.at("lineages");
    page.distinctlineages = lineages.size();
    for (const json& index : lists.at("circlelineages"))
      page.circlelineages.push_back(lineagetext(lineages.at(index.get<std::size_t>())));
    for (const json& index : lists.at("memberlineages"))
      page.memberlineages.push_back(lineagetext(lineages.at(index.get<std::size_t>())));
  }
  return page;
}

}  // namespace circlepack::testing
