/*
 * Drives the help dialog through a fake toolkit, with a script playing the user, and checks what
 * it shows, which links reach the host and when it closes. A test stores a script under the
 * dialog's name before showing it; the script runs while the dialog is modal, pressing buttons and
 * copying out what it sees. Afterwards the assertions read the host's list of links and the
 * toolkit's log, which both keep growing across the calls within one test. The last test swaps in
 * a headless toolkit and checks the text it writes out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/Form2.h"
#include "platform/FakeToolkit.h"
#include "platform/HeadlessToolkit.h"

namespace zopra::dialogs {
namespace {

using platform::FakeToolkit;
using platform::Window;

// Gives fixed answers, except that OpenLink appends to a list, so tests can check both the number
// and the order of the links opened.
class RecordingHost : public platform::Host {
 public:
  std::string ProgramFolder() override { return "/opt/zopra/"; }
  std::string ArgumentText() override { return {}; }
  std::vector<std::string> Arguments() override { return {}; }
  std::shared_ptr<platform::drives::Volumes> Drives() override {
    return std::make_shared<platform::drives::FixedVolumes>(std::vector<std::string>{"/"});
  }
  std::string CurrentFolder() override { return "/"; }
  bool HasDisplay() override { return false; }
  void OpenLink(const std::string& link) override { links.push_back(link); }
  bool StartScript(const platform::ScriptLaunch&) override { return false; }

  std::vector<std::string> links;
};

// Builds the dialog anew for every call, as the main window's GetHelp does.
class Form2Test : public ::testing::Test {
 protected:
  void GetHelp(const std::string& helptext, const std::string& linktext) {
    request.Hyperlink = linktext;
    request.HelpCaption = helptext;
    // The form lives just for this call, so a script has to copy out whatever a test wants to
    // compare later.
    Form2 form(kit, host, request);
    form.ShowModal();
  }
  void Script(std::function<void(Form2&)> script) {
    // The cast is unchecked and relies on the key: the window shown under the name "Form2" must
    // really be a Form2.
    kit.onModal["Form2"] = [script](Window& window) { script(static_cast<Form2&>(window)); };
  }

  FakeToolkit kit;
  RecordingHost host;
  HelpRequest request;
};

TEST_F(Form2Test, ASecondCallShowsTheSecondMessageAndLink) {
  std::vector<std::string> shown;
  Script([&](Form2& form) {
    shown.push_back(form.Label1.Caption());
    form.Command1.PerformClick();
    form.Command2.PerformClick();
  });
  GetHelp("first message", "https://first.example.org/");
  GetHelp("second message", "https://second.example.org/");
  // A dialog that held on to its first caption would give "first message" twice here.
  EXPECT_EQ(shown, (std::vector<std::string>{"first message", "second message"}));
  EXPECT_EQ(host.links, (std::vector<std::string>{"https://first.example.org/",
                                                  "https://second.example.org/"}));
}

TEST_F(Form2Test, TheLinkButtonOpensTheLinkEachTimeAndLeavesTheDialogOpen) {
  bool openAfterLinks = false;
  Script([&](Form2& form) {
    form.Command1.PerformClick();
    form.Command1.PerformClick();
    // Sampled before Command2 is pressed, because the form is closed by that press and destroyed
    // when GetHelp returns.
    openAfterLinks = form.Loaded() && form.Shown();
    form.Command2.PerformClick();
  });
  GetHelp("message", "https://zopra.example.org/");
  EXPECT_TRUE(openAfterLinks);
  EXPECT_EQ(host.links,
            (std::vector<std::string>{"https://zopra.example.org/", "https://zopra.example.org/"}));
  // Three presses but one close: the two link presses must add none.
  EXPECT_EQ(kit.Count("close Form2"), 1);
}

TEST_F(Form2Test, CloseIsTheDefaultButtonAndUnloadsWithoutOpeningTheLink) {
  request = {"message", "https://zopra.example.org/"};
  // Built directly instead of through GetHelp, so that the form still exists after ShowModal and
  // can be asked whether it is loaded.
  Form2 form(kit, host, request);
  EXPECT_EQ(form.DefaultButton(), &form.Command2);
  // Unscripted, the fake presses the default button as Enter would.
  form.ShowModal();
  EXPECT_FALSE(form.Loaded());
  EXPECT_EQ(kit.log, (std::vector<std::string>{"modal Form2", "close Form2"}));
  EXPECT_TRUE(host.links.empty());
}

TEST_F(Form2Test, IsAFixedCentredDialogWithItsParts) {
  Form2 form(kit, host, request);
  EXPECT_EQ(form.Caption(), "Problem Manager");
  EXPECT_EQ(form.Style().border, platform::Border::FixedDialog);
  EXPECT_FALSE(form.Style().minButton);
  EXPECT_FALSE(form.Style().maxButton);
  EXPECT_FALSE(form.Style().showInTaskbar);
  EXPECT_TRUE(form.Style().centered);
  EXPECT_EQ(form.Command1.Caption(), "http://");
  EXPECT_EQ(form.Command2.Caption(), "Close");

  // The positions below are mostly compared with each other, so the layout may shift as long as
  // the message stays right of the panel and the line and buttons stay in order.
  const auto& panel = form.Frame1.Place();
  EXPECT_EQ(panel.left, 0);
  EXPECT_EQ(panel.top, 0);
  EXPECT_EQ(panel.height, form.ClientHeight());
  EXPECT_EQ(form.Picture1.Container(), &form.Frame1);
  EXPECT_EQ(form.Picture1.Image(), "icon");
  EXPECT_EQ(form.Picture1.Place().width, 32);
  EXPECT_EQ(form.Picture1.Place().height, 32);

  EXPECT_EQ(form.Label1.BackColor(), "#ffffff");
  EXPECT_TRUE(form.Label1.Border());
  EXPECT_TRUE(form.Label1.WordWrap());
  EXPECT_GE(form.Label1.Place().left, panel.left + panel.width);
  EXPECT_GT(form.Line1.Place().top, form.Label1.Place().top + form.Label1.Place().height);
  EXPECT_GT(form.Command1.Place().top, form.Line1.Place().top);
  EXPECT_GT(form.Command2.Place().left, form.Command1.Place().left);
}

// Greedy word wrap by characters: how many lines |text| takes at |perLine|.
int WrappedLines(const std::string& text, int perLine) {
  // Reading by whitespace merges runs of spaces, so the two spaces that open the ending count as
  // one.
  std::istringstream words(text);
  int lines = 1;
  int used = 0;
  for (std::string word; words >> word;) {
    // The length of the line if the word joins it, with one character for the space. At 5 per
    // line, "aa bb cc" goes 2, then 5, then 8, which is too long, so "cc" starts line two.
    const int need =
        used == 0 ? static_cast<int>(word.size()) : used + 1 + static_cast<int>(word.size());
    // Without the check on used, a word longer than a whole line would leave an empty line counted
    // before it.
    if (need > perLine && used > 0) {
      ++lines;
      used = static_cast<int>(word.size());
    } else {
      used = need;
    }
  }
  return lines;
}

TEST_F(Form2Test, TheMessageAreaHoldsTheLongestMessagesWhole) {
  // Generous measures of an 8-9 pt sans-serif font: 7 pixels a character on
  // average, 16 a line, and 4 pixels of border and margin on each side.
  constexpr int kCharWidth = 7;
  constexpr int kLineHeight = 16;
  Form2 form(kit, host, request);
  const auto& area = form.Label1.Place();
  // Integer division drops a partly visible character or line, so a width of 300 would give 292 /
  // 7 = 41 characters.
  const int perLine = (area.width - 8) / kCharWidth;
  const int lines = (area.height - 8) / kLineHeight;
  const std::string ending = "  Click below if you require assistance using Zopra";
  for (const std::string& message : {
           "Neither the encoder nor decoder could not be found. This could be because you are "
           "running the program for the first time." +
               ending,
           "Neither the encoder or the decoder could be found." + ending,
           "The encoder defined to be at /home/user/mp3/tools/l3enc.exe could not be found." +
               ending,
       }) {
    EXPECT_LE(WrappedLines(message, perLine), lines) << message;
  }
}

TEST(Form2Headless, ReportsItsMessageOnStandardError) {
  std::string err;
  // The sink holds err by reference, so err is declared first and outlives the toolkit.
  platform::HeadlessToolkit kit([&err](std::string_view text) { err += text; });
  RecordingHost host;
  const HelpRequest request{"The decoder is missing.", "https://zopra.example.org/"};
  Form2 form(kit, host, request);
  form.ShowModal();
  // The exact comparison also shows that the link is not printed.
  EXPECT_EQ(err, "zopra: Problem Manager: The decoder is missing.\n");
  EXPECT_FALSE(form.Loaded());
  EXPECT_TRUE(host.links.empty());
}

}  // namespace
}  // namespace zopra::dialogs
