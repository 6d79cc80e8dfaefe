#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zopra::platform::process {

// Writes |text| to the process's standard error at once. No stream is
// involved: the C++ streams and their locales would be loaded and set up on
// every start, which every tag-mode run pays.
void WriteStandardError(std::string_view text);

// Starts |argv| in its own session without waiting for it; standard input
// from /dev/null, standard output and error appended to |logPath| (or sent to
// /dev/null when it is empty). False when the program could not be started.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir,
                   const std::string& logPath = {});

// The full path of |name| found on PATH, or "".
std::string FindProgram(const std::string& name);

// Hands a web address or mailto: link to the desktop's opener; failures are
// ignored.
void OpenLink(const std::string& link);

// The terminal command that runs |argv| in a new window: $TERMINAL, else
// x-terminal-emulator; empty when neither exists.
std::vector<std::string> TerminalCommand(const std::vector<std::string>& argv);

}  // namespace zopra::platform::process
