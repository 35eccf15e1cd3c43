/*
 * Writes the HTML page by walking the template's parts in order, following each fixed text with
 * the title, name or packed data its slot calls for.
 */
#include "viewpage.h"

#include <string_view>

#include "circlepack/io/outputfile.h"
#include "pagedata.h"
#include "pagetemplate.h"

namespace circlepack::view {

namespace {

// Text as HTML, fit for element content and quoted attribute values alike.
void writehtml(OutputFile& out, std::string_view text) {
  // One pass over the input, so the "&" of a replacement is not escaped again: "a<b" gives
  // "a&lt;b".
  for (char c : text) {
    switch (c) {
      case '&': out.write("&amp;"); break;
      case '<': out.write("&lt;"); break;
      case '>': out.write("&gt;"); break;
      case '"': out.write("&quot;"); break;
      case '\'': out.write("&#39;"); break;
      default: out.put(c);
    }
  }
}

}  // namespace

void writepage(const std::string& path, const PageContent& content) {
  // Packed before the output is opened, so an exception here comes before PATH is touched.
  const std::string packed = packpagedata(content.document, content.labels ? &*content.labels : nullptr);
  OutputFile out(path);
  for (const PagePart& part : pageparts()) {
    out.write(part.text);
    switch (part.slot) {
      case PageSlot::kTitle: writehtml(out, content.title); break;
      case PageSlot::kName: writehtml(out, content.name); break;
      case PageSlot::kData: writepagedata(out, packed); break;
      case PageSlot::kNone: break;
    }
  }
  // Reached only once all parts are written; an exception above skips it.
  out.commit();
}

}  // namespace circlepack::view
