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
    WriteBytes(tool + "/l3enc", "#!/bin/sh\n", 0755);
    WriteBytes(tool + "/decoder", "#!/bin/sh\n", 0755);
  }

  EncodeRequest Encoding() const {
    EncodeRequest request;
    request.encoderPath = tool + "/l3enc";
    request.destination = destination;
    request.homeDir = root.Path() + "/";
    request.folder = root.Path();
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

  bool Written(const char* script) const { return testing::fs::exists(tool + "/" + script); }

  TempFolder root;
  std::string tool = root / "tool", destination = root / "out";
  FakeHost host;
};

TEST_F(JobsTest, NothingSelectedIsSaidFirstEvenWithoutATool) {
  for (const bool toolThere : {true, false}) {
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{}, std::vector<std::string>{"", ""}}) {
      EncodeRequest encode = Encoding();
      DecodeRequest decode = Decoding();
      encode.files.clear();
      for (const auto& name : names) encode.files.push_back({name, ""});
      decode.files = names;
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

TEST_F(JobsTest, AMissingToolEndsTheJobWithoutAWord) {
  for (const std::string& path : {std::string(), std::string("   "), tool + "/missing", tool}) {
    EncodeRequest encode = Encoding();
    DecodeRequest decode = Decoding();
    encode.encoderPath = decode.decoderPath = path;
    const Result encoded = Encode(encode, host);
    const Result decoded = Decode(decode, host);
    EXPECT_EQ(encoded.outcome, Outcome::ToolMissing) << path;
    EXPECT_EQ(encoded.text, "") << path;
    EXPECT_EQ(decoded.outcome, Outcome::ToolMissing) << path;
    EXPECT_EQ(decoded.text, "") << path;
  }
  EXPECT_TRUE(host.launches.empty());
  EXPECT_FALSE(Written(kEncodeScript) || Written(kDecodeScript));
}

TEST_F(JobsTest, ADestinationThatIsNotAFolderIsSaidAndNothingIsWritten) {
  WriteBytes(root / "a-file", "");
  for (const std::string& where :
       {std::string(), root / "gone", root / "a-file", std::string("out")}) {
    EncodeRequest encode = Encoding();
    DecodeRequest decode = Decoding();
    encode.destination = decode.destination = where;
    const Result encoded = Encode(encode, host);
    const Result decoded = Decode(decode, host);
    EXPECT_EQ(encoded.outcome, Outcome::BadDestination) << where;
    EXPECT_EQ(decoded.outcome, Outcome::BadDestination) << where;
    EXPECT_NE(encoded.text, "") << where;
    EXPECT_NE(encoded.text.find(where), std::string::npos) << encoded.text;
  }
  EXPECT_TRUE(host.launches.empty());
  EXPECT_FALSE(Written(kEncodeScript) || Written(kDecodeScript));
}

TEST_F(JobsTest, StartsTheScriptFromTheToolsFolderAndReturns) {
  struct Case {
    int loadMode;
    bool minimized;
  };
  for (const Case c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
    host.launches.clear();
    EncodeRequest encode = Encoding();
    DecodeRequest decode = Decoding();
    encode.loadMode = decode.loadMode = c.loadMode;
    EXPECT_EQ(Encode(encode, host).outcome, Outcome::Started);
    EXPECT_EQ(Decode(decode, host).outcome, Outcome::Started);
    ASSERT_EQ(host.launches.size(), 2u);
    const char* scripts[] = {kEncodeScript, kDecodeScript};
    const char* logs[] = {kEncodeLog, kDecodeLog};
    for (int i = 0; i < 2; ++i) {
      const platform::ScriptLaunch& launch = host.launches[static_cast<std::size_t>(i)];
      EXPECT_EQ(launch.interpreter, "/bin/sh");
      EXPECT_EQ(launch.script, tool + "/" + scripts[i]);
      EXPECT_EQ(launch.workingDir, tool);
      EXPECT_EQ(launch.minimized, c.minimized) << c.loadMode;
      EXPECT_EQ(launch.logPath, tool + "/" + logs[i]);
      EXPECT_EQ(ReadBytes(launch.script).rfind("#!/bin/sh\n", 0), 0u);
    }
  }
}

TEST_F(JobsTest, ANewJobReplacesTheScriptInsteadOfRewritingIt) {
  ASSERT_EQ(Encode(Encoding(), host).outcome, Outcome::Started);
  const std::string script = tool + "/" + kEncodeScript;
  const std::string first = ReadBytes(script);
  // What an interpreter still running the first script holds open.
  const int running = open(script.c_str(), O_RDONLY);
  ASSERT_GE(running, 0);

  EncodeRequest next = Encoding();
  next.files = {{"Other.wav", ""}};
  ASSERT_EQ(Encode(next, host).outcome, Outcome::Started);

  std::string seen(first.size() + 100, '\0');
  const ssize_t n = pread(running, seen.data(), seen.size(), 0);
  close(running);
  seen.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(seen, first);
  EXPECT_NE(ReadBytes(script).find("Other.mp3"), std::string::npos);
}

TEST_F(JobsTest, AScriptThatCannotBeWrittenOrStartedIsSaid) {
  chmod(tool.c_str(), 0555);
  const Result unwritten = Encode(Encoding(), host);
  chmod(tool.c_str(), 0755);
  EXPECT_EQ(unwritten.outcome, Outcome::Failed);
  EXPECT_NE(unwritten.text.find(tool + "/" + kEncodeScript), std::string::npos) << unwritten.text;
  EXPECT_TRUE(host.launches.empty());

  host.started = false;
  const Result unstarted = Decode(Decoding(), host);
  EXPECT_EQ(unstarted.outcome, Outcome::Failed);
  EXPECT_NE(unstarted.text.find("could not be started"), std::string::npos) << unstarted.text;
}

TEST_F(JobsTest, ANameTheScriptCannotCarryIsRefusedBeforeAnythingIsWritten) {
  EncodeRequest encode = Encoding();
  encode.files = {{"Song.wav", ""}, {std::string("bad\0.wav", 8), ""}};
  const Result result = Encode(encode, host);
  EXPECT_EQ(result.outcome, Outcome::Refused);
  EXPECT_NE(result.text, "");
  EXPECT_TRUE(host.launches.empty());
  EXPECT_FALSE(Written(kEncodeScript));
}

}  // namespace
}  // namespace zopra::jobs
