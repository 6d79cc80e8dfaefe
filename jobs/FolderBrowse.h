#pragma once

#include <string>

#include "platform/Toolkit.h"
#include "platform/Window.h"

namespace zopra::jobs {

// Asks the user for a destination folder, modal to |owner|. The chosen
// folder's full path: "/" for the root, no trailing '/' otherwise; "" when
// none was chosen or the path is longer than 254 characters.
std::string BrowseFolder(platform::Toolkit& toolkit, platform::Window& owner,
                         const std::string& title);

}  // namespace zopra::jobs
