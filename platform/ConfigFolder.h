#pragma once

#include <string>
#include <string_view>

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

struct SettingsPlace {
  std::string file;     // read at start-up and written at the end
  std::string shipped;  // what a first start copies; empty when |file| is beside the program

  // Starts a missing per-user file as a copy of |shipped|, making its folder.
  // Gives the file start-up reads: |file|, or |shipped| when no copy could be
  // made, so that the installed tools are still found.
  std::string Prepare() const;
  // Makes the folder of a per-user file before it is written; true when it is there.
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
