// The one piece of the ID3 module that touches a file: placing the tags.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "id3/ID3.h"
#include "id3/ID3v2.h"
#include "id3/SystemCalls.h"
#include "platform/Text.h"
#include "platform/WorkFolders.h"

namespace zopra::id3 {

SystemCalls& Calls() {
  static SystemCalls calls{::write, ::pwrite, ::copy_file_range, ::ftruncate,
                           ::fsync, ::linkat, ::renameat};
  return calls;
}

namespace {

namespace workfolders = platform::workfolders;

// A failed call's error in plain words.
std::string Plain(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "it is a folder";
    case ENOTDIR:
      return "a part of its path is not a folder";
    case EROFS:
      return "it is on a read-only file system";
    case ETXTBSY:
      return "it is a program that is running";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "it would grow past the file size limit";
    case EIO:
      return "the disk could not be read or written";
    default: {
      std::string text = std::strerror(error);
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] += 'a' - 'A';
      return text;
    }
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAt(int fd, std::string_view bytes, off_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = Calls().pwrite(fd, bytes.data() + done, bytes.size() - done,
                                     offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAt(int fd, char* out, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// While it lives, a write past the file size limit (ulimit -f) fails with
// EFBIG instead of ending the process, so that a part written can be undone.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved_ = ::sigaction(SIGXFSZ, &ignore, &old_) == 0;
  }
  ~FileSizeSignalIgnored() {
    if (saved_) ::sigaction(SIGXFSZ, &old_, nullptr);
  }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction old_ {};
  bool saved_ = false;
};

// The ID3v1 change: 125 bytes over an existing block (124 when its genre
// cannot be written), or a new block appended.
struct Block {
  off_t offset;  // where the bytes go; the file's end for a new block
  std::string bytes;
  bool append;
  bool complete;
};

Block PlanBlock(const ID3Tag& tag, off_t length, bool replace) {
  if (!replace) return {length, TagBlock(tag), true, true};
  const auto genre = ReplacedGenreByte(tag.Genre);
  std::string bytes = TagTextBytes(tag);
  if (genre) bytes += static_cast<char>(*genre);
  return {length - kTagBlockLength + 3, std::move(bytes), false, genre.has_value()};
}

// Appends through O_APPEND, so that what another writer added since the
// length was taken stays before the block. A write that fails part way (a
// full disk, the file size limit) is cut off again, unless someone wrote
// after it. errno tells why it failed.
bool Append(int fd, std::string_view bytes) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0) return false;
  std::size_t done = 0;
  bool whole = true;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = Calls().write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = false;
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!whole && done > 0) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end >= 0 && ::fstat(fd, &st) == 0 && st.st_size == end) {
      Calls().ftruncate(fd, end - static_cast<off_t>(done));
    }
  }
  // Linux appends every pwrite while O_APPEND is set.
  ::fcntl(fd, F_SETFL, flags);
  if (!whole) errno = error;
  return whole;
}

bool WriteBlock(int fd, const Block& block) {
  return block.append ? Append(fd, block.bytes) : WriteAt(fd, block.bytes, block.offset);
}

// The ID3v2 tag at the start: the one there now (none when oldTag is empty)
// and the one that takes its place.
struct Start {
  std::string oldTag;
  std::string newTag;
};

// What the file begins with: a tag carried over (its bytes and frames),
// audio, or anything else, which stays as it is (a tag that is not carried
// over or that reaches into the ID3v1 block's place among them).
struct OldStart {
  enum Kind { kOther, kAudio, kTag } kind = kOther;
  std::string bytes;
  v2::OldTag tag;
};

OldStart ReadStart(int fd, off_t blockStart) {
  char headBytes[v2::kHeaderLength];
  if (!ReadAt(fd, headBytes, sizeof headBytes, 0)) return {};
  const std::string_view head(headBytes, sizeof headBytes);
  OldStart start;
  if (const auto length = v2::TagLength(head)) {
    if (*length > static_cast<std::size_t>(blockStart)) return {};
    start.bytes.resize(*length);
    if (!ReadAt(fd, start.bytes.data(), *length, 0)) return {};
    auto old = v2::ReadTag(start.bytes);
    if (!old) return {};
    // What the header claims beyond the tag read stays as it is.
    start.bytes.resize(old->length);
    start.tag = std::move(*old);
    start.kind = OldStart::kTag;
  } else if (v2::StartsWithAudioFrame(head)) {
    start.kind = OldStart::kAudio;
  }
  return start;
}

// What the file's start becomes, or nullopt when it stays as it is.
std::optional<Start> PlanStart(const OldStart& old, const ID3Tag& tag, TagVersion wanted,
                               const v2::Kept& kept) {
  if (old.kind == OldStart::kOther) return std::nullopt;
  const bool tagThere = old.kind == OldStart::kTag;
  const TagVersion version =
      v2::WriteVersion(tagThere ? std::optional<int>(old.tag.version) : std::nullopt, wanted);
  const std::vector<v2::Frame> own = v2::OwnFrames(tag, version);
  if (!tagThere && own.empty()) return std::nullopt;
  const std::size_t ownLength = v2::RenderedLength(own) - v2::kHeaderLength;
  Start start;
  std::vector<v2::Frame> frames = own;
  if (tagThere) {
    start.oldTag = old.bytes;
    const bool convert = old.tag.version == 4 && version == TagVersion::V23;
    frames = v2::Replace(own, convert ? v2::To23(old.tag.frames) : old.tag.frames, version, kept);
  }
  std::size_t length = v2::RenderedLength(frames);
  // A new tag leaves room for these fields at their largest and for a
  // little more, so the next tagging is done in place.
  if (length > start.oldTag.size()) length += v2::kLargestOwnFrames - ownLength + 1024;
  length = std::max(length, start.oldTag.size());
  if (length > v2::kLargestTag) return std::nullopt;
  start.newTag = v2::Render(frames, length, version);
  return start;
}

// The fields a merge keeps: those the field block leaves blank. A genre of
// -1 is the block's way of saying none was picked.
v2::Kept BlankFields(const ID3Tag& tag) {
  const auto blank = [](const std::string& field) {
    return std::all_of(field.begin(), field.end(), [](char c) { return c == ' '; });
  };
  v2::Kept kept;
  kept.title = blank(tag.Title);
  kept.artist = blank(tag.Artist);
  kept.album = blank(tag.Album);
  kept.date = blank(tag.Year);
  kept.genre = tag.GenreBlank || tag.Genre == -1;
  kept.comment = blank(tag.Comment);
  return kept;
}

// An ID3v1 text field as the block holds it: up to its first zero byte,
// without the blanks after it.
std::string BlockText(std::string_view bytes) {
  bytes = bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return platform::text::FromCp1252(bytes);
}

// The two tags' fields in a merge: each blank one takes the value the file
// carries, for the ID3v1 block from its ID3v2 frame, or with no ID3v2 tag
// from its old block, which then fills the new ID3v2 tag's texts as well.
// Without a tag to take it from, a field stays blank.
void FillBlankFields(const v2::Kept& kept, const OldStart& old, const std::string* oldBlock,
                     ID3Tag& v1, ID3Tag& v2Fields) {
  using v2::Field;
  const std::pair<Field, std::string ID3Tag::*> texts[] = {{Field::Title, &ID3Tag::Title},
                                                           {Field::Artist, &ID3Tag::Artist},
                                                           {Field::Album, &ID3Tag::Album},
                                                           {Field::Date, &ID3Tag::Year},
                                                           {Field::Comment, &ID3Tag::Comment}};
  if (old.kind == OldStart::kTag) {
    for (const auto& [field, member] : texts) {
      if (!kept.Has(field)) continue;
      if (auto text = v2::FieldText(old.tag.frames, old.tag.version, field)) v1.*member = *text;
    }
    if (kept.genre) {
      const auto genre = v2::FieldText(old.tag.frames, old.tag.version, Field::Genre);
      const std::int16_t number = genre ? GenreNumberAnyCase(*genre) : std::int16_t{-1};
      if (number >= 0) {
        v1.Genre = number;
        v1.GenreBlank = false;
      }
    }
    return;
  }
  if (oldBlock == nullptr) return;
  // Title, artist, album, year and comment at their offsets in the block.
  const std::pair<std::size_t, std::size_t> spans[] = {
      {3, 30}, {33, 30}, {63, 30}, {93, 4}, {97, 30}};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    if (!kept.Has(texts[i].first)) continue;
    const std::string value =
        BlockText(std::string_view(*oldBlock).substr(spans[i].first, spans[i].second));
    v1.*texts[i].second = value;
    v2Fields.*texts[i].second = value;
  }
  // The old genre byte stays in the block; it cannot tell genre 0 from
  // none, so it makes no TCON.
  if (kept.genre) {
    v1.Genre = static_cast<unsigned char>((*oldBlock)[127]);
    v1.GenreBlank = false;
  }
}

// Writes only the bytes that differ: the fewer written, the less a write
// cut short could leave half done.
bool WriteChanged(int fd, std::string_view before, std::string_view after) {
  const auto first = std::mismatch(before.begin(), before.end(), after.begin()).first;
  if (first == before.end()) return true;
  std::size_t end = after.size();
  while (end > 0 && before[end - 1] == after[end - 1]) --end;
  const auto from = static_cast<std::size_t>(first - before.begin());
  return WriteAt(fd, after.substr(from, end - from), static_cast<off_t>(from));
}

// Copies |length| bytes in the kernel where it can (a reflink on file
// systems that share blocks), through a buffer where it cannot.
bool Copy(int from, off_t fromOffset, int to, off_t toOffset, off_t length) {
  loff_t in = fromOffset;
  loff_t out = toOffset;
  bool inKernel = true;
  std::string buffer;
  while (length > 0) {
    if (inKernel) {
      const ssize_t n =
          Calls().copyFileRange(from, &in, to, &out, static_cast<std::size_t>(length), 0);
      if (n > 0) {
        length -= n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        inKernel = false;
        continue;
      }
      return false;
    }
    buffer.resize(static_cast<std::size_t>(std::min<off_t>(length, off_t{1} << 18)));
    if (!ReadAt(from, buffer.data(), buffer.size(), in) || !WriteAt(to, buffer, out)) return false;
    in += static_cast<loff_t>(buffer.size());
    out += static_cast<loff_t>(buffer.size());
    length -= static_cast<off_t>(buffer.size());
  }
  return true;
}

// Owner and group where the user may set them, permission bits, extended
// attributes (ACLs among them) and the access time; the modification time
// is the tagging's, as a write in place gives.
void CopyAttributes(int from, const struct stat& st, int to) {
  // Another owner takes privilege, another group membership of it; refused,
  // the new file stays the user's and the tagging goes on.
  if (::fchown(to, st.st_uid, st.st_gid) != 0) {
    std::ignore = ::fchown(to, static_cast<uid_t>(-1), st.st_gid);
  }
  const ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size > 0) {
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
      const char* name = names.c_str() + at;
      at += std::char_traits<char>::length(name) + 1;
      const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
      if (valueSize < 0) continue;
      std::string value(static_cast<std::size_t>(valueSize), '\0');
      const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
      if (read >= 0) ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
    }
  }
  mode_t mode = st.st_mode & 07777;
  struct stat now {};
  if (::fstat(to, &now) == 0 && now.st_gid != st.st_gid) {
    // The group is the user's own now: its members may do no more with the
    // file than anyone could before.
    mode = (mode & ~static_cast<mode_t>(S_ISGID | S_IRWXG)) | (mode & ((mode & S_IRWXO) << 3));
  }
  if (now.st_uid != st.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  ::fchmod(to, mode);
  const struct timespec times[2] = {st.st_atim, {0, UTIME_NOW}};
  ::futimens(to, times);
}

// The copies a run writes are named ".zopra-tag-PID-START-N", PID and START
// from the run's ProcessRecord, so that a later run can tell the copies of
// runs that have ended from those of runs still going and from anything else.
constexpr std::string_view kCopyPrefix = ".zopra-tag-";

std::string TemporaryName() {
  // Read each time: a child forked after a tagging is a run of its own.
  std::string run = workfolders::ProcessRecord();
  std::replace(run.begin(), run.end(), ' ', '-');
  // Without a start time the name has another shape, which no run removes.
  if (run.empty()) run = std::to_string(::getpid());
  static unsigned next = 0;
  return std::string(kCopyPrefix) + run + "-" + std::to_string(next++);
}

// The ProcessRecord of the run that named a copy |name|; "" for a name of
// any other shape.
std::string CopyRun(std::string_view name) {
  if (!name.starts_with(kCopyPrefix)) return {};
  name.remove_prefix(kCopyPrefix.size());
  std::string record;
  for (int part = 0; part < 3; ++part) {
    const std::size_t end = part < 2 ? name.find('-') : name.size();
    const std::string_view digits = name.substr(0, end);
    if (end == std::string_view::npos || digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return {};
    }
    if (part == 0) record = std::string(digits) + " ";
    if (part == 1) record += digits;
    name.remove_prefix(std::min(end + 1, name.size()));
  }
  return record;
}

// Removes from |folder| the copies of runs that have ended, killed before they
// renamed them: regular files of the user's own, and only where no other
// account can rename entries, so that nothing put there under such a name by
// someone else goes.
void SweepCopies(int folder) {
  if (!workfolders::Sweepable(folder)) return;
  for (const std::string& name : workfolders::Entries(folder)) {
    const std::string run = CopyRun(name);
    struct stat st {};
    if (!run.empty() && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && workfolders::ProcessGone(run)) {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
}

// While it lives, a hang-up, an interrupt or a termination waits, so that a
// copy once named is renamed over the file, or removed, before such a signal
// ends the run.
class EndSignalsHeld {
 public:
  EndSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&set, signal);
    held_ = ::sigprocmask(SIG_BLOCK, &set, &old_) == 0;
  }
  ~EndSignalsHeld() {
    if (held_) ::sigprocmask(SIG_SETMASK, &old_, nullptr);
  }
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t old_{};
  bool held_ = false;
};

// A file that no name reaches until it is complete, so that a writer killed
// before that leaves nothing behind; a hidden named one where the file
// system cannot make such a file.
class Temporary {
 public:
  explicit Temporary(int folder) : folder_(folder) {
    if (::access("/proc/self/fd", X_OK) == 0) {
      fd_ = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (fd_ >= 0) return;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      name_ = TemporaryName();
      fd_ = ::openat(folder, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) name_.clear();
  }
  ~Temporary() {
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    if (fd_ >= 0) ::close(fd_);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  int get() const { return fd_; }

  // Gives the complete file |name| in the folder, in place of what was there;
  // 0, or the error that stopped it.
  int RenameOver(const std::string& name) {
    const EndSignalsHeld held;
    if (name_.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
        const std::string candidate = TemporaryName();
        if (Calls().linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
          name_ = candidate;
        } else if (errno != EEXIST) {
          return errno;
        }
      }
      if (name_.empty()) return EEXIST;
    }
    if (Calls().renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(folder_, name_.c_str(), 0);
      name_.clear();
      return error;
    }
    name_.clear();
    return 0;
  }

 private:
  int folder_;
  int fd_ = -1;
  std::string name_;
};

// Writes the file anew beside itself (beside its target when |path| is a
// link) with the new tag in front of the bytes after the old one, and renames
// it over the file, so that a crash leaves the old file or the new one. ""
// when it did, else why not.
std::string Rewrite(int fd, const struct stat& st, const std::string& path, const Start& start,
                    const Block& block, off_t length) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Plain(errno);
  const std::string target = resolved;
  std::free(resolved);
  struct stat now {};
  if (::stat(target.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    return "it was moved while being tagged";
  }
  const std::size_t slash = target.rfind('/');
  const std::string folderPath = slash == 0 ? "/" : target.substr(0, slash);
  const Fd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return "its folder cannot be opened: " + Plain(errno);
  SweepCopies(folder.get());
  Temporary temporary(folder.get());
  const int out = temporary.get();
  if (out < 0) return "no file can be made in its folder: " + Plain(errno);

  // The old file's bytes from |from| on land |shift| bytes further on.
  const off_t from = static_cast<off_t>(start.oldTag.size());
  const off_t shift = static_cast<off_t>(start.newTag.size()) - from;
  const off_t afterBlock =
      block.append ? length : block.offset + static_cast<off_t>(block.bytes.size());
  if (!WriteAt(out, start.newTag, 0) || !Copy(fd, from, out, from + shift, block.offset - from) ||
      !WriteAt(out, block.bytes, block.offset + shift) ||
      !Copy(fd, afterBlock, out, afterBlock + shift, length - afterBlock)) {
    return Plain(errno);
  }
  CopyAttributes(fd, st, out);
  if (Calls().fsync(out) != 0) return Plain(errno);
  if (const int error = temporary.RenameOver(target.substr(slash + 1))) return Plain(error);
  Calls().fsync(folder.get());
  return {};
}

std::string GenreProblem(const ID3Tag& tag) {
  return "genre " + std::to_string(tag.Genre) +
         " does not fit its ID3v1 block, which keeps its old genre";
}

}  // namespace

std::string WriteTagProblem(const ID3Tag& given, const TagOptions& options) {
  const FileSizeSignalIgnored sizeLimitFails;
  // O_NONBLOCK keeps a FIFO or a device from holding up the open; only a
  // regular file goes further.
  constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int openError = 0;
  int raw = ::open(given.Path.c_str(), O_RDWR | kFlags);
  if (raw < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR || errno == ETXTBSY)) {
    openError = errno;
    raw = ::open(given.Path.c_str(), O_RDONLY | kFlags);
  }
  if (raw < 0) return Plain(errno);
  Fd fd(raw);

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Plain(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  const off_t n = st.st_size;
  if (n < kTagBlockLength + 1) return "it is shorter than 129 bytes";
  char head[3];
  if (!ReadAt(fd.get(), head, sizeof head, n - kTagBlockLength)) {
    return "it cannot be read: " + Plain(errno);
  }

  // Without the owner's write bit the file is read-only, even to root.
  if ((st.st_mode & S_IWUSR) == 0) return "it is read-only";
  if (openError != 0) return Plain(openError);

  const bool replace = std::string_view(head, sizeof head) == "TAG";
  const bool id3v2 = options.version != TagVersion::None;
  // A merge reads the tags even when it writes only the ID3v1 block.
  const OldStart old =
      id3v2 || options.merge ? ReadStart(fd.get(), replace ? n - kTagBlockLength : n) : OldStart{};
  ID3Tag tag = given;       // the ID3v1 block's fields
  ID3Tag v2Fields = given;  // the ID3v2 frames' fields
  v2::Kept kept;
  if (options.merge) {
    kept = BlankFields(given);
    std::string oldBlock;
    bool haveBlock = false;
    if (replace) {
      oldBlock.resize(kTagBlockLength);
      haveBlock = ReadAt(fd.get(), oldBlock.data(), oldBlock.size(), n - kTagBlockLength);
    }
    FillBlankFields(kept, old, haveBlock ? &oldBlock : nullptr, tag, v2Fields);
  }
  const Block block = PlanBlock(tag, n, replace);
  const std::optional<Start> start =
      id3v2 ? PlanStart(old, v2Fields, options.version, kept) : std::nullopt;

  if (start && start->newTag.size() > start->oldTag.size()) {
    const std::string rewrite = Rewrite(fd.get(), st, given.Path, *start, block, n);
    if (rewrite.empty()) return block.complete ? "" : GenreProblem(tag);
    // Without room in front the ID3v1 block is still written, as it would
    // be without the ID3v2 tag.
    std::string problem = "its ID3v2 tag could not be written: " + rewrite;
    if (!WriteBlock(fd.get(), block)) {
      problem += "; nor its ID3v1 block: " + Plain(errno);
    } else if (!block.complete) {
      problem += "; " + GenreProblem(tag);
    }
    return problem;
  }
  // The block first: an append that fails leaves the file as it was. A
  // kill between the two writes leaves the new block and the old tag.
  if (!WriteBlock(fd.get(), block)) return "its ID3v1 block could not be written: " + Plain(errno);
  if (start && !WriteChanged(fd.get(), start->oldTag, start->newTag)) {
    return "its ID3v2 tag could not be written: " + Plain(errno);
  }
  if (!fd.Close()) return "it may not have been written whole: " + Plain(errno);
  return block.complete ? "" : GenreProblem(tag);
}

std::string WriteTagProblem(const ID3Tag& tag, bool id3v2) {
  return WriteTagProblem(tag, TagOptions{id3v2 ? TagVersion::V24 : TagVersion::None, false});
}

bool WriteTag(const ID3Tag& tag, bool id3v2) { return WriteTagProblem(tag, id3v2).empty(); }

bool WriteTag(const ID3Tag& tag, const TagOptions& options) {
  return WriteTagProblem(tag, options).empty();
}

}  // namespace zopra::id3
