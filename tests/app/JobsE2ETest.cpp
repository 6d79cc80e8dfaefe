// Real jobs: the real adapters over Debian's encoder and decoder, the real
// /bin/sh, and tag mode run by the real program, each result read back by an
// independent reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "id3/ID3.h"
#include "jobs/JobControl.h"
#include "jobs/JobStatus.h"
#include "jobs/Jobs.h"
#include "jobs/ShWriter.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobs {
namespace {

namespace fs = std::filesystem;
using testing::MostAtOnce;
using testing::Mp3Info;
using testing::Output;
using testing::Quote;
using testing::ReadBytes;
using testing::ScriptHost;
using testing::Tree;
using testing::WriteBytes;

double Seconds(const std::string& mp3) {
  const auto info = Mp3Info(mp3);
  return info.count("length") != 0 ? std::stod(info.at("length")) : -1;
}

// An X server of the test's own for as long as it lives, so that tag mode
// has a display it could open windows on.
class Display {
 public:
  Display() {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
      dup2(fds[1], 3);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) {
      name_ = ":" + number;
      setenv("DISPLAY", name_.c_str(), 1);
    }
  }
  ~Display() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  const std::string& Name() const { return name_; }

 private:
  pid_t server_ = -1;
  std::string name_;
};

// A program folder with the real program, whose settings ask tag mode for
// the automatic-delete warning and name a decoder that is missing, so that
// tag mode run by a person would stop at two messages; a tool folder with
// the adapters; WAV and MP3 folders and a private state folder.
class Stage {
 public:
  Stage() {
    for (const std::string* folder : {&prog, &tool, &wav, &mp3, &state})
      fs::create_directories(*folder);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    fs::copy_file(ZOPRA_BINARY_DIR "/zopra", prog + "/zopra");
    if (fs::exists(ZOPRA_BINARY_DIR "/libzopra-qt.so")) {
      fs::copy_file(ZOPRA_BINARY_DIR "/libzopra-qt.so", prog + "/libzopra-qt.so");
    }
    // l3enc's FFmpeg module goes with it, as an install holds them.
    for (const char* adapter : {"l3enc", "l3enc-sources.so", "l3dec"}) {
      fs::copy_file(std::string(ZOPRA_BINARY_DIR "/tools/") + adapter, tool + "/" + adapter);
    }
    WriteBytes(prog + "/zopra.ini", "[Locations]\nEncoderPath=" + tool +
                                        "/l3enc\nDecoderPath=" + tool +
                                        "/missing\n[Options]\nAutoDelete=1\nDeleteWatch=1\n");
  }

  void Wav(const std::string& name, double seconds) const {
    const std::string command = "sox -n -r 44100 -c 2 " + Quote(wav + "/" + name) + " synth " +
                                std::to_string(seconds) + " sine 440 gain -6";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  static std::string Block(const std::string& title) {
    return id3::FieldBlock(id3::MakeTagString({title, "Artist", "Album", "2026", "Rock", ""}));
  }

  EncodeRequest Encoding(const std::vector<std::string>& names, bool tagged = true) const {
    EncodeRequest request;
    request.encoderPath = tool + "/l3enc";
    request.destination = mp3;
    request.homeDir = prog + "/";
    request.folder = wav;
    for (const auto& name : names) request.files.push_back({name, tagged ? Block(name) : ""});
    request.ratePosition = 8;
    request.autoDelete = true;
    return request;
  }

  // The job's files in the state folder.
  std::string Log() const { return ReadBytes(state + "/zopra/" + kEncodeLog); }
  static status::Progress Progress(const std::string& statusFile) {
    status::Progress progress;
    for (const auto& record : status::Read(statusFile, 0).records) progress.Apply(record);
    return progress;
  }
  // The hidden work folders left in |folder|.
  static std::vector<std::string> WorkFolders(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      if (name.rfind(".zopra-", 0) == 0 || name.rfind(".l3", 0) == 0) found.push_back(name);
    }
    return found;
  }

  testing::TempFolder root;
  std::string prog = root / "prog", tool = root / "tool", wav = root / "wav", mp3 = root / "mp3",
              state = root / "state";
};

TEST(RealJobs, APoolOfFourConvertsAndTagsFilesOfVeryDifferentLengthsWithoutWaitingForAnyone) {
  const Display display;
  ASSERT_FALSE(display.Name().empty()) << "no X server";
  Stage stage;
  const std::map<std::string, double> lengths = {{"a short one.wav", 0.5}, {"the long one.wav", 12},
                                                 {"middle.wav", 3},        {"Another short.wav", 1},
                                                 {"fairly long.wav", 7},   {"tiny.wav", 0.2}};
  std::vector<std::string> names;
  for (const auto& [name, seconds] : lengths) {
    stage.Wav(name, seconds);
    names.push_back(name);
  }
  EncodeRequest request = stage.Encoding(names);
  request.jobs = 4;
  // The real encoder, behind a wrapper that notes when each run starts and ends.
  const std::string order = stage.tool + "/order";
  fs::rename(stage.tool + "/l3enc", stage.tool + "/l3enc.real");
  WriteBytes(stage.tool + "/l3enc", "#!/bin/sh\necho start >>" + Quote(order) +
                                        "\n./l3enc.real \"$@\"\nstatus=$?\necho end >>" +
                                        Quote(order) + "\nexit $status\n");
  fs::permissions(stage.tool + "/l3enc", fs::perms::owner_all);
  ScriptHost host;
  const Result result = Encode(request, host);
  ASSERT_EQ(result.outcome, Outcome::Started) << result.text;
  ASSERT_EQ(host.statuses, std::vector<int>{0}) << stage.Log();

  for (const auto& [name, seconds] : lengths) {
    const std::string mp3 = stage.mp3 + "/" + name.substr(0, name.size() - 3) + "mp3";
    const auto info = Mp3Info(mp3);
    ASSERT_EQ(info.count("length"), 1u) << name;
    EXPECT_NEAR(std::stod(info.at("length")), seconds, 0.1) << name;
    EXPECT_EQ(info.at("title"), name) << name;
    EXPECT_FALSE(fs::exists(stage.wav + "/" + name)) << name;
  }
  EXPECT_EQ(Stage::WorkFolders(stage.mp3), std::vector<std::string>{});

  // Four encoders at a time, never more.
  EXPECT_EQ(MostAtOnce(order), 4) << ReadBytes(order);

  // The status file: the longest started first, every file done.
  const status::Progress progress = Stage::Progress(result.job.statusFile);
  EXPECT_EQ(progress.pool, 4);
  EXPECT_EQ(progress.done, 6);
  EXPECT_TRUE(progress.finished);
  ASSERT_EQ(progress.files.size(), 6u);
  EXPECT_EQ(progress.files[0].source, stage.wav + "/the long one.wav");
  EXPECT_EQ(progress.files[0].target, "the long one.mp3");
  EXPECT_EQ(StateOf(result.job.statusFile), JobState::Ended);

  // Each tag-mode run said what it would have asked, into the job's log.
  const std::string log = stage.Log();
  EXPECT_EQ(log.rfind("==== encode job " + result.job.id + ": 6 files, 4 at a time, ", 0), 0u)
      << log;
  std::size_t warnings = 0;
  for (auto at = log.find("zopra: Warning: "); at != std::string::npos;
       at = log.find("zopra: Warning: ", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 6u) << log;
  EXPECT_NE(log.find("/missing"), std::string::npos) << log;
}

TEST(RealJobs, SourcesWithOneTargetKeepTheLaterSourceAndAUsersOwnFilesStay) {
  Stage stage;
  for (const char* name : {"x.wav", "x.WAV", "current.wav", "other.wav"}) stage.Wav(name, 1);
  stage.Wav("the longer x.wav", 2);
  // The user's own files under the names other programs use for their output.
  WriteBytes(stage.mp3 + "/Current.mp3", "MINE");
  WriteBytes(stage.mp3 + "/current.MP3", "MINE TOO");
  WriteBytes(stage.mp3 + "/x.mp3", "OLDER RESULT");
  const std::string WAV = ReadBytes(stage.wav + "/x.WAV");

  // x.WAV is the longer... of equal length here, but later in the selection.
  ScriptHost host;
  const Result result =
      Encode(stage.Encoding({"x.wav", "x.WAV", "current.wav", "other.wav"}, false), host);
  ASSERT_EQ(result.outcome, Outcome::Started) << result.text;
  EXPECT_EQ(host.statuses, std::vector<int>{1}) << stage.Log();

  // The older x.mp3 is replaced by x.wav's result, which x.WAV does not replace.
  EXPECT_NEAR(Seconds(stage.mp3 + "/x.mp3"), 1, 0.1);
  EXPECT_FALSE(fs::exists(stage.wav + "/x.wav"));
  EXPECT_EQ(ReadBytes(stage.wav + "/x.WAV"), WAV);
  EXPECT_NEAR(Seconds(stage.mp3 + "/current.mp3"), 1, 0.1);
  EXPECT_NEAR(Seconds(stage.mp3 + "/other.mp3"), 1, 0.1);
  EXPECT_EQ(ReadBytes(stage.mp3 + "/Current.mp3"), "MINE");
  EXPECT_EQ(ReadBytes(stage.mp3 + "/current.MP3"), "MINE TOO");
  EXPECT_EQ(Tree(stage.mp3).size(), 5u);

  const status::Progress progress = Stage::Progress(result.job.statusFile);
  EXPECT_EQ(progress.done, 3);
  EXPECT_EQ(progress.failed, 1);
  for (const auto& file : progress.files) {
    if (file.index == 2) {
      EXPECT_EQ(file.state, status::FileState::Failed);
      EXPECT_EQ(file.reason, "another selected file has the same target name");
    } else {
      EXPECT_EQ(file.state, status::FileState::Done) << file.source;
    }
  }
}

TEST(RealJobs, AToolsFailureGivesItsLastLineAsTheReason) {
  Stage stage;
  WriteBytes(stage.wav + "/noise.wav", "not a sound file at all");
  ScriptHost host;
  const Result result = Encode(stage.Encoding({"noise.wav"}, false), host);
  ASSERT_EQ(result.outcome, Outcome::Started) << result.text;
  const status::Progress progress = Stage::Progress(result.job.statusFile);
  ASSERT_EQ(progress.files.size(), 1u);
  EXPECT_EQ(progress.files[0].state, status::FileState::Failed);
  EXPECT_EQ(progress.files[0].reason.rfind("l3enc: cannot read", 0), 0u)
      << progress.files[0].reason;
  EXPECT_EQ(ReadBytes(stage.wav + "/noise.wav"), "not a sound file at all");
  // The log has the tool's whole output under the file's heading.
  const std::string log = stage.Log();
  const auto heading = log.find("\n--- " + stage.wav + "/noise.wav\n");
  ASSERT_NE(heading, std::string::npos) << log << ReadBytes(result.job.statusFile);
  EXPECT_NE(log.find("\nl3enc: cannot read", heading), std::string::npos) << log;
}

TEST(RealJobs, TwoUsersJobsFromTwoToolFoldersWriteIntoOneDestinationAtOnce) {
  Stage stage;
  const std::string tool2 = stage.root / "tool2", wav2 = stage.root / "wav2",
                    state2 = stage.root / "state2";
  for (const std::string* folder : {&tool2, &wav2, &state2}) fs::create_directories(*folder);
  fs::copy_file(stage.tool + "/l3enc", tool2 + "/l3enc");
  std::vector<std::string> first, second;
  for (int i = 0; i < 4; ++i) {
    first.push_back("first " + std::to_string(i) + ".wav");
    second.push_back("second " + std::to_string(i) + ".wav");
    stage.Wav(first.back(), 2);
  }
  for (const auto& name : second) {
    fs::copy_file(stage.wav + "/" + first[0], wav2 + "/" + name);
  }
  EncodeRequest a = stage.Encoding(first, false);
  EncodeRequest b = a;
  b.encoderPath = tool2 + "/l3enc";
  b.folder = wav2;
  b.files.clear();
  for (const auto& name : second) b.files.push_back({name, ""});
  a.jobs = b.jobs = 2;

  ScriptHost host({}, /*wait=*/false);
  ASSERT_EQ(Encode(a, host).outcome, Outcome::Started);
  // Another state folder: the job of another account, which nothing queues.
  setenv("XDG_STATE_HOME", state2.c_str(), 1);
  ASSERT_EQ(Encode(b, host).outcome, Outcome::Started);
  EXPECT_EQ(host.WaitAll(), (std::vector<int>{0, 0})) << stage.Log();

  EXPECT_EQ(Tree(stage.mp3).size(), 8u);
  for (const auto& name : first) {
    EXPECT_NEAR(Seconds(stage.mp3 + "/" + name.substr(0, name.size() - 3) + "mp3"), 2, 0.1);
  }
  for (const auto& name : second) {
    EXPECT_NEAR(Seconds(stage.mp3 + "/" + name.substr(0, name.size() - 3) + "mp3"), 2, 0.1);
  }
  EXPECT_EQ(Stage::WorkFolders(stage.mp3), std::vector<std::string>{});
}

TEST(RealJobs, AJobKilledHalfwayLosesNothingAndTheNextJobThereClearsWhatItLeft) {
  Stage stage;
  std::vector<std::string> names;
  // Enough files that the job is far from its end when it is killed.
  for (int i = 0; i < 10; ++i) {
    names.push_back("track " + std::to_string(i) + ".wav");
    stage.Wav(names.back(), 4);
  }
  const auto sources = Tree(stage.wav);
  EncodeRequest request = stage.Encoding(names, false);
  request.jobs = 2;
  ScriptHost host({}, /*wait=*/false);
  const Result result = Encode(request, host);
  ASSERT_EQ(result.outcome, Outcome::Started) << result.text;
  // Killed once the first files are done and the next ones are running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Stage::Progress(result.job.statusFile).done < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(StateOf(result.job.statusFile), JobState::Running);
  ASSERT_TRUE(StopJob(result.job, SIGKILL));
  host.WaitAll();
  // Its tools die with it, which lets its status file's lock go.
  for (int i = 0; i < 200 && StateOf(result.job.statusFile) == JobState::Running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(StateOf(result.job.statusFile), JobState::Killed);

  // Each file is either converted, its source gone, or not, its source kept;
  // no result is half made.
  const status::Progress killed = Stage::Progress(result.job.statusFile);
  EXPECT_GE(killed.done, 2);
  EXPECT_LT(killed.done, 10);
  std::vector<std::string> left;
  for (const auto& name : names) {
    const std::string mp3 = stage.mp3 + "/" + name.substr(0, name.size() - 3) + "mp3";
    if (fs::exists(stage.wav + "/" + name)) {
      EXPECT_EQ(ReadBytes(stage.wav + "/" + name), sources.at(name)) << name;
      EXPECT_FALSE(fs::exists(mp3)) << name;
      left.push_back(name);
    } else {
      EXPECT_NEAR(Seconds(mp3), 4, 0.1) << name;
    }
  }
  EXPECT_EQ(Stage::WorkFolders(stage.mp3).size(), 1u) << "the killed job's work folder";

  // The next job into that destination converts the rest and leaves nothing.
  ScriptHost again;
  const Result next = Encode(stage.Encoding(left, false), again);
  ASSERT_EQ(next.outcome, Outcome::Started);
  EXPECT_EQ(again.statuses, std::vector<int>{0}) << stage.Log();
  EXPECT_EQ(Tree(stage.wav).size(), 0u);
  EXPECT_EQ(Tree(stage.mp3).size(), 10u);
  EXPECT_EQ(Stage::WorkFolders(stage.mp3), std::vector<std::string>{});
}

// Stop at any moment: every target has its older version or its new one,
// a source goes only once its new target is there, and nothing hidden stays.
TEST(RealJobs, StopAtAnyMomentKeepsEveryOldTargetAndLeavesNothingHidden) {
  Stage stage;
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    names.push_back("a long track name " + std::to_string(i) + ".wav");
    stage.Wav(names.back(), 0.3);
  }
  const auto sources = Tree(stage.wav);
  const auto target = [&](const std::string& name) {
    return stage.mp3 + "/" + name.substr(0, name.size() - 3) + "mp3";
  };
  // A rename slower than the tool, so that stops often land during one.
  const std::string path = std::getenv("PATH");
  const std::string slow = stage.root / "slow";
  fs::create_directories(slow);
  WriteBytes(slow + "/mv", "#!/bin/sh\nsleep 0.3\nexec /usr/bin/mv \"$@\"\n", 0755);
  setenv("PATH", (slow + ":" + path).c_str(), 1);
  // Right at the start, as the script sets itself up, then anywhere.
  std::vector<int> cuts = {0, 300, 3'000, 30'000};
  std::mt19937 random(20261225);
  while (cuts.size() < 12) cuts.push_back(static_cast<int>(random() % 2'500'000));
  for (std::size_t trial = 0; trial < cuts.size(); ++trial) {
    for (const auto& name : names) {
      if (!fs::exists(stage.wav + "/" + name)) WriteBytes(stage.wav + "/" + name, sources.at(name));
      WriteBytes(target(name), "OLD " + name);
    }
    EncodeRequest request = stage.Encoding(names, trial % 2 == 0);
    request.jobs = 4;
    ScriptHost host({}, /*wait=*/false);
    const Result result = Encode(request, host);
    ASSERT_EQ(result.outcome, Outcome::Started) << result.text;
    // From the job's first moments to well into its files.
    std::this_thread::sleep_for(std::chrono::microseconds(cuts[trial]));
    StopJob(result.job, SIGTERM);
    host.WaitAll();
    for (int i = 0; i < 500 && StateOf(result.job.statusFile) == JobState::Running; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(StateOf(result.job.statusFile), JobState::Running) << trial;
    for (const auto& name : names) {
      ASSERT_TRUE(fs::exists(target(name))) << "trial " << trial << ": " << name << " lost";
      const bool old = ReadBytes(target(name)) == "OLD " + name;
      if (!fs::exists(stage.wav + "/" + name)) {
        EXPECT_FALSE(old) << "trial " << trial << ": " << name << " went unconverted";
      } else {
        EXPECT_EQ(ReadBytes(stage.wav + "/" + name), sources.at(name)) << name;
      }
      if (!old) {
        EXPECT_NEAR(Seconds(target(name)), 0.3, 0.1) << name;
      }
    }
    EXPECT_EQ(Stage::WorkFolders(stage.mp3), std::vector<std::string>{}) << "trial " << trial;
  }
  setenv("PATH", path.c_str(), 1);
}

// Permissions stop only an ordinary user, so root runs the job as nobody.
TEST(RealJobs, AReadOnlyToolFolderAndLinksPlantedWhereJobFilesWereChangeNothing) {
  Stage stage;
  stage.Wav("song.wav", 1);
  const std::string victim = stage.root / "victim";
  WriteBytes(victim, "PRECIOUS");
  // Where an earlier version kept its script, log and lock.
  for (const char* name : {"temp-enc.sh", "temp-enc.log", ".zopra-enc.lock"}) {
    fs::create_symlink(victim, stage.tool + "/" + name);
  }
  const testing::User user = testing::OrdinaryUser(stage.root.Path());
  ASSERT_EQ(chmod(stage.tool.c_str(), 0555), 0);
  const auto toolBefore = Tree(stage.tool);
  chmod(stage.state.c_str(), 0700);

  const int job = testing::RunAs(user, [&] {
    ScriptHost host;
    const Result result = Encode(stage.Encoding({"song.wav"}), host);
    return result.outcome != Outcome::Started ? 1 : host.statuses != std::vector<int>{0} ? 2 : 0;
  });
  ASSERT_EQ(job, 0) << stage.Log();
  EXPECT_NEAR(Seconds(stage.mp3 + "/song.mp3"), 1, 0.1);
  EXPECT_EQ(Mp3Info(stage.mp3 + "/song.mp3")["title"], "song.wav");
  EXPECT_EQ(Tree(stage.tool), toolBefore);
  EXPECT_EQ(ReadBytes(victim), "PRECIOUS");
  EXPECT_EQ(testing::Mode(stage.state + "/zopra"), 0700);
}

TEST(RealJobs, ALinkInPlaceOfALogOrLockInTheStateFolderStopsTheJobBeforeItRuns) {
  for (const char* name : {kEncodeLog, kQueueLock}) {
    Stage stage;
    stage.Wav("song.wav", 0.5);
    const std::string victim = stage.root / "victim";
    WriteBytes(victim, "PRECIOUS");
    fs::create_directories(stage.state + "/zopra");
    chmod((stage.state + "/zopra").c_str(), 0700);
    fs::create_symlink(victim, stage.state + "/zopra/" + name);
    ScriptHost host;
    const Result result = Encode(stage.Encoding({"song.wav"}), host);
    EXPECT_EQ(result.outcome, Outcome::Failed) << name;
    EXPECT_NE(result.text.find("link"), std::string::npos) << result.text;
    EXPECT_TRUE(host.launches.empty()) << name;
    EXPECT_EQ(ReadBytes(victim), "PRECIOUS") << name;
    EXPECT_TRUE(fs::exists(stage.wav + "/song.wav")) << name;
  }
}

}  // namespace
}  // namespace zopra::jobs
