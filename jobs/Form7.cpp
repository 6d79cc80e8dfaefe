#include "jobs/Form7.h"

#include <chrono>
#include <utility>

#include "jobs/JobStatus.h"
#include "platform/Text.h"
#include "platform/Toolkit.h"

namespace zopra::jobs {
namespace {

using platform::In;

// Output is read this much at a time at most; the pane keeps four times as much.
constexpr std::size_t kOutputRead = 256 * 1024;

std::int64_t SystemClock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

platform::WindowStyle JobStyle() {
  platform::WindowStyle style = platform::WindowStyle::MainWindow();
  // Like the batch window it stands for, it opens without taking the focus
  // from the window the user works in.
  style.activate = false;
  return style;
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

const char* StateText(FileState state) {
  switch (state) {
    case FileState::Waiting:
      return "Waiting";
    case FileState::Working:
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

platform::RowMark MarkOf(FileState state) {
  switch (state) {
    case FileState::Waiting:
      return platform::RowMark::Waiting;
    case FileState::Working:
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

Form7::Form7(platform::Toolkit& kit, std::unique_ptr<JobFeed> feed, Clock clock)
    : Window(kit, "Form7", "Zopra job", 520, 330, JobStyle()),
      Label1(*this, "Label1", {8, 6, 504, 30}, ""),
      ProgressBar1(*this, "ProgressBar1", {8, 40, 504, 18}),
      Label2(*this, "Label2", {8, 64, 380, 17}, "Starting..."),
      Label3(*this, "Label3", {392, 64, 120, 17}, ""),
      SSTab1(*this, "SSTab1", {8, 86, 504, 204}, {"Files", "Output"}),
      List1(*this, "List1", {6, 28, 492, 170}, {{"File", 210}, {"State", 64}, {"Reason", 0}},
            In(SSTab1, 0)),
      Text1(*this, "Text1", {6, 28, 492, 170}, In(SSTab1, 1)),
      Label4(*this, "Label4", {8, 294, 340, 32}, ""),
      Command1(*this, "Command1", {356, 298, 75, 23}, "Stop"),
      Command2(*this, "Command2", {437, 298, 75, 23}, "Close"),
      feed_(std::move(feed)),
      clock_(clock ? std::move(clock) : Clock(SystemClock)),
      openedAt_(Seconds()) {
  Label1.SetWordWrap(true);
  Label2.SetBold(true);
  Label3.SetAlignment(platform::Align::Right);
  Label4.SetWordWrap(true);
  Text1.SetLimit(4 * kOutputRead);
  Command2.SetDefault(true);
  Unload.Connect([this](int& cancel) { Form_Unload(cancel); });
  SSTab1.Click.Connect([this](int previous) { SSTab1_Click(previous); });
  List1.Click.Connect([this] { List1_Click(); });
  Command1.Click.Connect([this] { Command1_Click(); });
  Command2.Click.Connect([this] { Command2_Click(); });
}

void Form7::Poll() {
  if (!progress_.Ended()) {
    JobNews news;
    feed_->Read(news);
    Take(news);
    if (!progress_.Ended() && !feed_->Running()) {
      // What the job wrote just before its last process ended.
      JobNews last;
      feed_->Read(last);
      Take(last);
      if (!progress_.Ended()) {
        for (const int file : progress_.StopRest()) ShowFile(file);
      }
    }
    if (progress_.Ended()) {
      endedAt_ = progress_.EndTime() > 0 ? progress_.EndTime() : Seconds();
      Command1.SetEnabled(false);
      // The first failure comes into view with its reason.
      for (int file = 0; file < progress_.Total(); ++file) {
        if (progress_.State(file) == FileState::Failed) {
          List1.SetListIndex(file);
          break;
        }
      }
      // A job stopped here ends in front of the user; any other end is news.
      if (!stopping_) {
        Kit().Notify(
            progress_.Kind() == JobKind::Encode ? "Encoding finished" : "Decoding finished",
            progress_.Summary());
      }
    }
  }
  ShowState();
  if (SSTab1.Tab() == 1) ReadOutput();
}

void Form7::Take(const JobNews& news) {
  const bool first = !progress_.Known();
  if (news.header) {
    progress_.Begin(*news.header);
    ShowHeader(*news.header);
    begunAt_ = 0;
  }
  for (const JobRecord& record : news.records) {
    if (record.type == JobRecord::Type::Stopped) {
      if (!progress_.Known() || progress_.Ended()) continue;
      for (const int file : progress_.StopRest()) ShowFile(file);
      continue;
    }
    // Time spent waiting for an earlier job is not the job's own. A turn
    // that came before the window opened started when the job was made.
    if (record.type == JobRecord::Type::Begin && !first && !progress_.Begun()) {
      begunAt_ = Seconds();
    }
    if (const int file = progress_.Apply(record); file >= 0) ShowFile(file);
  }
}

void Form7::ShowHeader(const JobHeader& header) {
  std::vector<platform::ReportRow> rows;
  rows.reserve(header.files.size());
  for (const JobFile& file : header.files) {
    rows.push_back(
        {{platform::text::Printable(NameOf(file.source)), StateText(FileState::Waiting), ""},
         platform::RowMark::Waiting,
         platform::text::Printable(file.source) + "\n" + platform::text::Printable(file.target)});
  }
  List1.SetRows(std::move(rows));
  ProgressBar1.SetMax(progress_.Total());
  if (!header.files.empty()) {
    const int count = progress_.Total();
    const std::string& into =
        header.destination.empty() ? status::FolderOf(header.files.front().target) : header.destination;
    Put(Label1, std::to_string(count) + (count == 1 ? " file from " : " files from ") +
                    platform::text::Printable(status::FolderOf(header.files.front().source)) + " into " +
                    platform::text::Printable(into));
  }
}

void Form7::ShowFile(int file) {
  platform::ReportRow row = List1.Row(file);
  const FileState state = progress_.State(file);
  row.cells.resize(3);
  row.cells[1] = StateText(state);
  row.cells[2] = platform::text::Printable(progress_.Reason(file));
  row.mark = MarkOf(state);
  List1.SetRow(file, std::move(row));
  if (file == List1.ListIndex()) List1_Click();
}

void Form7::ShowState() {
  const std::string caption = progress_.Caption();
  if (Caption() != caption) SetCaption(caption);
  ProgressBar1.SetValue(progress_.Finished() + progress_.Count(FileState::Stopped));
  Put(Label2, stopping_ && !progress_.Ended() ? "Stopping..." : progress_.Status());
  std::int64_t start = progress_.StartTime() > 0 ? progress_.StartTime() : openedAt_;
  if (begunAt_ > 0) start = begunAt_;
  const std::int64_t now = progress_.Ended() ? endedAt_ : Seconds();
  const bool waiting = progress_.Known() && !progress_.Begun() && !progress_.Ended();
  Put(Label3, (waiting ? "Waiting " : "Elapsed ") + ElapsedText(now - start));
}

void Form7::ReadOutput() {
  JobOutput output = feed_->Output(kOutputRead);
  if (output.skipped) Text1.Clear();
  Text1.Append(output.text);
}

void Form7::Form_Unload(int& Cancel) {
  // The job goes on; the owner keeps watching it.
  Cancel = 0;
}

void Form7::SSTab1_Click(int) {
  if (SSTab1.Tab() == 1) ReadOutput();
}

void Form7::List1_Click() {
  // A reason is often longer than its column.
  const int file = List1.ListIndex();
  std::string reason;
  if (file >= 0 && file < progress_.Total() && progress_.State(file) == FileState::Failed) {
    reason = List1.Row(file).cells[0] + ": " + List1.Row(file).cells[2];
  }
  Put(Label4, reason);
}

void Form7::Command1_Click() {
  if (progress_.Ended() || stopping_) return;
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
  Command1.SetEnabled(false);
  ShowState();
}

void Form7::Command2_Click() { UnloadWindow(); }

}  // namespace zopra::jobs
