# Run by CPack as it makes the package: the package's version is the one that
# the programs' --version prints first ("circlepack-list 0.1.0 (git DESCRIPTION)"),
# the project's with the sources' git description when they were built from a
# checkout, which becomes 0.1.0+git.DESCRIPTION (each character that a Debian
# version cannot hold a dot).
execute_process(COMMAND ${CPACK_CIRCLEPACK_VERSION_PROGRAM} --version
                OUTPUT_VARIABLE printed OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
string(REGEX REPLACE "\n.*" "" printed "${printed}")  # the first line
if(failed OR NOT printed MATCHES "^[^ ]+ ([^ ]+)( \\(git (.+)\\))?$")
  message(FATAL_ERROR "cannot tell the version: ${CPACK_CIRCLEPACK_VERSION_PROGRAM} --version printed \"${printed}\"")
endif()
set(CPACK_PACKAGE_VERSION ${CMAKE_MATCH_1})
if(CMAKE_MATCH_3)
  string(REGEX REPLACE "[^A-Za-z0-9.+~]" "." description "${CMAKE_MATCH_3}")
  string(APPEND CPACK_PACKAGE_VERSION "+git.${description}")
endif()
