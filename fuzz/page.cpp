// circlepack-view's page writer (writepage), on a stand-in page (see
// pagestandin.cpp): for each document that readdocument takes, with a title
// and a name cut from the input, the page must hold the title and the name
// as HTML text that reads back as they were, with no "<", ">", '"' or "'"
// left bare, and the document's data as base64 text (so that no text can end
// the element it stands in) that unpacks to what the picture needs of the
// document: the names below the root, the sizes of members and leaves, the
// children above the leaves.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "models.h"
#include "pagedecode.h"
#include "support.h"
#include "viewdocument.h"
#include "viewpage.h"

namespace {

using nlohmann::json;

// HTML TEXT as it reads: the five entities that the page's escaping uses.
std::string unescaped(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  while (!text.empty()) {
    bool entity = false;
    for (const auto& [name, c] : kEntities) {
      if (text.starts_with(name)) {
        out += c;
        text.remove_prefix(name.size());
        entity = true;
        break;
      }
    }
    if (!entity) {
      out += text[0];
      text.remove_prefix(1);
    }
  }
  return out;
}

// Takes the fixed text FIXED off the front of PAGE.
void fixedtext(std::string_view& page, std::string_view fixed) {
  circlepack::fuzz::expect(page.starts_with(fixed), "the page goes on with " + circlepack::fuzz::shown(fixed) + ": " +
                                                        circlepack::fuzz::shown(page));
  page.remove_prefix(fixed.size());
}

// Takes a slot's text off the front of PAGE: up to the first of STOPS, which
// its escaping leaves out, then the fixed text FIXED.
std::string_view slot(std::string_view& page, std::string_view stops, std::string_view fixed) {
  std::string_view text = page.substr(0, std::min(page.find_first_of(stops), page.size()));
  page.remove_prefix(text.size());
  fixedtext(page, fixed);
  return text;
}

void expecthtml(std::string_view html, std::string_view text, std::string_view what) {
  circlepack::fuzz::expect(html.find_first_of("<>\"'") == std::string_view::npos,
                           std::string(what) + " is escaped: " + circlepack::fuzz::shown(html));
  circlepack::fuzz::expectsame(text, unescaped(html), std::string(what) + " reads back as it was");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const circlepack::fuzz::Scratch scratch;
  scratch.clear();
  std::string_view text = circlepack::fuzz::inputtext(data, size);
  if (circlepack::fuzz::compressedlike(text)) return 0;  // read decompressed: the harness compressed's
  const std::string documentpath = scratch.write("clusters.txt.json", text);
  circlepack::view::PageContent content;
  try {
    content.document = circlepack::view::readdocument(documentpath);
  } catch (const circlepack::Error&) {
    return 0;  // not a document: the document harness checks that
  }
  content.title = std::string(text.substr(0, 32));
  content.name = std::string(text.substr(std::min<std::size_t>(32, text.size()), 32));
  const std::string pagepath = scratch.path("page.html");
  circlepack::view::writepage(pagepath, content);

  std::string written = circlepack::fuzz::readfile(pagepath);
  std::string_view page = written;
  fixedtext(page, "<title>");
  expecthtml(slot(page, "<", "</title><a download=\""), content.title, "the title");
  expecthtml(slot(page, "\"", "\"></a><script>"), content.name, "the name");
  std::string_view script = slot(page, "<", "</script>\n");
  circlepack::fuzz::expect(page.empty(), "the page ends with its last fixed text");
  circlepack::fuzz::expect(
      script.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
          std::string_view::npos,
      "the data is base64 text: " + circlepack::fuzz::shown(script));
  circlepack::fuzz::expectsame(circlepack::fuzz::documentpicture(json::parse(text)).dump(),
                               circlepack::testing::decodepagedata(script).picture.dump(),
                               "the data holds what the picture needs of the document");
  return 0;
}
