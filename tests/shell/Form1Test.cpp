/*
 * Drives the main window Form1 through a fake toolkit and a fake host and checks what it shows,
 * saves and launches. The fixture builds a real temporary folder tree, so file lists, zopra.ini
 * and job status files come from disk, while windows, message boxes, links and script launches are
 * recorded. Start-up reads the settings, so a test writes zopra.ini and installs handlers for
 * modal windows before it calls LoadWindow. Tests that repeat a start in a loop take a new toolkit
 * for each round, so its log and counts begin empty, but the host is shared between rounds and
 * keeps its launches until they are cleared.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "jobwindow/JobWindow.h"
#include "platform/FakeToolkit.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "shell/Form1.h"
#include "shell/Form6.h"
#include "tests/support/FakeHost.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"

namespace zopra::shell {
namespace {

namespace fs = std::filesystem;
using platform::FakeToolkit;

// A program folder, a "drive" standing for the user's home and some music in it.
class Form1Test : public ::testing::Test {
 protected:
  // Builds the tree a test starts from: three WAV files, one with an upper-case extension, one MP3
  // and two tool stubs. No zopra.ini is written, so a test that does not call WriteIni runs as a
  // first start.
  void SetUp() override {
    fs::create_directories(root_ / "prog");
    fs::create_directories(root_ / "home" / "wav");
    fs::create_directories(root_ / "home" / "mp3");
    for (const char* name : {"one.wav", "two.wav", "three.WAV"}) {
      std::ofstream(root_ / "home" / "wav" / name) << "RIFF";
    }
    std::ofstream(root_ / "home" / "mp3" / "song.mp3") << "ID3";
    std::ofstream(root_ / "prog" / "l3enc") << "#!/bin/sh\n";
    std::ofstream(root_ / "prog" / "l3dec") << "#!/bin/sh\n";
    // The stubs need the execute bit because a tool that exists but cannot be run is treated as
    // absent: AToolThatCannotRunIsNamedAndSetupIsOffered takes the bit away and gets the "Encoder
    // missing" message.
    for (const char* tool : {"l3enc", "l3dec"}) {
      fs::permissions(root_ / "prog" / tool, fs::perms::owner_exec, fs::perm_options::add);
    }
    // The trailing slash is part of the value: the first-run test expects HomeDir to equal this
    // string as it stands.
    host_.programFolder = (root_ / "prog").string() + "/";
    // The home folder lies below "/", so a path such as Home() + "/wav" falls under both drives.
    // The drive test expects the nearer one, Home(), to be picked for it.
    host_.drives = {Home(), "/"};
    host_.currentFolder = Home();
    // Jobs keep their files in the user's state folder, and a start looks
    // there for jobs still running.
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }

  std::string Home() const { return (root_ / "home").string(); }
  std::string Ini() const { return (root_ / "prog" / "zopra.ini").string(); }
  // Opening the stream truncates the file, so each call replaces the whole settings file. The
  // temporary stream is destroyed at the end of the statement, which puts the text on disk before
  // a form is built.
  void WriteIni(const std::string& text) { std::ofstream(Ini()) << text; }
  // Ends inside the [Locations] section, so a caller can append keys such as EncLastPath directly
  // but has to write the [Options] header itself before any option. With both tools named here,
  // start-up does not open Form2.
  std::string ToolsEntries() const {
    return "[Locations]\nEncoderPath=" + (root_ / "prog" / "l3enc").string() +
           "\nDecoderPath=" + (root_ / "prog" / "l3dec").string() + "\n";
  }
  // Reads from the file on disk, not from the form, so it shows what was really saved. "<missing>"
  // marks a key without a value, which the Jobs test uses to show that closing adds no such entry.
  std::string Entry(const char* section, const char* key) {
    return platform::profile::Read(Ini(), section, key).value_or("<missing>");
  }

  // The order of these members matters: root_ is initialised from folder_, so folder_ has to come
  // first. A form is a local of the test body and is therefore destroyed before the toolkit and
  // the host it was built on.
  testing::TempFolder folder_;
  fs::path root_ = folder_.Path();
  FakeToolkit kit_;
  testing::FakeHost host_;
};

// Both stubs lie in the program folder, yet without a zopra.ini no path names them, so both count
// as not found. The expected log fixes the whole order: each modal window closes before the next
// step, and Form1 is shown last.
TEST_F(Form1Test, FirstRunReportsBothToolsThenShowsTheSplashThenTheMainWindow) {
  std::string help;
  int splashInterval = 0;
  // The handlers run inside LoadWindow, while their window is open, so they copy what the test
  // needs into locals. Firing the splash's timer by hand ends it without any waiting.
  kit_.onModal["Form2"] = [&](platform::Window& w) { help = w.Message(); };
  kit_.onModal["Form6"] = [&](platform::Window& w) {
    auto& splash = static_cast<Form6&>(w);
    splashInterval = splash.Timer1.Interval();
    splash.Timer1.Fire();
  };
  Form1 form(kit_, host_);
  form.LoadWindow();

  EXPECT_EQ(kit_.log, (std::vector<std::string>{"modal Form2", "close Form2", "modal Form6",
                                                "close Form6", "show Form1"}));
  // rfind with position 0 is a prefix test: it can match at index 0 or not at all, so a text that
  // begins differently gives npos.
  EXPECT_EQ(help.rfind("Neither the encoder nor decoder could not be found.", 0), 0u) << help;
  EXPECT_EQ(form.Help.Hyperlink.rfind("https://", 0), 0u);
  EXPECT_EQ(splashInterval, 2400);
  EXPECT_EQ(form.SSTab1.Tab(), 0);
  EXPECT_EQ(form.State(), platform::WindowState::Normal);
  // These are the values a start without settings falls back to. Other tests tie Check1 to Mono
  // and Check4 to AutoDelete, both 0 by default.
  const std::pair<platform::CheckBox*, int> boxes[] = {{&form.Check1, 0}, {&form.Check2, 1},
                                                       {&form.Check3, 1}, {&form.Check4, 0},
                                                       {&form.Check5, 1}, {&form.Check6, 1}};
  for (auto [box, value] : boxes) EXPECT_EQ(box->Value(), value) << box->Caption();
  EXPECT_EQ(form.Combo1.Text(), "128000 bits/s");
  ASSERT_EQ(form.Combo1.ListCount(), 15);
  EXPECT_EQ(form.Combo1.List(10), "256000 bits/s");
  EXPECT_EQ(form.Combo1.List(11), "320000 bits/s");
  EXPECT_EQ(form.Combo1.List(12), "V0 (~245 kbit/s)");
  EXPECT_EQ(form.Combo2.Text(), "WAV");
  EXPECT_EQ(form.Label3.Caption(), Home());
  EXPECT_EQ(form.Label4.Caption(), Home());
  EXPECT_EQ(form.List2.ListCount(), 30);
  EXPECT_EQ(form.HomeDir, host_.programFolder);
}

TEST_F(Form1Test, StartUpRestoresTheSavedPanelsAndReportsOneMissingTool) {
  // EncoderPath names an existing folder, which does not count as an encoder, while the decoder's
  // path is good. That gives the message for one tool instead of the one for both.
  WriteIni("[Locations]\nEncoderPath=" + (root_ / "prog").string() + "\nEncLastPath=" + Home() +
           "/wav\nDecoderPath=" + (root_ / "prog" / "l3dec").string() + "\nDecLastPath=" + Home() +
           "/mp3\nEncDestination=/tmp\n[Options]\nLastTab=1\nMono=1\n");
  std::string help;
  kit_.onModal["Form2"] = [&](platform::Window& w) { help = w.Message(); };
  Form1 form(kit_, host_);
  form.LoadWindow();
  EXPECT_EQ(help, "The encoder defined to be at " + (root_ / "prog").string() +
                      " could not be found.  Click below if you require assistance using Zopra");
  EXPECT_EQ(form.Dir1.Path(), Home() + "/wav");
  // The upper-case extension is matched too, and the rows come in name order, not in the order
  // SetUp creates the files. Later tests rely on these indexes: 0 is one.wav, 1 is three.WAV and 2
  // is two.wav.
  EXPECT_EQ(form.File1.Items(), (std::vector<std::string>{"one.wav", "three.WAV", "two.wav"}));
  EXPECT_EQ(form.List1.ListCount(), 3);
  // A file with no tag data entered has a row of 125 spaces in List1, so that list has as many
  // rows as File1 from the start.
  EXPECT_EQ(form.List1.List(0), std::string(125, ' '));
  EXPECT_EQ(form.File2.Items(), (std::vector<std::string>{"song.mp3"}));
  EXPECT_EQ(form.SSTab1.Tab(), 1);
  EXPECT_EQ(form.Check1.Value(), 1);
  EXPECT_EQ(form.Label3.Caption(), "/tmp");
}

TEST_F(Form1Test, LastTabOutsideTheTabsOpensOnTheEncoder) {
  // The tabs run from 0 to 3. A value outside them falls back to 0, not to the nearest tab: 7 does
  // not become 3. The fraction in 2.5 does not make the entry invalid; it opens tab 2.
  const struct {
    const char* value;
    int tab;
  } cases[] = {{"3", 3}, {"7", 0}, {"-1", 0}, {"2.5", 2}};
  for (const auto& c : cases) {
    WriteIni(ToolsEntries() + "[Options]\nLastTab=" + c.value + "\n");
    FakeToolkit kit;
    Form1 form(kit, host_);
    form.LoadWindow();
    EXPECT_EQ(form.SSTab1.Tab(), c.tab) << c.value;
    EXPECT_EQ(kit.Count("modal Form2"), 0);
  }
}

TEST_F(Form1Test, AutomaticDeleteWarningShowsAtStartUpOnlyWhenWatched) {
  // The warning needs both options at 1; either one at 0 is enough to keep it away.
  const struct {
    const char* options;
    int warnings;
  } cases[] = {{"AutoDelete=1\nDeleteWatch=1\n", 1},
               {"AutoDelete=1\nDeleteWatch=0\n", 0},
               {"AutoDelete=0\nDeleteWatch=1\n", 0}};
  for (const auto& c : cases) {
    WriteIni(ToolsEntries() + "[Options]\n" + c.options);
    FakeToolkit kit;
    Form1 form(kit, host_);
    form.LoadWindow();
    EXPECT_EQ(kit.Count("message Warning"), c.warnings) << c.options;
    // Only the first case has a message, so this condition also keeps messages[0] from being read
    // in an empty list.
    if (c.warnings == 1) {
      // Before any window of the program is visible.
      EXPECT_EQ(kit.log.front(), "message Warning");
      EXPECT_EQ(kit.messages[0].icon, platform::MsgIcon::Information);
    }
  }
}

TEST_F(Form1Test, TickingAutomaticDeleteWarnsEachTimeUnlessWarningsAreOff) {
  WriteIni(ToolsEntries());
  Form1 form(kit_, host_);
  form.LoadWindow();
  // Changing the value runs the form's handler, so SetValue is enough to act as the user's tick.
  // Two changes to 1 give two warnings, and the change back to 0 gives none.
  form.Check4.SetValue(1);
  form.Check4.SetValue(0);
  form.Check4.SetValue(1);
  EXPECT_EQ(kit_.Count("message Warning"), 2);
  EXPECT_EQ(form.AutoDelete, 1);
  // DeleteWatch is changed on the running form, and the count stays at 2 after another tick. The
  // handler therefore has to look at the field each time and not at a value kept from start-up.
  form.DeleteWatch = 0;
  form.Check4.SetValue(0);
  form.Check4.SetValue(1);
  EXPECT_EQ(kit_.Count("message Warning"), 2);
  EXPECT_EQ(kit_.messages[0].text.rfind("You may regret this option", 0), 0u);
}

TEST_F(Form1Test, ADeletedSavedFolderLeavesThePanelOnTheDrivesCurrentFolder) {
  // The current folder is moved away from Home() so that the fallback can be recognised: a panel
  // left on the plain home folder would show no WAV files and fail the counts of 3.
  host_.currentFolder = Home() + "/wav";
  WriteIni(ToolsEntries() + "EncLastPath=" + Home() + "/gone\n");
  Form1 form(kit_, host_);
  form.LoadWindow();
  EXPECT_EQ(form.Dir1.Path(), Home() + "/wav");
  EXPECT_EQ(form.File1.ListCount(), 3);
  EXPECT_EQ(form.List1.ListCount(), 3);
}

TEST_F(Form1Test, PendingTagListFollowsTheFileListThroughChangesAndRefresh) {
  WriteIni(ToolsEntries() + "EncLastPath=" + Home() + "/wav\n");
  Form1 form(kit_, host_);
  form.LoadWindow();
  // The x's act as tag data waiting to be written. Refresh on the Encoder tab reads the folder
  // again and resets the row to 125 spaces, so entries not yet used are lost there.
  form.List1.SetList(1, std::string(154, 'x'));
  form.Refresh_Click();
  EXPECT_EQ(form.List1.List(1), std::string(125, ' '));
  // File1 lists no MP3 files, so this folder empties it. List1 has to shrink with it, because a
  // tag row belongs to the file at the same index and a leftover row would attach to the wrong
  // file.
  form.Dir1.SetPath(Home() + "/mp3");
  EXPECT_EQ(form.File1.ListCount(), 0);
  EXPECT_EQ(form.List1.ListCount(), 0);
  form.Dir1.SetPath(Home() + "/wav");
  EXPECT_EQ(form.List1.ListCount(), form.File1.ListCount());

  // Refresh on the Decoder tab re-reads the decoder list only; elsewhere nothing.
  form.List1.SetList(0, "kept");
  std::ofstream(root_ / "home" / "mp3" / "new.mp3") << "ID3";
  std::ofstream(root_ / "home" / "wav" / "four.wav") << "RIFF";
  // new.mp3 exists before the folder is opened and newer.mp3 is added afterwards, so only the
  // refresh can raise the count from 2 to 3. four.wav is on disk as well, and the File1 counts of
  // 3 below show that no refresh from another tab picks it up.
  form.Dir2.SetPath(Home() + "/mp3");
  std::ofstream(root_ / "home" / "mp3" / "newer.mp3") << "ID3";
  form.SSTab1.SetTab(1);
  form.Refresh_Click();
  EXPECT_EQ(form.File2.ListCount(), 3);
  EXPECT_EQ(form.List1.List(0), "kept");
  for (int tab : {2, 3}) {
    form.SSTab1.SetTab(tab);
    form.Refresh_Click();
    EXPECT_EQ(form.File1.ListCount(), 3);
  }
}

TEST_F(Form1Test, DriveListAndFolderListStayInStepBothWays) {
  host_.drives = {Home(), "/", (root_ / "usb").string()};  // usb is not mounted: not ready
  WriteIni(ToolsEntries() + "EncLastPath=" + Home() + "/wav\n");
  Form1 form(kit_, host_);
  form.LoadWindow();
  // The wrappers count each change and then call the form's own handler. Each list moves the
  // other, so the counts show whether a handler stops once both agree; one that did not would give
  // higher numbers or never return.
  int driveChanges = 0, folderChanges = 0;
  form.Drive1.Change.Connect([&] {
    ++driveChanges;
    form.Drive1_Change();
  });
  form.Dir1.Change.Connect([&] {
    ++folderChanges;
    form.Dir1_Change();
  });
  const auto expect = [&](const std::string& drive, const std::string& folder, int drives,
                          int folders, const char* step) {
    EXPECT_EQ(form.Drive1.Drive(), drive) << step;
    EXPECT_EQ(form.Dir1.Path(), folder) << step;
    EXPECT_EQ(form.File1.Path(), folder) << step;
    EXPECT_EQ(form.List1.ListCount(), form.File1.ListCount()) << step;
    EXPECT_EQ(driveChanges, drives) << step;
    EXPECT_EQ(folderChanges, folders) << step;
  };
  // Opening "/" in the folder list moves the drive list onto "/".
  ASSERT_TRUE(form.Dir1.SetPath("/"));
  expect("/", "/", 1, 1, "open /");
  // Picking the home drive goes back to the folder last opened on it.
  ASSERT_TRUE(form.Drive1.SetDrive(Home()));
  expect(Home(), Home() + "/wav", 2, 2, "pick home");
  ASSERT_TRUE(form.Drive1.SetDrive("/"));
  expect("/", "/", 3, 3, "pick / again");
  // A folder opened below another drive's folder moves the drive list there.
  ASSERT_TRUE(form.Dir1.SetPath(Home() + "/mp3"));
  expect(Home(), Home() + "/mp3", 4, 4, "open a folder at home");
  // A drive that cannot be read leaves the folder list where it was, and the
  // drive list goes back to that folder's drive.
  ASSERT_TRUE(form.Drive1.SetDrive((root_ / "usb").string()));
  // Two drive changes and no folder change: the pick of usb takes the count from 4 to 5, and the
  // handler's return to Home() takes it to 6, while the folder count stays at 4.
  expect(Home(), Home() + "/mp3", 6, 4, "unreadable drive");
  // A drive whose last folder is gone opens on its own folder.
  fs::remove_all(root_ / "home" / "mp3");
  form.Drive1.SetDrive("/");
  form.Dir1.SetPath(Home() + "/wav");
  fs::create_directories(root_ / "home" / "wav" / "sub");
  form.Dir1.SetPath(Home() + "/wav/sub");
  form.Drive1.SetDrive("/");
  fs::remove_all(root_ / "home" / "wav" / "sub");
  form.Drive1.SetDrive(Home());
  // From 6 and 4, going to "/" gives 7 and 5, opening wav gives 8 and 6, and sub on the same drive
  // gives 8 and 7. Then "/" gives 9 and 8, and picking home gives 10 and 9. The folder is Home()
  // itself, not wav, the nearest parent that still exists.
  expect(Home(), Home(), 10, 9, "last folder gone");
}

TEST_F(Form1Test, BothWaysOfClosingWriteAllFifteenEntries) {
  for (const bool useMenu : {true, false}) {
    // One entry is enough to show that closing adds the other fourteen. The file is rewritten for
    // each round, so what the menu round saved cannot help the close-box round.
    WriteIni("[Options]\nMono=1\n");
    FakeToolkit kit;
    Form1 form(kit, host_);
    form.LoadWindow();
    form.Dir1.SetPath(Home() + "/wav");
    form.SSTab1.SetTab(1);
    if (useMenu) {
      form.FindMenu("Exit")->PerformClick();
    } else {
      form.UnloadWindow();  // the close box
    }
    // Nine options and six locations. The whole file is compared, so order counts as well: Mono
    // keeps the place it had and the rest follow it. The tool paths are written empty because none
    // was given, and EncLastPath is the folder opened after start-up.
    const std::string expected =
        "[Options]\nMono=1\nLoadMode=1\nDeleteWatch=1\nCRC=1\nHQ=1\nAutoDelete=0\nResynch=1\n"
        "Ignore=1\nLastTab=1\n[Locations]\nEncoderPath=\nEncLastPath=" +
        Home() + "/wav\nEncDestination=" + Home() + "\nDecoderPath=\nDecLastPath=" + Home() +
        "\nDecDestination=" + Home() + "\n";
    EXPECT_EQ(platform::files::ReadFile(Ini()), expected) << (useMenu ? "menu" : "close box");
  }
}

TEST_F(Form1Test, AHandWrittenJobsEntrySizesThePoolAndIsKept) {
  setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  // With two processors, twice their number is 4, which covers the three files, so the automatic
  // pool is 3. On a single processor the test expects a pool of 1.
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // Three files, at most twice the processors, all run at once.
  const std::size_t automatic = processors < 2 ? static_cast<std::size_t>(processors) : 3;
  // The pool is no larger than the number of selected files, so Jobs=64 gives 3. Zero, a negative
  // number and a word are treated like an absent entry and give the automatic size.
  const struct {
    const char* entry;
    std::size_t pool;  // for three selected files
  } cases[] = {
      {"Jobs=2\n", 2},
      {"Jobs=1\n", 1},
      {"Jobs=64\n", 3},
      {"Jobs=0\n", automatic},
      {"Jobs=-4\n", automatic},
      {"Jobs=many\n", automatic},
      {"", automatic},
      // A bad number in a written entry stops their reading, not this one's.
      {"HQ=40000\nJobs=2\n", 2},
  };
  for (const auto& c : cases) {
    WriteIni(ToolsEntries() + "EncLastPath=" + Home() + "/wav\nEncDestination=" + Home() +
             "/mp3\n[Options]\n" + c.entry);
    // The host outlives the rounds. Without this, launches from earlier rounds would still be
    // listed, and the check for exactly one would fail from the second round on.
    host_.launches.clear();
    FakeToolkit kit;
    Form1 form(kit, host_);
    form.LoadWindow();
    for (int i = 0; i < form.File1.ListCount(); ++i) form.File1.SetSelected(i, true);
    form.Command1_Click();
    ASSERT_EQ(host_.launches.size(), 1u) << c.entry;
    const std::string script = testing::ReadBytes(host_.launches[0].script);
    // The line breaks on both sides make this match a whole line of the script, so a pool of 30
    // would not pass for a pool of 3.
    EXPECT_NE(script.find("\npool=" + std::to_string(c.pool) + "\n"), std::string::npos) << c.entry;
    form.UnloadWindow();
    const std::string entry(c.entry);
    const auto jobs = entry.find("Jobs=");
    if (jobs != std::string::npos) {
      // The value has to survive closing just as it was written, even "many" or "-4". The 5 skips
      // "Jobs=" and the 6 also drops the final line break: in "HQ=40000\nJobs=2\n" jobs is 9 and
      // the size is 16, so substr(14, 1) gives "2".
      EXPECT_EQ(Entry("Options", "Jobs"), entry.substr(jobs + 5, entry.size() - jobs - 6));
    } else {
      EXPECT_EQ(Entry("Options", "Jobs"), "<missing>");
    }
  }
}

TEST_F(Form1Test, EncodeAndDecodeOpenAJobWindowMinimisedAsLoadModeSays) {
  // A second MP3 makes the number of files differ between the directions, two to decode and three
  // to encode, so the captions below cannot be mixed up unnoticed.
  std::ofstream(root_ / "home" / "mp3" / "two.mp3") << "ID3";
  const struct {
    int loadMode;
    bool decode;
    platform::WindowState state;
  } cases[] = {
      {0, false, platform::WindowState::Normal},
      {1, false, platform::WindowState::Minimized},
      {0, true, platform::WindowState::Normal},
      {1, true, platform::WindowState::Minimized},
  };
  for (const auto& c : cases) {
    WriteIni(ToolsEntries() + "EncLastPath=" + Home() + "/wav\nEncDestination=" + Home() +
             "/mp3\nDecLastPath=" + Home() + "/mp3\nDecDestination=" + Home() +
             "/wav\n[Options]\nLoadMode=" + std::to_string(c.loadMode) + "\n");
    host_.launches.clear();
    FakeToolkit kit;
    Form1 form(kit, host_);
    form.LoadWindow();
    auto& files = c.decode ? form.File2 : form.File1;
    for (int i = 0; i < files.ListCount(); ++i) files.SetSelected(i, true);
    c.decode ? form.Command4_Click() : form.Command1_Click();
    ASSERT_EQ(host_.launches.size(), 1u);
    ASSERT_EQ(form.JobWindows().Windows().size(), 1u);
    // This reference points into the form's collection. It must not be used after the timer tick
    // at the end of the round, when the closed window has been let go.
    const jobwindow::JobWindow& window = *form.JobWindows().Windows()[0];
    EXPECT_EQ(window.State(), c.state);
    EXPECT_TRUE(window.Shown());
    // Nothing runs the fake's script, so the window finds the job gone.
    EXPECT_TRUE(window.Ended());
    // No file was reported as done or failed, so all the selected ones count as stopped: three WAV
    // files or two MP3 files.
    EXPECT_EQ(window.Caption(), c.decode ? "0 decoded, 2 stopped" : "0 encoded, 3 stopped");
    EXPECT_TRUE(form.Timer1.TimerEnabled());
    // Closed, the window of an ended job is let go.
    form.JobWindows().Windows()[0]->CloseButton_Click();
    // This tick drops the closed window. With no job window left the form also switches the timer
    // off, so it does not keep polling when there is nothing to follow.
    form.Timer1.Fire();
    EXPECT_TRUE(form.JobWindows().Empty());
    EXPECT_FALSE(form.Timer1.TimerEnabled());
  }
}

TEST_F(Form1Test, AStartGivesAJobStillRunningItsWindowBack) {
  // SetUp points XDG_STATE_HOME at the state folder, and job files are looked for in its zopra
  // subfolder. The folder has to be filled before LoadWindow, which does the looking.
  const std::string state = (root_ / "state" / "zopra").string();
  fs::create_directories(state);
  // Replacing the permissions sets them to owner access alone, whatever the umask of the test run
  // gave the new folder.
  fs::permissions(root_ / "state" / "zopra", fs::perms::owner_all, fs::perm_options::replace);
  const std::string statusFile = state + "/enc-20250601-140322-7.status";
  // A status file holds one record to a line, with tabs between the fields: a header, the
  // description of the job and its files, then events in the order they happen.
  const auto line = [](std::string text) { return text + "\n"; };
  testing::WriteBytes(statusFile, line("zopra-job-status\t1") + line("kind\tencode") +
                                      line("destination\t/music/mp3") + line("files\t2") +
                                      line("file\t1\t/music/wav/a.wav\ta.mp3") +
                                      line("file\t2\t/music/wav/b.wav\tb.mp3") +
                                      line("process\t1\t1") + line("begin") + line("started\t1"));
  // The job's lock, as its script holds it.
  const int lock = open(statusFile.c_str(), O_RDONLY | O_CLOEXEC);
  // flock locks belong to the open file description, so this one conflicts with a lock tried
  // through another open of the same file, even within one process. That lets the test play the
  // script's part. Closing the descriptor would release it, so it stays open until the last check.
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  // An ended job is not shown again.
  testing::WriteBytes(state + "/enc-20250601-130000-7.status",
                      line("zopra-job-status\t1") + line("files\t0") + line("end\t0\t0"));

  WriteIni(ToolsEntries() + "[Options]\nLoadMode=0\n");
  Form1 form(kit_, host_);
  form.LoadWindow();
  ASSERT_EQ(form.JobWindows().Windows().size(), 1u);
  const jobwindow::JobWindow& window = *form.JobWindows().Windows()[0];
  // The caption counts finished files: file 1 has a started record but no done record yet, so it
  // still reads 0 of 2.
  EXPECT_EQ(window.Caption(), "Encoding 0 of 2");
  EXPECT_EQ(window.State(), platform::WindowState::Normal);

  // Adds what the script would report next while the lock is still held: file 1 done, file 2
  // started and failed with a reason, and an end record with one of each.
  testing::WriteBytes(statusFile, testing::ReadBytes(statusFile) + line("done\t1") +
                                      line("started\t2") + line("failed\t2\tno room") +
                                      line("end\t1\t1"));
  // One tick has to do both jobs: read the new records into the caption and raise a single
  // notification with the same text.
  form.Timer1.Fire();
  EXPECT_EQ(window.Caption(), "1 encoded, 1 failed");
  ASSERT_EQ(kit_.notifications.size(), 1u);
  EXPECT_EQ(kit_.notifications[0].text, "1 encoded, 1 failed");
  close(lock);
}

TEST_F(Form1Test, ANumberOutsideSixteenBitsStopsTheReading) {
  // 40000 is above 32767, the largest signed 16-bit number, so reading ends at HQ. LoadMode and
  // Mono come earlier and keep the file's values. HQ stays at its default of 1, and so do the
  // later Ignore, 1 although the file says 0, and LastTab, 0 although it says 3.
  WriteIni(ToolsEntries() +
           "[Options]\nLoadMode=2\nMono=1\nAutoDelete=0\nHQ=40000\nIgnore=0\nLastTab=3\n");
  Form1 form(kit_, host_);
  form.LoadWindow();
  EXPECT_EQ(form.LoadMode, 2);
  EXPECT_EQ(form.Mono, 1);
  EXPECT_EQ(form.HQ, 1);
  EXPECT_EQ(form.Ignore, 1);
  EXPECT_EQ(form.SSTab1.Tab(), 0);
}

TEST_F(Form1Test, AnArgumentTextOfOneCharacterStartsNormally) {
  WriteIni(ToolsEntries());
  // The text does not start with a quote, so it is not taken for tag mode: the splash appears as
  // usual and the form stays open.
  host_.argumentText = "x";
  Form1 form(kit_, host_);
  form.LoadWindow();
  EXPECT_EQ(kit_.Count("modal Form6"), 1);
  EXPECT_FALSE(form.Ended());
}

TEST_F(Form1Test, AMalformedTagArgumentOpensTheMainWindowMinimisedWithoutSplash) {
  WriteIni(ToolsEntries());
  // The opening quote alone selects tag mode, but without a closing one no path can be taken from
  // the text. The program then stays open with its main window minimised instead of ending.
  host_.argumentText = "\"no closing quote";
  Form1 form(kit_, host_);
  form.LoadWindow();
  EXPECT_FALSE(form.Ended());
  EXPECT_EQ(kit_.Count("modal Form6"), 0);
  EXPECT_EQ(kit_.Count("show Form1"), 1);
  EXPECT_EQ(form.State(), platform::WindowState::Minimized);
  EXPECT_EQ(form.List2.ListCount(), 30);
}

TEST_F(Form1Test, TagModeWritesTheTagAndTheSettingsAndEnds) {
  WriteIni(ToolsEntries());
  const fs::path mp3 = root_ / "home" / "mp3" / "my song.mp3";
  std::ofstream(mp3) << std::string(200, 'a');
  // The block is 127 characters long: 5 + 89, then 3, then 30. The other tag-mode starts use the
  // same length, "Title" and 122 spaces.
  std::string block = "Hello" + std::string(89, ' ') + "17 " + std::string(30, ' ');
  host_.argumentText = "\"" + mp3.string() + "\" " + block;
  Form1 form(kit_, host_);
  form.LoadWindow();
  EXPECT_TRUE(form.Ended());
  EXPECT_EQ(kit_.log, std::vector<std::string>{});  // no window at all
  // The file had 200 bytes, and an ID3v1 tag adds 128 at its end: 200 + 128 = 328.
  EXPECT_EQ(fs::file_size(mp3), 328u);
  // WriteIni put no LastTab into the file, so finding one shows that tag mode saves the settings
  // before it ends, though UnloadWindow was not called here.
  EXPECT_EQ(Entry("Options", "LastTab"), "0");
}

TEST_F(Form1Test, AProgramFolderTheUserCannotWriteKeepsTheSettingsInTheUsersConfigFolder) {
  WriteIni(ToolsEntries());
  const std::string config = (root_ / "config").string();
  const std::string user = config + "/zopra/zopra.ini";
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
  // The shipped zopra.ini has to be in place before this step, since the folder loses its owner's
  // write permission here.
  fs::permissions(root_ / "prog", fs::perms::owner_write, fs::perm_options::remove);
  // Taken after the permission change, so the comparison at the end shows only what the program
  // itself altered in its folder.
  const auto installed = testing::Tree((root_ / "prog").string());
  {
    // The first start copies the shipped file, which names the tools.
    FakeToolkit kit;
    Form1 form(kit, host_);
    form.LoadWindow();
    EXPECT_EQ(form.SettingsFile(), user);
    EXPECT_EQ(kit.Count("modal Form2"), 0);
    // Tab 3 is the marker for the later starts. The shipped file has no LastTab, so a start that
    // opens on tab 3 can only have read the user's file.
    form.SSTab1.SetTab(3);
    form.UnloadWindow();
  }
  {
    // Tag mode writes back the tab it read, so it read the user's file.
    const fs::path mp3 = root_ / "home" / "mp3" / "song.mp3";
    host_.argumentText = "\"" + mp3.string() + "\" Title" + std::string(122, ' ');
    FakeToolkit kit;
    Form1 form(kit, host_);
    form.LoadWindow();
    EXPECT_TRUE(form.Ended());
    // Without this the third start would be another tag-mode run and would end without opening the
    // main window.
    host_.argumentText.clear();
  }
  FakeToolkit kit;
  Form1 form(kit, host_);
  form.LoadWindow();
  // Had tag mode read the shipped file, it would have saved LastTab as 0 over the 3, and this
  // start would open on the first tab.
  EXPECT_EQ(form.SSTab1.Tab(), 3);
  EXPECT_EQ(platform::profile::Read(user, "Locations", "EncoderPath"),
            (root_ / "prog" / "l3enc").string());
  EXPECT_EQ(testing::Tree((root_ / "prog").string()), installed);
  // The environment belongs to the whole process, and SetUp does not reset this variable. Left
  // set, it would send later tests to a folder that no longer exists.
  unsetenv("XDG_CONFIG_HOME");
}

// Another account's settings folder could name the programs a job runs.
TEST_F(Form1Test, AnotherAccountsSettingsFolderIsReportedAndNeitherReadNorWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second account: run as root";
  WriteIni(ToolsEntries());
  const std::string config = (root_ / "config").string();
  const std::string folder = config + "/zopra";
  fs::create_directories(folder);
  // This path is the trap: if the folder were read, EncoderPath would be /theirs/l3enc and not the
  // l3enc named by the shipped file.
  std::ofstream(folder + "/zopra.ini") << "[Locations]\nEncoderPath=/theirs/l3enc\n";
  // Called for its effect on the folder, so the result is dropped: from here on the folder counts
  // as another account's.
  testing::OrdinaryUser(config);
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
  fs::permissions(root_ / "prog", fs::perms::owner_write, fs::perm_options::remove);
  const auto before = testing::Tree(config);
  const std::string refusal = "The folder\n" + folder +
                              "\nwhere Zopra keeps your settings belongs to another account. "
                              "Settings are kept only in a folder of your own: Zopra starts with "
                              "its default settings and saves none there.";
  const fs::path mp3 = root_ / "home" / "mp3" / "song.mp3";
  std::ofstream(mp3) << std::string(200, 'a');
  for (const bool tagMode : {false, true}) {
    host_.argumentText = tagMode ? "\"" + mp3.string() + "\" Title" + std::string(122, ' ') : "";
    FakeToolkit kit;
    ::testing::internal::CaptureStderr();
    {
      // The form lives in its own block so that it is gone before the captured text is fetched.
      // Anything it prints while being destroyed is then checked too.
      Form1 form(kit, host_);
      form.LoadWindow();
      EXPECT_EQ(form.EncoderPath, (root_ / "prog" / "l3enc").string()) << tagMode;
      EXPECT_EQ(form.Ended(), tagMode);
      // Closing is when a normal start saves its settings, so the comparison of the folder tree
      // below needs it. Tag mode has already ended by itself.
      if (!tagMode) form.UnloadWindow();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Tag mode opens no window, so the refusal goes to standard error with the program's name in
    // front. A normal start shows it in a message box before anything else and leaves standard
    // error empty.
    if (tagMode) {
      EXPECT_EQ(kit.log, std::vector<std::string>{});
      EXPECT_EQ(said, "zopra: " + refusal + "\n");
    } else {
      ASSERT_EQ(kit.messages.size(), 1u);
      EXPECT_EQ(kit.messages[0].text, refusal);
      EXPECT_EQ(kit.messages[0].title, "Settings");
      EXPECT_EQ(kit.log.front(), "message Settings");
      EXPECT_EQ(kit.Count("modal Form2"), 0);  // the shipped file names the tools
      EXPECT_EQ(said, "");
    }
    EXPECT_EQ(testing::Tree(config), before) << tagMode;
  }
  host_.argumentText.clear();
  unsetenv("XDG_CONFIG_HOME");
}

// The pop-up menu acts on the file it opens on: a right click on a file
// outside the selection picks that file alone, one on a selected file keeps
// the selection; the Menu key opens it on the current file, at that file.
TEST_F(Form1Test, TheEncoderListsMenuOpensOnTheFileClickedOrCurrent) {
  WriteIni(ToolsEntries() + "EncLastPath=" + Home() + "/wav\n");
  Form1 form(kit_, host_);
  form.LoadWindow();
  ASSERT_EQ(form.File1.ListCount(), 3);
  // The first argument of PressMouse is the button, 1 for left and 2 for right, and the last is
  // the row hit, with -1 for the space below the files. A click in that space still opens the menu
  // but leaves the selection and the current file as they were.
  const struct {
    const char* what;
    std::function<void()> act;
    std::vector<bool> marks;
    int current;
    const char* place;  // where the menu opened; nullptr for no menu
  } cases[] = {
      {"a left press", [&] { form.File1.PressMouse(1, 0, 5, 5, 1); }, {true, false, true}, 0,
       nullptr},
      {"a right click on a selected file",
       [&] { form.File1.PressMouse(2, 0, 5, 40, 2); }, {true, false, true}, 2, ""},
      {"a right click on another file", [&] { form.File1.PressMouse(2, 0, 5, 20, 1); },
       {false, true, false}, 1, ""},
      {"a right click below the files", [&] { form.File1.PressMouse(2, 0, 5, 140, -1); },
       {true, false, true}, 0, ""},
      {"the Menu key", [&] { form.File1.MenuKey(); }, {true, false, true}, 0, "File1"},
      {"the Menu key on a file outside the selection",
       [&] {
         form.File1.SetListIndex(1);
         form.File1.MenuKey();
       },
       {false, true, false}, 1, "File1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts with files 0 and 2 selected, as two ranges of one row each, and file 0
    // current. File 1 is therefore the one outside the selection.
    form.File1.SetSelection({{0, 0}, {2, 2}});
    form.File1.SetListIndex(0);
    kit_.popupPlaces.clear();
    c.act();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(form.File1.Selected(i), c.marks[i]) << i;
    EXPECT_EQ(form.File1.ListIndex(), c.current);
    EXPECT_EQ(kit_.popupPlaces,
              c.place ? std::vector<std::string>{c.place} : std::vector<std::string>{});
  }
  // Properties, chosen from a menu opened on a file, edits that file.
  std::string edited;
  // The menu, the chosen entry and the dialog all run inside PressMouse, so both this handler and
  // the choice have to be set up before the click. The caption of Frame1 shows which file the
  // dialog was opened for.
  kit_.onModal["Form4"] = [&](platform::Window& w) {
    edited = static_cast<const platform::Frame*>(w.Find("Frame1"))->Caption();
  };
  kit_.popupChoices = {"Props"};
  form.File1.PressMouse(2, 0, 5, 20, 1);
  EXPECT_EQ(edited, form.File1.List(1));
  // The Decoder list has no menu, and a right click there picks nothing.
  form.Dir2.SetPath(Home() + "/mp3");
  form.File2.PressMouse(2, 0, 5, 5, 0);
  EXPECT_FALSE(form.File2.Selected(0));
  // Five of the six cases above open the menu, all but the left press, and the Properties click
  // makes six. The right click on the Decoder list must add none.
  EXPECT_EQ(kit_.Count("popup Popup"), 6);
  EXPECT_FALSE(form.FindMenu("Popup")->Visible());
}

// The splash closes at a click or a key other than Shift, Ctrl or Alt alone,
// and start-up goes on as when its time runs out.
TEST_F(Form1Test, AKeyOrAClickClosesTheSplashAndStartUpGoesOnAsAfterItsTime) {
  const struct {
    const char* what;
    std::function<void(Form6&)> touch;
  } cases[] = {
      {"its time", [](Form6& w) { w.Timer1.Fire(); }},
      {"a key", [](Form6& w) { w.KeyDown('X', 0); }},
      {"Escape", [](Form6& w) { w.KeyDown(platform::keys::kEscape, 0); }},
      {"a click", [](Form6& w) { w.MouseDown(1, 0, 100, 50); }},
      {"a right click", [](Form6& w) { w.MouseDown(2, 0, 5, 5); }},
  };
  WriteIni(ToolsEntries() + "EncLastPath=" + Home() + "/wav\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeToolkit kit;
    bool closedAtOnce = false;
    kit.onModal["Form6"] = [&](platform::Window& w) {
      auto& splash = static_cast<Form6&>(w);
      // The modifier keys go to the same splash before the real touch, so each round first shows
      // that Shift, Ctrl or Alt alone leaves it open.
      for (int modifier : {platform::keys::kShift, platform::keys::kControl,
                           platform::keys::kAlt}) {
        splash.KeyDown(modifier, 0);
      }
      EXPECT_TRUE(splash.Loaded());
      c.touch(splash);
      // Read inside the handler on purpose. A modal window can be closed once its handler returns,
      // as Form2 is in the first-run test, so a later look could not tell whether the touch closed
      // it.
      closedAtOnce = !splash.Loaded();
    };
    Form1 form(kit, host_);
    form.LoadWindow();
    EXPECT_TRUE(closedAtOnce);
    EXPECT_EQ(kit.log, (std::vector<std::string>{"modal Form6", "close Form6", "show Form1"}));
    EXPECT_EQ(form.State(), platform::WindowState::Normal);
    EXPECT_EQ(form.List2.ListCount(), 30);
    form.UnloadWindow();
  }
}

TEST_F(Form1Test, HelpMenuLinksAndAbout) {
  WriteIni(ToolsEntries());
  Form1 form(kit_, host_);
  form.LoadWindow();
  // The answers are used in order: the first click is cancelled and must open no link, the second
  // is confirmed and opens one.
  kit_.answers = {platform::MsgResult::Cancel, platform::MsgResult::Ok};
  form.eMailMe_Click();
  EXPECT_TRUE(host_.links.empty());
  form.eMailMe_Click();
  ASSERT_EQ(host_.links.size(), 1u);
  EXPECT_EQ(host_.links[0].rfind("mailto:", 0), 0u);
  EXPECT_EQ(kit_.messages[0].title, "Before you eMail me...");
  EXPECT_EQ(kit_.messages[0].buttons, platform::MsgButtons::OkCancel);
  for (const char* entry : {"eMailThem", "WebZopra", "WebL3"}) form.FindMenu(entry)->PerformClick();
  form.Command5.PerformClick();
  // One mail link from the confirmed click, three from the menu entries and one from Command5 make
  // five.
  EXPECT_EQ(host_.links.size(), 5u);
  for (const auto& link : host_.links) EXPECT_NE(link.find("example."), std::string::npos) << link;
  // Starting from tab 3 makes the move to the About tab, 2, visible.
  form.SSTab1.SetTab(3);
  form.FindMenu("AboutMe")->PerformClick();
  EXPECT_EQ(form.SSTab1.Tab(), 2);
}

TEST_F(Form1Test, DestinationFollowsTheShownTab) {
  WriteIni(ToolsEntries());
  Form1 form(kit_, host_);
  form.LoadWindow();
  // The two folder dialogs take these answers in order. The second acts as a cancelled dialog,
  // which has to leave DecDestination and its label unchanged.
  kit_.folders = {"/srv/mp3", ""};
  form.Command2.PerformClick();
  EXPECT_EQ(form.EncDestination, "/srv/mp3");
  EXPECT_EQ(form.Label3.Caption(), "/srv/mp3");
  form.SSTab1.SetTab(1);
  form.Command3.PerformClick();  // cancelled
  EXPECT_EQ(form.DecDestination, Home());
  EXPECT_EQ(form.Label4.Caption(), Home());
  form.SSTab1.SetTab(3);
  // Tab 3 belongs to neither panel, so this call opens no dialog and both counts below stay at 1.
  form.Destination_Click();
  EXPECT_EQ(kit_.Count("browse Select the MP3 destination:"), 1);
  EXPECT_EQ(kit_.Count("browse Select the WAV destination:"), 1);
}


// A place's distance from the right and bottom edges of its container.
int RightGap(const platform::Rect& p, int width) { return width - p.left - p.width; }
// A place is measured from the top left of its container, so the size passed in has to be that of
// the tab control or frame around it, not of the window.
int BottomGap(const platform::Rect& p, int height) { return height - p.top - p.height; }

TEST_F(Form1Test, AGrownWindowGivesItsListsTheRoomAndKeepsTheRestAtItsEdges) {
  Form1 form(kit_, host_);
  // The made size, which is also the smallest the form accepts. LoadWindow is not needed here,
  // because the controls have their places once the form is constructed.
  const int w0 = form.ClientWidth(), h0 = form.ClientHeight();
  for (const auto& size : testing::GrownSizes(form)) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    form.SetClientSize(size.width, size.height);
    ASSERT_EQ(form.ClientWidth(), size.width);
    const int dw = size.width - w0, dh = size.height - h0;
    EXPECT_EQ(testing::LayoutFaults(form), std::vector<std::string>{});
    EXPECT_EQ(form.SSTab1.Place(), (platform::Rect{0, 0, size.width, size.height - 3}));
    const int tabWidth = form.SSTab1.Place().width, tabHeight = form.SSTab1.Place().height;
    // The lists take all the new room between them.
    for (const auto* pair : {&form.Dir1, &form.Dir2}) {
      const auto& files = pair == &form.Dir1 ? form.File1 : form.File2;
      EXPECT_EQ(pair->Place().height - pair->MadePlace().height, dh);
      EXPECT_EQ(files.Place().height - files.MadePlace().height, dh);
      // The new width is shared between the two lists, so only their sum is fixed. At 686 wide,
      // Dir1 has 280 and File1 391, and File1 ends at 287 + 391 = 678, which leaves 8 to the edge.
      EXPECT_EQ(pair->Place().width + files.Place().width,
                pair->MadePlace().width + files.MadePlace().width + dw);
      // For the made place, 457 plays the part that tabWidth plays for the current one: the width
      // of the tab control before it grew. The 297 further down is its height in the same way.
      EXPECT_EQ(RightGap(files.Place(), tabWidth), RightGap(files.MadePlace(), 457));
    }
    EXPECT_EQ(form.Dir1.Place().width, form.Drive1.Place().width);
    // Frames and buttons keep their distance from the bottom and right edges;
    // buttons keep their size.
    for (const platform::Control* frame : {static_cast<platform::Control*>(&form.Frame3),
                                           static_cast<platform::Control*>(&form.Frame4),
                                           static_cast<platform::Control*>(&form.Frame2),
                                           static_cast<platform::Control*>(&form.Frame5),
                                           static_cast<platform::Control*>(&form.Frame7),
                                           static_cast<platform::Control*>(&form.Frame8),
                                           static_cast<platform::Control*>(&form.Command5)}) {
      EXPECT_EQ(RightGap(frame->Place(), tabWidth), RightGap(frame->MadePlace(), 457))
          << frame->Name();
      // The new height goes to the lists above, so these controls move down by all of it.
      EXPECT_EQ(frame->Place().top - frame->MadePlace().top, dh) << frame->Name();
    }
    // These four sit inside frames, so each gap is measured against its own frame. At the size
    // worked out below, Combo1 ends at 541 + 113 = 654 in a Frame3 that is 670 wide, a gap of 16.
    for (const platform::Control* inFrame : {static_cast<platform::Control*>(&form.Combo1),
                                             static_cast<platform::Control*>(&form.Command2),
                                             static_cast<platform::Control*>(&form.Combo2),
                                             static_cast<platform::Control*>(&form.Command3)}) {
      EXPECT_EQ(RightGap(inFrame->Place(), inFrame->Container()->Place().width),
                RightGap(inFrame->MadePlace(), inFrame->Container()->MadePlace().width))
          << inFrame->Name();
    }
    for (const platform::Button* button :
         {&form.Command1, &form.Command2, &form.Command3, &form.Command4, &form.Command5}) {
      EXPECT_EQ(button->Place().width, button->MadePlace().width) << button->Name();
      EXPECT_EQ(button->Place().height, button->MadePlace().height) << button->Name();
    }
    EXPECT_EQ(BottomGap(form.List2.Place(), tabHeight), BottomGap(form.List2.MadePlace(), 297));
    // Keeps the label short of Command2. With Frame4 at 589 it is 494 wide and ends at 8 + 494 =
    // 502, while the button begins at 509.
    EXPECT_EQ(form.Label3.Place().width, form.Frame4.Place().width - 95);
  }

  // Half as large again, as worked out by hand.
  form.SetClientSize(686, 450);
  const struct {
    const platform::Control& control;
    platform::Rect place;
  } placed[] = {
      {form.Drive1, {8, 29, 280, 21}},    {form.Dir1, {8, 53, 280, 276}},
      {form.File1, {287, 29, 391, 299}},  {form.Frame3, {8, 328, 670, 65}},
      {form.Label2, {541, 16, 113, 17}},  {form.Combo1, {541, 32, 113, 21}},
      {form.Frame4, {8, 395, 589, 41}},   {form.Label3, {8, 16, 494, 17}},
      {form.Command2, {509, 13, 73, 21}}, {form.Frame2, {597, 395, 81, 41}},
      {form.Command1, {8, 13, 65, 21}},   {form.Check4, {144, 40, 105, 17}},
  };
  for (const auto& p : placed) EXPECT_EQ(p.control.Place(), p.place) << p.control.Name();

  // Below the made size in either direction is refused; back at it, every
  // control stands where it was made.
  form.SetClientSize(300, 200);
  // The form does not keep the 686 by 450 it had before the call: a request that is too small
  // takes it to its made size.
  EXPECT_EQ(form.ClientWidth(), w0);
  EXPECT_EQ(form.ClientHeight(), h0);
  for (const platform::Control* c : form.Controls()) EXPECT_EQ(c->Place(), c->MadePlace()) << c->Name();
}
// The selected names of a file list, in list order.
std::vector<std::string> SelectedOf(const platform::FileList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.ListCount(); ++i) {
    if (list.Selected(i)) names.emplace_back(list.List(i));
  }
  return names;
}

TEST_F(Form1Test, PathsOnTheCommandLineOpenTheirPanelWithThemSelected) {
  fs::create_directories(root_ / "home" / "other");
  std::ofstream(root_ / "home" / "other" / "four.wav") << "RIFF";
  // Both panels are saved on "/" and the last tab is 3, so the folder and tab seen below can only
  // come from the arguments.
  WriteIni(ToolsEntries() + "EncLastPath=/\nDecLastPath=/\n[Options]\nLastTab=3\n");
  // Relative paths count from the host's current folder, Home(). In the last case two.wav decides
  // the panel and folder, four.wav lies elsewhere and is only counted, and gone.wav is named as
  // not found. A folder on its own opens its panel with nothing selected.
  const struct {
    std::vector<std::string> arguments;
    int tab;
    std::vector<std::string> encoder, decoder;  // selected
    std::string status;
  } cases[] = {
      {{"wav/one.wav", Home() + "/wav/three.WAV"}, 0, {"one.wav", "three.WAV"}, {},
       "2 files selected in " + Home() + "/wav"},
      {{"mp3/song.mp3"}, 1, {}, {"song.mp3"}, "1 file selected in " + Home() + "/mp3"},
      {{"mp3"}, 1, {}, {}, Home() + "/mp3 opened"},
      {{"wav/two.wav", "other/four.wav", "gone.wav"}, 0, {"two.wav"}, {},
       "1 file selected in " + Home() + "/wav. 1 path in another folder left out: a panel "
       "shows one folder. Not found: gone.wav"},
  };
  for (const auto& c : cases) {
    host_.arguments = c.arguments;
    // The text is filled in as well, so that a start which took any argument text for tag mode
    // would show no splash and fail below.
    host_.argumentText = c.arguments.front();
    FakeToolkit kit;
    Form1 form(kit, host_);
    form.LoadWindow();
    const std::string shown = c.arguments.front();
    // A normal start, not a failed tag mode.
    EXPECT_EQ(kit.Count("modal Form6"), 1) << shown;
    EXPECT_EQ(form.State(), platform::WindowState::Normal) << shown;
    EXPECT_EQ(form.SSTab1.Tab(), c.tab) << shown;
    EXPECT_EQ(SelectedOf(form.File1), c.encoder) << shown;
    EXPECT_EQ(SelectedOf(form.File2), c.decoder) << shown;
    if (!c.encoder.empty()) EXPECT_EQ(form.Dir1.Path(), Home() + "/wav");
    if (c.tab == 1) EXPECT_EQ(form.Dir2.Path(), Home() + "/mp3");
    EXPECT_EQ(form.List1.ListCount(), form.File1.ListCount());
    EXPECT_EQ(form.StatusText(), c.status);
  }
}

TEST_F(Form1Test, DroppedFilesOpenAsOnTheCommandLineAndAFolderInTheListItFellOn) {
  fs::create_directories(root_ / "home" / "other");
  std::ofstream(root_ / "home" / "other" / "four.wav") << "RIFF";
  WriteIni(ToolsEntries());
  Form1 form(kit_, host_);
  form.LoadWindow();
  // Tag data of a file in the folder already shown stays: it is not read again.
  form.Dir1.SetPath(Home() + "/wav");
  form.List1.SetList(1, std::string(154, 'x'));
  // The drop order is two, four, one, but the selection reads back in list order. The first
  // selected row, one.wav at 0, becomes the current file, and four.wav is left out because it lies
  // in another folder.
  form.File1.PerformDrop({Home() + "/wav/two.wav", Home() + "/other/four.wav",
                          Home() + "/wav/one.wav"});
  EXPECT_EQ(SelectedOf(form.File1), (std::vector<std::string>{"one.wav", "two.wav"}));
  EXPECT_EQ(form.File1.ListIndex(), 0);
  EXPECT_EQ(form.List1.List(1), std::string(154, 'x'));
  EXPECT_EQ(form.StatusText(), "2 files selected in " + Home() +
                                   "/wav. 1 path in another folder left out: a panel shows "
                                   "one folder");
  // A new file in that folder is read in.
  std::ofstream(root_ / "home" / "wav" / "new.wav") << "RIFF";
  // new.wav is not in the list yet, so the folder has to be read again before it can be selected.
  // The earlier selection is replaced, not added to.
  form.File1.PerformDrop({Home() + "/wav/new.wav"});
  EXPECT_EQ(SelectedOf(form.File1), std::vector<std::string>{"new.wav"});

  // A folder opens in the panel of the list it falls on, even though this one holds no MP3 files.
  // A file goes by its kind instead: the MP3 dropped on File1 below ends up selected in File2.
  form.File2.PerformDrop({Home() + "/wav"});
  EXPECT_EQ(form.SSTab1.Tab(), 1);
  EXPECT_EQ(form.Dir2.Path(), Home() + "/wav");
  form.File1.PerformDrop({Home() + "/mp3/song.mp3"});
  EXPECT_EQ(form.SSTab1.Tab(), 1);
  EXPECT_EQ(SelectedOf(form.File2), std::vector<std::string>{"song.mp3"});
}

TEST_F(Form1Test, AToolThatCannotRunIsNamedAndSetupIsOffered) {
  // Two ways for a tool to be unusable: the encoder is there but may not be executed, and the
  // decoder does not exist.
  fs::permissions(root_ / "prog" / "l3enc", fs::perms::owner_exec, fs::perm_options::remove);
  fs::remove(root_ / "prog" / "l3dec");
  WriteIni(ToolsEntries() + "EncLastPath=" + Home() + "/wav\nDecLastPath=" + Home() + "/mp3\n");
  const struct {
    bool decode;
    platform::MsgResult answer;
    const char* title;
    std::string path;
  } cases[] = {
      {false, platform::MsgResult::Ok, "Encoder missing", (root_ / "prog" / "l3enc").string()},
      {false, platform::MsgResult::Cancel, "Encoder missing", (root_ / "prog" / "l3enc").string()},
      {true, platform::MsgResult::Ok, "Decoder missing", (root_ / "prog" / "l3dec").string()},
  };
  for (const auto& c : cases) {
    FakeToolkit kit;
    kit.onModal["Form2"] = [](platform::Window& w) { w.UnloadWindow(); };
    Form1 form(kit, host_);
    form.LoadWindow();
    auto& list = c.decode ? form.File2 : form.File1;
    list.SetSelected(0, true);
    // Set after start-up, so the answer goes to the message that the encode or decode click brings
    // up. OK opens Form5, Cancel does not, and neither starts a job.
    kit.answers = {c.answer};
    c.decode ? form.Command4_Click() : form.Command1_Click();
    ASSERT_EQ(kit.messages.size(), 1u);
    EXPECT_EQ(kit.messages[0].title, c.title);
    EXPECT_EQ(kit.messages[0].buttons, platform::MsgButtons::SetupCancel);
    EXPECT_NE(kit.messages[0].text.find(c.path), std::string::npos) << kit.messages[0].text;
    EXPECT_EQ(kit.Count("modal Form5"), c.answer == platform::MsgResult::Ok ? 1 : 0);
    EXPECT_TRUE(host_.launches.empty());
  }
}

TEST_F(Form1Test, ADestinationTheUserCannotWriteIsNamedAndNoJobStarts) {
  const std::string out = (root_ / "home" / "out").string();
  fs::create_directories(out);
  WriteIni(ToolsEntries() + "EncLastPath=" + Home() + "/wav\nEncDestination=" + out + "\n");
  const testing::User user = testing::OrdinaryUser(root_.string());
  fs::permissions(out, fs::perms::owner_write, fs::perm_options::remove);
  // Root is not held back by permission bits, so this part runs as an ordinary user. It reports
  // through its return value, 0 when all conditions hold, and RunAs hands that back as the status.
  const int status = testing::RunAs(user, [&] {
    FakeToolkit kit;
    testing::FakeHost host = host_;
    Form1 form(kit, host);
    form.LoadWindow();
    form.File1.SetSelected(0, true);
    form.Command1_Click();
    // The size check comes first, so messages[0] is not read when there was no message.
    const bool said = kit.messages.size() == 1 && kit.messages[0].title == "Destination" &&
                      kit.messages[0].text.find(out) != std::string::npos;
    return said && host.launches.empty() && form.JobWindows().Empty() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(Form1Test, TheJobsEntryListsRunningAndWaitingJobsAndBringsEachToTheFront) {
  const std::string state = (root_ / "state" / "zopra").string();
  fs::create_directories(state);
  fs::permissions(state, fs::perms::owner_all, fs::perm_options::replace);
  const auto line = [](std::string text) { return text + "\n"; };
  // Both jobs share this description. What tells them apart is that the running one goes on with
  // begin and started records and the waiting one stops here.
  const std::string head = line("zopra-job-status\t1") + line("kind\tencode") +
                           line("destination\t/music/mp3") + line("files\t1") +
                           line("file\t1\t/music/wav/a.wav\ta.mp3") + line("process\t1\t1");
  // One running, one waiting for it (no begin record yet), each holding its lock.
  const std::string running = state + "/enc-20250601-140322-7.status";
  const std::string waiting = state + "/enc-20250601-140323-7.status";
  testing::WriteBytes(running, head + line("begin") + line("started\t1"));
  testing::WriteBytes(waiting, head);
  std::vector<int> locks;
  for (const std::string& file : {running, waiting}) {
    locks.push_back(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
  }

  WriteIni(ToolsEntries() + "[Options]\nLoadMode=1\n");
  Form1 form(kit_, host_);
  form.LoadWindow();
  ASSERT_EQ(form.JobWindows().Windows().size(), 2u);
  const auto& windows = form.JobWindows().Windows();
  for (const auto& window : windows) EXPECT_EQ(window->State(), platform::WindowState::Minimized);
  // The Jobs entry is brought up to date when the File menu opens, so this call has to come before
  // each look at its items.
  form.mnuFile_Click();
  ASSERT_TRUE(form.mnuJobs->Visible());
  ASSERT_EQ(form.mnuJobs->Items().size(), 2u);
  // The captions count from 1, with the ampersand making the digit the access key, while
  // JobsEntry_Click counts from 0.
  EXPECT_EQ(form.mnuJobs->Items()[0]->Caption(), "&1 " + windows[0]->Caption());
  EXPECT_EQ(form.mnuJobs->Items()[1]->Caption(), "&2 " + windows[1]->Caption());

  // A minimised window is restored; one the user closed opens again.
  form.mnuJobs->Items()[1]->PerformClick();
  EXPECT_EQ(windows[1]->State(), platform::WindowState::Normal);
  windows[0]->CloseButton_Click();
  ASSERT_FALSE(windows[0]->Shown());
  // Leaves only the reopening in the log, which must show the window first and then activate it.
  kit_.log.clear();
  form.JobsEntry_Click(0);
  EXPECT_TRUE(windows[0]->Shown());
  EXPECT_EQ(windows[0]->State(), platform::WindowState::Normal);
  EXPECT_EQ(kit_.log, (std::vector<std::string>{"show Form7", "activate Form7"}));

  // Ended jobs leave the menu, and with none left the entry goes.
  for (const std::string& file : {running, waiting}) {
    // The locks are still held here, so the end record alone has to tell the form that a job is
    // over, also for the one that never got a begin record.
    testing::WriteBytes(file, testing::ReadBytes(file) + line("done\t1") + line("end\t1\t0"));
  }
  // The tick has to come first, since it is what lets the windows learn of the end records. The
  // File menu then finds no job to list.
  form.Timer1.Fire();
  form.mnuFile_Click();
  EXPECT_FALSE(form.mnuJobs->Visible());
  EXPECT_TRUE(form.mnuJobs->Items().empty());
  for (const int lock : locks) close(lock);
}

}  // namespace
}  // namespace zopra::shell
