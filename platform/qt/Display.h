#pragma once

#include <string>

class QWidget;

namespace zopra::platform::qt {

// The platform plug-in Qt is to start with ("xcb", "offscreen", ...), or ""
// when none of the wanted ones can reach a display. Qt itself would abort
// the process in that case, so this is asked before the application exists.
std::string ChoosePlatform();

// Keeps a top-level window out of the taskbar and the pager. Call it before
// the window is shown; it does nothing off X11.
void KeepOffTaskbar(QWidget& window);

}  // namespace zopra::platform::qt
