#include "tools/Progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/Host.h"

namespace zopra::adapter {
namespace {

// The window reads the status file four times a second; telling it as often
// keeps a record from waiting longer than two of its reads.
constexpr std::int64_t kTellEvery = 250;

bool Digits(std::string_view text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == text.npos;
}

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

ProgressReport::ProgressReport() {
  const char* told = std::getenv(platform::kProgressVariable);
  if (told == nullptr) return;
  const std::string_view text = told;
  const auto blank = text.find(' ');
  if (blank == text.npos || !Digits(text.substr(0, blank)) || !Digits(text.substr(blank + 1))) {
    return;
  }
  const int fd = std::atoi(std::string(text.substr(0, blank)).c_str());
  // Only the job's status file: a regular file open for appending.
  const int flags = fd > STDERR_FILENO ? fcntl(fd, F_GETFL) : -1;
  struct stat info {};
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || !(flags & O_APPEND) ||
      fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return;
  }
  fd_ = fd;
  index_ = std::string(text.substr(blank + 1));
}

void ProgressReport::Tell(std::int64_t doneMs, std::int64_t totalMs, bool final) {
  if (fd_ < 0 || doneMs < 0 || totalMs < 0) return;
  const std::int64_t now = MonotonicMilliseconds();
  if (!final && lastTold_ >= 0 && now - lastTold_ < kTellEvery) return;
  lastTold_ = now;
  // One write, so that records of files running side by side never mix.
  const std::string record = "progress\t" + index_ + "\t" + std::to_string(doneMs) + "\t" +
                             std::to_string(totalMs) + "\n";
  if (write(fd_, record.data(), record.size()) != static_cast<ssize_t>(record.size())) fd_ = -1;
}

}  // namespace zopra::adapter
