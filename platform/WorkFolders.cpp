/*
 * Marks work folders with the process that owns them and removes those whose owner is reported
 * dead. A record joins a process id with its start time from /proc; WriteOwner stores it as a line
 * of the owner file, and Sweep reads it back and leaves the verdict to its |dead| callback.
 * Folders are reached through open descriptors and names relative to them. RemoveOpened and Empty
 * call each other, one level of the tree each round.
 */
#include "platform/WorkFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace zopra::platform::workfolders {
namespace {

// Repeats because read may deliver less than asked or be interrupted by a signal. An error looks
// like the end of the file: the caller gets the count so far, possibly 0.
std::size_t ReadUpTo(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Everything below the open folder |fd|, each folder walked through its own
// descriptor.
void Empty(int fd) {
  for (const std::string& name : Entries(fd)) {
    // Each entry is first tried as a file. EISDIR and EPERM are the answers a folder gives; after
    // any other failure the entry stays.
    if (unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
    // EPERM can also come from a file that may not be deleted; O_DIRECTORY then makes this open
    // fail and the entry is skipped.
    const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    RemoveOpened(fd, name.c_str(), child);
    close(child);
  }
}

// Inode numbers repeat across file systems, so the device must match too.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  text.remove_prefix(begin);
  return text.substr(0, text.find_last_not_of(" \t") + 1);
}

// The first line of the owner record of the open folder |folder|, or "".
std::string ReadOwner(int folder) {
  // O_NONBLOCK keeps the open from waiting on a FIFO of this name; the file type is known only
  // afterwards.
  const int fd = openat(folder, kOwnerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string line;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
    char buffer[512];
    line.assign(buffer, ReadUpTo(fd, buffer, sizeof buffer));
    // The view points into |line| itself, so it is copied to a new string before |line| is
    // replaced.
    line = std::string(Trimmed(std::string_view(line).substr(0, line.find('\n'))));
  }
  close(fd);
  return line;
}

}  // namespace

std::vector<std::string> Entries(int fd) {
  std::vector<std::string> names;
  // A fresh open has its own read position, and closedir closes it while |fd| stays the caller's.
  const int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return names;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

std::string ProcessRecord(pid_t pid) {
  if (pid == 0) pid = getpid();
  const std::string id = std::to_string(pid);
  const int fd = open(("/proc/" + id + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  std::string_view line(buffer, ReadUpTo(fd, buffer, sizeof buffer));
  close(fd);
  line = line.substr(0, line.find('\n'));
  // The name in parentheses may hold blanks and parentheses of its own.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string_view::npos) return {};
  line.remove_prefix(name_end + 1);
  // The start time is the 20th field after the name.
  for (int field = 1;; ++field) {
    // After "42 (a) b) S 1 7" the rest is " S 1 7": field 1 is "S", field 2 is "1".
    const std::size_t begin = line.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    line.remove_prefix(begin);
    const std::size_t end = line.find(' ');
    if (field == 20) return id + " " + std::string(line.substr(0, end));
    if (end == std::string_view::npos) return {};
    line.remove_prefix(end);
  }
}

namespace {

// The process id of a record of the form "PID START", both parts digits; 0
// for any other text.
pid_t RecordedProcess(std::string_view record) {
  // "42 7000" gives 42. An empty part or a second blank gives 0, and the limit of eight digits
  // keeps the number within pid_t.
  const std::size_t blank = record.find(' ');
  if (blank == 0 || blank == std::string_view::npos || blank + 1 == record.size()) return 0;
  const auto digits = [](std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(record.substr(0, blank)) || !digits(record.substr(blank + 1)) || blank > 8) return 0;
  return static_cast<pid_t>(std::stol(std::string(record.substr(0, blank))));
}

}  // namespace

bool ProcessLives(std::string_view record) {
  record = Trimmed(record);
  const pid_t pid = RecordedProcess(record);
  return pid > 0 && ProcessRecord(pid) == record;
}

// Not the opposite of ProcessLives: text that is no record is false in both. A reused id has
// another start time, so its old record counts as gone.
bool ProcessGone(std::string_view record) {
  record = Trimmed(record);
  const pid_t pid = RecordedProcess(record);
  return pid > 0 && ProcessRecord(pid) != record;
}

// Mode 0755 passes, 0775 does not, 01777 does.
bool Sweepable(int folder) {
  struct stat st {};
  if (fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

bool WriteOwner(int folder, std::string_view record) {
  struct stat st {};
  if (fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      !Entries(folder).empty()) {
    return false;
  }
  // O_EXCL makes this fail if the file has appeared since the check above.
  const int fd =
      openat(folder, kOwnerFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string line(record);
  line += '\n';
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  // A short write counts as a failure, and the cut record is taken away again.
  if (!written) unlinkat(folder, kOwnerFile, 0);
  return written;
}

// The caller closes the descriptor. Ownership is checked on the opened folder, not on the name.
int OpenOwnFolder(int parent, const char* name) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

void Sweep(int parent, const std::function<bool(std::string_view name)>& match,
           const std::function<bool(std::string_view record)>& dead) {
  if (!Sweepable(parent)) return;
  for (const std::string& name : Entries(parent)) {
    if (!match(name)) continue;
    const int fd = OpenOwnFolder(parent, name.c_str());
    if (fd < 0) continue;
    const std::string owner = ReadOwner(fd);
    if (!owner.empty() && dead(owner)) RemoveOpened(parent, name.c_str(), fd);
    close(fd);
  }
}

void RemoveOpened(int parent, const char* name, int folder) {
  // Contents go first because AT_REMOVEDIR takes only an empty folder; if something could not be
  // removed, the folder stays. |folder| is left open for the caller.
  Empty(folder);
  struct stat opened {
  }, named{};
  if (fstat(folder, &opened) == 0 && fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(opened, named)) {
    unlinkat(parent, name, AT_REMOVEDIR);
  }
}

}  // namespace zopra::platform::workfolders
