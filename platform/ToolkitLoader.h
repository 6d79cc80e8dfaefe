#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Toolkit.h"

namespace zopra::platform {

inline constexpr const char* kQtModuleName = "libzopra-qt.so";
// The module's entry point: a new toolkit, or nullptr when Qt cannot start.
using CreateToolkitFunction = Toolkit* (*)();
inline constexpr const char* kCreateToolkitSymbol = "zopra_create_qt_toolkit";

// Loads the Qt module from |folder|; nullptr with |error| set when it cannot.
std::unique_ptr<Toolkit> LoadQtToolkit(const std::string& folder, std::string& error);

// The toolkit of a running program, chosen the first time a window, a message
// or a dialog must be shown: Qt Widgets when there is a display and the
// module loads, the headless one otherwise. Until then nothing is loaded, so
// tag mode without a message never touches the windowing system.
class LazyToolkit : public Toolkit {
 public:
  // |err| writes a message without a window (standard error, in the program).
  using ErrorWriter = void (*)(std::string_view);
  LazyToolkit(std::string moduleFolder, bool hasDisplay, ErrorWriter err);
  ~LazyToolkit() override;
  bool LoadedAny() const { return real_ != nullptr; }
  Toolkit& Real();

  const char* Name() const override;
  bool Interactive() const override;
  void Show(Window& window) override { Real().Show(window); }
  void ShowModal(Window& window) override { Real().ShowModal(window); }
  void Close(Window& window) override;
  void Activate(Window& window) override;
  void Run(Window& main) override { Real().Run(main); }
  void DoEvents() override;
  MsgResult MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                       MsgIcon icon) override {
    return Real().MessageBox(text, title, buttons, icon);
  }
  void PopupMenu(Window& owner, MenuItem& menu, const Control* at) override {
    Real().PopupMenu(owner, menu, at);
  }
  std::string BrowseForFolder(Window& owner, const std::string& title) override {
    return Real().BrowseForFolder(owner, title);
  }
  std::string OpenFile(Window& owner, const OpenFileRequest& request) override {
    return Real().OpenFile(owner, request);
  }
  void Notify(const std::string& title, const std::string& text) override {
    Real().Notify(title, text);
  }

 private:
  std::string folder_;
  bool hasDisplay_;
  ErrorWriter err_;
  std::unique_ptr<Toolkit> real_;
};

}  // namespace zopra::platform
