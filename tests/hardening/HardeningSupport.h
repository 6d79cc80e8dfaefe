#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace zopra::hardening {

namespace fs = std::filesystem;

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

// Runs |argv| to its end, cut off after |seconds| by timeout(1) (status 124).
inline int RunWithTimeout(int seconds, const std::vector<std::string>& argv,
                          const std::string& log) {
  std::vector<std::string> command{"timeout", std::to_string(seconds)};
  command.insert(command.end(), argv.begin(), argv.end());
  return testing::Wait(Start(command, log));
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
