#include "jobwindow/JobWindow.h"

#include <chrono>
#include <utility>

#include "jobwindow/ProgressText.h"
#include "platform/Text.h"
#include "platform/Toolkit.h"

namespace zopra::jobwindow {
namespace {

using jobs::JobKind;
using jobs::status::Change;
using jobs::status::FileProgress;
using jobs::status::FileState;
using platform::In;

// Output is read this much at a time at most; the pane keeps four times as much.
constexpr std::size_t kOutputRead = 256 * 1024;
// The bar's steps: the job's sound in thousandths.
constexpr int kBarSteps = 1000;

std::int64_t SystemClock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

platform::WindowStyle JobStyle() {
  platform::WindowStyle style = platform::WindowStyle::SizableWindow();
  // Like the batch window it stands for, it opens without taking the focus
  // from the window the user works in.
  style.activate = false;
  return style;
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

platform::RowMark MarkOf(FileState state) {
  switch (state) {
    case FileState::Waiting:
      return platform::RowMark::Waiting;
    case FileState::Running:
      return platform::RowMark::Working;
    case FileState::Done:
      return platform::RowMark::Done;
    case FileState::Failed:
      return platform::RowMark::Failed;
    case FileState::Stopped:
      return platform::RowMark::Stopped;
  }
  return platform::RowMark::None;
}

// Captions are set only when they change: each setting redraws.
void Put(platform::Label& label, const std::string& caption) {
  if (label.Caption() != caption) label.SetCaption(caption);
}

}  // namespace

JobWindow::JobWindow(platform::Toolkit& kit, std::unique_ptr<JobFeed> feed, Clock clock)
    : Window(kit, "Form7", "Zopra job", 520, 330, JobStyle()),
      JobLabel(*this, "Label1", {8, 6, 504, 30}, ""),
      FilesBar(*this, "ProgressBar1", {8, 40, 504, 18}),
      StatusLabel(*this, "Label2", {8, 64, 380, 17}, "Starting..."),
      ElapsedLabel(*this, "Label3", {392, 64, 120, 17}, ""),
      Tabs(*this, "SSTab1", {8, 86, 504, 204}, {"Files", "Output"}),
      FileList(*this, "List1", {6, 28, 492, 170}, {{"File", 210}, {"State", 64}, {"Reason", 0}},
               In(Tabs, 0)),
      OutputBox(*this, "Text1", {6, 28, 492, 170}, In(Tabs, 1)),
      ReasonLabel(*this, "Label4", {8, 294, 340, 32}, ""),
      StopButton(*this, "Command1", {356, 298, 75, 23}, "Stop"),
      CloseButton(*this, "Command2", {437, 298, 75, 23}, "Close"),
      feed_(std::move(feed)),
      clock_(clock ? std::move(clock) : Clock(SystemClock)),
      openedAt_(Seconds()) {
  JobLabel.SetWordWrap(true);
  StatusLabel.SetBold(true);
  ElapsedLabel.SetAlignment(platform::Align::Right);
  ReasonLabel.SetWordWrap(true);
  OutputBox.SetLimit(4 * kOutputRead);
  CloseButton.SetDefault(true);
  Unload.Connect([this](int& cancel) { Form_Unload(cancel); });
  Resize.Connect([this] { Form_Resize(); });
  Tabs.Click.Connect([this](int previous) { Tabs_Click(previous); });
  FileList.Click.Connect([this] { FileList_Click(); });
  StopButton.Click.Connect([this] { StopButton_Click(); });
  CloseButton.Click.Connect([this] { CloseButton_Click(); });
}

void JobWindow::Poll() {
  if (!progress_.finished) {
    ReadRecords();
    if (!progress_.finished && !feed_->Running()) {
      // What the job wrote just before its last process ended.
      ReadRecords();
      if (!progress_.finished) {
        progress_.StopRest();
        ShowStopped();
      }
    }
    if (progress_.finished) {
      endedAt_ = Seconds();
      StopButton.SetEnabled(false);
      // The first failure comes into view with its reason.
      for (std::size_t row = 0; row < progress_.files.size(); ++row) {
        if (progress_.files[row].state == FileState::Failed) {
          FileList.SetListIndex(static_cast<int>(row));
          break;
        }
      }
      // A job stopped here ends in front of the user; any other end is news.
      if (!stopping_) {
        Kit().Notify(progress_.kind == JobKind::Encode ? "Encoding finished" : "Decoding finished",
                     SummaryOf(progress_));
      }
    }
  }
  ShowState();
  if (Tabs.Tab() == 1) ReadOutput();
}

void JobWindow::ReadRecords() {
  const bool first = !progress_.Listed();
  feed_->Read([&](const jobs::status::Record& record) {
    const Change change = progress_.Apply(record);
    switch (change.what) {
      case Change::What::None:
        break;
      case Change::What::Files:
        ShowFiles();
        begunAt_ = 0;
        break;
      case Change::What::Begun:
        // Time spent waiting for an earlier job is not the job's own. A turn
        // that came before the window opened started when the job was made.
        if (!first) begunAt_ = Seconds();
        break;
      case Change::What::File:
        ShowFile(change.row);
        break;
      case Change::What::Ended:
        ShowStopped();
        break;
    }
  });
}

void JobWindow::ShowFiles() {
  std::vector<platform::ReportRow> rows;
  rows.reserve(progress_.files.size());
  for (const FileProgress& file : progress_.files) {
    rows.push_back(
        {{platform::text::Printable(NameOf(file.source)), StateText(FileState::Waiting), ""},
         platform::RowMark::Waiting,
         platform::text::Printable(file.source) + "\n" +
             platform::text::Printable(progress_.TargetPath(file))});
  }
  FileList.SetRows(std::move(rows));
  const int count = static_cast<int>(progress_.files.size());
  FilesBar.SetMax(kBarSteps);
  if (count > 0) {
    const FileProgress& front = progress_.files.front();
    const std::string into = progress_.destination.empty()
                                 ? jobs::status::FolderOf(progress_.TargetPath(front))
                                 : progress_.destination;
    Put(JobLabel, std::to_string(count) + (count == 1 ? " file from " : " files from ") +
                      platform::text::Printable(jobs::status::FolderOf(front.source)) + " into " +
                      platform::text::Printable(into));
  }
}

void JobWindow::ShowFile(int row) {
  platform::ReportRow shown = FileList.Row(row);
  const FileProgress& file = progress_.files[static_cast<std::size_t>(row)];
  shown.cells.resize(3);
  shown.cells[1] = RowStateText(file);
  shown.cells[2] = platform::text::Printable(file.reason);
  shown.mark = MarkOf(file.state);
  FileList.SetRow(row, std::move(shown));
  if (row == FileList.ListIndex()) FileList_Click();
}

void JobWindow::ShowStopped() {
  if (progress_.halted == 0) return;
  for (std::size_t row = 0; row < progress_.files.size(); ++row) {
    if (progress_.files[row].state == FileState::Stopped) ShowFile(static_cast<int>(row));
  }
}

void JobWindow::ShowState() {
  const std::string caption = CaptionOf(progress_);
  if (Caption() != caption) SetCaption(caption);
  const double fraction = progress_.Fraction();
  const int steps = static_cast<int>(fraction * kBarSteps + 0.5);
  if (FilesBar.Value() != steps) FilesBar.SetValue(steps);
  std::int64_t start = progress_.Listed() && progress_.created > 0 ? progress_.created : openedAt_;
  if (begunAt_ > 0) start = begunAt_;
  const std::int64_t now = progress_.finished ? endedAt_ : Seconds();
  const bool waiting = progress_.Listed() && !progress_.begun && !progress_.finished;
  // The time left goes with the status, which has the room for it.
  std::string status = StatusOf(progress_);
  if (!waiting && !progress_.finished) status += LeftText(now - start, fraction);
  Put(StatusLabel, stopping_ && !progress_.finished ? "Stopping..." : status);
  Put(ElapsedLabel, (waiting ? "Waiting " : "Elapsed ") + ElapsedText(now - start));
}

void JobWindow::ReadOutput() {
  JobOutput output = feed_->Output(progress_.kind, kOutputRead);
  if (output.skipped) OutputBox.Clear();
  OutputBox.Append(output.text);
}

void JobWindow::Form_Unload(int& Cancel) {
  // The job goes on; the owner keeps watching it.
  Cancel = 0;
}

// The new width goes to everything that holds text, the new height to the
// lists and, a quarter of it, to the reason under them; the buttons keep the
// bottom right corner.
void JobWindow::Form_Resize() {
  using platform::Offset;
  const int dw = ClientWidth() - MinClientWidth();
  const int dh = ClientHeight() - MinClientHeight();
  const int reason = dh / 4;
  const int lists = dh - reason;
  Offset(JobLabel, 0, 0, dw, 0);
  Offset(FilesBar, 0, 0, dw, 0);
  Offset(StatusLabel, 0, 0, dw, 0);
  Offset(ElapsedLabel, dw, 0);
  Offset(Tabs, 0, 0, dw, lists);
  Offset(FileList, 0, 0, dw, lists);
  Offset(OutputBox, 0, 0, dw, lists);
  Offset(ReasonLabel, 0, lists, dw, reason);
  Offset(StopButton, dw, dh);
  Offset(CloseButton, dw, dh);
}

void JobWindow::Tabs_Click(int) {
  if (Tabs.Tab() == 1) ReadOutput();
}

void JobWindow::FileList_Click() {
  // A reason is often longer than its column.
  const int row = FileList.ListIndex();
  std::string reason;
  if (row >= 0 && row < static_cast<int>(progress_.files.size()) &&
      progress_.files[static_cast<std::size_t>(row)].state == FileState::Failed) {
    reason = FileList.Row(row).cells[0] + ": " + FileList.Row(row).cells[2];
  }
  Put(ReasonLabel, reason);
}

void JobWindow::StopButton_Click() {
  if (progress_.finished || stopping_) return;
  if (!feed_->Stop()) {
    // A job started by hand in a terminal may have no process group to end;
    // it ended by itself when it has no process left.
    if (feed_->Running()) {
      Kit().MessageBox("This job cannot be stopped from here. Stop it where it was started.",
                       "Stop", platform::MsgButtons::Ok, platform::MsgIcon::Exclamation);
    }
    return;
  }
  stopping_ = true;
  StopButton.SetEnabled(false);
  ShowState();
}

void JobWindow::CloseButton_Click() { UnloadWindow(); }

}  // namespace zopra::jobwindow
