#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/JobControl.h"
#include "jobs/JobStatus.h"
#include "jobwindow/JobFeed.h"

namespace zopra::jobwindow {

// A job as its status file and its part of the log tell it. Each read
// starts where the one before stopped, so a long job costs the same per file
// as a short one.
class StatusFeed : public JobFeed {
 public:
  // |logFrom|: the log's size before the job was started, or 0 for a job
  // whose heading can be anywhere in it.
  explicit StatusFeed(jobs::JobHandle job, std::uint64_t logFrom = 0);

  void Read(const EachRecord& each) override;
  JobOutput Output(jobs::JobKind kind, std::size_t limit) override;
  bool Running() override;
  bool Stop() override;

  const jobs::JobHandle& Job() const { return job_; }

  // The size of the log that jobs of |kind| write into now: where the next
  // job's heading will be, or after.
  static std::uint64_t LogSize(jobs::JobKind kind);

 private:
  jobs::JobHandle job_;
  std::uint64_t offset_ = 0;

  // The job's part of the log: found by its heading, read up to the next
  // job's heading.
  std::uint64_t logOffset_;
  bool logFound_ = false;
  bool logDone_ = false;
};

}  // namespace zopra::jobwindow
