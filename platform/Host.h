#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Drives.h"

namespace zopra::platform {

// Set in the environment of the tag-mode runs a job starts: such a run shows
// no window and waits for nobody.
inline constexpr const char* kJobVariable = "ZOPRA_JOB";
// "FD INDEX": the status file a job's tool may append progress records of
// its file INDEX to, open as descriptor FD.
inline constexpr const char* kProgressVariable = "ZOPRA_PROGRESS";
// The ID3v2 version ("0" none, "3" or "4") that a job asks the encoder
// adapter to start each MP3's tag with.
inline constexpr const char* kTagVersionVariable = "ZOPRA_ID3V2";

// The name a job's tag mode gives the MP3 it has tagged, or an adapter its
// result, in place of an older file of that name, so that the job need not
// start a program for the rename; the job renames what is still there.
inline constexpr const char* kTargetVariable = "ZOPRA_TARGET";
// Where an adapter that gave its result the target's name leaves a second
// name of it, in place of an older file there, to tell the job so.
inline constexpr const char* kPlacedVariable = "ZOPRA_PLACED";

// Whether this process was started by a job's script (kJobVariable set).
bool StartedByJob();
// The target a job gave this run of tag mode or of an adapter
// (kTargetVariable); "" for none.
std::string JobTarget();
// Where a job asked this adapter run to tell it so (kPlacedVariable); "" for
// none.
std::string JobPlaced();

// A conversion job's script to start.
struct ScriptLaunch {
  std::string interpreter;  // "/bin/sh"
  std::string script;       // its file, for the record: it runs from a descriptor
  std::string statusFile;   // the job's status file
  std::string workingDir;
  // Its arguments after the interpreter, and the descriptors it is handed
  // (its number, ours).
  std::vector<std::string> arguments;
  std::vector<std::pair<int, int>> descriptors;
  // Told the script's process id (also its process group's) before it runs.
  std::function<void(pid_t)> started;
};

// The process's view of the operating system, faked in tests.
class Host {
 public:
  virtual ~Host() = default;
  // The program's folder, ending in '/'.
  virtual std::string ProgramFolder() = 0;
  // The arguments after the program's name joined by single blanks.
  virtual std::string ArgumentText() = 0;
  // The same arguments one by one, as a file manager hands over paths.
  virtual std::vector<std::string> Arguments() = 0;
  // Both panels share them; see platform/Drives.h.
  virtual std::shared_ptr<drives::Volumes> Drives() = 0;
  virtual std::string CurrentFolder() = 0;
  virtual bool HasDisplay() = 0;
  virtual void OpenLink(const std::string& link) = 0;
  virtual bool StartScript(const ScriptLaunch& launch) = 0;
};

// What SystemHost does with a script when no terminal is asked for or found:
// starts it detached, in a session of its own, with its descriptors.
bool StartScriptDetached(const ScriptLaunch& launch, bool detach = true, pid_t* pid = nullptr);

class SystemHost : public Host {
 public:
  SystemHost(int argc, const char* const* argv);
  std::string ProgramFolder() override;
  std::string ArgumentText() override;
  std::vector<std::string> Arguments() override;
  std::shared_ptr<drives::Volumes> Drives() override;
  std::string CurrentFolder() override;
  bool HasDisplay() override;
  void OpenLink(const std::string& link) override;
  bool StartScript(const ScriptLaunch& launch) override;

  static std::string JoinArguments(int argc, const char* const* argv);

 private:
  std::string arguments_;
  std::vector<std::string> argumentList_;
  std::string programFolder_;  // read once: it cannot change while the program runs
};

}  // namespace zopra::platform
