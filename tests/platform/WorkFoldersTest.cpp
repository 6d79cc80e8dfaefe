/*
 * Tests work folders on disk and the owner records that tie them to a process, using real
 * children, links and renames. A record made by ProcessRecord goes into a folder's owner file, and
 * Sweep uses it to remove folders whose process is gone. Parent folders are handed over as open
 * descriptors, which the tests must keep open during the call and close afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/WorkFolders.h"
#include "tests/support/TestSupport.h"

namespace zopra::platform {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::Tree;
using testing::WriteBytes;

// A process that has ended, as an owner record names it.
std::string DeadRecord() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  // Taken before waitpid: until it is reaped, the child keeps its process table entry and its pid
  // cannot be given to another process.
  const std::string record = workfolders::ProcessRecord(child);
  waitpid(child, nullptr, 0);
  return record;
}

TEST(WorkFolders, AProcessRecordTellsALiveProcessFromAGoneOrFakeOne) {
  EXPECT_TRUE(workfolders::ProcessLives(workfolders::ProcessRecord()));
  const std::string mine = workfolders::ProcessRecord();
  const std::string pid = mine.substr(0, mine.find(' '));
  // The second record has a live pid but a wrong number after it, so the pid alone does not prove
  // a match. The others lack a part or hold a pid that is malformed, negative or too large.
  for (const std::string& record : {DeadRecord(), pid + " 1", pid, std::string(""), pid + "x 5",
                                    std::string("-1 5"), std::string("99999999999 5")}) {
    EXPECT_FALSE(workfolders::ProcessLives(record)) << record;
  }
}

TEST(WorkFolders, NothingIsSweptWhereOtherAccountsCanRenameEntries) {
  for (const mode_t mode : {0777, 0775, 01777, 0755}) {
    TempFolder root;
    const std::string dest = root.Folder("dest");
    root.Folder("dest/.zopra-aaaaaa");
    WriteBytes(dest + "/.zopra-aaaaaa/owner", DeadRecord() + "\n");
    // Set with chmod because the umask does not alter the mode it is given.
    chmod(dest.c_str(), mode);
    const int fd = open(dest.c_str(), O_RDONLY | O_DIRECTORY);
    // The filter accepts every name and the recorded process is dead, so the folder's mode alone
    // decides.
    workfolders::Sweep(
        fd, [](std::string_view) { return true; }, workfolders::ProcessGone);
    close(fd);
    // Write permission for group or others lets them rename entries unless the sticky bit is set.
    // So the folder stays under 0777 and 0775 and is swept under 01777 and 0755.
    const bool shared = (mode & 022) != 0 && (mode & 01000) == 0;
    EXPECT_EQ(testing::fs::exists(dest + "/.zopra-aaaaaa"), shared) << std::oct << mode;
  }
}

TEST(WorkFolders, AFolderRenamedAwayMidRemovalGoesAndWhatTookItsNameStays) {
  TempFolder root;
  const std::string work = root.Folder("work/deep/er");
  WriteBytes(work + "/a", "A");
  // The link has to be removed as a link; following it would delete outside/keep.
  ASSERT_EQ(symlink(root.Folder("outside").c_str(), (root / "work/link").c_str()), 0);
  WriteBytes(root / "outside/keep", "KEEP");
  const int parent = open(root.Path().c_str(), O_RDONLY | O_DIRECTORY);
  const int opened = workfolders::OpenOwnFolder(parent, "work");
  ASSERT_GE(opened, 0);
  // Swapped after it was opened: the user's album now has the name.
  ASSERT_EQ(rename((root / "work").c_str(), (root / "away").c_str()), 0);
  WriteBytes(root.Folder("work") + "/take.wav", "RECORDING");

  // The descriptor still leads to the folder now called away, so its contents go, while the name
  // work leads to another folder and must be left alone.
  workfolders::RemoveOpened(parent, "work", opened);
  EXPECT_EQ(Tree(root / "away"), (std::map<std::string, std::string>{}));
  EXPECT_EQ(ReadBytes(root / "work/take.wav"), "RECORDING");
  EXPECT_EQ(ReadBytes(root / "outside/keep"), "KEEP");
  close(opened);

  // In its place, it goes whole.
  const int again = workfolders::OpenOwnFolder(parent, "away");
  workfolders::RemoveOpened(parent, "away", again);
  close(again);
  EXPECT_FALSE(testing::fs::exists(root / "away"));
  close(parent);
}

TEST(WorkFolders, AnOwnerRecordGoesOnlyIntoAnEmptyFolderOfTheUsers) {
  TempFolder root;
  const int empty = open(root.Folder("empty").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(workfolders::WriteOwner(empty, "job x"));
  EXPECT_EQ(ReadBytes(root / "empty/owner"), "job x\n");
  EXPECT_FALSE(workfolders::WriteOwner(empty, "job y"));  // no longer empty
  const int album = open(root.Folder("album").c_str(), O_RDONLY | O_DIRECTORY);
  WriteBytes(root / "album/take.wav", "RECORDING");
  EXPECT_FALSE(workfolders::WriteOwner(album, "job x"));
  // A refusal must not leave an owner file behind, as it would mark the album as a work folder.
  EXPECT_FALSE(testing::fs::exists(root / "album/owner"));
  close(empty);
  close(album);
}

}  // namespace
}  // namespace zopra::platform
