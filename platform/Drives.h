#pragma once

#include <string>
#include <vector>

// Linux has no drive letters. A "drive" is a folder standing for a volume:
// the user's home folder, "/" and each mounted real volume.
namespace zopra::platform::drives {

struct Mount {
  std::string point;
  std::string type;
  std::string source;
};

// The mounts listed in /proc/self/mountinfo.
std::vector<Mount> ReadMounts();
// Home first, then "/", then the real volumes in name order.
std::vector<std::string> List(const std::vector<Mount>& mounts, const std::string& home);
std::vector<std::string> List();

// The listed drive with the longest match holding |path|; "" when none does.
std::string DriveOf(const std::vector<std::string>& drives, const std::string& path);
// The drive's "current folder": the process's working folder when it lies on
// that drive, otherwise the drive's own folder.
std::string CurrentFolderOf(const std::vector<std::string>& drives, const std::string& drive,
                            const std::string& workingFolder);

}  // namespace zopra::platform::drives
