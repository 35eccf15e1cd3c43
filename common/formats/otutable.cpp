/*
 * Writes a table of counts, OTUs by samples, either as tab-separated text with its zeros or as
 * BIOM JSON that lists only the counts there are. Both writers walk one flat list of counts in
 * which ends[row] is where a row's entries stop and the next row's start. They go through it once,
 * in order, so the entries must stand row by row. The JSON is put together piece by piece, which
 * makes the order of the writes the layout of the file.
 */
#include "circlepack/formats/otutable.h"

#include <cstdlib>
#include <ctime>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/formats/jsontext.h"
#include "circlepack/version.h"

namespace circlepack {

namespace {

// The BIOM file's date: SOURCE_DATE_EPOCH's time when it is set, else now.
std::string biomdate() {
  // With the variable unset or empty the present time stands; a bad value throws instead of
  // falling back to it.
  std::time_t when = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    std::size_t used = 0;
    std::optional<std::int64_t> seconds = leadingnumber<std::int64_t>(epoch, used);
    // The text must end where the number does, so "12x" is refused, as is a negative number.
    if (!seconds || epoch[used] != '\0' || *seconds < 0) {
      throw Error("SOURCE_DATE_EPOCH " + quotedinput(epoch) + " is not a whole number of seconds");
    }
    when = static_cast<std::time_t>(*seconds);
  }
  std::tm utc{};
  // UTC, so one SOURCE_DATE_EPOCH gives the same text in any time zone: 86400 becomes
  // 1970-01-02T00:00:00.
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

void jsonstring(TextSink& out, std::string_view text, std::string& scratch) {
  out.put('"');
  out.write(jsonstringbody(text, scratch));
  out.put('"');
}

// The metadata of a row of lineage LINEAGE.
void taxonomymetadata(TextSink& out, const Lineage& lineage, std::string& scratch) {
  out.write("{\"taxonomy\": [");
  for (std::size_t at = 0; at < lineage.size(); ++at) {
    if (at > 0) out.write(", ");
    // Rank and name are joined again as "g__NAME", then escaped as one JSON string.
    jsonstring(out, std::string(1, lineage[at].rank) + "__" + lineage[at].name, scratch);
  }
  out.write("]}");
}

// The "rows" or "columns" list: an entry for each of IDS, with the metadata
// of its lineage among LINEAGES, or null when there are none.
void biomentries(TextSink& out, const std::vector<std::string>& ids, const std::vector<Lineage>& lineages,
                 std::string& scratch) {
  // LINEAGES must be empty or have an entry for each id, since it is indexed by the id's place
  // unchecked.
  for (std::size_t at = 0; at < ids.size(); ++at) {
    out.write(at == 0 ? "\n\t\t{\"id\":" : ",\n\t\t{\"id\":");
    jsonstring(out, ids[at], scratch);
    out.write(", \"metadata\":");
    if (lineages.empty()) {
      out.write("null");
    } else {
      taxonomymetadata(out, lineages[at], scratch);
    }
    out.put('}');
  }
  // Ends with a comma, so another member of the object must follow: the columns after the rows,
  // the data after the columns.
  out.write("\n\t],\n");
}

}  // namespace

// "otu1;size=5" gives "otu1". Without a semicolon find gives npos, and the whole label is the id.
std::string_view otuid(std::string_view label) { return label.substr(0, label.find(';')); }

std::string otutablepath(const std::string& clusteredpath) { return clusteredpath + ".otutab.tsv"; }

std::string biompath(const std::string& clusteredpath) { return clusteredpath + ".biom"; }

void writeotutable(TextSink& out, const OtuCounts& counts) {
  out.write("#OTU ID");
  for (const std::string& sample : counts.samples) {
    out.put('\t');
    out.write(sample);
  }
  out.put('\n');
  std::size_t first = 0;
  for (std::size_t row = 0; row < counts.ids.size(); ++row) {
    out.write(counts.ids[row]);
    std::size_t at = first;
    for (std::uint32_t sample = 0; sample < counts.samples.size(); ++sample) {
      out.put('\t');
      // AT moves on only when its entry's sample is reached, so a row's entries must be in
      // ascending sample order; one out of order would stop the walk and leave zeros to the row's
      // end. With three samples, a lone count of 4 for sample 1 gives 0, 4, 0.
      bool counted = at < counts.ends[row] && counts.counts[at].sample == sample;
      out.writenumber(counted ? counts.counts[at++].count : 0);
    }
    out.put('\n');
    first = counts.ends[row];
  }
}

void writebiom(TextSink& out, const OtuCounts& counts, std::string_view id) {
  std::string scratch;
  out.write("{\n\t\"id\":");
  jsonstring(out, id, scratch);
  out.write(
      ",\n\t\"format\": \"Biological Observation Matrix 1.0.0\",\n"
      "\t\"format_url\": \"http://biom-format.org\",\n"
      "\t\"type\": \"OTU table\",\n"
      "\t\"generated_by\": \"circlepack ");
  out.write(kVersion);
  out.write("\",\n\t\"date\": \"");
  out.write(biomdate());
  out.write(
      "\",\n\t\"matrix_type\": \"sparse\",\n"
      "\t\"matrix_element_type\": \"int\",\n"
      "\t\"shape\": [");
  // The shape is rows, then columns, in the order of the first two numbers of a data entry.
  out.writenumber(static_cast<std::int64_t>(counts.ids.size()));
  out.put(',');
  out.writenumber(static_cast<std::int64_t>(counts.samples.size()));
  out.write("],\n\t\"rows\":[");
  biomentries(out, counts.ids, counts.lineages, scratch);
  out.write("\t\"columns\":[");
  // Samples have no lineages, so their metadata is null.
  biomentries(out, counts.samples, {}, scratch);
  out.write("\t\"data\": [");
  // Runs on over all rows and never restarts, so 0 marks the first entry of the whole list even
  // when the first rows are empty; the comma depends on it.
  std::size_t at = 0;
  for (std::size_t row = 0; row < counts.ids.size(); ++row) {
    for (; at < counts.ends[row]; ++at) {
      out.write(at == 0 ? "\n\t\t[" : ",\n\t\t[");
      // Row, column and count, with places from 0: a count of 7 for the second OTU in the third
      // sample is [1,2,7].
      out.writenumber(static_cast<std::int64_t>(row));
      out.put(',');
      out.writenumber(counts.counts[at].sample);
      out.put(',');
      out.writenumber(counts.counts[at].count);
      out.put(']');
    }
  }
  out.write("\n\t]\n}\n");
}

}  // namespace circlepack
