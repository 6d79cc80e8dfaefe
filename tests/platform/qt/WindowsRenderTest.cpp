// The program's own windows rendered by the Qt module on the offscreen
// platform: every control at its place with its caption, captions uncut, and
// the user's clicks reaching the window's handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <memory>

#include "dialogs/Form2.h"
#include "dialogs/Form5.h"
#include "id3/Form4.h"
#include "jobwindow/JobWindow.h"
#include "platform/FakeToolkit.h"
#include "platform/ToolkitLoader.h"
#include "shell/Form1.h"
#include "shell/Form6.h"
#include "tests/jobwindow/ToldFeed.h"
#include "tests/support/FakeHost.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/qt/RenderCheck.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using testing::CheckRendering;

QString Q(const std::string& text) { return QString::fromStdString(text); }
using platform::Control;
using platform::ControlKind;

class WindowsRender : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string error;
    kit_ = platform::LoadQtToolkit(ZOPRA_BINARY_DIR "/", error);
    ASSERT_NE(kit_, nullptr) << error;
    fs::create_directories(root_ / "wav");
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) std::ofstream(root_ / "wav" / name);
    host_.programFolder = root_.string() + "/";
    host_.currentFolder = (root_ / "wav").string();
  }

  static QWidget* TopLevel(const std::string& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == Q(name) && widget->isVisible()) return widget;
    }
    return nullptr;
  }

  std::unique_ptr<platform::Toolkit> kit_;
  testing::TempFolder folder_;
  fs::path root_ = folder_.Path();
  testing::FakeHost host_;
};

TEST_F(WindowsRender, MainWindowShowsEveryTabAsLaidOutAndClicksReachItsHandlers) {
  std::ofstream(root_ / "zopra.ini") << "[Locations]\nEncoderPath=" << root_.string()
                                     << "/wav/one.wav\nDecoderPath=" << root_.string()
                                     << "/wav/two.wav\nEncLastPath=" << root_.string()
                                     << "/wav\n[Options]\nDeleteWatch=0\n";
  shell::Form1 form(*kit_, host_);
  form.LoadWindow();  // the splash shows and unloads itself on its timer
  kit_->DoEvents();
  QWidget* top = TopLevel("Form1");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->windowTitle(), "Drovik Zopra 1.53");
  for (int tab = 0; tab < 4; ++tab) {
    form.SSTab1.SetTab(tab);
    kit_->DoEvents();
    CheckRendering(form, top);
  }
  EXPECT_FALSE(top->findChild<QWidget*>("List1")->isVisible());

  // The tab row, a check box and the file list's right button, as a user uses them.
  QTabBar* bar = top->findChild<QWidget*>("SSTab1")->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(form.SSTab1.Tab(), 1);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  kit_->DoEvents();
  auto* mono = top->findChild<QCheckBox*>("Check1");
  QTest::mouseClick(mono, Qt::LeftButton, {}, QPoint(6, mono->height() / 2));
  EXPECT_EQ(form.Mono, 1);
  auto* files = top->findChild<QListView*>("File1");
  ASSERT_EQ(files->model()->rowCount(), 3);
  EXPECT_EQ(files->model()->index(0, 0).data().toString(), "one.wav");
  form.UnloadWindow();
}

TEST_F(WindowsRender, DialogsAndSplashAreLaidOutAsModelled) {
  shell::Form6 splash(*kit_);
  splash.Show();
  kit_->DoEvents();
  CheckRendering(splash, TopLevel("Form6"));
  splash.UnloadWindow();

  dialogs::HelpRequest help{"Neither the encoder nor decoder could not be found.", "https://x"};
  dialogs::Form2 problem(*kit_, host_, help);
  problem.Show();
  kit_->DoEvents();
  CheckRendering(problem, TopLevel("Form2"));
  problem.UnloadWindow();

  platform::FakeToolkit fake;
  shell::Form1 owner(fake, host_);
  id3::Form4 props(*kit_, owner.File1, owner.List1);
  props.Show();
  kit_->DoEvents();
  CheckRendering(props, TopLevel("Form4"));
  props.UnloadWindow();

  struct NoHelp : dialogs::SetupHost {
    void GetHelp(const std::string&, const std::string&) override {}
    std::string OpenFilename(const std::string&, const std::optional<std::string>&) override {
      return {};
    }
  } setupHost;
  std::string enc, dec;
  std::int16_t loadMode = 1, deleteWatch = 1;
  dialogs::Form5 setup(*kit_, dialogs::SetupFields{enc, dec, loadMode, deleteWatch}, setupHost);
  setup.Show();
  kit_->DoEvents();
  CheckRendering(setup, TopLevel("Form5"));
  setup.UnloadWindow();
}

// The next widget that Tab gives the focus to.
QWidget* NextByTab(QWidget* from) {
  for (QWidget* next = from->nextInFocusChain(); next != from; next = next->nextInFocusChain()) {
    if ((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()) return next;
  }
  return from;
}

TEST_F(WindowsRender, JobWindowIsLaidOutAsModelledAndItsKeysDoWhatTheySay) {
  auto told = std::make_shared<testing::Told>();
  told->header = testing::Header(12);
  jobwindow::JobWindow form(*kit_, std::make_unique<testing::ToldFeed>(told));
  form.Poll();
  form.Show();
  kit_->DoEvents();
  QWidget* top = TopLevel("Form7");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->windowTitle(), "Waiting to encode 12 files");
  // Like the batch window it replaces, it leaves the focus where the user works.
  EXPECT_TRUE(top->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(top->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  for (int tab : {1, 0}) {
    form.Tabs.SetTab(tab);
    kit_->DoEvents();
    CheckRendering(form, top);
  }

  // Tab goes from the list to Stop to Close and round to the tab row.
  QWidget* list = top->findChild<QWidget*>("List1");
  auto* stop = top->findChild<QPushButton*>("Command1");
  auto* close = top->findChild<QPushButton*>("Command2");
  ASSERT_TRUE(list && stop && close);
  EXPECT_EQ(NextByTab(list), stop);
  EXPECT_EQ(NextByTab(stop), close);
  EXPECT_EQ(NextByTab(close)->parentWidget(), top->findChild<QWidget*>("SSTab1"));

  // Escape does nothing; Enter presses the focused button, and elsewhere Close.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_TRUE(form.Shown());
  stop->setFocus();
  QTest::keyClick(stop, Qt::Key_Return);
  EXPECT_EQ(told->stops, 1);
  EXPECT_TRUE(form.Shown());
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(form.Shown());
  EXPECT_EQ(told->stops, 1);  // closing the window leaves the job alone
}

// The user drags the window's border or maximises it: the client area takes
// the new size, the model hears of it, and every control stands at its new
// place with its caption uncut. Smaller than the made size it does not go.
TEST_F(WindowsRender, GrownWindowsPlaceEveryControlAndRefuseLessThanTheirMadeSize) {
  std::ofstream(root_ / "zopra.ini") << "[Locations]\nEncoderPath=" << root_.string()
                                     << "/wav/one.wav\nDecoderPath=" << root_.string()
                                     << "/wav/two.wav\n[Options]\nDeleteWatch=0\n";
  shell::Form1 form(*kit_, host_);
  form.LoadWindow();
  auto told = std::make_shared<testing::Told>();
  told->header = testing::Header(12);
  jobwindow::JobWindow job(*kit_, std::make_unique<testing::ToldFeed>(told));
  job.Poll();
  job.Show();
  kit_->DoEvents();
  const struct {
    platform::Window& window;
    platform::TabControl& tabs;
  } windows[] = {{form, form.SSTab1}, {job, job.Tabs}};
  for (const auto& w : windows) {
    QWidget* top = TopLevel(w.window.Name());
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QWidget* client = top->findChild<QWidget*>("ClientArea");
    const QSize bars = top->size() - client->size();
    EXPECT_EQ(top->minimumSize(), QSize(w.window.MinClientWidth(), w.window.MinClientHeight()) + bars);
    for (const auto& size : testing::GrownSizes(w.window)) {
      SCOPED_TRACE(w.window.Name() + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      top->resize(QSize(size.width, size.height) + bars);
      kit_->DoEvents();
      EXPECT_EQ(w.window.ClientWidth(), size.width);
      EXPECT_EQ(w.window.ClientHeight(), size.height);
      for (int tab = 0; tab < w.tabs.Tabs(); ++tab) {
        w.tabs.SetTab(tab);
        kit_->DoEvents();
        CheckRendering(w.window, top);
      }
      w.tabs.SetTab(0);
    }
    // A size set from code reaches the screen; one below the made size does not.
    w.window.SetClientSize(w.window.MinClientWidth() + 40, w.window.MinClientHeight() + 30);
    kit_->DoEvents();
    EXPECT_EQ(client->size(), QSize(w.window.ClientWidth(), w.window.ClientHeight()));
    top->resize(200, 150);
    kit_->DoEvents();
    EXPECT_EQ(top->size(), top->minimumSize());
    EXPECT_EQ(w.window.ClientWidth(), w.window.MinClientWidth());
    CheckRendering(w.window, top);
  }
  form.UnloadWindow();
}

// The job list shows a long name whole once the window has room for it; in
// a window too narrow the name is cut and its tooltip holds it whole, as the
// reason label's does for a reason too long for its lines.
TEST_F(WindowsRender, AGrownJobWindowShowsLongNamesWholeAndTooltipsHoldWhatStillDoesNotFit) {
  auto told = std::make_shared<testing::Told>();
  told->header = testing::Header(2);
  const std::string name(70, 'n');
  told->header->files[0].source = "/music/" + name + ".wav";
  jobwindow::JobWindow job(*kit_, std::make_unique<testing::ToldFeed>(told));
  job.Poll();
  job.Show();
  kit_->DoEvents();
  QWidget* top = TopLevel("Form7");
  ASSERT_NE(top, nullptr);
  auto* list = top->findChild<QTreeView*>("List1");
  ASSERT_NE(list, nullptr);
  const QModelIndex first = list->model()->index(0, 0);
  const int needed = list->fontMetrics().horizontalAdvance(Q(name + ".wav"));
  EXPECT_LT(list->visualRect(first).width(), needed + list->iconSize().width());
  EXPECT_NE(first.data(Qt::ToolTipRole).toString().indexOf(Q(name)), -1);

  top->resize(top->size() + QSize(400, 100));
  kit_->DoEvents();
  const QRect cell = list->visualRect(first);
  EXPECT_GE(cell.width(), needed + list->iconSize().width()) << "cell " << cell.width();

  auto* reason = top->findChild<QLabel*>("Label4");
  ASSERT_NE(reason, nullptr);
  std::string longReason;
  for (int i = 0; i < 300; ++i) longReason += "word ";
  job.ReasonLabel.SetCaption(longReason);
  kit_->DoEvents();
  EXPECT_EQ(reason->toolTip().toStdString(), longReason);
  job.ReasonLabel.SetCaption("short");
  kit_->DoEvents();
  EXPECT_TRUE(reason->toolTip().isEmpty());
  job.UnloadWindow();
}

}  // namespace
}  // namespace zopra
