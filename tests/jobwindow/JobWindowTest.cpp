// The job window driven by a job that the test tells record by record, under
// the fake toolkit.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "jobs/JobStatus.h"
#include "jobs/Jobs.h"
#include "jobwindow/JobWindow.h"
#include "jobwindow/JobWindows.h"
#include "jobwindow/StatusFeed.h"
#include "platform/FakeToolkit.h"
#include "tests/jobwindow/ToldFeed.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobwindow {
namespace {

using jobs::JobKind;
using platform::FakeToolkit;
using platform::RowMark;
using testing::Header;
using testing::Told;
using testing::ToldFeed;

// Runs a window without a real job or clock: told holds what has happened so far, now is the time
// the window sees, and kit collects messages and notifications. A test changes told or now, calls
// Poll and reads the controls. Members are destroyed in reverse order, so form goes before the
// things it uses.
class JobWindowTest : public ::testing::Test {
 protected:
  // The header is set before the window exists, so that the first Poll finds it. The clock is a
  // lambda over the member, so a test moves time by changing now. A second call replaces form and
  // leaves the earlier reference dangling.
  JobWindow& Open(testing::Listing header) {
    told->header = std::move(header);
    form =
        std::make_unique<JobWindow>(kit, std::make_unique<ToldFeed>(told), [this] { return now; });
    form->Show();
    form->Poll();
    return *form;
  }
  std::vector<std::string> States() const {
    std::vector<std::string> states;
    // Column 1 holds the state; column 0 is the file's name and column 2 the reason of a failure.
    for (const auto& row : form->FileList.Rows()) states.push_back(row.cells[1]);
    return states;
  }

  FakeToolkit kit;
  std::shared_ptr<Told> told = std::make_shared<Told>();
  // This is second 1000, and a job's start is given in seconds, so a start of 1000 means that the
  // job began just now.
  std::int64_t now = 1'000'000;  // ms
  std::unique_ptr<JobWindow> form;
};

TEST_F(JobWindowTest, ShowsEachFileAsItsRecordsArriveAndTheSummaryAtTheEnd) {
  JobWindow& w = Open(Header(3));
  EXPECT_EQ(w.Caption(), "Waiting to encode 3 files");
  EXPECT_EQ(w.StatusLabel.Caption(), "Waiting for the job before this one to end");
  EXPECT_EQ(w.JobLabel.Caption(), "3 files from /music/wav into /music/mp3");
  ASSERT_EQ(w.FileList.ListCount(), 3);
  EXPECT_EQ(w.FileList.Row(1).cells[0], "song 2.wav");
  EXPECT_EQ(w.FileList.Row(1).tip, "/music/wav/song 2.wav\n/music/mp3/song 2.mp3");
  EXPECT_EQ(States(), (std::vector<std::string>{"Waiting", "Waiting", "Waiting"}));

  // A started record is enough to leave the waiting stage, even without a begin record.
  told->Record("started", 0);
  told->Record("started", 1);
  w.Poll();
  EXPECT_EQ(w.Caption(), "Encoding 0 of 3");
  EXPECT_EQ(w.FileList.Row(0).mark, RowMark::Working);

  told->Record("done", 0);
  told->Record("failed", 1, "l3enc: cannot read 'song 2.wav' as a sound file");
  told->Record("started", 2);
  w.Poll();
  EXPECT_EQ(w.Caption(), "Encoding 2 of 3");
  EXPECT_EQ(w.StatusLabel.Caption(), "1 encoded, 1 failed, 1 working");
  EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Failed", "Working"}));
  EXPECT_EQ(w.FileList.Row(1).cells[2], "l3enc: cannot read 'song 2.wav' as a sound file");
  // Two of three files are through, the failed one included: 1000 * 2 / 3 rounds to 667.
  EXPECT_EQ(w.FilesBar.Value(), 667);
  EXPECT_EQ(w.FilesBar.Max(), 1000);
  EXPECT_TRUE(kit.notifications.empty());

  // The tool tells how far it has got: the row and the bar, which weighs
  // the files of unknown length as the known one, and the time left.
  EXPECT_EQ(w.StatusLabel.Caption(), "1 encoded, 1 failed, 1 working");  // too soon for a guess
  now += 12'000;
  // Fields written directly count files from 1, so "3" is row 2, whereas Record takes the row from
  // 0. 30000 of 120000 gives the 25 %.
  told->records.push_back({"progress", {"3", "30000", "120000"}});
  w.Poll();
  EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Failed", "Working 25 %"}));
  // Two files through and a quarter of the third make 2.25 / 3 = 0.75 of the job. That took 12 s,
  // so the remaining quarter is put at 4 s.
  EXPECT_EQ(w.FilesBar.Value(), 750);
  EXPECT_EQ(w.StatusLabel.Caption(), "1 encoded, 1 failed, 1 working, about 0:04 left");
  EXPECT_EQ(w.ElapsedLabel.Caption(), "Elapsed 0:12");
  told->records.push_back({"progress", {"3", "90000", "120000"}});
  told->records.push_back({"progress", {"1", "5", "10"}});  // a file that is done says nothing
  w.Poll();
  EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Failed", "Working 75 %"}));
  // 2.75 / 3 rounds to 917; the late report for file 1 does not take away from its full weight.
  EXPECT_EQ(w.FilesBar.Value(), 917);

  told->Record("done", 2);
  told->Record("end");
  w.Poll();
  EXPECT_EQ(w.Caption(), "2 encoded, 1 failed");
  EXPECT_EQ(w.StatusLabel.Caption(), "2 encoded, 1 failed");
  EXPECT_FALSE(w.StopButton.Enabled());
  ASSERT_EQ(kit.notifications.size(), 1u);
  EXPECT_EQ(kit.notifications[0].title, "Encoding finished");
  EXPECT_EQ(kit.notifications[0].text, "2 encoded, 1 failed");
  // The failure is where the user looks first.
  EXPECT_EQ(w.FileList.ListIndex(), 1);

  // Once ended, the window reads no more and says it once.
  const int reads = told->reads;
  w.Poll();
  EXPECT_EQ(told->reads, reads);
  EXPECT_EQ(kit.notifications.size(), 1u);
}

TEST_F(JobWindowTest, StopEndsTheJobAndSaysHowManyWereDoneAndStopped) {
  JobWindow& w = Open(Header(4));
  told->Record("started", 0);
  told->Record("done", 0);
  told->Record("started", 1);
  w.Poll();
  w.StopButton.PerformClick();
  EXPECT_EQ(told->stops, 1);
  EXPECT_FALSE(w.StopButton.Enabled());
  EXPECT_EQ(w.StatusLabel.Caption(), "Stopping...");
  // Called directly because the button is disabled by now: the handler needs its own guard.
  w.StopButton_Click();  // a second press while it stops sends nothing more
  EXPECT_EQ(told->stops, 1);

  w.Poll();  // the processes have not ended yet
  EXPECT_FALSE(w.Ended());
  // Pressing Stop only asks. The job counts as ended once nothing runs any more, and then the
  // files without a result become Stopped, whether they had started or not.
  told->running = false;
  w.Poll();
  EXPECT_TRUE(w.Ended());
  EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Stopped", "Stopped", "Stopped"}));
  EXPECT_EQ(w.StatusLabel.Caption(), "1 encoded, 3 stopped");
  EXPECT_EQ(w.Caption(), "1 encoded, 3 stopped");
  // Stopped files are not through: the bar stays where the job got to.
  EXPECT_EQ(w.FilesBar.Value(), 250);
  // The user saw it end here: no notification.
  EXPECT_TRUE(kit.notifications.empty());
}

TEST_F(JobWindowTest, AJobThatCannotBeStoppedFromHereSaysSoAndRunsOn) {
  JobWindow& w = Open(Header(2));
  told->Record("started", 0);
  w.Poll();
  // When Stop reports false, the window shows a message and does not enter its stopping state. The
  // button stays enabled, so the next press asks again, which makes two calls in all.
  told->stoppable = false;
  w.StopButton.PerformClick();
  EXPECT_EQ(kit.Count("message Stop"), 1);
  EXPECT_TRUE(w.StopButton.Enabled());
  EXPECT_EQ(w.StatusLabel.Caption(), "0 encoded, 1 working, 1 waiting");
  told->stoppable = true;
  w.StopButton.PerformClick();
  EXPECT_EQ(told->stops, 2);
  EXPECT_EQ(w.StatusLabel.Caption(), "Stopping...");
}

TEST_F(JobWindowTest, AJobStoppedFromOutsideSaysSoWithItsFilesStopped) {
  JobWindow& w = Open(Header(3));
  // A begin record alone ends the waiting, before any file has started.
  told->Record("begin");
  w.Poll();
  EXPECT_EQ(w.Caption(), "Encoding 0 of 3");
  told->Record("started", 0);
  told->Record("done", 0);
  told->Record("started", 1);
  // This record ends the job by itself; running is never set to false here.
  told->Record("stopped");
  w.Poll();
  EXPECT_TRUE(w.Ended());
  EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Stopped", "Stopped"}));
  EXPECT_EQ(w.Caption(), "1 encoded, 2 stopped");
  // Nobody here pressed Stop: the end is news.
  ASSERT_EQ(kit.notifications.size(), 1u);
  EXPECT_EQ(kit.notifications[0].text, "1 encoded, 2 stopped");
}

// Finding the processes gone must not settle the result before the records of that same Poll are
// counted. In the first case the last done and the end arrive together with running = false;
// judging too early would give "1 decoded, 1 stopped" there as well.
TEST_F(JobWindowTest, AJobWhoseProcessesAreGoneEndsWithWhatItRecordedLast) {
  const struct {
    const char* name;
    bool lastRecords;  // the end came just before the last process ended
    const char* summary;
  } cases[] = {
      {"ended on its own", true, "2 decoded"},
      {"killed from outside", false, "1 decoded, 1 stopped"},
  };
  for (const auto& c : cases) {
    // kit outlives both rounds, so its notifications are cleared, and told is replaced before Open
    // because the new window's feed shares it.
    kit.notifications.clear();
    told = std::make_shared<Told>();
    JobWindow& w = Open(Header(2, JobKind::Decode));
    told->Record("started", 0);
    told->Record("started", 1);
    told->Record("done", 0);
    w.Poll();
    EXPECT_EQ(w.Caption(), "Decoding 1 of 2") << c.name;
    told->running = false;
    if (c.lastRecords) {
      told->Record("done", 1);
      told->Record("end");
    }
    w.Poll();
    EXPECT_EQ(w.StatusLabel.Caption(), c.summary) << c.name;
    ASSERT_EQ(kit.notifications.size(), 1u) << c.name;
    EXPECT_EQ(kit.notifications[0].title, "Decoding finished");
    EXPECT_EQ(kit.notifications[0].text, c.summary);
  }
}

TEST_F(JobWindowTest, ReadsTheToolsOutputOnlyWhileItsTabIsShown) {
  JobWindow& w = Open(Header(1));
  told->output = std::string(300 * 1024, 'x') + "\nlast line\n";
  w.Poll();
  EXPECT_EQ(told->outputCalls, 0);
  w.Tabs.SetTab(1);
  // Showing the tab reads at once, without waiting for the next Poll.
  EXPECT_EQ(told->outputCalls, 1);
  // More than one read's worth: the pane starts with the newest part.
  EXPECT_LT(w.OutputBox.Text().size(), told->output.size());
  EXPECT_TRUE(w.OutputBox.Text().ends_with("x\nlast line\n"));
  told->output += "lame: done\n";
  w.Poll();
  // New output is added behind the text that the pane already holds.
  EXPECT_TRUE(w.OutputBox.Text().ends_with("last line\nlame: done\n"));
  w.Tabs.SetTab(0);
  w.Poll();
  // One call came from showing the tab and one from the Poll while it was shown; the Poll after
  // leaving it added none.
  EXPECT_EQ(told->outputCalls, 2);
}

TEST_F(JobWindowTest, ElapsedTimeRunsFromTheJobsStartAndStopsAtItsEnd) {
  // Told before Open, so the first Poll already finds the job begun and counts from the header's
  // start instead of showing a wait.
  told->Record("begin");
  JobWindow& w = Open(Header(1, JobKind::Encode, 1000 - 42));  // began 42 s ago
  EXPECT_EQ(w.ElapsedLabel.Caption(), "Elapsed 0:42");
  now += 3600'000;
  told->Record("started", 0);
  w.Poll();
  EXPECT_EQ(w.ElapsedLabel.Caption(), "Elapsed 1:00:42");
  told->Record("done", 0);
  told->Record("end");
  // The end is seen at 42 + 3600 + 60 = 3702 s, which reads 1:01:42. The 600 s that follow must
  // not count.
  now += 60'000;
  w.Poll();
  now += 600'000;
  w.Poll();
  EXPECT_EQ(w.ElapsedLabel.Caption(), "Elapsed 1:01:42");
}

// When begin arrives after the window has shown a wait, counting starts afresh at the Poll that
// brings it: 5 s later the label reads 0:05, not 0:35.
TEST_F(JobWindowTest, ElapsedTimeLeavesOutTheWaitForAnEarlierJob) {
  JobWindow& w = Open(Header(1, JobKind::Encode, 1000));
  now += 30'000;
  w.Poll();
  EXPECT_EQ(w.ElapsedLabel.Caption(), "Waiting 0:30");
  told->Record("begin");
  w.Poll();
  now += 5'000;
  w.Poll();
  EXPECT_EQ(w.ElapsedLabel.Caption(), "Elapsed 0:05");
}

TEST_F(JobWindowTest, TheCurrentRowsReasonIsShownInFull) {
  JobWindow& w = Open(Header(2));
  const std::string reason(300, 'r');
  told->Record("started", 0);
  told->Record("started", 1);
  told->Record("done", 0);
  w.Poll();
  // Row 1 is selected while it has no reason yet, so the label must later be refreshed by the
  // record itself and not only by a change of row.
  w.FileList.SetListIndex(1);
  EXPECT_EQ(w.ReasonLabel.Caption(), "");
  // The row fails while it is the current one.
  told->Record("failed", 1, reason);
  w.Poll();
  EXPECT_EQ(w.ReasonLabel.Caption(), "song 2.wav: " + reason);
  w.FileList.SetListIndex(0);
  EXPECT_EQ(w.ReasonLabel.Caption(), "");
}

// A Linux file name may hold a line break or bytes that are not UTF-8. Each such byte here is
// shown as U+FFFD, which is EF BF BD in UTF-8.
TEST_F(JobWindowTest, NamesThatAreNotOneLineOfTextAreShownReadably) {
  testing::Listing header = Header(1);
  header.files[0].source = "/music/wav/two\nlines \xFF.wav";
  JobWindow& w = Open(header);
  EXPECT_EQ(w.FileList.Row(0).cells[0], "two\xEF\xBF\xBDlines \xEF\xBF\xBD.wav");
}

// Uses the real StatusFeed on files in a temporary folder. Both logs hold a heading with the same
// id, so the id alone cannot decide; the kind in the status file has to pick the log.
TEST(JobWindowOnAStatusFile, ShowsTheOutputInTheLogOfTheKindItsStatusFileNames) {
  testing::TempFolder folder;
  const std::string id = "dec-20250601-140322-99";
  const std::string statusFile = folder / (id + ".status");
  std::string status;
  for (const auto& record : Header(1, JobKind::Decode).Records()) {
    status += jobs::status::Line(record.keyword, record.fields);
  }
  testing::WriteBytes(statusFile, status);
  const std::string heading = "==== decode job " + id + ": 1 file, 1 at a time\n";
  testing::WriteBytes(folder / jobs::kEncodeLog, "==== encode job " + id + ": 1 file\nwrong\n");
  testing::WriteBytes(folder / jobs::kDecodeLog, heading + "decoded\n");
  FakeToolkit kit;
  JobWindow w(kit, std::make_unique<StatusFeed>(jobs::JobHandle{id, statusFile, 0}));
  w.Poll();
  w.Tabs.SetTab(1);
  EXPECT_EQ(w.OutputBox.Text(), heading + "decoded\n");
}

// A window is kept until it is closed and its job has ended, in either order: a is closed first, b
// ends first. Both are references to windows that JobWindows owns, so a must not be used after the
// Poll that lets it go.
TEST(JobWindows, AClosedWindowStillBringsTheNotificationAndIsThenLetGo) {
  FakeToolkit kit;
  JobWindows windows(kit);
  auto first = std::make_shared<Told>();
  auto second = std::make_shared<Told>();
  first->header = Header(1);
  second->header = Header(2);
  JobWindow& a = windows.Open(std::make_unique<ToldFeed>(first), true);
  JobWindow& b = windows.Open(std::make_unique<ToldFeed>(second), false);
  EXPECT_EQ(a.State(), platform::WindowState::Minimized);
  EXPECT_EQ(b.State(), platform::WindowState::Normal);
  EXPECT_EQ(kit.Count("show Form7"), 2);
  // Opened on what the job has recorded so far.
  EXPECT_EQ(a.Caption(), "Waiting to encode 1 file");

  a.CloseButton.PerformClick();  // Close: the job goes on
  EXPECT_EQ(first->stops, 0);
  first->Record("started", 0);
  // A closed window is still polled, so its caption moves on and its end can be announced.
  windows.Poll();
  EXPECT_EQ(a.Caption(), "Encoding 0 of 1");
  first->Record("done", 0);
  first->Record("end");
  windows.Poll();
  ASSERT_EQ(kit.notifications.size(), 1u);
  EXPECT_EQ(kit.notifications[0].text, "1 encoded");
  // Closed and ended: gone; the open window stays until its job ends and it is closed.
  ASSERT_EQ(windows.Windows().size(), 1u);
  EXPECT_EQ(windows.Windows()[0].get(), &b);
  // No end record comes; the missing processes alone end this job.
  second->running = false;
  windows.Poll();
  EXPECT_TRUE(b.Ended());
  ASSERT_EQ(windows.Windows().size(), 1u);
  b.CloseButton.PerformClick();
  windows.Poll();
  EXPECT_TRUE(windows.Empty());
}

// Place is where a control is now and MadePlace where it was at the window's first size, so their
// difference is what the growth gave it.
TEST_F(JobWindowTest, AGrownWindowGivesTheListAndTheReasonTheRoomAndKeepsItsButtonsInTheCorner) {
  JobWindow& w = Open(Header(3));
  const int w0 = w.ClientWidth(), h0 = w.ClientHeight();
  for (const auto& size : testing::GrownSizes(w)) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    w.SetClientSize(size.width, size.height);
    const int dw = size.width - w0, dh = size.height - h0;
    // Comparing with an empty list, rather than testing for emptiness, prints the faults when
    // there are some.
    EXPECT_EQ(testing::LayoutFaults(w), std::vector<std::string>{});
    // Every text gets the new width; the list most of the new height and the
    // reason under it the rest.
    for (const platform::Control* wide :
         std::initializer_list<const platform::Control*>{&w.JobLabel, &w.FilesBar, &w.StatusLabel,
                                                         &w.Tabs, &w.FileList, &w.OutputBox,
                                                         &w.ReasonLabel}) {
      EXPECT_EQ(wide->Place().width - wide->MadePlace().width, dw) << wide->Name();
    }
    const int listMore = w.FileList.Place().height - w.FileList.MadePlace().height;
    const int reasonMore = w.ReasonLabel.Place().height - w.ReasonLabel.MadePlace().height;
    EXPECT_EQ(listMore + reasonMore, dh);
    // With the sum equal to dh, this gives the list at least two thirds of the added height.
    EXPECT_GE(listMore, 2 * reasonMore);
    // The output box fills the same area on the other tab, so both must grow alike.
    EXPECT_EQ(w.OutputBox.Place(), w.FileList.Place());
    EXPECT_EQ(w.ReasonLabel.Place().top, w.Tabs.Place().top + w.Tabs.Place().height + 4);
    // The buttons and the elapsed time keep their size and their corner.
    for (const platform::Control* corner : std::initializer_list<const platform::Control*>{
             &w.StopButton, &w.CloseButton, &w.ElapsedLabel}) {
      // This now is a rectangle and hides the fixture's clock within the loop.
      const platform::Rect& now = corner->Place();
      const platform::Rect& made = corner->MadePlace();
      // The distance from the control's left edge to the window's right edge has to stay the same.
      EXPECT_EQ(size.width - now.left, w0 - made.left) << corner->Name();
      EXPECT_EQ(now.width, made.width) << corner->Name();
      EXPECT_EQ(now.height, made.height) << corner->Name();
    }
    EXPECT_EQ(size.height - w.CloseButton.Place().top, h0 - w.CloseButton.MadePlace().top);
  }
  // A size below the first one is not taken: the window goes back to the width it was made with,
  // and each control to its exact place, so repeated growing leaves no drift behind.
  w.SetClientSize(100, 100);
  EXPECT_EQ(w.ClientWidth(), w0);
  for (const platform::Control* c : w.Controls()) EXPECT_EQ(c->Place(), c->MadePlace()) << c->Name();
}

}  // namespace
}  // namespace zopra::jobwindow
