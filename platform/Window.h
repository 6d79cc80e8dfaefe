#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/Event.h"

namespace zopra::platform {

class Toolkit;
class Window;

class MenuItem {
 public:
  MenuItem(std::string name, std::string caption)
      : name_(std::move(name)), caption_(std::move(caption)) {}
  const std::string& Name() const { return name_; }
  const std::string& Caption() const { return caption_; }
  bool Separator() const { return caption_ == "-"; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  MenuItem& Add(std::string name, std::string caption);
  // Entries can change while the window is shown: a menu of the menu bar
  // runs its Click as it opens, and a view shows the entries it then has.
  void Clear() { items_.clear(); }
  const std::vector<std::unique_ptr<MenuItem>>& Items() const { return items_; }
  MenuItem* Find(const std::string& name);
  void PerformClick() { Click(); }
  Event<> Click;

 private:
  std::string name_;
  std::string caption_;
  bool visible_ = true;
  std::vector<std::unique_ptr<MenuItem>> items_;
};

// Key codes of a window's KeyDown: a letter or a digit is its upper-case
// character; a key without a code here comes as 0.
namespace keys {
inline constexpr int kTab = 9;
inline constexpr int kReturn = 13;
inline constexpr int kShift = 16;
inline constexpr int kControl = 17;
inline constexpr int kAlt = 18;
inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
inline constexpr int kMeta = 91;
inline constexpr int kMenu = 93;
inline constexpr int kF1 = 112;  // F2 to F12 follow
// A key that only changes what the others do.
inline constexpr bool IsModifier(int code) {
  return code == kShift || code == kControl || code == kAlt || code == kMeta;
}
}  // namespace keys

// Sizable: the user may make the window larger than its made size, never
// smaller, and maximise it.
enum class Border { FixedSingle, FixedDialog, Sizable, None };
enum class WindowState { Normal, Minimized, Maximized };

struct WindowStyle {
  Border border = Border::FixedDialog;
  bool minButton = false;
  bool maxButton = false;
  bool controlBox = true;
  bool showInTaskbar = false;
  bool centered = true;
  bool activate = true;    // shown, a normal window takes the focus
  bool statusLine = false;  // a status line under the client area
  std::string backColor;   // empty: the toolkit's own
  std::string background;  // picture resource drawn under the controls
  std::string icon = "icon";

  // A program's main window: single fixed border, a minimise button, a
  // taskbar entry, placed by the window system.
  static WindowStyle MainWindow() {
    WindowStyle style;
    style.border = Border::FixedSingle;
    style.minButton = true;
    style.showInTaskbar = true;
    style.centered = false;
    return style;
  }
  // A main window the user can make larger and maximise.
  static WindowStyle SizableWindow() {
    WindowStyle style = MainWindow();
    style.border = Border::Sizable;
    style.maxButton = true;
    return style;
  }
};

class WindowObserver {
 public:
  virtual ~WindowObserver() = default;
  virtual void WindowChanged(Window& window) = 0;
};

// A window model: caption, client size, style, controls, menus and the
// load and unload steps. Controls register themselves in creation order,
// which is also the tab order.
class Window {
 public:
  Window(Toolkit& toolkit, std::string name, std::string caption, int clientWidth, int clientHeight,
         WindowStyle style = {});
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Toolkit& Kit() const { return toolkit_; }
  const std::string& Name() const { return name_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  int ClientWidth() const { return width_; }
  int ClientHeight() const { return height_; }
  // The size the window was made with: the smallest a sizable one takes.
  int MinClientWidth() const { return minWidth_; }
  int MinClientHeight() const { return minHeight_; }
  bool Sizable() const { return style_.border == Border::Sizable; }
  // A new client size, by the user or from code; each side is kept at least
  // at its minimum. Runs Resize once when the size changes; a window that is
  // not sizable keeps its size.
  void SetClientSize(int width, int height);
  const WindowStyle& Style() const { return style_; }
  WindowState State() const { return state_; }
  void SetState(WindowState state);
  // A line under the client area saying what the last action did; "" for none.
  const std::string& StatusText() const { return status_; }
  void SetStatusText(std::string text);

  const std::vector<Control*>& Controls() const { return controls_; }
  Control* Find(const std::string& name) const;
  Button* DefaultButton() const;

  // Top-level menus in menu-bar order; a hidden one is a pop-up menu.
  MenuItem& AddMenu(std::string name, std::string caption);
  const std::vector<std::unique_ptr<MenuItem>>& Menus() const { return menus_; }
  MenuItem* FindMenu(const std::string& name) const;

  // What a toolkit without a screen reports of this window when it is shown.
  virtual std::string Message() const { return {}; }

  bool Loaded() const { return loaded_; }
  bool Shown() const { return shown_; }
  // Runs the Load event the first time only.
  void LoadWindow();
  // Runs Unload; unless it cancels, the window is gone from the screen.
  void UnloadWindow();
  // Shows the window modelessly, or modally (returning once it is unloaded).
  void Show();
  void ShowModal();
  // Shows the window if it is not, restores it when minimised and brings it
  // to the front with the focus.
  void Activate();

  Event<> Load;
  Event<int&> Unload;  // Cancel, 0 to let the unload go on
  // A key pressed that no control of the window took: KeyCode (keys::),
  // Shift (bits 1 Shift, 2 Ctrl, 4 Alt).
  Event<int, int> KeyDown;
  // A mouse button pressed over the window's own background or a label:
  // Button (1 left, 2 right, 4 middle), Shift, X, Y.
  Event<int, int, float, float> MouseDown;
  Event<> Resize;  // the client size changed

  // For toolkits.
  void Register(Control* control) { controls_.push_back(control); }
  void Unregister(Control* control);
  void SetShown(bool shown) { shown_ = shown; }
  void SetObserver(WindowObserver* observer) { observer_ = observer; }

 private:
  Toolkit& toolkit_;
  std::string name_;
  std::string caption_;
  int width_;
  int height_;
  int minWidth_;
  int minHeight_;
  WindowStyle style_;
  WindowState state_ = WindowState::Normal;
  std::string status_;
  std::vector<Control*> controls_;
  std::vector<std::unique_ptr<MenuItem>> menus_;
  bool loaded_ = false;
  bool shown_ = false;
  WindowObserver* observer_ = nullptr;
};

}  // namespace zopra::platform
