/*
 * Turns a job's records into a state per file and the texts shown for them. Begin must come first,
 * as records are ignored until then and again after the end; Apply then takes them one by one, and
 * StopRest closes a job whose processes are gone. All changes of a file's state go through Set,
 * which keeps the counts in step with the files, so the texts are built from counts without
 * walking the list.
 */
#include "jobs/JobProgress.h"

#include <algorithm>

namespace zopra::jobs {
namespace {

const char* Participle(JobKind kind) { return kind == JobKind::Encode ? "encoded" : "decoded"; }
const char* Gerund(JobKind kind) { return kind == JobKind::Encode ? "Encoding" : "Decoding"; }
const char* Verb(JobKind kind) { return kind == JobKind::Encode ? "encode" : "decode"; }

// The comma goes in only when something precedes, so callers can leave out any part: 11 and 1 give
// "11 encoded, 1 failed".
void AddCount(std::string& text, int count, const char* what) {
  if (!text.empty()) text += ", ";
  text += std::to_string(count) + " " + what;
}

std::string Files(int count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

// Resets everything an earlier run left, reasons and end time included, so the same object serves
// a job that is run again.
void JobProgress::Begin(const JobHeader& header) {
  known_ = true;
  ended_ = false;
  begun_ = false;
  kind_ = header.kind;
  startTime_ = header.startTime;
  endTime_ = 0;
  files_.assign(header.files.size(), File{});
  std::fill(std::begin(counts_), std::end(counts_), 0);
  // Every new entry starts as Waiting, so the counts add up to the total from here on.
  counts_[static_cast<int>(FileState::Waiting)] = Total();
}

// |file| must be in range; both callers see to that. Moving one unit from the old state's count to
// the new one's keeps the sum at Total(), also when the two are equal. Without a given reason the
// old one is cleared.
void JobProgress::Set(int file, FileState state, std::string reason) {
  File& entry = files_[static_cast<std::size_t>(file)];
  --counts_[static_cast<int>(entry.state)];
  ++counts_[static_cast<int>(state)];
  entry.state = state;
  entry.reason = std::move(reason);
}

int JobProgress::Apply(const JobRecord& record) {
  if (!known_ || ended_) return -1;
  switch (record.type) {
    case JobRecord::Type::Begin:
      begun_ = true;
      return -1;
    case JobRecord::Type::End:
      ended_ = true;
      endTime_ = record.time;
      return -1;
    case JobRecord::Type::Stopped:
      // Read with StopRest, which names the files it changes.
      return -1;
    default:
      break;
  }
  // The index comes from the record and is checked before it reaches the list.
  if (record.file < 0 || record.file >= Total()) return -1;
  // A record about a file proves that the job's turn has come, even if no Begin record was seen.
  begun_ = true;
  const FileState now = State(record.file);
  switch (record.type) {
    case JobRecord::Type::Started:
      // A result already read stays; a late start record changes nothing.
      if (now != FileState::Waiting) return -1;
      Set(record.file, FileState::Working);
      break;
    // Done and Failed replace whatever state the file had, so the last result read wins.
    case JobRecord::Type::Done:
      Set(record.file, FileState::Done);
      break;
    case JobRecord::Type::Failed:
      Set(record.file, FileState::Failed, record.reason);
      break;
    default:
      break;
  }
  return record.file;
}

// Files already done or failed keep their result. The end time is left alone and stays 0 if no End
// record gave one.
std::vector<int> JobProgress::StopRest() {
  std::vector<int> stopped;
  for (int file = 0; file < Total(); ++file) {
    const FileState state = State(file);
    if (state == FileState::Waiting || state == FileState::Working) {
      Set(file, FileState::Stopped);
      stopped.push_back(file);
    }
  }
  ended_ = true;
  return stopped;
}

std::string JobProgress::Summary() const {
  std::string text;
  // The first count is shown even at zero, so the text is never empty: "0 encoded, 2 failed".
  AddCount(text, Count(FileState::Done), Participle(kind_));
  if (Count(FileState::Failed) > 0) AddCount(text, Count(FileState::Failed), "failed");
  if (Count(FileState::Stopped) > 0) AddCount(text, Count(FileState::Stopped), "stopped");
  // A job that ended with files never started, without being stopped.
  const int open = Count(FileState::Waiting) + Count(FileState::Working);
  if (open > 0) AddCount(text, open, "without a result");
  return text;
}

std::string JobProgress::Caption() const {
  if (!known_) return Gerund(kind_);
  if (ended_) return Summary();
  if (!begun_)
    return "Waiting to " + std::string(Verb(kind_)) + " " + Files(Total());
  // Failed files count as finished: with 2 done and 1 failed of 12 this reads "Encoding 3 of 12".
  return std::string(Gerund(kind_)) + " " + std::to_string(Finished()) + " of " +
         std::to_string(Total());
}

std::string JobProgress::Status() const {
  if (!known_) return "Starting...";
  if (ended_) return Summary();
  if (!begun_) return "Waiting for the job before this one to end";
  std::string text;
  AddCount(text, Count(FileState::Done), Participle(kind_));
  if (Count(FileState::Failed) > 0) AddCount(text, Count(FileState::Failed), "failed");
  AddCount(text, Count(FileState::Working), "working");
  if (Count(FileState::Waiting) > 0) AddCount(text, Count(FileState::Waiting), "waiting");
  return text;
}

// Negative spans, as a clock set back can give, show as "0:00".
std::string ElapsedText(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(seconds, 0);
  const auto two = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  // 3723 seconds give 1 hour, 62 % 60 = 2 minutes and 3 seconds, shown as "1:02:03"; under an hour
  // the minutes are not padded, so 42 gives "0:42".
  const std::int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  if (hours > 0) return std::to_string(hours) + ":" + two(minutes) + ":" + two(rest);
  return std::to_string(minutes) + ":" + two(rest);
}

}  // namespace zopra::jobs
