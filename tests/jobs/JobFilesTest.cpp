#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "jobs/JobFiles.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobs {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The sweep of job work folders: only an own folder with a record that names
// a dead job goes, whatever else looks like one.
TEST(JobFiles, OnlyAWorkFolderWhoseRecordNamesADeadJobIsSwept) {
  TempFolder root;
  const std::string dest = root.Folder("dest"), victim = root.Folder("victim");
  WriteBytes(victim + "/take.wav", "RECORDING");
  WriteBytes(victim + "/owner", "job enc-20260101-000000-1\n");
  std::string error;
  setenv("XDG_STATE_HOME", root.Folder("state").c_str(), 1);
  auto state = jobfiles::OpenStateFolder(error);
  ASSERT_TRUE(state) << error;
  // A live job holds its status file's lock.
  WriteBytes(state->path + "/enc-20260101-000000-2.status", "");
  const int live = open((state->path + "/enc-20260101-000000-2.status").c_str(), O_RDONLY);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  WriteBytes(state->path + "/enc-20260101-000000-3.status", "");

  const struct {
    const char* name;
    const char* record;  // nullptr: no owner record
    bool swept;
  } cases[] = {
      {".zopra-aaaaaa", "job enc-20260101-000000-1", false},  // another state folder's
      {".zopra-bbbbbb", "job enc-20260101-000000-3", true},   // no one holds it
      {".zopra-cccccc", "job enc-20260101-000000-2", false},  // the job runs
      {".zopra-backup", nullptr, false},                      // the user's own
      {".zopra-dddddd", "job ../../victim", false},
      {".zopra-eeeeee", "1 2", false},
      {".zopra-toolong", "job enc-20260101-000000-1", false},
  };
  for (const auto& c : cases) {
    root.Folder("dest/" + std::string(c.name));
    WriteBytes(dest + "/" + c.name + "/result.mp3", "MP3");
    if (c.record != nullptr)
      WriteBytes(dest + "/" + c.name + "/owner", std::string(c.record) + "\n");
  }
  // A link named as a work folder, and a folder whose record is a link.
  ASSERT_EQ(symlink(victim.c_str(), (dest + "/.zopra-ffffff").c_str()), 0);
  root.Folder("dest/.zopra-gggggg");
  ASSERT_EQ(symlink((victim + "/owner").c_str(), (dest + "/.zopra-gggggg/owner").c_str()), 0);

  // Another account's folder with a dead job's record, where root can make one.
  const std::string others = root.Folder("dest/.zopra-hhhhhh");
  WriteBytes(others + "/owner", "job enc-20260101-000000-1\n");
  const bool root_user = geteuid() == 0;
  if (root_user) {
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  }

  jobfiles::SweepWorkFolders(dest, *state);
  EXPECT_EQ(testing::fs::exists(others), root_user);
  for (const auto& c : cases) {
    EXPECT_EQ(testing::fs::exists(dest + "/" + c.name), !c.swept) << c.name;
  }
  EXPECT_TRUE(testing::fs::is_symlink(dest + "/.zopra-ffffff"));
  EXPECT_TRUE(testing::fs::exists(dest + "/.zopra-gggggg/owner"));
  EXPECT_EQ(ReadBytes(victim + "/take.wav"), "RECORDING");
  close(live);
}

}  // namespace
}  // namespace zopra::jobs
