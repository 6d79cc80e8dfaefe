#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "jobs/JobControl.h"
#include "jobs/JobFeed.h"

namespace zopra::jobs {

// A job as its status file and its part of the log tell it. Each read
// starts where the one before stopped, so a long job costs the same per file
// as a short one.
class StatusFeed : public JobFeed {
 public:
  // |logFrom|: the log's size before the job was started, or 0 for a job
  // whose heading can be anywhere in it.
  explicit StatusFeed(JobHandle job, std::uint64_t logFrom = 0);

  void Read(JobNews& news) override;
  JobOutput Output(std::size_t limit) override;
  bool Running() override;
  bool Stop() override;

  const JobHandle& Job() const { return job_; }

  // The size of the log that jobs of |kind| write into now: where the next
  // job's heading will be, or after.
  static std::uint64_t LogSize(JobKind kind);

  // "2025-06-01T14:03:22+02:00" as seconds since the epoch; 0 when it is not
  // such a time.
  static std::int64_t ParseTime(const std::string& text);

 private:
  void Take(const std::string& keyword, const std::vector<std::string>& fields, JobNews& news);
  void Record(JobNews& news, JobRecord::Type type, const std::string& index,
              std::string reason = {});
  std::string LogFile() const;

  JobHandle job_;
  std::uint64_t offset_ = 0;
  bool valid_ = false;  // the first line named the format
  JobHeader header_;
  int expected_ = -1;  // the files the header announced
  bool headerDone_ = false;
  bool activity_ = false;   // records of files since the latest header went out
  std::unordered_map<int, int> row_;  // the file's place in the selection -> its row

  // The job's part of the log: found by its heading, read up to the next
  // job's heading.
  std::uint64_t logOffset_;
  bool logFound_ = false;
  bool logDone_ = false;
};

}  // namespace zopra::jobs
