#pragma once

#include <string>
#include <vector>

namespace zopra::dialogs {

// The rows of the Tips tab in order, trailing spaces included.
std::vector<std::string> TipRows();

}  // namespace zopra::dialogs
