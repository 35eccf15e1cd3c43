// The option that tells where a FASTA file's names carry their abundances,
// one for every program that reads them.
#pragma once

#include "circlepack/formats/abundance.h"
#include "circlepack/program/options.h"

namespace circlepack {

// --abundance underscore|size|none, which fills CHOICE and marks it chosen; a
// value of another kind is a usage error.
Option abundanceoption(AbundanceChoice& choice);

}  // namespace circlepack
