/*
 * Shows window models as Qt top-level widgets and runs the menus, dialogs and event loops around
 * them. views_ holds the one view of each shown model until Close, and order_ keeps presented
 * views so a later dialog can find its owner. Show and ShowModal both pass through Present;
 * ShowModal and Run then wait in a loop that the view's Detach quits. Run returns at once for a
 * window without a view, so Show comes first.
 */
#include "platform/qt/QtToolkit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <string>

#include "platform/Window.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/Display.h"
#include "platform/qt/Look.h"
#include "platform/qt/WindowView.h"

namespace zopra::platform::qt {
namespace {

// ShortcutOverride arrives ahead of the key press it announces, so a shortcut also finds the lists
// up to date.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::ShortcutOverride:
      return true;
    default:
      return false;
  }
}

}  // namespace

QtToolkit::QtToolkit() {
  ApplyLook(*qApp);
  qApp->installEventFilter(this);
}

QtToolkit::~QtToolkit() {
  qApp->removeEventFilter(this);
  // Views closed earlier have left the map and wait for deleteLater, so none is deleted twice.
  for (auto& [window, view] : views_) {
    view->Detach();
    delete view;
  }
}

bool QtToolkit::eventFilter(QObject* watched, QEvent* event) {
  if (IsInput(event->type())) {
    for (auto& [window, view] : views_) view->FlushPending();
  }
  return QObject::eventFilter(watched, event);
}

WindowView* QtToolkit::ViewOf(const Window& window) const {
  auto found = views_.find(&window);
  return found != views_.end() ? found->second : nullptr;
}

WindowView& QtToolkit::ViewFor(Window& window) {
  if (WindowView* view = ViewOf(window)) return *view;
  auto* view = new WindowView(window);
  views_[&window] = view;
  return *view;
}

// A modal window blocks the others, so it comes first. With no modal or active window and no
// visible |owner|, the newest live view wins: with main, then setup in order_, setup is taken, or
// main once setup is hidden. Null means a dialog without an owner.
QWidget* QtToolkit::ActiveWidget(const Window* owner) const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  if (owner != nullptr) {
    if (WindowView* view = ViewOf(*owner); view != nullptr && view->isVisible()) return view;
  }
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    // A deleted view reads as null here, and one that is closed but not yet deleted is no longer
    // Live.
    if (*it != nullptr && (*it)->isVisible() && (*it)->Live()) return *it;
  }
  return nullptr;
}

void QtToolkit::Present(WindowView& view) {
  const WindowStyle& style = view.Model().Style();
  if (style.border != Border::FixedSingle && style.border != Border::Sizable) {
    // A dialog belongs to the window it was opened over.
    QWidget* owner = ActiveWidget(nullptr);
    // Asking for the id creates the native window; before that, windowHandle() may be null.
    view.winId();
    if (owner != nullptr && owner != &view && owner->windowHandle() != nullptr) {
      view.windowHandle()->setTransientParent(owner->windowHandle());
    }
  }
  // The fixed size is known once the layout has run.
  view.layout()->activate();
  if (style.centered) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    // A 400 by 300 view in a 1920 by 1040 area at the origin goes to 959 - 200 = 759 and 519 - 150
    // = 369.
    view.move(area.center() - QPoint(view.width() / 2, view.height() / 2));
  }
  if (!style.showInTaskbar) KeepOffTaskbar(view);
  view.setAttribute(Qt::WA_ShowWithoutActivating, !style.activate);
  if (view.Model().State() == WindowState::Minimized) {
    view.showMinimized();
  } else if (view.Model().State() == WindowState::Maximized) {
    view.showMaximized();
    if (style.activate) view.activateWindow();
  } else {
    view.show();
    if (style.activate) view.activateWindow();
  }
  view.GiveInitialFocus();
  order_.erase(std::remove(order_.begin(), order_.end(), nullptr), order_.end());
  order_.push_back(&view);
  view.StartTimers();
}

void QtToolkit::Show(Window& window) {
  WindowView& view = ViewFor(window);
  if (view.isVisible()) return;
  Present(view);
}

void QtToolkit::ShowModal(Window& window) {
  WindowView& built = ViewFor(window);
  QPointer<WindowView> view(&built);
  // Modality is fixed when a window is shown.
  if (view->isVisible()) view->hide();
  view->setWindowModality(Qt::ApplicationModal);
  Present(*view);
  // If the window closed during Present, Detach has already run and nothing would quit the loop.
  if (view == nullptr || !view->Live()) return;
  QEventLoop loop;
  view->AddLoop(&loop);
  loop.exec(QEventLoop::DialogExec);
  // The loop is a local: a view that outlives it, as when the application quits, must not keep its
  // address.
  if (view != nullptr) view->RemoveLoop(&loop);
}

void QtToolkit::Close(Window& window) {
  auto found = views_.find(&window);
  if (found == views_.end()) return;
  WindowView* view = found->second;
  // Out of the map first, so a repeated Close finds nothing and a later Show builds a new view.
  views_.erase(found);
  view->Detach();
  view->hide();
  // Its own event handler may be what closed it.
  view->deleteLater();
}

void QtToolkit::Activate(Window& window) {
  WindowView* view = ViewOf(window);
  if (view == nullptr || !view->isVisible()) return;
  if (view->isMinimized()) view->showNormal();
  view->raise();
  view->activateWindow();
}

void QtToolkit::Run(Window& main) {
  WindowView* view = ViewOf(main);
  if (view == nullptr) return;
  QEventLoop loop;
  view->AddLoop(&loop);
  QPointer<WindowView> watched(view);
  loop.exec();
  if (watched != nullptr) watched->RemoveLoop(&loop);
}

void QtToolkit::DoEvents() { QCoreApplication::processEvents(); }

MsgResult QtToolkit::MessageBox(const std::string& text, const std::string& title,
                                MsgButtons buttons, MsgIcon icon) {
  return ShowMessage(ActiveWidget(nullptr), text, title, buttons, icon);
}

// Where a menu opened from the keyboard on |at| shows: under its current
// item while that is in sight, else at its top-left corner.
QPoint QtToolkit::MenuPlace(const Window& owner, const Control& at) const {
  WindowView* view = ViewOf(owner);
  QWidget* widget = view != nullptr ? view->WidgetOf(at) : nullptr;
  if (widget == nullptr) return QCursor::pos();
  // The current item the model just moved must have reached the widget.
  view->FlushPending();
  if (auto* list = qobject_cast<QAbstractItemView*>(widget)) {
    const QRect item = list->visualRect(list->currentIndex());
    // visualRect is in viewport coordinates. A row at y 40, 20 high, puts the menu at y 59;
    // scrolled up to y -20 it ends at -1, is out of sight, and the widget's corner is used.
    if (item.isValid() && list->viewport()->rect().intersects(item)) {
      return list->viewport()->mapToGlobal(item.bottomLeft());
    }
  }
  return widget->mapToGlobal(QPoint(0, 0));
}

void QtToolkit::PopupMenu(Window& owner, MenuItem& menu, const Control* at) {
  const QPoint place = at != nullptr ? MenuPlace(owner, *at) : QCursor::pos();
  QMenu popup(ActiveWidget(&owner));
  std::unordered_map<QAction*, MenuItem*> entries;
  FillMenu(popup, menu,
           [&entries](QAction& action, MenuItem& entry) { entries[&action] = &entry; });
  if (popup.isEmpty()) return;
  QAction* chosen = popup.exec(place);
  // A dismissed menu gives null, which is not in the map. The click runs after the menu has
  // closed, so its handler may open windows.
  if (auto found = entries.find(chosen); found != entries.end()) found->second->PerformClick();
}

std::string QtToolkit::BrowseForFolder(Window& owner, const std::string& title) {
  return PickFolder(ActiveWidget(&owner), title);
}

std::string QtToolkit::OpenFile(Window& owner, const OpenFileRequest& request) {
  return PickFile(ActiveWidget(&owner), request);
}

void QtToolkit::Notify(const std::string& title, const std::string& text) {
  notifier_.Send(title, text);
}

}  // namespace zopra::platform::qt

namespace {

// Qt keeps references to these for the application's whole life.
int argumentCount = 0;
char programName[] = "zopra";
char platformFlag[] = "-platform";
std::string platformName;
// Slot 2 waits for the platform name, and the last null ends the list as argv's does.
char* arguments[] = {programName, platformFlag, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) zopra::platform::Toolkit*
zopra_create_qt_toolkit() {
  try {
    if (QCoreApplication::instance() == nullptr) {
      platformName = zopra::platform::qt::ChoosePlatform();
      if (platformName.empty()) return nullptr;
      arguments[2] = platformName.data();
      argumentCount = 3;
      // Lives as long as the process: Qt cannot be started twice.
      new QApplication(argumentCount, arguments);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
      return nullptr;
    }
    return new zopra::platform::qt::QtToolkit();
  } catch (...) {
    // No exception may cross the C interface, so a failed start reads as null.
    return nullptr;
  }
}
