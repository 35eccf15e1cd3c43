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
  const char* reason = std::strerror(errno);
  std::string text(what);
  text += ": ";
  text += reason;
  return fileerror(path, text);
}

}  // namespace circlepack
