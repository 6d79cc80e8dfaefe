/*
 * Drives the main window from start-up to unload: it loads the settings, runs tag mode without the
 * window's panels or fills the controls, and turns button and menu events into encode and decode
 * jobs. In both panels a drive change moves the folder list, whose own change refills the file
 * list. The encoder panel also keeps a hidden list with one tag entry per file row, so the two
 * lists must stay in step. Options live both in the inherited settings fields and in the controls;
 * jobs and saving read the check boxes directly. A started job gets a window, and a timer polls
 * those windows until none is left.
 */
#include "shell/Form1.h"

#include <algorithm>

#include "dialogs/Links.h"
#include "dialogs/OpenFilename.h"
#include "dialogs/Tips.h"
#include "dialogs/ToolCheck.h"
#include "id3/Form4.h"
#include "id3/ID3.h"
#include "id3/TagMode.h"
#include "jobs/FolderBrowse.h"
#include "jobs/Jobs.h"
#include "jobwindow/StatusFeed.h"
#include "platform/ConfigFolder.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Toolkit.h"
#include "shell/Form6.h"

namespace zopra::shell {
namespace {

using platform::In;

// A position in jobs::kEncodeRates, not a rate. Form_Load fills Combo1 in that table's order, so a
// change to the table can change which rate is preset.
constexpr int kDefaultRate = 8;
// The order matters: Combo2 shows these in turn, and Command4_Click passes on the position, not
// the text. Picking "SND", for example, sends formatPosition 1.
constexpr const char* kOutputFormats[] = {"WAV", "SND", "AIFF", "AIFC"};

constexpr const char* kAutoDeleteWarning =
    "You may regret this option if your WAV files are corrupt or the resulting MP3 does not "
    "meet your satisfaction.  Don't say I didn't warn you.";
constexpr const char* kMailQuestion =
    "Have you done your best to resolve the problem?  Have you consulted the online FAQ, "
    "message board, newsgroups, or any MP3-related chatrooms?  If those haven't helped, then "
    "continue to eMail me.  Otherwise, may I suggest looking into those resources.";
// A file's change shows in its job's window within half a second.
constexpr int kJobPollMilliseconds = 250;

// Starts with a blank because Form_Load appends it straight to the tool's path.
constexpr const char* kHelpEnding =
    " could not be found.  Click below if you require assistance using Zopra";

platform::WindowStyle MainStyle() {
  platform::WindowStyle style = platform::WindowStyle::SizableWindow();
  // OpenPaths reports its outcome through SetStatusText, which needs this line.
  style.statusLine = true;
  return style;
}

// A menu entry shows '&' as the mark of its access key; a caption's own is doubled.
std::string MenuText(const std::string& caption) {
  std::string text;
  for (const char c : caption) {
    // The loop adds one extra mark before each '&' and then the character itself, so "R&B" becomes
    // "R&&B" and the B does not turn into an access key.
    if (c == '&') text += '&';
    text += c;
  }
  return text;
}

// A drive is a folder here, so its root folder is that folder as the folder
// list names it: "/" keeps its separator, any other has none.
std::string RootOf(const std::string& drive) { return drive.empty() ? "/" : drive; }

// Puts the folder list on the picked drive's current folder, or on the
// drive's own folder when that one is gone. A drive that cannot be read takes
// the drive list back to the drive of the folder the list still shows.
void MoveToDrive(platform::DriveList& drive, platform::DirList& dir,
                 const std::string& workingFolder) {
  // Each return leaves as soon as a folder could be opened. The last step relies on a failed
  // SetPath leaving the folder list where it was, so dir.Path() still names the old folder.
  if (dir.SetPath(drive.CurrentFolder(workingFolder))) return;
  if (dir.SetPath(drive.Drive())) return;
  drive.SetDrive(dir.Path());
}

}  // namespace

// Members are built in the order Form1.h declares them, so each frame and the tab control exist
// before the controls placed in them. The number given to In is the tab's index from 0, the same
// number that the tests on SSTab1.Tab() use.
Form1::Form1(platform::Toolkit& toolkit, platform::Host& host)
    : Window(toolkit, "Form1", kMainCaption, 457, 300, MainStyle()),
      SSTab1(*this, "SSTab1", {0, 0, 457, 297}, {"Encoder", "Decoder", "About", "Tips"}),
      Drive1(*this, "Drive1", {8, 29, 185, 21}, In(SSTab1, 0)),
      Dir1(*this, "Dir1", {8, 53, 185, 126}, In(SSTab1, 0)),
      File1(*this, "File1", {192, 29, 257, 149}, platform::files::kSourcePattern, In(SSTab1, 0)),
      List1(*this, "List1", {200, 109, 241, 56}, In(SSTab1, 0)),
      Frame3(*this, "Frame3", {8, 178, 441, 65}, "Options", In(SSTab1, 0)),
      Check1(*this, "Check1", {8, 16, 113, 17}, "Stereo to mono", In(Frame3)),
      Check2(*this, "Check2", {144, 16, 153, 17}, "High quality", In(Frame3)),
      Check3(*this, "Check3", {8, 40, 97, 17}, "CRC checking", In(Frame3)),
      Check4(*this, "Check4", {144, 40, 105, 17}, "Automatic delete", In(Frame3)),
      Label2(*this, "Label2", {312, 16, 113, 17}, "Encode rate", In(Frame3)),
      Combo1(*this, "Combo1", {312, 32, 113, 21}, In(Frame3)),
      Frame4(*this, "Frame4", {8, 245, 360, 41}, "Destination", In(SSTab1, 0)),
      Label3(*this, "Label3", {8, 16, 265, 17}, "", In(Frame4)),
      Command2(*this, "Command2", {280, 13, 73, 21}, "Browse...", In(Frame4)),
      Frame2(*this, "Frame2", {368, 245, 81, 41}, "", In(SSTab1, 0)),
      Command1(*this, "Command1", {8, 13, 65, 21}, "Encode", In(Frame2)),
      Drive2(*this, "Drive2", {8, 29, 185, 21}, In(SSTab1, 1)),
      Dir2(*this, "Dir2", {8, 53, 185, 126}, In(SSTab1, 1)),
      File2(*this, "File2", {192, 29, 257, 149}, kMp3Pattern, In(SSTab1, 1)),
      Frame5(*this, "Frame5", {8, 178, 441, 65}, "Options", In(SSTab1, 1)),
      Check5(*this, "Check5", {8, 16, 225, 17}, "Search again after loss of synchronization",
             In(Frame5)),
      Check6(*this, "Check6", {8, 40, 153, 17}, "Ignore all error messages", In(Frame5)),
      Label1(*this, "Label1", {312, 16, 105, 17}, "Output format", In(Frame5)),
      Combo2(*this, "Combo2", {312, 32, 113, 21}, In(Frame5)),
      Frame7(*this, "Frame7", {8, 245, 360, 41}, "Destination", In(SSTab1, 1)),
      Label4(*this, "Label4", {8, 16, 265, 17}, "", In(Frame7)),
      Command3(*this, "Command3", {280, 13, 73, 21}, "Browse...", In(Frame7)),
      Frame8(*this, "Frame8", {368, 245, 81, 41}, "", In(SSTab1, 1)),
      Command4(*this, "Command4", {8, 13, 65, 21}, "Decode", In(Frame8)),
      Frame1(*this, "Frame1", {8, 29, 57, 260}, "", In(SSTab1, 2)),
      Image1(*this, "Image1", {12, 16, 32, 32}, "icon", In(Frame1)),
      Label5(*this, "Label5", {76, 32, 370, 17}, "Drovik Zopra v1.53", In(SSTab1, 2)),
      Label6(*this, "Label6", {76, 49, 370, 17}, "compiled February 17, 1998", In(SSTab1, 2)),
      Label7(*this, "Label7", {76, 66, 370, 17}, "Written by Tomas Brenn <tomas@zopra.example.org>",
             In(SSTab1, 2)),
      Label8(*this, "Label8", {76, 83, 370, 17},
             "Copyright (c) 1998 Drovik Software. All rights reserved.", In(SSTab1, 2)),
      Line1(*this, "Line1", {76, 104, 370, 2}, In(SSTab1, 2)),
      Label9(*this, "Label9", {76, 110, 370, 17}, "Free for non-commercial use", In(SSTab1, 2)),
      Label10(*this, "Label10", {76, 127, 370, 44},
              "Zopra costs nothing for home and other non-commercial use. If it saves you "
              "time, a small donation by post keeps new versions coming; it is voluntary.",
              In(SSTab1, 2)),
      Label11(*this, "Label11", {92, 173, 354, 16}, "Tomas Brenn", In(SSTab1, 2)),
      Label12(*this, "Label12", {92, 189, 354, 16}, "12 Example Street", In(SSTab1, 2)),
      Label13(*this, "Label13", {92, 205, 354, 16}, "Springfield 00000", In(SSTab1, 2)),
      Label14(*this, "Label14", {76, 240, 286, 42},
              "Manage your MP3's with Drovik Tavrin. Press the button at the right to visit "
              "its page.",
              In(SSTab1, 2)),
      Command5(*this, "Command5", {368, 249, 78, 25}, "Tavrin", In(SSTab1, 2)),
      List2(*this, "List2", {8, 32, 441, 238}, In(SSTab1, 3)),
      Timer1(*this, "Timer1", kJobPollMilliseconds),
      host_(host),
      jobWindows_(toolkit) {
  // Nothing needs polling yet; OpenJob turns the timer on.
  Timer1.SetEnabled(false);
  // This list is storage, not display: entry i holds the pending tag data of row i in File1.
  List1.SetVisible(false);
  Dir1.ShareReads(File1);
  Dir2.ShareReads(File2);
  Command1.SetBold(true);
  Command4.SetBold(true);
  for (auto* label : {&Label5, &Label9, &Label11, &Label12, &Label13}) label->SetBold(true);
  Label10.SetWordWrap(true);
  Label14.SetWordWrap(true);
  // The panels have no labels of their own: a screen reader names them by
  // their tab and what they list.
  Drive1.SetAccessibleName("Encoder drive");
  Dir1.SetAccessibleName("Encoder folders");
  File1.SetAccessibleName("Encoder files");
  Drive2.SetAccessibleName("Decoder drive");
  Dir2.SetAccessibleName("Decoder folders");
  File2.SetAccessibleName("Decoder files");

  // Both panels start on the process's current drive and folder.
  const std::string here = host_.CurrentFolder();
  const auto drives = host_.Drives();
  // No handler of this class is connected yet, so the constructor itself has to bring drive,
  // folder and file lists into line, step by step.
  for (auto* drive : {&Drive1, &Drive2}) {
    drive->SetEntries(drives);
    drive->SetDrive(here);
  }
  Dir1.SetPath(here);
  Dir2.SetPath(here);
  // Follow takes the path the folder list really shows, which need not be the one asked for if
  // that could not be opened.
  Drive1.Follow(Dir1.Path());
  Drive2.Follow(Dir2.Path());
  File1.SetPath(Dir1.Path());
  File2.SetPath(Dir2.Path());

  // Menus come before events, and both after the lists are set, so none of the handlers runs on a
  // half-built window.
  BuildMenus();
  ConnectEvents();
}

Form1::~Form1() = default;

void Form1::BuildMenus() {
  auto& file = AddMenu("mnuFile", "&File");
  // The click on the File menu itself is handled too, because that is when the Jobs submenu is
  // rebuilt.
  file.Click.Connect([this] { mnuFile_Click(); });
  file.Add("Refresh", "&Refresh").Click.Connect([this] { Refresh_Click(); });
  mnuJobs = &file.Add("mnuJobs", "&Jobs");
  // Stays hidden until mnuFile_Click finds a job that has not ended.
  mnuJobs->SetVisible(false);
  file.Add("Dash0", "-");
  file.Add("Exit", "E&xit").Click.Connect([this] { Exit_Click(); });

  auto& options = AddMenu("mnuOptions", "&Options");
  options.Add("Setup", "&Setup").Click.Connect([this] { Setup_Click(); });
  options.Add("Destination", "&Destination").Click.Connect([this] { Destination_Click(); });

  auto& help = AddMenu("HelpMenu", "&Help");
  auto& mail = help.Add("eMail", "&eMail");
  mail.Add("eMailMe", "Re: &Zopra").Click.Connect([this] { eMailMe_Click(); });
  mail.Add("eMailThem", "Re: &L3ENC/DEC").Click.Connect([this] { eMailThem_Click(); });
  auto& web = help.Add("WebHelp", "On the &Web");
  web.Add("WebZopra", "&Zopra").Click.Connect([this] { WebZopra_Click(); });
  web.Add("WebL3", "&L3ENC/DEC").Click.Connect([this] { WebL3_Click(); });
  help.Add("Dash1", "-");
  help.Add("AboutMe", "&About").Click.Connect([this] { AboutMe_Click(); });

  // Added like a menu of the bar but hidden there; the File1 handlers open it through PopupMenu.
  Popup = &AddMenu("Popup", "Popup");
  Popup->SetVisible(false);
  Popup->Add("EncodeSelected", "&Encode selected").Click.Connect([this] {
    EncodeSelected_Click();
  });
  Popup->Add("Props", "&Properties").Click.Connect([this] { Props_Click(); });
}

// The combo boxes and the two decoder check boxes have no handler here. Their values are read when
// a job starts, and WriteINI reads the check boxes again for saving.
void Form1::ConnectEvents() {
  Load.Connect([this] { Form_Load(); });
  Unload.Connect([this](int& cancel) { Form_Unload(cancel); });
  Resize.Connect([this] { Form_Resize(); });
  Drive1.Change.Connect([this] { Drive1_Change(); });
  Drive2.Change.Connect([this] { Drive2_Change(); });
  Dir1.Change.Connect([this] { Dir1_Change(); });
  Dir2.Change.Connect([this] { Dir2_Change(); });
  SSTab1.Click.Connect([this](int previous) { SSTab1_Click(previous); });
  Check1.Click.Connect([this] { Check1_Click(); });
  Check2.Click.Connect([this] { Check2_Click(); });
  Check3.Click.Connect([this] { Check3_Click(); });
  Check4.Click.Connect([this] { Check4_Click(); });
  File1.DragDrop.Connect([this](const auto& paths) { File1_OLEDragDrop(paths); });
  File2.DragDrop.Connect([this](const auto& paths) { File2_OLEDragDrop(paths); });
  File1.MouseDown.Connect(
      [this](int button, int shift, float x, float y) { File1_MouseDown(button, shift, x, y); });
  File1.MenuKey.Connect([this] { File1_MenuKey(); });
  Command1.Click.Connect([this] { Command1_Click(); });
  Command2.Click.Connect([this] { Command2_Click(); });
  Command3.Click.Connect([this] { Command3_Click(); });
  Command4.Click.Connect([this] { Command4_Click(); });
  Command5.Click.Connect([this] { Command5_Click(); });
  Timer1.Tick.Connect([this] { Timer1_Timer(); });
}

std::string Form1::SettingsFile() const { return settingsPlace_.file; }

std::string Form1::RootFolder() const { return RootOf(Drive1.Drive()); }

// The order of the steps counts: the arguments decide how LoadINI reports trouble, HomeDir is
// needed to locate the settings, and the settings must be in place before the controls are filled
// and before tag mode runs.
void Form1::Form_Load() {
  start_ = ReadArguments(host_.Arguments(), host_.ArgumentText());
  HomeDir = host_.ProgramFolder();
  // Other code may append a file name directly, so "/opt/zopra" becomes "/opt/zopra/", while a
  // path that already ends in the separator is left alone.
  if (HomeDir.empty() || HomeDir.back() != platform::files::kSeparator) HomeDir += '/';
  settingsPlace_ = platform::config::LocateSettings(HomeDir, kProgramName, kSettingsFileName);
  // The cast limits the assignment to the Settings base, so the window's other members are
  // untouched. LoadINI then reads the file over these starting values.
  static_cast<Settings&>(*this) = StartupValues(RootFolder());
  LoadINI();
  // Tag mode shows no panel, so the pending-tag list is only built if it fails.
  const bool tagMode = TagModeStart();
  // While this is set, Dir1_Change returns before it builds the pending-tag list. It must be
  // cleared again if the window is going to be used after all.
  deferTagList_ = tagMode;

  // The result is 1 for the encoder, 2 for the decoder and 3 for both; other values bring up no
  // dialog.
  if (const int missing = dialogs::MissingTools(EncoderPath, DecoderPath); missing == 1) {
    GetHelp("The encoder defined to be at " + EncoderPath + kHelpEnding, dialogs::HomePageLink);
  } else if (missing == 2) {
    GetHelp("The decoder defined to be at " + DecoderPath + kHelpEnding, dialogs::HomePageLink);
  } else if (missing == 3) {
    GetHelp(
        "Neither the encoder nor decoder could not be found. This could be because you are "
        "running the program for the first time.  Click below if you require assistance "
        "using Zopra",
        dialogs::HomePageLink);
  }

  // Done before the drive lists move to the saved folders, so an empty destination falls back to
  // the root of the drive the program was started on, not that of the last folder used.
  if (EncDestination.empty()) EncDestination = RootFolder();
  if (DecDestination.empty()) DecDestination = RootOf(Drive2.Drive());

  Drive1.SetDrive(EncLastPath);
  Drive2.SetDrive(DecLastPath);
  // The pending-tag list must match the file list even when the folder did
  // not change (or could not be opened).
  const std::string before = Dir1.Path();
  Dir1.SetPath(EncLastPath);
  if (Dir1.Path() == before) Dir1_Change();
  // The decoder has no pending tags to keep in step, so it needs no forced refresh.
  Dir2.SetPath(DecLastPath);

  Label3.SetCaption(EncDestination);
  Label4.SetCaption(DecDestination);

  Check1.SetValue(Mono);
  Check2.SetValue(HQ);
  Check3.SetValue(CRC);
  Check4.SetValue(AutoDelete);
  Check5.SetValue(Resynch);
  Check6.SetValue(Ignore);

  // The saved tab is set before the command line's paths are opened, so a panel that receives such
  // paths can still come to the front.
  SSTab1.SetTab(LastTab);

  // Items go in table order, because the list index is later handed to the job as the rate's
  // position.
  Combo1.Clear();
  for (const jobs::EncodeRate& rate : jobs::kEncodeRates) Combo1.AddItem(rate.text);
  Combo1.SetListIndex(kDefaultRate);
  for (const char* format : kOutputFormats) Combo2.AddItem(format);
  Combo2.SetListIndex(0);

  // Files handed over by a file manager.
  if (!start_.paths.empty()) OpenPaths(start_.paths, std::nullopt);

  if (tagMode) {
    // On success the window is already unloaded, so the splash, the tips and the job windows are
    // all skipped. On failure the start carries on as an ordinary window, with the pending-tag
    // list built now.
    if (Tagmode()) return;
    deferTagList_ = false;
    Dir1_Change();
  } else {
    Form6 splash(Kit());
    splash.ShowModal();
    Show();
    SetState(platform::WindowState::Normal);
  }

  FillTips();
  // Called by hand to put the focus in the current tab's drive list; the argument is ignored.
  SSTab1_Click(2);
  Show();
  // Jobs still running from an earlier start get their windows back.
  if (Kit().Interactive()) {
    // Where such a job's part of the log began is not known here, so its window reads the log from
    // the start.
    for (const jobs::JobHandle& job : jobs::RunningJobs()) OpenJob(job, 0);
  }
}

void Form1::Form_Unload(int& Cancel) {
  // Saving reads the controls, so it has to happen here, while they still exist.
  WriteINI();
  Cancel = 0;
}

void Form1::Exit_Click() { UnloadWindow(); }

void Form1::LoadINI() {
  std::string refusal;
  // The settings are read before the refusal is looked at, so a refusal is reported but does not
  // stop the load.
  ReadSettings(settingsPlace_.Prepare(ToolEntries(), &refusal), *this);
  if (refusal.empty()) return;
  // A tag-mode run has nobody to answer a message box.
  if (Kit().Interactive() && !TagModeStart()) {
    ShowMessage(refusal, "Settings");
  } else {
    platform::process::WriteStandardError("zopra: " + refusal + "\n");
  }
}

void Form1::WriteINI() {
  // The values are matched by position. Swapping two of the same type would still compile and
  // would save them under each other's setting.
  const ControlState controls{Dir1.Path(),    Dir2.Path(),    Check1.Value(),
                              Check2.Value(), Check3.Value(), Check4.Value(),
                              Check5.Value(), Check6.Value(), SSTab1.Tab()};
  // Without a folder to write to, the settings of this session are dropped without a message.
  if (!settingsPlace_.MakeFolder()) return;
  platform::profile::Write(SettingsFile(), SettingsEntries(*this, controls));
}

// Returns false, with nothing written or unloaded, when the argument text does not parse as a tag.
// Form_Load must have read the settings first, since ID3v2 shapes the options.
bool Form1::Tagmode() {
  SetState(platform::WindowState::Minimized);
  const auto tag = id3::ParseTagArgument(host_.ArgumentText());
  if (!tag) return false;
  exitStatus_ = id3::RunTagMode(*tag, id3::TagModeOptions(ID3v2));
  UnloadWindow();
  // Tells the owner through Ended() that the process should finish, with exitStatus_ as its
  // result.
  ended_ = true;
  return true;
}

// Only the folder list is moved here; its Change event then runs Dir1_Change, which refreshes the
// file list.
void Form1::Drive1_Change() { MoveToDrive(Drive1, Dir1, host_.CurrentFolder()); }

void Form1::Drive2_Change() { MoveToDrive(Drive2, Dir2, host_.CurrentFolder()); }

// The drive list always names the drive of the folder shown.
void Form1::Dir1_Change() {
  Drive1.Follow(Dir1.Path());
  // The file list has to be read before its count is used for the pending-tag list below.
  File1.SetPath(Dir1.Path());
  if (deferTagList_) return;
  // Gives one blank entry per file row, so 12 files make 12 blanks. Tags entered but not yet used
  // in a job are lost, even when the same folder is read again.
  List1.SetBlankItems(File1.ListCount(), id3::BlankEntry());
}

void Form1::Dir2_Change() {
  Drive2.Follow(Dir2.Path());
  File2.SetPath(Dir2.Path());
}

void Form1::Refresh_Click() {
  // Calls the handler directly, because setting the same path again would not count as a change.
  // On the encoder tab this also clears pending tags; the About and Tips tabs have nothing to
  // refresh.
  if (SSTab1.Tab() == 0) Dir1_Change();
  if (SSTab1.Tab() == 1) Dir2_Change();
}

void Form1::mnuFile_Click() {
  // The submenu and jobEntries_ are emptied together, since an entry's index is its place in
  // jobEntries_.
  mnuJobs->Clear();
  jobEntries_.clear();
  for (const auto& window : jobWindows_.Windows()) {
    // Skipped windows take no number. If the second of three jobs has ended, the third is shown as
    // 2 and has index 1.
    if (window->Ended()) continue;
    const int number = static_cast<int>(jobEntries_.size()) + 1;
    // The first nine have a digit for their access key.
    const std::string caption = MenuText(window->Caption());
    // Job 9 gets "&9 " before its caption and job 10 plain "10 ", since an access key is a single
    // character.
    auto& entry = mnuJobs->Add("JobsEntry" + std::to_string(number),
                               number <= 9 ? "&" + std::to_string(number) + " " + caption
                                           : std::to_string(number) + " " + caption);
    // The index is captured by value, so it stays right after the loop has moved on.
    entry.Click.Connect([this, index = number - 1] { JobsEntry_Click(index); });
    jobEntries_.push_back(window.get());
  }
  mnuJobs->SetVisible(!jobEntries_.empty());
}

void Form1::JobsEntry_Click(int Index) {
  if (Index < 0 || Index >= static_cast<int>(jobEntries_.size())) return;
  // The job may have ended and its window gone since the menu was made.
  for (const auto& window : jobWindows_.Windows()) {
    // The stored pointer is only compared, never followed, as its window may be gone. The call
    // goes through the pointer of a window that is still held.
    if (window.get() == jobEntries_[static_cast<std::size_t>(Index)]) window->Activate();
  }
}

void Form1::File1_OLEDragDrop(const std::vector<std::string>& Paths) {
  OpenPaths(Paths, Panel::Encoder);
}

void Form1::File2_OLEDragDrop(const std::vector<std::string>& Paths) {
  OpenPaths(Paths, Panel::Decoder);
}

void Form1::OpenPaths(const std::vector<std::string>& paths, std::optional<Panel> folderPanel) {
  // Sorting decides which files and folder go to which panel; panels[0] is the encoder's and
  // panels[1] the decoder's, and either may be empty.
  const Opening opening = SortPaths(paths, host_.CurrentFolder(), folderPanel);
  int unlisted = 0;
  if (const auto& pick = opening.panels[0]) {
    unlisted += OpenInPanel(Dir1, File1, *pick, &Form1::Dir1_Change);
  }
  if (const auto& pick = opening.panels[1]) {
    unlisted += OpenInPanel(Dir2, File2, *pick, &Form1::Dir2_Change);
  }
  // The cast needs the Panel values to equal the tab indexes.
  if (opening.first) SSTab1.SetTab(static_cast<int>(*opening.first));
  SetStatusText(StatusOf(opening, unlisted));
}

int Form1::OpenInPanel(platform::DirList& dir, platform::FileList& list, const PanelOpening& pick,
                       void (Form1::*change)()) {
  const std::string before = dir.Path();
  // If the folder cannot be opened, every file asked for in it counts as unlisted and the panel's
  // selection is left alone.
  if (!dir.SetPath(pick.folder)) return static_cast<int>(pick.names.size());
  const auto& names = list.Names();
  // A binary search that needs the list sorted by NameLess. With a, c, e and the name c, it
  // narrows 0..3 to 0..1 and then 1..1, giving row 1.
  const auto find = [&names](const std::string& name) {
    std::size_t low = 0, high = names.size();
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (platform::files::NameLess(names[middle], name)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    // The search only finds where the name would stand, so equality decides: looking for d among
    // a, c, e ends at row 2, which holds e, and gives -1.
    return low < names.size() && names[low] == name ? static_cast<int>(low) : -1;
  };
  // A folder already shown may have got the files since it was read; reading
  // it again drops the pending tags, so only then.
  if (dir.Path() == before &&
      std::any_of(pick.names.begin(), pick.names.end(),
                  [&find](const std::string& name) { return find(name) < 0; })) {
    (this->*change)();
  }
  std::vector<platform::RowRange> rows;
  int unlisted = 0;
  for (const std::string& name : pick.names) {
    const int row = find(name);
    if (row < 0) {
      ++unlisted;
    } else {
      // Each file is a range of a single row; neighbouring rows are not joined.
      rows.push_back({row, row});
    }
  }
  list.SetSelection(rows);
  if (!rows.empty()) {
    // The current row becomes the topmost one found, for example 3 out of 7, 3 and 5. The check
    // for empty rows is needed because min_element would otherwise return an end iterator that
    // must not be dereferenced.
    list.SetListIndex(std::min_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                        return a.first < b.first;
                      })->first);
  }
  return unlisted;
}

void Form1::SSTab1_Click(int) {
  if (SSTab1.Tab() == 0) Drive1.SetFocus();
  if (SSTab1.Tab() == 1) Drive2.SetFocus();
}

// Anything but 1 is stored as 0, so the field holds only those two values.
void Form1::Check1_Click() { Mono = Check1.Value() == 1 ? 1 : 0; }
void Form1::Check2_Click() { HQ = Check2.Value() == 1 ? 1 : 0; }
void Form1::Check3_Click() { CRC = Check3.Value() == 1 ? 1 : 0; }

void Form1::Check4_Click() {
  // The warning appears only when the option is switched on and DeleteWatch is 1. It has just an
  // OK button, so the option takes effect either way.
  if (Check4.Value() == 1 && DeleteWatch == 1) {
    Kit().MessageBox(kAutoDeleteWarning, "Warning", platform::MsgButtons::Ok,
                     platform::MsgIcon::Information);
  }
  AutoDelete = Check4.Value() == 1 ? 1 : 0;
}

// The menu acts on the file it was opened on: Properties edits that file,
// and Encode selected includes it.
void Form1::File1_MouseDown(int Button, int, float, float) {
  if (Button != 2) return;
  File1.PickForMenu(File1.PressedRow());
  Kit().PopupMenu(*this, *Popup, nullptr);
}

void Form1::File1_MenuKey() {
  // A key press has no row under the pointer, so the current row is used, and the menu is given
  // File1 to open at.
  File1.PickForMenu(File1.ListIndex());
  Kit().PopupMenu(*this, *Popup, &File1);
}

void Form1::ShowMessage(const std::string& text, const std::string& title) {
  // An empty text means there is nothing to report, so callers can pass a job's result on
  // unchecked.
  if (!text.empty()) {
    Kit().MessageBox(text, title, platform::MsgButtons::Ok, platform::MsgIcon::Exclamation);
  }
}

void Form1::Command1_Click() {
  jobs::EncodeRequest request;
  request.encoderPath = EncoderPath;
  request.destination = EncDestination;
  request.homeDir = HomeDir;
  request.folder = Dir1.Path();
  const auto& names = File1.Names();
  // The index serves File1 and List1 alike, which is why both must have the same rows.
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    if (names[i].empty() || !File1.Selected(i)) continue;
    // A blank entry carries no tag data.
    const bool tagged = List1.Stored(i) && id3::HasTagData(List1.List(i));
    // A file without tag data gets an empty block. An empty selection is passed on as well, and
    // whatever text the job's result carries is shown to the user.
    request.files.push_back(
        jobs::SourceFile{std::string(names[i]), tagged ? id3::FieldBlock(List1.List(i)) : ""});
  }
  request.ratePosition = Combo1.ListIndex();
  request.mono = Check1.Value() == 1;
  request.hq = Check2.Value() == 1;
  request.crc = Check3.Value() == 1;
  request.autoDelete = Check4.Value() == 1;
  request.jobs = Jobs;
  request.id3v2 = ID3v2;
  // The lambda may refer to the local request because StartJob calls it before returning.
  StartJob(jobs::JobKind::Encode, [&] { return jobs::Encode(request, host_); });
}

void Form1::EncodeSelected_Click() { Command1_Click(); }

void Form1::Command4_Click() {
  jobs::DecodeRequest request;
  request.decoderPath = DecoderPath;
  request.destination = DecDestination;
  request.folder = Dir2.Path();
  const auto& names = File2.Names();
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    // Unlike the encoder's request, this one carries names only, as the decoder panel has no tag
    // entries.
    if (!names[i].empty() && File2.Selected(i)) request.files.emplace_back(names[i]);
  }
  request.formatPosition = Combo2.ListIndex();
  request.resynch = Check5.Value() == 1;
  request.ignore = Check6.Value() == 1;
  request.jobs = Jobs;
  StartJob(jobs::JobKind::Decode, [&] { return jobs::Decode(request, host_); });
}

void Form1::StartJob(jobs::JobKind kind, const std::function<jobs::Result()>& start) {
  // The job's part of the log begins where the log ends now.
  const std::uint64_t logFrom = jobwindow::StatusFeed::LogSize(kind);
  const jobs::Result result = start();
  if (result.outcome == jobs::Outcome::Started) OpenJob(result.job, logFrom);
  // The box offers Setup in place of a plain message, and the return keeps the same text from
  // being shown twice. The job is not tried again after Setup; the user has to start it anew.
  if (result.outcome == jobs::Outcome::ToolMissing) {
    if (Kit().MessageBox(result.text, result.title, platform::MsgButtons::SetupCancel,
                         platform::MsgIcon::Exclamation) == platform::MsgResult::Ok) {
      Setup_Click();
    }
    return;
  }
  ShowMessage(result.text, result.title);
}

void Form1::OpenJob(const jobs::JobHandle& job, std::uint64_t logFrom) {
  // Without an interactive toolkit the job still runs, but gets no window and no polling.
  if (!Kit().Interactive()) return;
  jobWindows_.Open(std::make_unique<jobwindow::StatusFeed>(job, logFrom), LoadMode == 1);
  // Needed at each opening, since Timer1_Timer switches the timer off once no window is left.
  Timer1.SetEnabled(true);
}

void Form1::Timer1_Timer() {
  // Polling comes first so that the test for emptiness sees the state after this round.
  jobWindows_.Poll();
  if (jobWindows_.Empty()) Timer1.SetEnabled(false);
}

void Form1::Props_Click() { id3::Props_Click(Kit(), File1, List1); }

void Form1::Setup_Click() {
  dialogs::Setup_Click(Kit(), dialogs::SetupFields{EncoderPath, DecoderPath, LoadMode, DeleteWatch},
                       *this);
}

void Form1::Destination_Click() {
  if (SSTab1.Tab() == 0) {
    const std::string folder = jobs::BrowseFolder(Kit(), *this, "Select the MP3 destination:");
    // An empty folder means that none was chosen, so the earlier destination stays.
    if (!folder.empty()) EncDestination = folder;
    Label3.SetCaption(EncDestination);
  } else if (SSTab1.Tab() == 1) {
    const std::string folder = jobs::BrowseFolder(Kit(), *this, "Select the WAV destination:");
    if (!folder.empty()) DecDestination = folder;
    Label4.SetCaption(DecDestination);
  }
}

// Both Browse buttons can share the menu's handler, because each stands on its own tab and the
// handler goes by the tab in front.
void Form1::Command2_Click() { Destination_Click(); }
void Form1::Command3_Click() { Destination_Click(); }

void Form1::GetHelp(const std::string& helptext, const std::string& linktext) {
  // The request is filled before the dialog is built from it, and it stays in Help afterwards as
  // the latest one.
  Help.Hyperlink = linktext;
  Help.HelpCaption = helptext;
  dialogs::Form2 dialog(Kit(), host_, Help);
  dialog.ShowModal();
}

std::string Form1::OpenFilename(const std::string& filter,
                                const std::optional<std::string>& initDir) {
  return dialogs::OpenFilename(Kit(), *this, filter, initDir, HomeDir);
}

void Form1::FillTips() { List2.SetItems(dialogs::TipRows()); }

void Form1::eMailMe_Click() {
  if (Kit().MessageBox(kMailQuestion, "Before you eMail me...", platform::MsgButtons::OkCancel,
                       platform::MsgIcon::None) == platform::MsgResult::Ok) {
    // Reached only when the question is answered with OK; the other links open without asking.
    host_.OpenLink(dialogs::AuthorMailLink);
  }
}

void Form1::eMailThem_Click() { host_.OpenLink(dialogs::EncoderMakerMailLink); }
void Form1::WebZopra_Click() { host_.OpenLink(dialogs::HomePageLink); }
void Form1::WebL3_Click() { host_.OpenLink(dialogs::EncoderMakerWebLink); }
void Form1::AboutMe_Click() { SSTab1.SetTab(2); }
void Form1::Command5_Click() { host_.OpenLink(dialogs::TavrinPageLink); }

}  // namespace zopra::shell
