// The clustered file's reader, and its conversion into the JSON document,
// against a model of the format written from circlepack-formats(5): fields separated by
// any run of white space; each record a token and a number (an optional sign
// and digits, in the signed 32-bit range), the number ending at its last
// digit; "circle" records numbered 1, 2, 3, ... and every other record a
// member of the circle above it (the first token not "circle" is a fault of
// its own, whatever follows it). The reader must return the model's records,
// or fail where the model does (file and line); the converter must then write
// the document of those records (valid JSON, the circles that reach the ignore
// limit), or leave the earlier document as it was.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "circlepack/formats/clusteredfile.h"
#include "circlepack/jsonconvert.h"
#include "models.h"
#include "support.h"

namespace {

using circlepack::fuzz::Reading;
using nlohmann::json;

struct ModelRecord {
  bool circle;
  std::string token;
  std::int32_t number;
};

struct ModelFile {
  std::vector<ModelRecord> records;
  std::size_t errorline = 0;  // the line of the first fault, or 0
};

bool isdigit(char c) { return c >= '0' && c <= '9'; }

class Model {
 public:
  explicit Model(std::string_view text) : text_(text) {}

  ModelFile read() {
    ModelFile file;
    std::int32_t circles = 0;
    for (;;) {
      skipspace();
      if (at_ == text_.size()) return file;
      std::size_t tokenline = line_;
      std::size_t start = at_;
      while (at_ < text_.size() && !circlepack::fuzz::iswhite(text_[at_])) ++at_;
      std::string token(text_.substr(start, at_ - start));
      if (circles == 0 && token != "circle") return failed(file, tokenline);  // told by the token alone
      skipspace();
      if (at_ == text_.size()) return failed(file, tokenline);
      std::optional<std::int32_t> number = readnumber();
      if (!number) return failed(file, line_);
      bool circle = token == "circle";
      if (circle ? *number != circles + 1 : circles == 0) return failed(file, line_);
      if (circle) ++circles;
      file.records.push_back({circle, token, *number});
    }
  }

 private:
  static ModelFile failed(ModelFile& file, std::size_t line) {
    file.errorline = line;
    return file;
  }

  void skipspace() {
    for (; at_ < text_.size() && circlepack::fuzz::iswhite(text_[at_]); ++at_) line_ += text_[at_] == '\n';
  }

  std::optional<std::int32_t> readnumber() {
    bool negative = text_[at_] == '-';
    std::size_t digits = at_ + (text_[at_] == '-' || text_[at_] == '+' ? 1 : 0);
    if (digits == text_.size() || !isdigit(text_[digits])) return std::nullopt;
    std::int64_t magnitude = 0;
    for (at_ = digits; at_ < text_.size() && isdigit(text_[at_]); ++at_) {
      magnitude = std::min<std::int64_t>(magnitude * 10 + (text_[at_] - '0'), std::int64_t{1} << 32);
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

std::string transcript(const std::vector<ModelRecord>& records) {
  std::string text;
  for (const ModelRecord& record : records) {
    text += (record.circle ? "circle " : "member " + circlepack::fuzz::shown(record.token) + " ") +
            std::to_string(record.number) + "\n";
  }
  return text;
}

Reading readrecords(const std::string& path) {
  return circlepack::fuzz::attempt([&] {
    circlepack::ClusteredReader reader(path);
    std::vector<ModelRecord> records;
    circlepack::ClusteredRecord record;
    while (reader.next(record)) records.push_back({record.circle, std::string(record.token), record.number});
    return transcript(records);
  });
}

// TEXT as the document holds it: each byte that begins no well-formed UTF-8
// sequence becomes U+FFFD (nlohmann-json, strict, tells what is well formed).
std::string documenttext(std::string_view text) {
  auto wellformed = [](std::string_view piece) {
    try {
      static_cast<void>(json(std::string(piece)).dump());
      return true;
    } catch (const json::type_error&) {
      return false;
    }
  };
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    while (length <= 4 && at + length <= text.size() && !wellformed(text.substr(at, length))) ++length;
    if (length > 4 || at + length > text.size()) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out += text.substr(at, length);
      at += length;
    }
  }
  return out;
}

// The document circlepack-formats(5) describes for RECORDS: the circles with at least
// IGNORELIMIT members, each named by its number with the sum of its members'
// abundances as a text, each member with one leaf that repeats it.
json expecteddocument(const std::vector<ModelRecord>& records, std::int32_t ignorelimit) {
  json circles = json::array();
  json circle;
  auto close = [&] {
    if (!circle.is_null() && static_cast<std::int64_t>(circle["children"].size()) >= ignorelimit) {
      circles.push_back(circle);
    }
  };
  std::int64_t total = 0;
  for (const ModelRecord& record : records) {
    if (record.circle) {
      close();
      circle = {{"name", std::to_string(record.number)}, {"size", "0"}, {"children", json::array()}};
      total = 0;
      continue;
    }
    std::string name = documenttext(record.token);
    json leaf = {{"name", name}, {"size", record.number}};
    circle["children"].push_back({{"name", name}, {"size", record.number}, {"children", json::array({leaf})}});
    total += record.number;
    circle["size"] = std::to_string(total);
  }
  close();
  return {{"name", "k-mer"}, {"children", circles}};
}

void checkconversion(const circlepack::fuzz::Scratch& scratch, const std::string& path, const ModelFile& model,
                     std::int32_t ignorelimit) {
  const std::string documentpath = path + ".json";
  const std::string earlier = "the earlier document";
  scratch.write("clustered.json", earlier);
  Reading converted = circlepack::fuzz::attempt([&] {
    circlepack::jsonconvert(path, ignorelimit);
    return std::string();
  });
  circlepack::fuzz::expectsame("clustered clustered.json", scratch.listing(),
                               "the converter leaves the input and its document, and no temporary file");
  std::string document = circlepack::fuzz::readfile(documentpath);
  if (model.errorline != 0) {
    circlepack::fuzz::expectsame("error", converted.ok ? "converted" : "error",
                                 "the converter fails as the reader does");
    circlepack::fuzz::expectsame(earlier, document, "a failed conversion leaves the earlier document as it was");
    return;
  }
  circlepack::fuzz::expectsame("converted", converted.ok ? "converted" : converted.text, "the converter succeeds");
  circlepack::fuzz::expect(json::accept(document), "the document is JSON");
  json expected = expecteddocument(model.records, ignorelimit);
  circlepack::fuzz::expectsame(expected.dump(1), json::parse(document).dump(1), "the document holds the records");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const circlepack::fuzz::Scratch scratch;
  scratch.clear();
  std::string_view text = circlepack::fuzz::inputtext(data, size);
  if (circlepack::fuzz::compressedlike(text)) return 0;  // read decompressed: the harness compressed's
  const std::string path = scratch.write("clustered", text);
  // The ignore limit follows from the input's size, so that the fuzzer tries
  // each of -1 to 2 on every kind of input.
  const auto ignorelimit = static_cast<std::int32_t>(size % 4) - 1;

  ModelFile model = Model(text).read();
  Reading read = readrecords(path);
  if (model.errorline != 0) {
    circlepack::fuzz::expecterrorat(read, path, model.errorline, "the reader fails where the model does");
  } else {
    circlepack::fuzz::expectsame(Reading{true, transcript(model.records)}, read, "the reader returns the records");
  }
  checkconversion(scratch, path, model, ignorelimit);
  return 0;
}
