#pragma once

#include <memory>
#include <vector>

#include "jobwindow/JobFeed.h"
#include "jobwindow/JobWindow.h"

namespace zopra::jobwindow {

// The job windows of the program, one per job, each watched from its start to
// the end of its job, whether the user keeps it open or not.
class JobWindows {
 public:
  explicit JobWindows(platform::Toolkit& kit, JobWindow::Clock clock = {})
      : kit_(kit), clock_(std::move(clock)) {}

  // Shows a new window for the job |feed| reads, minimised when asked; the
  // window opens on what the job has recorded so far.
  JobWindow& Open(std::unique_ptr<JobFeed> feed, bool minimized);
  // Brings every window up to date, and lets go of those that are closed
  // once their job has ended.
  void Poll();
  bool Empty() const { return windows_.empty(); }
  const std::vector<std::unique_ptr<JobWindow>>& Windows() const { return windows_; }

 private:
  platform::Toolkit& kit_;
  JobWindow::Clock clock_;
  std::vector<std::unique_ptr<JobWindow>> windows_;
};

}  // namespace zopra::jobwindow
