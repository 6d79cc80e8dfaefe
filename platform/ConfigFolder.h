#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where the settings file lives. A program folder the user can write (a build
// tree, an install under ~/.local) keeps the file beside the program. A
// system-wide install keeps one per user in the XDG configuration folder,
// which starts as a copy of the file shipped beside the program.
namespace zopra::platform::config {

// An XDG base folder: |value| (of its variable) when it is an absolute path,
// else |home|/|fallback|; an empty or relative value is ignored.
std::string XdgFolder(std::string_view value, const std::string& home, std::string_view fallback);

// The user's configuration folder: |xdgConfigHome| when it is an absolute
// path, else |home|/.config.
std::string ConfigHome(std::string_view xdgConfigHome, const std::string& home);
// The same from this process's XDG_CONFIG_HOME and home folder.
std::string ConfigHome();

// A folder the package manager owns, which no run of the program may write
// into, even root's: /usr and below, except /usr/local.
bool IsPackageManaged(const std::string& folder);

// An entry of a settings file, by its section and key.
struct EntryName {
  std::string section;
  std::string key;
};

struct SettingsPlace {
  std::string file;     // read at start-up and written at the end
  std::string shipped;  // what a first start copies; empty when |file| is beside the program

  // Why the per-user file may not be used, empty when it may: its folder or
  // the file belongs to another account or can be written to by other
  // accounts, who could then choose the programs a job runs. A symbolic link
  // is judged by the file it names and the folder holding that file, and by
  // the folder holding the link. A file beside the program is never refused:
  // whoever can write that folder can change the program itself.
  std::string Refusal() const;
  // Starts a missing per-user file, or the missing file a link names, as a
  // copy of |shipped|, making its folder. A file in which every entry of
  // |needed| is missing or empty takes those entries from |shipped| and keeps
  // its other lines. Gives the file start-up reads: |file|, or |shipped| when
  // |file| cannot be read and no copy could be made, so that the installed
  // tools are still found. A refused file is neither read nor touched: that
  // gives |shipped|, and |refusal| says why.
  std::string Prepare(const std::vector<EntryName>& needed = {},
                      std::string* refusal = nullptr) const;
  // Makes the folder of a per-user file before it is written; true when it is
  // there and the file may be written (it is not refused).
  bool MakeFolder() const;
};

// The settings file |name| of a program in |programFolder| (ending in '/'):
// beside the program when this user can write that folder and the package
// manager does not own it, else |configHome|/|app|/|name|.
SettingsPlace LocateSettings(const std::string& programFolder, const std::string& configHome,
                             const std::string& app, const std::string& name);
// The same with this process's configuration folder, looked up only when needed.
SettingsPlace LocateSettings(const std::string& programFolder, const std::string& app,
                             const std::string& name);

}  // namespace zopra::platform::config
