#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace zopra::platform::files {
namespace {

bool Hidden(const char* name) { return name[0] == '.'; }

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Reads |folder| and keeps the names |keep| accepts. d_type spares a stat per
// entry on the file systems that fill it in.
template <typename Keep>
std::optional<std::vector<std::string>> ReadFolder(const std::string& folder, Keep keep) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  const int fd = dirfd(dir.get());
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    if (Hidden(entry->d_name)) continue;
    unsigned char type = entry->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(fd, entry->d_name, &st, 0) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (keep(entry->d_name, type)) names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsOrdinaryFile(const std::string& path) {
  const auto slash = path.rfind(kSeparator);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || Hidden(name.c_str())) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanOpenFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool IsWritable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0 &&
         access(path.c_str(), W_OK) == 0;
}

bool NameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = Fold(a[i]);
    const char y = Fold(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::optional<std::vector<std::string>> MatchingFiles(const std::string& folder,
                                                      const std::string& pattern) {
  return ReadFolder(folder, [&](const char* name, unsigned char type) {
    return type == DT_REG && fnmatch(pattern.c_str(), name, FNM_CASEFOLD | FNM_PERIOD) == 0;
  });
}

std::optional<std::vector<std::string>> Subfolders(const std::string& folder) {
  return ReadFolder(folder, [](const char*, unsigned char type) { return type == DT_DIR; });
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == kSeparator) return folder + name;
  return folder + kSeparator + name;
}

std::string TrimSeparator(std::string path) {
  while (path.size() > 1 && path.back() == kSeparator) path.pop_back();
  return path;
}

std::string Parent(const std::string& folder) {
  const auto slash = folder.rfind(kSeparator);
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

std::string ProgramFolder() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return CurrentFolder() == "/" ? "/" : CurrentFolder() + "/";
  buffer.resize(static_cast<std::size_t>(n));
  return buffer.substr(0, buffer.rfind(kSeparator) + 1);
}

std::string CurrentFolder() {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return TrimSeparator(home);
  }
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return TrimSeparator(pw->pw_dir);
  }
  return "/";
}

std::optional<std::string> ReadFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string contents;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    contents.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return contents;
}

std::optional<FilePart> ReadPart(const std::string& path, std::uint64_t offset,
                                 std::size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  FilePart part;
  part.size = static_cast<std::uint64_t>(st.st_size);
  if (offset < part.size) {
    part.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, part.size - offset)));
  }
  std::size_t got = 0;
  while (got < part.bytes.size()) {
    const ssize_t n = pread(fd, part.bytes.data() + got, part.bytes.size() - got,
                            static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  part.bytes.resize(got);
  return part;
}

bool ReplaceFile(const std::string& path, const std::string& contents, int mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    // A file the user made read-only stays as it is, as it would for an
    // in-place write.
    if (!IsWritable(path)) return false;
    mode = static_cast<int>(st.st_mode & 07777);
  }
  const auto slash = path.rfind(kSeparator);
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!IsWritable(folder)) return false;
  std::string temp = folder + "." + name + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
  for (std::size_t done = 0; ok && done < contents.size();) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // No fsync: the rename alone keeps readers from ever seeing a part, which is
  // what a killed writer needs; a disk flush per write would be most of a
  // tag-mode run's time.
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

namespace {

// Temporary files of writers that were killed before their rename. Called
// with the folder locked, so no live writer's file is among them.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  const std::string prefix = "." + name + ".";
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view found(entry->d_name);
    if (found.size() == prefix.size() + 6 && found.substr(0, prefix.size()) == prefix) {
      unlinkat(dirfd(dir.get()), entry->d_name, 0);
    }
  }
}

}  // namespace

bool UpdateFile(const std::string& path,
                const std::function<std::string(std::string)>& change) {
  const auto slash = path.rfind(kSeparator);
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) return false;
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  bool ok = false;
  struct stat st {};
  const bool exists = lstat(path.c_str(), &st) == 0;
  if (!exists || S_ISREG(st.st_mode)) {
    std::optional<std::string> old = exists ? ReadFile(path) : std::string();
    if (old) {
      std::string updated = change(*old);
      // Each tag-mode run writes back what it read; leaving an unchanged file
      // alone saves a replacement per encoded file.
      if (exists && updated == *old) {
        ok = true;
      } else {
        RemoveLeftovers(folder, path.substr(slash == std::string::npos ? 0 : slash + 1));
        ok = ReplaceFile(path, updated);
      }
    }
  }
  close(lock);  // releases the lock
  return ok;
}

}  // namespace zopra::platform::files
