/*
 * Turns the kernel's mount table into a short list of folders that stand for volumes, and finds
 * which of them holds a path. ReadMounts parses the table, List filters and orders it, and DriveOf
 * picks the longest entry that holds the path. SystemVolumes keeps the list once it is built;
 * until then it tries to answer DriveOf by testing the path's own folders, and falls back to the
 * table when that can't settle it.
 */
#include "platform/Drives.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>

#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::platform::drives {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as octal.
std::string Unescape(const std::string& field) {
  // "My\040Disk" becomes "My Disk", as octal 040 is 32, a blank. A backslash without three octal
  // digits after it stays as it is.
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() + 1) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                             [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool UnderSystemFolder(const std::string& point) {
  static const char* const kSystem[] = {"/proc", "/sys", "/dev", "/run", "/boot", "/snap",
                                        "/var/lib", "/tmp", "/etc", "/usr", "/efi"};
  // Must come before the loop, where "/run" would claim these mounts too.
  if (point.rfind("/run/media/", 0) == 0) return false;
  for (const char* folder : kSystem) {
    const std::string f = folder;
    // The added slash keeps "/devices" from counting as a folder under "/dev".
    if (point == f || point.rfind(f + "/", 0) == 0) return true;
  }
  return false;
}

bool RealVolume(const Mount& mount) {
  static const std::set<std::string> kNetwork = {"nfs", "nfs4", "cifs", "smb3", "smbfs",
                                                 "fuse.sshfs", "9p", "virtiofs"};
  // Network mounts are known by type, since their source is not a device under /dev.
  if (kNetwork.count(mount.type) != 0) return true;
  return mount.source.rfind("/dev/", 0) == 0 && mount.type != "squashfs";
}

}  // namespace

std::vector<Mount> ReadMounts() {
  std::vector<Mount> mounts;
  const auto table = files::ReadFile("/proc/self/mountinfo");
  if (!table) return mounts;
  for (std::string_view rest(*table); !rest.empty();) {
    std::string_view line = text::TakeUntil(rest, '\n');
    // id parent major:minor root point options [optional...] - type source super
    std::vector<std::string_view> fields;
    while (!line.empty()) {
      if (const auto field = text::TakeUntil(line, ' '); !field.empty()) fields.push_back(field);
    }
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    // The number of optional fields varies, so type and source are found from the dash. In "36 35
    // 98:0 / /mnt/usb rw master:1 - ext4 /dev/sdb1 rw" field 4 is the mount point, and the dash
    // must have at least two fields after it.
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3) continue;
    mounts.push_back(Mount{Unescape(std::string(fields[4])), std::string(*(dash + 1)),
                           Unescape(std::string(*(dash + 2)))});
  }
  return mounts;
}

std::vector<std::string> List(const std::vector<Mount>& mounts, const std::string& home) {
  std::vector<std::string> volumes;
  for (const auto& mount : mounts) {
    // Home and "/" are put in by hand below, so they are skipped here to be listed once.
    if (mount.point == "/" || mount.point == home || !RealVolume(mount)) continue;
    if (UnderSystemFolder(mount.point) || !files::IsFolder(mount.point)) continue;
    if (std::find(volumes.begin(), volumes.end(), mount.point) == volumes.end()) {
      volumes.push_back(mount.point);
    }
  }
  std::sort(volumes.begin(), volumes.end(), files::NameLess);
  std::vector<std::string> drives;
  if (home != "/") drives.push_back(home);
  drives.push_back("/");
  drives.insert(drives.end(), volumes.begin(), volumes.end());
  return drives;
}

std::vector<std::string> List() { return List(ReadMounts(), files::HomeFolder()); }

std::string DriveOf(const std::vector<std::string>& drives, const std::string& path) {
  const std::string* best = nullptr;
  for (const auto& drive : drives) {
    // The character after the drive's name must be a separator: "/mnt/usb" does not hold
    // "/mnt/usb2/a", whose character 8 is '2', so that path falls to "/".
    const bool holds =
        drive == "/" ? !path.empty() && path[0] == '/'
                     : path == drive || (path.size() > drive.size() &&
                                         path.compare(0, drive.size(), drive) == 0 &&
                                         path[drive.size()] == files::kSeparator);
    if (holds && (best == nullptr || drive.size() > best->size())) best = &drive;
  }
  return best != nullptr ? *best : std::string();
}

namespace {

// Unknown means the system could not tell; SystemVolumes::DriveOf then reads the table, as it does
// for Yes.
enum class MountRoot { No, Yes, Unknown };

MountRoot IsMountRoot(const std::string& folder) {
  struct statx info {};
  if (statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &info) != 0) {
    // Nothing there cannot be a listed volume, which must be a folder.
    return errno == ENOENT || errno == ENOTDIR ? MountRoot::No : MountRoot::Unknown;
  }
  // Without this mask bit the attribute is not reported, and a clear bit would say nothing.
  if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) return MountRoot::Unknown;
  return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 ? MountRoot::Yes : MountRoot::No;
}

}  // namespace

const std::string& SystemVolumes::Home() {
  if (home_.empty()) home_ = files::HomeFolder();
  return home_;
}

// Read once and kept, so this object does not see later mounts.
const std::vector<std::string>& SystemVolumes::Entries() {
  if (!entries_) entries_ = List(ReadMounts(), Home());
  return *entries_;
}

std::string SystemVolumes::DriveOf(const std::string& path) {
  const std::string& home = Home();
  if (entries_ || path.empty() || path[0] != files::kSeparator || home[0] != files::kSeparator) {
    return drives::DriveOf(Entries(), path);
  }
  // The path and the folders holding it, longest first. A listed volume is a
  // mount point, so if none of them is one the answer is the home folder when
  // it holds the path, else the root. Any mount point on the way (listed or
  // not, or hiding one that is) needs the table.
  for (std::size_t end = path.size(); end > 1;) {
    const std::string folder = path.substr(0, end);
    // Tested before the mount check, so a home folder that is itself a mount point needs no table.
    // With home "/home/u", the path "/home/u/docs/a" is tested as itself, then as "/home/u/docs",
    // and ends here.
    if (folder == home) return home;
    if (IsMountRoot(folder) != MountRoot::No) return drives::DriveOf(Entries(), path);
    // The path starts with a separator, so one is always found and |end| shrinks each time; from
    // "/home" it becomes 0 and the loop stops.
    end = path.rfind(files::kSeparator, end - 1);
  }
  return "/";
}

std::string CurrentFolderOf(Volumes& volumes, const std::string& drive,
                            const std::string& workingFolder) {
  // Compares strings, so |drive| must be spelled just as the volumes list it.
  return volumes.DriveOf(workingFolder) == drive ? workingFolder : drive;
}

}  // namespace zopra::platform::drives
