/*
 * Builds the option that turns its text value into an abundance rule. The parser holds a reference
 * to the caller's choice, which must therefore outlive the returned option.
 */
#include "circlepack/abundanceoption.h"

#include "circlepack/base/error.h"
#include "circlepack/program/program.h"

namespace circlepack {

Option abundanceoption(AbundanceChoice& choice) {
  return {"abundance", "underscore|size|none",
          "where the names carry abundances: underscore (default):\n"
          "\";size=N\", else the number after the first \"_\";\n"
          "size: \";size=N\" alone; none: every sequence counts 1",
          [&choice](std::string_view value) {
            if (value == "underscore") {
              choice.rule = AbundanceRule::kUnderscore;
            } else if (value == "size") {
              choice.rule = AbundanceRule::kSize;
            } else if (value == "none") {
              choice.rule = AbundanceRule::kNone;
            } else {
              throw UsageError("abundance must be underscore, size or none: " + quotedinput(value));
            }
            // A bad value has thrown by now, so this marks an accepted one, also when it names the
            // default.
            choice.chosen = true;
          }};
}

}  // namespace circlepack
