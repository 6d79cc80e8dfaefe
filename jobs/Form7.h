#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "jobs/JobFeed.h"
#include "jobs/JobProgress.h"
#include "platform/Controls.h"
#include "platform/Window.h"

namespace zopra::jobs {

// The window of one encode or decode job: overall progress, each file with
// its state and a failure's reason, the elapsed time, the tools' output on
// demand, and Stop. It is not modal. Its owner calls Poll on a timer for as
// long as the job runs, also once the window is closed, so that the end of
// the job still brings the desktop notification.
class Form7 : public platform::Window {
 public:
  // Milliseconds since the epoch.
  using Clock = std::function<std::int64_t()>;
  Form7(platform::Toolkit& kit, std::unique_ptr<JobFeed> feed, Clock clock = {});

  // Reads only what the job recorded since the last call and shows it.
  void Poll();
  bool Ended() const { return progress_.Ended(); }
  const JobProgress& Progress() const { return progress_; }

  void Form_Unload(int& Cancel);
  void SSTab1_Click(int PreviousTab);
  void List1_Click();
  void Command1_Click();
  void Command2_Click();

  platform::Label Label1;
  platform::ProgressBar ProgressBar1;
  platform::Label Label2;
  platform::Label Label3;
  platform::TabControl SSTab1;
  platform::ReportList List1;
  platform::TextPane Text1;
  platform::Label Label4;  // the current row's reason in full
  platform::Button Command1;
  platform::Button Command2;

 private:
  void Take(const JobNews& news);
  void ShowHeader(const JobHeader& header);
  void ShowFile(int file);
  void ShowState();
  void ReadOutput();
  std::int64_t Seconds() const { return clock_() / 1000; }

  std::unique_ptr<JobFeed> feed_;
  Clock clock_;
  JobProgress progress_;
  std::int64_t openedAt_;
  std::int64_t endedAt_ = 0;
  std::int64_t begunAt_ = 0;  // seconds; 0 when the turn came before the window opened
  bool stopping_ = false;
};

}  // namespace zopra::jobs
