#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zopra::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything
// in it, even when a test left parts of it read-only.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Each makes |name| in the folder and gives its full path; a failure throws,
  // so that a test never goes on with something that is not there.
  std::string File(const std::string& name, const std::string& bytes = "", int mode = 0644) const;
  std::string Folder(const std::string& name) const;  // with its parents
  std::string Fifo(const std::string& name, int mode = 0644) const;

 private:
  std::string path_;
};

// Replaces |path| with exactly |bytes| and gives it |mode|.
bool WriteBytes(const std::string& path, const std::string& bytes, int mode = 0644);

// The whole file; nothing when it cannot be opened.
std::optional<std::string> TryReadBytes(const std::string& path);
inline std::string ReadBytes(const std::string& path) { return TryReadBytes(path).value_or(""); }

// The most runs at once in a file of "start" and "end" lines that stand-in
// programs append as they begin and finish.
int MostAtOnce(const std::string& path);

// The permission bits, or -1 when there is nothing at |path|.
int Mode(const std::string& path);

// Every entry below |folder|, relative name → contents, or "<dir>",
// "<link>target", "<fifo>" or "<other>" for what is not a regular file: to
// compare a folder before and after without following links or opening pipes.
std::map<std::string, std::string> Tree(const std::string& folder);

// One literal word for /bin/sh, for the stand-in scripts that tests write;
// apart from the quoting under test so that a fault there cannot hide itself.
std::string Quote(const std::string& text);

// The exit status of |child|, 128 + the signal that ended it, or -1.
int Wait(pid_t child);

// Someone whom permissions stop: the test's own user, or for root, whom they
// do not stop, "nobody", who is then given |folder| and everything below it.
// A failure throws.
struct User {
  uid_t uid;
  gid_t gid;
};
User OrdinaryUser(const std::string& folder);

// Runs |job| in a child process as |user| and gives its exit status as Wait
// does: what |job| returns, or 3 when the child could not become |user|.
int RunAs(const User& user, const std::function<int()>& job);

// What |command|, run by /bin/sh, writes on its standard output.
std::string Output(const std::string& command);

// An MP3 file's stream and tags as tests/app/mp3info.py reads them with
// mutagen, key → value; empty when it cannot be read.
std::map<std::string, std::string> Mp3Info(const std::string& mp3);

}  // namespace zopra::testing
