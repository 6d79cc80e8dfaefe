// The job window's controls as the Qt module draws them, on the offscreen
// platform: what each shows, and that a change to one row of a long list
// reaches the widget as that row alone.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "platform/ToolkitLoader.h"
#include "platform/Window.h"

namespace zopra::platform {
namespace {

struct JobSample : Window {
  explicit JobSample(Toolkit& kit) : Window(kit, "JobSample", "Job sample", 400, 300) {}
  ProgressBar bar{*this, "Bar", {8, 8, 384, 18}};
  TabControl tabs{*this, "Tabs", {8, 30, 384, 262}, {"Files", "Output"}};
  ReportList list{
      *this, "List", {4, 28, 376, 230}, {{"File", 150}, {"State", 60}, {"Reason", 0}}, In(tabs, 0)};
  TextPane pane{*this, "Pane", {4, 28, 376, 230}, In(tabs, 1)};
};

class JobViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string error;
    kit = LoadQtToolkit(ZOPRA_BINARY_DIR "/", error);
    ASSERT_NE(kit, nullptr) << error;
    sample = std::make_unique<JobSample>(*kit);
    sample->Show();
    kit->DoEvents();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "JobSample" && widget->isVisible()) top = widget;
    }
    ASSERT_NE(top, nullptr);
  }
  void TearDown() override {
    sample.reset();
    kit.reset();
  }
  QString Cell(int row, int column) const {
    QAbstractItemModel* model = top->findChild<QTreeView*>("List")->model();
    return model->index(row, column).data().toString();
  }

  std::unique_ptr<Toolkit> kit;
  std::unique_ptr<JobSample> sample;
  QWidget* top = nullptr;
};

TEST_F(JobViewsTest, ReportListRedrawsOnlyTheRowThatChanged) {
  std::vector<ReportRow> rows;
  for (int i = 0; i < 10000; ++i) {
    rows.push_back({{"file " + std::to_string(i) + ".wav", "Waiting", ""}, RowMark::Waiting, ""});
  }
  sample->list.SetRows(std::move(rows));
  kit->DoEvents();
  auto* tree = top->findChild<QTreeView*>("List");
  ASSERT_NE(tree, nullptr);
  QAbstractItemModel* model = tree->model();
  ASSERT_EQ(model->rowCount(), 10000);
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Reason");
  EXPECT_EQ(tree->header()->sectionSize(0), 150);
  EXPECT_EQ(Cell(9999, 0), "file 9999.wav");

  int resets = 0;
  std::vector<std::pair<int, int>> changed;
  QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     changed.emplace_back(from.row(), to.row());
                   });
  sample->list.SetRow(
      7000,
      {{"file 7000.wav", "Failed", "l3enc: cannot read it"}, RowMark::Failed, "/a/file 7000.wav"});
  sample->list.SetRow(3, {{"file 3.wav", "Done", ""}, RowMark::Done, ""});
  kit->DoEvents();
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{7000, 7000}, {3, 3}}));
  EXPECT_EQ(Cell(7000, 2), "l3enc: cannot read it");
  EXPECT_EQ(model->index(7000, 0).data(Qt::ToolTipRole).toString(), "/a/file 7000.wav");
  EXPECT_FALSE(model->index(3, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

  // Rows replaced while the list is out of sight arrive when it is shown;
  // the view never hears of a row it has not been given.
  sample->tabs.SetTab(1);
  sample->list.SetRows({{{"only.wav", "Waiting", ""}, RowMark::Waiting, ""}});
  sample->list.SetRow(0, {{"only.wav", "Working", ""}, RowMark::Working, ""});
  kit->DoEvents();
  sample->tabs.SetTab(0);
  kit->DoEvents();
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_EQ(Cell(0, 1), "Working");

  // The user's pick reaches the model.
  int clicks = 0;
  sample->list.Click.Connect([&] { ++clicks; });
  tree->setCurrentIndex(model->index(0, 1));
  EXPECT_EQ(sample->list.ListIndex(), 0);
  EXPECT_EQ(clicks, 1);
}

TEST_F(JobViewsTest, ProgressBarAndTextPaneFollowTheirModels) {
  auto* bar = top->findChild<QProgressBar*>("Bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 100);
  sample->bar.SetMax(0);  // no files yet: an empty bar, not a busy one
  EXPECT_EQ(bar->maximum(), 1);
  EXPECT_EQ(bar->value(), 0);
  sample->bar.SetMax(12);
  sample->bar.SetValue(3);
  EXPECT_EQ(bar->maximum(), 12);
  EXPECT_EQ(bar->value(), 3);

  sample->tabs.SetTab(1);
  auto* pane = top->findChild<QPlainTextEdit*>("Pane");
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isReadOnly());
  sample->pane.Append("LAME 3.100\r\nEncoding a.wav\n");
  sample->pane.Append("done\n");
  EXPECT_EQ(pane->toPlainText(), "LAME 3.100\nEncoding a.wav\ndone\n");
  // Appending adds to what is there, so the user's place in it stays.
  const int blocks = pane->blockCount();
  sample->pane.Append("more\n");
  EXPECT_EQ(pane->blockCount(), blocks + 1);
  sample->pane.Clear();
  sample->pane.Append("fresh\n");
  EXPECT_EQ(pane->toPlainText(), "fresh\n");
  // The user can type nothing into it.
  QTest::keyClicks(pane, "typed");
  EXPECT_EQ(pane->toPlainText(), "fresh\n");
}

}  // namespace
}  // namespace zopra::platform
