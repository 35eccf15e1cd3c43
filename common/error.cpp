/*
 * Builds Error values that begin with the file at fault, as "path: message" or "path:line:
 * message", and returns them for the caller to throw.
 */
#include "circlepack/error.h"

#include <cerrno>
#include <cstring>

namespace circlepack {

Error fileerror(std::string_view path, std::string_view message) {
  std::string text(path);
  text += ": ";
  text += message;
  return Error(text);
}

Error lineerror(std::string_view path, std::size_t line, std::string_view message) {
  std::string text(path);
  text += ':';
  text += std::to_string(line);
  text += ": ";
  text += message;
  return Error(text);
}

Error systemerror(std::string_view path, std::string_view what) {
  char buffer[256];
  // errno is read first, before the string work below can change it.
  const char* reason = ::strerror_r(errno, buffer, sizeof buffer);  // readers call this on many threads
  std::string text(what);
  text += ": ";
  text += reason;
  return fileerror(path, text);
}

}  // namespace circlepack
