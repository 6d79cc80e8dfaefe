/*
 * Keeps the state of windows and menus apart from the toolkit that draws them. A window goes from
 * loaded to shown and back: Show and ShowModal load it first, and UnloadWindow asks Unload before
 * it takes the window off the screen through the toolkit. Changes to caption, state, size or
 * status text are passed to the observer, if one is set. The toolkit is held by reference and must
 * outlive the window.
 */
#include "platform/Window.h"

#include <algorithm>

#include "platform/Toolkit.h"

namespace zopra::platform {

// Entries are held by pointer, so the returned reference stays good when later additions make the
// vector grow.
MenuItem& MenuItem::Add(std::string name, std::string caption) {
  items_.push_back(std::make_unique<MenuItem>(std::move(name), std::move(caption)));
  return *items_.back();
}

// Searches depth first: an entry's own submenu comes before its next sibling, and the first match
// wins.
MenuItem* MenuItem::Find(const std::string& name) {
  for (auto& item : items_) {
    if (item->Name() == name) return item.get();
    if (auto* found = item->Find(name)) return found;
  }
  return nullptr;
}

// The initial client size also serves as the minimum for SetClientSize.
Window::Window(Toolkit& toolkit, std::string name, std::string caption, int clientWidth,
               int clientHeight, WindowStyle style)
    : toolkit_(toolkit),
      name_(std::move(name)),
      caption_(std::move(caption)),
      width_(clientWidth),
      height_(clientHeight),
      minWidth_(clientWidth),
      minHeight_(clientHeight),
      style_(std::move(style)) {}

// Only takes the window off the screen; the Unload step, which could cancel, is not run here.
Window::~Window() {
  if (shown_) toolkit_.Close(*this);
}

void Window::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  if (observer_ != nullptr) observer_->WindowChanged(*this);
}

void Window::SetState(WindowState state) {
  if (state_ == state) return;
  state_ = state;
  if (observer_ != nullptr) observer_->WindowChanged(*this);
}

void Window::SetClientSize(int width, int height) {
  if (!Sizable()) return;
  width = std::max(width, minWidth_);
  height = std::max(height, minHeight_);
  // Compared after clamping, so a request below the minimum causes no notification when the window
  // is already that small.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  if (observer_ != nullptr) observer_->WindowChanged(*this);
  Resize();
}

void Window::SetStatusText(std::string text) {
  if (status_ == text) return;
  status_ = std::move(text);
  if (observer_ != nullptr) observer_->WindowChanged(*this);
}

Control* Window::Find(const std::string& name) const {
  for (auto* control : controls_) {
    if (control->Name() == name) return control;
  }
  return nullptr;
}

Button* Window::DefaultButton() const {
  for (auto* control : controls_) {
    if (control->Kind() == ControlKind::Button) {
      auto* button = static_cast<Button*>(control);
      if (button->Default()) return button;
    }
  }
  return nullptr;
}

MenuItem& Window::AddMenu(std::string name, std::string caption) {
  menus_.push_back(std::make_unique<MenuItem>(std::move(name), std::move(caption)));
  return *menus_.back();
}

MenuItem* Window::FindMenu(const std::string& name) const {
  for (const auto& menu : menus_) {
    if (menu->Name() == name) return menu.get();
    if (auto* found = menu->Find(name)) return found;
  }
  return nullptr;
}

void Window::Unregister(Control* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void Window::LoadWindow() {
  if (loaded_) return;
  // Set before Load runs, so a Load that shows its own window does not start loading again.
  loaded_ = true;
  Load();
}

void Window::UnloadWindow() {
  if (!loaded_ && !shown_) return;
  int cancel = 0;
  Unload(cancel);
  // A nonzero |cancel| leaves the window loaded and on screen.
  if (cancel != 0) return;
  loaded_ = false;
  if (shown_) {
    // Cleared before Close, so an unload requested from within that call returns at once.
    shown_ = false;
    toolkit_.Close(*this);
  }
}

void Window::Show() {
  LoadWindow();
  if (!loaded_ || shown_) return;  // unloaded by its own load step, or on screen already
  toolkit_.Show(*this);
  shown_ = true;
}

void Window::Activate() {
  SetState(WindowState::Normal);
  Show();
  if (shown_) toolkit_.Activate(*this);
}

void Window::ShowModal() {
  LoadWindow();
  if (!loaded_) return;
  // Set before the call because ShowModal blocks: UnloadWindow calls Close, which ends the modal
  // loop, only for a window marked as shown.
  shown_ = true;
  toolkit_.ShowModal(*this);
  shown_ = false;
}

}  // namespace zopra::platform
