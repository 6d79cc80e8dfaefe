/*
 * Checks what Encode and Decode answer, and what they leave on disk, up to the point where a
 * script would start. The fixture's requests would succeed as they stand, and the refusal tests
 * spoil one part of them, then expect a certain outcome and text, no launch and no script. The
 * tests that start a job look at the launch that FakeHost recorded and at the files in the state
 * folder, where each job has a script and a status file named after its id and a fixed name holds
 * the newest script of each kind. Since no script runs, no converted file appears.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jobs/Jobs.h"
#include "tests/support/FakeHost.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobs {
namespace {

using testing::FakeHost;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// A tool folder holding both tools and a destination; launches are only recorded.
class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(tool.c_str(), 0755);
    mkdir(destination.c_str(), 0755);
    // The tools are never run here, so a stub that exists and has its execute bits is enough to
    // pass the checks.
    WriteBytes(tool + "/l3enc", "#!/bin/sh\n", 0755);
    WriteBytes(tool + "/decoder", "#!/bin/sh\n", 0755);
    // The state folder, "zopra" below this one, is not made here: a job has to create it, and some
    // tests plant something else in its place.
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  }

  EncodeRequest Encoding() const {
    EncodeRequest request;
    request.encoderPath = tool + "/l3enc";
    request.destination = destination;
    request.homeDir = root.Path() + "/";
    request.folder = root.Path();
    // The second string is the file's tag text; left empty, the MP3 gets no tag.
    request.files = {{"Song.wav", ""}};
    return request;
  }

  DecodeRequest Decoding() const {
    DecodeRequest request;
    request.decoderPath = tool + "/decoder";
    request.destination = destination;
    request.folder = root.Path();
    request.files = {"Track.mp3"};
    return request;
  }

  // Looks in the tool's folder as well as the state folder, so a script written to the wrong place
  // is noticed too.
  bool Written(const char* script) const {
    return testing::fs::exists(state + "/" + script) || testing::fs::exists(tool + "/" + script);
  }

  TempFolder root;
  // These are built from root, so root has to stay declared before them.
  std::string tool = root / "tool", destination = root / "out", state = root / "state/zopra";
  FakeHost host;
};

TEST_F(JobsTest, NothingSelectedIsSaidFirstEvenWithoutATool) {
  for (const bool toolThere : {true, false}) {
    // A list that holds nothing but empty names has to count as no selection, just like an empty
    // list.
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{}, std::vector<std::string>{"", ""}}) {
      EncodeRequest encode = Encoding();
      DecodeRequest decode = Decoding();
      encode.files.clear();
      for (const auto& name : names) encode.files.push_back({name, ""});
      decode.files = names;
      // With the tool gone as well, two refusals would fit. The answer must still be
      // NothingSelected, so the selection has to be checked before the tool.
      if (!toolThere) encode.encoderPath = decode.decoderPath = tool + "/missing";

      const Result encoded = Encode(encode, host);
      EXPECT_EQ(encoded.outcome, Outcome::NothingSelected);
      EXPECT_EQ(encoded.title, "By the way...");
      EXPECT_EQ(encoded.text, "Try selecting a file to encode, first.");
      const Result decoded = Decode(decode, host);
      EXPECT_EQ(decoded.outcome, Outcome::NothingSelected);
      EXPECT_EQ(decoded.title, "One more thing...");
      EXPECT_EQ(decoded.text, "You need to select a file before you can decode.");
    }
  }
  EXPECT_TRUE(host.launches.empty());
  EXPECT_FALSE(Written(kEncodeScript) || Written(kDecodeScript));
}

TEST_F(JobsTest, AToolThatCannotRunIsNamedWithItsPathAndWhatIsWrong) {
  // Without an execute bit for anyone the file cannot be run even by root, so this row holds
  // whichever account runs the tests.
  WriteBytes(tool + "/plain", "#!/bin/sh\n", 0644);
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {"", "No encoder has been chosen yet."},
      {"   ", "No encoder has been chosen yet."},
      {tool + "/missing", "could not be found."},
      {tool, "is a folder, not a program."},
      {tool + "/plain", "cannot be run: it is not executable."},
  };
  // A path of blanks alone is treated as no path at all, while any other path is looked up and
  // named in the message.
  for (const auto& c : cases) {
    EncodeRequest encode = Encoding();
    DecodeRequest decode = Decoding();
    encode.encoderPath = decode.decoderPath = c.path;
    const Result encoded = Encode(encode, host);
    const Result decoded = Decode(decode, host);
    EXPECT_EQ(encoded.outcome, Outcome::ToolMissing) << c.path;
    EXPECT_EQ(encoded.title, "Encoder missing");
    EXPECT_EQ(decoded.outcome, Outcome::ToolMissing) << c.path;
    EXPECT_EQ(decoded.title, "Decoder missing");
    // The path on a line of its own, what is wrong, and the way out.
    const std::string named = c.path.find_first_not_of(' ') == std::string::npos
                                  ? ""
                                  : "The encoder defined to be at\n" + c.path + "\n";
    // The whole text is compared. For a missing tool it reads "The encoder defined to be at", the
    // path, "could not be found.", an empty line and the way out; for a blank path the first two
    // lines drop out.
    EXPECT_EQ(encoded.text, named + c.says + "\n\nChoose the encoder in Setup.") << c.path;
    EXPECT_NE(decoded.text.find("decoder"), std::string::npos) << decoded.text;
    EXPECT_NE(decoded.text.find("Setup"), std::string::npos) << decoded.text;
  }
  EXPECT_TRUE(host.launches.empty());
  EXPECT_FALSE(Written(kEncodeScript) || Written(kDecodeScript));
}

TEST_F(JobsTest, ADestinationTheUserCannotWriteIsRefusedBeforeTheJobStarts) {
  chmod(destination.c_str(), 0555);
  // Root writes anywhere; someone else is refused as the user would be.
  const testing::User user = testing::OrdinaryUser(root.Path());
  // The check runs as another user and gives its verdict as a number, 0 when both jobs were
  // refused with no launch. It uses a host of its own instead of the fixture's.
  const int status = testing::RunAs(user, [&] {
    FakeHost own;
    const Result encoded = Encode(Encoding(), own);
    const Result decoded = Decode(Decoding(), own);
    const bool refused = encoded.outcome == Outcome::BadDestination &&
                         decoded.outcome == Outcome::BadDestination &&
                         encoded.text.find("cannot write") != std::string::npos &&
                         encoded.text.find(destination) != std::string::npos;
    return refused && own.launches.empty() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Written(kEncodeScript) || Written(kDecodeScript));
}

TEST_F(JobsTest, ADestinationThatIsNotAFolderIsSaidAndNothingIsWritten) {
  WriteBytes(root / "a-file", "");
  // The last path, "out", has the name of the real destination but is relative. It must be refused
  // and not looked up below the source folder.
  for (const std::string& where :
       {std::string(), root / "gone", root / "a-file", std::string("out")}) {
    EncodeRequest encode = Encoding();
    DecodeRequest decode = Decoding();
    encode.destination = decode.destination = where;
    const Result encoded = Encode(encode, host);
    const Result decoded = Decode(decode, host);
    EXPECT_EQ(encoded.outcome, Outcome::BadDestination) << where;
    EXPECT_EQ(decoded.outcome, Outcome::BadDestination) << where;
    // This check is what covers the empty path, because searching a text for an empty string
    // succeeds in any text.
    EXPECT_NE(encoded.text, "") << where;
    EXPECT_NE(encoded.text.find(where), std::string::npos) << encoded.text;
  }
  EXPECT_TRUE(host.launches.empty());
  EXPECT_FALSE(Written(kEncodeScript) || Written(kDecodeScript));
}

TEST_F(JobsTest, StartsTheJobsOwnScriptFromTheToolsFolderAndReturns) {
  const EncodeRequest encode = Encoding();
  const DecodeRequest decode = Decoding();
  const Result encoded = Encode(encode, host);
  const Result decoded = Decode(decode, host);
  EXPECT_EQ(encoded.outcome, Outcome::Started);
  EXPECT_EQ(decoded.outcome, Outcome::Started);
  ASSERT_EQ(host.launches.size(), 2u);
  // Both arrays follow the order of the launches, encode first and decode second, so one index
  // picks the matching script, result and launch.
  const char* scripts[] = {kEncodeScript, kDecodeScript};
  const Result* results[] = {&encoded, &decoded};
  for (int i = 0; i < 2; ++i) {
    const platform::ScriptLaunch& launch = host.launches[static_cast<std::size_t>(i)];
    const JobHandle& job = results[i]->job;
    EXPECT_EQ(launch.interpreter, "/bin/sh");
    EXPECT_EQ(launch.script, state + "/" + job.id + ".sh");
    EXPECT_EQ(launch.statusFile, job.statusFile);
    EXPECT_EQ(job.statusFile, state + "/" + job.id + ".status");
    EXPECT_EQ(launch.workingDir, tool);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this line.
    EXPECT_EQ(ReadBytes(launch.script).rfind("#!/bin/sh\n", 0), 0u);
    // The fixed name reaches the newest script of its kind.
    EXPECT_EQ(ReadBytes(state + "/" + scripts[i]), ReadBytes(launch.script));
    EXPECT_EQ(ReadBytes(job.statusFile).rfind("zopra-job-status\t1\n", 0), 0u);
  }
  struct stat st {};
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing of the job's goes into the tool's folder.
  EXPECT_EQ(testing::Tree(tool).size(), 2u);
}

TEST_F(JobsTest, JobFilesTakeTheUsersUmask) {
  // The masks give 0644, 0600 and 0664. The script has no execute bit under any of them and needs
  // none, since it is handed to /bin/sh.
  for (const mode_t mask : {022, 077, 002}) {
    const mode_t before = umask(mask);
    const Result result = Encode(Encoding(), host);
    // The mask belongs to the whole process. It is put back before the first ASSERT, which could
    // leave the test early and let the mask spill into later ones.
    umask(before);
    ASSERT_EQ(result.outcome, Outcome::Started);
    EXPECT_EQ(testing::Mode(result.job.statusFile), static_cast<int>(0666 & ~mask)) << mask;
    EXPECT_EQ(testing::Mode(state + "/" + result.job.id + ".sh"), static_cast<int>(0666 & ~mask));
  }
  // The folder itself is private whatever the mask.
  EXPECT_EQ(testing::Mode(state), 0700);
}

TEST_F(JobsTest, AJobIsHandedItsFilesWithItsTurnTaken) {
  ASSERT_EQ(Encode(Encoding(), host).outcome, Outcome::Started);
  // The interpreter is /bin/sh, so the first argument is the script it reads, here through
  // descriptor 9, and "--ready" is passed on to that script.
  const platform::ScriptLaunch& launch = host.launches.at(0);
  // No job runs: its turn is taken before it starts. The script makes its
  // work folder once it can clean it up.
  EXPECT_EQ(launch.arguments, (std::vector<std::string>{"/dev/fd/9", "--ready"}));
  EXPECT_EQ(launch.descriptors.size(), 6u);
  EXPECT_TRUE(static_cast<bool>(launch.started));
  // The launch was only recorded, so a work folder found here would have been made by the program
  // itself.
  EXPECT_EQ(testing::Tree(destination).size(), 0u);
}

TEST_F(JobsTest, EachJobKeepsItsOwnScript) {
  const Result first = Encode(Encoding(), host);
  ASSERT_EQ(first.outcome, Outcome::Started);
  const std::string firstScript = ReadBytes(host.launches[0].script);
  EncodeRequest next = Encoding();
  next.files = {{"Other.wav", ""}};
  const Result second = Encode(next, host);
  ASSERT_EQ(second.outcome, Outcome::Started);
  EXPECT_NE(first.job.id, second.job.id);
  // Starting a second job must leave the first one's script as it was, because a shell may still
  // be reading it.
  EXPECT_EQ(ReadBytes(host.launches[0].script), firstScript);
  // The fixed name has moved on to the second job, whose script names the target made from
  // "Other.wav".
  EXPECT_NE(ReadBytes(state + "/" + kEncodeScript).find("Other.mp3"), std::string::npos);
}

TEST_F(JobsTest, AStateFolderThatCannotBeUsedOrAScriptThatCannotStartIsSaid) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas below capture nothing and take the
    // folder's path as an argument.
    void (*plant)(const std::string& state);
    const char* said;
  };
  const Case cases[] = {
      {"a file in its place", [](const std::string& path) { WriteBytes(path, "not a folder"); },
       "cannot be opened"},
      {"writable by others",
       [](const std::string& path) {
         mkdir(path.c_str(), 0700);
         // The mode given to mkdir is cut by the umask, so with 022 even 0777 would come out as
         // 0755. The chmod makes the folder writable by others for certain.
         chmod(path.c_str(), 0777);
       },
       "other accounts"},
  };
  // The parent has to exist first, since neither a plain write nor mkdir creates missing folders
  // above its path.
  mkdir((root / "state").c_str(), 0700);
  for (const Case& c : cases) {
    // Clears what the row before planted, or the next mkdir would find a file in its way.
    testing::fs::remove_all(state);
    c.plant(state);
    const Result result = Encode(Encoding(), host);
    EXPECT_EQ(result.outcome, Outcome::Failed) << c.what;
    EXPECT_NE(result.text.find(state), std::string::npos) << result.text;
    EXPECT_NE(result.text.find(c.said), std::string::npos) << result.text;
  }
  EXPECT_TRUE(host.launches.empty());

  testing::fs::remove_all(state);
  // With the planted folder removed, the host's refusal is the one thing left that can fail, and
  // it comes after the job's files have been prepared.
  host.started = false;
  const Result unstarted = Decode(Decoding(), host);
  EXPECT_EQ(unstarted.outcome, Outcome::Failed);
  EXPECT_NE(unstarted.text.find("could not be started"), std::string::npos) << unstarted.text;
  // A job that never ran leaves no status file to look like a killed one.
  for (const auto& [name, bytes] : testing::Tree(state)) {
    EXPECT_EQ(name.find(".status"), std::string::npos) << name;
    // The fixed name must not be left on a script whose job never started.
    EXPECT_EQ(name.find(kDecodeScript), std::string::npos) << name;
  }
}

TEST_F(JobsTest, ANameTheScriptCannotCarryIsRefusedBeforeAnythingIsWritten) {
  EncodeRequest encode = Encoding();
  // The length, 3 + 1 + 4 = 8, keeps the NUL and what follows it in the name. A good file stands
  // before the bad one, so a single bad name has to refuse the whole job and not just its own
  // file.
  encode.files = {{"Song.wav", ""}, {std::string("bad\0.wav", 8), ""}};
  const Result result = Encode(encode, host);
  EXPECT_EQ(result.outcome, Outcome::Refused);
  EXPECT_NE(result.text, "");
  EXPECT_TRUE(host.launches.empty());
  EXPECT_FALSE(Written(kEncodeScript));
}

}  // namespace
}  // namespace zopra::jobs
