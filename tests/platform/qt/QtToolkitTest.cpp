/*
 * Builds windows from the toolkit's model classes and checks the Qt widgets behind them in both
 * directions: a change made on a model is looked for in the widget, and a simulated key or click
 * is looked for in the model and in the counters its handlers keep. The shared fixture makes a
 * fresh sample window and folder for a test, finds widgets by the names given to the controls, and
 * calls DoEvents() where a widget catches up later than its model. Modal calls block, so their
 * tests arrange a timer beforehand and act from inside the call's own event loop. The last test
 * loads the toolkit in child processes that have no display to reach.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Controls.h"
#include "platform/ToolkitLoader.h"
#include "platform/Window.h"
#include "tests/support/TestSupport.h"

namespace zopra::platform {
namespace {

namespace fs = std::filesystem;

QString Q(const std::string& text) { return QString::fromStdString(text); }
// Reads the row through the view's model, so it works for rows that are scrolled out of sight or
// not yet painted.
QString Text(QAbstractItemView* list, int row) {
  return list->model()->index(row, 0).data().toString();
}

// A failed load is recorded here but does not stop the caller, because a fatal assertion cannot be
// used in a function that returns a value. The caller therefore has to test the pointer before
// using it.
std::unique_ptr<Toolkit> LoadOffscreen() {
  // An explicit QT_QPA_PLATFORM (xcb under Xvfb) wins, for looking at the windows.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string error;
  auto kit = LoadQtToolkit(ZOPRA_BINARY_DIR "/", error);
  EXPECT_NE(kit, nullptr) << error;
  return kit;
}

// The visibility test matters as much as the name: a closed window's widget can linger until the
// event loop turns. A null result is how the modal test below sees that its dialog has gone.
QWidget* TopLevel(const std::string& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == Q(name) && widget->isVisible()) return widget;
  }
  return nullptr;
}

// A folder of sample files, removed afterwards.
struct Folder {
  Folder() {
    fs::create_directories(path / "sub");
    // The mix is deliberate: "b.WAV" must match "*.wav" in spite of its case and "notes.txt" must
    // not, so a list over this folder has 4 rows out of 5 files.
    for (const char* name : {"a.wav", "b.WAV", "c.wav", "d.wav", "notes.txt"}) {
      std::ofstream(path / name) << "x";
    }
  }
  // Must stay declared before the path, which is initialised from it; members are built in
  // declaration order.
  testing::TempFolder temp;
  fs::path path = temp.Path();
};

// Every kind of control: in the client area, in a frame, on tab pages.
struct Sample : Window {
  // The control members and counters are built before this body runs. Texts, drives and folders
  // are set before the matching Change handlers are connected, so whatever the set-up raises is
  // not counted and the tests can expect exact counts from 0.
  Sample(Toolkit& kit, const std::string& folder)
      : Window(kit, "Sample", "Sample window", 320, 260, WindowStyle::MainWindow()) {
    exit.Click.Connect([this] { ++exits; });
    ok.SetDefault(true);
    ok.SetBold(true);
    text.SetMaxLength(5);
    hidden.SetVisible(false);
    // The order of the two entries is relied on: the folder is the second one and is made current,
    // so a single Up key in a test moves the list to "/".
    drives.SetEntries({"/", folder});
    drives.SetDrive(folder);
    dirs.SetPath(folder);
    files.SetPath(folder);
    ok.Click.Connect([this] { ++clicks; });
    tick.Click.Connect([this] { ++ticks; });
    text.Change.Connect([this] { ++edits; });
    combo.Click.Connect([this] { ++picks; });
    list.Click.Connect([this] { ++listClicks; });
    // Keeps the tab that was left, in a vector, so that one comparison checks both the value and
    // how often the event ran.
    tabs.Click.Connect([this](int previous) { previousTabs.push_back(previous); });
    drives.Change.Connect([this] { ++driveChanges; });
    dirs.Change.Connect([this] { ++dirChanges; });
    files.MouseDown.Connect(
        [this](int button, int shift, float, float) { mouseDowns.emplace_back(button, shift); });
    // Counts the selection at the moment Click runs, which shows whether the model was already up
    // to date by then. The counter starts at -1, so a handler that did not run can be told from
    // one that saw nothing selected.
    files.Click.Connect([this] {
      selectedAtClick = 0;
      for (int i = 0; i < files.ListCount(); ++i) selectedAtClick += files.Selected(i) ? 1 : 0;
    });
  }

  // References to menu items the window hands out; the File menu has to be declared first because
  // the Exit entry is added to it.
  MenuItem& file = AddMenu("FileMenu", "&File");
  MenuItem& exit = file.Add("Exit", "E&xit");
  Button ok{*this, "Ok", {8, 8, 65, 21}, "Okay"};
  CheckBox tick{*this, "Tick", {80, 10, 100, 17}, "Tick me"};
  TextBox text{*this, "Text", {8, 34, 100, 21}};
  Label label{*this, "Caption", {116, 36, 120, 17}, "A label"};
  Picture picture{*this, "Icon", {280, 4, 32, 32}, "icon"};
  Line line{*this, "Rule", {8, 60, 304, 2}};
  // A container is declared before the controls placed In() it, since their initialisers refer to
  // it. The same holds for the tabs and for the second page's frame further down; moving a child
  // above its container would use an object that is not built yet.
  Frame frame{*this, "Box", {8, 66, 140, 64}, "Options"};
  CheckBox inner{*this, "Inner", {8, 16, 120, 17}, "Inside", In(frame)};
  ComboBox combo{*this, "Combo", {8, 36, 120, 21}, In(frame)};
  DriveList drives{*this, "Drives", {8, 134, 140, 21}};
  DirList dirs{*this, "Dirs", {8, 158, 140, 96}};
  TabControl tabs{*this, "Tabs", {152, 66, 164, 190}, {"One", "Two"}};
  FileList files{*this, "Files", {4, 28, 156, 100}, "*.wav", In(tabs, 0)};
  ListBox hidden{*this, "Hidden", {4, 130, 156, 50}, In(tabs, 0)};
  Frame page{*this, "Page", {4, 28, 156, 60}, "Page two", In(tabs, 1)};
  Button go{*this, "Go", {8, 20, 60, 21}, "Go", In(page)};
  ListBox list{*this, "List", {4, 92, 156, 90}, In(tabs, 1)};

  int exits = 0, clicks = 0, ticks = 0, edits = 0, picks = 0, listClicks = 0;
  int driveChanges = 0, dirChanges = 0, selectedAtClick = -1;
  std::vector<int> previousTabs;
  std::vector<std::pair<int, int>> mouseDowns;
};

class QtToolkitTest : public ::testing::Test {
 protected:
  // The order is fixed: the window needs the toolkit, and its top-level widget is looked up after
  // it has been shown and events have run. A failed assertion here keeps the test body from
  // running with null pointers.
  void SetUp() override {
    kit = LoadOffscreen();
    ASSERT_NE(kit, nullptr);
    sample = std::make_unique<Sample>(*kit, folder.path.string());
    sample->Show();
    kit->DoEvents();
    top = TopLevel("Sample");
    ASSERT_NE(top, nullptr);
  }
  // The window goes before the toolkit it was built on. The raw widget pointer is not to be used
  // after this.
  void TearDown() override {
    sample.reset();
    kit.reset();
  }

  // Searches the whole tree below the top-level widget, by type and by object name, so nesting in
  // frames or tab pages does not matter. A miss is recorded as a failure and still returned as
  // null.
  template <typename W = QWidget>
  W* Find(const char* name) const {
    auto* widget = top->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Maps the widget's own origin up through its parents, which adds up the nested offsets. The
  // button on the second page, for example, comes out at x = 152 + 4 + 8 = 164 and y = 66 + 28 +
  // 20 = 114.
  QRect InClient(QWidget* widget) const {
    return QRect(widget->mapTo(Find("ClientArea"), QPoint(0, 0)), widget->size());
  }
  // The point is in viewport coordinates, so clicks made with it must be sent to the list's
  // viewport() and not to the list itself. The row also has to be scrolled into view.
  static QPoint RowCentre(QAbstractItemView* list, int row) {
    return list->visualRect(list->model()->index(row, 0)).center();
  }

  // Declared first so that it is destroyed last, after the window and toolkit that list its files.
  Folder folder;
  std::unique_ptr<Toolkit> kit;
  std::unique_ptr<Sample> sample;
  QWidget* top = nullptr;
};

TEST_F(QtToolkitTest, PlacesControlsRelativeToTheirContainers) {
  const struct {
    const char* name;
    QRect inClient;
  } cases[] = {
      {"Ok", {8, 8, 65, 21}},
      {"Text", {8, 34, 100, 21}},
      {"Icon", {280, 4, 32, 32}},
      {"Box", {8, 66, 140, 64}},
      {"Inner", {8 + 8, 66 + 16, 120, 17}},
      {"Combo", {8 + 8, 66 + 36, 120, 21}},
      {"Dirs", {8, 158, 140, 96}},
      {"Tabs", {152, 66, 164, 190}},
      {"Files", {152 + 4, 66 + 28, 156, 100}},
      {"Go", {152 + 4 + 8, 66 + 28 + 20, 60, 21}},
  };
  // The expected places of nested controls are written as sums, container first, so a failure
  // shows which offset went missing.
  for (const auto& c : cases) {
    EXPECT_EQ(InClient(Find(c.name)), c.inClient) << c.name;
  }
  // The client area is exactly the model's size, under the menu bar, and the
  // window cannot be resized.
  QWidget* client = Find("ClientArea");
  EXPECT_EQ(client->size(), QSize(320, 260));
  // The client area starts where the menu bar ends, so the window's height is the bar's height
  // plus 260. Taking the bar's height from the widget keeps the test independent of font and
  // style.
  EXPECT_EQ(client->y(), top->findChild<QMenuBar*>()->height());
  EXPECT_EQ(top->minimumSize(), top->maximumSize());
  EXPECT_EQ(top->height(), 260 + client->y());
}

TEST_F(QtToolkitTest, ShowsCaptionsAndOnlyTheCurrentPage) {
  EXPECT_EQ(top->windowTitle(), "Sample window");
  EXPECT_TRUE(top->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(top->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(Find<QPushButton>("Ok")->text(), "Okay");
  EXPECT_TRUE(Find<QPushButton>("Ok")->font().bold());
  EXPECT_EQ(Find<QCheckBox>("Tick")->text(), "Tick me");
  EXPECT_EQ(Find<QLabel>("Caption")->text(), "A label");
  EXPECT_FALSE(Find<QLabel>("Icon")->pixmap().isNull());
  QTabBar* bar = Find("Tabs")->findChild<QTabBar*>();
  ASSERT_EQ(bar->count(), 2);
  EXPECT_EQ(bar->tabText(1), "Two");
  auto* files = Find<QListView>("Files");
  ASSERT_EQ(files->model()->rowCount(), 4);  // the pattern ignores case
  EXPECT_EQ(Text(files, 1), "b.WAV");
  EXPECT_TRUE(files->isVisible());
  // Two different reasons for being invisible: this list sits on the current page but was hidden
  // from code, while the button below was not hidden but sits on the page that is not showing.
  EXPECT_FALSE(Find("Hidden")->isVisible());
  EXPECT_FALSE(Find("Go")->isVisible());
  EXPECT_EQ(Find<QComboBox>("Drives")->currentText(), Q(folder.path.string()));
  auto* dirs = Find<QListWidget>("Dirs");
  EXPECT_EQ(dirs->item(0)->text(), "/");
  // The folder holds one sub-folder, which takes the last row, and the open folder is the row
  // above it. With 4 rows, "sub" is row 3 and the current row is 2.
  EXPECT_EQ(dirs->item(dirs->count() - 1)->text(), "sub");
  EXPECT_EQ(dirs->currentRow(), dirs->count() - 2);  // the open folder
}

TEST_F(QtToolkitTest, UserClicksReachTheirHandlerOnce) {
  QTest::mouseClick(Find("Ok"), Qt::LeftButton);
  EXPECT_EQ(sample->clicks, 1);

  QTest::mouseClick(Find("Tick"), Qt::LeftButton);
  EXPECT_EQ(sample->tick.Value(), 1);
  EXPECT_EQ(sample->ticks, 1);

  QTabBar* bar = Find("Tabs")->findChild<QTabBar*>();
  // The click is aimed at the second tab's own rectangle, because without a position QTest clicks
  // the middle of the whole bar. The event then reports 0, the tab being left.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(sample->tabs.Tab(), 1);
  EXPECT_EQ(sample->previousTabs, std::vector<int>{0});
  EXPECT_FALSE(Find("Files")->isVisible());
  EXPECT_TRUE(Find("Go")->isVisible());

  // Follows the menu bar's first action to its menu and triggers the first entry there. This tests
  // the link from action to handler without opening the menu; opening one is covered by the popup
  // test.
  QMenu* menu = top->findChild<QMenuBar*>()->actions().at(0)->menu();
  menu->actions().at(0)->trigger();
  EXPECT_EQ(sample->exits, 1);
}

TEST_F(QtToolkitTest, UserPicksInListsReachTheModel) {
  sample->combo.AddItem("first");
  sample->combo.AddItem("second");
  kit->DoEvents();
  // One Down lands on row 0, so the combo must have stood on no entry although it already held
  // two. Had adding items selected the first, the index would be 1 here.
  QTest::keyClick(Find("Combo"), Qt::Key_Down);
  EXPECT_EQ(sample->combo.ListIndex(), 0);
  EXPECT_EQ(sample->picks, 1);

  // The drive list stands on the folder's drive, the last entry.
  QTest::keyClick(Find("Drives"), Qt::Key_Up);
  EXPECT_EQ(sample->drives.Drive(), "/");
  EXPECT_EQ(sample->driveChanges, 1);

  auto* dirs = Find<QListWidget>("Dirs");
  // The sub-folder's row is computed before anything is opened, because opening it rebuilds the
  // list.
  const int sub = dirs->count() - 1;
  // A single click only picks the entry; the double click opens it.
  QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, RowCentre(dirs, sub));
  EXPECT_EQ(sample->dirChanges, 0);
  QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, RowCentre(dirs, sub));
  EXPECT_EQ(sample->dirs.Path(), (folder.path / "sub").string());
  EXPECT_EQ(sample->dirChanges, 1);
  // The path and the event count are already right before this call; the rows are checked after
  // events have run. The opened folder has no folders of its own, so it is now both the last and
  // the current row.
  kit->DoEvents();
  EXPECT_EQ(dirs->item(dirs->count() - 1)->text(), "sub");
  EXPECT_EQ(dirs->currentRow(), dirs->count() - 1);
}

// A change from code raises the control's event once, and the widget's own change signal must not
// raise it again. Simple properties are checked straight after the call, without DoEvents(),
// whereas the long list is given a turn of the event loop.
TEST_F(QtToolkitTest, ChangesFromCodeReachWidgetsWithoutRunningHandlersTwice) {
  sample->tick.SetValue(1);
  EXPECT_TRUE(Find<QCheckBox>("Tick")->isChecked());
  EXPECT_EQ(sample->ticks, 1);

  // Seven characters against a maximum of five: the text is cut to "abcde", and the cut must not
  // count as a second edit.
  sample->text.SetText("abcdefg");
  EXPECT_EQ(Find<QLineEdit>("Text")->text(), "abcde");
  EXPECT_EQ(sample->edits, 1);

  sample->label.SetCaption("Changed");
  EXPECT_EQ(Find<QLabel>("Caption")->text(), "Changed");

  sample->tabs.SetTab(1);
  EXPECT_EQ(Find("Tabs")->findChild<QTabBar*>()->currentIndex(), 1);
  EXPECT_EQ(sample->previousTabs, std::vector<int>{0});
  EXPECT_TRUE(Find("Go")->isVisible());

  // A long list filled entry by entry arrives in one go.
  for (int i = 0; i < 10000; ++i) sample->list.AddItem("row " + std::to_string(i) + "  ");
  // The index is set while the new rows may not have reached the widget yet, so the current row
  // has to survive their arrival. It is the last of 10000 rows, 0 to 9999.
  sample->list.SetListIndex(9999);
  kit->DoEvents();
  auto* list = Find<QListView>("List");
  ASSERT_EQ(list->model()->rowCount(), 10000);
  // Trailing blanks must come through untouched.
  EXPECT_EQ(Text(list, 3), "row 3  ");
  EXPECT_EQ(list->currentIndex().row(), 9999);
  EXPECT_EQ(sample->listClicks, 1);

  sample->ok.SetEnabled(false);
  // The second tab was made current above, so the button was visible until now and the check below
  // proves the effect of this call and not that of a hidden page.
  sample->go.SetVisible(false);
  sample->SetCaption("Renamed");
  EXPECT_FALSE(Find("Ok")->isEnabled());
  EXPECT_FALSE(Find("Go")->isVisible());
  EXPECT_EQ(top->windowTitle(), "Renamed");
  // Disabled: Enter presses nothing.
  QTest::keyClick(Find("Text"), Qt::Key_Return);
  EXPECT_EQ(sample->clicks, 0);
}

TEST_F(QtToolkitTest, RightPressLeavesSelectionAndCurrentItemAlone) {
  FileList& model = sample->files;
  // Rows 0 and 2 are marked and row 1 is left out, so a right press on row 1 would give itself
  // away by clearing the selection, adding to it or moving the current row.
  model.SetSelected(0, true);
  model.SetSelected(2, true);
  model.SetListIndex(2);
  kit->DoEvents();
  auto* files = Find<QListView>("Files");
  ASSERT_EQ(files->selectionModel()->selectedRows().size(), 2);
  ASSERT_EQ(files->currentIndex().row(), 2);

  QTest::mousePress(files->viewport(), Qt::RightButton, {}, RowCentre(files, 1));
  QTest::mouseRelease(files->viewport(), Qt::RightButton, {}, RowCentre(files, 1));
  // The pairs are button and modifier state: 2 is the right button and 0 means no modifier. Later
  // in the test 1 stands for the left button, with 2 for Ctrl and 1 for Shift.
  EXPECT_EQ(sample->mouseDowns, (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(files->currentIndex().row(), 2);
  EXPECT_EQ(files->selectionModel()->selectedRows().size(), 2);
  EXPECT_FALSE(model.Selected(1));
  EXPECT_EQ(model.ListIndex(), 2);

  // Ctrl-click adds one file, Shift-click then selects a range from it.
  QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCentre(files, 1));
  EXPECT_EQ(sample->mouseDowns.back(), std::make_pair(1, 2));
  EXPECT_TRUE(model.Selected(0) && model.Selected(1) && model.Selected(2));
  EXPECT_EQ(model.ListIndex(), 1);
  EXPECT_EQ(sample->selectedAtClick, 3);  // Click sees the whole new selection
  QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::ShiftModifier, RowCentre(files, 3));
  EXPECT_EQ(sample->mouseDowns.back(), std::make_pair(1, 1));
  // The range runs from row 1, where the Ctrl-click left its anchor, to row 3. It replaces the old
  // selection, so row 0 drops out; the Shift-click depends on the Ctrl-click before it.
  EXPECT_FALSE(model.Selected(0));
  EXPECT_TRUE(model.Selected(1) && model.Selected(2) && model.Selected(3));
  EXPECT_EQ(model.ListIndex(), 3);
}

// What a user sees of a file list over a folder of 100,000 files: the rows
// at the top, at the end, around an item made current from code, and all
// of them selected by Ctrl+A.
TEST_F(QtToolkitTest, AHundredThousandFilesShowAsRowsAtEveryScrollPlace) {
  constexpr int kFiles = 100000;
  testing::TempFolder big;
  // The zero padding makes alphabetical order equal numerical order, so row i must hold name(i).
  // Without it "Take 10" would sort before "Take 9" and the comparisons by row number would fail.
  const auto name = [](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "Take %06d.wav", i);
    return std::string(text);
  };
  // Files are made from the last name to the first, so a list that merely kept the order of
  // creation would show them reversed.
  for (int i = kFiles - 1; i >= 0; --i) {
    // Each descriptor is closed at once, since 100,000 open files would pass the usual limit of a
    // process. A file that could not be made shows up below as a row count that is too small.
    close(open((fs::path(big.Path()) / name(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  FileList& model = sample->files;
  model.SetPath(big.Path());
  kit->DoEvents();
  auto* files = Find<QListView>("Files");
  ASSERT_EQ(files->model()->rowCount(), kFiles);
  QWidget* viewport = files->viewport();
  // The first and the last row with a part in view.
  const auto shown = [&] {
    // Probes a point just inside the top left corner, then walks down while the next row still
    // starts above the bottom edge. A row cut by that edge therefore counts as shown.
    const int top = files->indexAt(QPoint(4, 1)).row();
    int last = top;
    while (last + 1 < kFiles &&
           files->visualRect(files->model()->index(last + 1, 0)).top() < viewport->height()) {
      ++last;
    }
    return std::make_pair(top, last);
  };
  const auto [first, last] = shown();
  EXPECT_EQ(first, 0);
  // The bounds are loose because the row height depends on the font. Between 4 and 20 rows may
  // show in a list 100 pixels high; far more would mean that the rows have collapsed.
  EXPECT_GT(last, 2);
  EXPECT_LT(last, 20);
  for (int row = first; row <= last; ++row) EXPECT_EQ(Text(files, row), Q(name(row)));
  const int rowsShown = last - first + 1;

  files->setFocus();
  QTest::keyClick(files, Qt::Key_End);
  EXPECT_EQ(model.ListIndex(), kFiles - 1);
  EXPECT_TRUE(model.Selected(kFiles - 1));
  const auto [endFirst, endLast] = shown();
  EXPECT_EQ(endLast, kFiles - 1);
  // One row fewer than at the top is accepted: a row cut by an edge is counted in one scroll
  // position and may not be there in the other.
  EXPECT_GE(endLast - endFirst + 1, rowsShown - 1);
  for (int row = endFirst; row <= endLast; ++row) EXPECT_EQ(Text(files, row), Q(name(row)));

  model.SetListIndex(54321);
  kit->DoEvents();
  EXPECT_EQ(files->currentIndex().row(), 54321);
  // The row's rectangle must lie wholly inside the viewport, and a hit test at its centre must
  // give the same row back. Together these show that scrolling and the mapping from position to
  // row agree far down the list.
  const QRect current = files->visualRect(files->currentIndex());
  EXPECT_TRUE(viewport->rect().contains(current)) << "the current row is scrolled into view";
  EXPECT_EQ(files->indexAt(current.center()).data().toString(), Q(name(54321)));

  QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(files->selectionModel()->selection().size(), 1);  // one range, not 100,000 items
  int selected = 0;
  // The view holds the selection as a single range, yet the model must answer for the rows one by
  // one. The current row stays where it was, at 54321.
  for (int i = 0; i < kFiles; ++i) selected += model.Selected(i) ? 1 : 0;
  EXPECT_EQ(selected, kFiles);
  EXPECT_EQ(model.ListIndex(), 54321);
}

// A name that holds a line break, another control character or a byte that
// is not UTF-8 shows whole on its one row, each such byte as U+FFFD.
TEST_F(QtToolkitTest, NamesWithControlCharactersShowWholeOnOneRow) {
  // Hides the fixture's folder of the same name on purpose of this test: the list must hold these
  // four files and no others.
  testing::TempFolder folder;
  // Raw file name first, expected display second. Replacement is one for one: the 14 bytes of
  // "line\nbreak.wav" become 14 characters, with U+FFFD at index 4.
  const std::pair<std::string, QString> cases[] = {
      {"a plain.wav", QStringLiteral("a plain.wav")},
      {"line\nbreak.wav", QStringLiteral("line\uFFFDbreak.wav")},
      {"return\rand\ttab.wav", QStringLiteral("return\uFFFDand\uFFFDtab.wav")},
      {"not \xE9 utf-8.wav", QStringLiteral("not \uFFFD utf-8.wav")},
  };
  for (const auto& [name, shown] : cases) folder.File(name);
  FileList& model = sample->files;
  model.SetPath(folder.Path());
  kit->DoEvents();
  auto* files = Find<QListView>("Files");
  ASSERT_EQ(files->model()->rowCount(), 4);
  for (int row = 0; row < 4; ++row) {
    // Rows are matched to cases by the model's raw name, so the test does not depend on how such
    // names sort. The lookup also proves that the model keeps the original bytes while the widget
    // shows the marks.
    const std::string name(model.List(row));
    const auto match = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const auto& c) { return c.first == name; });
    ASSERT_NE(match, std::end(cases)) << name;
    EXPECT_EQ(Text(files, row), match->second) << name;
  }
  // A folder's row too.
  ASSERT_EQ(mkdir((fs::path(folder.Path()) / "two\nlines").c_str(), 0755), 0);
  sample->dirs.SetPath(folder.Path());
  kit->DoEvents();
  auto* folders = Find<QListWidget>("Dirs");
  // An exact match for the whole name, found once, rules out both a cut name and one spread over
  // two rows.
  const auto rows = folders->findItems(QStringLiteral("two\uFFFDlines"), Qt::MatchExactly);
  EXPECT_EQ(rows.size(), 1);
}

// A closed window's widgets go at the next turn of the event loop; until
// then Qt may lay them out and draw them again, as when a style is set.
// They must not read the controls, which are gone by then.
TEST_F(QtToolkitTest, ListWidgetsOutlivingTheirWindowReadNothingFromIt) {
  struct Lists : Window {
    Lists(Toolkit& kit, const std::string& folder) : Window(kit, "Lists", "Lists", 200, 200) {
      files.SetPath(folder);
      list.SetBlankItems(50, "blank");
    }
    FileList files{*this, "Files", {0, 0, 200, 100}, "*.wav"};
    ListBox list{*this, "List", {0, 100, 200, 100}};
  };
  // Held by pointer so that the window can be destroyed while its widgets are still there.
  auto lists = std::make_unique<Lists>(*kit, folder.path.string());
  lists->Show();
  kit->DoEvents();
  QWidget* window = TopLevel("Lists");
  ASSERT_NE(window, nullptr);
  // A QPointer turns null when its widget is deleted. The check for null below therefore makes
  // sure the views really outlived the window; without that the rest would prove nothing.
  std::vector<QPointer<QListView>> views;
  for (const char* name : {"Files", "List"}) views.emplace_back(window->findChild<QListView*>(name));
  lists.reset();
  for (const auto& view : views) {
    ASSERT_FALSE(view.isNull());
    // The style event makes the view work out its layout again, and grab() paints it into an image
    // at once. Both run without a turn of the event loop, which would delete the widgets first.
    QEvent style(QEvent::StyleChange);
    QApplication::sendEvent(view, &style);
    view->grab();
  }
}

TEST_F(QtToolkitTest, PopupMenuRunsTheChosenEntryBeforeReturning) {
  MenuItem& popup = sample->AddMenu("Popup", "Popup");
  // Hidden so that the entry does not appear in the menu bar; it has to open as a popup all the
  // same.
  popup.SetVisible(false);
  int chosen = 0;
  popup.Add("First", "&First");
  popup.Add("Second", "&Second").Click.Connect([&] { ++chosen; });
  // Queued before the blocking call, this runs inside the popup's own event loop. The first Down
  // highlights the first entry, the second moves to the second, and Return chooses it.
  QTimer::singleShot(0, [] {
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  kit->PopupMenu(*sample, popup, nullptr);
  // Checked with no events run in between, so the handler must have finished by the time the call
  // returned.
  EXPECT_EQ(chosen, 1);
}

TEST_F(QtToolkitTest, MessageBoxClosedWithoutAChoiceAnswersCancel) {
  const struct {
    std::function<void(QMessageBox&)> answer;
    MsgResult expected;
  } cases[] = {
      {[](QMessageBox& box) { box.close(); }, MsgResult::Cancel},
      {[](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, MsgResult::Ok},
  };
  for (const auto& c : cases) {
    // The capture by reference is sound because the message box call below does not return until
    // this has run and answered it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), "Title");
      // The angle brackets must come back as given, neither escaped nor dropped as markup.
      EXPECT_EQ(box->text(), "Some <text>");
      c.answer(*box);
    });
    EXPECT_EQ(kit->MessageBox("Some <text>", "Title", MsgButtons::OkCancel, MsgIcon::Exclamation),
              c.expected);
  }
}

// Opens |tree| from "/" down to |folder| as a user would, by the names it
// shows, and picks it.
QTreeWidgetItem* OpenTo(QTreeWidget& tree, const std::string& folder) {
  // Starts from the top-level entry named "/", as the tree may have other roots beside it. If
  // there is none, the walk is skipped and null is returned.
  QTreeWidgetItem* at = nullptr;
  for (int i = 0; i < tree.topLevelItemCount() && at == nullptr; ++i) {
    if (tree.topLevelItem(i)->text(0) == "/") at = tree.topLevelItem(i);
  }
  // Takes the path apart from the left. The path must be absolute: its leading slash is dropped,
  // so "/tmp/a" gives "tmp" and then "a", and "/" alone gives nothing more and picks the root.
  for (std::string_view rest = std::string_view(folder).substr(1);
       at != nullptr && !rest.empty();) {
    const std::size_t cut = rest.find('/');
    const QString part = Q(std::string(rest.substr(0, cut)));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // Expanding comes before the children are counted, so a tree that reads a folder when it is
    // opened has its entries by then. A name that is not found leaves null, which ends the loop
    // without picking anything.
    tree.expandItem(at);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < at->childCount() && next == nullptr; ++i) {
      if (at->child(i)->text(0) == part) next = at->child(i);
    }
    at = next;
  }
  if (at != nullptr) tree.setCurrentItem(at);
  return at;
}

// Finds the button by its role as the default one and not by its caption, so the same helper
// serves both the folder and the file dialog.
QPushButton* Confirming(QWidget& dialog) {
  for (auto* button : dialog.findChildren<QPushButton*>()) {
    if (button->isDefault()) return button;
  }
  return nullptr;
}

// A folder or file whose name is not valid UTF-8 is shown, with the bad byte
// as a replacement mark, and picked with its name's bytes as they are.
TEST_F(QtToolkitTest, PickersShowAndReturnNamesThatAreNotUtf8) {
  const std::string odd = folder.temp.Folder("caf\xe9 \xff");
  const std::string tool = folder.temp.File("caf\xe9 \xff/enc\xe9", "#!/bin/sh\n", 0755);
  folder.temp.File("caf\xe9 \xff/notes.txt");
  // Collects one name from each of the two dialogs, folder first, and is compared after both have
  // closed.
  QStringList shown;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "FolderPicker");
    EXPECT_EQ(dialog->findChild<QLabel*>("Title")->text(), "Pick");
    auto* tree = dialog->findChild<QTreeWidget*>("Folders");
    ASSERT_NE(tree, nullptr);
    // Nothing is picked before the user picks it.
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_FALSE(Confirming(*dialog)->isEnabled());
    QTreeWidgetItem* item = OpenTo(*tree, odd);
    ASSERT_NE(item, nullptr);
    shown << item->text(0);
    Confirming(*dialog)->click();
  });
  // The comparison is on bytes. The displayed text has lost them to replacement marks, so a path
  // rebuilt from what the tree shows would fail here.
  EXPECT_EQ(kit->BrowseForFolder(*sample, "Pick"), odd);

  OpenFileRequest request{
      "Open", {{"Executables (*.exe)", "*.exe"}, {"All files", "*.*"}}, odd, 254};
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    auto* files = dialog->findChild<QListWidget*>("Files");
    ASSERT_NE(files, nullptr);
    // The filter that starts out is the one for programs. It lists the tool for its executable bit
    // although its name lacks ".exe", and leaves out the text file beside it.
    ASSERT_EQ(files->count(), 1);
    shown << files->item(0)->text();
    files->setCurrentRow(0);
    Confirming(*dialog)->click();
  });
  EXPECT_EQ(kit->OpenFile(*sample, request), tool);
  EXPECT_EQ(shown,
            (QStringList{QString::fromUtf8("caf\uFFFD \uFFFD"), QString::fromUtf8("enc\uFFFD")}));
}

TEST_F(QtToolkitTest, OpenFileListsByThePickedFilterAndProgramsByTheirExecutableBit) {
  const fs::path tool = folder.path / "encoder";
  std::ofstream(tool) << "#!/bin/sh\n";
  fs::permissions(tool, fs::perms::owner_all);
  // The opposite case to the tool: the name fits "*.exe" but the file is not executable, so it
  // must not be listed under programs.
  std::ofstream(folder.path / "setup.exe") << "not a program here";
  OpenFileRequest request{"Open",
                          {{"Executables (*.exe)", "*.exe"}, {"Sounds (*.wav)", "*.wav"}},
                          folder.path.string(),
                          254};
  std::vector<QStringList> listed;
  QStringList filters;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "FilePicker");
    auto* types = dialog->findChild<QComboBox*>("FileTypes");
    auto* files = dialog->findChild<QListWidget*>("Files");
    ASSERT_TRUE(types != nullptr && files != nullptr);
    for (int i = 0; i < types->count(); ++i) filters << types->itemText(i);
    // Goes to the second filter and back again, so that the list is shown to be rebuilt in both
    // directions and not merely right when the dialog opens.
    for (int type : {0, 1, 0}) {
      types->setCurrentIndex(type);
      QStringList names;
      for (int row = 0; row < files->count(); ++row) names << files->item(row)->text();
      listed.push_back(names);
    }
    // A folder typed in is opened, not chosen; a name that is not there is
    // refused and the dialog stays.
    auto* name = dialog->findChild<QLineEdit*>("FileName");
    // The order matters: "sub" moves the dialog into that folder, and "missing" is then refused
    // there without moving it. That is why the current folder is still "sub" afterwards.
    for (const char* typed : {"sub", "missing"}) {
      name->setText(typed);
      Confirming(*dialog)->click();
      EXPECT_TRUE(dialog->isVisible()) << typed;
    }
    EXPECT_EQ(dialog->findChild<QTreeWidget*>("Folders")->currentItem()->text(0), "sub");
    // A full path is accepted whatever folder the dialog stands in; by now that is "sub", which
    // does not hold the tool.
    name->setText(Q(tool.string()));
    Confirming(*dialog)->click();
  });
  EXPECT_EQ(kit->OpenFile(*sample, request), tool.string());
  EXPECT_EQ(filters, (QStringList{"Executables (*.exe)", "Sounds (*.wav)"}));
  EXPECT_EQ(listed, (std::vector<QStringList>{
                        {"encoder"}, {"a.wav", "b.WAV", "c.wav", "d.wav"}, {"encoder"}}));
}

// A text box shows a byte that is not UTF-8 as a replacement mark, and an
// edit keeps the bytes of every character the user did not touch: a path
// picked with Browse survives a change elsewhere in it.
TEST_F(QtToolkitTest, EditingATextBoxKeepsTheBytesOfWhatWasNotTouched) {
  struct Editor : Window {
    explicit Editor(Toolkit& kit) : Window(kit, "Editor", "Editor", 240, 40) {}
    TextBox box{*this, "Box", {8, 8, 220, 21}};
  } editor(*kit);
  editor.Show();
  kit->DoEvents();
  auto* line = TopLevel("Editor")->findChild<QLineEdit*>("Box");
  ASSERT_NE(line, nullptr);
  // Bytes and text positions differ here. The note sign takes four bytes but two UTF-16 units,
  // while a bad byte is one of each, so the bad bytes at offsets 6 and 12 are shown at positions 6
  // and 10.
  const std::string path = "/m/caf\xe9/\xf0\x9f\x8e\xb5\xff.wav";  // a note sign between
  const struct {
    const char* what;
    std::function<void()> edit;
    std::string expected;
  } cases[] = {
      {"typed at the end", [&] { QTest::keyClicks(line, "x"); }, path + "x"},
      {"the first character deleted",
       [&] {
         line->home(false);
         QTest::keyClick(line, Qt::Key_Delete);
       },
       path.substr(1)},
      {"the bad byte replaced",
       [&] {
         // Position 6 is the first replacement mark. Typing over it changes that one byte and must
         // leave the second bad byte as it is.
         line->setSelection(6, 1);
         QTest::keyClicks(line, "e");
       },
       "/m/cafe/\xf0\x9f\x8e\xb5\xff.wav"},
      {"the character after the note sign deleted",
       [&] {
         // Position 10 comes after the two units of the note sign and stands for byte 12. Counting
         // the sign as one unit, or treating positions as byte offsets, would delete the wrong
         // thing.
         line->setCursorPosition(10);
         QTest::keyClick(line, Qt::Key_Delete);
       },
       "/m/caf\xe9/\xf0\x9f\x8e\xb5.wav"},
  };
  for (const auto& c : cases) {
    // Each case starts from the full path again, so the edits do not build on one another.
    editor.box.SetText(path);
    kit->DoEvents();
    ASSERT_EQ(line->text(), QString::fromUtf8("/m/caf\uFFFD/\U0001F3B5\uFFFD.wav")) << c.what;
    c.edit();
    // Read straight after the edit, so typing must reach the model without a further turn of the
    // event loop.
    EXPECT_EQ(editor.box.Text(), c.expected) << c.what;
  }
}

// A dialog whose timer runs a script, one step a tick.
struct Dialog : Window {
  explicit Dialog(Toolkit& kit) : Window(kit, "Dialog", "Dialog", 200, 80) {
    ok.SetDefault(true);
    ok.Click.Connect([this] { ++oks; });
    // The counter moves on before the step is called, so a tick that comes while a step is still
    // running takes the next one and does not repeat it. Ticks before the script is set or after
    // its end do nothing.
    timer.Tick.Connect([this] {
      if (step < static_cast<int>(script.size())) script[step++]();
    });
    // Refuses as many unloads as the counter says. Starting at 1, the first sees 1 > 0 and is
    // cancelled; the second sees 0 > 0 and goes through.
    Unload.Connect([this](int& cancel) { cancel = unloadsToRefuse-- > 0 ? 1 : 0; });
  }
  TextBox text{*this, "Text", {8, 8, 100, 21}};
  Button ok{*this, "Okay", {120, 50, 70, 21}, "Okay"};
  Timer timer{*this, "Timer1", 10};
  std::vector<std::function<void()>> script;
  int step = 0, oks = 0, unloadsToRefuse = 1;
};

TEST_F(QtToolkitTest, ShowModalReturnsOnceTheDialogIsUnloaded) {
  Dialog dialog(*kit);
  bool openAfterEscape = false, openAfterRefusal = false;
  // Looks the window up afresh on each call, so the steps do not hold a pointer to a widget that
  // may have been deleted.
  auto widget = [] { return TopLevel("Dialog"); };
  dialog.script = {
      [&] {
        QTest::keyClick(widget()->findChild<QWidget*>("Text"), Qt::Key_Escape);
        // Both sides are asked: the widget must still be visible and the model must still say it
        // is shown. Escape must not close the dialog, and the Return that follows presses the
        // default button without closing it either.
        openAfterEscape = widget() != nullptr && dialog.Shown();
        QTest::keyClick(widget()->findChild<QWidget*>("Text"), Qt::Key_Return);
      },
      [&] {
        widget()->close();  // the close box; the first unload is refused
        openAfterRefusal = widget() != nullptr && dialog.Shown();
      },
      [&] { widget()->close(); },
  };
  dialog.ShowModal();
  // Three steps done means the call outlasted the Escape, the Return and the refused close, and
  // ended with the second close.
  EXPECT_EQ(dialog.step, 3);
  EXPECT_TRUE(openAfterEscape);
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(dialog.oks, 1);
  EXPECT_FALSE(dialog.Shown());
  EXPECT_EQ(TopLevel("Dialog"), nullptr);
}

// The main window's captions at the sizes its layout gives them.
struct Layout : Window {
  explicit Layout(Toolkit& kit) : Window(kit, "Layout", "Layout", 457, 300) {
    const struct {
      ControlKind kind;
      const char* caption;
      int width;
      int height;
      bool bold;
    } captions[] = {
        {ControlKind::CheckBox, "Stereo to mono", 113, 17, false},
        {ControlKind::CheckBox, "High quality", 153, 17, false},
        {ControlKind::CheckBox, "CRC checking", 97, 17, false},
        {ControlKind::CheckBox, "Automatic delete", 105, 17, false},
        {ControlKind::CheckBox, "Search again after loss of synchronization", 225, 17, false},
        {ControlKind::CheckBox, "Ignore all error messages", 153, 17, false},
        {ControlKind::Label, "Encode rate", 113, 17, false},
        {ControlKind::Label, "Output format", 105, 17, false},
        {ControlKind::Label, "version 1.53 - Compiled February 17, 1998", 233, 17, false},
        {ControlKind::Button, "Browse...", 73, 21, false},
        {ControlKind::Button, "Encode", 65, 21, true},
        {ControlKind::Button, "Decode", 65, 21, true},
    };
    // Captions are stacked 22 pixels apart from 29 down. The twelfth starts at 29 + 11 * 22 = 271
    // and ends by 292, inside the tab control's 297, so none is cut off by its container.
    int top = 29;
    for (const auto& c : captions) {
      // Named after the number of controls made so far, "C0" to "C11", which keeps the names
      // unique for the lookup in the test.
      const std::string name = "C" + std::to_string(controls.size());
      const Rect place{8, top, c.width, c.height};
      top += 22;
      if (c.kind == ControlKind::CheckBox) {
        controls.push_back(std::make_unique<CheckBox>(*this, name, place, c.caption, In(tabs, 0)));
      } else if (c.kind == ControlKind::Label) {
        controls.push_back(std::make_unique<Label>(*this, name, place, c.caption, In(tabs, 0)));
      } else {
        controls.push_back(std::make_unique<Button>(*this, name, place, c.caption, In(tabs, 0)));
      }
      controls.back()->SetBold(c.bold);
    }
    rates.AddItem("128000 bits/s");
    rates.SetListIndex(0);
  }
  // Declared before the controls that are placed on its first page, and so destroyed after them.
  TabControl tabs{*this, "Tabs", {0, 0, 457, 297}, {"Encoder", "Decoder", "About", "Tips"}};
  ComboBox rates{*this, "Rates", {312, 32, 113, 21}, In(tabs, 0)};
  std::vector<std::unique_ptr<Control>> controls;
};

TEST_F(QtToolkitTest, LayoutCaptionsFitTheirBoxes) {
  Layout layout(*kit);
  layout.Show();
  QWidget* window = TopLevel("Layout");
  ASSERT_NE(window, nullptr);
  for (const auto& control : layout.controls) {
    auto* widget = window->findChild<QWidget*>(Q(control->Name()));
    ASSERT_NE(widget, nullptr);
    // Measured with the widget's own font, so the bold buttons are judged by their wider letters.
    const QFontMetrics metrics(widget->font());
    QString text;
    QSize room = widget->size();
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      text = box->text();
      QStyleOptionButton option;
      option.initFrom(box);
      option.text = text;
      // Asks the style for the part of the check box left over beside its mark, since the caption
      // has less room than the widget is wide.
      room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).size();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text();
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      text = button->text();
      // A button of 65 by 21 leaves 57 by 17 for its caption.
      room -= QSize(8, 4);  // the button's bevel
    }
    EXPECT_LE(metrics.horizontalAdvance(text), room.width()) << text.toStdString();
    EXPECT_LE(metrics.height(), room.height()) << text.toStdString();
  }
  auto* rates = window->findChild<QComboBox*>("Rates");
  EXPECT_LE(rates->sizeHint().width(), rates->width());
  // Four tabs in one row, and the row leaves the first controls' places free.
  QTabBar* bar = window->findChild<QWidget*>("Tabs")->findChild<QTabBar*>();
  // If the tabs wanted more than the window's 457 pixels, they would not fit in one row. The
  // height limit of 27 stays above 29, where the first captions begin.
  EXPECT_LE(bar->sizeHint().width(), 457);
  EXPECT_LE(bar->height(), 27);
}

TEST(QtToolkitLoad, GivesNullptrWhenNoDisplayCanBeReached) {
  // Runs the test program anew for each child process instead of going on from a plain fork, so a
  // child does not inherit Qt state that earlier tests left behind.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* platform;
    const char* display;
  } cases[] = {{nullptr, ":9876"}, {"xcb", nullptr}, {"xcb", ":9876"}};
  for (const auto& c : cases) {
    // The environment is changed in the child alone, so the other tests keep theirs. The exit code
    // carries the answer: 0 for a null toolkit, 1 for one that loaded. An abort inside Qt would be
    // neither and fails the case. Wayland's variable is cleared so that the default platform
    // cannot find a display that way.
    EXPECT_EXIT(
        {
          c.platform != nullptr ? setenv("QT_QPA_PLATFORM", c.platform, 1)
                                : unsetenv("QT_QPA_PLATFORM");
          c.display != nullptr ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
          unsetenv("WAYLAND_DISPLAY");
          std::string error;
          std::exit(LoadQtToolkit(ZOPRA_BINARY_DIR "/", error) == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (c.platform ? c.platform : "(default)") << " " << (c.display ? c.display : "(none)");
  }
}

}  // namespace
}  // namespace zopra::platform
