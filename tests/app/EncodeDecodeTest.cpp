// The real encode and decode jobs driven through the main window: headless
// toolkit, the real script run by /bin/sh, the real adapters over Debian's
// encoder and decoder, tag mode run by the real program, and the results
// checked by independent readers (mutagen, mpg123, soxi).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "id3/ID3.h"
#include "platform/HeadlessToolkit.h"
#include "platform/Process.h"
#include "shell/Form1.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TestSupport.h"

namespace zopra {
namespace {

namespace fs = std::filesystem;
using testing::Mp3Info;
using testing::Output;
using testing::Quote;

struct Source {
  const char* name;
  int rate;
  int channels;
};
constexpr Source kSources[] = {
    {"Mono 8k.wav", 8000, 1},
    {"Stereo 22k.wav", 22050, 2},
    {"It's stereo 44k.WAV", 44100, 2},
    {"mono-48k.wav", 48000, 1},
};

class EncodeDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"prog", "wav", "mp3", "decoded", "state"}) {
      fs::create_directories(root_ / folder);
    }
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    // Tag mode runs the program from the program folder, which also gets the settings file.
    fs::copy_file(ZOPRA_BINARY_DIR "/zopra", root_ / "prog" / "zopra");
    for (const auto& s : kSources) {
      const std::string command =
          "sox -n -r " + std::to_string(s.rate) + " -c " + std::to_string(s.channels) + " " +
          Quote((root_ / "wav" / s.name).string()) + " synth 2 sine 440 gain -6";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::ofstream(root_ / "prog" / "zopra.ini")
        << "[Locations]\nEncoderPath=" ZOPRA_BINARY_DIR "/tools/l3enc\nEncLastPath="
        << (root_ / "wav").string() << "\nEncDestination=" << (root_ / "mp3").string()
        << "\nDecoderPath=" ZOPRA_BINARY_DIR "/tools/l3dec\nDecLastPath="
        << (root_ / "mp3").string() << "\nDecDestination=" << (root_ / "decoded").string()
        << "\n[Options]\nDeleteWatch=0\n";
  }

  testing::TempFolder folder_;
  fs::path root_ = folder_.Path();
};

TEST_F(EncodeDecode, EncodesTagsDeletesSourcesThenDecodesIntoEveryFormat) {
  platform::HeadlessToolkit kit(platform::process::WriteStandardError);
  // Each job's script runs to its end before the click returns.
  testing::ScriptHost host;
  host.programFolder = (root_ / "prog").string() + "/";
  shell::Form1 form(kit, host);
  form.LoadWindow();
  ASSERT_EQ(form.File1.ListCount(), 4);

  // Tag the stereo 22k file; encode all but the 48k one at 64 kbit/s, mono. The list is in
  // name order regardless of case: It's…, Mono…, mono-48k…, Stereo….
  ASSERT_EQ(form.File1.List(3), "Stereo 22k.wav");
  form.List1.SetList(3, id3::MakeTagString({"Title with & and %", "Ärtist", "Album \"x\"", "1998",
                                            "Rock", "a comment"}));
  for (int i : {0, 1, 3}) form.File1.SetSelected(i, true);
  form.Combo1.SetListIndex(5);  // 64000 bits/s
  form.Check1.SetValue(1);
  form.Check4.SetValue(1);
  form.Command1_Click();
  ASSERT_EQ(host.statuses, std::vector<int>{0});

  for (const char* name : {"It's stereo 44k.mp3", "Mono 8k.mp3", "Stereo 22k.mp3"}) {
    const fs::path mp3 = root_ / "mp3" / name;
    ASSERT_TRUE(fs::exists(mp3)) << name;
    EXPECT_EQ(std::system(("mpg123 -q -t " + Quote(mp3.string()) + " 2>/dev/null").c_str()), 0)
        << name;
    auto info = Mp3Info(mp3.string());
    const double expected = 64000;
    EXPECT_NEAR(std::stod(info["bitrate"]), expected, expected * 0.02) << name;
    EXPECT_EQ(info["channels"], "1") << name;
  }
  const auto tag = Mp3Info((root_ / "mp3" / "Stereo 22k.mp3").string());
  EXPECT_EQ(tag.at("title"), "Title with & and %");
  EXPECT_EQ(tag.at("artist"), "Ärtist");
  EXPECT_EQ(tag.at("album"), "Album \"x\"");
  EXPECT_EQ(tag.at("year"), "1998");
  EXPECT_EQ(tag.at("genre"), "Rock");
  EXPECT_EQ(tag.at("comment"), "a comment");
  EXPECT_EQ(Mp3Info((root_ / "mp3" / "Mono 8k.mp3").string()).at("title"), "");

  // Automatic delete removed exactly the encoded sources.
  EXPECT_FALSE(fs::exists(root_ / "wav" / "Mono 8k.wav"));
  EXPECT_FALSE(fs::exists(root_ / "wav" / "Stereo 22k.wav"));
  EXPECT_FALSE(fs::exists(root_ / "wav" / "It's stereo 44k.WAV"));
  EXPECT_TRUE(fs::exists(root_ / "wav" / "mono-48k.wav"));

  // Decode all three MP3s into each format.
  form.SSTab1.SetTab(1);
  form.Dir2_Change();
  ASSERT_EQ(form.File2.ListCount(), 3);
  const struct {
    int position;
    const char* extension;
    const char* type;
  } formats[] = {{0, "wav", "wav"}, {1, "snd", "au"}, {2, "aiff", "aiff"}, {3, "aifc", "aifc"}};
  for (const auto& f : formats) {
    for (int i = 0; i < 3; ++i) form.File2.SetSelected(i, true);
    form.Combo2.SetListIndex(f.position);
    form.Command4_Click();
    for (int i = 0; i < 3; ++i) {
      std::string name(form.File2.List(i));
      name = name.substr(0, name.size() - 3) + f.extension;
      const std::string path = Quote((root_ / "decoded" / name).string());
      ASSERT_TRUE(fs::exists(root_ / "decoded" / name)) << name;
      EXPECT_EQ(Output("soxi -t " + path), std::string(f.type) + "\n") << name;
      EXPECT_EQ(Output("soxi -c " + path), "1\n") << name;
      const double seconds = std::stod(Output("soxi -D " + path));
      EXPECT_NEAR(seconds, 2.0, 0.02) << name;
    }
  }
  EXPECT_EQ(form.File2.ListCount(), 3);  // nothing was refreshed
}

}  // namespace
}  // namespace zopra
