#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "jobs/JobStatus.h"
#include "jobwindow/JobFeed.h"
#include "platform/Controls.h"
#include "platform/Window.h"

namespace zopra::jobwindow {

// The window of one encode or decode job: overall progress, each file with
// its state and a failure's reason, the elapsed time, the tools' output on
// demand, and Stop. It is not modal. Its owner calls Poll on a timer for as
// long as the job runs, also once the window is closed, so that the end of
// the job still brings the desktop notification.
//
// The toolkit knows the window and its controls by their first names
// ("Form7", "Label1"...), which its views and tests look them up by.
class JobWindow : public platform::Window {
 public:
  // Milliseconds since the epoch.
  using Clock = std::function<std::int64_t()>;
  JobWindow(platform::Toolkit& kit, std::unique_ptr<JobFeed> feed, Clock clock = {});

  // Reads only what the job recorded since the last call and shows it.
  void Poll();
  bool Ended() const { return progress_.finished; }
  const jobs::status::Progress& Progress() const { return progress_; }

  void Form_Unload(int& Cancel);
  void Form_Resize();
  void Tabs_Click(int PreviousTab);
  void FileList_Click();
  void StopButton_Click();
  void CloseButton_Click();

  platform::Label JobLabel;  // how many files, from where, into where
  platform::ProgressBar FilesBar;
  platform::Label StatusLabel;
  platform::Label ElapsedLabel;
  platform::TabControl Tabs;  // Files, Output
  platform::ReportList FileList;
  platform::TextPane OutputBox;
  platform::Label ReasonLabel;  // the current row's reason in full
  platform::Button StopButton;
  platform::Button CloseButton;

 private:
  // Reads what the job recorded since the last read and shows what it changed.
  void ReadRecords();
  void ShowFiles();
  void ShowFile(int row);
  void ShowStopped();
  void ShowState();
  void ReadOutput();
  std::int64_t Seconds() const { return clock_() / 1000; }

  std::unique_ptr<JobFeed> feed_;
  Clock clock_;
  jobs::status::Progress progress_;
  std::int64_t openedAt_;
  std::int64_t endedAt_ = 0;
  std::int64_t begunAt_ = 0;  // seconds; 0 when the turn came before the window opened
  bool stopping_ = false;
};

}  // namespace zopra::jobwindow
