/*
 * Builds the Qt widget for each kind of control model and keeps the two in step. MakeControlView
 * picks the view class by the control's kind. From model to screen, Sync copies the model's state
 * into the widget, with the widget's signals blocked where setting it could report back as a
 * user's action. From screen to model, a signal handler checks Live, calls the model and, in the
 * views that hold a value, checks Live again before Sync shows what the model made of it. A new
 * view fills its widget before it connects the signals.
 */
#include "platform/qt/ControlViews.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyleOptionTabWidgetFrame>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextLayout>
#include <QTimer>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "platform/qt/JobViews.h"
#include "platform/qt/ListViews.h"
#include "platform/qt/Look.h"
#include "platform/qt/Strings.h"
#include "platform/qt/WindowView.h"

namespace zopra::platform::qt {

// The window's view answers for all of its controls; the signal handlers below ask it before they
// touch a model.
bool ControlView::Live() const { return view_.Live(); }

namespace {

void Place(QWidget& widget, const Rect& place) {
  widget.setGeometry(place.left, place.top, place.width, place.height);
}

}  // namespace

// A view without a widget, such as the timer's, has nothing to place.
void ControlView::Move() {
  if (QWidget* widget = Widget()) Place(*widget, control_.Place());
}

namespace {

std::string S(const QString& text) { return text.toStdString(); }

// Text as a text box shows it, each byte that is not UTF-8 as a replacement
// mark, with the byte at which each of its UTF-16 units starts (and the
// length at the end).
struct Decoded {
  QString text;
  // One entry longer than |text|, so that an index equal to the text's length can be looked up
  // too.
  std::vector<std::size_t> starts;
};

// The bytes 'a', 0xFF, 'b' give three units with starts 0, 1, 2 and the closing 3. A four-byte
// character gives two UTF-16 units that share one start, so alone it has starts 0, 0, 4.
Decoded Decode(const std::string& bytes) {
  Decoded shown;
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t code = 0;
    std::size_t length = text::ValidSequence(bytes, at, &code);
    // Only one byte is skipped after a bad one, so decoding picks up again at the next valid
    // character.
    if (length == 0) code = QChar::ReplacementCharacter, length = 1;
    for (const QChar unit : QChar::fromUcs4(code)) {
      shown.text += unit;
      shown.starts.push_back(at);
    }
    at += length;
  }
  shown.starts.push_back(bytes.size());
  return shown;
}

// |before| after the user changed its shown text into |after|: the bytes of
// every character left alone are kept, so a name that is not UTF-8 survives
// an edit elsewhere in it; only what was typed comes from |after|.
std::string Edited(const std::string& before, const QString& after) {
  // Finds the longest common start and end of the two texts and replaces what lies between. With
  // the bytes 'a', 0xFF, 'b' and an 'x' typed before the 'b', head is 2 and tail is 1: bytes 0 to
  // 1 are kept, "x" comes from |after|, and the old bytes from offset 2 on follow. The 0xFF
  // survives although the box showed a replacement mark.
  const Decoded old = Decode(before);
  const QString& was = old.text;
  const qsizetype n = was.size();
  const qsizetype m = after.size();
  qsizetype head = 0;
  while (head < n && head < m && was[head] == after[head]) ++head;
  // Two characters can share their high surrogate and differ in the low one. Stepping back
  // replaces the pair as a whole; otherwise |after| would be cut in the middle of a character.
  if (head > 0 && head < n && was[head - 1].isHighSurrogate()) --head;
  // The end may not reach into the common start. For "aa" shortened to "a", head is 1 and the
  // limit m - head leaves tail at 0, so one 'a' is dropped and none is counted twice.
  qsizetype tail = 0;
  while (tail < n - head && tail < m - head && was[n - 1 - tail] == after[m - 1 - tail]) ++tail;
  // The same for the end: a tail that begins with a low surrogate gives it up, so that the whole
  // pair is taken from |after|.
  if (tail > 0 && tail < n - head && was[n - tail].isLowSurrogate()) --tail;
  // With tail 0 the last lookup is starts[n], the length in bytes, and nothing is appended.
  return before.substr(0, old.starts[static_cast<std::size_t>(head)]) +
         S(after.mid(head, m - head - tail)) +
         before.substr(old.starts[static_cast<std::size_t>(n - tail)]);
}

QStringList Strings(const std::vector<std::string>& items) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(items.size()));
  for (const auto& item : items) list << Q(item);
  return list;
}

class ButtonView : public WidgetView<Button, QPushButton> {
 public:
  ButtonView(WindowView& view, Button& model, QWidget* parent)
      : WidgetView(view, model, new QPushButton(parent)) {
    // Enter is dispatched by the window: the focused button, else the default one.
    widget_->setAutoDefault(false);
    widget_->setDefault(model.Default());
    // In a constructor the call reaches this class's own Sync, which needs only the widget and the
    // model that the base has already set.
    Sync(Change::Caption);
    // The widget is also the context object, so the connection ends with it. Nothing of the view
    // is used after PerformClick, whose handlers may unload the window.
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
      // The box has already switched itself when clicked arrives. The Sync that follows shows the
      // value the model then holds, which need not be the one just set.
      model_.SetValue(checked ? 1 : 0);
      if (Live()) Sync(Change::Value);
    });
  }
  void Sync(Change) override {
    QSignalBlocker block(widget_);
    // Any value but 0 shows as checked.
    widget_->setChecked(model_.Value() != 0);
  }

};

class TextBoxView : public WidgetView<TextBox, QLineEdit> {
 public:
  TextBoxView(WindowView& view, TextBox& model, QWidget* parent)
      : WidgetView(view, model, new QLineEdit(parent)) {
    // A maximum of 0 or less leaves the line edit's own limit in force.
    if (model.MaxLength() > 0) widget_->setMaxLength(model.MaxLength());
    Sync(Change::Value);
    // textEdited reports the user's edits only, not a setText, so Sync does not come back here.
    QObject::connect(widget_, &QLineEdit::textEdited, widget_, [this](const QString& text) {
      if (!Live()) return;
      // The box holds only the decoded text; the model's bytes are passed along so that those that
      // are not UTF-8 are not replaced by the marks shown for them.
      model_.SetText(Edited(model_.Text(), text));
      if (Live()) Sync(Change::Value);
    });
  }
  void Sync(Change) override {
    const QString text = Decode(model_.Text()).text;
    if (widget_->text() == text) return;  // keeps the cursor where the user left it
    QSignalBlocker block(widget_);
    widget_->setText(text);
  }

};

// A label whose whole text shows in its tooltip while some of it is cut.
class TippedLabel : public QLabel {
 public:
  explicit TippedLabel(QWidget* parent) : QLabel(parent) {}
  void SetShown(const QString& text) {
    // The text is set first because Cut() measures the label's current text.
    setText(text);
    UpdateTip();
  }

 protected:
  // Whether the label shows less than its whole text.
  virtual bool Cut() const = 0;
  // A new size can cut the text or make room for it, so the tip is decided again.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    UpdateTip();
  }

 private:
  // An empty tip shows no tooltip. Cut() is pure virtual here, so this must not be called from the
  // constructor.
  void UpdateTip() { setToolTip(Cut() ? text() : QString()); }
};

// A label whose text wraps at blanks and, where a word is longer than a line
// (a path), anywhere in it, so that all of it can be read. It shows only the
// lines that fit whole: a longer text is cut at the bottom and the label
// keeps its size.
class WrappingLabel : public TippedLabel {
 public:
  explicit WrappingLabel(QWidget* parent) : TippedLabel(parent) {}

 protected:
  // Lays the text out just as paintEvent does, so the tip appears exactly when a line is left
  // undrawn.
  bool Cut() const override {
    bool cut = false;
    QTextLayout layout(Shown(), font());
    Lay(layout, &cut);
    return cut;
  }
  // Replaces QLabel's own painting, so the frame has to be drawn here too.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    drawFrame(&painter);
    QTextLayout layout(Shown(), font());
    // The lines refer to |layout|, which must outlive them.
    const std::vector<QTextLine> lines = Lay(layout);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // Line positions count from the top of the text area, so its corner is added here.
    for (const QTextLine& line : lines) line.draw(&painter, Area().topLeft());
  }

 private:
  // The space for text inside frame and margin. A bordered label has a frame of 1 and a margin of
  // 2, so one 100 wide leaves 94 for its lines.
  QRect Area() const { return contentsRect().adjusted(margin(), margin(), -margin(), -margin()); }
  QString Shown() const {
    QString shown = text();
    // QTextLayout does not break a line at '\n', but it does at a line separator.
    shown.replace('\n', QChar::LineSeparator);
    return shown;
  }
  // The lines that fit whole; |cut| tells whether any text is left over.
  std::vector<QTextLine> Lay(QTextLayout& layout, bool* cut = nullptr) const {
    const QRect area = Area();
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<QTextLine> lines;
    qreal top = 0;
    bool left = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width comes before the height is read: only setting it decides what the line holds.
      line.setLineWidth(area.width());
      // In an area 40 high with lines of 15, the first two end at 15 and 30 and are kept; the
      // third would end at 45, so the loop stops and text is left over. An area lower than one
      // line yields no lines at all.
      if (top + line.height() > area.height()) {
        left = true;
        break;
      }
      line.setPosition(QPointF(0, top));
      top += line.height();
      lines.push_back(line);
    }
    layout.endLayout();
    if (cut != nullptr) *cut = left;
    return lines;
  }
};

// A label of one line, cut while it is wider than the label.
class LineLabel : public TippedLabel {
 public:
  explicit LineLabel(QWidget* parent) : TippedLabel(parent) {}

 protected:
  bool Cut() const override {
    // The margin is taken off on both sides because contentsRect leaves out only the frame.
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * margin();
  }
};

class LabelView : public WidgetView<Label, QLabel> {
 public:
  // Both branches make a TippedLabel; Sync relies on that when it casts the QLabel back. The cast
  // here only gives the two branches a common type.
  LabelView(WindowView& view, Label& model, QWidget* parent)
      : WidgetView(view, model, model.WordWrap() ? static_cast<QLabel*>(new WrappingLabel(parent))
                                                 : new LineLabel(parent)) {
    // Without this, QLabel would guess the format and could read a caption with tags in it as rich
    // text.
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
      // A plain label does not paint its background, so the colour would not show without this.
      widget_->setAutoFillBackground(true);
    }
    // Comes last because the tip it sets depends on the frame and the margin chosen above.
    Sync(Change::Caption);
  }
  void Sync(Change) override { static_cast<TippedLabel*>(widget_)->SetShown(Q(model_.Caption())); }

};

// A frame drawn as an etched rectangle whose top line runs through the middle
// of the caption, so the places inside it match the layouts.
class FrameBox : public QWidget {
 public:
  explicit FrameBox(QWidget* parent) : QWidget(parent) {}
  void SetCaption(const QString& caption) {
    caption_ = caption;
    setAccessibleName(caption);  // what a screen reader says of the group
    // A plain QWidget knows nothing of the caption, so the repaint has to be asked for.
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
    // Measured in the font it is drawn in, so a bold caption gets a wider gap. The extra 4 pixels
    // leave 2 on each side of the centred text.
    const int captionWidth =
        caption_.isEmpty() ? 0 : QFontMetrics(captionFont).horizontalAdvance(caption_) + 4;
    const QRect text(8, 0, captionWidth, metrics.height());
    // The lines leave a gap for the caption, so whatever lies under the frame
    // shows around the text.
    painter.save();
    painter.setClipRegion(QRegion(rect()).subtracted(text));
    const int top = metrics.height() / 2;
    // drawRect covers one pixel more than the given size, and the light copy sits one further
    // right and down, hence the 2. In a frame 100 wide the box has width 98: the dark lines end at
    // pixel 98 and the light ones at 99, the last.
    const QRect box(0, top, width() - 2, height() - top - 2);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(box);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(box.translated(1, 1));
    // Lifts the clip, which leaves out the very rectangle the caption goes into.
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
  // The Qt parent passed to the constructor owns the widget; the view only points to it.
  FrameBox* widget_;
};

// An etched separator: a shadow line over a light one.
class EtchedLine : public QWidget {
 public:
  explicit EtchedLine(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The shape alone decides the direction; a square counts as horizontal.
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
    Move();
  }
  QWidget* Widget() const override { return widget_; }
  void Sync(Change) override {}
  // Thick enough for both of its lines.
  void Move() override {
    Rect place = control_.Place();
    if (place.height >= place.width) {
      place.width = std::max(place.width, 2);
    } else {
      place.height = std::max(place.height, 2);
    }
    Place(*widget_, place);
  }

 private:
  EtchedLine* widget_;
};

class PictureView : public ControlView {
 public:
  PictureView(WindowView& view, Picture& model, QWidget* parent)
      : ControlView(view, model), widget_(new QLabel(parent)) {
    const QPixmap picture(PicturePath(model.Image()));
    Rect place = model.Place();
    // Each side is filled in on its own. A picture of 200 by 80 placed with width 0 and height 50
    // gets 200 by 50, and as it is not scaled, its lower part is cut off.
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

class ComboBoxView : public WidgetView<ComboBox, QComboBox> {
 public:
  ComboBoxView(WindowView& view, ComboBox& model, QWidget* parent)
      : WidgetView(view, model, new QComboBox(parent)) {
    widget_->setEditable(false);
    Sync(Change::Items);
    // activated comes only from a choice by the user, even when the current entry is picked again;
    // a selection set by code does not raise it.
    QObject::connect(widget_, &QComboBox::activated, widget_, [this](int index) {
      if (!Live()) return;
      model_.SetListIndex(index);
      if (Live()) Sync(Change::Selection);
    });
  }
  void Sync(Change change) override {
    QSignalBlocker block(widget_);
    // Only a change of the items rebuilds the list. The index is set in either case, because
    // clear() loses the selection.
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
      // The index comes from the widget's list, so it is checked against the model's entries
      // before use.
      if (index >= 0 && index < static_cast<int>(model_.Entries().size())) {
        // A copy, so that SetDrive's argument does not depend on the entries staying as they are
        // while it runs.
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
    // A drive that is not among the entries leaves the box with no selection.
    widget_->setCurrentIndex(at == entries.end() ? -1 : static_cast<int>(at - entries.begin()));
  }

};

// The item data under which DirListView stores a folder's depth and IndentDelegate finds it.
inline constexpr int kDepthRole = Qt::UserRole + 1;
inline constexpr int kIndentStep = 8;

// Indents each folder by its depth in the tree.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    // Only the left edge moves: a folder at depth 3 starts 24 pixels further right, and the row's
    // right edge stays.
    indented.rect.setLeft(indented.rect.left() + index.data(kDepthRole).toInt() * kIndentStep);
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Must match the shift in paint, or the list would reckon deep rows too narrow.
    size.rwidth() += index.data(kDepthRole).toInt() * kIndentStep;
    return size;
  }
};

class DirListView;

class DirListWidget : public QListWidget {
 public:
  // Only stores the reference: the view is still being constructed when it passes itself here.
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
  // Rebuilds the whole list whatever changed, since the icons and depths come from the entries
  // too.
  void Sync(Change) override {
    QSignalBlocker block(widget_);
    widget_->clear();
    const QIcon open = QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = QApplication::style()->standardIcon(QStyle::SP_DirClosedIcon);
    int current = -1;
    const auto& entries = model_.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto* item = new QListWidgetItem(entries[i].open ? open : closed,
                                       Q(text::Printable(entries[i].label)));
      item->setData(kDepthRole, entries[i].depth);
      widget_->addItem(item);
      // Later open entries replace earlier ones, so the last open folder becomes the current row;
      // with none open it stays -1 and nothing is selected.
      if (entries[i].open) current = static_cast<int>(i);
    }
    widget_->setCurrentRow(current);
  }
  void Open(int row) {
    // Also turns away -1, the row the list reports when it has no current item.
    if (!Live() || row < 0 || row >= static_cast<int>(model_.Entries().size())) return;
    // Copied because the entries may be replaced while SetPath runs.
    const std::string path = model_.Entries()[row].path;
    model_.SetPath(path);
  }

};

// Key_Return is the main key and Key_Enter the one on the keypad. The event is accepted, so it
// does not go on to the parent widgets.
void DirListWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    owner_.Open(currentRow());
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

// The tab row at the top, drawn by a tab bar; the pages' controls are
// children of this widget, placed from its top-left corner.
class TabBox : public QWidget {
 public:
  explicit TabBox(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setExpanding(true);
    // The bar's own base line is off because paintEvent draws the page frame below the tabs.
    bar_->setDrawBase(false);
    bar_->setUsesScrollButtons(false);
    bar_->setElideMode(Qt::ElideNone);
  }
  QTabBar& Bar() const { return *bar_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The bar takes the full width but only the height it asks for; the rest belongs to the page.
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    // The frame starts a little under the tabs so that the selected one joins the page. bottom()
    // is the last pixel row inside the bar: with a bar 24 high it is 23, and an overlap of 1 puts
    // the top at 23 + 1 - 1 = 23.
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
    // Done before currentChanged is connected, because adding the first tab makes it current and
    // would otherwise set the model's tab.
    for (const auto& caption : model.Captions()) widget_->Bar().addTab(Q(caption));
    Sync(Change::Value);
    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages from anywhere in the window,
    // whichever control has the focus.
    for (const auto& [keys, step] : {std::pair{"Ctrl+Tab", 1}, std::pair{"Ctrl+Shift+Tab", -1}}) {
      auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), widget_);
      shortcut->setContext(Qt::WindowShortcut);
      // The init capture copies the step, as each shortcut needs its own value after the loop has
      // ended.
      QObject::connect(shortcut, &QShortcut::activated, widget_, [this, step = step] {
        if (!Live()) return;
        model_.StepTab(step);
        if (Live()) Sync(Change::Value);
      });
    }
    QObject::connect(&widget_->Bar(), &QTabBar::currentChanged, widget_, [this](int tab) {
      if (!Live()) return;
      model_.SetTab(tab);
      if (Live()) Sync(Change::Value);
    });
  }
  void Sync(Change) override {
    // Without the block, setCurrentIndex would raise currentChanged and lead back into SetTab.
    QSignalBlocker block(&widget_->Bar());
    widget_->Bar().setCurrentIndex(model_.Tab());
    // The frame is painted by the box, not the bar, and depends on which tab is selected.
    widget_->update();
  }

};

class TimerView : public ControlView {
 public:
  TimerView(WindowView& view, Timer& model)
      : ControlView(view, model), model_(model), timer_(new QTimer(&view)) {
    timer_->setInterval(model.Interval());
    // A coarse timer may fire 5% early or late: 120 ms on the splash.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
      // The model is asked again at each timeout, so that one arriving after the timer was
      // disabled does not fire.
      if (Live() && model_.TimerEnabled()) model_.Fire();
    });
  }
  QWidget* Widget() const override { return nullptr; }
  void Sync(Change) override {
    // The timer runs only between Start and Stop and while the model enables it; both calls and
    // model changes meet here. One already running is left alone, since start() would begin its
    // interval anew.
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

// A drop-down's accessible name is its current entry, and a screen reader
// names it by the label that stands for it: the label beside it with that
// caption, or a hidden one where the window shows none.
void LabelFor(QWidget& widget, const QString& name) {
  QWidget* parent = widget.parentWidget();
  if (parent == nullptr) return;
  // Finds only labels that exist by now; one made after the drop-down is not considered.
  for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    // remove works on a copy of the text, so a label "&Type" matches the name "Type" and keeps its
    // mark. A label that already has a buddy is passed over, so two drop-downs of the same name do
    // not share one.
    if (label->text().remove('&') == name && label->buddy() == nullptr) {
      label->setBuddy(&widget);
      return;
    }
  }
  auto* label = new QLabel(name, parent);
  label->setTextFormat(Qt::PlainText);
  label->setBuddy(&widget);
  label->hide();
}

}  // namespace

void SetUpWidget(QWidget& widget, const Control& control) {
  Place(widget, control.Place());
  if (const std::string name = control.AccessibleName(); !name.empty()) {
    widget.setAccessibleName(Q(name));
    if (qobject_cast<QComboBox*>(&widget) != nullptr) LabelFor(widget, Q(name));
  }
  if (control.Bold()) {
    // Changes a copy of the widget's current font, so its family and size stay.
    QFont font = widget.font();
    font.setBold(true);
    widget.setFont(font);
  }
}

// The Shift argument of a window's key and mouse events: Shift with Alt gives 1 | 4 = 5.
int ShiftBits(Qt::KeyboardModifiers modifiers) {
  return (modifiers.testFlag(Qt::ShiftModifier) ? 1 : 0) |
         (modifiers.testFlag(Qt::ControlModifier) ? 2 : 0) |
         (modifiers.testFlag(Qt::AltModifier) ? 4 : 0);
}

// The casts are unchecked, so a control's Kind() must agree with its real class. A kind with no
// case here yields null.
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
      return MakeListBoxView(view, static_cast<ListBox&>(control), parent);
    case ControlKind::ComboBox:
      return std::make_unique<ComboBoxView>(view, static_cast<ComboBox&>(control), parent);
    case ControlKind::DriveList:
      return std::make_unique<DriveListView>(view, static_cast<DriveList&>(control), parent);
    case ControlKind::DirList:
      return std::make_unique<DirListView>(view, static_cast<DirList&>(control), parent);
    case ControlKind::FileList:
      return MakeFileListView(view, static_cast<FileList&>(control), parent);
    case ControlKind::TabControl:
      return std::make_unique<TabControlView>(view, static_cast<TabControl&>(control), parent);
    case ControlKind::Timer:
      // Takes no parent widget: a timer shows nothing, and its QTimer belongs to the window's
      // view.
      return std::make_unique<TimerView>(view, static_cast<Timer&>(control));
    case ControlKind::ProgressBar:
      return MakeProgressBarView(view, static_cast<ProgressBar&>(control), parent);
    case ControlKind::ReportList:
      return MakeReportListView(view, static_cast<ReportList&>(control), parent);
    case ControlKind::TextPane:
      return MakeTextPaneView(view, static_cast<TextPane&>(control), parent);
  }
  return nullptr;
}

}  // namespace zopra::platform::qt
