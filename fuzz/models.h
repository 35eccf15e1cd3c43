// Models of the input formats, written from circlepack-formats(5), which
// the harnesses compare the readers with. Each gives what a reader must
// return, or the line of the first fault in the input (0: none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace circlepack::fuzz {

// Whether TEXT begins as a compressed file does (gzip, bzip2, xz, zstd), which
// the readers read decompressed. The other models are of the plain formats:
// their harnesses pass such inputs over, and the harness compressed takes them.
bool compressedlike(std::string_view text);

// What the picture needs of a JSON document of the document's shape
// (circlepack-formats(5)): the names below the root, the sizes of members and
// leaves, and the children down to the leaves, in their order; no other key.
nlohmann::json documentpicture(const nlohmann::json& document);

// FASTA: a header line begins with ">" and its first word names the entry;
// the sequence is every line up to the next header, joined, with all white
// space removed; blank lines are passed over; other text before the first
// header is a fault. FASTQ, when the text begins with "@": a record is a
// header line ("@" and its first word naming it), sequence lines (white space
// removed) up to a line that begins with "+" (and holds nothing else, or the
// header line again), then lines up to as many characters (white space
// aside) as the sequence has bases; blank lines between records passed over.
// A fault: a record that does not begin with "@" (at that line), one without
// its "+" line (at its header), a "+" line with other text (at that line), a
// quality shorter or longer than the sequence (at its header).
struct FastaEntry {
  std::string header;
  std::string sequence;
  std::size_t line;  // of the header
};
struct FastaModel {
  std::vector<FastaEntry> entries;
  std::size_t errorline = 0;
};
// FASTA, or FASTQ when TEXT begins with "@".
FastaModel fastamodel(std::string_view text);

// What the builder keeps of the entries: under each label (the header's word
// without ">"), the last entry's abundance and sequence (a, c, g and t in upper
// case), for the entries above COUNTLIMIT and above 0. A fault: an abundance
// outside the signed 32-bit range, or a kept entry without a sequence.
struct KeptEntry {
  std::int32_t abundance;
  std::string sequence;
};
struct KeptModel {
  std::map<std::string, KeptEntry> entries;
  std::size_t errorline = 0;
};
KeptModel keptmodel(const std::vector<FastaEntry>& entries, std::int32_t countlimit);

// The UC table: leading lines that begin with "#" passed over; a "\r" before
// the line end ignored; blank lines passed over; fields split at tabs. Of
// each C and H record, field 2 (a whole number in the signed 64-bit range)
// and the first word of field 9, but for a label that holds an abundance
// which COUNTLIMIT drops; and the same of every C record, the centroid of its
// cluster. A fault: a first record that is no S, H, C or N record with 9
// fields or more (or a FASTA or FASTQ header), a C or H record with fewer
// than 9 fields, or whose cluster number is no number.
struct UcRecord {
  std::int64_t cluster;
  std::string label;
};
struct UcModel {
  std::vector<UcRecord> records;
  std::vector<UcRecord> centroids;
  std::size_t errorline = 0;
};
UcModel ucmodel(std::string_view text, std::int32_t countlimit);

}  // namespace circlepack::fuzz
