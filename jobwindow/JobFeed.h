#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "jobs/JobStatus.h"

// What a job window reads of one running job, a piece at a time.
namespace zopra::jobwindow {

struct JobOutput {
  std::string text;
  bool skipped = false;  // bytes before |text| were left out
};

class JobFeed {
 public:
  virtual ~JobFeed() = default;
  using EachRecord = std::function<void(const jobs::status::Record&)>;
  // Calls |each| with every status record the job wrote after the previous
  // call, in the order written.
  virtual void Read(const EachRecord& each) = 0;
  // The tools' output of the job, which is of |kind|, written since the last
  // call, or the last |limit| bytes of it when there is more.
  virtual JobOutput Output(jobs::JobKind kind, std::size_t limit) = 0;
  // Whether any process of the job is still running.
  virtual bool Running() = 0;
  // Ends every process of the job; false when there was none to end.
  virtual bool Stop() = 0;
};

}  // namespace zopra::jobwindow
