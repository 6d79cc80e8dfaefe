#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/Process.h"

namespace zopra::platform::files {
namespace {

bool Hidden(const char* name) { return name[0] == '.'; }

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

constexpr time_t kClockStep = 2;  // seconds; the coarsest file-system time stamps

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads |folder| and keeps the names |keep| accepts, in NameLess order;
// |subfolders|, when given, gets the subfolders' names in NameLess order too.
// d_type spares a stat per entry on the file systems that fill it in; a link
// counts as what it points to.
template <typename Keep>
std::optional<NameList> ReadFolder(const std::string& folder, Keep keep,
                                   SeenFolders* subfolders = nullptr) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  const int fd = dirfd(dir.get());
  NameList names, folders;
  while (const dirent* entry = readdir(dir.get())) {
    if (Hidden(entry->d_name)) continue;
    unsigned char type = entry->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(fd, entry->d_name, &st, 0) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (keep(std::string_view(entry->d_name), type)) names.Add(entry->d_name);
    if (subfolders != nullptr && type == DT_DIR) folders.Add(entry->d_name);
  }
  names.Sort();
  if (subfolders != nullptr) {
    folders.Sort();
    for (const std::string_view name : folders) subfolders->names.emplace_back(name);
  }
  return names;
}

// MatchingFiles for |keep|; |seen| gets the subfolders when they can be
// trusted later.
template <typename Keep>
std::optional<NameList> ReadFiles(const std::string& folder, Keep keep, SeenFolders* seen) {
  if (seen == nullptr) return ReadFolder(folder, keep);
  *seen = {};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return std::nullopt;
  // A change within a clock step of the read could leave the folder's time
  // as it was.
  if (st.st_mtim.tv_sec >= now.tv_sec - kClockStep) return ReadFolder(folder, keep);
  SeenFolders entry;
  auto names = ReadFolder(folder, keep, &entry);
  if (names) {
    entry.folder = folder;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.modified = st.st_mtim;
    *seen = std::move(entry);
  }
  return names;
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::uint64_t Load8(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Fold() on eight bytes at once: 0x20 added to each byte from 'A' to 'Z'.
std::uint64_t Fold8(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t low = word & ~kHigh;
  const std::uint64_t fromA = low + (0x80 - 'A') * kOnes;      // high bit: byte >= 'A'
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;  // high bit: byte > 'Z'
  const std::uint64_t upper = (fromA ^ pastZ) & ~word & kHigh;
  return word | (upper >> 2);
}

// A pattern "*" + text without wildcards, such as "*.wav": the names that end
// in the text regardless of ASCII case. Anything else goes to fnmatch.
std::optional<std::string> PlainSuffix(std::string_view pattern) {
  if (pattern.size() < 2 || pattern[0] != '*') return std::nullopt;
  std::string suffix;
  for (const char c : pattern.substr(1)) {
    if (c == '*' || c == '?' || c == '[' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
      return std::nullopt;
    }
    suffix += Fold(c);
  }
  return suffix;
}

bool EndsWithFolded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  name.remove_prefix(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (Fold(name[i]) != suffix[i]) return false;
  }
  return true;
}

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

bool MakeFolders(const std::string& folder, mode_t mode) {
  if (IsFolder(folder)) return true;
  const std::string parent = Parent(folder);
  if (parent != folder && !MakeFolders(parent, mode)) return false;
  return mkdir(folder.c_str(), mode) == 0 || (errno == EEXIST && IsFolder(folder));
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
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

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool CanWriteIn(const std::string& folder) {
  return IsFolder(folder) && access(folder.c_str(), W_OK | X_OK) == 0;
}

namespace {

// The order of |a| and |b| with ASCII letters folded, a shorter name before
// a longer one it starts: negative, 0 or positive.
int FoldedOrder(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  // Sorting a big folder compares most names over a long common start.
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t x = Fold8(Load8(a.data() + i));
      const std::uint64_t y = Fold8(Load8(b.data() + i));
      if (x != y) {
        // The first differing byte decides, as it does below.
        const int shift = std::countr_zero(x ^ y) & ~7;
        return static_cast<int>((x >> shift) & 0xff) - static_cast<int>((y >> shift) & 0xff);
      }
    }
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Fold(a[i]));
    const auto y = static_cast<unsigned char>(Fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool NameLess(std::string_view a, std::string_view b) {
  const int order = FoldedOrder(a, b);
  return order != 0 ? order < 0 : a < b;
}

void NameList::Add(std::string_view name) {
  spans_.push_back(Span{pool_.size(), name.size()});
  pool_.append(name);
}

namespace {

struct Keyed {
  std::uint64_t key;
  std::uint32_t at;  // index into the spans
};

}  // namespace

// A radix sort on eight folded bytes at a time: each run of names that agree
// so far is ordered by its next eight bytes, so that most steps compare two
// numbers instead of two names. The names of a big folder often share long
// starts ("Track 0", "01 - Artist - ").
void NameList::Sort() {
  if (spans_.size() < 2) return;
  const auto name = [this](std::uint32_t at) {
    const Span span = spans_[at];
    return std::string_view(pool_.data() + span.offset, span.length);
  };
  std::vector<Keyed> keyed(spans_.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) keyed[i].at = static_cast<std::uint32_t>(i);

  struct Run {
    std::size_t begin, end, offset;
  };
  std::vector<Run> runs{{0, keyed.size(), 0}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    bool longer = false;  // some name goes on past these eight bytes
    for (std::size_t i = run.begin; i < run.end; ++i) {
      const std::string_view text = name(keyed[i].at);
      std::uint64_t key = 0;
      for (std::size_t j = run.offset; j < run.offset + 8; ++j) {
        // A name that ends sorts before any longer one; no name holds a NUL.
        key = key << 8 | (j < text.size() ? static_cast<unsigned char>(Fold(text[j])) : 0u);
      }
      keyed[i].key = key;
      longer = longer || text.size() > run.offset + 8;
    }
    const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(run.begin);
    const auto last = keyed.begin() + static_cast<std::ptrdiff_t>(run.end);
    std::sort(first, last, [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
    for (auto from = first; from != last;) {
      auto to = from + 1;
      while (to != last && to->key == from->key) ++to;
      if (to - from > 1) {
        const std::size_t begin = static_cast<std::size_t>(from - keyed.begin());
        const std::size_t end = static_cast<std::size_t>(to - keyed.begin());
        // The key's last byte is 0 when the names end within it; equal keys
        // then mean names that differ in case only, ordered by their bytes.
        if (longer && (from->key & 0xff) != 0) {
          runs.push_back(Run{begin, end, run.offset + 8});
        } else {
          std::sort(from, to,
                    [&](const Keyed& x, const Keyed& y) { return name(x.at) < name(y.at); });
        }
      }
      from = to;
    }
  }
  std::vector<Span> sorted;
  sorted.reserve(spans_.size());
  for (const Keyed& k : keyed) sorted.push_back(spans_[k.at]);
  spans_ = std::move(sorted);
}

std::optional<NameList> MatchingFiles(const std::string& folder, const std::string& pattern,
                                      SeenFolders* seen) {
  std::vector<std::string> patterns;
  for (std::size_t start = 0; start <= pattern.size();) {
    const std::size_t end = std::min(pattern.find(';', start), pattern.size());
    if (end > start) patterns.push_back(pattern.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> suffixes;
  for (const std::string& each : patterns) {
    const auto suffix = PlainSuffix(each);
    if (!suffix) break;
    suffixes.push_back(*suffix);
  }
  if (suffixes.size() == patterns.size() && !suffixes.empty()) {
    return ReadFiles(
        folder,
        [&](std::string_view name, unsigned char type) {
          if (type != DT_REG) return false;
          return std::any_of(suffixes.begin(), suffixes.end(), [name](const std::string& suffix) {
            return EndsWithFolded(name, suffix);
          });
        },
        seen);
  }
  // |name| comes straight from a dirent, so it ends in a NUL.
  return ReadFiles(
      folder,
      [&](std::string_view name, unsigned char type) {
        if (type != DT_REG) return false;
        return std::any_of(patterns.begin(), patterns.end(), [&name](const std::string& each) {
          return fnmatch(each.c_str(), name.data(), FNM_CASEFOLD | FNM_PERIOD) == 0;
        });
      },
      seen);
}

bool NameMatches(const std::string& name, const std::string& pattern) {
  if (name.empty() || name.front() == '.') return false;
  for (std::size_t start = 0; start <= pattern.size();) {
    const std::size_t end = std::min(pattern.find(';', start), pattern.size());
    const std::string each = pattern.substr(start, end - start);
    if (!each.empty() && fnmatch(each.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool SeenFolders::Current(const std::string& path) const {
  if (path != folder) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode &&
         SameTime(st.st_mtim, modified);
}

std::optional<std::vector<std::string>> Subfolders(const std::string& folder,
                                                   const SeenFolders* seen) {
  if (seen != nullptr && seen->Current(folder)) return seen->names;
  auto names =
      ReadFolder(folder, [](std::string_view, unsigned char type) { return type == DT_DIR; });
  if (!names) return std::nullopt;
  return std::vector<std::string>(names->begin(), names->end());
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == kSeparator) return folder + name;
  return folder + kSeparator + name;
}

std::string TrimSeparator(std::string path) {
  while (path.size() > 1 && path.back() == kSeparator) path.pop_back();
  return path;
}

std::string CleanPath(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == kSeparator;
  const auto joined = [absolute](const std::vector<std::string_view>& parts) {
    std::string text = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) text += kSeparator;
      text += parts[i];
    }
    return text;
  };
  std::vector<std::string_view> parts;
  std::string real;  // holds the parts taken from a link's target
  for (std::string_view rest(path); !rest.empty();) {
    const auto end = std::min(rest.find(kSeparator), rest.size());
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (!absolute) {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
    } else if (!parts.empty()) {
      const std::string folder = joined(parts);
      struct stat st {};
      char* resolved = nullptr;
      if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
          (resolved = realpath(folder.c_str(), nullptr)) != nullptr) {
        real = resolved;
        std::free(resolved);
        parts.clear();
        for (std::string_view left(real); !left.empty();) {
          const auto cut = std::min(left.find(kSeparator), left.size());
          if (cut > 0) parts.push_back(left.substr(0, cut));
          left.remove_prefix(std::min(cut + 1, left.size()));
        }
      }
      if (!parts.empty()) parts.pop_back();
    }
  }
  return joined(parts);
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

bool RenameOver(const std::string& from, const std::string& to) {
  struct stat st {};
  // rename(2) itself refuses to put a file in a folder's place.
  return lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         rename(from.c_str(), to.c_str()) == 0;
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
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, contents);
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

namespace {

// The file that |path| names once symbolic links are followed; the path
// itself when it is no link, even when nothing is there. Nullopt for a loop
// or a link that cannot be read.
std::optional<std::string> FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    if (target[0] != kSeparator) {
      const auto slash = path.rfind(kSeparator);
      target = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + target;
    }
    path = std::move(target);
  }
  return std::nullopt;
}

double MillisecondsSince(const timespec& start) {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) * 1e3 +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e6;
}

// Takes the exclusive lock on |fd|, trying for |waitMs|. A lock held that long
// is no update at work but a process that keeps it (any account that can
// read the folder can), so waiting longer would only hang this one. False
// when the time ran out; a file system without locks is written unlocked.
bool LockWithin(int fd, int waitMs) {
  timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  long pauseNs = 1'000'000;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    const double left = waitMs - MillisecondsSince(start);
    if (left <= 0) return false;
    const long pause = std::min(pauseNs, static_cast<long>(left * 1e6) + 1);
    const timespec sleep{0, pause};
    nanosleep(&sleep, nullptr);
    pauseNs = std::min(pauseNs * 2, 20'000'000L);
  }
}

std::string Duration(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
}

}  // namespace

bool UpdateFile(const std::string& path, const std::function<std::string(std::string)>& change,
                int lockWaitMs) {
  const std::optional<std::string> target = FollowLinks(path);
  if (!target) return false;
  const auto slash = target->rfind(kSeparator);
  const std::string folder = slash == std::string::npos ? "." : target->substr(0, slash + 1);
  const int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) return false;
  if (!LockWithin(lock, lockWaitMs)) {
    close(lock);
    process::WriteStandardError("zopra: " + path + " not written: another process has kept " +
                                folder + " locked for " + Duration(lockWaitMs) + "\n");
    return false;
  }
  bool ok = false;
  struct stat st {};
  const bool exists = lstat(target->c_str(), &st) == 0;
  if (!exists || S_ISREG(st.st_mode)) {
    std::optional<std::string> old = exists ? ReadFile(*target) : std::string();
    if (old) {
      std::string updated = change(*old);
      // Each tag-mode run writes back what it read; leaving an unchanged file
      // alone saves a replacement per encoded file.
      if (exists && updated == *old) {
        ok = true;
      } else {
        RemoveLeftovers(folder, target->substr(slash == std::string::npos ? 0 : slash + 1));
        ok = ReplaceFile(*target, updated);
      }
    }
  }
  close(lock);  // releases the lock
  return ok;
}

}  // namespace zopra::platform::files
