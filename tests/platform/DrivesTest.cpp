#include "platform/Drives.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zopra::platform::drives {
namespace {

TEST(Drives, ListHoldsHomeRootAndRealVolumesOnly) {
  const std::vector<Mount> mounts = {
      {"/", "ext4", "/dev/sda1"},           {"/proc", "proc", "proc"},
      {"/sys/fs/cgroup", "cgroup2", "cgroup"}, {"/dev/shm", "tmpfs", "tmpfs"},
      {"/boot/efi", "vfat", "/dev/sda2"},   {"/tmp", "tmpfs", "tmpfs"},
      {"/", "overlay", "overlay"},          {"/snap/core/1", "squashfs", "/dev/loop0"},
  };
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
  for (const auto& c : cases) EXPECT_EQ(DriveOf(drives, c.path), c.drive) << c.path;
  EXPECT_EQ(CurrentFolderOf(drives, "/home/ann", "/home/ann/Music"), "/home/ann/Music");
  EXPECT_EQ(CurrentFolderOf(drives, "/media/ann/USB", "/home/ann/Music"), "/media/ann/USB");
}

}  // namespace
}  // namespace zopra::platform::drives
