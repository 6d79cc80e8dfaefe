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
  launches.push_back(launch);
  const int script = open(launch.script.c_str(), O_RDONLY);
  if (script < 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    if (!tmpdir_.empty()) setenv("TMPDIR", tmpdir_.c_str(), 1);
    const int in = open("/dev/null", O_RDONLY);
    const int out = launch.logPath.empty()
                        ? open("/dev/null", O_WRONLY)
                        : open(launch.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    dup2(script, 7);  // the script itself takes 9 for its lock
    if (chdir(launch.workingDir.c_str()) != 0) _exit(126);
    execl(launch.interpreter.c_str(), "sh", "/dev/fd/7", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(script);
  if (child < 0) return false;
  children_.push_back(child);
  if (wait_) WaitAll();
  return true;
}

const std::vector<int>& ScriptHost::WaitAll() {
  for (const pid_t child : children_) statuses.push_back(Wait(child));
  children_.clear();
  return statuses;
}

}  // namespace zopra::testing
