// Tag mode without the main window against the main window's own tag mode:
// the same tag and the same settings file, or no start at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/FakeToolkit.h"
#include "shell/Form1.h"
#include "shell/TagStart.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TestSupport.h"

namespace zopra::shell {
namespace {

namespace fs = std::filesystem;

// Sides a and b have the same layout but separate files, so each way of tagging works on its own
// copy and the results can be compared afterwards.
class TagStart : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* side : {"a", "b"}) {
      fs::create_directories(root_ / side / "prog");
      fs::create_directories(root_ / side / "home" / "wav");
      std::ofstream(root_ / side / "prog" / "l3enc") << "#!/bin/sh\n";
      std::ofstream(root_ / side / "prog" / "l3dec") << "#!/bin/sh\n";
    }
    // By the XDG convention, state files go below this folder, so they land in the temporary tree
    // and not in the home of whoever runs the test.
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }

  // |ini| with HOME standing for the side's home folder and TOOLS for its
  // two tool entries, and an MP3 of plain bytes; the host that tags it.
  testing::FakeHost Side(const std::string& side, std::string ini) {
    const fs::path base = root_ / side;
    // TOOLS is replaced before HOME. The search starts from the beginning after each replacement,
    // so a replacement must not contain its own placeholder, or the loop would not end.
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{
              "TOOLS", "[Locations]\nEncoderPath=" + (base / "prog" / "l3enc").string() +
                           "\nDecoderPath=" + (base / "prog" / "l3dec").string()},
          {"HOME", (base / "home").string()}}) {
      for (std::size_t at; (at = ini.find(from)) != std::string::npos;)
        ini.replace(at, from.size(), to);
    }
    // Each unnamed stream closes at the end of its statement, so the file is complete before the
    // host is used.
    std::ofstream(base / "prog" / "zopra.ini") << ini;
    std::ofstream(base / "home" / "song.mp3") << "\xFF\xFB\x90\x64" + std::string(300, 'a');
    testing::FakeHost host;
    host.programFolder = (base / "prog").string() + "/";
    host.drives = {(base / "home").string(), "/"};
    host.currentFolder = (base / "home" / "wav").string();
    // "Title" and 85 blanks make 90 characters, then come 7 more and 30 blanks: 127 after the
    // quoted path and its space. Keep the padding in step when changing the text.
    host.argumentText = "\"" + (base / "home" / "song.mp3").string() + "\" " + "Title" +
                        std::string(85, ' ') + "199917 " + std::string(30, ' ');
    return host;
  }
  // The side's settings file and MP3, with its folder named alike.
  std::string Result(const std::string& side) {
    // Settings and MP3 are joined into one text, so a single comparison covers both. The side's
    // own path is replaced below, since it would otherwise make the two sides differ.
    std::string text = testing::ReadBytes((root_ / side / "prog" / "zopra.ini").string()) +
                       "\n--\n" + testing::ReadBytes((root_ / side / "home" / "song.mp3").string());
    const std::string base = (root_ / side).string();
    for (std::size_t at; (at = text.find(base)) != std::string::npos;)
      text.replace(at, base.size(), "<side>");
    return text;
  }

  // Must stay above root_: members are initialised in the order of declaration, and root_ reads
  // its path from this one.
  testing::TempFolder folder_;
  fs::path root_ = folder_.Path();
};

TEST_F(TagStart, WritesWhatTheMainWindowsTagModeWrites) {
  // No case states the expected file. The main window's result is the measure, so a change that
  // alters both ways alike still passes.
  const struct {
    const char* what;
    std::string ini;
  } cases[] = {
      {"only the tools", "TOOLS\n"},
      {"every entry",
       "TOOLS\nEncLastPath=HOME/wav\nEncDestination=HOME\nDecLastPath=HOME\n"
       "DecDestination=/\n[Options]\nLoadMode=0\nDeleteWatch=1\nMono=1\nCRC=0\n"
       "HQ=0\nAutoDelete=0\nResynch=0\nIgnore=0\nLastTab=3\n"},
      {"values the controls bring to 0 or 1, a tab outside the tabs",
       "TOOLS\n[Options]\nMono=5\nHQ=-2\nLastTab=9\nDeleteWatch=0\nAutoDelete=7\n"},
      {"a number that stops the reading; ID3v2 off",
       "TOOLS\n[Options]\nID3v2=0\nCRC=99999\nHQ=0\n"},
      {"a folder written unclean, blank destinations",
       "TOOLS\nEncLastPath=HOME//wav/\nEncDestination=\nDecDestination=\n"},
  };
  // Side rewrites the settings and the MP3 for each case, so no tag or entry carries over from the
  // one before.
  for (const auto& c : cases) {
    testing::FakeHost a = Side("a", c.ini);
    EXPECT_EQ(RunTagModeWithoutWindow(a), 0) << c.what;
    testing::FakeHost b = Side("b", c.ini);
    platform::FakeToolkit kit;
    Form1 form(kit, b);
    form.LoadWindow();
    // Tag mode has to finish within LoadWindow. If the form is still open, there is no final
    // result to compare, so the test stops.
    ASSERT_TRUE(form.Ended()) << c.what;
    EXPECT_EQ(Result("a"), Result("b")) << c.what;
  }
}

TEST_F(TagStart, LeavesToTheMainWindowWhatNeedsOneAndTouchesNothing) {
  const struct {
    const char* what;
    std::string ini;
    std::string argument;  // "" for the usual one
  } cases[] = {
      {"a missing tool", "[Locations]\nEncoderPath=/nowhere\n", ""},
      {"the automatic-delete warning", "TOOLS\n[Options]\nAutoDelete=1\n", ""},
      {"a saved folder that is gone", "TOOLS\nEncLastPath=HOME/gone\n", ""},
      {"an argument tag mode refuses", "TOOLS\n", "\"no closing quote"},
  };
  for (const auto& c : cases) {
    testing::FakeHost host = Side("a", c.ini);
    if (!c.argument.empty()) host.argumentText = c.argument;
    // Taken after Side has written its files, so that any difference later comes from the call
    // under test.
    const std::string before = Result("a");
    // An empty result means that tag mode did not run, unlike 0 in the test above, which reports a
    // finished run.
    EXPECT_EQ(RunTagModeWithoutWindow(host), std::nullopt) << c.what;
    EXPECT_EQ(Result("a"), before) << c.what;
  }
}

}  // namespace
}  // namespace zopra::shell
