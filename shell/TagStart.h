#pragma once

#include <optional>

#include "platform/Host.h"

namespace zopra::shell {

// Tag mode without the main window, whose controls, menus and folder lists
// tag mode never shows: the start-up steps it needs (the settings read and
// the tool check), the tag, and the settings file written as the main
// window's unload writes it. Gives the exit status, or nullopt before doing
// anything when the start must go the main window's way: a tool is missing
// or the automatic-delete warning is due (both show a window), the argument
// text is refused (the main window opens), the settings file is refused, or
// a saved folder or the working folder is not one the folder lists would
// open as it is.
std::optional<int> RunTagModeWithoutWindow(platform::Host& host);

}  // namespace zopra::shell
