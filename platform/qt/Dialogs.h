#pragma once

#include <string>

#include "platform/Toolkit.h"

class QWidget;

namespace zopra::platform::qt {

// The system dialogs, each modal over |owner| (which may be nullptr).
MsgResult ShowMessage(QWidget* owner, const std::string& text, const std::string& title,
                      MsgButtons buttons, MsgIcon icon);
std::string PickFolder(QWidget* owner, const std::string& title);
std::string PickFile(QWidget* owner, const OpenFileRequest& request);

}  // namespace zopra::platform::qt
