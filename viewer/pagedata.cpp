#include "pagedata.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/base/nucleotides.h"
#include "circlepack/formats/jsontext.h"

namespace circlepack::view {

namespace {

// libdeflate's default level: on real amplicons a seventh smaller than the
// fastest, in twice its time, a few hundredths of a second (see docs/performance.md); the
// higher levels take four to seven times as long for a few percent.
constexpr int kCompressionLevel = 6;

// The 2-bit code of each of A, C, G and T (the bases as members are written:
// upper case, T for U); 4 for any other byte.
constexpr std::array<unsigned char, 256> kBaseCodes = [] {
  std::array<unsigned char, 256> codes{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const std::uint8_t code = kNucleotideCodes[byte];
    const bool written = kCanonicalLetters[byte] == static_cast<char>(byte);
    codes[byte] = static_cast<unsigned char>(written && isnucleotide(code) ? twobitcode(code) : 4);
  }
  return codes;
}();

// One other byte, such as N or a lower-case letter, sends the whole name out as text. So does an
// empty name.
bool allbases(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return kBaseCodes[static_cast<unsigned char>(c)] < 4; });
}

// Needs a name that passed allbases: a code of 4 would spill into the next base's bits. ACGTA
// gives 0 + 4 + 32 + 192 = 228, then 0. Unused high bits look like A, so a reader needs the length
// too.
void packbases(std::string_view name, std::string& bases) {
  for (std::size_t at = 0; at < name.size(); at += 4) {
    unsigned byte = 0;
    for (std::size_t i = 0; i < 4 && at + i < name.size(); ++i) {
      byte |= unsigned{kBaseCodes[static_cast<unsigned char>(name[at + i])]} << (2 * i);
    }
    bases += static_cast<char>(byte);
  }
}

// The JSON text of the packed data, list by list.
class PackedText {
 public:
  explicit PackedText(std::string& text) : text_(text) {}
  void open(const char* key) {
    text_ += first_ ? "{\"" : ",\"";
    text_ += key;
    text_ += "\":[";
    first_ = true;
  }
  void close() {
    text_ += ']';
    first_ = false;
  }
  void string(std::string_view value) {
    separate();
    text_ += '"';
    text_ += jsonstringbody(value, scratch_);
    text_ += '"';
  }
  // The value goes in unescaped, so it must already be valid JSON, such as a number.
  void raw(std::string_view value) {
    separate();
    text_ += value;
  }
  void beginlist() {
    separate();
    text_ += '[';
    first_ = true;
  }
  void finish() { text_ += "}"; }

 private:
  void separate() {
    if (!first_) text_ += ',';
    first_ = false;
  }
  std::string& text_;
  std::string scratch_;
  // True while nothing stands before the next item. One flag serves nested lists too, because
  // closing a list always leaves something that needs a comma after it.
  bool first_ = true;
};

void base64(TextSink& out, const unsigned char* bytes, std::size_t size) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Whole groups keep padding out of all blocks but the last: 12288 bytes become exactly 16384
  // digits.
  constexpr std::size_t kBlock = std::size_t{3} << 12;  // whole groups of three bytes
  for (std::size_t start = 0; start < size; start += kBlock) {
    const std::size_t end = std::min(size, start + kBlock);
    char* room = out.room((end - start + 2) / 3 * 4);
    char* at = room;
    for (std::size_t i = start; i < end; i += 3) {
      const std::size_t left = end - i;
      // Three bytes make 24 bits, cut into four digits of six. A lone last byte 77 gives digits 19
      // and 16, then padding: TQ==.
      unsigned group = unsigned{bytes[i]} << 16;
      if (left > 1) group |= unsigned{bytes[i + 1]} << 8;
      if (left > 2) group |= bytes[i + 2];
      *at++ = kDigits[(group >> 18) & 63];
      *at++ = kDigits[(group >> 12) & 63];
      *at++ = left > 1 ? kDigits[(group >> 6) & 63] : '=';
      *at++ = left > 2 ? kDigits[group & 63] : '=';
    }
    out.advance(static_cast<std::size_t>(at - room));
  }
}

// The samples' names once, then each member's reads in the samples it has
// reads in, as three flat lists (a member's entries, their samples by index
// and their counts): documents have tens of thousands of members.
void packsamples(PackedText& packed, const DocumentLabels& labels) {
  packed.open("samples");
  for (const std::string& sample : labels.samples) packed.string(sample);
  packed.close();
  packed.open("sampled");
  for (const auto& counts : labels.samplecounts) packed.raw(std::to_string(counts.size()));
  packed.close();
  packed.open("sampleat");
  for (const auto& counts : labels.samplecounts) {
    for (const SampleCount& count : counts) packed.raw(std::to_string(count.sample));
  }
  packed.close();
  packed.open("samplereads");
  for (const auto& counts : labels.samplecounts) {
    for (const SampleCount& count : counts) packed.raw(std::to_string(count.count));
  }
  packed.close();
}

// A confidence as the shortest decimal that reads back as it.
std::string confidencetext(double confidence) {
  char digits[32];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, confidence).ptr);
}

// The distinct lineages once, each [RANK, NAME, CONFIDENCE or null, ...] top
// down, then each circle's centroid's and each member's by index.
void packlineages(PackedText& packed, const DocumentLabels& labels) {
  packed.open("lineages");
  for (const Lineage& lineage : labels.lineages) {
    packed.beginlist();
    for (const Taxon& taxon : lineage) {
      packed.string(std::string_view(&taxon.rank, 1));
      packed.string(taxon.name);
      packed.raw(taxon.confidence ? confidencetext(*taxon.confidence) : "null");
    }
    packed.close();
  }
  packed.close();
  for (const auto& [key, indices] :
       {std::pair{"circlelineages", &labels.circlelineages}, std::pair{"memberlineages", &labels.memberlineages}}) {
    packed.open(key);
    for (std::uint32_t index : *indices) packed.raw(std::to_string(index));
    packed.close();
  }
}

}  // namespace

std::string packpagedata(const ViewDocument& document, const DocumentLabels* labels) {
  std::string text;
  std::string bases;
  PackedText packed(text);
  packed.open("circles");
  for (std::string_view circle : document.circles) packed.string(circle);
  packed.close();
  packed.open("members");
  for (std::size_t circle = 0; circle < document.circles.size(); ++circle) {
    packed.raw(std::to_string(document.membercount(circle)));
  }
  packed.close();
  packed.open("names");
  for (const DocumentMember& member : document.members) {
    if (allbases(member.name)) {
      packed.raw(std::to_string(member.name.size()));
      packbases(member.name, bases);
    } else {
      packed.string(member.name);
    }
  }
  packed.close();
  packed.open("sizes");
  for (const DocumentMember& member : document.members) packed.raw(member.size.dump());
  packed.close();
  packed.open("leaves");
  for (std::size_t index = 0; index < document.members.size(); ++index) {
    const DocumentMember& member = document.members[index];
    if (member.repeated) continue;
    packed.beginlist();
    packed.raw(std::to_string(index));
    for (std::size_t leaf = member.firstleaf; leaf < member.firstleaf + member.leafcount; ++leaf) {
      packed.string(document.leaves[leaf].name);
      packed.raw(document.leaves[leaf].size.dump());
    }
    packed.close();
  }
  packed.close();
  if (labels) {
    packed.open("centroids");
    for (const std::string& centroid : labels->centroids) packed.string(centroid);
    packed.close();
    packed.open("labels");
    for (const std::string& label : labels->members) packed.string(label);
    packed.close();
    if (!labels->samples.empty()) packsamples(packed, *labels);
    if (!labels->circlelineages.empty() || !labels->memberlineages.empty()) packlineages(packed, *labels);
  }
  packed.finish();
  text += '\0';
  text += bases;
  return text;
}

void writepagedata(TextSink& out, const std::string& packed) {
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(kCompressionLevel), libdeflate_free_compressor);
  if (!compressor) throw Error("out of memory for the page's compressor");
  // Sized for the worst case, so the compressed data always fits; only the size returned below
  // counts as output.
  std::vector<unsigned char> compressed(libdeflate_zlib_compress_bound(compressor.get(), packed.size()));
  std::size_t size = libdeflate_zlib_compress(compressor.get(), packed.data(), packed.size(), compressed.data(),
                                              compressed.size());
  base64(out, compressed.data(), size);
}

}  // namespace circlepack::view
