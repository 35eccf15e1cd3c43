// The page of circlepack-view as built from viewer/page at build time: fixed
// texts, each followed by a slot that the program fills for the document.
#pragma once

#include <span>
#include <string_view>

namespace circlepack::view {

enum class PageSlot {
  kNone,   // the last part
  kTitle,  // the page title, as HTML text
  kName,   // the document's name (for the downloads' file names), as HTML text
  kData,   // the document's data, as base64 text (see pagedata.h)
};

struct PagePart {
  std::string_view text;
  PageSlot slot;
};

std::span<const PagePart> pageparts();

}  // namespace circlepack::view
