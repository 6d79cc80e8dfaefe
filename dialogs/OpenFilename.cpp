#include "dialogs/OpenFilename.h"

#include <algorithm>

#include "platform/Text.h"

namespace zopra::dialogs {
namespace {

constexpr int kMaxPathLength = 254;

// The part starting at |pos| up to the next NUL or the end; |pos| moves past it.
std::string NextPart(const std::string& text, std::size_t& pos) {
  const std::size_t end = std::min(text.find('\0', pos), text.size());
  std::string part = text.substr(pos, end - pos);
  pos = end < text.size() ? end + 1 : end;
  return part;
}

}  // namespace

std::vector<platform::FileFilter> ParseFilter(const std::string& filter) {
  std::vector<platform::FileFilter> filters;
  std::size_t pos = 0;
  while (pos < filter.size()) {
    std::string description = NextPart(filter, pos);
    if (description.empty()) break;
    std::string pattern = NextPart(filter, pos);
    if (pattern.empty()) break;
    filters.push_back({std::move(description), std::move(pattern)});
  }
  return filters;
}

std::string OpenFilename(platform::Toolkit& kit, platform::Window& owner, const std::string& filter,
                         const std::optional<std::string>& initDir, const std::string& homeDir) {
  platform::OpenFileRequest request;
  request.title = "Open";
  request.filters = ParseFilter(filter);
  request.initialDir = initDir.value_or(homeDir);
  request.maxPathLength = kMaxPathLength;
  std::string chosen = kit.OpenFile(owner, request);
  // A path longer than the room given makes the system dialog fail rather
  // than hand back a cut name that points elsewhere.
  if (platform::text::Length(chosen) > static_cast<std::size_t>(kMaxPathLength)) return {};
  return chosen;
}

}  // namespace zopra::dialogs
