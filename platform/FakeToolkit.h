#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Toolkit.h"

namespace zopra::platform {

// A scripted toolkit for tests. It records what the program shows, answers
// from queues the test fills, and runs a test's script when a window is shown
// modally; unscripted, a modal window gets the headless default answer.
class FakeToolkit : public Toolkit {
 public:
  struct Message {
    std::string text;
    std::string title;
    MsgButtons buttons;
    MsgIcon icon;
  };

  const char* Name() const override { return "fake"; }
  bool Interactive() const override { return interactive; }
  void Show(Window& window) override;
  void ShowModal(Window& window) override;
  void Close(Window& window) override;
  void Activate(Window& window) override;
  void Run(Window& main) override;
  void DoEvents() override {}
  MsgResult MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                       MsgIcon icon) override;
  void PopupMenu(Window& owner, MenuItem& menu, const Control* at) override;
  std::string BrowseForFolder(Window& owner, const std::string& title) override;
  std::string OpenFile(Window& owner, const OpenFileRequest& request) override;
  void Notify(const std::string& title, const std::string& text) override;

  bool interactive = true;
  // Every event in order: "show NAME", "modal NAME", "close NAME", "activate NAME",
  // "message TITLE", "popup MENU", "browse TITLE", "open TITLE", "notify TITLE".
  std::vector<std::string> log;
  std::vector<Message> messages;
  std::vector<Message> notifications;  // buttons and icon unused
  std::deque<MsgResult> answers;          // default: Ok
  std::deque<std::string> folders;        // BrowseForFolder answers; default ""
  std::deque<std::string> files;          // OpenFile answers; default ""
  std::vector<OpenFileRequest> fileRequests;
  std::deque<std::string> popupChoices;   // menu entry names to click; default none
  std::vector<std::string> popupPlaces;   // per pop-up: the control it opened at, "" the pointer
  // Runs in place of the default answer when a window of that name is shown
  // modally; it should unload the window.
  std::map<std::string, std::function<void(Window&)>> onModal;
  std::function<void(Window&)> onRun;     // default: unload the main window

  int Count(const std::string& entry) const;
};

}  // namespace zopra::platform
