#include "platform/Controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/FakeToolkit.h"
#include "platform/Window.h"
#include "tests/support/TestSupport.h"

namespace zopra::platform {
namespace {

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
  w.tabs.Click.Connect([&](int p) { previous.push_back(p); });

  w.check.SetValue(1);
  w.check.SetValue(1);
  w.check.SetValue(0);
  EXPECT_EQ(checks, 2);

  w.text.SetText("a");
  w.text.SetText("a");
  EXPECT_EQ(texts, 1);

  w.combo.AddItem("x");
  w.combo.AddItem("y");
  w.combo.SetListIndex(1);
  w.combo.SetListIndex(1);
  w.combo.SetListIndex(7);  // outside the list: none selected
  EXPECT_EQ(combos, 2);
  EXPECT_EQ(w.combo.ListIndex(), -1);
  EXPECT_EQ(w.combo.Text(), "");

  w.list.SetItems({"p", "q"});
  w.list.SetListIndex(0);
  w.list.SetListIndex(0);
  EXPECT_EQ(lists, 1);

  EXPECT_TRUE(w.tabs.SetTab(2));
  EXPECT_TRUE(w.tabs.SetTab(2));
  EXPECT_FALSE(w.tabs.SetTab(3));
  EXPECT_TRUE(w.tabs.SetTab(0));
  EXPECT_EQ(previous, (std::vector<int>{0, 2}));
}

TEST(Controls, TextBoxLimitCountsCharacters) {
  FakeToolkit kit;
  Sample w(kit);
  w.text.SetMaxLength(4);
  w.text.SetText("1998ab");
  EXPECT_EQ(w.text.Text(), "1998");
  w.text.SetText("äöüßx");
  EXPECT_EQ(w.text.Text(), "äöüß");
}

TEST(Controls, SortedComboKeepsItsOrder) {
  FakeToolkit kit;
  Sample w(kit);
  w.combo.SetSorted([](const std::string& a, const std::string& b) { return a > b; });
  for (const char* item : {"b", "c", "a"}) w.combo.AddItem(item);
  EXPECT_EQ(w.combo.Items(), (std::vector<std::string>{"c", "b", "a"}));
}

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
  list.Reread();
  EXPECT_FALSE(list.Selected(1));
  EXPECT_EQ(list.ListIndex(), -1);
  list.SetPath((root_ / "gone").string());
  EXPECT_EQ(list.ListCount(), 0);
}

TEST_F(Folder, DirListOpensFoldersAndRefusesOnesThatCannotBeRead) {
  FakeToolkit kit;
  Sample w(kit);
  DirList dir(w, "Dir1", {});
  int changes = 0;
  dir.Change.Connect([&] { ++changes; });
  const std::string music = (root_ / "music").string();
  ASSERT_TRUE(dir.SetPath(music + "/"));
  EXPECT_EQ(dir.Path(), music);
  EXPECT_TRUE(dir.SetPath(music));
  EXPECT_FALSE(dir.SetPath((root_ / "gone").string()));
  EXPECT_EQ(dir.Path(), music);
  EXPECT_EQ(changes, 1);
  ASSERT_FALSE(dir.Entries().empty());
  EXPECT_EQ(dir.Entries().front().path, "/");
  const auto& last = dir.Entries().back();
  EXPECT_EQ(last.label, "Sub");  // the hidden folder is left out
  EXPECT_FALSE(last.open);
  EXPECT_EQ(dir.Entries()[dir.Entries().size() - 3].path, music);  // then folder.wav, Sub
}

}  // namespace
}  // namespace zopra::platform
