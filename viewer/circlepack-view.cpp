// circlepack-view: writes a JSON document as one self-contained web page that
// draws it as zoomable nested circles.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/error.h"
#include "circlepack/program.h"
#include "viewdocument.h"
#include "viewpage.h"

namespace {

constexpr const char* kUsage = "usage: circlepack-view [--title TEXT] DOCUMENT.json [PAGE.html]";

constexpr const char* kHelp =
    "usage: circlepack-view [--title TEXT] DOCUMENT.json [PAGE.html]\n"
    "\n"
    "Writes PAGE.html (by default DOCUMENT.json.html): one web page that holds\n"
    "the document and everything needed to draw it, to open offline or share.\n"
    "It draws the circles and their members as nested circles whose areas follow\n"
    "the members' abundances. Click a circle to zoom in; click outside it or press\n"
    "Esc to zoom out. Search finds a circle number or a sequence; colour by depth\n"
    "or by size; download the view as PNG or SVG.\n"
    "\n"
    "  --title TEXT  the page's title (by default the document's file name)\n"
    "  --help        print this help\n";

struct ViewParameters {
  std::string documentpath;
  std::string pagepath;
  std::string title;
  bool titlegiven = false;
  bool help = false;
};

circlepack::UsageError usage(const std::string& problem) {
  return circlepack::UsageError(problem.empty() ? kUsage : problem + "; " + kUsage);
}

ViewParameters parsearguments(int argc, char** argv) {
  ViewParameters parameters;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      parameters.help = true;
    } else if (options && argument == "--title") {
      if (i + 1 == argc) throw usage("--title needs a text");
      parameters.title = argv[++i];
      parameters.titlegiven = true;
    } else if (options && argument.starts_with("--title=")) {
      parameters.title = argument.substr(8);
      parameters.titlegiven = true;
    } else if (options && argument.size() > 1 && argument.starts_with('-')) {
      throw usage("unknown option " + std::string(argument));
    } else {
      files.emplace_back(argument);
    }
  }
  if (parameters.help) return parameters;
  if (files.empty() || files.size() > 2) throw usage(files.empty() ? "" : "too many files");
  parameters.documentpath = files[0];
  parameters.pagepath = files.size() == 2 ? files[1] : files[0] + ".html";
  return parameters;
}

// Writing the page over its own document would lose the document.
void checkdistinct(const ViewParameters& parameters) {
  std::error_code error;
  if (std::filesystem::equivalent(parameters.documentpath, parameters.pagepath, error)) {
    throw circlepack::fileerror(parameters.pagepath, "is the document itself; give the page another path");
  }
}

// "run7.txt.json" for the downloads' names is "run7.txt".
std::string documentname(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  if (name.ends_with(".json") && name.size() > 5) name.resize(name.size() - 5);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram("circlepack-view", [&] {
    ViewParameters parameters = parsearguments(argc, argv);
    if (parameters.help) {
      circlepack::print(kHelp);
      return;
    }
    checkdistinct(parameters);
    circlepack::view::PageContent content;
    content.document = circlepack::view::readdocument(parameters.documentpath);
    content.title = parameters.titlegiven ? parameters.title
                                          : std::filesystem::path(parameters.documentpath).filename().string();
    content.name = documentname(parameters.documentpath);
    circlepack::view::writepage(parameters.pagepath, content);
  });
}
