/*
 * Keeps the jobs' files in one state folder, which OpenStateFolder opens and checks before handing
 * it out. The functions that create, append, remove, alias and list take that StateFolder and look
 * names up through its descriptor, not its path. Locks on open files show whether a job is alive:
 * SweepWorkFolders reads the job's id from a work folder's record and asks LockHeld about that
 * job's status file.
 */
#include "platform/JobFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ConfigFolder.h"
#include "platform/Files.h"
#include "platform/WorkFolders.h"

namespace zopra::platform::jobfiles {
namespace {

template <typename Visit>
void EachEntry(int folder, Visit visit) {
  // Opening "." anew gives the walk a read position of its own, so each one starts at the first
  // entry. closedir closes this descriptor and leaves the caller's open.
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) visit(dirfd(dir), entry->d_name);
  closedir(dir);
}

std::string Refusal(const std::string& path, const std::string& why) {
  return "The folder\n" + path + "\nwhere Zopra keeps the scripts, logs and status of its jobs " +
         why;
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, moving an Fd onto itself would close the descriptor and keep its number.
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

std::string StateFolderPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  return files::Join(
      config::XdgFolder(state != nullptr ? state : "", files::HomeFolder(), ".local/state"),
      "zopra");
}

std::optional<StateFolder> OpenStateFolder(std::string& error) {
  const std::string path = StateFolderPath();
  // Each missing folder on the way is made private, as the base folder for
  // state should be.
  files::MakeFolders(path, 0700);
  Fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    error = Refusal(path, std::string("cannot be opened: ") + std::strerror(errno) + ".");
    return std::nullopt;
  }
  struct stat st {};
  // Asked of the open descriptor, so the answer holds for the folder later calls use, even if the
  // path comes to name another.
  if (fstat(fd.Get(), &st) != 0 || st.st_uid != geteuid()) {
    error = Refusal(path, "belongs to another account. Jobs run only from a folder of your own.");
    return std::nullopt;
  }
  // Mode 0775 is refused for its group write bit; 0755 passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = Refusal(path,
                    "can be written to by other accounts, which could change a job before it "
                    "runs. Make it yours alone (chmod go-w) and try again.");
    return std::nullopt;
  }
  return StateFolder{path, std::move(fd)};
}

Fd CreateNew(const StateFolder& folder, const std::string& name) {
  return Fd(openat(folder.fd.Get(), name.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

Fd OpenAppend(const StateFolder& folder, const std::string& name) {
  // Non-blocking, so that a FIFO in the file's place is refused instead of
  // waited on.
  Fd fd(openat(folder.fd.Get(), name.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  struct stat st {};
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  // F_SETFL replaces the status flags: this drops O_NONBLOCK, and O_APPEND must be named again to
  // stay in force.
  fcntl(fd.Get(), F_SETFL, O_WRONLY | O_APPEND);
  return fd;
}

bool Remove(const StateFolder& folder, const std::string& name) {
  return unlinkat(folder.fd.Get(), name.c_str(), 0) == 0;
}

bool Alias(const StateFolder& folder, const std::string& name, const std::string& alias) {
  const int dir = folder.fd.Get();
  const std::string temporary = "." + alias + ".new";
  // A temporary name left by an interrupted call would make linkat fail.
  unlinkat(dir, temporary.c_str(), 0);
  if (linkat(dir, name.c_str(), dir, temporary.c_str(), 0) != 0) {
    // A file system without hard links gets a copy.
    Fd from(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    Fd to = CreateNew(folder, temporary);
    if (!from || !to) return false;
    char buffer[65536];
    for (ssize_t n; (n = read(from.Get(), buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || !files::WriteAll(to.Get(), {buffer, static_cast<std::size_t>(n)})) {
        // The half-made copy goes, and |alias| still names its older file.
        unlinkat(dir, temporary.c_str(), 0);
        return false;
      }
    }
  }
  if (renameat(dir, temporary.c_str(), dir, alias.c_str()) == 0) return true;
  unlinkat(dir, temporary.c_str(), 0);
  return false;
}

std::vector<std::string> Names(const StateFolder& folder, std::string_view suffix) {
  std::vector<std::string> names;
  EachEntry(folder.fd.Get(), [&](int, const char* entry) {
    const std::string_view name(entry);
    // Strictly longer, so a file named just ".status" is not listed for that suffix.
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      names.emplace_back(name);
    }
  });
  return names;
}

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
  // A shared lock is refused while another open file holds an exclusive one, but two such probes
  // do not block each other.
  if (Lock(fd.Get(), false, false)) return false;  // closing the descriptor lets it go
  return errno == EWOULDBLOCK;
}

// SweepWorkFolders takes this text apart again, so its mark must match the prefix here.
std::string WorkFolderRecord(std::string_view job) { return "job " + std::string(job); }

void SweepWorkFolders(const std::string& destination, const StateFolder& state) {
  const Fd folder(open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  const auto ours = [](std::string_view name) {
    return name.size() == kWorkFolderPrefix.size() + 6 && name.starts_with(kWorkFolderPrefix);
  };
  const auto dead = [&state](std::string_view record) {
    constexpr std::string_view mark = "job ";
    if (!record.starts_with(mark)) return false;
    // The id becomes part of a path below, so its form is checked first: "enc-12-3" passes, while
    // "enc-../x" fails on the dot and is not called dead.
    const std::string job(record.substr(mark.size()));
    // A job's id: its kind, then digits and dashes.
    if (!(job.starts_with("enc-") || job.starts_with("dec-")) ||
        job.find_first_not_of("0123456789-", 4) != std::string::npos) {
      return false;
    }
    // A status file that cannot be opened counts as unlocked and its job as dead, so a job needs
    // its locked status file before its work folder carries the record.
    return !LockHeld(state.path + "/" + job + ".status").value_or(false);
  };
  workfolders::Sweep(folder.Get(), ours, dead);
}

}  // namespace zopra::platform::jobfiles
