/*
 * Feeds hand-made records to JobProgress and compares the words and file states that come out,
 * with no window or feed involved. Begin comes first, as it sets the kind of job and the number of
 * files; the records are then applied in order, and StopRest may settle what is left. Caption and
 * Status are read last because they sum up everything applied before them. The clock text is
 * checked apart from this, since ElapsedText needs only a number of seconds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "jobs/JobProgress.h"

namespace zopra::jobs {
namespace {

using Type = JobRecord::Type;

// A file of -1 marks a record about the job as a whole, such as End. The time is fixed at 0.
JobRecord R(Type type, int file = -1, std::string reason = {}) {
  return {type, file, std::move(reason), 0};
}

// Sources get different names from their index, while all files share one target path; the tests
// here depend only on how many there are.
JobHeader Files(JobKind kind, int count) {
  JobHeader header{kind, 0, {}, {}};
  for (int i = 0; i < count; ++i) header.files.push_back({"/a/" + std::to_string(i), "/b/x"});
  return header;
}

TEST(JobProgress, WordsForEachStageOfAJob) {
  const struct {
    JobKind kind;
    int files;
    std::vector<JobRecord> records;
    // Calls StopRest after the records, as for a job cut short. With three files, one done and one
    // working, the working and the waiting file both become stopped: 1 decoded, 2 stopped.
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
       {R(Type::Started, 0), R(Type::Started, 1), R(Type::Done, 0)},
       false,
       "Encoding 1 of 12",
       "1 encoded, 1 working, 10 waiting"},
      {JobKind::Encode,
       12,
       {R(Type::Started, 0), R(Type::Failed, 0, "bad"), R(Type::Started, 1), R(Type::Done, 1)},
       false,
       "Encoding 2 of 12",
       "1 encoded, 1 failed, 0 working, 10 waiting"},
      {JobKind::Encode,
       2,
       {R(Type::Started, 0), R(Type::Done, 0), R(Type::Started, 1), R(Type::Failed, 1, "x"),
        R(Type::End)},
       false,
       "1 encoded, 1 failed",
       "1 encoded, 1 failed"},
      {JobKind::Decode,
       3,
       {R(Type::Started, 0), R(Type::Done, 0), R(Type::Started, 1)},
       true,
       "1 decoded, 2 stopped",
       "1 decoded, 2 stopped"},
      {JobKind::Encode,
       2,
       {R(Type::Started, 0), R(Type::Failed, 0, "x")},
       true,
       "0 encoded, 1 failed, 1 stopped",
       "0 encoded, 1 failed, 1 stopped"},
      // An end with files never started: they are counted, not hidden.
      {JobKind::Encode,
       3,
       {R(Type::Started, 0), R(Type::Done, 0), R(Type::End)},
       false,
       "1 encoded, 2 without a result",
       "1 encoded, 2 without a result"},
      // Records that name no file of the job, or come after its end, change nothing.
      {JobKind::Encode,
       1,
       {R(Type::Done, 5), R(Type::Started, -1), R(Type::End), R(Type::Done, 0)},
       false,
       "0 encoded, 1 without a result",
       "0 encoded, 1 without a result"},
  };
  for (const auto& c : cases) {
    JobProgress progress;
    progress.Begin(Files(c.kind, c.files));
    for (const auto& record : c.records) progress.Apply(record);
    if (c.stopRest) progress.StopRest();
    EXPECT_EQ(progress.Caption(), c.caption);
    EXPECT_EQ(progress.Status(), c.status) << c.caption;
  }
}

TEST(JobProgress, AResultStaysWhenItsStartIsReadLate) {
  JobProgress progress;
  progress.Begin(Files(JobKind::Encode, 1));
  // Apply returns the index of the file it changed, or -1 when the record changed none.
  EXPECT_EQ(progress.Apply(R(Type::Done, 0)), 0);
  // A result is final: a late Started record must not turn the file back to working, or the
  // finished count would fall from 1 to 0.
  EXPECT_EQ(progress.Apply(R(Type::Started, 0)), -1);
  EXPECT_EQ(progress.State(0), FileState::Done);
  EXPECT_EQ(progress.Finished(), 1);
}

TEST(JobProgress, ElapsedTimeReadsAsAClock) {
  // Hours appear only when there are some, and minutes get two digits only then: 725 = 12 * 60 + 5
  // gives 12:05, and 3723 = 3600 + 2 * 60 + 3 gives 1:02:03. A negative time reads as zero.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0:00"}, {42, "0:42"}, {725, "12:05"}, {3723, "1:02:03"}, {-5, "0:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ElapsedText(seconds), text);
}

}  // namespace
}  // namespace zopra::jobs
