#include "platform/qt/WindowView.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/Look.h"

namespace zopra::platform::qt {
namespace {

Qt::WindowFlags FlagsFor(const WindowStyle& style) {
  Qt::WindowFlags flags;
  switch (style.border) {
    case Border::None:
      return (style.showInTaskbar ? Qt::Window : Qt::Dialog) | Qt::FramelessWindowHint;
    case Border::FixedSingle:
    case Border::Sizable:
      flags = Qt::Window;
      break;
    case Border::FixedDialog:
      flags = Qt::Dialog;
      break;
  }
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (style.controlBox) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style.minButton) flags |= Qt::WindowMinimizeButtonHint;
  if (style.maxButton) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

bool HasVisibleMenu(const Window& window) {
  return std::any_of(window.Menus().begin(), window.Menus().end(),
                     [](const auto& menu) { return menu->Visible(); });
}

}  // namespace

void FillMenu(QMenu& menu, MenuItem& item, const std::function<void(QAction&, MenuItem&)>& bind) {
  for (const auto& entry : item.Items()) {
    if (!entry->Visible()) continue;
    if (entry->Separator()) {
      menu.addSeparator();
    } else if (!entry->Items().empty()) {
      FillMenu(*menu.addMenu(QString::fromStdString(entry->Caption())), *entry, bind);
    } else {
      bind(*menu.addAction(QString::fromStdString(entry->Caption())), *entry);
    }
  }
}

ClientArea::ClientArea(QWidget* parent, const WindowStyle& style) : QWidget(parent) {
  setObjectName(kClientAreaName);
  if (!style.backColor.empty()) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(QString::fromStdString(style.backColor)));
    setPalette(colours);
    setAutoFillBackground(true);
  }
  if (!style.background.empty()) background_.load(PicturePath(style.background));
}

void ClientArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (resized) resized(size());
}

void ClientArea::paintEvent(QPaintEvent*) {
  if (background_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, background_);
}

WindowView::WindowView(Window& window)
    : QWidget(nullptr, FlagsFor(window.Style())), window_(window) {
  setObjectName(QString::fromStdString(window.Name()));
  setWindowTitle(QString::fromStdString(window.Caption()));
  if (!window.Style().icon.empty()) setWindowIcon(QIcon(PicturePath(window.Style().icon)));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Fixed size: the user cannot resize the window, and it never maximises.
  // A sizable one cannot be made smaller than the size it was made with.
  layout->setSizeConstraint(window.Sizable() ? QLayout::SetMinimumSize : QLayout::SetFixedSize);
  if (HasVisibleMenu(window)) {
    auto* bar = new QMenuBar(this);
    // Kept inside the window so the client area stays where the layout says.
    bar->setNativeMenuBar(false);
    for (const auto& menu : window.Menus()) {
      if (menu->Visible()) BindMenu(*bar->addMenu(QString::fromStdString(menu->Caption())), *menu);
    }
    layout->setMenuBar(bar);
  }
  client_ = new ClientArea(this, window.Style());
  if (window.Sizable()) {
    client_->setMinimumSize(window.MinClientWidth(), window.MinClientHeight());
    client_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  } else {
    client_->setFixedSize(window.ClientWidth(), window.ClientHeight());
  }
  layout->addWidget(client_);
  if (window.Style().statusLine) {
    status_ = new QLabel(this);
    status_->setObjectName("StatusLine");
    status_->setTextFormat(Qt::PlainText);
    status_->setFrameShape(QFrame::StyledPanel);
    status_->setFrameShadow(QFrame::Sunken);
    status_->setContentsMargins(4, 1, 4, 1);
    // One line the width of the client area: a long text is cut, not wrapped.
    status_->setFixedWidth(window.ClientWidth());
    status_->setText(QString::fromStdString(window.StatusText()));
    layout->addWidget(status_);
  }

  // Creation order is the tab order, as in the model.
  for (Control* control : window.Controls()) Build(*control);
  for (auto& view : controls_) UpdateVisible(*view);
  window.SetObserver(this);
  for (auto& view : controls_) view->Model().SetObserver(this);
  if (window.Sizable()) {
    // Opens at the model's size, which is the minimum unless set otherwise.
    layout->activate();
    resize(minimumSize() + QSize(window.ClientWidth() - window.MinClientWidth(),
                                 window.ClientHeight() - window.MinClientHeight()));
    client_->resized = [this](QSize size) { ClientResized(size); };
  }
}

WindowView::~WindowView() {
  Detach();
  // The widgets go with the QWidget base, after these views: their signals
  // must not reach the views any more.
  for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
  controls_.clear();
}

// The menu's Click runs as it opens, and its entries are then taken anew
// from the model, which that Click may have changed.
void WindowView::BindMenu(QMenu& menu, MenuItem& item) {
  const auto fill = [this, &menu, &item] {
    menu.clear();
    for (QMenu* sub : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
    FillMenu(menu, item, [this](QAction& action, MenuItem& entry) {
      QObject::connect(&action, &QAction::triggered, this, [this, &entry] {
        if (live_) entry.PerformClick();
      });
    });
  };
  fill();
  QObject::connect(&menu, &QMenu::aboutToShow, this, [this, &item, fill] {
    if (!live_) return;
    item.PerformClick();
    fill();
  });
}

ControlView* WindowView::Build(Control& control) {
  if (auto found = byControl_.find(&control); found != byControl_.end()) return found->second;
  QWidget* parent = client_;
  if (Control* container = control.Container()) {
    ControlView* holder = Build(*container);
    if (holder != nullptr && holder->Widget() != nullptr) parent = holder->Widget();
  }
  std::unique_ptr<ControlView> view = MakeControlView(*this, control, parent);
  ControlView* built = view.get();
  byControl_[&control] = built;
  if (view) {
    if (QWidget* widget = view->Widget()) {
      widget->setObjectName(QString::fromStdString(control.Name()));
      widget->setEnabled(control.Enabled());
    }
    controls_.push_back(std::move(view));
  }
  return built;
}

void WindowView::Detach() {
  if (!live_) return;
  live_ = false;
  client_->resized = nullptr;
  window_.SetObserver(nullptr);
  // The controls still registered now; any already destroyed have left the list.
  for (Control* control : window_.Controls()) control->SetObserver(nullptr);
  for (auto& view : controls_) view->Stop();
  for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
  for (QEventLoop* loop : loops_) loop->quit();
}

void WindowView::RemoveLoop(QEventLoop* loop) {
  loops_.erase(std::remove(loops_.begin(), loops_.end(), loop), loops_.end());
}

QWidget* WindowView::WidgetOf(const Control& control) const {
  auto found = byControl_.find(&control);
  return found != byControl_.end() && found->second != nullptr ? found->second->Widget() : nullptr;
}

void WindowView::StartTimers() {
  if (!live_) return;
  for (auto& view : controls_) view->Start();
}

// A window with a default button opens with the focus on its first control
// in tab order that takes it, unless that is another button: a focused
// button takes Enter itself, and on opening Enter must press the default
// one. So the Problem Manager opens on "Close", the setup and tag dialogs on
// their first text box, which hands Enter on to the default button.
void WindowView::GiveInitialFocus() {
  if (!live_) return;
  const Button* model = window_.DefaultButton();
  QWidget* byDefault = model != nullptr ? WidgetOf(*model) : nullptr;
  if (byDefault == nullptr || !byDefault->isEnabled() || !byDefault->isVisibleTo(this)) return;
  QWidget* first = byDefault;
  for (const Control* control : window_.Controls()) {
    QWidget* widget = WidgetOf(*control);
    if (widget == nullptr || (widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isEnabled() ||
        !widget->isVisibleTo(this)) {
      continue;
    }
    if (qobject_cast<QPushButton*>(widget) == nullptr) first = widget;
    break;
  }
  first->setFocus(Qt::ActiveWindowFocusReason);
}

void WindowView::UpdateVisible(ControlView& view) {
  QWidget* widget = view.Widget();
  if (widget == nullptr) return;
  const Control& control = view.Model();
  bool wanted = control.Visible();
  if (const Control* container = control.Container();
      container != nullptr && container->Kind() == ControlKind::TabControl &&
      control.TabPage() >= 0) {
    wanted = wanted && static_cast<const TabControl*>(container)->Tab() == control.TabPage();
  }
  // A hidden list catches up only when it is shown.
  if (wanted && view.pending != 0) Flush(view);
  widget->setVisible(wanted);
}

void WindowView::Flush(ControlView& view) {
  const int bits = view.pending;
  view.pending = 0;
  if ((bits & kPendingItems) != 0) {
    view.Sync(Change::Items);
  } else if ((bits & kPendingSelection) != 0) {
    view.Sync(Change::Selection);
  }
}

void WindowView::FlushPending() {
  if (!live_) return;
  for (auto& view : controls_) {
    if (view->pending != 0 && view->Widget() != nullptr && !view->Widget()->isHidden()) {
      Flush(*view);
    }
  }
}

// List contents and selections can change thousands of times in one handler
// (a folder of ten thousand files, a list filled entry by entry); the widget
// takes them in one go when the handler is done, or before any input.
void WindowView::Schedule(ControlView& view, int bits) {
  view.pending |= bits;
  if (flushPosted_) return;
  flushPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        flushPosted_ = false;
        FlushPending();
      },
      Qt::QueuedConnection);
}

void WindowView::ControlChanged(Control& control, Change change) {
  if (!live_) return;
  auto found = byControl_.find(&control);
  if (found == byControl_.end() || found->second == nullptr) return;
  ControlView& view = *found->second;
  if (change == Change::Items || change == Change::Selection) {
    Schedule(view, change == Change::Items ? kPendingItems : kPendingSelection);
    return;
  }
  QWidget* widget = view.Widget();
  if (view.pending != 0 && widget != nullptr && !widget->isHidden()) Flush(view);
  switch (change) {
    case Change::Visible:
      UpdateVisible(view);
      break;
    case Change::Enabled:
      if (widget != nullptr) widget->setEnabled(control.Enabled());
      break;
    case Change::Focus:
      if (widget != nullptr) widget->setFocus(Qt::OtherFocusReason);
      break;
    case Change::Redraw:
      if (widget != nullptr) widget->repaint();
      break;
    case Change::Place:
      view.Move();
      break;
    default:
      view.Sync(change);
      break;
  }
  if (control.Kind() == ControlKind::TabControl && change == Change::Value) {
    for (auto& page : controls_) {
      if (page->Model().Container() == &control) UpdateVisible(*page);
    }
  }
}

void WindowView::WindowChanged(Window& window) {
  if (!live_) return;
  setWindowTitle(QString::fromStdString(window.Caption()));
  if (status_ != nullptr) status_->setText(QString::fromStdString(window.StatusText()));
  ApplyState();
  if (!takingSize_) ApplySize();
}

// A size set from code: the window grows or shrinks by what the client area
// lacks, its menu bar and frame as they are.
void WindowView::ApplySize() {
  if (!window_.Sizable() || window_.State() == WindowState::Maximized) return;
  layout()->activate();
  const QSize wanted(window_.ClientWidth(), window_.ClientHeight());
  const QSize now = client_->size();
  if (now == wanted) return;
  const QSize delta = wanted - now;
  takingSize_ = true;
  resize(size() + delta);
  takingSize_ = false;
}

void WindowView::ClientResized(QSize size) {
  if (!live_ || takingSize_) return;
  takingSize_ = true;
  window_.SetClientSize(size.width(), size.height());
  takingSize_ = false;
}

void WindowView::ApplyState() {
  if (!isVisible()) return;
  applyingState_ = true;
  switch (window_.State()) {
    case WindowState::Minimized:
      if (!isMinimized()) showMinimized();
      break;
    case WindowState::Maximized:
      if (!isMaximized() || isMinimized()) showMaximized();
      break;
    case WindowState::Normal:
      if (isMinimized() || isMaximized()) showNormal();
      break;
  }
  applyingState_ = false;
}

void WindowView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !live_ || applyingState_) return;
  applyingState_ = true;
  window_.SetState(isMinimized()   ? WindowState::Minimized
                   : isMaximized() ? WindowState::Maximized
                                   : WindowState::Normal);
  applyingState_ = false;
}

// The close box asks the model; its Unload handler may cancel.
void WindowView::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (live_) window_.UnloadWindow();
}

namespace {

int KeyCode(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return keys::kF1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return keys::kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return keys::kReturn;
    case Qt::Key_Shift:
      return keys::kShift;
    case Qt::Key_Control:
      return keys::kControl;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      return keys::kAlt;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      return keys::kMeta;
    case Qt::Key_Escape:
      return keys::kEscape;
    case Qt::Key_Space:
      return keys::kSpace;
    case Qt::Key_Menu:
      return keys::kMenu;
    default:
      return 0;
  }
}

}  // namespace

void WindowView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!live_) return;
  const QPointF at = client_->mapFrom(this, event->position());
  int button = 4;
  if (event->button() == Qt::LeftButton) button = 1;
  if (event->button() == Qt::RightButton) button = 2;
  window_.MouseDown(button, ShiftBits(event->modifiers()), static_cast<float>(at.x()),
                    static_cast<float>(at.y()));
}

void WindowView::keyPressEvent(QKeyEvent* event) {
  if (!live_) return;
  window_.KeyDown(KeyCode(event->key()), ShiftBits(event->modifiers()));
  // Its handler may have unloaded the window.
  if (!live_) {
    event->accept();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A button with the focus takes Enter itself; anywhere else it presses
      // the default button.
      if (auto* button = qobject_cast<QPushButton*>(focusWidget());
          button != nullptr && button->isEnabled()) {
        button->click();
      } else {
        PressDefault();
      }
      event->accept();
      return;
    case Qt::Key_Escape:
      // Bound to nothing: it never closes a window.
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void WindowView::PressDefault() {
  if (!live_) return;
  Button* model = window_.DefaultButton();
  if (model == nullptr) return;
  auto* button = qobject_cast<QPushButton*>(WidgetOf(*model));
  if (button != nullptr && button->isEnabled() && button->isVisibleTo(this)) button->click();
}

}  // namespace zopra::platform::qt
