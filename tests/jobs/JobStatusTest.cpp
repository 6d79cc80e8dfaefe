/*
 * Checks the tab-separated records of a job's status file and what is worked out from them. The
 * first tests run on values in memory: escaping, parsing from an offset, the state that Progress
 * builds as records are applied in turn, and creation times. The JobFolder tests point
 * XDG_STATE_HOME at a temporary folder and plant status files there, so that StateOf, RunningJobs
 * and RemoveOldJobs judge made-up jobs. Whether such a job counts as running hangs on a lock that
 * the test itself holds and closes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jobs/JobControl.h"
#include "jobs/JobStatus.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobs {
namespace {

using testing::TempFolder;
using testing::WriteBytes;

TEST(JobStatus, FieldsKeepEveryByteAndStayOnOneLine) {
  // The row with a NUL passes its length, 3 + 1 + 3 + 2 = 9, because a string built from the
  // literal alone would stop at the NUL.
  const struct {
    std::string bytes, escaped;
  } cases[] = {
      {"plain name.wav", "plain name.wav"},
      {"tab\there", "tab\\there"},
      {"line\nbreak\r", "line\\nbreak\\r"},
      {"back\\slash\\", "back\\\\slash\\\\"},
      {std::string("nul\0ctl\x01\x7f", 9), "nul\\x00ctl\\x01\\x7f"},
      {"Ärtist ♪ 𝄞", "Ärtist ♪ 𝄞"},                             // valid UTF-8 stays
      {"\xff\xfe latin \xe9", "\\xff\\xfe latin \\xe9"},        // bytes that are not
      {"\xed\xa0\x80 \xc0\xaf", "\\xed\\xa0\\x80 \\xc0\\xaf"},  // surrogate, overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status::Escape(c.bytes), c.escaped) << c.escaped;
    EXPECT_EQ(status::Unescape(c.escaped), c.bytes) << c.escaped;
    // A raw tab would split the field and a raw newline would end the record early.
    EXPECT_EQ(status::Escape(c.bytes).find_first_of("\t\n\r"), std::string::npos);
  }
  // What a script's awk writes for the same bytes reads back alike.
  EXPECT_EQ(status::Unescape("\\xc3\\x84 \\xFF"), "\xc3\x84 \xff");
}

TEST(JobStatus, ReadsWholeLinesOnlyAndGoesOnWhereItStopped) {
  // Three complete records, one note that is skipped, and "fail", which has no newline yet, as
  // when a reader catches a writer halfway.
  const std::string text = status::Line(status::kFormat, {"1"}) +
                           status::Line("file", {"1", "/w/a\tb.wav", "a\tb.mp3"}) + "# a note\n" +
                           "started\t1\n" + "fail";
  const status::Reading first = status::Parse(text);
  ASSERT_EQ(first.records.size(), 3u);
  EXPECT_EQ(first.records[1].fields, (std::vector<std::string>{"1", "/w/a\tb.wav", "a\tb.mp3"}));
  // The offset stays at the start of the unfinished "fail", four bytes before the end, so the next
  // read gets that line whole.
  EXPECT_EQ(first.next, text.size() - 4);

  TempFolder folder;
  const std::string path = folder / "job.status";
  WriteBytes(path, text);
  const status::Reading read = status::Read(path, 0);
  EXPECT_EQ(read.next, first.next);
  // The old bytes come again unchanged before the new ones, so the offset from the first read
  // still fits and "fail" grows into "failed".
  WriteBytes(path, text + "ed\t1\tl3enc: bad\n");
  const status::Reading rest = status::Read(path, read.next);
  ASSERT_EQ(rest.records.size(), 1u);
  EXPECT_EQ(rest.records[0].keyword, "failed");
  EXPECT_EQ(rest.records[0].fields, (std::vector<std::string>{"1", "l3enc: bad"}));
  // A file that cannot be found gives back the caller's own offset, 7, and not 0, so nothing is
  // read twice later.
  EXPECT_EQ(status::Read(folder / "missing", 7).next, 7u);
}

TEST(JobStatus, ProgressFollowsTheRecordsAndARunAgainStartsTheFilesOver) {
  status::Progress progress;
  // File 2 is listed before file 1, so Find has to go by the index in the record and not by
  // arrival. The unknown keyword must change nothing.
  const std::vector<status::Record> records = {
      {std::string(status::kFormat), {"1"}},
      {"kind", {"decode"}},
      {"pool", {"2"}},
      {"files", {"2"}},
      {"file", {"2", "/m/b.mp3", "b.wav"}},
      {"file", {"1", "/m/a.mp3", "a.wav"}},
      {"process", {"40", "40"}},
      {"begin", {}},
      {"started", {"2"}},
      {"started", {"1"}},
      {"done", {"2"}},
      {"failed", {"1", "the decoder left no output"}},
      {"unknown", {"x"}},
      {"stopped", {"TERM"}},
  };
  for (const auto& record : records) progress.Apply(record);
  EXPECT_EQ(progress.kind, JobKind::Decode);
  EXPECT_EQ(progress.pool, 2);
  EXPECT_EQ(progress.processGroup, 40);
  EXPECT_EQ(progress.done, 1);
  EXPECT_EQ(progress.failed, 1);
  // There is no "end" record here: "stopped" alone has to set both flags.
  EXPECT_TRUE(progress.finished && progress.stopped);
  ASSERT_NE(progress.Find(1), nullptr);
  EXPECT_EQ(progress.Find(1)->reason, "the decoder left no output");
  EXPECT_EQ(progress.Find(2)->state, status::FileState::Done);

  // A second "process" record means that the job was run again. Counts, states, reasons and flags
  // go back to the start, but the two files stay listed, since their "file" records are not sent
  // again.
  progress.Apply({"process", {"77", "77"}});
  EXPECT_FALSE(progress.finished || progress.stopped || progress.begun);
  EXPECT_EQ(progress.done + progress.failed, 0);
  EXPECT_EQ(progress.Find(1)->state, status::FileState::Waiting);
  EXPECT_EQ(progress.Find(1)->reason, "");
  EXPECT_EQ(progress.files.size(), 2u);
}

// The job's share of sound through: a file of unknown length weighs what
// its size says at the known files' rate; a stopped file is not through.
TEST(JobStatus, TheFractionThroughCountsSoundAndNotFiles) {
  status::Progress progress;
  for (const status::Record& record : std::vector<status::Record>{
           {std::string(status::kFormat), {"1"}},
           {"files", {"3"}},
           {"file", {"1", "/m/a.wav", "a.mp3", "100"}},
           {"file", {"2", "/m/b.wav", "b.mp3", "300"}},
           {"file", {"3", "/m/c.wav", "c.mp3"}},  // an older writer: no size
           {"started", {"1"}},
           {"progress", {"1", "500", "1000"}},
           {"progress", {"2", "9", "9"}},  // of a file that has not started
           {"progress", {"1", "x", "1000"}},
       }) {
    // Of the three progress records only the first counts. The one for file 2 comes before its
    // start and the last one has no number, so file 1 stays at 500 of 1000.
    progress.Apply(record);
  }
  // 1000 ms for 100 bytes: b weighs 3000, c (no size) the typical 1000.
  EXPECT_DOUBLE_EQ(progress.Fraction(), 500.0 / 5000);
  EXPECT_DOUBLE_EQ(*status::Progress::FileFraction(*progress.Find(1)), 0.5);
  // A file that has not started has no fraction at all, which is not the same as 0.
  EXPECT_FALSE(status::Progress::FileFraction(*progress.Find(2)));
  // A finished file counts with its full 1000 ms, whatever its last progress record said: 1000 /
  // 5000 = 0.2.
  progress.Apply({"done", {"1"}});
  EXPECT_DOUBLE_EQ(progress.Fraction(), 1000.0 / 5000);
  // Stopping must not make the job look complete, so the share stays at 0.2.
  progress.Apply({"stopped", {"TERM"}});
  EXPECT_DOUBLE_EQ(progress.Fraction(), 1000.0 / 5000);
}

TEST(JobStatus, AResultStaysWhenItsStartIsReadLate) {
  status::Progress progress;
  for (const status::Record& record : std::vector<status::Record>{
           {std::string(status::kFormat), {"1"}}, {"files", {"1"}}, {"file", {"1", "/a", "a"}}}) {
    progress.Apply(record);
  }
  // Rows count from 0 while the records number files from 1, so file 1 is row 0.
  EXPECT_EQ(progress.Apply({"done", {"1"}}).row, 0);
  // The late "started" must neither turn Done back into a running state nor report a change.
  EXPECT_EQ(progress.Apply({"started", {"1"}}).what, status::Change::What::None);
  EXPECT_EQ(progress.Find(1)->state, status::FileState::Done);
  EXPECT_EQ(progress.done, 1);
}

TEST(JobStatus, ReadsTheCreationTimeWithItsZone) {
  // The offset is taken off to reach UTC: 14:03:22+02:00 is 12:03:22 and 14:03:22-05:30 is
  // 19:33:22, which is 27000 seconds later. The last four rows are malformed (no T, month 13, no
  // zone, empty) and give 0, the same value as the epoch itself.
  const struct {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-06-01T14:03:22+02:00", 1748779402},
      {"2025-06-01T14:03:22-05:30", 1748806402},
      {"2000-02-29T23:59:59+00:00", 951868799},
      {"2025-06-01 14:03:22+02:00", 0},
      {"2025-13-01T14:03:22+02:00", 0},
      {"2025-06-01T14:03:22", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(status::ParseTime(c.text), c.seconds) << c.text;
}

class JobFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", root.Path().c_str(), 1);
    mkdir(state.c_str(), 0700);
  }
  std::string Job(const std::string& id, const std::string& records) const {
    const std::string path = state + "/" + id + ".status";
    WriteBytes(path, status::Line(status::kFormat, {"1"}) + records);
    WriteBytes(state + "/" + id + ".sh", "#!/bin/sh\n");
    return path;
  }
  // Holds the status file's lock, as a running job does.
  int Hold(const std::string& path) const {
    // A flock lock belongs to this open file description, so a separate open of the file conflicts
    // with it even within the same process. The caller must close the descriptor to let go of it.
    const int fd = open(path.c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    return fd;
  }
  TempFolder root;
  // Built from root, which therefore has to be declared first.
  std::string state = root / "zopra";
};

TEST_F(JobFolder, ALockTellsARunningJobAndNoLastRecordAKilledOne) {
  const std::string running = Job("enc-20260101-100000-1", "process\t1\t1\n");
  const std::string ended = Job("enc-20260101-090000-1", "process\t1\t1\nend\t1\t0\n");
  // Like the running job, this one has no "end" record; the missing lock is all that tells them
  // apart.
  const std::string killed = Job("dec-20260101-080000-1", "process\t1\t1\nbegin\nstarted\t1\n");
  const int lock = Hold(running);
  EXPECT_EQ(StateOf(running), JobState::Running);
  EXPECT_EQ(StateOf(ended), JobState::Ended);
  EXPECT_EQ(StateOf(killed), JobState::Killed);
  const auto jobs = RunningJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].statusFile, running);
  EXPECT_EQ(jobs[0].processGroup, 1);
  close(lock);
}

TEST_F(JobFolder, OldJobsGoOldestFirstButARunningOneStays) {
  // Kinds sort by time, not by name.
  const std::vector<std::string> ids = {"enc-20260101-080000-1", "dec-20260101-090000-1",
                                        "enc-20260101-100000-1", "dec-20260101-110000-1"};
  // The killed jobs' work folders, which only their status files tell dead.
  const std::string dest = root.Folder("dest");
  std::vector<std::string> files;
  for (const auto& id : ids) {
    // The "destination" record is what leads from a status file to the work folders planted below.
    files.push_back(Job(id, status::Line("destination", {dest}) + "end\t0\t0\n"));
    // The six characters that start eight from the end are the time: "enc-20260101-080000-1" gives
    // "080000", so the folder is ".zopra-080000".
    root.Folder("dest/.zopra-" + id.substr(id.size() - 8, 6));
    WriteBytes(dest + "/.zopra-" + id.substr(id.size() - 8, 6) + "/owner", "job " + id + "\n");
  }
  // The oldest job has an "end" record, yet the lock alone must make it count as running.
  const int lock = Hold(files[0]);
  // Two are to be kept, the jobs of 100000 and 110000. Of the older two, 090000 goes and 080000
  // stays because of its lock, which leaves three.
  RemoveOldJobs(2);
  close(lock);
  // The pruned job's folder went with it, and so did the other dead ones' there.
  for (const char* folder : {"080000", "090000", "100000", "110000"}) {
    EXPECT_EQ(testing::fs::exists(dest + "/.zopra-" + folder), std::string(folder) == "080000")
        << folder;
  }
  const auto left = testing::Tree(state);
  EXPECT_EQ(left.count(ids[0] + ".status"), 1u);
  EXPECT_EQ(left.count(ids[0] + ".sh"), 1u);
  EXPECT_EQ(left.count(ids[1] + ".status"), 0u);
  EXPECT_EQ(left.count(ids[1] + ".sh"), 0u);
  EXPECT_EQ(left.count(ids[2] + ".status"), 1u);
  EXPECT_EQ(left.count(ids[3] + ".status"), 1u);
}

}  // namespace
}  // namespace zopra::jobs
