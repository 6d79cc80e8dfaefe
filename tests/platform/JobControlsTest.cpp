// The controls of a job window: what they keep, and which changes a view
// hears of.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Controls.h"
#include "platform/FakeToolkit.h"
#include "platform/Text.h"
#include "platform/Window.h"

namespace zopra::platform {
namespace {

// Records each notice with the row a report list says it is about.
struct Recorder : ControlObserver {
  void ControlChanged(Control& control, Change change) override {
    int row = -1;
    if (control.Kind() == ControlKind::ReportList) {
      row = static_cast<ReportList&>(control).ChangedRow();
    }
    notices.emplace_back(change, row);
  }
  std::vector<std::pair<Change, int>> notices;
};

struct JobSample : Window {
  explicit JobSample(Toolkit& kit) : Window(kit, "Sample", "Sample", 200, 100) {}
  ProgressBar bar{*this, "Bar", {0, 0, 200, 18}};
  ReportList list{*this, "List", {0, 20, 200, 60}, {{"File", 100}, {"State", 0}}};
  TextPane pane{*this, "Pane", {0, 20, 200, 60}};
};

ReportRow Row(std::string name, std::string state, RowMark mark = RowMark::None) {
  return ReportRow{{std::move(name), std::move(state)}, mark, ""};
}

TEST(JobControls, ReportListTellsAViewOfTheOneRowThatChanged) {
  FakeToolkit kit;
  JobSample w(kit);
  Recorder seen;
  w.list.SetObserver(&seen);
  w.list.SetRows({Row("a.wav", "Waiting"), Row("b.wav", "Waiting"), Row("c.wav", "Waiting")});
  w.list.SetRow(2, Row("c.wav", "Done", RowMark::Done));
  w.list.SetRow(2, Row("c.wav", "Done", RowMark::Done));  // the same: no notice
  w.list.SetRow(3, Row("d.wav", "Done"));                 // outside: nothing
  w.list.SetRow(0, Row("a.wav", "Waiting", RowMark::Working));
  EXPECT_EQ(seen.notices, (std::vector<std::pair<Change, int>>{
                              {Change::Items, -1}, {Change::Value, 2}, {Change::Value, 0}}));
  EXPECT_EQ(w.list.ChangedRow(), -1);
  EXPECT_EQ(w.list.Row(2).cells[1], "Done");
  EXPECT_TRUE(w.list.Row(7).cells.empty());

  int clicks = 0;
  w.list.Click.Connect([&] { ++clicks; });
  w.list.SetListIndex(1);
  w.list.SetListIndex(1);
  w.list.SetRows({Row("x.wav", "Waiting")});  // new rows: no current row
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(w.list.ListIndex(), -1);
}

TEST(JobControls, ProgressBarStaysWithinItsRangeAndReportsOnlyChanges) {
  FakeToolkit kit;
  JobSample w(kit);
  Recorder seen;
  w.bar.SetObserver(&seen);
  w.bar.SetMax(12);
  w.bar.SetValue(5);
  w.bar.SetValue(5);
  w.bar.SetValue(40);
  EXPECT_EQ(w.bar.Value(), 12);
  w.bar.SetMax(3);  // the value follows a lower maximum
  EXPECT_EQ(w.bar.Value(), 3);
  w.bar.SetValue(-1);
  EXPECT_EQ(w.bar.Value(), 0);
  EXPECT_EQ(seen.notices.size(), 5u);
}

TEST(JobControls, TextPaneKeepsWholeLinesOfItsTailAndWholeCharacters) {
  FakeToolkit kit;
  JobSample w(kit);
  w.pane.SetLimit(16);
  w.pane.Append("first line\nsecond line\n");
  // The last 16 bytes begin inside the first line: the cut goes on to the next line start.
  EXPECT_EQ(w.pane.Text(), "second line\n");
  EXPECT_EQ(w.pane.Start(), 11u);
  w.pane.Append("ab\ncd\n");
  EXPECT_EQ(w.pane.Text(), "ab\ncd\n");
  // A line longer than the limit is cut inside it.
  w.pane.Append("a line longer than sixteen");
  EXPECT_EQ(w.pane.Text(), "ger than sixteen");
  EXPECT_EQ(w.pane.Start() + w.pane.Text().size(), 23u + 6u + 26u);

  // "é" split over two reads arrives whole.
  w.pane.Clear();
  w.pane.SetLimit(1024);
  EXPECT_EQ(w.pane.Generation(), 1);
  w.pane.Append("caf\xC3");
  EXPECT_EQ(w.pane.Text(), "caf");
  w.pane.Append("\xA9!");
  EXPECT_EQ(w.pane.Text(), "caf\xC3\xA9!");
}

TEST(JobControls, TextForWindowsIsOneLineOfValidCharacters) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Song.wav", "Song.wav"},
      {"two\nlines.wav", "two\xEF\xBF\xBDlines.wav"},
      {"tab\there", "tab\xEF\xBF\xBDhere"},
      {"Ärger.wav", "Ärger.wav"},
      {"latin1 \xC4rger.wav", "latin1 \xEF\xBF\xBDrger.wav"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Printable(c.in), c.out) << c.in;

  const struct {
    std::string in;
    std::size_t complete;
  } prefixes[] = {
      {"abc", 3},          {"ab\xC3", 2},        {"ab\xC3\xA9", 4}, {"\xE2\x82", 0},
      {"\xE2\x82\xAC", 3}, {"a\xF0\x9F\x8E", 1}, {"a\x80", 2},      {"", 0},
  };
  for (const auto& c : prefixes) EXPECT_EQ(text::CompletePrefix(c.in), c.complete) << c.in;
}

}  // namespace
}  // namespace zopra::platform
