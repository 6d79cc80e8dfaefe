/*
 * Runs scripts as child processes of the test and gathers their exit statuses. StartScript records
 * the launch, starts it and keeps the process id, which WaitAll later turns into a status.
 */
#include "tests/support/FakeHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "tests/support/TestSupport.h"

namespace zopra::testing {

ScriptHost::ScriptHost(std::string tmpdir, bool wait) : tmpdir_(std::move(tmpdir)), wait_(wait) {
  hasDisplay = false;
}

ScriptHost::~ScriptHost() { WaitAll(); }

bool ScriptHost::StartScript(const platform::ScriptLaunch& launch) {
  // Recorded before the start, so a failed launch is listed too, though it adds no status.
  launches.push_back(launch);
  // The real start, only as the host's own child, so that its end is seen.
  const char* old = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv.
  const std::string saved = old != nullptr ? old : "";
  if (!tmpdir_.empty()) setenv("TMPDIR", tmpdir_.c_str(), 1);
  pid_t child = -1;
  const bool started = platform::StartScriptDetached(launch, false, &child);
  if (!tmpdir_.empty()) {
    if (old != nullptr) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      // Unset, not emptied, so a variable that was absent is absent again.
      unsetenv("TMPDIR");
    }
  }
  if (!started) return false;
  children_.push_back(child);
  if (wait_) WaitAll();
  return true;
}

const std::vector<int>& ScriptHost::WaitAll() {
  for (const pid_t child : children_) statuses.push_back(Wait(child));
  // A child can be waited for only once, so a later call must not meet these ids again.
  children_.clear();
  return statuses;
}

}  // namespace zopra::testing
