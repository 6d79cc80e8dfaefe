/*
 * Checks how the drive list is drawn from a mount table and how a path is matched to the drive
 * that holds it. Fixed tables and drive lists pin down the filtering and the matching, while the
 * tests on the machine's own mounts compare results rather than expect particular drives beyond
 * the root. In the last test the lookup over a fully read list serves as the reference for the one
 * that tries to do without the table.
 */
#include "platform/Drives.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Files.h"

namespace zopra::platform::drives {
namespace {

TEST(Drives, ListHoldsHomeRootAndRealVolumesOnly) {
  const std::vector<Mount> mounts = {
      {"/", "ext4", "/dev/sda1"},           {"/proc", "proc", "proc"},
      {"/sys/fs/cgroup", "cgroup2", "cgroup"}, {"/dev/shm", "tmpfs", "tmpfs"},
      {"/boot/efi", "vfat", "/dev/sda2"},   {"/tmp", "tmpfs", "tmpfs"},
      {"/", "overlay", "overlay"},          {"/snap/core/1", "squashfs", "/dev/loop0"},
  };
  // Home comes first though no mount has that point, and the second "/" row adds no second entry.
  // /boot/efi is left out even though it sits on a disk partition.
  EXPECT_EQ(List(mounts, "/root"), (std::vector<std::string>{"/root", "/"}));
  EXPECT_EQ(List(mounts, "/"), (std::vector<std::string>{"/"}));
}

TEST(Drives, ThisMachinesMountsIncludeTheRoot) {
  const auto mounts = ReadMounts();
  EXPECT_TRUE(std::any_of(mounts.begin(), mounts.end(), [](const Mount& m) {
    return m.point == "/" && !m.type.empty() && !m.source.empty();
  }));
}

TEST(Drives, DriveOfAPathIsTheLongestListedFolderHoldingIt) {
  const std::vector<std::string> drives = {"/home/ann", "/", "/media/ann/USB", "/media/ann/USB2"};
  const struct {
    const char* path;
    const char* drive;
  } cases[] = {
      {"/home/ann/Music", "/home/ann"}, {"/home/ann", "/home/ann"}, {"/home/anna", "/"},
      {"/media/ann/USB2/x", "/media/ann/USB2"}, {"/media/ann/USB", "/media/ann/USB"},
      {"/etc", "/"},  {"relative", ""}, {"", ""},
  };
  // A match has to end at a separator: "/home/anna" begins with the text "/home/ann" but falls to
  // "/".
  for (const auto& c : cases) EXPECT_EQ(DriveOf(drives, c.path), c.drive) << c.path;
  FixedVolumes volumes(drives);
  EXPECT_EQ(CurrentFolderOf(volumes, "/home/ann", "/home/ann/Music"), "/home/ann/Music");
  EXPECT_EQ(CurrentFolderOf(volumes, "/media/ann/USB", "/home/ann/Music"), "/media/ann/USB");
}

// Finding a drive without the mount table must give what the table gives:
// paths on and under every listed drive and under mounts that are not drives.
TEST(Drives, SystemDriveOfAgreesWithTheListWithoutReadingItWhereItNeedNot) {
  const std::string home = files::HomeFolder();
  std::vector<std::string> paths = {"/", "/proc/self", "/sys/fs", "/dev/shm/x", "/tmp/none/x",
                                    home, home + "/", home + "/Music/none", home + "/../x",
                                    "//x", "relative", "", files::CurrentFolder()};
  for (const auto& drive : List()) {
    paths.push_back(drive);
    paths.push_back(drive + "/sub/folder");
  }
  SystemVolumes reference;
  const auto& entries = reference.Entries();
  for (const auto& path : paths) {
    // A new object for each path, because one that had already read the table would no longer
    // exercise the lookup without it.
    SystemVolumes volumes;
    EXPECT_EQ(volumes.DriveOf(path), DriveOf(entries, path)) << path;
  }

  SystemVolumes volumes;
  EXPECT_EQ(volumes.DriveOf("/"), "/");
  EXPECT_FALSE(volumes.TableRead());
  volumes.DriveOf("/proc/self");  // a mount point, so it takes the table
  EXPECT_TRUE(volumes.TableRead());
}

}  // namespace
}  // namespace zopra::platform::drives
