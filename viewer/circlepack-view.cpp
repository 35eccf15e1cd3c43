// circlepack-view: writes a JSON document as one self-contained web page that
// draws it as zoomable nested circles.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/io/bytesource.h"
#include "circlepack/io/outputpaths.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"
#include "viewdocument.h"
#include "viewlabels.h"
#include "viewpage.h"

namespace {

// Turns the command line into a ViewParameters, then has run build one page from it. The document
// is read before the labels, because the labels reader is handed the document, and both go into a
// PageContent with the title and the download name before the page is written. The page path is
// checked against the inputs ahead of any reading or writing. Warnings and the page's path come
// only after writepage has returned, so an exception on the way leaves them out.
constexpr const char* kProgram = "circlepack-view";

// What one run needs. Both optionals stay empty unless their option is given, so an option given
// with empty text still counts as given.
struct ViewParameters {
  std::string documentpath;
  std::string pagepath;
  std::optional<std::string> title;
  std::optional<std::string> labelspath;  // none: the labels file beside the clustered file, if there is one
};

std::optional<ViewParameters> parsearguments(int argc, char** argv) {
  // Declared ahead of the command line description because the option callbacks hold a reference
  // to it and fill it while parse runs.
  ViewParameters parameters;
  const circlepack::CommandLine line{
      .program = kProgram,
      .operands = "DOCUMENT.json [PAGE.html]",
      .about =
          "Writes PAGE.html (by default DOCUMENT.json.html): one web page that holds\n"
          "the document and everything needed to draw it, to open offline or share.\n"
          "It draws the circles and their members as nested circles whose areas follow\n"
          "the members' abundances, named by the labels of your own sequences when the\n"
          "labels file of circlepack-uc or circlepack-fasta stands beside the clustered\n"
          "file (X.json: X.labels.tsv). Click or scroll to zoom, drag to pan; search by\n"
          "label, sequence or circle number; the circles listed by reads; download the\n"
          "view as PNG or SVG. When the labels file gives the members' reads in each\n"
          "sample, show one sample or compare two; when it gives lineages, the circles\n"
          "are named, coloured and grouped by their taxa. DOCUMENT.json may be - for\n"
          "standard input, when PAGE.html is given. Prints the page's path once it is\n"
          "written.",
      .options = {{"title", "TEXT", "the page's title (by default the document's file name)",
                   [&](std::string_view value) { parameters.title = value; }},
                  {"labels", "FILE", "the labels file (by default X.labels.tsv beside X.json)",
                   [&](std::string_view value) { parameters.labelspath = value; }}},
      .place = circlepack::OptionPlace::kAnywhere,
      .withoutarguments = circlepack::WithoutArguments::kUsage};
  std::optional<std::vector<std::string>> files = line.parse(argc, argv);
  // With no operands to work on, the empty result makes main skip run.
  if (!files) return std::nullopt;
  // Indexing without a check relies on parse accepting one or two operands only, as the operands
  // text describes.
  parameters.documentpath = (*files)[0];
  if (files->size() == 2) {
    parameters.pagepath = (*files)[1];
  } else if (parameters.documentpath == "-") {
    // pagepath is still empty on this branch, so going on to run depends on usageerror not
    // returning.
    line.usageerror("a document on standard input (-) needs PAGE.html");
  } else {
    // The ending is added, not swapped: data/run7.json gives data/run7.json.html.
    parameters.pagepath = parameters.documentpath + ".html";
  }
  return parameters;
}

// The document's file name, for the title: "standard input" for "-".
std::string filename(const std::string& path) {
  return std::filesystem::path(circlepack::inputname(path)).filename().string();
}

// "run7.txt.json" for the downloads' names is "run7.txt".
std::string documentname(const std::string& path) {
  std::string name = filename(path);
  // The size test keeps a file called just ".json" from ending up with an empty name. The match is
  // case-sensitive, so run7.JSON stays whole.
  if (name.ends_with(".json") && name.size() > 5) name.resize(name.size() - 5);
  return name;
}

// What a run without a labels file says: the members are shown as the
// document names them, by their sequences. BESIDE: where the labels file was
// looked for.
std::string nolabelsnote(const std::string& documentpath, const std::optional<std::string>& beside) {
  // Called only when no labels file is in use, so a BESIDE with a value is a path where none was
  // found.
  const std::string missing = beside ? "no labels file " + *beside + " beside the document"
                                     : "no labels file for " + circlepack::inputname(documentpath) +
                                           " (--labels gives one)";
  return missing + ": members are shown by their sequences";
}

// Whether a browser takes a file of this name for a web page.
bool ispagename(std::string name) {
  // Works on the by-value copy, so PAGE.HTM passes too. The lambda takes unsigned char because
  // tolower is undefined for negative char values.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.ends_with(".html") || name.ends_with(".htm");
}

void run(const ViewParameters& parameters) {
  const std::optional<std::string> beside = circlepack::view::besidelabels(parameters.documentpath);
  std::optional<std::string> labelspath = parameters.labelspath;
  std::error_code error;
  // A path given with --labels wins and is not tested here. The error_code form of exists returns
  // false instead of throwing, so a place that cannot be examined counts as having no labels file.
  if (!labelspath && beside && std::filesystem::exists(*beside, error)) labelspath = beside;
  // Writing the page over one of its inputs would lose it.
  std::vector<circlepack::NamedInput> inputs = {{parameters.documentpath, "the document itself"}};
  if (labelspath) inputs.push_back({*labelspath, "the labels file itself"});
  circlepack::checkoutputisnoinput(parameters.pagepath, inputs, "give the page another path");
  circlepack::view::PageContent content;
  content.document = circlepack::view::readdocument(parameters.documentpath);
  if (labelspath) {
    content.labels = circlepack::view::readlabels(*labelspath, content.document,
                                                  circlepack::inputname(parameters.documentpath));
  }
  // For data/run7.json without --title the title is run7.json, while the name below is run7;
  // --title leaves that name unchanged.
  content.title = parameters.title.value_or(filename(parameters.documentpath));
  content.name = documentname(parameters.documentpath);
  circlepack::view::writepage(parameters.pagepath, content);
  if (!labelspath) circlepack::warn(nolabelsnote(parameters.documentpath, beside));
  if (!ispagename(parameters.pagepath)) {
    circlepack::warn(parameters.pagepath + ": does not end in .html: a browser may show the page as text");
  }
  circlepack::print(parameters.pagepath + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram(kProgram, [&] {
    if (std::optional<ViewParameters> parameters = parsearguments(argc, argv)) run(*parameters);
  });
}
