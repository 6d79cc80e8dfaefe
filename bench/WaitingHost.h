#pragma once

#include <sys/wait.h>

#include "platform/Host.h"

namespace zopra::bench {

// A host that starts a job's script as the program does without a window,
// then waits for it, so a benchmark can time the whole job.
class WaitingHost : public platform::SystemHost {
 public:
  WaitingHost() : SystemHost(0, nullptr) {}
  bool HasDisplay() override { return false; }
  bool StartScript(const platform::ScriptLaunch& launch) override {
    pid_t child = -1;
    if (!platform::StartScriptDetached(launch, false, &child)) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  int exitStatus = -1;  // the script's, or 128 + the signal that ended it
};

}  // namespace zopra::bench
