#include "jobwindow/JobWindows.h"

#include <algorithm>

namespace zopra::jobwindow {

JobWindow& JobWindows::Open(std::unique_ptr<JobFeed> feed, bool minimized) {
  auto& window = *windows_.emplace_back(std::make_unique<JobWindow>(kit_, std::move(feed), clock_));
  window.SetState(minimized ? platform::WindowState::Minimized : platform::WindowState::Normal);
  window.Poll();
  window.Show();
  return window;
}

void JobWindows::Poll() {
  // A window's Poll can show a message or a notification: polling works on
  // the windows there were before it began.
  const std::size_t count = windows_.size();
  for (std::size_t i = 0; i < count; ++i) windows_[i]->Poll();
  std::erase_if(windows_, [](const std::unique_ptr<JobWindow>& window) {
    return window->Ended() && !window->Loaded() && !window->Shown();
  });
}

}  // namespace zopra::jobwindow
