// The data of circlepack-view's page: what the picture needs of the document,
// and the labels when there are any, packed so that each member's sequence
// stands once, compressed, and written as base64 text, which can stand inside
// an element of the page as it is. The page unpacks it with the browser's own
// DecompressionStream ("deflate").
//
// The packed data is a JSON text, a NUL byte, then the bases of the members
// whose name is made of A, C, G and T alone, two bits a base (A 0, C 1, G 2,
// T 3, the first base in the lowest bits), each member's beginning a byte of
// its own. The JSON text:
//
//   {"circles": [NAME, ...],        each circle's name, in the document's order
//    "members": [COUNT, ...],       each circle's number of members
//    "names": [LENGTH or NAME, ...], each member's: the length of its packed
//                                   bases, or else its name as a JSON string
//    "sizes": [SIZE, ...],          each member's size, as the document has it
//    "leaves": [[MEMBER, NAME, SIZE, ...], ...],
//                                   the members (by index) whose leaves are not
//                                   the one leaf that repeats them: their leaves
//    "centroids": [LABEL, ...],     with labels only: each circle's centroid
//    "labels": [LABEL, ...],        and each member's label
//    "samples": [NAME, ...],        with samples only: their names, in byte order
//    "sampled": [COUNT, ...],       each member's number of samples with reads
//    "sampleat": [SAMPLE, ...],     those samples (by index), member after member
//    "samplereads": [READS, ...],   and the member's reads in each
//    "lineages": [[RANK, NAME, CONFIDENCE, ...], ...],
//                                   with lineages only: the distinct lineages,
//                                   each rank's letter, name and confidence
//                                   (null when not known), top down
//    "circlelineages": [LINEAGE, ...], each circle's centroid's (by index)
//    "memberlineages": [LINEAGE, ...]} and each member's
#pragma once

#include <string>

#include "circlepack/io/textsink.h"
#include "viewdocument.h"
#include "viewlabels.h"

namespace circlepack::view {

// The packed data of DOCUMENT (as checked by readdocument), with LABELS
// (of the same document) unless there are none.
std::string packpagedata(const ViewDocument& document, const DocumentLabels* labels);

// Writes PACKED compressed, as base64 text.
void writepagedata(TextSink& out, const std::string& packed);

}  // namespace circlepack::view
