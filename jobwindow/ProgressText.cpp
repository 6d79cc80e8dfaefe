/*
 * Turns the counts and states of a job's Progress into the texts its window shows. Nothing is kept
 * between calls, so the window can build a text anew at each poll and compare it with the one on
 * display. Caption and status test the stages in the same order: not listed, finished, not begun,
 * under way. Once the job has finished, both hand over to SummaryOf.
 */
#include "jobwindow/ProgressText.h"

#include <algorithm>

namespace zopra::jobwindow {
namespace {

using jobs::JobKind;
using jobs::status::FileState;
using jobs::status::Progress;

const char* Participle(JobKind kind) { return kind == JobKind::Encode ? "encoded" : "decoded"; }
const char* Gerund(JobKind kind) { return kind == JobKind::Encode ? "Encoding" : "Decoding"; }
const char* Verb(JobKind kind) { return kind == JobKind::Encode ? "encode" : "decode"; }

// The comma goes in only before a later count, so callers can leave out any part without a stray
// separator.
void AddCount(std::string& text, int count, const char* what) {
  if (!text.empty()) text += ", ";
  text += std::to_string(count) + " " + what;
}

constexpr std::int64_t kTimedBeforeGuess = 5;

std::string Files(int count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

int Total(const Progress& progress) { return static_cast<int>(progress.files.size()); }

}  // namespace

std::string SummaryOf(const Progress& progress) {
  std::string text;
  AddCount(text, progress.done, Participle(progress.kind));
  if (progress.failed > 0) AddCount(text, progress.failed, "failed");
  if (progress.halted > 0) AddCount(text, progress.halted, "stopped");
  // A job that ended with files never started, without being stopped.
  const int open = progress.waiting + progress.running;
  if (open > 0) AddCount(text, open, "without a result");
  return text;
}

std::string CaptionOf(const Progress& progress) {
  if (!progress.Listed()) return Gerund(progress.kind);
  // Tested before begun, so a job that finished without getting its turn shows its summary and not
  // that it waits.
  if (progress.finished) return SummaryOf(progress);
  if (!progress.begun) {
    return "Waiting to " + std::string(Verb(progress.kind)) + " " + Files(Total(progress));
  }
  // A failed file counts as dealt with: 3 done and 1 failed of 12 give "4 of 12".
  return std::string(Gerund(progress.kind)) + " " +
         std::to_string(progress.done + progress.failed) + " of " + std::to_string(Total(progress));
}

std::string StatusOf(const Progress& progress) {
  if (!progress.Listed()) return "Starting...";
  if (progress.finished) return SummaryOf(progress);
  if (!progress.begun) return "Waiting for the job before this one to end";
  std::string text;
  AddCount(text, progress.done, Participle(progress.kind));
  if (progress.failed > 0) AddCount(text, progress.failed, "failed");
  // Shown even at zero, unlike the failed and waiting counts around it.
  AddCount(text, progress.running, "working");
  if (progress.waiting > 0) AddCount(text, progress.waiting, "waiting");
  return text;
}

const char* StateText(FileState state) {
  switch (state) {
    case FileState::Waiting:
      return "Waiting";
    case FileState::Running:
      return "Working";
    case FileState::Done:
      return "Done";
    case FileState::Failed:
      return "Failed";
    case FileState::Stopped:
      return "Stopped";
  }
  return "";
}

std::string ElapsedText(std::int64_t seconds) {
  // A system clock set back can make the span negative; it then reads "0:00".
  seconds = std::max<std::int64_t>(seconds, 0);
  const auto two = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  // 3723 seconds give 1, 2 and 3, shown as "1:02:03".
  const std::int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  if (hours > 0) return std::to_string(hours) + ":" + two(minutes) + ":" + two(rest);
  return std::to_string(minutes) + ":" + two(rest);
}

std::string RowStateText(const jobs::status::FileProgress& file) {
  const auto fraction = Progress::FileFraction(file);
  // The fraction is optional; without one a running file shows the bare state.
  if (file.state != FileState::Running || !fraction) return StateText(file.state);
  return std::string(StateText(file.state)) + " " +
         std::to_string(static_cast<int>(*fraction * 100)) + " %";
}

std::string LeftText(std::int64_t seconds, double fraction) {
  // A few seconds' work and a little of the way give a guess worth showing.
  if (seconds < kTimedBeforeGuess || fraction < 0.01 || fraction >= 1) return {};
  // 30 seconds at 0.3 give 30 * 0.7 / 0.3 = 70, shown as "1:10". The lower bound above keeps the
  // divisor from being zero.
  const double left = static_cast<double>(seconds) * (1 - fraction) / fraction;
  return ", about " + ElapsedText(static_cast<std::int64_t>(left + 0.5)) + " left";
}

}  // namespace zopra::jobwindow
