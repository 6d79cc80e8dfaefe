// The job window driven by a job that the test tells record by record, under
// the fake toolkit.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "jobs/Form7.h"
#include "jobs/JobWindows.h"
#include "platform/FakeToolkit.h"
#include "tests/jobs/ToldFeed.h"

namespace zopra::jobs {
namespace {

using platform::FakeToolkit;
using platform::RowMark;
using testing::Told;
using testing::ToldFeed;
using Type = JobRecord::Type;
using testing::Header;

// Holds both ends of one job: the test adds to told, and the window reads the same object through
// its ToldFeed. Nothing added reaches the window until Poll runs, so each test tells records,
// polls, then looks at the controls.
class Form7Test : public ::testing::Test {
 protected:
  // The header has to be in place before the window is built and polled. Records told before this
  // call are taken in by the first Poll here. A second call replaces form and destroys the earlier
  // window, so a reference from the earlier call must not be used afterwards.
  Form7& Open(JobHeader header) {
    told->header = std::move(header);
    form = std::make_unique<Form7>(kit, std::make_unique<ToldFeed>(told), [this] { return now; });
    form->Show();
    form->Poll();
    return *form;
  }
  // Takes the second column of every row, in list order, so that a whole list can be compared at
  // once.
  std::vector<std::string> States() const {
    std::vector<std::string> states;
    for (const auto& row : form->List1.Rows()) states.push_back(row.cells[1]);
    return states;
  }

  // Declared before form, so it is destroyed after it: members go in reverse order, and the window
  // refers to the toolkit until its own end.
  FakeToolkit kit;
  std::shared_ptr<Told> told = std::make_shared<Told>();
  // The window's clock reads this member through the lambda in Open, so a test moves time by
  // changing it. Job times are in seconds: this start equals second 1000 in a header or record.
  std::int64_t now = 1'000'000;  // ms
  std::unique_ptr<Form7> form;
};

TEST_F(Form7Test, ShowsEachFileAsItsRecordsArriveAndTheSummaryAtTheEnd) {
  Form7& w = Open(Header(3));
  EXPECT_EQ(w.Caption(), "Waiting to encode 3 files");
  EXPECT_EQ(w.Label2.Caption(), "Waiting for the job before this one to end");
  EXPECT_EQ(w.Label1.Caption(), "3 files from /music/wav into /music/mp3");
  ASSERT_EQ(w.List1.ListCount(), 3);
  EXPECT_EQ(w.List1.Row(1).cells[0], "song 2.wav");
  EXPECT_EQ(w.List1.Row(1).tip, "/music/wav/song 2.wav\n/music/mp3/song 2.mp3");
  EXPECT_EQ(States(), (std::vector<std::string>{"Waiting", "Waiting", "Waiting"}));

  // No Begin record is told here; a Started record alone is enough to take the window out of its
  // waiting state.
  told->Record(Type::Started, 0);
  told->Record(Type::Started, 1);
  w.Poll();
  // The caption counts files with a result, not files begun: two are working, yet it says 0.
  EXPECT_EQ(w.Caption(), "Encoding 0 of 3");
  EXPECT_EQ(w.List1.Row(0).mark, RowMark::Working);

  told->Record(Type::Done, 0);
  told->Record(Type::Failed, 1, "l3enc: cannot read 'song 2.wav' as a sound file");
  told->Record(Type::Started, 2);
  w.Poll();
  EXPECT_EQ(w.Caption(), "Encoding 2 of 3");
  // Failed and waiting parts appear only when they are not zero. Here all three files are
  // accounted for as 1 + 1 + 1, so no waiting part follows.
  EXPECT_EQ(w.Label2.Caption(), "1 encoded, 1 failed, 1 working");
  EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Failed", "Working"}));
  EXPECT_EQ(w.List1.Row(1).cells[2], "l3enc: cannot read 'song 2.wav' as a sound file");
  // A failed file moves the bar as a finished one does: 1 done + 1 failed = 2.
  EXPECT_EQ(w.ProgressBar1.Value(), 2);
  EXPECT_EQ(w.ProgressBar1.Max(), 3);
  EXPECT_TRUE(kit.notifications.empty());

  told->Record(Type::Done, 2);
  told->Record(Type::End);
  w.Poll();
  EXPECT_EQ(w.Caption(), "2 encoded, 1 failed");
  EXPECT_EQ(w.Label2.Caption(), "2 encoded, 1 failed");
  EXPECT_FALSE(w.Command1.Enabled());
  ASSERT_EQ(kit.notifications.size(), 1u);
  EXPECT_EQ(kit.notifications[0].title, "Encoding finished");
  EXPECT_EQ(kit.notifications[0].text, "2 encoded, 1 failed");
  // The failure is where the user looks first.
  EXPECT_EQ(w.List1.ListIndex(), 1);

  // Once ended, the window reads no more and says it once.
  const int reads = told->reads;
  w.Poll();
  EXPECT_EQ(told->reads, reads);
  EXPECT_EQ(kit.notifications.size(), 1u);
}

TEST_F(Form7Test, StopEndsTheJobAndSaysHowManyWereDoneAndStopped) {
  Form7& w = Open(Header(4));
  told->Record(Type::Started, 0);
  told->Record(Type::Done, 0);
  told->Record(Type::Started, 1);
  w.Poll();
  w.Command1.PerformClick();
  EXPECT_EQ(told->stops, 1);
  EXPECT_FALSE(w.Command1.Enabled());
  EXPECT_EQ(w.Label2.Caption(), "Stopping...");
  // Calls the handler itself, so it is the handler that must ignore the repeat, not just the
  // disabled button.
  w.Command1_Click();  // a second press while it stops sends nothing more
  EXPECT_EQ(told->stops, 1);

  // Asking for a stop does not end the job. The window stays open to further records until the
  // feed says the job no longer runs.
  w.Poll();  // the processes have not ended yet
  EXPECT_FALSE(w.Ended());
  // No End or Stopped record comes, so the end is found from running alone. File 1 was working and
  // files 2 and 3 were waiting; all three become stopped, and the bar reaches 1 + 3 = 4.
  told->running = false;
  w.Poll();
  EXPECT_TRUE(w.Ended());
  EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Stopped", "Stopped", "Stopped"}));
  EXPECT_EQ(w.Label2.Caption(), "1 encoded, 3 stopped");
  EXPECT_EQ(w.Caption(), "1 encoded, 3 stopped");
  EXPECT_EQ(w.ProgressBar1.Value(), 4);
  // The user saw it end here: no notification.
  EXPECT_TRUE(kit.notifications.empty());
}

TEST_F(Form7Test, AJobThatCannotBeStoppedFromHereSaysSoAndRunsOn) {
  Form7& w = Open(Header(2));
  told->Record(Type::Started, 0);
  w.Poll();
  // The feed refuses the stop. The window must then show a message and keep both the button and
  // the ordinary status, or the user could not try again.
  told->stoppable = false;
  w.Command1.PerformClick();
  EXPECT_EQ(kit.Count("message Stop"), 1);
  EXPECT_TRUE(w.Command1.Enabled());
  EXPECT_EQ(w.Label2.Caption(), "0 encoded, 1 working, 1 waiting");
  told->stoppable = true;
  w.Command1.PerformClick();
  // The count includes the refused attempt, so the second click brings it to 2.
  EXPECT_EQ(told->stops, 2);
  EXPECT_EQ(w.Label2.Caption(), "Stopping...");
}

TEST_F(Form7Test, AJobStoppedFromOutsideSaysSoWithItsFilesStopped) {
  Form7& w = Open(Header(3));
  told->Record(Type::Begin);
  w.Poll();
  EXPECT_EQ(w.Caption(), "Encoding 0 of 3");
  told->Record(Type::Started, 0);
  told->Record(Type::Done, 0);
  told->Record(Type::Started, 1);
  // This record ends the job by itself, while running is left unchanged. The file that was working
  // and the one never started both count as stopped.
  told->Record(Type::Stopped);
  w.Poll();
  EXPECT_TRUE(w.Ended());
  EXPECT_EQ(States(), (std::vector<std::string>{"Done", "Stopped", "Stopped"}));
  EXPECT_EQ(w.Caption(), "1 encoded, 2 stopped");
  // Nobody here pressed Stop: the end is news.
  ASSERT_EQ(kit.notifications.size(), 1u);
  EXPECT_EQ(kit.notifications[0].text, "1 encoded, 2 stopped");
}

TEST_F(Form7Test, AJobWhoseProcessesAreGoneEndsWithWhatItRecordedLast) {
  const struct {
    const char* name;
    bool lastRecords;  // the end came just before the last process ended
    const char* summary;
  } cases[] = {
      {"ended on its own", true, "2 decoded"},
      {"killed from outside", false, "1 decoded, 1 stopped"},
  };
  for (const auto& c : cases) {
    // The toolkit is shared by both cases, so the first case's notification is removed before the
    // second is counted.
    kit.notifications.clear();
    told = std::make_shared<Told>();
    Form7& w = Open(Header(2, JobKind::Decode));
    told->Record(Type::Started, 0);
    told->Record(Type::Started, 1);
    told->Record(Type::Done, 0);
    w.Poll();
    EXPECT_EQ(w.Caption(), "Decoding 1 of 2") << c.name;
    // The job is already gone when the last records are added, and one Poll sees both. Those
    // records must be taken in before the remaining files are settled: otherwise the second file
    // would read as stopped although its Done record exists.
    told->running = false;
    if (c.lastRecords) {
      told->Record(Type::Done, 1);
      told->Record(Type::End);
    }
    w.Poll();
    EXPECT_EQ(w.Label2.Caption(), c.summary) << c.name;
    ASSERT_EQ(kit.notifications.size(), 1u) << c.name;
    EXPECT_EQ(kit.notifications[0].title, "Decoding finished");
    EXPECT_EQ(kit.notifications[0].text, c.summary);
  }
}

TEST_F(Form7Test, ReadsTheToolsOutputOnlyWhileItsTabIsShown) {
  Form7& w = Open(Header(1));
  told->output = std::string(300 * 1024, 'x') + "\nlast line\n";
  w.Poll();
  EXPECT_EQ(told->outputCalls, 0);
  // Showing the tab reads the output at once, without waiting for the next Poll.
  w.SSTab1.SetTab(1);
  EXPECT_EQ(told->outputCalls, 1);
  // More than one read's worth: the pane starts with the newest part.
  EXPECT_LT(w.Text1.Text().size(), told->output.size());
  EXPECT_TRUE(w.Text1.Text().ends_with("x\nlast line\n"));
  // Later output is added after what the pane already holds, so the earlier last line is still
  // there in front of it.
  told->output += "lame: done\n";
  w.Poll();
  EXPECT_TRUE(w.Text1.Text().ends_with("last line\nlame: done\n"));
  // With the first tab back in front, Poll leaves the output alone and the count stays at 2: one
  // read on showing the tab, one on the Poll after it.
  w.SSTab1.SetTab(0);
  w.Poll();
  EXPECT_EQ(told->outputCalls, 2);
}

TEST_F(Form7Test, ElapsedTimeRunsFromTheJobsStartAndStopsAtItsEnd) {
  // Told before Open, so the first Poll already finds the job begun and shows elapsed time instead
  // of waiting time.
  told->Record(Type::Begin);
  Form7& w = Open(Header(1, JobKind::Encode, 1000 - 42));  // began 42 s ago
  EXPECT_EQ(w.Label3.Caption(), "Elapsed 0:42");
  // One hour is added to the 42 seconds already gone, giving 1:00:42.
  now += 3600'000;
  told->Record(Type::Started, 0);
  w.Poll();
  EXPECT_EQ(w.Label3.Caption(), "Elapsed 1:00:42");
  told->Record(Type::Done, 0);
  // The End record carries second 4660 while the clock stands at 4600. The total comes from the
  // record: 4660 - 958 = 3702 seconds, or 1:01:42.
  told->Record(Type::End, -1, "", 1000 + 3600 + 60);
  w.Poll();
  // Ten more minutes on the clock must not change the total of an ended job.
  now += 600'000;
  w.Poll();
  EXPECT_EQ(w.Label3.Caption(), "Elapsed 1:01:42");
}

TEST_F(Form7Test, ElapsedTimeLeavesOutTheWaitForAnEarlierJob) {
  Form7& w = Open(Header(1, JobKind::Encode, 1000));
  // Before the job begins, the label counts from the header's time: 1030 - 1000 = 30 seconds.
  now += 30'000;
  w.Poll();
  EXPECT_EQ(w.Label3.Caption(), "Waiting 0:30");
  told->Record(Type::Begin);
  w.Poll();
  // Counting starts again at the job's beginning, so the label shows 5 seconds and not 35.
  now += 5'000;
  w.Poll();
  EXPECT_EQ(w.Label3.Caption(), "Elapsed 0:05");
}

TEST_F(Form7Test, TheCurrentRowsReasonIsShownInFull) {
  Form7& w = Open(Header(2));
  const std::string reason(300, 'r');
  told->Record(Type::Started, 0);
  told->Record(Type::Started, 1);
  told->Record(Type::Done, 0);
  w.Poll();
  // The selected row is still working and has no reason yet, so the label is empty. The failure
  // that follows must refresh it without a new selection.
  w.List1.SetListIndex(1);
  EXPECT_EQ(w.Label4.Caption(), "");
  // The row fails while it is the current one.
  told->Record(Type::Failed, 1, reason);
  w.Poll();
  EXPECT_EQ(w.Label4.Caption(), "song 2.wav: " + reason);
  w.List1.SetListIndex(0);
  EXPECT_EQ(w.Label4.Caption(), "");
}

TEST_F(Form7Test, NamesThatAreNotOneLineOfTextAreShownReadably) {
  JobHeader header = Header(1);
  // The newline and the byte FF, which is not valid UTF-8, each become U+FFFD, written as EF BF BD
  // in the expected text. The row keeps to one line and the rest of the name survives.
  header.files[0].source = "/music/wav/two\nlines \xFF.wav";
  Form7& w = Open(header);
  EXPECT_EQ(w.List1.Row(0).cells[0], "two\xEF\xBF\xBDlines \xEF\xBF\xBD.wav");
}

TEST(JobWindows, AClosedWindowStillBringsTheNotificationAndIsThenLetGo) {
  FakeToolkit kit;
  JobWindows windows(kit);
  auto first = std::make_shared<Told>();
  auto second = std::make_shared<Told>();
  first->header = Header(1);
  second->header = Header(2);
  // The second argument chooses how the window opens: true gives a minimized one, false a normal
  // one.
  Form7& a = windows.Open(std::make_unique<ToldFeed>(first), true);
  Form7& b = windows.Open(std::make_unique<ToldFeed>(second), false);
  EXPECT_EQ(a.State(), platform::WindowState::Minimized);
  EXPECT_EQ(b.State(), platform::WindowState::Normal);
  EXPECT_EQ(kit.Count("show Form7"), 2);
  // Opened on what the job has recorded so far.
  EXPECT_EQ(a.Caption(), "Waiting to encode 1 file");

  a.Command2.PerformClick();  // Close: the job goes on
  EXPECT_EQ(first->stops, 0);
  first->Record(Type::Started, 0);
  // Polling reaches the closed window too, which is how its job is still followed to the end.
  windows.Poll();
  EXPECT_EQ(a.Caption(), "Encoding 0 of 1");
  first->Record(Type::Done, 0);
  first->Record(Type::End);
  // This Poll lets the first window go, so the reference a must not be used after it.
  windows.Poll();
  ASSERT_EQ(kit.notifications.size(), 1u);
  EXPECT_EQ(kit.notifications[0].text, "1 encoded");
  // Closed and ended: gone; the open window stays until its job ends and it is closed.
  ASSERT_EQ(windows.Windows().size(), 1u);
  EXPECT_EQ(windows.Windows()[0].get(), &b);
  // Ending alone does not remove a window: b has ended but stays listed until it is closed as
  // well.
  second->running = false;
  windows.Poll();
  EXPECT_TRUE(b.Ended());
  ASSERT_EQ(windows.Windows().size(), 1u);
  b.Command2.PerformClick();
  windows.Poll();
  EXPECT_TRUE(windows.Empty());
}

}  // namespace
}  // namespace zopra::jobs
