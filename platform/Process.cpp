#include "platform/Process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::platform::process {

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir,
                   const std::string& logPath) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // Fork twice so that the program is nobody's zombie.
    if (fork() != 0) _exit(0);
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    const int out = logPath.empty() ? open("/dev/null", O_WRONLY)
                                    : open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) {
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    execvp(args[0], args.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return n == 0;
}

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    const std::string folder(text::TakeUntil(folders, ':'));
    if (folder.empty()) continue;
    const std::string candidate = files::Join(folder, name);
    if (files::IsOrdinaryFile(candidate) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

void OpenLink(const std::string& link) {
  // "--" is not understood by xdg-open; a link starting with '-' is refused instead.
  if (link.empty() || link[0] == '-') return;
  StartDetached({"xdg-open", link}, "");
}

std::vector<std::string> TerminalCommand(const std::vector<std::string>& argv) {
  std::string terminal;
  if (const char* chosen = std::getenv("TERMINAL"); chosen != nullptr && *chosen != '\0') {
    terminal = FindProgram(chosen);
  }
  if (terminal.empty()) terminal = FindProgram("x-terminal-emulator");
  if (terminal.empty()) return {};
  std::vector<std::string> command{terminal, "-e"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace zopra::platform::process
