/*
 * Answers questions about the process and its desktop, mostly by handing them to the file, drive
 * and process helpers. The constructor captures the command line once, joined and split, and later
 * calls return those copies. A script goes from StartScript through StartScriptDetached, which
 * turns the launch into a process::Spawn.
 */
#include "platform/Host.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace zopra::platform {

SystemHost::SystemHost(int argc, const char* const* argv)
    : arguments_(JoinArguments(argc, argv)), argumentList_(argv + std::min(argc, 1), argv + argc) {}

std::string SystemHost::JoinArguments(int argc, const char* const* argv) {
  std::string text;
  // Nothing is quoted: the arguments "a b" and "c" give "a b c", and just Arguments() still tells
  // them apart.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

std::string SystemHost::ProgramFolder() {
  if (programFolder_.empty()) programFolder_ = files::ProgramFolder();
  return programFolder_;
}
std::string SystemHost::ArgumentText() { return arguments_; }
std::vector<std::string> SystemHost::Arguments() { return argumentList_; }
std::shared_ptr<drives::Volumes> SystemHost::Drives() {
  return std::make_shared<drives::SystemVolumes>();
}
std::string SystemHost::CurrentFolder() { return files::CurrentFolder(); }

bool SystemHost::HasDisplay() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as no display.
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void SystemHost::OpenLink(const std::string& link) { process::OpenLink(link); }

bool StartScriptDetached(const ScriptLaunch& launch, bool detach, pid_t* pid) {
  process::Spawn spawn;
  // launch.script and launch.statusFile are not read here, so the arguments must already tell the
  // interpreter what to run.
  spawn.argv = {launch.interpreter};
  spawn.argv.insert(spawn.argv.end(), launch.arguments.begin(), launch.arguments.end());
  spawn.workingDir = launch.workingDir;
  spawn.descriptors = launch.descriptors;
  spawn.detach = detach;
  spawn.beforeRun = launch.started;
  return process::Start(spawn, pid);
}

bool SystemHost::StartScript(const ScriptLaunch& launch) { return StartScriptDetached(launch); }

}  // namespace zopra::platform
