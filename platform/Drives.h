#pragma once

#include <optional>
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

// The drives of a system, found only as far as a caller needs them.
class Volumes {
 public:
  virtual ~Volumes() = default;
  // Every drive, in List() order.
  virtual const std::vector<std::string>& Entries() = 0;
  // DriveOf(Entries(), path).
  virtual std::string DriveOf(const std::string& path) { return drives::DriveOf(Entries(), path); }
};

// A list given up front.
class FixedVolumes : public Volumes {
 public:
  explicit FixedVolumes(std::vector<std::string> drives) : drives_(std::move(drives)) {}
  const std::vector<std::string>& Entries() override { return drives_; }

 private:
  std::vector<std::string> drives_;
};

// This system's drives. The kernel builds the mount table anew for every
// read, which every start in tag mode would pay, so it is read only when the
// list itself is wanted or when a folder on the way to a path is a mount
// point; the drive of a path below the home folder or on the root volume is
// found from the path's folders alone.
class SystemVolumes : public Volumes {
 public:
  const std::vector<std::string>& Entries() override;
  std::string DriveOf(const std::string& path) override;
  bool TableRead() const { return entries_.has_value(); }

 private:
  const std::string& Home();
  std::optional<std::vector<std::string>> entries_;
  std::string home_;
};

// The drive's "current folder": the process's working folder when it lies on
// that drive, otherwise the drive's own folder.
std::string CurrentFolderOf(Volumes& volumes, const std::string& drive,
                            const std::string& workingFolder);

}  // namespace zopra::platform::drives
