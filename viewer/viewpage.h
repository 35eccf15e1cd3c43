// Writing the page of circlepack-view: the built page with the title, the
// document's name and the document's data (see pagedata.h) filled in.
#pragma once

#include <optional>
#include <string>

#include "viewdocument.h"
#include "viewlabels.h"

namespace circlepack::view {

// Exempt from bugprone-exception-escape, as ViewDocument is.
struct PageContent {                     // NOLINT(bugprone-exception-escape)
  std::string title;                     // shown as the page's title and heading
  std::string name;                      // the downloads are called NAME.png and NAME.svg
  ViewDocument document;                 // as read by readdocument
  std::optional<DocumentLabels> labels;  // of the document's circles and members, if there are any
};

// Writes the page at PATH as one whole file (an earlier file there stays as it
// was when writing fails); an Error naming PATH when it cannot be written.
void writepage(const std::string& path, const PageContent& content);

}  // namespace circlepack::view
