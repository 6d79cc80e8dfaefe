#include "platform/Process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::platform::process {
namespace {

// Where the child parks descriptors while it puts them in their places.
constexpr int kHigh = 100;

void Report(int fd, int error) {
  (void)!write(fd, &error, sizeof error);
  _exit(127);
}

// Runs in the forked child, so only async-signal-safe calls: everything it
// needs was made before the fork.
[[noreturn]] void RunChild(char* const* argv, const char* workingDir,
                           const std::vector<std::pair<int, int>>& descriptors, int devnull, int go,
                           int report) {
  setsid();
  // Ignored signals would stay ignored in the program (a shell that ignores
  // SIGPIPE never ends a pipeline early), and a blocked mask would carry over.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  char byte = 0;
  ssize_t n;
  while ((n = read(go, &byte, 1)) < 0 && errno == EINTR) {
  }
  if (n != 1) _exit(127);  // the caller gave up on it

  // Sources may sit on each other's targets: first every one out of the way.
  int high[16];
  const std::size_t count = descriptors.size() < 16 ? descriptors.size() : 16;
  for (std::size_t i = 0; i < count; ++i) {
    high[i] = fcntl(descriptors[i].second, F_DUPFD_CLOEXEC, kHigh);
    if (high[i] < 0) Report(report, errno);
  }
  const int null = fcntl(devnull, F_DUPFD_CLOEXEC, kHigh);
  if (null < 0) Report(report, errno);
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  for (std::size_t i = 0; i < count; ++i) {
    if (dup2(high[i], descriptors[i].first) < 0) Report(report, errno);
  }
  if (workingDir != nullptr && chdir(workingDir) != 0) Report(report, errno);
  execvp(argv[0], argv);
  Report(report, errno);
  _exit(127);
}

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Reap(pid_t child) {
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool WriteStandardOutput(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Start(const Spawn& spawn, pid_t* pid) {
  if (spawn.argv.empty() || spawn.descriptors.size() > 16) return false;
  std::vector<char*> args;
  for (const auto& arg : spawn.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const char* workingDir = spawn.workingDir.empty() ? nullptr : spawn.workingDir.c_str();

  const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  // |go| holds the child back until the caller is ready; |report| brings
  // the detached child's id and a failed exec's error.
  int go[2], report[2];
  if (devnull < 0 || pipe2(go, O_CLOEXEC) != 0) {
    if (devnull >= 0) close(devnull);
    return false;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(devnull), close(go[0]), close(go[1]);
    return false;
  }
  const pid_t first = fork();
  if (first == 0) {
    // Only the caller's ends: a caller gone before its go then ends the wait.
    close(go[1]);
    close(report[0]);
    if (spawn.detach) {
      // Forked twice, so that the program is nobody's zombie.
      const pid_t second = fork();
      if (second != 0) {
        if (second > 0) (void)!write(report[1], &second, sizeof second);
        _exit(0);
      }
    }
    RunChild(args.data(), workingDir, spawn.descriptors, devnull, go[0], report[1]);
  }
  close(devnull);
  close(go[0]);
  close(report[1]);
  pid_t child = first;
  bool ok = first > 0;
  if (ok && spawn.detach) {
    ok = ReadAll(report[0], &child, sizeof child);
    Reap(first);
  }
  if (ok && spawn.beforeRun) spawn.beforeRun(child);
  ok = ok && write(go[1], "g", 1) == 1;
  close(go[1]);
  int error = 0;
  if (ok && ReadAll(report[0], &error, sizeof error)) ok = false;
  close(report[0]);
  if (!ok && !spawn.detach && first > 0) Reap(first);
  if (ok && pid != nullptr) *pid = child;
  return ok;
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir) {
  return Start(Spawn{argv, workingDir, {}, true, {}});
}

bool SignalGroup(pid_t group, int signal) { return group > 1 && kill(-group, signal) == 0; }

int OnlineProcessors() {
  // The processors this process may run on, as nproc counts them: under
  // taskset or a container's cpuset that is fewer than the machine has.
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 0) {
    return CPU_COUNT(&usable);
  }
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

std::string LocalTime(const char* format) {
  const time_t now = time(nullptr);
  struct tm local {};
  char text[64];
  if (localtime_r(&now, &local) == nullptr || strftime(text, sizeof text, format, &local) == 0) {
    return {};
  }
  return text;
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

pid_t ProcessId() { return getpid(); }

}  // namespace zopra::platform::process
