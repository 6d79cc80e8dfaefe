// The runtime that every job script carries, run by /bin/sh on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "jobs/JobStatus.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobs {
namespace {

using testing::Quote;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The failure record that the runtime writes for a file whose output ends
// with |output|.
std::string RuntimeReason(const std::string& output) {
  TempFolder folder;
  WriteBytes(folder / "1.log", output);
  const std::string script = "zopra_fd_status=5 zopra_index=7 zopra_temp=" + Quote(folder.Path()) +
                             " zopra_output=1\n. " + Quote(ZOPRA_SOURCE_DIR "/jobs/runtime.sh") +
                             "\nexec 5>" + Quote(folder / "status") +
                             "\nzopra_reason 'why: ' 'no output'\n";
  WriteBytes(folder / "run.sh", script);
  const std::string command = "/bin/sh " + Quote(folder / "run.sh");
  EXPECT_EQ(std::system(command.c_str()), 0);
  return ReadBytes(folder / "status");
}

// The two escapers, C++'s and the runtime's, over the same hostile reasons:
// what either writes reads back as one record with the reason's bytes.
TEST(Runtime, BothEscapersCarryEveryHostileReasonWhole) {
  const std::string longer(600, 'x');
  const struct {
    std::string output;  // what the tool wrote last
    std::string reason;  // what the runtime records of it
  } cases[] = {
      {"l3enc: 'a.wav' is empty\n", "why: l3enc: 'a.wav' is empty"},
      {"first line\nlast\tone\r\n", "why: last\tone"},
      {"back\\slash \\x41 \\n\n", "why: back\\slash \\x41 \\n"},
      {"\xff\xfe bytes \xe9 \xc3\x84\n", "why: \xff\xfe bytes \xe9 \xc3\x84"},
      {std::string("ctl\x01\x1b[31m\x7f\n", 11), std::string("why: ctl\x01\x1b[31m\x7f", 15)},
      {"ends without a line break", "why: ends without a line break"},
      {"said\n   \n\t\n", "why: said"},
      {"", "no output"},
      {longer + "\n", ("why: " + longer).substr(0, 512)},
  };
  for (const auto& c : cases) {
    const status::Reading reading = status::Parse(RuntimeReason(c.output));
    ASSERT_EQ(reading.records.size(), 1u) << c.reason;
    EXPECT_EQ(reading.records[0].keyword, "failed");
    EXPECT_EQ(reading.records[0].fields, (std::vector<std::string>{"7", c.reason}));
    const status::Reading ours = status::Parse(status::Line("failed", {"7", c.reason}));
    ASSERT_EQ(ours.records.size(), 1u) << c.reason;
    EXPECT_EQ(ours.records[0].fields, reading.records[0].fields);
  }
}

}  // namespace
}  // namespace zopra::jobs
