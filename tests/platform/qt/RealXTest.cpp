// The program's windows on a real X display, driven by real key presses and
// clicks (xdotool) as a user drives them. Enter must press each dialog's
// default button: the fake toolkit always does that, the real one only when
// the focus is where it should be. What a window draws is looked at as drawn
// there. Run under tests/support/with_xvfb.sh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/Form2.h"
#include "dialogs/Links.h"
#include "platform/Drives.h"
#include "platform/ToolkitLoader.h"
#include "jobwindow/JobWindow.h"
#include "shell/Form1.h"
#include "shell/Form6.h"
#include "tests/jobwindow/ToldFeed.h"
#include "tests/platform/qt/RenderCheck.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TestSupport.h"

namespace zopra {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

void XDo(const std::string& arguments) {
  ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

// Moves the pointer to the middle of |rect| of |widget| and clicks |buttons|.
void ClickAt(QWidget& widget, const QRect& rect, const std::string& buttons = "click 1") {
  const QPoint at = widget.mapToGlobal(rect.center());
  XDo("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " + buttons);
}

void Click(QWidget& widget) { ClickAt(widget, widget.rect()); }

// The window that takes the keys now: an open menu, else the active window.
QWidget* Active() {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  return QApplication::activeWindow();
}

QString NameOf(const QWidget* widget) {
  if (widget == nullptr) return "(none)";
  return widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName();
}

// What the user does once |window| (an object name or a class) is the active
// window.
struct Step {
  QString window;
  std::function<void(QWidget&)> act;
};

// The test's folder, removed on a failure that ends the run at once.
std::string scratch;

// Ends the run after a failure that would leave a modal window waiting for
// ever, with a screenshot of what the user would have seen.
[[noreturn]] void Abandon() {
  std::fflush(stdout);
  // _exit skips the fixture's clean-up.
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
  const int shot = std::system("mkdir -p " ZOPRA_BINARY_DIR
                               "/screenshots && import -window root " ZOPRA_BINARY_DIR
                               "/screenshots/real-x-failure.png");
  (void)shot;
  _exit(1);
}

// Runs |steps| in order, each as soon as its window is active, while |body|
// runs (it may sit in modal loops) and after it, until the last is done. A
// step whose window does not come within ten seconds fails the whole run: a
// dialog that Enter did not close would otherwise wait for ever.
void RunScript(std::vector<Step> steps, const std::function<void()>& body) {
  std::size_t next = 0;
  QElapsedTimer since;
  since.start();
  QEventLoop done;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (next == steps.size()) {
      done.quit();
      return;
    }
    QWidget* active = Active();
    const Step& step = steps[next];
    if (active != nullptr &&
        (active->objectName() == step.window || active->inherits(qPrintable(step.window)))) {
      ++next;
      since.restart();
      step.act(*active);
      return;
    }
    // No window manager gives the focus back to the window below a closed
    // dialog; do what one would.
    if (active == nullptr && since.elapsed() > 300) {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->objectName() == step.window) {
          XDo("windowfocus --sync " + std::to_string(top->winId()));
          break;
        }
      }
    }
    if (since.elapsed() > 10000) {
      ADD_FAILURE() << "step " << next + 1 << " waited for " << step.window.toStdString()
                    << ", but the active window is " << NameOf(active).toStdString();
      Abandon();
    }
  });
  poll.start();
  body();
  if (next < steps.size()) done.exec();
}

class RealX : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::string error;
    kit = platform::LoadQtToolkit(ZOPRA_BINARY_DIR "/", error);
    ASSERT_NE(kit, nullptr) << error;
    scratch = folder.Path();
    host.programFolder = folder.Path() + "/";
    host.currentFolder = folder.Folder("wav");
    folder.File("wav/one.wav");
    folder.File("wav/two.wav");
    host.drives = {folder.Path(), "/"};
  }

  testing::TempFolder folder;
  testing::FakeHost host;
  std::unique_ptr<platform::Toolkit> kit;
};

template <typename W>
W& Child(QWidget& window, const char* name) {
  auto* widget = window.findChild<W*>(name);
  if (widget == nullptr) {
    ADD_FAILURE() << NameOf(&window).toStdString() << " has no " << name;
    Abandon();
  }
  return *widget;
}

// A first run with neither tool, then every dialog of the program, each
// opened and answered from the keyboard: Enter presses the default button of
// the Problem Manager (at start-up and from the setup dialog), the setup
// dialog, the tag dialog, the folder picker, the open-file dialog and message
// boxes with OK alone and with OK and Cancel. The Problem Manager's link
// button is never pressed.
TEST_F(RealX, EnterPressesTheDefaultButtonOfEveryDialog) {
  const std::string tool = folder.File("enc", "#!/bin/sh\n", 0755);
  shell::Form1 form(*kit, host);
  QString problem, message, mailTitle;
  QString typedTool;
  RunScript(
      {
          {"Form2",
           [&](QWidget& w) {
             problem = Child<QLabel>(w, "Label1").text();
             XDo("key Return");
           }},
          {"Form1", [](QWidget&) { XDo("key alt+o"); }},
          {"QMenu", [](QWidget&) { XDo("key s"); }},
          {"Form5", [](QWidget&) { XDo("key Return"); }},
          {"Form2", [](QWidget&) { XDo("key Return"); }},
          // The Encode button with no file picked.
          {"Form1", [](QWidget& w) { Click(Child<QWidget>(w, "Command1")); }},
          {"QMessageBox",
           [&](QWidget& w) {
             message = static_cast<QMessageBox&>(w).text();
             XDo("key Return");
           }},
          {"Form1", [](QWidget&) { XDo("key alt+o"); }},
          {"QMenu", [](QWidget&) { XDo("key d"); }},
          // The first folder, then Enter.
          {"FolderPicker", [](QWidget&) { XDo("key Down Return"); }},
          // The tag dialog for the first file of the folder "wav", through
          // its right-click menu.
          {"Form1",
           [](QWidget& w) {
             Click(Child<QWidget>(w, "Dir1"));
             XDo("key End Return");
           }},
          {"Form1",
           [](QWidget& w) {
             auto& files = Child<QListView>(w, "File1");
             EXPECT_TRUE(QTest::qWaitFor([&] { return files.model()->rowCount() == 2; }, 5000));
             ClickAt(*files.viewport(), files.visualRect(files.model()->index(0, 0)),
                     "click 1 click 3");
           }},
          {"QMenu", [](QWidget&) { XDo("key p"); }},
          {"Form4",
           [](QWidget&) {
             XDo("type Song");
             XDo("key Return");
           }},
          // Setup's Browse from the keyboard; a path typed into the
          // open-file dialog, then Enter.
          {"Form1", [](QWidget&) { XDo("key alt+o"); }},
          {"QMenu", [](QWidget&) { XDo("key s"); }},
          {"Form5", [](QWidget&) { XDo("key Tab space"); }},
          {"FilePicker",
           [&](QWidget&) {
             XDo("type '" + tool + "'");
             XDo("key Return");
           }},
          // Back on Browse, which takes Enter itself; from the text box Enter
          // presses Okay, and the decoder is still missing.
          {"Form5",
           [&](QWidget& w) {
             typedTool = Child<QLineEdit>(w, "Text1").text();
             XDo("key shift+Tab Return");
           }},
          {"Form2", [](QWidget&) { XDo("key Return"); }},
          // A message box with OK and Cancel: Help, eMail, Re: Zopra.
          {"Form1", [](QWidget&) { XDo("key alt+h"); }},
          {"QMenu", [](QWidget&) { XDo("key e z"); }},
          {"QMessageBox",
           [&](QWidget& w) {
             mailTitle = w.windowTitle();
             XDo("key Return");
           }},
          {"Form1", [](QWidget&) {}},
      },
      [&] { form.LoadWindow(); });

  EXPECT_TRUE(problem.contains("first time")) << problem.toStdString();
  EXPECT_EQ(mailTitle.toStdString(), "Before you eMail me...");
  EXPECT_EQ(message.toStdString(), "Try selecting a file to encode, first.");
  EXPECT_EQ(form.EncDestination, platform::drives::List().front());
  EXPECT_EQ(form.List1.List(0).substr(0, 4), "Song");
  EXPECT_EQ(typedTool.toStdString(), tool);
  EXPECT_EQ(form.EncoderPath, tool);
  // Only OK of the mail question opened a link.
  EXPECT_EQ(host.links, std::vector<std::string>{dialogs::AuthorMailLink});
  form.UnloadWindow();
}

// Opening "/" in the folder list moves the drive list onto "/"; picking the
// first drive again in the drive list takes the folder list back to the
// folder last opened on it.
TEST_F(RealX, DriveListAndFolderListStayInStep) {
  const std::string tool = folder.File("tool", "", 0755);
  folder.File("zopra.ini", "[Locations]\nEncoderPath=" + tool + "\nDecoderPath=" + tool +
                               "\nEncLastPath=" + host.currentFolder + "\n");
  shell::Form1 form(*kit, host);
  QString afterRoot, afterDrive, folderAfterDrive;
  RunScript(
      {
          {"Form1",
           [](QWidget& w) {
             Click(Child<QWidget>(w, "Dir1"));
             XDo("key Home Return");
           }},
          {"Form1",
           [&](QWidget& w) {
             // What the lists show once the keys have been taken.
             auto& drives = Child<QComboBox>(w, "Drive1");
             (void)QTest::qWaitFor([&] { return drives.currentText() == "/"; }, 5000);
             afterRoot = drives.currentText();
             Click(Child<QWidget>(w, "Drive1"));
           }},
          {"QComboBoxPrivateContainer", [](QWidget&) { XDo("key Home Return"); }},
          {"Form1",
           [&](QWidget& w) {
             auto& dirs = Child<QListWidget>(w, "Dir1");
             (void)QTest::qWaitFor(
                 [&] {
                   return dirs.currentItem() != nullptr && dirs.currentItem()->text() == "wav";
                 },
                 5000);
             afterDrive = Child<QComboBox>(w, "Drive1").currentText();
             if (dirs.currentItem() != nullptr) folderAfterDrive = dirs.currentItem()->text();
           }},
      },
      [&] { form.LoadWindow(); });

  EXPECT_EQ(afterRoot.toStdString(), "/");
  EXPECT_EQ(afterDrive.toStdString(), folder.Path());
  EXPECT_EQ(folderAfterDrive.toStdString(), "wav");
  EXPECT_EQ(form.Dir1.Path(), folder.Path() + "/wav");
  form.UnloadWindow();
}

// A folder and a file whose names are not valid UTF-8, picked in the folder
// picker and Setup's Browse and kept byte for byte in the settings file.
TEST_F(RealX, NamesThatAreNotUtf8ArePickedAndKept) {
  const std::string odd = folder.Folder("caf\xe9 \xff");
  const std::string tool = folder.File("caf\xe9 \xff/enc\xe9", "#!/bin/sh\n", 0755);
  folder.File("zopra.ini", "[Locations]\nEncoderPath=" + tool + "\nDecoderPath=" + tool +
                               "\nEncLastPath=" + odd + "\n");
  shell::Form1 form(*kit, host);
  QString shownFolder, shownFile;
  RunScript(
      {
          {"Form1", [](QWidget&) { XDo("key alt+o"); }},
          {"QMenu", [](QWidget&) { XDo("key d"); }},
          // The user opens the tree down to the folder, then presses Enter.
          {"FolderPicker",
           [&](QWidget& w) {
             auto& tree = Child<QTreeWidget>(w, "Folders");
             QTreeWidgetItem* at = nullptr;
             for (int i = 0; i < tree.topLevelItemCount(); ++i) {
               if (tree.topLevelItem(i)->text(0) == "/") at = tree.topLevelItem(i);
             }
             for (const auto& part : std::filesystem::path(odd).relative_path()) {
               if (at == nullptr) break;
               tree.expandItem(at);
               QTreeWidgetItem* next = nullptr;
               for (int i = 0; i < at->childCount(); ++i) {
                 if (at->child(i)->text(0) == QString::fromStdString(part.string())) {
                   next = at->child(i);
                 }
               }
               at = next;
             }
             if (at != nullptr) {
               tree.setCurrentItem(at);
               shownFolder = at->text(0);
             }
             XDo("key Return");
           }},
          // Setup's Browse starts in the tool's folder: the file is the
          // first listed, picked with the keyboard.
          {"Form1", [](QWidget&) { XDo("key alt+o"); }},
          {"QMenu", [](QWidget&) { XDo("key s"); }},
          {"Form5", [](QWidget&) { XDo("key Tab space"); }},
          {"FilePicker",
           [&](QWidget& w) {
             auto& files = Child<QListWidget>(w, "Files");
             if (files.count() > 0) shownFile = files.item(0)->text();
             files.setFocus();
             XDo("key Home Return");
           }},
          {"Form5", [](QWidget&) { XDo("key shift+Tab Return"); }},
          {"Form1", [](QWidget&) {}},
      },
      [&] { form.LoadWindow(); });

  EXPECT_EQ(shownFolder, QString::fromUtf8("caf\uFFFD \uFFFD"));
  EXPECT_EQ(shownFile, QString::fromUtf8("enc\uFFFD"));
  EXPECT_EQ(form.EncDestination, odd);
  EXPECT_EQ(form.EncoderPath, tool);
  form.UnloadWindow();
  const std::string written = testing::ReadBytes(form.SettingsFile());
  EXPECT_NE(written.find("\nEncDestination=" + odd + "\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nEncoderPath=" + tool + "\n"), std::string::npos) << written;
}

// The same windows with a window manager (with_xvfb.sh --wm), so that the
// keys go where a desktop sends them.
class RealXKeys : public RealX {
 protected:
  void SetUp() override {
    RealX::SetUp();
    const std::string tool = folder.File("tool", "", 0755);
    folder.File("zopra.ini", "[Locations]\nEncoderPath=" + tool + "\nDecoderPath=" + tool +
                                 "\nEncLastPath=" + host.currentFolder +
                                 "\n[Options]\nDeleteWatch=0\n");
  }
};

// Waits for |files| to list |rows| rows; a list still reading fails the step.
QListView& Files(QWidget& window, int rows) {
  auto& files = Child<QListView>(window, "File1");
  EXPECT_TRUE(QTest::qWaitFor([&] { return files.model()->rowCount() == rows; }, 5000));
  return files;
}

QRect RowRect(QListView& files, int row) {
  return files.visualRect(files.model()->index(row, 0));
}

// A right click on a file of a selection keeps the selection, one on
// another file picks that file alone; Properties then edits the file
// clicked. Escape leaves the tag dialog open.
TEST_F(RealXKeys, ARightClickPicksTheFileItsMenuActsOn) {
  const struct {
    const char* what;
    const char* keys;  // pressed in the list before the right click on two.wav
    std::vector<bool> marks;
  } cases[] = {
      {"on a file of the selection", "ctrl+a", {true, true}},
      {"on a file outside the selection", "Home", {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell::Form1 form(*kit, host);
    std::vector<bool> picked;
    QString edited;
    bool tagDialogStayed = false;
    RunScript(
        {
            {"Form1",
             [&](QWidget& w) {
               QListView& files = Files(w, 2);
               ClickAt(*files.viewport(), RowRect(files, 0));
               XDo(std::string("key ") + c.keys);
               (void)QTest::qWaitFor([&] { return form.File1.Selected(0); }, 2000);
               ClickAt(*files.viewport(), RowRect(files, 1), "click 3");
             }},
            {"QMenu",
             [&](QWidget&) {
               picked = {form.File1.Selected(0), form.File1.Selected(1)};
               XDo("key p");
             }},
            {"Form4",
             [&](QWidget& w) {
               edited = Child<QWidget>(w, "Frame1").accessibleName();
               XDo("key Escape");
               QTest::qWait(400);
               tagDialogStayed = w.isVisible() && Active() == &w;
               XDo("key Return");
             }},
            {"Form1", [](QWidget&) {}},
        },
        [&] { form.LoadWindow(); });
    EXPECT_EQ(picked, c.marks);
    EXPECT_EQ(edited.toStdString(), "two.wav");
    EXPECT_TRUE(tagDialogStayed);
    form.UnloadWindow();
  }
}

// The Menu key and Shift+F10 open the Encoder list's menu under the current
// file, which the menu then acts on; Escape closes the menu, not the main
// window.
TEST_F(RealXKeys, TheMenuKeyAndShiftF10OpenTheMenuUnderTheCurrentFile) {
  shell::Form1 form(*kit, host);
  std::vector<QPoint> menuAt, rowAt;
  std::vector<std::vector<bool>> picked;
  const auto noteMenu = [&](QWidget& w) {
    menuAt.push_back(w.pos());
    picked.push_back({form.File1.Selected(0), form.File1.Selected(1)});
    XDo("key Escape");
  };
  RunScript(
      {
          {"Form1",
           [&](QWidget& w) {
             QListView& files = Files(w, 2);
             ClickAt(*files.viewport(), RowRect(files, 0));
             XDo("key Down Menu");
             rowAt.push_back(files.viewport()->mapToGlobal(RowRect(files, 1).bottomLeft()));
           }},
          {"QMenu", noteMenu},
          {"Form1",
           [&](QWidget& w) {
             QListView& files = Files(w, 2);
             XDo("key Up shift+F10");
             rowAt.push_back(files.viewport()->mapToGlobal(RowRect(files, 0).bottomLeft()));
           }},
          {"QMenu", noteMenu},
          {"Form1",
           [&](QWidget&) {
             XDo("key Escape");
             QTest::qWait(300);
           }},
      },
      [&] { form.LoadWindow(); });

  ASSERT_EQ(menuAt.size(), 2u);
  for (std::size_t i = 0; i < rowAt.size(); ++i) {
    EXPECT_LE((menuAt[i] - rowAt[i]).manhattanLength(), 8)
        << "menu " << i << " at " << menuAt[i].x() << "," << menuAt[i].y() << ", row at "
        << rowAt[i].x() << "," << rowAt[i].y();
  }
  EXPECT_EQ(picked, (std::vector<std::vector<bool>>{{false, true}, {true, false}}));
  EXPECT_TRUE(form.Shown());
  form.UnloadWindow();
}

// Ctrl+Tab and Ctrl+Shift+Tab turn the main window's tabs, round at either
// end, wherever the focus is.
TEST_F(RealXKeys, CtrlTabTurnsTheMainWindowsTabsBothWays) {
  shell::Form1 form(*kit, host);
  std::vector<int> tabs;
  const auto press = [&](const char* keys, int expected) {
    XDo(std::string("key ") + keys);
    (void)QTest::qWaitFor([&] { return form.SSTab1.Tab() == expected; }, 2000);
    tabs.push_back(form.SSTab1.Tab());
  };
  RunScript({{"Form1",
              [&](QWidget& w) {
                Click(Child<QWidget>(w, "Dir1"));
                press("ctrl+Tab", 1);
                press("ctrl+Tab", 2);
                press("ctrl+Tab", 3);
                press("ctrl+Tab", 0);
                press("ctrl+shift+Tab", 3);
                press("ctrl+shift+Tab", 2);
              }}},
            [&] { form.LoadWindow(); });
  EXPECT_EQ(tabs, (std::vector<int>{1, 2, 3, 0, 3, 2}));
  form.UnloadWindow();
}

// A key or a click on the splash ends it at once, and the main window
// follows; untouched, it stays for its time.
TEST_F(RealXKeys, AKeyOrAClickEndsTheSplashAtOnce) {
  const struct {
    const char* what;
    std::function<void(QWidget&)> touch;
    bool early;
  } cases[] = {
      {"a key", [](QWidget&) { XDo("key x"); }, true},
      {"Escape", [](QWidget&) { XDo("key Escape"); }, true},
      {"a click on its text", [](QWidget& w) { Click(Child<QWidget>(w, "Label3")); }, true},
      {"nothing", [](QWidget&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell::Form1 form(*kit, host);
    QElapsedTimer shown;
    qint64 lasted = 0;
    RunScript({{"Form6",
                [&](QWidget& w) {
                  shown.start();
                  c.touch(w);
                }},
               {"Form1", [&](QWidget&) { lasted = shown.elapsed(); }}},
              [&] { form.LoadWindow(); });
    if (c.early) {
      EXPECT_LT(lasted, 1200);
    } else {
      EXPECT_GE(lasted, shell::kSplashMilliseconds - 150);
    }
    EXPECT_EQ(form.File1.ListCount(), 2);
    form.UnloadWindow();
  }
}

// The rows of |area| in |image| that hold text, as bands of adjacent rows:
// one band a line. |width| is the width of the band's ink.
struct Band {
  int top, bottom, width;
};
std::vector<Band> Bands(const QImage& image, const QRect& area) {
  std::vector<Band> bands;
  bool inBand = false;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int left = area.right() + 1, right = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 160) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    if (right < 0) {
      inBand = false;
      continue;
    }
    if (!inBand) bands.push_back({y, y, 0});
    inBand = true;
    Band& band = bands.back();
    band.bottom = y;
    band.width = std::max(band.width, right - left + 1);
  }
  return bands;
}

// The Problem Manager's message is wrapped at blanks, and anywhere in a word
// too long for a line, such as a path; what does not fit is cut after the
// last whole line, and the message area keeps its size.
TEST_F(RealX, TheProblemManagersMessageWrapsAnywhereAndIsCutAfterItsLastWholeLine) {
  std::string name;
  while (name.size() < 60) name += "OrdnerMitLangemNamen";
  std::string words;
  for (int i = 0; i < 60; ++i) words += "Ordnung ";
  const struct {
    const char* what;
    std::string message;
    bool whole;
  } cases[] = {
      {"a path without a blank",
       "The tool at /home/someone/Musik/Werkzeuge/" + name + "/" + name + "/l3enc is missing.",
       true},
      {"a message longer than the area", words + "/" + name + name + name, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs::HelpRequest request{c.message, "https://example.org"};
    dialogs::Form2 problem(*kit, host, request);
    std::vector<Band> bands;
    int advance = 0, spacing = 0;
    QSize size;
    RunScript({{"Form2",
                [&](QWidget& w) {
                  auto& label = Child<QLabel>(w, "Label1");
                  size = label.size();
                  const QFontMetrics metrics(label.font());
                  advance = metrics.horizontalAdvance(Q(c.message));
                  spacing = metrics.lineSpacing();
                  bands = Bands(label.grab().toImage(), label.contentsRect());
                  XDo("key Return");
                }}},
              [&] { problem.ShowModal(); });
    EXPECT_EQ(size, QSize(problem.Label1.Place().width, problem.Label1.Place().height));
    ASSERT_GE(bands.size(), 2u);
    int shown = 0;
    for (const Band& band : bands) shown += band.width;
    if (c.whole) {
      // Every character is drawn: the lines' ink adds up to the whole text.
      EXPECT_GE(shown, advance * 9 / 10) << bands.size() << " lines";
    } else {
      EXPECT_LT(shown, advance / 2);
      EXPECT_LE(static_cast<int>(bands.size()) * spacing, size.height());
      // The last line shown is whole: as tall as the one before it.
      EXPECT_EQ(bands.back().bottom - bands.back().top,
                bands[bands.size() - 2].bottom - bands[bands.size() - 2].top);
    }
  }
  EXPECT_EQ(host.links, std::vector<std::string>{});
}

// The main window and the job window resized through the X server, at the
// scale factor the run was started with (QT_SCALE_FACTOR): at the made size,
// half as large again and as large as the screen, every control stands at
// its place inside the window with its caption uncut, and the window does
// not go below its made size.
TEST_F(RealX, GrownWindowsPlaceEveryControlAtEveryScale) {
  const std::string tool = folder.File("tool", "", 0755);
  folder.File("zopra.ini", "[Locations]\nEncoderPath=" + tool + "\nDecoderPath=" + tool +
                               "\nEncLastPath=" + host.currentFolder + "\n[Options]\nDeleteWatch=0\n");
  shell::Form1 form(*kit, host);
  form.Show();  // after the splash
  auto told = std::make_shared<testing::Told>();
  told->header = testing::Header(5);
  jobwindow::JobWindow job(*kit, std::make_unique<testing::ToldFeed>(told));
  job.Poll();
  job.Show();
  kit->DoEvents();
  const struct {
    platform::Window& window;
    platform::TabControl& tabs;
  } windows[] = {{form, form.SSTab1}, {job, job.Tabs}};
  for (const auto& w : windows) {
    QWidget* top = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == Q(w.window.Name()) && widget->isVisible()) top = widget;
    }
    ASSERT_NE(top, nullptr) << w.window.Name();
    QWidget* client = top->findChild<QWidget*>("ClientArea");
    const QSize bars = top->size() - client->size();
    const QSize screen = top->screen()->availableGeometry().size();
    const QSize made(w.window.MinClientWidth(), w.window.MinClientHeight());
    const QSize sizes[] = {made, (made * 3 / 2).boundedTo(screen - bars), screen - bars,
                           QSize(100, 80)};
    for (const QSize& size : sizes) {
      const QSize want = size.expandedTo(made);
      SCOPED_TRACE(w.window.Name() + " " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()));
      const QSize device = (size + bars) * top->devicePixelRatioF();
      XDo("windowsize --sync " + std::to_string(top->winId()) + " " +
          std::to_string(device.width()) + " " + std::to_string(device.height()));
      // At a fractional scale a size in pixels of the screen may come back a
      // pixel short of the one asked for.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            const QSize got = client->size();
            return w.window.ClientWidth() == got.width() &&
                   w.window.ClientHeight() == got.height() &&
                   std::abs(got.width() - want.width()) <= 1 &&
                   std::abs(got.height() - want.height()) <= 1;
          },
          5000))
          << w.window.ClientWidth() << "x" << w.window.ClientHeight();
      EXPECT_GE(w.window.ClientWidth(), made.width());
      EXPECT_GE(w.window.ClientHeight(), made.height());
      for (int tab = 0; tab < w.tabs.Tabs(); ++tab) {
        w.tabs.SetTab(tab);
        kit->DoEvents();
        testing::CheckRendering(w.window, top);
        for (const platform::Control* control : w.window.Controls()) {
          QWidget* widget = top->findChild<QWidget*>(Q(control->Name()));
          if (widget == nullptr || !widget->isVisible()) continue;
          EXPECT_TRUE(client->rect().contains(
              QRect(widget->mapTo(client, QPoint(0, 0)), widget->size())))
              << control->Name();
        }
      }
      // The window as large as the screen, for looking at.
      const char* shots = std::getenv("ZOPRA_SCREENSHOT");
      if (shots != nullptr && size == screen - bars) {
        w.tabs.SetTab(0);
        kit->DoEvents();
        const std::string file = std::string(shots) + "-" + w.window.Name() + ".png";
        const int shot = std::system(("import -window root '" + file + "'").c_str());
        (void)shot;
      }
      w.tabs.SetTab(0);
    }
  }
  job.UnloadWindow();
  form.UnloadWindow();
}

}  // namespace
}  // namespace zopra
