#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/Form2.h"
#include "dialogs/Form5.h"
#include "jobs/JobControl.h"
#include "jobs/Jobs.h"
#include "jobwindow/JobWindows.h"
#include "platform/ConfigFolder.h"
#include "platform/Controls.h"
#include "platform/Host.h"
#include "platform/Window.h"
#include "shell/Arguments.h"
#include "shell/Opening.h"
#include "shell/Settings.h"

namespace zopra::shell {

inline constexpr const char* kMainCaption = "Drovik Zopra 1.53";

// The main window: start-up and shut-down, the two file-picking panels, the
// menus, and the public procedures the other windows call. The settings are
// its plain fields (the Settings base).
class Form1 : public platform::Window, public Settings, private dialogs::SetupHost {
 public:
  Form1(platform::Toolkit& toolkit, platform::Host& host);
  ~Form1() override;

  // The program's folder, ending in '/'.
  std::string HomeDir;
  dialogs::HelpRequest Help;  // HelpCaption and Hyperlink of the latest GetHelp

  // True once tag mode has written its tag and unloaded the window: the
  // process ends.
  bool Ended() const { return ended_; }
  // Tag mode's exit status: 0, or 1 when the file was not tagged.
  int ExitStatus() const { return exitStatus_; }
  const jobwindow::JobWindows& JobWindows() const { return jobWindows_; }

  // Public procedures.
  void GetHelp(const std::string& helptext, const std::string& linktext) override;
  std::string OpenFilename(const std::string& filter,
                           const std::optional<std::string>& initDir) override;
  void FillTips();
  bool Tagmode();
  void LoadINI();
  void WriteINI();
  // Beside the program, or the user's own when the program's folder is not
  // the user's to write (platform/ConfigFolder.h); known once Form_Load runs.
  std::string SettingsFile() const;
  std::string RootFolder() const;

  // Handlers.
  void Form_Load();
  void Form_Unload(int& Cancel);
  // Lays the controls out for the client size (shell/Form1Layout.cpp).
  void Form_Resize();
  void Exit_Click();
  void Drive1_Change();
  void Drive2_Change();
  void Dir1_Change();
  void Dir2_Change();
  void Refresh_Click();
  void mnuFile_Click();
  // Index: the entry of the "&Jobs" submenu, as the latest mnuFile_Click made it.
  void JobsEntry_Click(int Index);
  // Paths dropped on a file list: as on the command line, with a folder
  // opening in the list's own panel.
  void File1_OLEDragDrop(const std::vector<std::string>& Paths);
  void File2_OLEDragDrop(const std::vector<std::string>& Paths);
  void SSTab1_Click(int PreviousTab);
  void Check1_Click();
  void Check2_Click();
  void Check3_Click();
  void Check4_Click();
  void File1_MouseDown(int Button, int Shift, float X, float Y);
  void File1_MenuKey();
  void Command1_Click();
  void EncodeSelected_Click();
  void Command4_Click();
  void Props_Click();
  void Setup_Click();
  void Destination_Click();
  void Command2_Click();
  void Command3_Click();
  void eMailMe_Click();
  void eMailThem_Click();
  void WebZopra_Click();
  void WebL3_Click();
  void AboutMe_Click();
  void Command5_Click();
  void Timer1_Timer();

  // Controls, in creation order (containers before what they hold).
  platform::TabControl SSTab1;
  // Encoder tab.
  platform::DriveList Drive1;
  platform::DirList Dir1;
  platform::FileList File1;
  platform::ListBox List1;
  platform::Frame Frame3;
  platform::CheckBox Check1;
  platform::CheckBox Check2;
  platform::CheckBox Check3;
  platform::CheckBox Check4;
  platform::Label Label2;
  platform::ComboBox Combo1;
  platform::Frame Frame4;
  platform::Label Label3;
  platform::Button Command2;
  platform::Frame Frame2;
  platform::Button Command1;
  // Decoder tab.
  platform::DriveList Drive2;
  platform::DirList Dir2;
  platform::FileList File2;
  platform::Frame Frame5;
  platform::CheckBox Check5;
  platform::CheckBox Check6;
  platform::Label Label1;
  platform::ComboBox Combo2;
  platform::Frame Frame7;
  platform::Label Label4;
  platform::Button Command3;
  platform::Frame Frame8;
  platform::Button Command4;
  // About tab.
  platform::Frame Frame1;
  platform::Picture Image1;
  platform::Label Label5;
  platform::Label Label6;
  platform::Label Label7;
  platform::Label Label8;
  platform::Line Line1;
  platform::Label Label9;
  platform::Label Label10;
  platform::Label Label11;
  platform::Label Label12;
  platform::Label Label13;
  platform::Label Label14;
  platform::Button Command5;
  // Tips tab.
  platform::ListBox List2;
  // Keeps the job windows up to date while there are any.
  platform::Timer Timer1;

  platform::MenuItem* Popup = nullptr;  // never on the menu bar
  platform::MenuItem* mnuJobs = nullptr;  // under "&File", while jobs run or wait

 private:
  void BuildMenus();
  void ConnectEvents();
  void ShowMessage(const std::string& text, const std::string& title);
  // Runs |start|, a job's start, opens the job's window and says how it went.
  void StartJob(jobs::JobKind kind, const std::function<jobs::Result()>& start);
  void OpenJob(const jobs::JobHandle& job, std::uint64_t logFrom);
  // Moves the panels to |paths| and says in the status line how it went.
  void OpenPaths(const std::vector<std::string>& paths, std::optional<Panel> folderPanel);
  // Gives the number of |pick|'s files that the list does not show.
  int OpenInPanel(platform::DirList& dir, platform::FileList& list, const PanelOpening& pick,
                  void (Form1::*change)());
  bool TagModeStart() const { return start_.kind == StartKind::TagMode; }

  platform::Host& host_;
  platform::config::SettingsPlace settingsPlace_;
  // One window per job, also for those the user closed, until the job ends.
  jobwindow::JobWindows jobWindows_;
  bool ended_ = false;
  int exitStatus_ = 0;
  bool deferTagList_ = false;
  Start start_;
  // The windows the "&Jobs" entries stand for, in their order.
  std::vector<const platform::Window*> jobEntries_;
};

}  // namespace zopra::shell
