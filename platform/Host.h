#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Drives.h"

namespace zopra::platform {

// A script run for a conversion job.
struct ScriptLaunch {
  std::string interpreter;  // "/bin/sh"
  std::string script;       // full path
  std::string workingDir;
  bool minimized = true;    // no window; output to |logPath|
  std::string logPath;
};

// The process's view of the operating system, faked in tests.
class Host {
 public:
  virtual ~Host() = default;
  // The program's folder, ending in '/'.
  virtual std::string ProgramFolder() = 0;
  // The arguments after the program's name joined by single blanks.
  virtual std::string ArgumentText() = 0;
  // Both panels share them; see platform/Drives.h.
  virtual std::shared_ptr<drives::Volumes> Drives() = 0;
  virtual std::string CurrentFolder() = 0;
  virtual bool HasDisplay() = 0;
  virtual void OpenLink(const std::string& link) = 0;
  virtual bool StartScript(const ScriptLaunch& launch) = 0;
};

class SystemHost : public Host {
 public:
  SystemHost(int argc, const char* const* argv);
  std::string ProgramFolder() override;
  std::string ArgumentText() override;
  std::shared_ptr<drives::Volumes> Drives() override;
  std::string CurrentFolder() override;
  bool HasDisplay() override;
  void OpenLink(const std::string& link) override;
  bool StartScript(const ScriptLaunch& launch) override;

  static std::string JoinArguments(int argc, const char* const* argv);

 private:
  std::string arguments_;
  std::string programFolder_;  // read once: it cannot change while the program runs
};

}  // namespace zopra::platform
