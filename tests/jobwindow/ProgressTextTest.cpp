/*
 * Checks the words for a job's progress without a window. Records are applied to a
 * jobs::status::Progress, from which CaptionOf makes the title and StatusOf the line of counts.
 * Files builds the listed job that a case starts from; the case's own records follow in order, and
 * StopRest may then close it. ElapsedText needs no job and is tested alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobwindow/ProgressText.h"

namespace zopra::jobwindow {
namespace {

using jobs::JobKind;
using jobs::status::Record;

// A record of the run; |row| is the file's place in the selection less one.
Record R(const char* keyword, int row = -1, std::string reason = {}) {
  Record record{keyword, {}};
  // Records number files from 1, the tests count rows from 0. A negative row leaves the field out,
  // as in an end record, which names no file.
  if (row >= 0) record.fields.push_back(std::to_string(row + 1));
  if (!reason.empty()) record.fields.push_back(std::move(reason));
  return record;
}

// A job of |count| files, listed and run.
jobs::status::Progress Files(JobKind kind, int count) {
  jobs::status::Progress progress;
  progress.Apply({std::string(jobs::status::kFormat), {"1"}});
  progress.Apply({"kind", {kind == JobKind::Encode ? "encode" : "decode"}});
  progress.Apply({"files", {std::to_string(count)}});
  for (int i = 1; i <= count; ++i) progress.Apply({"file", {std::to_string(i), "/a/x", "x"}});
  // A process record does not begin the job: with nothing after it, the job still reads as
  // waiting.
  progress.Apply({"process", {"1", "1"}});
  return progress;
}

// The encoded or decoded count is shown even at 0, and so is working while the job runs; failed,
// waiting and stopped appear only above 0. After the end, caption and status are the same text. In
// the last case file 6 does not exist, started lacks its number and done comes after the end, so
// the one file stays without a result.
TEST(ProgressText, WordsForEachStageOfAJob) {
  const struct {
    JobKind kind;
    int files;
    std::vector<Record> records;
    bool stopRest;
    const char* caption;
    const char* status;
  } cases[] = {
      {JobKind::Encode,
       12,
       {},
       false,
       "Waiting to encode 12 files",
       "Waiting for the job before this one to end"},
      {JobKind::Decode,
       1,
       {},
       false,
       "Waiting to decode 1 file",
       "Waiting for the job before this one to end"},
      {JobKind::Encode,
       12,
       {R("started", 0), R("started", 1), R("done", 0)},
       false,
       "Encoding 1 of 12",
       "1 encoded, 1 working, 10 waiting"},
      {JobKind::Encode,
       12,
       {R("started", 0), R("failed", 0, "bad"), R("started", 1), R("done", 1)},
       false,
       "Encoding 2 of 12",
       "1 encoded, 1 failed, 0 working, 10 waiting"},
      {JobKind::Encode,
       2,
       {R("started", 0), R("done", 0), R("started", 1), R("failed", 1, "x"), R("end")},
       false,
       "1 encoded, 1 failed",
       "1 encoded, 1 failed"},
      {JobKind::Decode,
       3,
       {R("started", 0), R("done", 0), R("started", 1)},
       true,
       "1 decoded, 2 stopped",
       "1 decoded, 2 stopped"},
      {JobKind::Encode,
       2,
       {R("started", 0), R("failed", 0, "x")},
       true,
       "0 encoded, 1 failed, 1 stopped",
       "0 encoded, 1 failed, 1 stopped"},
      // An end with files never started: they are counted, not hidden.
      {JobKind::Encode,
       3,
       {R("started", 0), R("done", 0), R("end")},
       false,
       "1 encoded, 2 without a result",
       "1 encoded, 2 without a result"},
      // Records that name no file of the job, or come after its end, change nothing.
      {JobKind::Encode,
       1,
       {R("done", 5), R("started", -1), R("end"), R("done", 0)},
       false,
       "0 encoded, 1 without a result",
       "0 encoded, 1 without a result"},
  };
  for (const auto& c : cases) {
    jobs::status::Progress progress = Files(c.kind, c.files);
    for (const auto& record : c.records) progress.Apply(record);
    // Comes after the records so that files with a result keep it: of three files with one done,
    // two are stopped, the started one among them.
    if (c.stopRest) progress.StopRest();
    EXPECT_EQ(CaptionOf(progress), c.caption);
    EXPECT_EQ(StatusOf(progress), c.status) << c.caption;
  }
}

// Minutes get two digits only behind hours: 725 = 12 * 60 + 5 reads 12:05, and 3723 = 3600 + 2 *
// 60 + 3 reads 1:02:03. A negative time, possible when a clock is set back, reads as zero.
TEST(ProgressText, ElapsedTimeReadsAsAClock) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0:00"}, {42, "0:42"}, {725, "12:05"}, {3723, "1:02:03"}, {-5, "0:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ElapsedText(seconds), text);
}

}  // namespace
}  // namespace zopra::jobwindow
