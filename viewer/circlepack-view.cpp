// circlepack-view: writes a JSON document as one self-contained web page that
// draws it as zoomable nested circles.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/error.h"
#include "circlepack/program.h"
#include "viewdocument.h"
#include "viewlabels.h"
#include "viewpage.h"

namespace {

constexpr const char* kUsage = "usage: circlepack-view [--title TEXT] [--labels FILE] DOCUMENT.json [PAGE.html]";

constexpr const char* kHelp =
    "usage: circlepack-view [--title TEXT] [--labels FILE] DOCUMENT.json [PAGE.html]\n"
    "\n"
    "Writes PAGE.html (by default DOCUMENT.json.html): one web page that holds\n"
    "the document and everything needed to draw it, to open offline or share.\n"
    "It draws the circles and their members as nested circles whose areas follow\n"
    "the members' abundances, named by the labels of your own sequences when the\n"
    "labels file of circlepack-uc or circlepack-fasta stands beside the clustered\n"
    "file (X.json: X.labels.tsv). Click or scroll to zoom, drag to pan; search by\n"
    "label, sequence or circle number; the circles listed by reads; download the\n"
    "view as PNG or SVG.\n"
    "\n"
    "  --title TEXT    the page's title (by default the document's file name)\n"
    "  --labels FILE   the labels file to show (by default the one beside the clustered file)\n"
    "  --help          print this help\n";

struct ViewParameters {
  std::string documentpath;
  std::string pagepath;
  std::string title;
  std::string labelspath;  // empty: the labels file beside the clustered file, if there is one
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
    } else if (options && argument == "--labels") {
      if (i + 1 == argc) throw usage("--labels needs a file");
      parameters.labelspath = argv[++i];
    } else if (options && argument.starts_with("--labels=")) {
      parameters.labelspath = argument.substr(9);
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

// Writing the page over one of its inputs would lose it.
void checkdistinct(const std::string& pagepath, const std::string& input, const char* what) {
  std::error_code error;
  if (std::filesystem::equivalent(input, pagepath, error)) {
    throw circlepack::fileerror(pagepath, std::string("is the ") + what + " itself; give the page another path");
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
    std::optional<std::string> labelspath = parameters.labelspath.empty()
                                                ? circlepack::view::besidelabels(parameters.documentpath)
                                                : parameters.labelspath;
    checkdistinct(parameters.pagepath, parameters.documentpath, "document");
    if (labelspath) checkdistinct(parameters.pagepath, *labelspath, "labels file");
    circlepack::view::PageContent content;
    content.document = circlepack::view::readdocument(parameters.documentpath);
    if (labelspath) {
      content.labels = circlepack::view::readlabels(*labelspath, content.document, parameters.documentpath);
    }
    content.title = parameters.titlegiven ? parameters.title
                                          : std::filesystem::path(parameters.documentpath).filename().string();
    content.name = documentname(parameters.documentpath);
    circlepack::view::writepage(parameters.pagepath, content);
  });
}
