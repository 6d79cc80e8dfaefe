#include "platform/qt/ControlViews.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleOptionTabWidgetFrame>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>

#include "platform/qt/JobViews.h"
#include "platform/qt/Look.h"
#include "platform/qt/WindowView.h"

namespace zopra::platform::qt {

bool ControlView::Live() const { return view_.Live(); }

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

QStringList Strings(const std::vector<std::string>& items) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(items.size()));
  for (const auto& item : items) list << Q(item);
  return list;
}

void Place(QWidget& widget, const Rect& place) {
  widget.setGeometry(place.left, place.top, place.width, place.height);
}

void Embolden(QWidget& widget, bool bold) {
  if (!bold) return;
  QFont font = widget.font();
  font.setBold(true);
  widget.setFont(font);
}

// Lists keep their text as the model has it (trailing spaces included) and,
// like the lists they stand for, cut long lines instead of scrolling sideways.
void SetUpList(QListWidget& list) {
  list.setUniformItemSizes(true);
  list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list.setTextElideMode(Qt::ElideNone);
  list.setWordWrap(false);
}

// Shift, Ctrl and Alt as the bits 1, 2 and 4 of a mouse event's Shift argument.
int ShiftBits(Qt::KeyboardModifiers modifiers) {
  return (modifiers.testFlag(Qt::ShiftModifier) ? 1 : 0) |
         (modifiers.testFlag(Qt::ControlModifier) ? 2 : 0) |
         (modifiers.testFlag(Qt::AltModifier) ? 4 : 0);
}

// The model and widget pair of most views: the widget stands at the model's
// place and takes its bold setting.
template <typename M, typename W>
class WidgetView : public ControlView {
 public:
  QWidget* Widget() const override { return widget_; }

 protected:
  WidgetView(WindowView& view, M& model, W* widget)
      : ControlView(view, model), model_(model), widget_(widget) {
    Place(*widget_, model.Place());
    Embolden(*widget_, model.Bold());
  }

  M& model_;
  W* widget_;
};

class ButtonView : public WidgetView<Button, QPushButton> {
 public:
  ButtonView(WindowView& view, Button& model, QWidget* parent)
      : WidgetView(view, model, new QPushButton(parent)) {
    // Enter is dispatched by the window: the focused button, else the default one.
    widget_->setAutoDefault(false);
    widget_->setDefault(model.Default());
    Sync(Change::Caption);
    QObject::connect(widget_, &QPushButton::clicked, widget_, [this] {
      if (Live()) model_.PerformClick();
    });
  }
  void Sync(Change) override {
    QSignalBlocker block(widget_);
    widget_->setText(Q(model_.Caption()));
  }

};

class CheckBoxView : public WidgetView<CheckBox, QCheckBox> {
 public:
  CheckBoxView(WindowView& view, CheckBox& model, QWidget* parent)
      : WidgetView(view, model, new QCheckBox(parent)) {
    widget_->setText(Q(model.Caption()));
    Sync(Change::Value);
    QObject::connect(widget_, &QCheckBox::clicked, widget_, [this](bool checked) {
      if (!Live()) return;
      model_.SetValue(checked ? 1 : 0);
      if (Live()) Sync(Change::Value);
    });
  }
  void Sync(Change) override {
    QSignalBlocker block(widget_);
    widget_->setChecked(model_.Value() != 0);
  }

};

class TextBoxView : public WidgetView<TextBox, QLineEdit> {
 public:
  TextBoxView(WindowView& view, TextBox& model, QWidget* parent)
      : WidgetView(view, model, new QLineEdit(parent)) {
    if (model.MaxLength() > 0) widget_->setMaxLength(model.MaxLength());
    Sync(Change::Value);
    QObject::connect(widget_, &QLineEdit::textEdited, widget_, [this](const QString& text) {
      if (!Live()) return;
      model_.SetText(S(text));
      if (Live()) Sync(Change::Value);
    });
  }
  void Sync(Change) override {
    const QString text = Q(model_.Text());
    if (widget_->text() == text) return;  // keeps the cursor where the user left it
    QSignalBlocker block(widget_);
    widget_->setText(text);
  }

};

class LabelView : public WidgetView<Label, QLabel> {
 public:
  LabelView(WindowView& view, Label& model, QWidget* parent)
      : WidgetView(view, model, new QLabel(parent)) {
    widget_->setTextFormat(Qt::PlainText);
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (model.Alignment() == Align::Right) horizontal = Qt::AlignRight;
    if (model.Alignment() == Align::Center) horizontal = Qt::AlignHCenter;
    widget_->setAlignment(horizontal | Qt::AlignTop);
    widget_->setWordWrap(model.WordWrap());
    if (model.Border()) {
      widget_->setFrameStyle(QFrame::Box | QFrame::Plain);
      widget_->setLineWidth(1);
      widget_->setMargin(2);
    }
    if (!model.BackColor().empty()) {
      QPalette colours = widget_->palette();
      colours.setColor(QPalette::Window, QColor(Q(model.BackColor())));
      widget_->setPalette(colours);
      widget_->setAutoFillBackground(true);
    }
    Sync(Change::Caption);
  }
  void Sync(Change) override { widget_->setText(Q(model_.Caption())); }

};

// A frame drawn as an etched rectangle whose top line runs through the middle
// of the caption, so the places inside it match the layouts.
class FrameBox : public QWidget {
 public:
  explicit FrameBox(QWidget* parent) : QWidget(parent) {}
  void SetCaption(const QString& caption) {
    caption_ = caption;
    setAccessibleName(caption);  // what a screen reader says of the group
    update();
  }
  // Only the caption: the controls inside keep the window's font.
  void SetBold(bool bold) { bold_ = bold; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    QFont captionFont = font();
    captionFont.setBold(bold_);
    const int captionWidth =
        caption_.isEmpty() ? 0 : QFontMetrics(captionFont).horizontalAdvance(caption_) + 4;
    const QRect text(8, 0, captionWidth, metrics.height());
    // The lines leave a gap for the caption, so whatever lies under the frame
    // shows around the text.
    painter.save();
    painter.setClipRegion(QRegion(rect()).subtracted(text));
    const int top = metrics.height() / 2;
    const QRect box(0, top, width() - 2, height() - top - 2);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(box);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(box.translated(1, 1));
    painter.restore();
    if (caption_.isEmpty()) return;
    painter.setFont(captionFont);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::AlignCenter, caption_);
  }

 private:
  QString caption_;
  bool bold_ = false;
};

class FrameView : public ControlView {
 public:
  FrameView(WindowView& view, Frame& model, QWidget* parent)
      : ControlView(view, model), model_(model), widget_(new FrameBox(parent)) {
    Place(*widget_, model.Place());
    widget_->SetBold(model.Bold());
    Sync(Change::Caption);
  }
  QWidget* Widget() const override { return widget_; }
  void Sync(Change) override { widget_->SetCaption(Q(model_.Caption())); }

 private:
  Frame& model_;
  FrameBox* widget_;
};

// An etched separator: a shadow line over a light one.
class EtchedLine : public QWidget {
 public:
  explicit EtchedLine(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const bool vertical = height() > width();
    const QColor colours[] = {palette().color(QPalette::Mid), palette().color(QPalette::Light)};
    for (int i = 0; i < 2; ++i) {
      painter.setPen(colours[i]);
      if (vertical) {
        painter.drawLine(i, 0, i, height() - 1);
      } else {
        painter.drawLine(0, i, width() - 1, i);
      }
    }
  }
};

class LineView : public ControlView {
 public:
  LineView(WindowView& view, Line& model, QWidget* parent)
      : ControlView(view, model), widget_(new EtchedLine(parent)) {
    Rect place = model.Place();
    if (place.height >= place.width) {
      place.width = std::max(place.width, 2);
    } else {
      place.height = std::max(place.height, 2);
    }
    Place(*widget_, place);
  }
  QWidget* Widget() const override { return widget_; }
  void Sync(Change) override {}

 private:
  EtchedLine* widget_;
};

class PictureView : public ControlView {
 public:
  PictureView(WindowView& view, Picture& model, QWidget* parent)
      : ControlView(view, model), widget_(new QLabel(parent)) {
    const QPixmap picture(PicturePath(model.Image()));
    Rect place = model.Place();
    if (place.width <= 0) place.width = picture.width();
    if (place.height <= 0) place.height = picture.height();
    Place(*widget_, place);
    widget_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    widget_->setPixmap(picture);
  }
  QWidget* Widget() const override { return widget_; }
  void Sync(Change) override {}

 private:
  QLabel* widget_;
};

class ListBoxView : public WidgetView<ListBox, QListWidget> {
 public:
  ListBoxView(WindowView& view, ListBox& model, QWidget* parent)
      : WidgetView(view, model, new QListWidget(parent)) {
    SetUpList(*widget_);
    widget_->setSelectionMode(QAbstractItemView::SingleSelection);
    Sync(Change::Items);
    QObject::connect(widget_, &QListWidget::currentRowChanged, widget_, [this](int row) {
      if (!Live()) return;
      model_.SetListIndex(row);
      if (Live() && widget_->currentRow() != model_.ListIndex()) Sync(Change::Selection);
    });
  }
  void Sync(Change change) override {
    QSignalBlocker block(widget_);
    if (change == Change::Items) {
      widget_->clear();
      widget_->addItems(Strings(model_.Items()));
    }
    const int index = model_.ListIndex();
    if (index < 0) {
      widget_->clearSelection();
      widget_->setCurrentRow(-1);
    } else {
      widget_->setCurrentRow(index);
      widget_->scrollToItem(widget_->item(index));
    }
  }

};

class ComboBoxView : public WidgetView<ComboBox, QComboBox> {
 public:
  ComboBoxView(WindowView& view, ComboBox& model, QWidget* parent)
      : WidgetView(view, model, new QComboBox(parent)) {
    widget_->setEditable(false);
    Sync(Change::Items);
    QObject::connect(widget_, &QComboBox::activated, widget_, [this](int index) {
      if (!Live()) return;
      model_.SetListIndex(index);
      if (Live()) Sync(Change::Selection);
    });
  }
  void Sync(Change change) override {
    QSignalBlocker block(widget_);
    if (change == Change::Items) {
      widget_->clear();
      widget_->addItems(Strings(model_.Items()));
    }
    widget_->setCurrentIndex(model_.ListIndex());
  }

};

class DriveListView : public WidgetView<DriveList, QComboBox> {
 public:
  DriveListView(WindowView& view, DriveList& model, QWidget* parent)
      : WidgetView(view, model, new QComboBox(parent)) {
    widget_->setEditable(false);
    Sync(Change::Items);
    QObject::connect(widget_, &QComboBox::activated, widget_, [this](int index) {
      if (!Live()) return;
      if (index >= 0 && index < static_cast<int>(model_.Entries().size())) {
        const std::string drive = model_.Entries()[index];
        model_.SetDrive(drive);
      }
      if (Live()) Sync(Change::Value);
    });
  }
  void Sync(Change change) override {
    QSignalBlocker block(widget_);
    if (change == Change::Items) {
      widget_->clear();
      const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
      for (const auto& drive : model_.Entries()) widget_->addItem(icon, Q(drive));
    }
    const auto& entries = model_.Entries();
    const auto at = std::find(entries.begin(), entries.end(), model_.Drive());
    widget_->setCurrentIndex(at == entries.end() ? -1 : static_cast<int>(at - entries.begin()));
  }

};

inline constexpr int kDepthRole = Qt::UserRole + 1;
inline constexpr int kIndentStep = 8;

// Indents each folder by its depth in the tree.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(indented.rect.left() + index.data(kDepthRole).toInt() * kIndentStep);
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += index.data(kDepthRole).toInt() * kIndentStep;
    return size;
  }
};

class DirListView;

class DirListWidget : public QListWidget {
 public:
  DirListWidget(DirListView& owner, QWidget* parent) : QListWidget(parent), owner_(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  DirListView& owner_;
};

// Opens a folder on a double click or Enter, as the folder list it stands for.
class DirListView : public WidgetView<DirList, DirListWidget> {
 public:
  DirListView(WindowView& view, DirList& model, QWidget* parent)
      : WidgetView(view, model, new DirListWidget(*this, parent)) {
    SetUpList(*widget_);
    widget_->setSelectionMode(QAbstractItemView::SingleSelection);
    widget_->setItemDelegate(new IndentDelegate(widget_));
    Sync(Change::Items);
    QObject::connect(widget_, &QListWidget::itemDoubleClicked, widget_,
                     [this](QListWidgetItem* item) { Open(widget_->row(item)); });
  }
  void Sync(Change) override {
    QSignalBlocker block(widget_);
    widget_->clear();
    const QIcon open = QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = QApplication::style()->standardIcon(QStyle::SP_DirClosedIcon);
    int current = -1;
    const auto& entries = model_.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto* item = new QListWidgetItem(entries[i].open ? open : closed, Q(entries[i].label));
      item->setData(kDepthRole, entries[i].depth);
      widget_->addItem(item);
      if (entries[i].open) current = static_cast<int>(i);
    }
    widget_->setCurrentRow(current);
  }
  void Open(int row) {
    if (!Live() || row < 0 || row >= static_cast<int>(model_.Entries().size())) return;
    const std::string path = model_.Entries()[row].path;
    model_.SetPath(path);
  }

};

void DirListWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    owner_.Open(currentRow());
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

class FileListView;

// A right press must leave the selection and the current item alone: the
// pop-up menu it opens works on the item that had the focus before.
class FileListWidget : public QListWidget {
 public:
  FileListWidget(FileListView& owner, QWidget* parent) : QListWidget(parent), owner_(owner) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
  bool viewportEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool Passes(const QMouseEvent& event) const { return event.button() == Qt::LeftButton; }
  FileListView& owner_;
};

class FileListView : public WidgetView<FileList, FileListWidget> {
 public:
  FileListView(WindowView& view, FileList& model, QWidget* parent)
      : WidgetView(view, model, new FileListWidget(*this, parent)) {
    SetUpList(*widget_);
    widget_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Sync(Change::Items);
    QObject::connect(widget_, &QListWidget::itemSelectionChanged, widget_, [this] { Changed(); });
    QObject::connect(widget_, &QListWidget::currentRowChanged, widget_, [this] { Changed(); });
  }

  void Sync(Change change) override {
    QSignalBlocker block(widget_);
    if (change == Change::Items) {
      widget_->clear();
      widget_->addItems(Strings(model_.Items()));
    }
    // One selection command for the whole list, run by run.
    QItemSelection selection;
    const int count = widget_->count();
    for (int row = 0; row < count;) {
      if (!model_.Selected(row)) {
        ++row;
        continue;
      }
      int end = row;
      while (end + 1 < count && model_.Selected(end + 1)) ++end;
      selection.select(widget_->model()->index(row, 0), widget_->model()->index(end, 0));
      row = end + 1;
    }
    QItemSelectionModel* selectionModel = widget_->selectionModel();
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    const int index = model_.ListIndex();
    selectionModel->setCurrentIndex(index >= 0 ? widget_->model()->index(index, 0) : QModelIndex(),
                                    QItemSelectionModel::NoUpdate);
    dirty_ = false;
  }

  void MouseDown(const QMouseEvent& event, int button) {
    if (!Live()) return;
    const QPointF at = event.position() + widget_->viewport()->pos();
    model_.MouseDown(button, ShiftBits(event.modifiers()), static_cast<float>(at.x()),
                     static_cast<float>(at.y()));
  }

  // The user's changes reach the model once the event that made them is
  // done, so the model sees the whole selection before its Click runs.
  void Enter() { ++depth_; }
  void Leave() {
    if (--depth_ == 0 && dirty_) Push();
  }

 private:
  void Changed() {
    dirty_ = true;
    if (depth_ == 0) Push();
  }

  void Push() {
    dirty_ = false;
    if (!Live()) return;
    const int count = std::min(widget_->count(), model_.ListCount());
    std::vector<char> selected(static_cast<std::size_t>(count), 0);
    for (const QItemSelectionRange& range : widget_->selectionModel()->selection()) {
      for (int row = range.top(); row <= range.bottom() && row < count; ++row) selected[row] = 1;
    }
    for (int row = 0; row < count; ++row) {
      if (model_.Selected(row) != (selected[row] != 0)) model_.SetSelected(row, selected[row] != 0);
    }
    // A no-op when the view is in step; the selection notices the model sent
    // above found nothing to change.
    model_.SetListIndex(widget_->currentRow());
  }

  int depth_ = 0;
  bool dirty_ = false;
};

void FileListWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    owner_.MouseDown(*event, 1);
    QListWidget::mousePressEvent(event);
    return;
  }
  owner_.MouseDown(*event, event->button() == Qt::RightButton ? 2 : 4);
  event->accept();
}

void FileListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (Passes(*event)) {
    QListWidget::mouseDoubleClickEvent(event);
    return;
  }
  owner_.MouseDown(*event, event->button() == Qt::RightButton ? 2 : 4);
  event->accept();
}

void FileListWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (Passes(*event)) {
    QListWidget::mouseReleaseEvent(event);
  } else {
    event->accept();
  }
}

void FileListWidget::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & ~Qt::LeftButton) != Qt::NoButton) {
    event->accept();
    return;
  }
  QListWidget::mouseMoveEvent(event);
}

bool FileListWidget::viewportEvent(QEvent* event) {
  owner_.Enter();
  const bool handled = QListWidget::viewportEvent(event);
  owner_.Leave();
  return handled;
}

bool FileListWidget::event(QEvent* event) {
  owner_.Enter();
  const bool handled = QListWidget::event(event);
  owner_.Leave();
  return handled;
}

// The tab row at the top, drawn by a tab bar; the pages' controls are
// children of this widget, placed from its top-left corner.
class TabBox : public QWidget {
 public:
  explicit TabBox(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setExpanding(true);
    bar_->setDrawBase(false);
    bar_->setUsesScrollButtons(false);
    bar_->setElideMode(Qt::ElideNone);
  }
  QTabBar& Bar() const { return *bar_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    const int top = bar_->geometry().bottom() + 1 - overlap;
    frame.rect = QRect(0, top, width(), height() - top);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar_->size();
    frame.tabBarRect = bar_->geometry();
    frame.selectedTabRect = bar_->tabRect(bar_->currentIndex());
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  }

 private:
  QTabBar* bar_;
};

class TabControlView : public WidgetView<TabControl, TabBox> {
 public:
  TabControlView(WindowView& view, TabControl& model, QWidget* parent)
      : WidgetView(view, model, new TabBox(parent)) {
    for (const auto& caption : model.Captions()) widget_->Bar().addTab(Q(caption));
    Sync(Change::Value);
    QObject::connect(&widget_->Bar(), &QTabBar::currentChanged, widget_, [this](int tab) {
      if (!Live()) return;
      model_.SetTab(tab);
      if (Live()) Sync(Change::Value);
    });
  }
  void Sync(Change) override {
    QSignalBlocker block(&widget_->Bar());
    widget_->Bar().setCurrentIndex(model_.Tab());
    widget_->update();
  }

};

class TimerView : public ControlView {
 public:
  TimerView(WindowView& view, Timer& model)
      : ControlView(view, model), model_(model), timer_(new QTimer(&view)) {
    timer_->setInterval(model.Interval());
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
      if (Live() && model_.TimerEnabled()) model_.Fire();
    });
  }
  QWidget* Widget() const override { return nullptr; }
  void Sync(Change) override {
    if (started_ && model_.TimerEnabled()) {
      if (!timer_->isActive()) timer_->start();
    } else {
      timer_->stop();
    }
  }
  void Start() override {
    started_ = true;
    Sync(Change::Timer);
  }
  void Stop() override {
    started_ = false;
    timer_->stop();
  }

 private:
  Timer& model_;
  QTimer* timer_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<ControlView> MakeControlView(WindowView& view, Control& control, QWidget* parent) {
  // Kind() tells the class: no RTTI across the module boundary.
  switch (control.Kind()) {
    case ControlKind::Button:
      return std::make_unique<ButtonView>(view, static_cast<Button&>(control), parent);
    case ControlKind::CheckBox:
      return std::make_unique<CheckBoxView>(view, static_cast<CheckBox&>(control), parent);
    case ControlKind::TextBox:
      return std::make_unique<TextBoxView>(view, static_cast<TextBox&>(control), parent);
    case ControlKind::Label:
      return std::make_unique<LabelView>(view, static_cast<Label&>(control), parent);
    case ControlKind::Frame:
      return std::make_unique<FrameView>(view, static_cast<Frame&>(control), parent);
    case ControlKind::Line:
      return std::make_unique<LineView>(view, static_cast<Line&>(control), parent);
    case ControlKind::Picture:
      return std::make_unique<PictureView>(view, static_cast<Picture&>(control), parent);
    case ControlKind::ListBox:
      return std::make_unique<ListBoxView>(view, static_cast<ListBox&>(control), parent);
    case ControlKind::ComboBox:
      return std::make_unique<ComboBoxView>(view, static_cast<ComboBox&>(control), parent);
    case ControlKind::DriveList:
      return std::make_unique<DriveListView>(view, static_cast<DriveList&>(control), parent);
    case ControlKind::DirList:
      return std::make_unique<DirListView>(view, static_cast<DirList&>(control), parent);
    case ControlKind::FileList:
      return std::make_unique<FileListView>(view, static_cast<FileList&>(control), parent);
    case ControlKind::TabControl:
      return std::make_unique<TabControlView>(view, static_cast<TabControl&>(control), parent);
    case ControlKind::Timer:
      return std::make_unique<TimerView>(view, static_cast<Timer&>(control));
    case ControlKind::ProgressBar:
    case ControlKind::ReportList:
    case ControlKind::TextPane:
      return MakeJobView(view, control, parent);
  }
  return nullptr;
}

}  // namespace zopra::platform::qt
