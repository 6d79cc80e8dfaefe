#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/JobFeed.h"

namespace zopra::jobs {

enum class FileState { Waiting, Working, Done, Failed, Stopped };

// The state of one job as its records tell it, and the words a window shows
// for it.
class JobProgress {
 public:
  // All files waiting; a job run again starts over here.
  void Begin(const JobHeader& header);
  // The file whose state changed, or -1 when the record changed none.
  int Apply(const JobRecord& record);
  // The job's processes are gone: every file without a result was stopped.
  // Gives those files.
  std::vector<int> StopRest();

  bool Known() const { return known_; }
  bool Ended() const { return ended_; }
  // Ended by a stop, or with its processes gone before they told the end.
  // The job's turn has come: no earlier job holds it back.
  bool Begun() const { return begun_; }
  JobKind Kind() const { return kind_; }
  std::int64_t StartTime() const { return startTime_; }
  std::int64_t EndTime() const { return endTime_; }
  int Total() const { return static_cast<int>(files_.size()); }
  int Count(FileState state) const { return counts_[static_cast<int>(state)]; }
  int Finished() const { return Count(FileState::Done) + Count(FileState::Failed); }
  FileState State(int file) const { return files_[static_cast<std::size_t>(file)].state; }
  const std::string& Reason(int file) const {
    return files_[static_cast<std::size_t>(file)].reason;
  }

  // "Waiting to encode 12 files", "Encoding 3 of 12", then the summary.
  std::string Caption() const;
  // "11 encoded, 1 failed"; stopped files are counted once there are any.
  std::string Summary() const;
  // What is going on now, in a few words.
  std::string Status() const;

 private:
  struct File {
    FileState state = FileState::Waiting;
    std::string reason;
  };
  void Set(int file, FileState state, std::string reason = {});

  bool known_ = false;
  bool ended_ = false;
  bool begun_ = false;
  JobKind kind_ = JobKind::Encode;
  std::int64_t startTime_ = 0;
  std::int64_t endTime_ = 0;
  std::vector<File> files_;
  int counts_[5] = {};
};

// "0:42", "12:05", "1:02:03".
std::string ElapsedText(std::int64_t seconds);

}  // namespace zopra::jobs
