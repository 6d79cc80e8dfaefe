#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Host.h"

namespace zopra::jobs::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zopra-jobs-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& contents, int mode = 0644) {
  std::ofstream(path, std::ios::binary) << contents;
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry below |folder| (relative name → contents; "<dir>" or
// "<link>target" for folders and links), to compare a folder before and after.
inline std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      tree[name] = "<link>" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name] = "<dir>";
    } else {
      tree[name] = ReadFile(entry.path().string());
    }
  }
  return tree;
}

// Quoting for the stand-in tools the tests write; independent of the writer
// under test.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The arguments of every call a stand-in recorded: each argument ends with a
// NUL, each call with \001.
inline std::vector<std::vector<std::string>> Calls(const std::string& log) {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> call;
  std::string arg;
  for (const char c : ReadFile(log)) {
    if (c == '\0') {
      call.push_back(arg);
      arg.clear();
    } else if (c == '\001') {
      calls.push_back(call);
      call.clear();
    } else {
      arg += c;
    }
  }
  return calls;
}

// The line a stand-in adds to record its arguments into |log|.
inline std::string RecordInto(const std::string& log) {
  return "{ printf '%s\\000' \"$@\"; printf '\\001'; } >> " + Quote(log) + "\n";
}

// Runs scripts with /bin/sh as the real host would, with TMPDIR set. It opens
// the script before it returns, as an interpreter that has started does, so
// that a job started right after cannot replace it first.
class ShHost : public platform::Host {
 public:
  explicit ShHost(std::string tmpdir = {}, bool wait = true)
      : tmpdir_(std::move(tmpdir)), wait_(wait) {}
  ~ShHost() override { WaitAll(); }

  std::string ProgramFolder() override { return "/"; }
  std::string ArgumentText() override { return {}; }
  std::vector<std::string> Drives() override { return {"/"}; }
  std::string CurrentFolder() override { return fs::current_path().string(); }
  bool HasDisplay() override { return false; }
  void OpenLink(const std::string&) override {}

  bool StartScript(const platform::ScriptLaunch& launch) override {
    launches.push_back(launch);
    if (!run) return started;
    const int script = open(launch.script.c_str(), O_RDONLY);
    if (script < 0) return false;
    const pid_t child = fork();
    if (child == 0) {
      if (!tmpdir_.empty()) setenv("TMPDIR", tmpdir_.c_str(), 1);
      const int log = open(launch.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      dup2(log, 1);
      dup2(log, 2);
      dup2(script, 7);  // the script itself takes 9 for its lock
      if (chdir(launch.workingDir.c_str()) != 0) _exit(126);
      execl("/bin/sh", "sh", "/dev/fd/7", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(script);
    if (child < 0) return false;
    children_.push_back(child);
    if (wait_) WaitAll();
    return true;
  }

  // Exit statuses of the scripts, in the order they were started.
  std::vector<int> WaitAll() {
    for (const pid_t child : children_) {
      int status = 0;
      waitpid(child, &status, 0);
      statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    children_.clear();
    return statuses;
  }

  bool run = true;      // false: only record the launch
  bool started = true;  // what a recorded launch reports
  std::vector<platform::ScriptLaunch> launches;
  std::vector<int> statuses;

 private:
  std::string tmpdir_;
  bool wait_;
  std::vector<pid_t> children_;
};

}  // namespace zopra::jobs::testing
