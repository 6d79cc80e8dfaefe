#pragma once
// How far a run has got, told to the job that started it: progress records
// of its file appended to the job's status file, which the job names in the
// environment. A run that no job started tells no one.
#include <cstdint>
#include <string>

namespace zopra::adapter {

class ProgressReport {
 public:
  // Takes what the environment says; a descriptor that is not an open file
  // written in append mode is not used.
  ProgressReport();
  ProgressReport(const ProgressReport&) = delete;
  ProgressReport& operator=(const ProgressReport&) = delete;

  // DONE of TOTAL milliseconds of sound are through. Told at most a few
  // times a second, and always when FINAL.
  void Tell(std::int64_t doneMs, std::int64_t totalMs, bool final = false);

 private:
  int fd_ = -1;
  std::string index_;
  std::int64_t lastTold_ = -1;  // monotonic milliseconds; -1 before the first
};

}  // namespace zopra::adapter
