/*
 * Keeps descriptors in an owning wrapper and works on files by name relative to an open folder
 * descriptor, so the work stays in that folder even if its path is renamed meanwhile. OpenFolder
 * supplies such a descriptor for creating, appending, aliasing, removing and listing. Failures
 * come back as an empty Fd, false or nullopt. Locks are flock locks, which belong to the open file
 * and end when its last descriptor closes.
 */
#include "platform/Handles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"
#include "platform/WorkFolders.h"

namespace zopra::platform::handles {

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check, self-assignment would close the descriptor and then store its dead number
  // again.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int Fd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Fd OpenFolder(const std::string& path) {
  return Fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<Access> AccessOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return Access{st.st_uid == geteuid(), (st.st_mode & (S_IWGRP | S_IWOTH)) != 0};
}

Fd CreateNew(int folder, const std::string& name) {
  return Fd(openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

Fd OpenAppend(int folder, const std::string& name) {
  // Non-blocking, so that a FIFO in the file's place is refused instead of
  // waited on.
  Fd fd(openat(folder, name.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  struct stat st {};
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  // F_SETFL replaces the status flags, so leaving out O_NONBLOCK turns it off for later writes.
  fcntl(fd.Get(), F_SETFL, O_WRONLY | O_APPEND);
  return fd;
}

bool Remove(int folder, const std::string& name) { return unlinkat(folder, name.c_str(), 0) == 0; }

bool Alias(int folder, const std::string& name, const std::string& alias) {
  // The link or copy is built under a temporary name because linkat refuses an existing one; the
  // rename then puts it in place in one step, replacing an old alias.
  const std::string temporary = "." + alias + ".new";
  unlinkat(folder, temporary.c_str(), 0);
  if (linkat(folder, name.c_str(), folder, temporary.c_str(), 0) != 0) {
    // A file system without hard links gets a copy.
    Fd from(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    Fd to = CreateNew(folder, temporary);
    if (!from || !to) return false;
    char buffer[65536];
    for (ssize_t n; (n = read(from.Get(), buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || !files::WriteAll(to.Get(), {buffer, static_cast<std::size_t>(n)})) {
        unlinkat(folder, temporary.c_str(), 0);
        return false;
      }
    }
  }
  if (renameat(folder, temporary.c_str(), folder, alias.c_str()) == 0) return true;
  unlinkat(folder, temporary.c_str(), 0);
  return false;
}

std::vector<std::string> Names(int folder, std::string_view suffix) {
  std::vector<std::string> names = workfolders::Entries(folder);
  std::erase_if(names, [&](const std::string& name) {
    // With the suffix ".log", "a.log" stays and a bare ".log" is dropped.
    return name.size() <= suffix.size() || !name.ends_with(suffix);
  });
  return names;
}

// Opening through /proc gives a separate open file with its own offset and flags, which dup would
// share.
Fd Reopen(int fd) {
  return Fd(open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC));
}

bool AppendOnly(int fd) { return fcntl(fd, F_SETFL, O_APPEND) == 0; }

bool Lock(int fd, bool exclusive, bool wait) {
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  for (;;) {
    if (flock(fd, operation) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::optional<bool> LockHeld(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  // A shared probe succeeds beside other shared holders, so only an exclusive lock reports true.
  if (Lock(fd.Get(), false, false)) return false;  // closing the descriptor lets it go
  return errno == EWOULDBLOCK;
}

bool Pipe(Fd& read, Fd& write) {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read = Fd(ends[0]);
  write = Fd(ends[1]);
  return true;
}

}  // namespace zopra::platform::handles
