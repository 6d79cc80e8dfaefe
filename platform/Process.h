#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zopra::platform::process {

// Writes |text| to the process's standard error at once. No stream is
// involved: the C++ streams and their locales would be loaded and set up on
// every start, which every tag-mode run pays.
void WriteStandardError(std::string_view text);
// False when not all of |text| could be written (a closed pipe, a full disk).
bool WriteStandardOutput(std::string_view text);

// A program to start in a session of its own, so that its process id is also
// its process group's and one kill of the group stops everything it starts.
struct Spawn {
  std::vector<std::string> argv;
  std::string workingDir;
  // The program's descriptor number and the caller's descriptor it gets;
  // standard input, output and error not given are /dev/null. Nothing else
  // of the caller's is inherited.
  std::vector<std::pair<int, int>> descriptors;
  // Nobody's child: the caller never waits for it. Otherwise it is the
  // caller's child, to be waited for.
  bool detach = true;
  // Told the process id once it is known; the program runs only after it
  // returns.
  std::function<void(pid_t)> beforeRun;
};

// False when the program could not be started (its exec failed); |pid| gets
// its process id.
bool Start(const Spawn& spawn, pid_t* pid = nullptr);

// Starts |argv| detached, as Start does, its standard output and error
// going to /dev/null.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir);

// Sends |signal| to every process of the group |group|.
bool SignalGroup(pid_t group, int signal);

// The processors this process may run on now (its affinity mask, as nproc
// counts them), at least 1.
int OnlineProcessors();

// This process's id.
pid_t ProcessId();

// The local time now, as strftime's |format| gives it.
std::string LocalTime(const char* format);

// The full path of |name| found on PATH, or "".
std::string FindProgram(const std::string& name);

// Hands a web address or mailto: link to the desktop's opener; failures are
// ignored.
void OpenLink(const std::string& link);

}  // namespace zopra::platform::process
