#pragma once

#include <string>

namespace zopra::dialogs {

// 1 for a missing encoder plus 2 for a missing decoder. A tool is missing when
// its path is blank or does not name an ordinary file (folders, FIFOs,
// devices and hidden files do not count). Both are always tested.
int MissingTools(const std::string& encoderPath, const std::string& decoderPath);

}  // namespace zopra::dialogs
