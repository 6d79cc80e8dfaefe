#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zopra::platform {

class Window;
class MenuItem;
class Control;

enum class MsgIcon { None, Information, Exclamation };
// SetupCancel: OK is captioned "Setup...", for a message whose remedy is the
// setup dialog.
enum class MsgButtons { Ok, OkCancel, SetupCancel };
enum class MsgResult { Ok, Cancel };

struct FileFilter {
  std::string description;
  std::string pattern;  // "*.exe", "*.*"
};

struct OpenFileRequest {
  std::string title;
  std::vector<FileFilter> filters;  // the first one selected
  std::string initialDir;           // empty: the dialog's own choice
  int maxPathLength = 254;
};

// The windowing toolkit. Three implementations: Qt Widgets (a module loaded
// at run time), a headless one and a scripted fake for tests.
class Toolkit {
 public:
  virtual ~Toolkit() = default;
  virtual const char* Name() const = 0;
  // True when windows reach a screen; false when dialogs take their default answer.
  virtual bool Interactive() const = 0;

  // Called by Window::Show and Window::ShowModal after the window is loaded.
  virtual void Show(Window& window) = 0;
  // Returns once the window is unloaded.
  virtual void ShowModal(Window& window) = 0;
  // The window was unloaded: take it off the screen, end its modal loop.
  virtual void Close(Window& window) = 0;
  // A shown window comes to the front and takes the focus.
  virtual void Activate(Window& window) = 0;
  // Runs until |main| is unloaded.
  virtual void Run(Window& main) = 0;
  // Delivers the events that are waiting.
  virtual void DoEvents() = 0;

  virtual MsgResult MessageBox(const std::string& text, const std::string& title,
                               MsgButtons buttons, MsgIcon icon) = 0;
  // Shows |menu|'s entries at the pointer, or, when |at| is given, at that
  // list's current item (as a menu opened from the keyboard); a chosen
  // entry's Click runs before it returns.
  virtual void PopupMenu(Window& owner, MenuItem& menu, const Control* at) = 0;
  // An existing folder's full path, or "" when none was chosen.
  virtual std::string BrowseForFolder(Window& owner, const std::string& title) = 0;
  // An existing file's full path, or "" when none was chosen.
  virtual std::string OpenFile(Window& owner, const OpenFileRequest& request) = 0;
  // A desktop notification with |title| and |text|. It never waits; without a
  // notification service nothing is shown.
  virtual void Notify(const std::string& title, const std::string& text) = 0;
};

}  // namespace zopra::platform
