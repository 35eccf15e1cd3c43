# Writes the header of the version (OUTPUT) from the project's version
# (VERSION) and, when the sources (SOURCE) are a git checkout, `git describe`:
# run at every build, it rewrites the header only when its text changes, so
# that only what includes it is compiled again.
set(description "")
find_program(git git)
if(git)
  execute_process(COMMAND ${git} -C ${SOURCE} describe --tags --always --dirty
                  OUTPUT_VARIABLE description OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(description "")
  endif()
endif()
set(text "// Made by common/version.cmake at build time: not to be edited.
#pragma once

namespace circlepack {

inline constexpr const char* kVersion = \"${VERSION}\";
// `git describe` of the sources; empty when they are no git checkout.
inline constexpr const char* kGitDescription = \"${description}\";

}  // namespace circlepack
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
