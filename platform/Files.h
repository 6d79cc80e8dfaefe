#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// Orders names regardless of case (ASCII letters folded), ties by bytes.
bool NameLess(const std::string& a, const std::string& b);

// The ordinary files of |folder| whose names match |pattern| ("*.wav")
// regardless of case, in NameLess order; nullopt when the folder cannot be read.
std::optional<std::vector<std::string>> MatchingFiles(const std::string& folder,
                                                      const std::string& pattern);
// The subfolders of |folder| that are not hidden, in NameLess order.
std::optional<std::vector<std::string>> Subfolders(const std::string& folder);

// |folder| + '/' + |name| without doubling the separator.
std::string Join(const std::string& folder, const std::string& name);
// Removes a trailing separator, except from "/"; resolves nothing else.
std::string TrimSeparator(std::string path);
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

// Reads |path| ("" when missing), hands the text to |change| and replaces the
// file with the result, as ReplaceFile does. The update holds an exclusive
// lock on the file's folder, so that updates by several processes apply one
// after another and none is lost. A file whose text would not change is not
// rewritten.
bool UpdateFile(const std::string& path, const std::function<std::string(std::string)>& change);

}  // namespace zopra::platform::files
