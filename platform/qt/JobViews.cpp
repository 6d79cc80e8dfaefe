#include "platform/qt/JobViews.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QTreeView>
#include <functional>
#include <vector>

#include "platform/qt/Strings.h"
#include "platform/qt/WindowView.h"

namespace zopra::platform::qt {
namespace {

class ProgressBarView : public WidgetView<ProgressBar, QProgressBar> {
 public:
  ProgressBarView(WindowView& view, ProgressBar& model, QWidget* parent)
      : WidgetView(view, model, new QProgressBar(parent)) {
    widget_->setTextVisible(true);
    widget_->setFormat("%p%");
    widget_->setAlignment(Qt::AlignCenter);
    Sync(Change::Value);
  }
  void Sync(Change) override {
    // A range of 0 to 0 would make Qt draw a busy bar instead of an empty one.
    widget_->setRange(0, std::max(model_.Max(), 1));
    widget_->setValue(model_.Value());
  }
};

QIcon MarkIcon(RowMark mark) {
  QStyle* style = QApplication::style();
  switch (mark) {
    case RowMark::Working:
      return style->standardIcon(QStyle::SP_MediaPlay);
    case RowMark::Done:
      return style->standardIcon(QStyle::SP_DialogApplyButton);
    case RowMark::Failed:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case RowMark::Stopped:
      return style->standardIcon(QStyle::SP_MediaStop);
    case RowMark::None:
    case RowMark::Waiting:
      break;
  }
  // An empty picture keeps these rows' text in line with the others.
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  return QIcon(blank);
}

// The rows as Qt asks for them: text is made only for the rows on screen.
// The row count is the one last announced, so that the view never hears of
// rows before it has been told they exist.
class ReportModel : public QAbstractTableModel {
 public:
  ReportModel(ReportList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
    for (int mark = 0; mark <= static_cast<int>(RowMark::Stopped); ++mark) {
      icons_[mark] = MarkIcon(static_cast<RowMark>(mark));
    }
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : columns_;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!live_ || !index.isValid() || index.row() >= shown_) return {};
    const ReportRow& row = list_.Row(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    const std::string& cell = column < row.cells.size() ? row.cells[column] : empty_;
    switch (role) {
      case Qt::DisplayRole:
        return Q(cell);
      case Qt::ToolTipRole:
        return Q(column == 0 && !row.tip.empty() ? row.tip : cell);
      case Qt::DecorationRole:
        if (column == 0) return icons_[static_cast<int>(row.mark)];
        return {};
      case Qt::ForegroundRole:
        if (row.mark == RowMark::Failed) return QColor(0xa0, 0x10, 0x10);
        return {};
      default:
        return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (!live_ || orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const auto& columns = list_.Columns();
    if (section < 0 || section >= static_cast<int>(columns.size())) return {};
    return Q(columns[static_cast<std::size_t>(section)].caption);
  }

  void Reset() {
    beginResetModel();
    shown_ = list_.ListCount();
    endResetModel();
  }
  // The list is let go: a widget that outlives it (its deletion still
  // queued) may be laid out again, and finds no rows.
  void Detach() {
    beginResetModel();
    shown_ = 0;
    live_ = false;
    endResetModel();
  }
  void RowChanged(int row) {
    if (row < 0 || row >= shown_) return;
    emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
  }

 private:
  ReportList& list_;
  const int columns_ = static_cast<int>(list_.Columns().size());
  bool live_ = true;
  int shown_ = 0;
  QIcon icons_[static_cast<int>(RowMark::Stopped) + 1];
  const std::string empty_;
};

// Tells of each new width of the list, so its columns can be laid out again.
class ReportTree : public QTreeView {
 public:
  using QTreeView::QTreeView;
  std::function<void()> resized;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTreeView::resizeEvent(event);
    if (resized) resized();
  }
};

// A column shows its widest entry whole as long as the list has room for it;
// the last column takes the rest, and keeps at least a third of the list (or
// what its own widest entry needs, when less) before another column takes
// more than its own width. A cell still too narrow shows whole in its tooltip.
class ReportListView : public WidgetView<ReportList, ReportTree> {
 public:
  ReportListView(WindowView& view, ReportList& model, QWidget* parent)
      : WidgetView(view, model, new ReportTree(parent)), rows_(new ReportModel(model, widget_)) {
    widget_->setModel(rows_);
    widget_->setRootIsDecorated(false);
    widget_->setItemsExpandable(false);
    widget_->setUniformRowHeights(true);
    widget_->setAllColumnsShowFocus(true);
    widget_->setSelectionMode(QAbstractItemView::SingleSelection);
    widget_->setSelectionBehavior(QAbstractItemView::SelectRows);
    widget_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget_->setTextElideMode(Qt::ElideMiddle);
    widget_->setIconSize(QSize(12, 12));
    QHeaderView* header = widget_->header();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    const auto& columns = model.Columns();
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
      header->resizeSection(static_cast<int>(i), columns[i].width);
    }
    Sync(Change::Items);
    widget_->resized = [this] { FitColumns(); };
    QObject::connect(widget_->selectionModel(), &QItemSelectionModel::currentRowChanged, widget_,
                     [this](const QModelIndex& current) {
                       if (!Live()) return;
                       model_.SetListIndex(current.isValid() ? current.row() : -1);
                     });
  }
  void Sync(Change change) override {
    if (change == Change::Value) {
      rows_->RowChanged(model_.ChangedRow());
      if (Measure(model_.Row(model_.ChangedRow()))) FitColumns();
      return;
    }
    QSignalBlocker block(widget_->selectionModel());
    if (change == Change::Items) {
      rows_->Reset();
      widest_.assign(model_.Columns().size(), 0);
      for (const ReportRow& row : model_.Rows()) Measure(row);
      FitColumns();
    }
    const int index = model_.ListIndex();
    if (index < 0) {
      widget_->selectionModel()->clear();
    } else {
      const QModelIndex at = rows_->index(index, 0);
      widget_->selectionModel()->setCurrentIndex(
          at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      widget_->scrollTo(at);
    }
  }
  void Stop() override {
    widget_->resized = nullptr;
    rows_->Detach();
  }

 private:
  // Widens the columns' widest text by |row|'s cells; true when one grew.
  bool Measure(const ReportRow& row) {
    const QFontMetrics metrics(widget_->font());
    bool grew = false;
    for (std::size_t i = 0; i < row.cells.size() && i < widest_.size(); ++i) {
      const int width = metrics.horizontalAdvance(Q(row.cells[i]));
      if (width > widest_[i]) widest_[i] = width, grew = true;
    }
    return grew;
  }
  // What a cell draws besides its text: margins, and the mark in the first column.
  int Padding(int column) const {
    const int margin = widget_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget_);
    int padding = 2 * (margin + 1) + 4;
    if (column == 0) padding += widget_->iconSize().width() + 2 * (margin + 1);
    return padding;
  }
  void FitColumns() {
    const auto& columns = model_.Columns();
    if (columns.size() < 2 || widest_.size() != columns.size()) return;
    const std::size_t last = columns.size() - 1;
    const int room = widget_->viewport()->width();
    int given = 0;
    for (std::size_t i = 0; i < last; ++i) given += columns[i].width;
    const int lastNeeds = std::min(widest_[last] + Padding(static_cast<int>(last)), room / 3);
    int spare = std::max(room - given - lastNeeds, 0);
    QHeaderView* header = widget_->header();
    for (std::size_t i = 0; i < last; ++i) {
      const int wanted = widest_[i] + Padding(static_cast<int>(i));
      const int more = std::min(std::max(wanted - columns[i].width, 0), spare);
      spare -= more;
      if (header->sectionSize(static_cast<int>(i)) != columns[i].width + more) {
        header->resizeSection(static_cast<int>(i), columns[i].width + more);
      }
    }
  }

  ReportModel* rows_;
  std::vector<int> widest_;  // pixels of each column's widest text
};

// Tool output comes with the line ends of terminals.
QString PaneText(std::string_view bytes) {
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

class TextPaneView : public WidgetView<TextPane, QPlainTextEdit> {
 public:
  TextPaneView(WindowView& view, TextPane& model, QWidget* parent)
      : WidgetView(view, model, new QPlainTextEdit(parent)) {
    widget_->setReadOnly(true);
    widget_->setUndoRedoEnabled(false);
    widget_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tools line up their summaries in columns.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    widget_->setFont(font);
    // The model keeps a bounded tail; so does the widget.
    widget_->setMaximumBlockCount(20000);
    Sync(Change::Items);
  }
  void Sync(Change) override {
    const std::string& text = model_.Text();
    const std::size_t end = model_.Start() + text.size();
    QScrollBar* bar = widget_->verticalScrollBar();
    // The view follows new output only while the user looks at its end.
    const bool following = bar->value() == bar->maximum();
    if (model_.Generation() != generation_ || shownEnd_ < model_.Start() || shownEnd_ > end) {
      generation_ = model_.Generation();
      widget_->setPlainText(PaneText(text));
    } else if (shownEnd_ < end) {
      QTextCursor cursor(widget_->document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(PaneText(std::string_view(text).substr(shownEnd_ - model_.Start())));
    }
    shownEnd_ = end;
    if (following) bar->setValue(bar->maximum());
  }

 private:
  int generation_ = -1;
  std::size_t shownEnd_ = 0;
};

}  // namespace

std::unique_ptr<ControlView> MakeProgressBarView(WindowView& view, ProgressBar& model,
                                                 QWidget* parent) {
  return std::make_unique<ProgressBarView>(view, model, parent);
}

std::unique_ptr<ControlView> MakeReportListView(WindowView& view, ReportList& model,
                                                QWidget* parent) {
  return std::make_unique<ReportListView>(view, model, parent);
}

std::unique_ptr<ControlView> MakeTextPaneView(WindowView& view, TextPane& model, QWidget* parent) {
  return std::make_unique<TextPaneView>(view, model, parent);
}

}  // namespace zopra::platform::qt
