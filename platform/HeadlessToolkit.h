#pragma once

#include <functional>
#include <string_view>

#include "platform/Toolkit.h"

namespace zopra::platform {

// For a process without a display: messages go to standard error, dialogs
// take their default answer and nothing waits for a user.
class HeadlessToolkit : public Toolkit {
 public:
  // |err| receives each message as one line of text.
  using ErrorWriter = std::function<void(std::string_view)>;
  explicit HeadlessToolkit(ErrorWriter err);
  const char* Name() const override { return "headless"; }
  bool Interactive() const override { return false; }
  void Show(Window& window) override;
  void ShowModal(Window& window) override;
  void Close(Window& window) override;
  void Activate(Window&) override {}
  void Run(Window& main) override;
  void DoEvents() override {}
  MsgResult MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                       MsgIcon icon) override;
  void PopupMenu(Window& owner, MenuItem& menu, const Control* at) override;
  std::string BrowseForFolder(Window& owner, const std::string& title) override;
  std::string OpenFile(Window& owner, const OpenFileRequest& request) override;
  void Notify(const std::string&, const std::string&) override {}

  // What every non-interactive toolkit does with a modal window: its timers
  // tick, else its default button is pressed, else it is unloaded.
  static void AnswerModal(Window& window);

 private:
  ErrorWriter err_;
};

}  // namespace zopra::platform
