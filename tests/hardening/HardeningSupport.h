#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zopra::hardening {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its
// contents even when a test left parts of it read-only.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zopra-hardening-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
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

inline void WriteBytes(const std::string& path, const std::string& bytes, int mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline int Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Every entry below |folder|, relative name → contents ("<dir>", "<fifo>" and
// so on for what is not a regular file), to compare a folder before and after.
inline std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    const auto status = entry.symlink_status();
    if (fs::is_directory(status)) {
      tree[name] = "<dir>";
    } else if (fs::is_regular_file(status)) {
      tree[name] = ReadBytes(entry.path().string());
    } else {
      tree[name] = "<other>";
    }
  }
  return tree;
}

// The program as built, with its windowing module, copied into |folder|: it
// keeps its settings beside itself, so the build folder's own stays alone.
inline std::string CopyProgram(const std::string& folder) {
  const fs::path built = fs::path(ZOPRA_BINARY_DIR) / "zopra";
  const fs::path module = fs::path(ZOPRA_BINARY_DIR) / "libzopra-qt.so";
  fs::copy_file(built, fs::path(folder) / "zopra", fs::copy_options::overwrite_existing);
  if (fs::exists(module)) {
    fs::copy_file(module, fs::path(folder) / "libzopra-qt.so",
                  fs::copy_options::overwrite_existing);
  }
  return folder + "/zopra";
}

// Holds back the children started with it until Open(), so that many of
// them can be let go at the same moment.
class Gate {
 public:
  Gate() {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Gate() {
    Open();
    if (fds_[0] >= 0) close(fds_[0]);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  void Open() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  // In a child: waits for the end of file that Open() gives.
  void Pass() const {
    close(fds_[1]);
    char byte;
    while (read(fds_[0], &byte, 1) > 0) {
    }
  }

 private:
  int fds_[2];
};

// Starts |argv| without a display, reading nothing and writing into |log|.
inline pid_t Start(const std::vector<std::string>& argv, const std::string& log,
                   const Gate* gate = nullptr) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (gate != nullptr) gate->Pass();
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// The exit status, or 128 + the signal that ended the process.
inline int Wait(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Runs |argv| to its end, cut off after |seconds| by timeout(1) (status 124).
inline int RunWithTimeout(int seconds, const std::vector<std::string>& argv,
                          const std::string& log) {
  std::vector<std::string> command{"timeout", std::to_string(seconds)};
  command.insert(command.end(), argv.begin(), argv.end());
  return Wait(Start(command, log));
}

// A field block as the encode job writes it: fields padded to their widths.
inline std::string FieldBlock(const std::string& title, const std::string& genre = "17") {
  const auto pad = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return pad(title, 30) + pad("Artist", 30) + pad("Album", 30) + pad("1999", 4) + pad(genre, 3) +
         pad("Comment", 30);
}

}  // namespace zopra::hardening
