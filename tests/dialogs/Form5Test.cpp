#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/Form5.h"
#include "dialogs/Links.h"
#include "dialogs/OpenFilename.h"
#include "platform/FakeToolkit.h"
#include "tests/support/TestSupport.h"

namespace zopra::dialogs {
namespace {

using namespace std::string_literals;
using platform::FakeToolkit;
using platform::Window;

// The two leading spaces belong to the expected text, since messages are compared exactly.
const std::string kAssistance = "  Click below if you require assistance using Zopra";

// Stands in for the main window: records help calls in the toolkit's log so
// their order against the dialog's closing shows, and opens files through
// the real wrapper so the toolkit's answers apply.
class FakeMain : public SetupHost {
 public:
  explicit FakeMain(FakeToolkit& kit) : kit_(kit), window_(kit, "Form1", "Zopra", 640, 480) {}

  void GetHelp(const std::string& helptext, const std::string& linktext) override {
    // This goes into the same log as the dialog's "modal" and "close" entries, which is what makes
    // their order comparable; the text and link are kept apart in helps.
    kit_.log.push_back("help");
    helps.push_back({helptext, linktext});
  }
  std::string OpenFilename(const std::string& filter,
                           const std::optional<std::string>& initDir) override {
    // Recorded before the wrapper runs, so a test can tell what the dialog asked for from what the
    // toolkit finally received. The folder stays optional to keep "none given" distinct from
    // "empty".
    filters.push_back(filter);
    initDirs.push_back(initDir);
    return dialogs::OpenFilename(kit_, window_, filter, initDir, "/opt/zopra/");
  }

  struct Help {
    std::string text;
    std::string link;
  };
  std::vector<Help> helps;
  std::vector<std::string> filters;
  std::vector<std::optional<std::string>> initDirs;

 private:
  FakeToolkit& kit_;
  Window window_;
};

class Form5Test : public ::testing::Test {
 protected:
  // Opens the setup dialog from the current settings; |script| plays the user.
  void OpenSetup(std::function<void(Form5&)> script) {
    // Must be set before Setup_Click, which shows the dialog. Assigning replaces the script of an
    // earlier call, so loops can reopen the dialog with a new one.
    kit.onModal["Form5"] = [script](Window& window) { script(static_cast<Form5&>(window)); };
    // The dialog writes through these fields into the fixture's own members, which is why tests
    // can read the results there.
    Setup_Click(kit, SetupFields{encoder, decoder, loadMode, deleteWatch}, main);
  }

  // Declaration order matters: main is built from kit and keeps a reference to it, and the two
  // paths are made from dir.
  FakeToolkit kit;
  FakeMain main{kit};
  testing::TempFolder dir;
  std::string encoder = dir.File("l3enc.exe", "MZ");
  std::string decoder = dir.File("l3dec.exe", "MZ");
  std::int16_t loadMode = 1;
  std::int16_t deleteWatch = 1;
};

TEST_F(Form5Test, OkayStoresTheEntriesAsTypedAndReportsMissingToolsOnce) {
  // A copy, because the loop below overwrites encoder; the table likewise holds its own copy of
  // decoder's starting value.
  const std::string present = encoder;
  const std::string folder = dir.Folder("tools");
  const std::string gone = dir.Path() + "/l3dec.gone";
  // Entries go into the message untrimmed: three typed spaces plus the one on each side make five
  // between "at" and "could". A folder counts as a missing tool even though it exists, and two
  // missing tools give one joint message instead of two.
  const struct {
    std::string typedEncoder;
    std::string typedDecoder;
    std::vector<std::string> messages;
  } cases[] = {
      {present, decoder, {}},
      {"", decoder, {"The encoder defined to be at  could not be found." + kAssistance}},
      {"   ", decoder, {"The encoder defined to be at     could not be found." + kAssistance}},
      {folder,
       decoder,
       {"The encoder defined to be at " + folder + " could not be found." + kAssistance}},
      {present,
       gone,
       {"The decoder defined to be at " + gone + " could not be found." + kAssistance}},
      {"", gone, {"Neither the encoder or the decoder could be found." + kAssistance}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("encoder \"" + c.typedEncoder + "\", decoder \"" + c.typedDecoder + '"');
    // main and kit serve all the cases, so records of the previous case must go before the next
    // comparison.
    main.helps.clear();
    kit.log.clear();
    // These differ from everything typed below, so a match afterwards can come only from what Okay
    // stored.
    encoder = "old encoder";
    decoder = "old decoder";
    OpenSetup([&](Form5& form) {
      form.Text1.SetText(c.typedEncoder);
      form.Text2.SetText(c.typedDecoder);
      form.Command3.PerformClick();
    });
    // Holds for the missing tools too: the message warns but does not stop the entry from being
    // stored.
    EXPECT_EQ(encoder, c.typedEncoder);
    EXPECT_EQ(decoder, c.typedDecoder);
    std::vector<std::string> messages;
    for (const auto& help : main.helps) {
      messages.push_back(help.text);
      EXPECT_EQ(help.link, HomePageLink);
    }
    EXPECT_EQ(messages, c.messages);
    // The Problem Manager opens over the dialog, which closes only afterwards.
    std::vector<std::string> expectedLog{"modal Form5", "close Form5"};
    // Inserting at position 1 gives "modal Form5", "help", "close Form5".
    if (!c.messages.empty()) expectedLog.insert(expectedLog.begin() + 1, "help");
    EXPECT_EQ(kit.log, expectedLog);
  }
}

TEST_F(Form5Test, ShowsOnlyTheValueOneAsTickedAndOkayStoresOneOrZero) {
  // Other nonzero values do not count as ticked: a stored 2 shows as 0, and Okay then replaces it
  // with 0 although the user touched nothing.
  const struct {
    std::int16_t stored;
    int shown;
    std::int16_t afterOkay;
  } cases[] = {{1, 1, 1}, {0, 0, 0}, {2, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    loadMode = c.stored;
    deleteWatch = c.stored;
    // A value no case expects, so a script that did not run makes the checks fail.
    int shownLoadMode = -1;
    int shownDeleteWatch = -1;
    OpenSetup([&](Form5& form) {
      shownLoadMode = form.Check1.Value();
      shownDeleteWatch = form.Check2.Value();
      form.Command3.PerformClick();
    });
    EXPECT_EQ(shownLoadMode, c.shown);
    EXPECT_EQ(shownDeleteWatch, c.shown);
    EXPECT_EQ(loadMode, c.afterOkay);
    EXPECT_EQ(deleteWatch, c.afterOkay);
  }
}

TEST_F(Form5Test, OkayStoresTheBoxesAsTheUserLeftThem) {
  // The two settings start out different and are both flipped, so mixing up the boxes would fail
  // here; the test above gives both the same value and could not notice.
  loadMode = 1;
  deleteWatch = 0;
  OpenSetup([](Form5& form) {
    form.Check1.SetValue(0);
    form.Check2.SetValue(1);
    form.Command3.PerformClick();
  });
  EXPECT_EQ(loadMode, 0);
  EXPECT_EQ(deleteWatch, 1);
}

TEST_F(Form5Test, CancelAndTheCloseBoxStoreNothing) {
  const std::function<void(Form5&)> closers[] = {
      [](Form5& form) { form.Command4.PerformClick(); },
      [](Form5& form) { form.UnloadWindow(); },
  };
  const std::string storedEncoder = encoder;
  const std::string storedDecoder = decoder;
  for (const auto& close : closers) {
    kit.log.clear();
    OpenSetup([&](Form5& form) {
      // All four controls are moved away from their stored values, so anything written on closing
      // would show. The empty encoder would also bring up a help message if the entries were
      // checked.
      form.Text1.SetText("");
      form.Text2.SetText("/typed/decoder");
      form.Check1.SetValue(0);
      form.Check2.SetValue(0);
      close(form);
    });
    EXPECT_EQ(encoder, storedEncoder);
    EXPECT_EQ(decoder, storedDecoder);
    EXPECT_EQ(loadMode, 1);
    EXPECT_EQ(deleteWatch, 1);
    EXPECT_TRUE(main.helps.empty());
    EXPECT_EQ(kit.log, (std::vector<std::string>{"modal Form5", "close Form5"}));
  }
}

// Each Browse case runs for both buttons, each with its own box and setting.
class Form5BrowseTest : public Form5Test {
 protected:
  static platform::Button& Browse(Form5& form, bool forDecoder) {
    return forDecoder ? form.Command2 : form.Command1;
  }
  static platform::TextBox& Box(Form5& form, bool forDecoder) {
    return forDecoder ? form.Text2 : form.Text1;
  }
  // Returns a reference, so tests can set the stored path through it as well as read it.
  std::string& Setting(bool forDecoder) { return forDecoder ? decoder : encoder; }
};

TEST_F(Form5BrowseTest, APickIsStoredAtOnceAndSurvivesCancel) {
  for (bool forDecoder : {false, true}) {
    SCOPED_TRACE(forDecoder ? "decoder" : "encoder");
    // Nothing here creates the "new" folder, so the pick is expected to be stored as named,
    // whether or not the file exists.
    const std::string picked = dir.Path() + (forDecoder ? "/new/l3dec.exe" : "/new/l3enc.exe");
    kit.files = {picked};
    std::string shownAfterPick;
    OpenSetup([&](Form5& form) {
      Browse(form, forDecoder).PerformClick();
      // Read before Cancel to show that the box changes along with the setting.
      shownAfterPick = Box(form, forDecoder).Text();
      form.Command4.PerformClick();
    });
    EXPECT_EQ(shownAfterPick, picked);
    EXPECT_EQ(Setting(forDecoder), picked);

    std::string shownNextTime;
    // Opened a second time to show that the dialog starts from the picked path, not from the one
    // it had before.
    OpenSetup([&](Form5& form) {
      shownNextTime = Box(form, forDecoder).Text();
      form.Command4.PerformClick();
    });
    EXPECT_EQ(shownNextTime, picked);
  }
}

TEST_F(Form5BrowseTest, StartsInTheFolderOfTheStoredPathNotOfTheTypedText) {
  // The start folder is the stored path up to and including its last separator:
  // "/opt/l3/l3enc.exe" gives "/opt/l3/", and a path that already ends in a separator stays whole.
  const struct {
    std::string stored;
    std::string startFolder;
  } cases[] = {
      {"/opt/l3/l3enc.exe", "/opt/l3/"},
      {"/l3enc.exe", "/"},
      {"/opt/l3/", "/opt/l3/"},
      // No separator: the dialog picks its own folder, not the program's.
      {"", ""},
      {"l3enc.exe", ""},
  };
  for (bool forDecoder : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE((forDecoder ? "decoder, stored \"" : "encoder, stored \"") + c.stored + '"');
      Setting(forDecoder) = c.stored;
      kit.fileRequests.clear();
      main.initDirs.clear();
      OpenSetup([&](Form5& form) {
        // Lies in a different folder from any stored path, so starting from the box would give
        // "/typed/elsewhere/" and fail.
        Box(form, forDecoder).SetText("/typed/elsewhere/tool.exe");
        Browse(form, forDecoder).PerformClick();
        form.Command4.PerformClick();
      });
      // Stops the test on a wrong count, because the next line reads element 0.
      ASSERT_EQ(main.initDirs.size(), 1u);
      // The expected side holds a value even when it is empty, so a dialog that passed no folder
      // at all would fail the cases without a separator.
      EXPECT_EQ(main.initDirs[0], std::optional<std::string>(c.startFolder));
      ASSERT_EQ(kit.fileRequests.size(), 1u);
      EXPECT_EQ(kit.fileRequests[0].initialDir, c.startFolder);
    }
  }
}

TEST_F(Form5BrowseTest, OffersExecutablesFirstThenAllFiles) {
  OpenSetup([&](Form5& form) {
    form.Command1.PerformClick();
    form.Command2.PerformClick();
    form.Command4.PerformClick();
  });
  // Each description and pattern ends in a null character, and one more ends the list. The s
  // suffix keeps the full length; a plain literal would be cut at the first null when turned into
  // a string.
  const std::string expected = "Executables (*.exe)\0*.exe\0All files (*.*)\0*.*\0\0"s;
  EXPECT_EQ(main.filters, (std::vector<std::string>{expected, expected}));
  ASSERT_EQ(kit.fileRequests.size(), 2u);
  for (const auto& request : kit.fileRequests) {
    // The wrapper must split the one string into two pairs, with the closing null adding no third.
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, "Executables (*.exe)");
    EXPECT_EQ(request.filters[0].pattern, "*.exe");
    EXPECT_EQ(request.filters[1].description, "All files (*.*)");
    EXPECT_EQ(request.filters[1].pattern, "*.*");
    EXPECT_EQ(request.title, "Open");
  }
}

TEST_F(Form5BrowseTest, ACancelledOpenFileDialogChangesNothing) {
  for (bool forDecoder : {false, true}) {
    SCOPED_TRACE(forDecoder ? "decoder" : "encoder");
    const std::string stored = Setting(forDecoder);
    // With no file to hand out, the fake's open dialog counts as cancelled.
    kit.files.clear();
    std::string shown;
    OpenSetup([&](Form5& form) {
      Box(form, forDecoder).SetText("/typed/tool.exe");
      Browse(form, forDecoder).PerformClick();
      shown = Box(form, forDecoder).Text();
      form.Command4.PerformClick();
    });
    // The typed text and the stored path differ here, and both must survive: the box is not reset,
    // and the typing is not stored.
    EXPECT_EQ(shown, "/typed/tool.exe");
    EXPECT_EQ(Setting(forDecoder), stored);
  }
}

TEST_F(Form5Test, IsAFixedCentredDialogWithItsControlsInTabOrder) {
  // Built without being shown, since what follows depends on construction alone.
  Form5 form(kit, SetupFields{encoder, decoder, loadMode, deleteWatch}, main);
  EXPECT_EQ(form.Caption(), "Encoder & Decoder Setup");
  EXPECT_EQ(form.Style().border, platform::Border::FixedDialog);
  EXPECT_FALSE(form.Style().minButton);
  EXPECT_FALSE(form.Style().maxButton);
  EXPECT_FALSE(form.Style().showInTaskbar);
  EXPECT_TRUE(form.Style().centered);
  EXPECT_EQ(form.Style().icon, "icon");
  EXPECT_EQ(form.DefaultButton(), &form.Command3);

  std::vector<std::string> focusable;
  // Labels and lines are skipped because they take no focus. The rest are compared in the order
  // Controls() lists them, so moving or adding a control means updating the names below.
  for (const auto* control : form.Controls()) {
    if (control->Kind() != platform::ControlKind::Label &&
        control->Kind() != platform::ControlKind::Line) {
      focusable.push_back(control->Name());
    }
  }
  EXPECT_EQ(focusable, (std::vector<std::string>{"Text1", "Command1", "Text2", "Command2", "Check1",
                                                 "Check2", "Command3", "Command4"}));

  EXPECT_EQ(form.Label1.Caption(), "Encoder EXE");
  EXPECT_EQ(form.Label2.Caption(), "Decoder EXE");
  EXPECT_TRUE(form.Label1.Bold());
  EXPECT_TRUE(form.Label2.Bold());
  EXPECT_EQ(form.Text1.MaxLength(), 0);
  EXPECT_EQ(form.Text2.MaxLength(), 0);
  EXPECT_EQ(form.Command1.Caption(), "Browse...");
  EXPECT_EQ(form.Command2.Caption(), "Browse...");
  EXPECT_EQ(form.Check1.Caption(), "Run encoder/decoder minimized to Start bar");
  EXPECT_EQ(form.Check2.Caption(), "Auto-delete warning messages (recommended)");
  EXPECT_EQ(form.Command3.Caption(), "Okay");
  EXPECT_EQ(form.Command4.Caption(), "Cancel");
}

}  // namespace
}  // namespace zopra::dialogs
