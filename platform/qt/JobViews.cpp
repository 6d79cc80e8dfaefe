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

#include "platform/qt/WindowView.h"

namespace zopra::platform::qt {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

void PlaceAt(QWidget& widget, const Control& control) {
  const Rect& place = control.Place();
  widget.setGeometry(place.left, place.top, place.width, place.height);
}

class ProgressBarView : public ControlView {
 public:
  ProgressBarView(WindowView& view, ProgressBar& model, QWidget* parent)
      : ControlView(view, model), model_(model), bar_(new QProgressBar(parent)) {
    PlaceAt(*bar_, model);
    bar_->setTextVisible(true);
    bar_->setFormat("%p%");
    bar_->setAlignment(Qt::AlignCenter);
    Sync(Change::Value);
  }
  QWidget* Widget() const override { return bar_; }
  void Sync(Change) override {
    // A range of 0 to 0 would make Qt draw a busy bar instead of an empty one.
    bar_->setRange(0, std::max(model_.Max(), 1));
    bar_->setValue(model_.Value());
  }

 private:
  ProgressBar& model_;
  QProgressBar* bar_;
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
    return parent.isValid() ? 0 : static_cast<int>(list_.Columns().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= shown_) return {};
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
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const auto& columns = list_.Columns();
    if (section < 0 || section >= static_cast<int>(columns.size())) return {};
    return Q(columns[static_cast<std::size_t>(section)].caption);
  }

  void Reset() {
    beginResetModel();
    shown_ = list_.ListCount();
    endResetModel();
  }
  void RowChanged(int row) {
    if (row < 0 || row >= shown_) return;
    emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
  }

 private:
  ReportList& list_;
  int shown_ = 0;
  QIcon icons_[static_cast<int>(RowMark::Stopped) + 1];
  const std::string empty_;
};

class ReportListView : public ControlView {
 public:
  ReportListView(WindowView& view, ReportList& model, QWidget* parent)
      : ControlView(view, model),
        list_(model),
        tree_(new QTreeView(parent)),
        rows_(new ReportModel(model, tree_)) {
    PlaceAt(*tree_, model);
    tree_->setModel(rows_);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setTextElideMode(Qt::ElideMiddle);
    tree_->setIconSize(QSize(12, 12));
    QHeaderView* header = tree_->header();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    const auto& columns = model.Columns();
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
      header->resizeSection(static_cast<int>(i), columns[i].width);
    }
    Sync(Change::Items);
    QObject::connect(tree_->selectionModel(), &QItemSelectionModel::currentRowChanged, tree_,
                     [this](const QModelIndex& current) {
                       if (!Live()) return;
                       list_.SetListIndex(current.isValid() ? current.row() : -1);
                     });
  }
  QWidget* Widget() const override { return tree_; }
  void Sync(Change change) override {
    if (change == Change::Value) {
      rows_->RowChanged(list_.ChangedRow());
      return;
    }
    QSignalBlocker block(tree_->selectionModel());
    if (change == Change::Items) rows_->Reset();
    const int index = list_.ListIndex();
    if (index < 0) {
      tree_->selectionModel()->clear();
    } else {
      const QModelIndex at = rows_->index(index, 0);
      tree_->selectionModel()->setCurrentIndex(
          at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      tree_->scrollTo(at);
    }
  }

 private:
  ReportList& list_;
  QTreeView* tree_;
  ReportModel* rows_;
};

// Tool output comes with the line ends of terminals.
QString PaneText(std::string_view bytes) {
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

class TextPaneView : public ControlView {
 public:
  TextPaneView(WindowView& view, TextPane& model, QWidget* parent)
      : ControlView(view, model), pane_(model), edit_(new QPlainTextEdit(parent)) {
    PlaceAt(*edit_, model);
    edit_->setReadOnly(true);
    edit_->setUndoRedoEnabled(false);
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tools line up their summaries in columns.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    edit_->setFont(font);
    // The model keeps a bounded tail; so does the widget.
    edit_->setMaximumBlockCount(20000);
    Sync(Change::Items);
  }
  QWidget* Widget() const override { return edit_; }
  void Sync(Change) override {
    const std::string& text = pane_.Text();
    const std::size_t end = pane_.Start() + text.size();
    QScrollBar* bar = edit_->verticalScrollBar();
    // The view follows new output only while the user looks at its end.
    const bool following = bar->value() == bar->maximum();
    if (pane_.Generation() != generation_ || shownEnd_ < pane_.Start() || shownEnd_ > end) {
      generation_ = pane_.Generation();
      edit_->setPlainText(PaneText(text));
    } else if (shownEnd_ < end) {
      QTextCursor cursor(edit_->document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(PaneText(std::string_view(text).substr(shownEnd_ - pane_.Start())));
    }
    shownEnd_ = end;
    if (following) bar->setValue(bar->maximum());
  }

 private:
  TextPane& pane_;
  QPlainTextEdit* edit_;
  int generation_ = -1;
  std::size_t shownEnd_ = 0;
};

}  // namespace

std::unique_ptr<ControlView> MakeJobView(WindowView& view, Control& control, QWidget* parent) {
  switch (control.Kind()) {
    case ControlKind::ProgressBar:
      return std::make_unique<ProgressBarView>(view, static_cast<ProgressBar&>(control), parent);
    case ControlKind::ReportList:
      return std::make_unique<ReportListView>(view, static_cast<ReportList&>(control), parent);
    case ControlKind::TextPane:
      return std::make_unique<TextPaneView>(view, static_cast<TextPane&>(control), parent);
    default:
      return nullptr;
  }
}

}  // namespace zopra::platform::qt
