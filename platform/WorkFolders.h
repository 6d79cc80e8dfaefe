#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Hidden folders that runs of this program (jobs, the adapters) work in
// beside the user's files. Each holds an owner record that its run wrote
// there, so that what a run killed outright leaves can be told from anything
// of the user's, and removed by a later run. Uses system calls only, so that
// the adapters can link it without the rest of the platform.
namespace zopra::platform::workfolders {

// The names in the open folder |folder| but "." and "..".
std::vector<std::string> Entries(int folder);

// The owner record's file inside a work folder.
inline constexpr const char* kOwnerFile = "owner";

// "PID START": process PID (this one by default) by its id and its start
// time in clock ticks, which a later process with the same id does not
// repeat; "" when it is gone.
std::string ProcessRecord(pid_t pid = 0);
// Whether the process that a ProcessRecord names still runs.
bool ProcessLives(std::string_view record);
// Whether |record| is a ProcessRecord, and the process it names is gone:
// anything else, a file of the user's own that happens to be called
// "owner" for one, is never taken for a dead run's.
bool ProcessGone(std::string_view record);

// Whether leftovers in the open folder |folder| may be swept: no other
// account can rename entries there, because none can write to it or it has
// the sticky bit.
bool Sweepable(int folder);

// Writes |record| as the owner record of |folder|, a folder this run has just
// made and opened; false when it is not empty, not the user's own, or the
// record cannot be written.
bool WriteOwner(int folder, std::string_view record);

// Every folder in |parent| whose name passes |match|, that is the user's own,
// not a link, and holds an owner record (a regular file of the user's, read
// through the opened folder), for which |dead| says its owner is gone, is
// removed. Nothing is swept where !Sweepable(parent).
void Sweep(int parent, const std::function<bool(std::string_view name)>& match,
           const std::function<bool(std::string_view record)>& dead);

// Removes the folder |name| in |parent|, opened as |folder|: its entries
// through |folder|, following no link, then the name itself while it is
// still that folder. A rename or a link put in its place meanwhile changes
// nothing outside it.
void RemoveOpened(int parent, const char* name, int folder);

// Opens |name| in |parent| as a folder of the user's own, following no link;
// -1 when it is none.
int OpenOwnFolder(int parent, const char* name);

}  // namespace zopra::platform::workfolders
