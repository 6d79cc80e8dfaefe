/*
 * Splits paths at a separator and fits text to a width by plain string work; only GetShortPath
 * asks the file system.
 */
#include "jobs/ZOPRAmodule1.h"

#include "platform/Text.h"

namespace zopra::jobs {

namespace text = platform::text;

std::string GetFolder(std::string_view path, char separator) {
  const auto at = path.rfind(separator);
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

std::string GetFilename(std::string_view path, char separator) {
  // The final character is never looked at; a separator there belongs to the name.
  if (path.size() < 2) return std::string(path);
  // The early return above also keeps size() - 1 from wrapping round on an empty path.
  const auto at = path.substr(0, path.size() - 1).rfind(separator);
  return at == std::string_view::npos ? std::string(path) : std::string(path.substr(at + 1));
}

std::string GetShortPath(const std::string& path) {
  return platform::files::Exists(path) ? path : std::string();
}

std::string FixLength(std::string_view value, int width) {
  // A negative width would turn into a huge std::size_t below, and the padding with it.
  if (width <= 0) return {};
  const auto wanted = static_cast<std::size_t>(width);
  const std::size_t length = text::Length(value);
  if (length > wanted) return text::Left(value, wanted);
  std::string result(value);
  result.append(wanted - length, ' ');
  return result;
}

}  // namespace zopra::jobs
