#include "jobs/FolderBrowse.h"

#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::jobs {

namespace {
// What the settings and the jobs were made for; a longer path counts as no choice.
constexpr std::size_t kLongestPath = 254;
}  // namespace

std::string BrowseFolder(platform::Toolkit& toolkit, platform::Window& owner,
                         const std::string& title) {
  std::string folder;
  try {
    folder = toolkit.BrowseForFolder(owner, title);
  } catch (...) {
    // The picker runs with errors ignored: a failure is no choice.
    return {};
  }
  if (folder.empty()) return {};
  folder = platform::files::TrimSeparator(std::move(folder));
  if (platform::text::Length(folder) > kLongestPath) return {};
  return folder;
}

}  // namespace zopra::jobs
