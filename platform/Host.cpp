#include "platform/Host.h"

#include <cstdlib>

#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace zopra::platform {

SystemHost::SystemHost(int argc, const char* const* argv)
    : arguments_(JoinArguments(argc, argv)) {}

std::string SystemHost::JoinArguments(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

std::string SystemHost::ProgramFolder() { return files::ProgramFolder(); }
std::string SystemHost::ArgumentText() { return arguments_; }
std::vector<std::string> SystemHost::Drives() { return drives::List(); }
std::string SystemHost::CurrentFolder() { return files::CurrentFolder(); }

bool SystemHost::HasDisplay() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void SystemHost::OpenLink(const std::string& link) { process::OpenLink(link); }

bool SystemHost::StartScript(const ScriptLaunch& launch) {
  const std::vector<std::string> run{launch.interpreter, launch.script};
  if (!launch.minimized && HasDisplay()) {
    const auto terminal = process::TerminalCommand(run);
    if (!terminal.empty() && process::StartDetached(terminal, launch.workingDir)) return true;
  }
  return process::StartDetached(run, launch.workingDir, launch.logPath);
}

}  // namespace zopra::platform
