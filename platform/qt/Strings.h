#pragma once

#include <QString>
#include <string>

namespace zopra::platform::qt {

// The model's UTF-8 text as Qt shows it; bytes that are not UTF-8 become
// replacement marks.
inline QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace zopra::platform::qt
