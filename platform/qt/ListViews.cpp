#include "platform/qt/ListViews.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/qt/Drops.h"

namespace zopra::platform::qt {

void SetUpList(QListView& list) {
  list.setUniformItemSizes(true);
  list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list.setTextElideMode(Qt::ElideNone);
  list.setWordWrap(false);
}

namespace {

// The rows of a list control, each read from the control when Qt asks for
// it. The count is taken at each reset, so rows never come and go between
// two resets, whatever the control does meanwhile.
class RowModel : public QAbstractListModel {
 public:
  using Count = std::function<int()>;
  using Text = std::function<std::string_view(int)>;
  RowModel(QObject* parent, Count count, Text text)
      : QAbstractListModel(parent), count_(std::move(count)), text_(std::move(text)) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : rows_;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
    const std::string_view text = text_(index.row());
    // A line break or another control character in a name would cut its row
    // short; such names are rare, so the common row takes no copy.
    if (std::any_of(text.begin(), text.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
      const std::string shown = text::Printable(text);
      return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  void Reset() {
    beginResetModel();
    rows_ = count_();
    endResetModel();
  }

 private:
  Count count_;
  Text text_;
  int rows_ = 0;
};

// Sync sets the widget from the model; what the widget signals meanwhile is
// not the user's doing.
class Syncing {
 public:
  explicit Syncing(bool& flag) : flag_(flag) { flag_ = true; }
  ~Syncing() { flag_ = false; }
  Syncing(const Syncing&) = delete;
  Syncing& operator=(const Syncing&) = delete;

 private:
  bool& flag_;
};

// A list widget over a control's rows.
template <typename M, typename W>
class RowsView : public WidgetView<M, W> {
 protected:
  using WidgetView<M, W>::model_;
  using WidgetView<M, W>::widget_;
  using WidgetView<M, W>::Live;

  RowsView(WindowView& view, M& model, W* widget)
      : WidgetView<M, W>(view, model, widget),
        // Qt may still draw the widget once the control is gone, as when a
        // new style reaches every widget.
        rows_(new RowModel(
            widget, [this] { return Live() ? model_.ListCount() : 0; },
            [this](int row) -> std::string_view {
              return Live() ? std::string_view(model_.List(row)) : std::string_view();
            })) {
    SetUpList(*widget_);
    widget_->setModel(rows_);
  }

  int Rows() const { return rows_->rowCount(); }
  QModelIndex Row(int row) const { return rows_->index(row, 0); }
  int CurrentRow() const { return widget_->currentIndex().row(); }  // -1 for none
  QItemSelectionModel& Selection() const { return *widget_->selectionModel(); }

  RowModel* rows_;
  bool syncing_ = false;
};

class ListBoxView : public RowsView<ListBox, QListView> {
 public:
  ListBoxView(WindowView& view, ListBox& model, QWidget* parent)
      : RowsView(view, model, new QListView(parent)) {
    widget_->setSelectionMode(QAbstractItemView::SingleSelection);
    Sync(Change::Items);
    QObject::connect(&Selection(), &QItemSelectionModel::currentRowChanged, widget_,
                     [this](const QModelIndex& current) {
                       if (syncing_ || !Live()) return;
                       model_.SetListIndex(current.row());
                       if (Live() && CurrentRow() != model_.ListIndex()) Sync(Change::Selection);
                     });
  }

  void Sync(Change change) override {
    const Syncing syncing(syncing_);
    if (change == Change::Items) rows_->Reset();
    const int index = model_.ListIndex();
    if (index < 0 || index >= Rows()) {
      Selection().clear();
    } else {
      widget_->setCurrentIndex(Row(index));
      widget_->scrollTo(Row(index));
    }
  }
};

class FileListView;

// A right press leaves the selection to the model (FileList::PickForMenu),
// and the Menu key and Shift+F10 ask it for the pop-up menu.
class FileListWidget : public QListView {
 public:
  FileListWidget(FileListView& owner, QWidget* parent) : QListView(parent), owner_(owner) {}

  // The user's changes reach the model once the event that made them is
  // done, so the model sees the whole selection before its Click runs.
  void Changed() {
    dirty_ = true;
    if (depth_ == 0) Push();
  }
  // The widget now shows what the model holds.
  void InStep() { dirty_ = false; }

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
  bool viewportEvent(QEvent* event) override {
    ++depth_;
    const bool handled = QListView::viewportEvent(event);
    Leave();
    return handled;
  }
  bool event(QEvent* event) override {
    ++depth_;
    const bool handled = QListView::event(event);
    Leave();
    return handled;
  }

 private:
  void Leave() {
    if (--depth_ == 0 && dirty_) Push();
  }
  void Push();
  void Press(QMouseEvent& event);

  FileListView& owner_;
  int depth_ = 0;
  bool dirty_ = false;
};

class FileListView : public RowsView<FileList, FileListWidget> {
 public:
  FileListView(WindowView& view, FileList& model, QWidget* parent)
      : RowsView(view, model, new FileListWidget(*this, parent)) {
    widget_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Sync(Change::Items);
    const auto changed = [this] {
      if (!syncing_) widget_->Changed();
    };
    QObject::connect(&Selection(), &QItemSelectionModel::selectionChanged, widget_, changed);
    QObject::connect(&Selection(), &QItemSelectionModel::currentChanged, widget_, changed);
    AcceptFileDrops(*widget_->viewport(), [this](const std::vector<std::string>& paths) {
      if (Live()) model_.PerformDrop(paths);
    });
  }

  void Sync(Change change) override {
    const Syncing syncing(syncing_);
    if (change == Change::Items) rows_->Reset();
    // A selection the user just made comes back from the model unchanged;
    // putting it to Qt again would lose the ranges Shift extends from.
    if (!Shows(model_)) {
      Selection().clearSelection();
      QItemSelection selection;
      const int count = Rows();
      for (int row = 0; row < count;) {
        if (!model_.Selected(row)) {
          ++row;
          continue;
        }
        int end = row;
        while (end + 1 < count && model_.Selected(end + 1)) ++end;
        selection.select(Row(row), Row(end));
        row = end + 1;
      }
      Selection().select(selection, QItemSelectionModel::Select);
    }
    const int index = model_.ListIndex() < Rows() ? model_.ListIndex() : -1;
    if (CurrentRow() != index) {
      Selection().setCurrentIndex(index >= 0 ? Row(index) : QModelIndex(),
                                  QItemSelectionModel::NoUpdate);
    }
    widget_->InStep();
  }

  // The widget's selection and current item, into the model.
  void Push() {
    if (!Live()) return;
    std::vector<RowRange> ranges;
    for (const QItemSelectionRange& range : Selection().selection()) {
      ranges.push_back(RowRange{range.top(), range.bottom()});
    }
    model_.SetSelection(ranges);
    model_.SetListIndex(CurrentRow());
  }

  void MouseDown(const QMouseEvent& event, int button) {
    if (!Live()) return;
    const QPointF at = event.position() + widget_->viewport()->pos();
    const int row = widget_->indexAt(event.position().toPoint()).row();
    model_.PressMouse(button, ShiftBits(event.modifiers()), static_cast<float>(at.x()),
                      static_cast<float>(at.y()), row);
  }

  void MenuKey() {
    if (Live()) model_.MenuKey();
  }

 private:
  // Whether the widget marks the same rows as |model|.
  bool Shows(const FileList& model) const {
    const int count = Rows();
    std::vector<char> shown(static_cast<std::size_t>(count), 0);
    for (const QItemSelectionRange& range : Selection().selection()) {
      const int first = std::max(range.top(), 0);
      const int last = std::min(range.bottom(), count - 1);
      if (first <= last) std::fill(shown.begin() + first, shown.begin() + last + 1, 1);
    }
    for (int row = 0; row < count; ++row) {
      if ((shown[row] != 0) != model.Selected(row)) return false;
    }
    return true;
  }
};

void FileListWidget::Push() {
  dirty_ = false;
  owner_.Push();
}

QItemSelectionModel::SelectionFlags FileListWidget::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
  QItemSelectionModel::SelectionFlags flags = QListView::selectionCommand(index, event);
  const Qt::KeyboardModifiers modifiers = event != nullptr && event->isInputEvent()
                                              ? static_cast<const QInputEvent*>(event)->modifiers()
                                              : QGuiApplication::keyboardModifiers();
  // Shift alone makes the range from the anchor the whole selection; with
  // Ctrl the range is added to what is selected.
  if (flags.testFlag(QItemSelectionModel::Current) && modifiers.testFlag(Qt::ShiftModifier) &&
      !modifiers.testFlag(Qt::ControlModifier)) {
    flags |= QItemSelectionModel::Clear;
  }
  return flags;
}

void FileListWidget::Press(QMouseEvent& event) {
  owner_.MouseDown(event, event.button() == Qt::RightButton ? 2 : 4);
  event.accept();
}

void FileListWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    owner_.MouseDown(*event, 1);
    QListView::mousePressEvent(event);
    return;
  }
  Press(*event);
}

void FileListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    QListView::mouseDoubleClickEvent(event);
    return;
  }
  Press(*event);
}

void FileListWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    QListView::mouseReleaseEvent(event);
  } else {
    event->accept();
  }
}

void FileListWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Menu ||
      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    event->accept();
    owner_.MenuKey();
    return;
  }
  QListView::keyPressEvent(event);
}

void FileListWidget::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & ~Qt::LeftButton) != Qt::NoButton) {
    event->accept();
    return;
  }
  QListView::mouseMoveEvent(event);
}

}  // namespace

std::unique_ptr<ControlView> MakeListBoxView(WindowView& view, ListBox& model, QWidget* parent) {
  return std::make_unique<ListBoxView>(view, model, parent);
}

std::unique_ptr<ControlView> MakeFileListView(WindowView& view, FileList& model, QWidget* parent) {
  return std::make_unique<FileListView>(view, model, parent);
}

}  // namespace zopra::platform::qt
