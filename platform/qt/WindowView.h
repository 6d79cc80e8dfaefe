#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Window.h"
#include "platform/qt/ControlViews.h"

class QEventLoop;
class QLabel;
class QMenu;

namespace zopra::platform::qt {

// The client area: exactly the window model's client size, under the menu bar.
class ClientArea : public QWidget {
 public:
  ClientArea(QWidget* parent, const WindowStyle& style);
  // Told of each new size the window system gives the area.
  std::function<void(QSize)> resized;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPixmap background_;
};

// The object name of every window's client area, for finding it.
inline constexpr const char* kClientAreaName = "ClientArea";

// One top-level widget rendering one window model. It observes the model and
// its controls until Detach; after that it never touches them again.
class WindowView : public QWidget, public WindowObserver, public ControlObserver {
 public:
  explicit WindowView(Window& window);
  ~WindowView() override;

  Window& Model() const { return window_; }
  bool Live() const { return live_; }
  // Lets go of the model: no observer, no timer, no signal from here on.
  void Detach();

  void StartTimers();
  // Puts the focus where a freshly opened window wants it (see the .cpp).
  void GiveInitialFocus();
  // Brings every waiting list change to its widget now.
  void FlushPending();

  // Event loops that end when the window closes (a modal display, Run).
  void AddLoop(QEventLoop* loop) { loops_.push_back(loop); }
  void RemoveLoop(QEventLoop* loop);

  QWidget* WidgetOf(const Control& control) const;

  void WindowChanged(Window& window) override;
  void ControlChanged(Control& control, Change change) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  ControlView* Build(Control& control);
  void UpdateVisible(ControlView& view);
  void Flush(ControlView& view);
  void Schedule(ControlView& view, int bits);
  void ApplyState();
  void ApplySize();
  void ClientResized(QSize size);
  void PressDefault();
  void BindMenu(QMenu& menu, MenuItem& item);

  Window& window_;
  bool live_ = true;
  bool applyingState_ = false;
  bool takingSize_ = false;
  bool flushPosted_ = false;
  ClientArea* client_ = nullptr;
  QLabel* status_ = nullptr;
  std::vector<std::unique_ptr<ControlView>> controls_;
  std::unordered_map<const Control*, ControlView*> byControl_;
  std::vector<QEventLoop*> loops_;
};

// Adds |item|'s visible entries to |menu|; |bind| ties each action to its entry.
void FillMenu(QMenu& menu, MenuItem& item, const std::function<void(QAction&, MenuItem&)>& bind);

}  // namespace zopra::platform::qt
