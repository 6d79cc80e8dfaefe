#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Toolkit.h"

namespace zopra::platform {
class Window;
}

namespace zopra::dialogs {

// Reads a filter list of the form "description" NUL "pattern" NUL ... NUL NUL
// into its pairs. The list ends at the first empty part or at the end of the
// text; a description without a pattern is dropped.
std::vector<platform::FileFilter> ParseFilter(const std::string& filter);

// Shows the open-file dialog titled "Open" over |owner|, its first filter
// selected, starting in |initDir|: |homeDir| when omitted, the dialog's own
// choice when empty. Returns the chosen file's full path, or "" when the user
// cancelled, the dialog failed or the path would not fit its 254 characters.
std::string OpenFilename(platform::Toolkit& kit, platform::Window& owner, const std::string& filter,
                         const std::optional<std::string>& initDir, const std::string& homeDir);

}  // namespace zopra::dialogs
