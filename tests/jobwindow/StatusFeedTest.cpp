// A job's status file and log as the job window reads them: a piece at a
// time, as the job writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jobs/JobStatus.h"
#include "jobs/Jobs.h"
#include "jobwindow/StatusFeed.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobwindow {
namespace {

using jobs::JobHandle;
using jobs::JobKind;
using jobs::kEncodeLog;
namespace status = jobs::status;
using status::Line;

// Writes a whole status file head. The number in a "file" line is the file's place in the
// selection, counted from 1, and since the lines are written from the last place down, place p of
// n lands on row n - p: in Header(3), place 3 is row 0 and place 1 is row 2.
std::string Header(int files, const char* kind = "encode") {
  std::string text = Line(status::kFormat, {"1"}) + Line("kind", {kind}) +
                     Line("created", {"2025-06-01T14:03:22+02:00"}) +
                     Line("destination", {"/music/mp3"}) + Line("pool", {"4"}) +
                     Line("files", {std::to_string(files)});
  // Start order: the longest first, so not the selection's.
  for (int i = files; i >= 1; --i) {
    text += Line("file", {std::to_string(i), "/music/wav/song " + std::to_string(i) + ".wav",
                          "song " + std::to_string(i) + ".mp3"});
  }
  return text + Line("process", {"4242", "4242"});
}

// What a record changed, as the test reads it back: "started 0" (the row),
// "failed 1 why", "end".
std::string Said(const status::Progress& progress, const status::Change& change) {
  using What = status::Change::What;
  // Reads the file's state out of the progress, so it has to run right after Apply and before the
  // next record changes that state again.
  switch (change.what) {
    case What::Begun:
      return "begin";
    case What::Ended:
      return progress.stopped ? "stopped" : "end";
    case What::File: {
      const status::FileProgress& file = progress.files[static_cast<std::size_t>(change.row)];
      static const char* const kNames[] = {"waiting", "started", "done", "failed", "stopped"};
      // The state's number is the index into kNames, so the names must keep the order of the
      // states, and a new state needs a name here.
      std::string text = kNames[static_cast<int>(file.state)];
      text += " " + std::to_string(change.row);
      if (!file.reason.empty()) text += " " + file.reason;
      return text;
    }
    default:
      return "";
  }
}

class StatusFeedTest : public ::testing::Test {
 protected:
  // LogSize is static and is given only a job kind, so the state folder has to come from the
  // environment. Pointing it at the temporary folder keeps the user's own logs out of the tests.
  void SetUp() override { setenv("XDG_STATE_HOME", folder_.Path().c_str(), 1); }

  void Append(const std::string& text) {
    testing::WriteBytes(statusFile_, testing::ReadBytes(statusFile_) + text);
  }
  void AppendLog(const std::string& text) {
    testing::WriteBytes(logFile_, testing::ReadBytes(logFile_) + text);
  }
  // What one read brings: "header N" when the files are listed, or listed
  // again for a run that starts them over (what the same read took of the run
  // before no longer counts), then what the records changed.
  std::vector<std::string> Read() {
    std::vector<std::string> said;
    feed_.Read([&](const status::Record& record) {
      const status::Change change = progress_.Apply(record);
      // A listing replaces everything gathered so far in this read, while other changes are added.
      // Records that change nothing leave no trace, so a test sees them only as a gap.
      if (change.what == status::Change::What::Files) {
        said = {"header " + std::to_string(progress_.files.size())};
      } else if (change.what != status::Change::What::None) {
        said.push_back(Said(progress_, change));
      }
    });
    return said;
  }

  // Members are set up in the order they are declared: the paths are made from folder_, and feed_
  // takes statusFile_, so this order has to stay.
  testing::TempFolder folder_;
  std::string state_ = folder_.Folder("zopra");
  std::string statusFile_ = folder_.File("zopra/enc-20250601-140322-99.status");
  std::string logFile_ = folder_ / ("zopra/" + std::string(kEncodeLog));
  StatusFeed feed_{JobHandle{"enc-20250601-140322-99", statusFile_, 0}};
  status::Progress progress_;
};

using Said_ = std::vector<std::string>;

TEST_F(StatusFeedTest, EachReadBringsOnlyWhatWasWrittenSinceTheLast) {
  EXPECT_EQ(Read(), Said_{});
  // A header cut in the middle of a line waits for the rest of it.
  const std::string header = Header(3);
  // The cut falls inside the second of three "file" lines. One file is listed whole by then, but
  // the header is reported only once all three announced files are there.
  const std::size_t cut = header.find("song 2.wav");
  Append(header.substr(0, cut));
  EXPECT_EQ(Read(), Said_{});
  Append(header.substr(cut));
  EXPECT_EQ(Read(), Said_{"header 3"});
  EXPECT_EQ(progress_.kind, JobKind::Encode);
  EXPECT_EQ(progress_.destination, "/music/mp3");
  // The stamp's offset counts: 14:03:22 at +02:00 is 12:03:22 UTC.
  EXPECT_EQ(progress_.created, 1748779402);
  // Rows come in start order; records name rows, not places in the selection.
  ASSERT_EQ(progress_.files.size(), 3u);
  EXPECT_EQ(progress_.files[0].source, "/music/wav/song 3.wav");
  EXPECT_EQ(progress_.TargetPath(progress_.files[0]), "/music/mp3/song 3.mp3");

  // Places 3 and 1 of three files are rows 0 and 2.
  Append(Line("begin") + Line("started", {"3"}) + Line("started", {"1"}));
  EXPECT_EQ(Read(), (Said_{"begin", "started 0", "started 2"}));
  EXPECT_EQ(Read(), Said_{});
  // The tab inside the reason must come back as part of the text, not as a field separator. An
  // unknown record, place 7 of three files and the remark are passed over without stopping the
  // read. The last line has no line end yet, so "done 2" waits for the next read.
  Append(Line("failed", {"3", "l3enc: cannot read 'a\tb' as a sound file"}) + Line("done", {"1"}) +
         Line("no-such-record", {"1"}) + Line("done", {"7"}) + "# a remark\n" +
         Line("started", {"2"}) + "done\t2");
  EXPECT_EQ(Read(),
            (Said_{"failed 0 l3enc: cannot read 'a\tb' as a sound file", "done 2", "started 1"}));
  Append("\n" + Line("end", {"2", "1"}));
  EXPECT_EQ(Read(), (Said_{"done 1", "end"}));
}

// A second "process" record begins a new run over the same files: the header is reported again
// although no "file" line is written again. Place 1 of two files is row 1.
TEST_F(StatusFeedTest, AJobRunAgainStartsItsFilesOver) {
  Append(Header(2) + Line("begin") + Line("started", {"2"}) + Line("stopped", {"TERM"}));
  EXPECT_EQ(Read(), (Said_{"header 2", "begin", "started 0", "stopped"}));
  // What the same read took of the earlier run no longer counts.
  Append(Line("started", {"1"}) + Line("process", {"5000", "0"}) + Line("begin") +
         Line("started", {"1"}));
  EXPECT_EQ(Read(), (Said_{"header 2", "begin", "started 1"}));
}

// The lines are well formed, but the format line that should come first is absent, so none of them
// is taken.
TEST_F(StatusFeedTest, AFileThatIsNoStatusFileShowsNothing) {
  Append("kind\tencode\nfiles\t1\nfile\t1\t/a.wav\ta.mp3\nstarted\t1\n");
  EXPECT_EQ(Read(), Said_{});
}

// The announced count is the largest 32-bit int and is not matched by the lines that follow, so no
// header is reported. Places 0 and -1 lie before the first place, 1.
TEST_F(StatusFeedTest, PlacesOutsideTheSelectionAndHugeCountsAreLeftOut) {
  Append(Line(status::kFormat, {"1"}) + Line("files", {"2147483647"}) +
         Line("file", {"2147483646", "/a.wav", "a.mp3"}) + Line("file", {"0", "/b.wav", "b.mp3"}) +
         Line("file", {"-1", "/c.wav", "c.mp3"}));
  EXPECT_EQ(Read(), Said_{});
}

// With no files announced there is no "file" line to wait for, and the header counts even before a
// "process" line.
TEST_F(StatusFeedTest, AJobWithoutFilesHasAHeaderAtOnce) {
  Append(Line(status::kFormat, {"1"}) + Line("kind", {"decode"}) + Line("files", {"0"}));
  EXPECT_EQ(Read(), Said_{"header 0"});
  EXPECT_EQ(progress_.kind, JobKind::Decode);
}

TEST_F(StatusFeedTest, ATenThousandFileHeaderIsReadWhole) {
  Append(Header(10000));
  EXPECT_EQ(Read(), Said_{"header 10000"});
  Append(Line("done", {"1"}));
  EXPECT_EQ(Read(), Said_{"done 9999"});
}

// Each Output call goes on from where the last one stopped. The job's part begins at the heading
// with its id and ends before a heading with another id; its own closing heading still belongs to
// it. A line without its end, "partial", is held back and comes whole with the next call.
TEST_F(StatusFeedTest, OutputIsTheJobsOwnPartOfTheLog) {
  Append(Header(1));
  Read();
  AppendLog(
      "==== encode job enc-20250601-140000-12: 3 files, 2 at a time, 2025-06-01\n"
      "earlier job's output\n");
  EXPECT_EQ(feed_.Output(JobKind::Encode, 1024).text, "");
  AppendLog(
      "==== encode job enc-20250601-140322-99: 1 file, 1 at a time, 2025-06-01\n"
      "--- /music/wav/song 1.wav\nLAME 3.100\npartial");
  EXPECT_EQ(feed_.Output(JobKind::Encode, 1024).text,
            "==== encode job enc-20250601-140322-99: 1 file, 1 at a time, 2025-06-01\n"
            "--- /music/wav/song 1.wav\nLAME 3.100\n");
  AppendLog(
      " line\n==== encode job enc-20250601-140322-99: 1 done, 0 failed\n"
      "==== encode job enc-20250601-140500-12: 9 files, 4 at a time, 2025-06-01\n"
      "next job's output\n");
  EXPECT_EQ(feed_.Output(JobKind::Encode, 1024).text,
            "partial line\n==== encode job enc-20250601-140322-99: 1 done, 0 failed\n");
  // Once another job's heading has been passed, later text is not this job's, even with no heading
  // in the new piece.
  AppendLog("more of the next job\n");
  EXPECT_EQ(feed_.Output(JobKind::Encode, 1024).text, "");
}

TEST_F(StatusFeedTest, OutputBeyondTheLimitKeepsItsLastWholeLines) {
  std::string log = "==== encode job enc-20250601-140322-99: 1 file, 1 at a time\n";
  for (int i = 0; i < 1000; ++i) log += "frame " + std::to_string(i) + "\n";
  AppendLog(log);
  const JobOutput out = feed_.Output(JobKind::Encode, 100);
  EXPECT_TRUE(out.skipped);
  // The last lines are 10 bytes each, so at most ten of them fit into 100 bytes.
  EXPECT_LE(out.text.size(), 100u);
  EXPECT_EQ(out.text.rfind("frame 999\n"), out.text.size() - 10);
  // Starting with "frame" shows that a line cut by the limit is dropped, not handed over in part.
  EXPECT_EQ(out.text.find("frame"), 0u);
}

TEST_F(StatusFeedTest, AStartsLogSizeTellsWhereItsJobsHeadingWillBe) {
  EXPECT_EQ(StatusFeed::LogSize(JobKind::Encode), 0u);
  AppendLog("0123456789\n");
  // Ten digits and the line end make 11 bytes. The decode log is a separate file and stays at 0.
  EXPECT_EQ(StatusFeed::LogSize(JobKind::Encode), 11u);
  EXPECT_EQ(StatusFeed::LogSize(JobKind::Decode), 0u);
}

}  // namespace
}  // namespace zopra::jobwindow
