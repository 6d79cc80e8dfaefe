// Encode jobs whose script runs for real, with stand-ins for the encoder and
// for tag mode, when the encoder crashes or the destination cannot be
// written: no source and no older result may go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jobs/Jobs.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobs {
namespace {

using testing::Mode;
using testing::ReadBytes;
using testing::ScriptHost;
using testing::TempFolder;
using testing::Tree;
using testing::WriteBytes;

// A tool folder, a program folder with a tag-mode stand-in, WAV and MP3
// folders with sources and older results, and a TMPDIR.
class EncodeStage {
 public:
  EncodeStage() {
    for (const std::string* folder : {&tool, &home, &wav, &mp3, &tmp, &state}) {
      mkdir(folder->c_str(), 0755);
    }
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    WriteBytes(home + "/zopra", "#!/bin/sh\necho \"$1\" >> '" + root / "tagged" + "'\n", 0755);
    for (const char* name : {"Crash.wav", "A Longer Crash.wav", "Fine.wav"}) {
      WriteBytes(wav + "/" + name, std::string("RIFF source of ") + name);
    }
    WriteBytes(mp3 + "/Crash.mp3", "OLDER");
    WriteBytes(mp3 + "/A Longer Crash.mp3", "OLDER");
  }

  // The encoder copies its source, except that it runs |crash| for a source
  // whose name holds "Crash".
  void Encoder(const std::string& crash) {
    WriteBytes(
        tool + "/l3enc",
        "#!/bin/sh\ncase $1 in\n  *Crash*) " + crash + " ;;\n  *) cp -- \"$1\" \"$2\" ;;\nesac\n",
        0755);
  }

  EncodeRequest Request() const {
    EncodeRequest request;
    request.encoderPath = tool + "/l3enc";
    request.destination = mp3;
    request.homeDir = home + "/";
    request.folder = wav;
    const std::string block(127, 'T');
    request.files = {{"Crash.wav", block}, {"A Longer Crash.wav", block}, {"Fine.wav", block}};
    request.ratePosition = 8;
    request.autoDelete = true;
    return request;
  }

  TempFolder root;
  std::string tool = root / "tool", home = root / "home", wav = root / "wav", mp3 = root / "mp3",
              tmp = root / "tmp", state = root / "state";
  std::string Log() const { return ReadBytes(state + "/zopra/" + kEncodeLog); }
};

TEST(EncodeFaults, AnEncoderThatCrashesDeletesNoSourceAndNoOlderResult) {
  const struct {
    const char* what;
    const char* crash;
  } cases[] = {
      {"crashes halfway", "head -c 5 -- \"$1\" > \"$2\"; kill -SEGV $$"},
      {"is killed halfway", "head -c 5 -- \"$1\" > \"$2\"; kill -KILL $$"},
      {"crashes after writing all of it", "cp -- \"$1\" \"$2\"; kill -SEGV $$"},
      {"aborts before writing", "kill -ABRT $$"},
  };
  for (const auto& c : cases) {
    EncodeStage stage;
    stage.Encoder(c.crash);
    ScriptHost host(stage.tmp);
    const Result result = Encode(stage.Request(), host);
    ASSERT_EQ(result.outcome, Outcome::Started) << c.what << ": " << result.text;
    // Some files failed, which the job's exit status says.
    EXPECT_EQ(host.statuses, std::vector<int>{1}) << c.what << "\n" << stage.Log();

    // The crashed files keep their sources and older results; nothing of
    // theirs is tagged, and no temporary output stays behind.
    const auto wav = Tree(stage.wav);
    const auto mp3 = Tree(stage.mp3);
    EXPECT_EQ(wav.count("Crash.wav"), 1u) << c.what;
    EXPECT_EQ(wav.count("A Longer Crash.wav"), 1u) << c.what;
    EXPECT_EQ(mp3.at("Crash.mp3"), "OLDER") << c.what;
    EXPECT_EQ(mp3.at("A Longer Crash.mp3"), "OLDER") << c.what;
    EXPECT_EQ(mp3.size(), 3u) << c.what << ": a work file stayed behind";
    // The file after them is encoded, tagged and its source removed as asked.
    EXPECT_EQ(mp3.at("Fine.mp3"), "RIFF source of Fine.wav") << c.what;
    EXPECT_EQ(wav.count("Fine.wav"), 0u) << c.what;
    // Tag mode tags the result in the work folder, by its number there.
    EXPECT_EQ(ReadBytes(stage.root / "tagged"), "\"3.mp3\" " + std::string(127, 'T') + "\n")
        << c.what;
  }
}

// Turns the destination read-only between the job's checks and its run.
class LateReadOnlyHost : public ScriptHost {
 public:
  LateReadOnlyHost(std::string tmpdir, std::string destination)
      : ScriptHost(std::move(tmpdir)), destination_(std::move(destination)) {}
  bool StartScript(const platform::ScriptLaunch& launch) override {
    chmod(destination_.c_str(), 0555);
    return ScriptHost::StartScript(launch);
  }

 private:
  std::string destination_;
};

// Read-only as the encoder sees it: for root, whom permissions do not stop,
// the job runs as an ordinary user. Such a destination is refused before the
// job starts; one that becomes read-only once the job has started fails it.
TEST(EncodeFaults, AReadOnlyDestinationKeepsEverySourceAndOlderResult) {
  EncodeStage stage;
  stage.Encoder("cp -- \"$1\" \"$2\"");
  const testing::User user = testing::OrdinaryUser(stage.root.Path());
  const auto wavBefore = Tree(stage.wav);
  const auto mp3Before = Tree(stage.mp3);

  ASSERT_EQ(chmod(stage.mp3.c_str(), 0555), 0);
  const int refused = testing::RunAs(user, [&] {
    ScriptHost host(stage.tmp);
    const Result result = Encode(stage.Request(), host);
    return result.outcome != Outcome::BadDestination ? 1 : !host.statuses.empty() ? 2 : 0;
  });
  ASSERT_EQ(refused, 0);

  ASSERT_EQ(chmod(stage.mp3.c_str(), 0755), 0);
  const int job = testing::RunAs(user, [&] {
    LateReadOnlyHost host(stage.tmp, stage.mp3);
    const Result result = Encode(stage.Request(), host);
    return result.outcome != Outcome::Started ? 1 : host.statuses != std::vector<int>{1} ? 2 : 0;
  });
  ASSERT_EQ(job, 0) << stage.Log();

  EXPECT_EQ(Tree(stage.wav), wavBefore);
  EXPECT_EQ(Tree(stage.mp3), mp3Before);
  EXPECT_FALSE(std::filesystem::exists(stage.root / "tagged"));
  EXPECT_EQ(Mode(stage.mp3), 0555);
}

}  // namespace
}  // namespace zopra::jobs
