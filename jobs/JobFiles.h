#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Handles.h"

// The files of conversion jobs: the user's private state folder that holds
// their scripts, status files, logs and locks, and the hidden work folders
// jobs keep in their destinations. Nothing here follows a symbolic link into
// a file it writes.
namespace zopra::jobs::jobfiles {

using platform::handles::Fd;
using platform::handles::Lock;
using platform::handles::LockHeld;

// $XDG_STATE_HOME/zopra when that variable holds an absolute path, else
// ~/.local/state/zopra.
std::string StateFolderPath();

struct StateFolder {
  std::string path;
  Fd fd;  // the folder itself
};

// The state folder, made with its missing parents (mode 0700) when it is not
// there. Refused, with |error| saying why, when it is not a folder, is not
// this user's own, or other accounts can write to it.
std::optional<StateFolder> OpenStateFolder(std::string& error);

// |name| in |folder|, made anew: invalid when something of that name exists.
Fd CreateNew(const StateFolder& folder, const std::string& name);
// |name| in |folder| opened for appending and made when missing; invalid
// when it is a link or not a regular file.
Fd OpenAppend(const StateFolder& folder, const std::string& name);
bool Remove(const StateFolder& folder, const std::string& name);
// |alias| becomes a second name of |name|, replacing what had that name in
// one step.
bool Alias(const StateFolder& folder, const std::string& name, const std::string& alias);
// The names in |folder| that end in |suffix|.
std::vector<std::string> Names(const StateFolder& folder, std::string_view suffix);

// Hidden work folders in a destination: ".zopra-" and six characters.
inline constexpr std::string_view kWorkFolderPrefix = ".zopra-";

// The owner record that job |job| writes into its work folder.
std::string WorkFolderRecord(std::string_view job);

// Removes the work folders in |destination| that this user's jobs left when
// they were killed: those whose owner record names a job of |state| whose
// status file no process holds any more. A folder without such a record is
// never removed, and nothing is where other accounts can rename entries.
void SweepWorkFolders(const std::string& destination, const StateFolder& state);

}  // namespace zopra::jobs::jobfiles
