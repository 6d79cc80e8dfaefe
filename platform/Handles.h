#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files reached through an open folder, so that a name is looked up in the
// folder that was checked and no symbolic link is written through, and the
// locks on open files that tell running jobs from dead ones.
namespace zopra::platform::handles {

// An owned descriptor, closed with it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  int Release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// |path| opened as a folder; invalid when it cannot be, with errno saying why.
Fd OpenFolder(const std::string& path);

// Who may change the open file |fd|; nothing when it cannot be told.
struct Access {
  bool own = false;          // it is this user's
  bool othersWrite = false;  // its group or others may write to it
};
std::optional<Access> AccessOf(int fd);

// |name| in |folder|, made anew: invalid when something of that name exists.
Fd CreateNew(int folder, const std::string& name);
// |name| in |folder| opened for appending and made when missing; invalid
// when it is a link or not a regular file.
Fd OpenAppend(int folder, const std::string& name);
bool Remove(int folder, const std::string& name);
// |alias| becomes a second name of |name| (a hard link, or a copy where the
// file system has none), replacing what had that name in one step.
bool Alias(int folder, const std::string& name, const std::string& alias);
// The names in |folder| that end in |suffix|.
std::vector<std::string> Names(int folder, std::string_view suffix);
// A second descriptor of |fd|'s file, for reading it from its start.
Fd Reopen(int fd);
// Every write through |fd| (and the descriptors that share its open file)
// goes to the file's end, whole.
bool AppendOnly(int fd);

// flock(2) on an open file: every descriptor that shares the open file holds
// it, so a lock taken here and handed to a child is the child's.
bool Lock(int fd, bool exclusive, bool wait);
// Whether some process holds a lock on |path|; nullopt when it cannot be
// opened (missing, or a link).
std::optional<bool> LockHeld(const std::string& path);

// A pipe whose ends are closed in the programs this one starts, unless
// handed to them.
bool Pipe(Fd& read, Fd& write);

}  // namespace zopra::platform::handles
