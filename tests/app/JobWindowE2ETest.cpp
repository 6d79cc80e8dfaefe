// The main window's Encode followed in the job window to the end of the real
// job: the script run by /bin/sh over the real encoder adapter, its status
// file read as it grows. The fake toolkit lets the test read the rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "jobwindow/JobWindow.h"
#include "platform/FakeToolkit.h"
#include "shell/Form1.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TestSupport.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using testing::Quote;

TEST(JobWindowE2E, FollowsARealEncodeToItsSummaryWithEachFailuresReason) {
  testing::TempFolder root;
  const std::string wav = root.Folder("wav"), mp3 = root.Folder("mp3"), prog = root.Folder("prog");
  setenv("XDG_STATE_HOME", root.Folder("state").c_str(), 1);
  for (const char* name : {"one.wav", "two.wav"}) {
    const std::string command =
        "sox -n -r 44100 -c 2 " + Quote(wav + "/" + name) + " synth 1 sine 440 gain -6";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  root.File("wav/corrupt.wav", std::string(4000, '\x5a'));
  root.File("wav/empty.wav");
  std::ofstream(prog + "/zopra.ini")
      << "[Locations]\nEncoderPath=" ZOPRA_BINARY_DIR "/tools/l3enc\nEncLastPath=" << wav
      << "\nEncDestination=" << mp3 << "\nDecoderPath=" ZOPRA_BINARY_DIR
      << "/tools/l3dec\n[Options]\nDeleteWatch=0\nLoadMode=1\nJobs=2\n";

  platform::FakeToolkit kit;
  testing::ScriptHost host({}, /*wait=*/false);
  host.programFolder = prog + "/";
  host.drives = {"/"};
  host.currentFolder = wav;
  shell::Form1 form(kit, host);
  form.LoadWindow();
  for (int i = 0; i < form.File1.ListCount(); ++i) form.File1.SetSelected(i, true);
  form.Command1_Click();
  ASSERT_EQ(form.JobWindows().Windows().size(), 1u);
  jobwindow::JobWindow& window = *form.JobWindows().Windows()[0];
  EXPECT_EQ(window.State(), platform::WindowState::Minimized);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!window.Ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    form.Timer1.Fire();
  }
  host.WaitAll();
  ASSERT_TRUE(window.Ended());
  EXPECT_EQ(window.Caption(), "2 encoded, 2 failed");
  ASSERT_EQ(kit.notifications.size(), 1u);
  EXPECT_EQ(kit.notifications[0].text, "2 encoded, 2 failed");

  // Rows come longest source first: the two sounds, then the bad ones.
  ASSERT_EQ(window.FileList.ListCount(), 4);
  for (int row = 0; row < 4; ++row) {
    const auto& cells = window.FileList.Row(row).cells;
    const bool bad = cells[0] == "corrupt.wav" || cells[0] == "empty.wav";
    EXPECT_EQ(cells[1], bad ? "Failed" : "Done") << cells[0];
    if (bad) {
      const std::string why = cells[0] == "empty.wav" ? "'" + wav + "/empty.wav' is empty"
                                                      : "cannot read '" + wav + "/corrupt.wav'";
      EXPECT_NE(cells[2].find(why), std::string::npos) << cells[2];
    } else {
      EXPECT_EQ(cells[2], "") << cells[0];
      EXPECT_TRUE(fs::exists(mp3 + "/" + cells[0].substr(0, cells[0].size() - 3) + "mp3"));
    }
  }
  EXPECT_EQ(window.FileList.Row(window.FileList.ListIndex()).cells[1], "Failed");
  // The tools' output is the job's own part of the log.
  window.Tabs.SetTab(1);
  const std::string& output = window.OutputBox.Text();
  EXPECT_EQ(output.rfind("==== encode job ", 0), 0u) << output;
  EXPECT_NE(output.find("cannot read '" + wav + "/corrupt.wav'"), std::string::npos) << output;
  EXPECT_NE(output.find(": 2 done, 2 failed"), std::string::npos) << output;
  EXPECT_EQ(window.ReasonLabel.Caption().rfind(
                window.FileList.Row(window.FileList.ListIndex()).cells[0] + ": ", 0),
            0u);
}

}  // namespace
}  // namespace zopra
