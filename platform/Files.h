#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files and folders as the rest of the program sees them. Every path is a
// full path; a folder path has no trailing '/' except the root "/".
namespace zopra::platform::files {

inline constexpr char kSeparator = '/';

// An ordinary file: a regular file (a link to one counts) whose name does not
// start with a dot. Folders, FIFOs, devices and sockets are not.
bool IsOrdinaryFile(const std::string& path);
bool IsFolder(const std::string& path);
// A folder this process can list.
bool CanOpenFolder(const std::string& path);
bool Exists(const std::string& path);
// Writable by this process and not marked read-only: a file or folder without
// its owner's write bit counts as read-only even for root, as a read-only
// attribute would.
bool IsWritable(const std::string& path);
// A file this process may run (a link to one counts).
bool IsExecutable(const std::string& path);
// A folder this process may make files in. Unlike IsWritable it asks only the
// system, as creating a file there does.
bool CanWriteIn(const std::string& folder);
// Makes |folder| and its missing parents, each with |mode| less the umask.
bool MakeFolders(const std::string& folder, mode_t mode);
// Writes all of |bytes|, going on after an interrupted write.
bool WriteAll(int fd, std::string_view bytes);

// Orders names regardless of case (ASCII letters folded), ties by bytes.
bool NameLess(std::string_view a, std::string_view b);

// Names kept one after another in one buffer, so that a folder of a hundred
// thousand files costs little more than the bytes of its names.
class NameList {
 public:
  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  std::string_view operator[](std::size_t index) const {
    const Span span = spans_[index];
    return {pool_.data() + span.offset, span.length};
  }
  void Add(std::string_view name);
  void Sort();  // NameLess order

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    Iterator(const NameList& list, std::size_t index) : list_(&list), index_(index) {}
    std::string_view operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const NameList* list_;
    std::size_t index_;
  };
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }

 private:
  struct Span {
    std::uint64_t offset : 48;
    std::uint64_t length : 16;  // a name has at most 255 bytes
  };
  std::string pool_;
  std::vector<Span> spans_;
};

// The subfolders that a read of a folder for its files saw on the way, so that
// a folder list on the same folder need not read a big folder again. They
// are kept only when the folder's time stamp lay well before the read, so a
// change made during or after the read always gives it another one.
struct SeenFolders {
  std::string folder;  // "" when nothing was kept
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  std::vector<std::string> names;  // in NameLess order
  // Whether |path| is the folder seen, unchanged since.
  bool Current(const std::string& path) const;
};

// The sound files the encoder adapter reads, as a pattern list.
inline constexpr const char* kSourcePattern =
    "*.wav;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.opus;*.m4a;*.wv";

// The ordinary files of |folder| whose names match |pattern| ("*.wav", or
// several patterns separated by ';') regardless of case, in NameLess order; nullopt when the folder cannot be
// read. |seen|, when given, is replaced by what the read saw of subfolders.
std::optional<NameList> MatchingFiles(const std::string& folder, const std::string& pattern,
                                      SeenFolders* seen = nullptr);
// The subfolders of |folder| that are not hidden, in NameLess order; taken
// from |seen| when that is current for |folder|.
std::optional<std::vector<std::string>> Subfolders(const std::string& folder,
                                                   const SeenFolders* seen = nullptr);

// Whether the file name |name| (no folder) matches |pattern| as
// MatchingFiles matches it: regardless of case, a hidden name never.
bool NameMatches(const std::string& name, const std::string& pattern);

// |folder| + '/' + |name| without doubling the separator.
std::string Join(const std::string& folder, const std::string& name);
// Removes a trailing separator, except from "/"; resolves nothing else.
std::string TrimSeparator(std::string path);
// |path| without empty or "." parts and without a trailing separator ("/"
// stays). ".." takes off the folder before it, as a list of folders goes up
// a level; when that folder is a symbolic link, ".." goes to the parent of
// the link's target instead, so that the path names the folder the system
// would open. A relative path keeps its leading "..".
std::string CleanPath(const std::string& path);
std::string Parent(const std::string& folder);

// The folder of the running program, ending in '/'.
std::string ProgramFolder();
std::string CurrentFolder();
std::string HomeFolder();

std::optional<std::string> ReadFile(const std::string& path);

struct FilePart {
  std::string bytes;
  std::uint64_t size = 0;  // the whole file's, as it was read
};
// At most |limit| bytes of the regular file |path| from byte |offset| on,
// not following a link; nullopt when it cannot be read. For files that grow
// while they are read a piece at a time.
std::optional<FilePart> ReadPart(const std::string& path, std::uint64_t offset, std::size_t limit);
// Writes a temporary file beside |path| and renames it into place, so that
// a reader sees the old content or the new one, never a part. Keeps the
// permission bits of a file it replaces. False on any failure, with |path|
// unchanged and no temporary file left.
bool ReplaceFile(const std::string& path, const std::string& contents, int mode = 0644);
// Renames the file |from| to |to| in one step, replacing a file there but
// never a folder; false, with nothing changed, when it cannot.
bool RenameOver(const std::string& from, const std::string& to);

// Reads |path| ("" when missing), hands the text to |change| and replaces the
// file with the result, as ReplaceFile does. A symbolic link is followed: the
// link stays and the file it names is replaced. The update holds an exclusive
// lock on that file's folder, so that updates by several processes apply one
// after another and none is lost; when another process keeps the lock for
// |lockWaitMs|, the update gives up and says so on standard error. A file
// whose text would not change is not rewritten.
inline constexpr int kLockWaitMs = 3000;
bool UpdateFile(const std::string& path, const std::function<std::string(std::string)>& change,
                int lockWaitMs = kLockWaitMs);

}  // namespace zopra::platform::files
