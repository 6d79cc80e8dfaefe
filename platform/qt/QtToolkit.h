#pragma once

#include <QObject>
#include <QPointer>
#include <unordered_map>
#include <vector>

#include "platform/Toolkit.h"
#include "platform/qt/Notifier.h"

class QPoint;
class QWidget;

namespace zopra::platform::qt {

class WindowView;

// The Qt Widgets toolkit: one top-level widget per shown window model.
class QtToolkit : public Toolkit, private QObject {
 public:
  QtToolkit();
  ~QtToolkit() override;

  const char* Name() const override { return "qt"; }
  bool Interactive() const override { return true; }
  void Show(Window& window) override;
  void ShowModal(Window& window) override;
  void Close(Window& window) override;
  void Activate(Window& window) override;
  void Run(Window& main) override;
  void DoEvents() override;
  MsgResult MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                       MsgIcon icon) override;
  void PopupMenu(Window& owner, MenuItem& menu, const Control* at) override;
  std::string BrowseForFolder(Window& owner, const std::string& title) override;
  std::string OpenFile(Window& owner, const OpenFileRequest& request) override;
  void Notify(const std::string& title, const std::string& text) override;

 private:
  // Waiting list changes reach their widgets before any input is handled.
  bool eventFilter(QObject* watched, QEvent* event) override;

  WindowView* ViewOf(const Window& window) const;
  WindowView& ViewFor(Window& window);
  void Present(WindowView& view);
  // The program window the user works in now: the owner of a new dialog.
  QWidget* ActiveWidget(const Window* owner) const;
  QPoint MenuPlace(const Window& owner, const Control& at) const;

  std::unordered_map<const Window*, WindowView*> views_;
  // Shown views, oldest first.
  std::vector<QPointer<WindowView>> order_;
  Notifier notifier_;
};

}  // namespace zopra::platform::qt
