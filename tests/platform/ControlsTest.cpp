/*
 * Checks the state that windows and controls keep and the events they run when code changes it.
 * The tests make a FakeToolkit first and then a window and its controls on it, so the toolkit is
 * the last of them to be destroyed. Handlers connected to Click, Change or Resize count or record
 * each run, and the results are read back through the controls. The tests of file and folder lists
 * work on real folders, built afresh for each test.
 */
#include "platform/Controls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/FakeToolkit.h"
#include "platform/Window.h"
#include "tests/support/TestSupport.h"

namespace zopra::platform {
namespace {

// The tab control has to come first, since members are made in order and the others are placed on
// its pages by In(tabs, page). The check box and text box are on page 0, the two lists on page 1.
struct Sample : Window {
  explicit Sample(Toolkit& kit) : Window(kit, "Sample", "Sample", 200, 100) {}
  TabControl tabs{*this, "Tabs", {0, 0, 200, 100}, {"A", "B", "C"}};
  CheckBox check{*this, "Check", {8, 8, 80, 17}, "Tick", In(tabs, 0)};
  TextBox text{*this, "Text", {8, 30, 80, 21}, In(tabs, 0)};
  ComboBox combo{*this, "Combo", {8, 54, 80, 21}, In(tabs, 1)};
  ListBox list{*this, "List", {8, 54, 80, 21}, In(tabs, 1)};
};

TEST(Controls, SettingAValueFromCodeRunsItsEventOncePerChange) {
  FakeToolkit kit;
  Sample w(kit);
  int checks = 0, texts = 0, combos = 0, lists = 0;
  std::vector<int> previous;
  w.check.Click.Connect([&] { ++checks; });
  w.text.Change.Connect([&] { ++texts; });
  w.combo.Click.Connect([&] { ++combos; });
  w.list.Click.Connect([&] { ++lists; });
  // The tab's event passes the page being left, not the new one.
  w.tabs.Click.Connect([&](int p) { previous.push_back(p); });

  w.check.SetValue(1);
  w.check.SetValue(1);
  w.check.SetValue(0);
  // Three calls but two changes, 0 to 1 and 1 to 0; setting 1 again runs nothing.
  EXPECT_EQ(checks, 2);

  w.text.SetText("a");
  w.text.SetText("a");
  EXPECT_EQ(texts, 1);

  w.combo.AddItem("x");
  w.combo.AddItem("y");
  w.combo.SetListIndex(1);
  w.combo.SetListIndex(1);
  w.combo.SetListIndex(7);  // outside the list: none selected
  // One event for going to 1 and one for going from 1 to none; the repeated call in between is
  // silent.
  EXPECT_EQ(combos, 2);
  EXPECT_EQ(w.combo.ListIndex(), -1);
  EXPECT_EQ(w.combo.Text(), "");

  w.list.SetItems({"p", "q"});
  w.list.SetListIndex(0);
  w.list.SetListIndex(0);
  EXPECT_EQ(lists, 1);

  EXPECT_TRUE(w.tabs.SetTab(2));
  // Asking for the current page succeeds without an event, while page 3 of three does not exist
  // and is refused. So only the moves from 0 to 2 and from 2 to 0 are recorded.
  EXPECT_TRUE(w.tabs.SetTab(2));
  EXPECT_FALSE(w.tabs.SetTab(3));
  EXPECT_TRUE(w.tabs.SetTab(0));
  EXPECT_EQ(previous, (std::vector<int>{0, 2}));
}

TEST(Controls, StepTabGoesRoundBothWays) {
  FakeToolkit kit;
  Sample w(kit);
  std::vector<int> shown;
  w.tabs.Click.Connect([&](int) { shown.push_back(w.tabs.Tab()); });
  // Steps wrap round the three pages: from 0 three steps forward show 1, 2, 0, two back show 2, 1,
  // and then 1 + 4 = 5 comes out as page 2.
  for (int step : {1, 1, 1, -1, -1, 4}) w.tabs.StepTab(step);
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 2, 1, 2}));
}

// A screen reader names a control without a caption by the label just
// before it in tab order, else by the frame or tab page holding it.
TEST(Controls, AccessibleNameComesFromTheLabelBeforeOrTheFrameOrPage) {
  // The controls are made in tab order, so the order of these declarations is part of the test.
  // The "&" marking an access key is left out of the names.
  FakeToolkit kit;
  Window w(kit, "W", "W", 300, 200);
  TabControl tabs(w, "Tabs", {0, 0, 300, 200}, {"&Encoder", "Tips"});
  Frame frame(w, "Frame", {8, 8, 200, 80}, "Options", In(tabs, 0));
  Label rateLabel(w, "RateLabel", {8, 16, 100, 17}, "Encode &rate", In(frame));
  ComboBox rate(w, "Rate", {8, 32, 100, 21}, In(frame));
  // The control before this one is a combo box, not a label, so the frame's caption is used.
  ComboBox second(w, "Second", {8, 56, 100, 21}, In(frame));
  Label outside(w, "Outside", {8, 100, 100, 17}, "Elsewhere", In(tabs, 0));
  // The label just before this box lies on the tab page, outside the frame. A label in another
  // container does not count, so the name is again "Options".
  TextBox afterOutside(w, "AfterOutside", {8, 0, 100, 21}, In(frame));
  ListBox tips(w, "Tips", {8, 30, 200, 100}, In(tabs, 1));
  ListBox hidden(w, "Hidden", {8, 30, 200, 100}, In(tabs, 0));
  // A control made invisible gets no name, although its page has a caption. Tips lies on a page
  // that is not showing and is still named.
  hidden.SetVisible(false);
  FileList named(w, "Named", {8, 30, 200, 100}, "*.wav", In(tabs, 0));
  // A name given outright wins over the page's caption.
  named.SetAccessibleName("Encoder files");
  Button button(w, "Button", {8, 30, 80, 21}, "Browse...", In(frame));
  // Neither a label before it nor a frame or page around it, so the name is empty. The button's is
  // empty for another reason: it has a caption of its own.
  ListBox loose(w, "Loose", {8, 30, 200, 100});
  const std::pair<const Control*, const char*> cases[] = {
      {&rate, "Encode rate"},      {&second, "Options"},    {&afterOutside, "Options"},
      {&tips, "Tips"},             {&hidden, ""},           {&named, "Encoder files"},
      {&button, ""},               {&loose, ""},
  };
  for (const auto& [control, name] : cases) EXPECT_EQ(control->AccessibleName(), name) << control->Name();
}

// A sizable window takes any size from its made size up and runs Resize once
// per change, a size below the made one on either side being raised to it;
// a fixed one keeps its size.
TEST(Controls, AWindowsSizeChangesOnlyWhenSizableAndNeverBelowItsMadeSize) {
  FakeToolkit kit;
  Window fixed(kit, "Fixed", "Fixed", 200, 100, WindowStyle::MainWindow());
  Window grows(kit, "Grows", "Grows", 200, 100, WindowStyle::SizableWindow());
  int resizes = 0;
  fixed.Resize.Connect([&] { ++resizes; });
  fixed.SetClientSize(300, 150);
  EXPECT_EQ(fixed.ClientWidth(), 200);
  EXPECT_EQ(resizes, 0);

  grows.Resize.Connect([&] { ++resizes; });
  // Width and height are raised separately: 150 x 400 becomes 200 x 400. The last step, 199 x 99,
  // is raised to the 200 x 100 already there, so it is no change and the count stays at 3.
  const struct {
    int width, height;
    int wantWidth, wantHeight, wantResizes;
  } steps[] = {
      {300, 150, 300, 150, 1}, {300, 150, 300, 150, 1}, {150, 400, 200, 400, 2},
      {10, 10, 200, 100, 3},   {199, 99, 200, 100, 3},
  };
  for (const auto& step : steps) {
    grows.SetClientSize(step.width, step.height);
    EXPECT_EQ(grows.ClientWidth(), step.wantWidth) << step.width << "x" << step.height;
    EXPECT_EQ(grows.ClientHeight(), step.wantHeight) << step.width << "x" << step.height;
    EXPECT_EQ(resizes, step.wantResizes) << step.width << "x" << step.height;
  }
  EXPECT_EQ(grows.MinClientWidth(), 200);
  EXPECT_EQ(grows.MinClientHeight(), 100);
}

TEST(Controls, TextBoxLimitCountsCharacters) {
  FakeToolkit kit;
  Sample w(kit);
  w.text.SetMaxLength(4);
  w.text.SetText("1998ab");
  EXPECT_EQ(w.text.Text(), "1998");
  // Each of the four letters takes two bytes in UTF-8, so a limit counted in bytes would stop
  // after the second one.
  w.text.SetText("äöüßx");
  EXPECT_EQ(w.text.Text(), "äöüß");
}

TEST(Controls, SortedComboKeepsItsOrder) {
  FakeToolkit kit;
  Sample w(kit);
  // The order given runs backwards, so neither plain sorting nor the order of adding would give
  // the expected result.
  w.combo.SetSorted([](const std::string& a, const std::string& b) { return a > b; });
  for (const char* item : {"b", "c", "a"}) w.combo.AddItem(item);
  EXPECT_EQ(w.combo.Items(), (std::vector<std::string>{"c", "b", "a"}));
}

// A list of blank entries holds no text per entry; every way of reading it
// must still see the blank text at each position until one is given.
TEST(Controls, ListBoxBlankEntriesReadAsTheBlankTextUntilGivenOne) {
  const std::string b = "   ";
  const struct {
    const char* what;
    std::function<void(ListBox&)> act;
    std::vector<std::string> items;
    // Whether the entry holds a text of its own. List alone cannot show this, since an entry
    // without one reads as the blank text.
    std::vector<bool> stored;
  } cases[] = {
      {"blank entries",
       [&](ListBox& l) { l.SetBlankItems(3, b); },
       {b, b, b},
       {false, false, false}},
      {"one entry given",
       [&](ListBox& l) {
         l.SetBlankItems(3, b);
         l.SetList(1, "x");
       },
       {b, "x", b},
       {false, true, false}},
      {"entries given out of order, one twice",
       [&](ListBox& l) {
         l.SetBlankItems(4, b);
         l.SetList(3, "z");
         l.SetList(0, "y");
         // The later text for the same position wins, and the positions never given stay blank.
         l.SetList(3, "w");
       },
       {"y", b, b, "w"},
       {true, false, false, true}},
      {"positions outside the list change nothing",
       [&](ListBox& l) {
         l.SetBlankItems(2, b);
         // Two entries have positions 0 and 1, so 2 is just past the end; writing there must not
         // make the list longer.
         l.SetList(2, "out");
         l.SetList(-1, "out");
       },
       {b, b},
       {false, false}},
      {"an added item follows the blank ones",
       [&](ListBox& l) {
         l.SetBlankItems(2, b);
         // The new entry comes after the blank ones, at position 2, and is the only one stored.
         l.AddItem("c");
       },
       {b, b, "c"},
       {false, false, true}},
      {"a rebuild discards what was given",
       [&](ListBox& l) {
         l.SetBlankItems(2, b);
         l.SetList(0, "x");
         l.SetBlankItems(2, b);
       },
       {b, b},
       {false, false}},
      {"items replace blank entries",
       [&](ListBox& l) {
         l.SetBlankItems(2, b);
         l.SetItems({"p", "q", "r"});
       },
       {"p", "q", "r"},
       {true, true, true}},
      {"blank entries replace items",
       [&](ListBox& l) {
         l.SetItems({"p", "q", "r"});
         l.SetBlankItems(1, b);
       },
       {b},
       {false}},
      {"no entries", [&](ListBox& l) { l.SetBlankItems(0, b); }, {}, {}},
      {"a negative count is none", [&](ListBox& l) { l.SetBlankItems(-5, b); }, {}, {}},
      {"cleared",
       [&](ListBox& l) {
         l.SetBlankItems(3, b);
         l.Clear();
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeToolkit kit;
    Sample w(kit);
    c.act(w.list);
    // The loop below uses the list's own count to index the expected values, so a wrong count has
    // to end the test here.
    ASSERT_EQ(w.list.ListCount(), static_cast<int>(c.items.size()));
    for (int i = 0; i < w.list.ListCount(); ++i) {
      EXPECT_EQ(w.list.List(i), c.items[i]) << i;
      EXPECT_EQ(w.list.Stored(i), c.stored[i]) << i;
    }
    // Outside the list the answer is an empty text, not the blank text.
    EXPECT_EQ(w.list.List(w.list.ListCount()), "");
    EXPECT_EQ(w.list.List(-1), "");
  }
}

TEST(Controls, ListBoxRebuildClearsTheCurrentEntryAndClickCountsChanges) {
  FakeToolkit kit;
  Sample w(kit);
  int clicks = 0;
  w.list.Click.Connect([&] { ++clicks; });
  w.list.SetBlankItems(3, " ");
  w.list.SetListIndex(2);
  EXPECT_EQ(w.list.ListIndex(), 2);
  w.list.SetList(2, "x");  // giving a text leaves the current entry
  EXPECT_EQ(w.list.ListIndex(), 2);
  w.list.SetBlankItems(3, " ");
  EXPECT_EQ(w.list.ListIndex(), -1);
  w.list.SetListIndex(3);  // outside: none
  EXPECT_EQ(w.list.ListIndex(), -1);
  // Only the move to entry 2 counts. The rebuild drops the current entry without an event, and
  // choosing position 3 afterwards goes from none to none.
  EXPECT_EQ(clicks, 1);
}

// A folder with three matching files among near misses: a hidden file, other endings, a hidden
// folder, and a folder whose name fits "*.wav" and so must be told from a file by its type.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "music" / "Sub");
    std::filesystem::create_directories(root_ / "music" / ".hidden");
    for (const char* name : {"b.wav", "A.WAV", "c.Wav", ".secret.wav", "notes.txt", "a.wav.bak"}) {
      std::ofstream(root_ / "music" / name) << "x";
    }
    std::filesystem::create_directories(root_ / "music" / "folder.wav");
  }

  testing::TempFolder folder_;
  std::filesystem::path root_ = folder_.Path();
};

TEST_F(Folder, FileListMatchesRegardlessOfCaseInNameOrderWithoutHiddenFiles) {
  FakeToolkit kit;
  Sample w(kit);
  FileList list(w, "File1", {}, "*.wav");
  list.SetPath((root_ / "music").string());
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"A.WAV", "b.wav", "c.Wav"}));
  list.SetSelected(1, true);
  list.SetListIndex(2);
  // Reading again clears the selection and the current entry even though the files are the same.
  list.Reread();
  EXPECT_FALSE(list.Selected(1));
  EXPECT_EQ(list.ListIndex(), -1);
  // A folder that does not exist gives an empty list, not the files of the one before.
  list.SetPath((root_ / "gone").string());
  EXPECT_EQ(list.ListCount(), 0);
}

// The sources' pattern list takes each kind in any case, and nothing else.
TEST_F(Folder, FileListOfSourcesTakesEveryPatternOfItsList) {
  for (const char* name : {"d.FLAC", "e.opus", "f.m4a", "g.Wv", "h.aif", "i.mp3", "j.flac.txt"}) {
    std::ofstream(root_ / "music" / name) << "x";
  }
  FakeToolkit kit;
  Sample w(kit);
  FileList list(w, "File1", {}, platform::files::kSourcePattern);
  list.SetPath((root_ / "music").string());
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"A.WAV", "b.wav", "c.Wav", "d.FLAC", "e.opus",
                                                    "f.m4a", "g.Wv", "h.aif"}));
  // Patterns are separated by semicolons. "[ab].wav" takes A.WAV and b.wav but not c.Wav, and the
  // result is in name order, not in the order of the patterns.
  FileList either(w, "File2", {}, "*.mp3;[ab].wav");  // a pattern with wildcards
  either.SetPath((root_ / "music").string());
  EXPECT_EQ(either.Items(), (std::vector<std::string>{"A.WAV", "b.wav", "i.mp3"}));
}

// Both ends of a range are included, and the part outside the three rows is cut off: -3 to 0 marks
// row 0, and 2 to 9 marks row 2. A range whose end comes before its start marks nothing. The
// current entry is not moved.
TEST_F(Folder, FileListSelectionByRangesMarksExactlyTheRowsInThem) {
  const struct {
    const char* what;
    std::vector<RowRange> ranges;
    std::vector<bool> marks;
  } cases[] = {
      {"none", {}, {false, false, false}},
      {"one row", {{1, 1}}, {false, true, false}},
      {"overlapping ranges", {{0, 1}, {1, 2}}, {true, true, true}},
      {"a range from before the list", {{-3, 0}}, {true, false, false}},
      {"a range past the list", {{2, 9}}, {false, false, true}},
      {"a reversed range", {{2, 1}}, {false, false, false}},
      {"two apart", {{0, 0}, {2, 2}}, {true, false, true}},
  };
  FakeToolkit kit;
  Sample w(kit);
  FileList list(w, "File1", {}, "*.wav");
  list.SetPath((root_ / "music").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    list.SetSelected(1, true);  // replaced, not added to
    list.SetListIndex(1);
    list.SetSelection(c.ranges);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Selected(i), c.marks[i]) << i;
    EXPECT_EQ(list.ListIndex(), 1);
  }
}

// A right click picks what the menu acts on, as a file manager does: an
// unselected row alone, a selected row with the rest of the selection.
TEST_F(Folder, FileListPickForMenuKeepsASelectionThatHoldsTheRow) {
  const struct {
    const char* what;
    std::vector<RowRange> before;
    int row;
    std::vector<bool> marks;
    int current;
  } cases[] = {
      {"a selected row of several", {{0, 1}}, 1, {true, true, false}, 1},
      {"an unselected row", {{0, 1}}, 2, {false, false, true}, 2},
      {"a row in an empty selection", {}, 0, {true, false, false}, 0},
      {"no row", {{0, 0}, {2, 2}}, -1, {true, false, true}, 0},
      {"a row past the list", {{1, 1}}, 3, {false, true, false}, 0},
  };
  FakeToolkit kit;
  Sample w(kit);
  FileList list(w, "File1", {}, "*.wav");
  list.SetPath((root_ / "music").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    list.SetSelection(c.before);
    // Setting the selection leaves the current entry where the last case put it, so it goes back
    // to 0 here. A case expecting 0 thus shows that the pick did not move it.
    list.SetListIndex(0);
    list.PickForMenu(c.row);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Selected(i), c.marks[i]) << i;
    EXPECT_EQ(list.ListIndex(), c.current);
  }
}

// A folder list that shares the file list's reads shows its own folder's
// subfolders wherever either list stands, and a folder changed since the read.
TEST_F(Folder, DirListSharingTheFileListsReadsShowsItsOwnFoldersSubfolders) {
  namespace fs = std::filesystem;
  const fs::path music = root_ / "music";
  // Puts the folder's time an hour back, so making "New" below changes it plainly, however coarse
  // the file system's clock is.
  fs::last_write_time(music, fs::file_time_type::clock::now() - std::chrono::hours(1));
  FakeToolkit kit;
  Sample w(kit);
  DirList dir(w, "Dir1", {});
  FileList files(w, "File1", {}, "*.wav");
  dir.ShareReads(files);
  const auto subfolders = [&] {
    std::vector<std::string> labels;
    for (const DirEntry& entry : dir.Entries()) {
      // Open entries are the folders on the way down to the current one; the rest are its
      // subfolders.
      if (!entry.open) labels.push_back(entry.label);
    }
    return labels;
  };
  files.SetPath(music.string());
  ASSERT_TRUE(dir.SetPath(music.string()));
  EXPECT_EQ(subfolders(), (std::vector<std::string>{"folder.wav", "Sub"}));
  // The file list's read is of "music" while this list now stands in "Sub", so using that read
  // would show the wrong subfolders.
  ASSERT_TRUE(dir.SetPath((music / "Sub").string()));  // the file list stays
  EXPECT_EQ(subfolders(), std::vector<std::string>{});
  fs::create_directories(music / "New");
  ASSERT_TRUE(dir.SetPath(music.string()));
  // "New" was made after the file list read the folder, so that read is out of date and must not
  // be used again.
  EXPECT_EQ(subfolders(), (std::vector<std::string>{"folder.wav", "New", "Sub"}));
  EXPECT_EQ(files.ListCount(), 3);
}

TEST_F(Folder, DirListOpensFoldersAndRefusesOnesThatCannotBeRead) {
  FakeToolkit kit;
  Sample w(kit);
  DirList dir(w, "Dir1", {});
  int changes = 0;
  dir.Change.Connect([&] { ++changes; });
  const std::string music = (root_ / "music").string();
  // The slash at the end is dropped, so setting the path without it next is the same folder and
  // runs no event.
  ASSERT_TRUE(dir.SetPath(music + "/"));
  EXPECT_EQ(dir.Path(), music);
  EXPECT_TRUE(dir.SetPath(music));
  EXPECT_FALSE(dir.SetPath((root_ / "gone").string()));
  // A refused folder leaves the list where it was, also without an event.
  EXPECT_EQ(dir.Path(), music);
  EXPECT_EQ(changes, 1);
  ASSERT_FALSE(dir.Entries().empty());
  EXPECT_EQ(dir.Entries().front().path, "/");
  const auto& last = dir.Entries().back();
  EXPECT_EQ(last.label, "Sub");  // the hidden folder is left out
  EXPECT_FALSE(last.open);
  // Entries run from "/" down to the current folder, then its subfolders in name order. With two
  // of those, the current folder is third from the end.
  EXPECT_EQ(dir.Entries()[dir.Entries().size() - 3].path, music);  // then folder.wav, Sub
}

}  // namespace
}  // namespace zopra::platform
