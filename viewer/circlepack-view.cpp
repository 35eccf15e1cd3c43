// circlepack-view: writes a JSON document as one self-contained web page that
// draws it as zoomable nested circles.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "circlepack/bytesource.h"
#include "circlepack/error.h"
#include "circlepack/options.h"
#include "circlepack/program.h"
#include "viewdocument.h"
#include "viewpage.h"

namespace {

// Settles the paths and title from the command line, reads the whole document, then writes the
// page from it. The struct carries those choices from parsearguments to main. checkdistinct has to
// run before writepage, and the page's path is printed only after writepage has returned.
struct ViewParameters {
  std::string documentpath;
  std::string pagepath;
  // Unset when the option is not given, and only then does the file name stand in; a title given
  // as empty text would stay empty.
  std::optional<std::string> title;
};

std::optional<ViewParameters> parsearguments(int argc, char** argv) {
  ViewParameters parameters;
  const circlepack::CommandLine line{
      .program = "circlepack-view",
      .operands = "DOCUMENT.json [PAGE.html]",
      .about =
          "Writes PAGE.html (by default DOCUMENT.json.html): one web page that holds\n"
          "the document and everything needed to draw it, to open offline or share.\n"
          "It draws the circles and their members as nested circles whose areas follow\n"
          "the members' abundances. Click a circle to zoom in; click outside it or press\n"
          "Esc to zoom out. Search finds a circle number or a sequence; colour by depth\n"
          "or by size; download the view as PNG or SVG. DOCUMENT.json may be - for\n"
          "standard input, when PAGE.html is given. Prints the page's path once it is\n"
          "written.",
      .options = {{"title", "TEXT", "the page's title (by default the document's file name)",
                   [&](std::string_view value) { parameters.title = value; }}},
      .place = circlepack::OptionPlace::kAnywhere};
  std::optional<std::vector<std::string>> files = line.parse(argc, argv);
  if (!files) return std::nullopt;
  // Relies on usageerror not returning: with no files, the next line would index an empty vector.
  if (files->empty() || files->size() > 2) line.usageerror(files->empty() ? "" : "too many files");
  parameters.documentpath = (*files)[0];
  if (files->size() == 2) {
    parameters.pagepath = (*files)[1];
  } else if (parameters.documentpath == "-") {
    line.usageerror("a document on standard input (-) needs PAGE.html");
  } else {
    // Appended, not swapped for the old ending: run7.json gives run7.json.html.
    parameters.pagepath = parameters.documentpath + ".html";
  }
  return parameters;
}

// Writing the page over its own document would lose the document.
void checkdistinct(const ViewParameters& parameters) {
  std::error_code error;
  // Compares the files, not the spelling of their paths, so a.json matches ./a.json or a hard link
  // to it. A page that does not exist yet sets the error code and gives false, which lets the run
  // go on.
  if (std::filesystem::equivalent(circlepack::systempath(parameters.documentpath), parameters.pagepath, error)) {
    throw circlepack::fileerror(parameters.pagepath, "is the document itself; give the page another path");
  }
}

// The document's file name, for the title: "standard input" for "-".
std::string filename(const std::string& path) {
  return std::filesystem::path(circlepack::inputname(path)).filename().string();
}

// "run7.txt.json" for the downloads' names is "run7.txt".
std::string documentname(const std::string& path) {
  std::string name = filename(path);
  // The length test keeps a file called just .json from ending up with an empty name.
  if (name.ends_with(".json") && name.size() > 5) name.resize(name.size() - 5);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram("circlepack-view", [&] {
    std::optional<ViewParameters> parameters = parsearguments(argc, argv);
    if (!parameters) return;
    checkdistinct(*parameters);
    circlepack::view::PageContent content;
    content.document = circlepack::view::readdocument(parameters->documentpath);
    // The title keeps the ending that the name drops: data/run7.json gives run7.json here and run7
    // below.
    content.title = parameters->title.value_or(filename(parameters->documentpath));
    content.name = documentname(parameters->documentpath);
    circlepack::view::writepage(parameters->pagepath, content);
    circlepack::print(parameters->pagepath + "\n");
  });
}
