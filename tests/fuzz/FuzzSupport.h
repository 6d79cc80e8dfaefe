#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zopra::fuzz {

// A broken promise is a crash, so that libFuzzer keeps the input.
inline void Expect(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

// One scratch file per process, removed at exit: fork mode runs several
// processes at once. RAM-backed when /dev/shm exists, since every input is
// written to it.
class Scratch {
 public:
  explicit Scratch(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = access("/dev/shm", W_OK) == 0       ? "/dev/shm"
                               : (tmp != nullptr && tmp[0] == '/') ? tmp
                                                                   : "/tmp";
    path_ = folder + "/zopra-fuzz-" + std::to_string(getpid()) + "-" + name;
  }
  ~Scratch() { unlink(path_.c_str()); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zopra::fuzz
