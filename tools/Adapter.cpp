#include "tools/Adapter.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Host.h"
#include "platform/WorkFolders.h"

namespace zopra::adapter {
namespace {

namespace workfolders = zopra::platform::workfolders;

struct State {
  const char* name = "adapter";
  std::string workPrefix;
  // The work folder, removed on every way out but being killed outright:
  // the folder of OUTPUT and the work folder itself, both open, its name
  // there, and the path the run reaches it by.
  int outDirFd = -1;
  int workFd = -1;
  std::string workName;
  std::string workPath;
  std::function<void()> beforeFinish;
};
State state;

// The full path of PROGRAM as the shell would find it on PATH, or "".
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest =
      path ? path : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  for (;;) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// Whether NAME is one of this program's work folders by its name alone.
bool WorkFolderName(std::string_view name) {
  return name.size() == state.workPrefix.size() + 6 && name.starts_with(state.workPrefix);
}

// Signals that end the run end its child too and remove the work folder; the
// handler only notes them, the waits and checks act on them.
volatile sig_atomic_t caughtSignal = 0;
volatile pid_t runningChild = 0;

void OnSignal(int number) {
  if (caughtSignal == 0) caughtSignal = number;
  if (runningChild > 0) kill(runningChild, SIGKILL);
}

}  // namespace

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool PlainWavStart(const unsigned char* head, size_t size) {
  const auto text = [head](size_t at, std::string_view what) {
    return std::string_view(reinterpret_cast<const char*>(head) + at, what.size()) == what;
  };
  if (size < 22 || !text(0, "RIFF") || !text(8, "WAVEfmt ")) return false;
  const unsigned format = head[20] | head[21] << 8;
  return format == 1 || format == 3 || format == 0xfffe;
}

void Begin(const char* name, std::string_view workPrefix) {
  state.name = name;
  state.workPrefix = workPrefix;
}
const char* ProgramName() { return state.name; }

void WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

size_t ReadUpTo(int fd, void* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

[[noreturn]] void Usage(const std::string& usage, const std::string& problem) {
  if (!problem.empty()) WriteToStandardError(std::string(state.name) + ": " + problem + "\n");
  WriteToStandardError("usage: " + std::string(state.name) + " " + usage + "\n");
  std::exit(2);
}

void BeforeFinish(std::function<void()> stop) { state.beforeFinish = std::move(stop); }

[[noreturn]] void Finish(int status) {
  // Taken before it runs, so that a stop which fails the run ends it.
  if (const std::function<void()> stop = std::exchange(state.beforeFinish, nullptr)) stop();
  if (state.workFd >= 0) {
    workfolders::RemoveOpened(state.outDirFd, state.workName.c_str(), state.workFd);
  }
  std::exit(status);
}

[[noreturn]] void Fail(const std::string& problem) {
  WriteToStandardError(std::string(state.name) + ": " + problem + "\n");
  Finish(1);
}

std::string Need(const std::string& program, const std::string& package) {
  std::string found = FindOnPath(program);
  if (found.empty()) Fail(program + " not found; install the Debian package " + package);
  return found;
}

Paths CheckPaths(const std::string& src, const std::string& out, const char* kind) {
  Paths paths;
  paths.src = src;
  paths.out = out;
  // Every name reaches the programs as a path, never as an option.
  paths.srcPath = src.starts_with('/') ? src : "./" + src;
  paths.outPath = out.starts_with('/') ? out : "./" + out;
  const size_t slash = paths.outPath.rfind('/');
  paths.outDir = slash == 0 ? "/" : paths.outPath.substr(0, slash);

  if (src.empty()) Fail("no source file given");
  if (out.empty()) Fail("no output file given");
  struct stat srcInfo;
  if (stat(paths.srcPath.c_str(), &srcInfo) != 0) Fail(Quoted(src) + " does not exist");
  if (S_ISDIR(srcInfo.st_mode)) Fail(Quoted(src) + " is a folder, not " + kind + " file");
  if (!S_ISREG(srcInfo.st_mode)) Fail(Quoted(src) + " is not a regular file");
  if (faccessat(AT_FDCWD, paths.srcPath.c_str(), R_OK, AT_EACCESS) != 0) {
    Fail(Quoted(src) + " cannot be read (permission denied)");
  }
  if (out.ends_with('/')) Fail(Quoted(out) + " names a folder, not an output file");
  struct stat outInfo;
  const bool outExists = stat(paths.outPath.c_str(), &outInfo) == 0;
  if (outExists && S_ISDIR(outInfo.st_mode)) Fail(Quoted(out) + " is a folder, not an output file");
  struct stat dirInfo;
  if (stat(paths.outDir.c_str(), &dirInfo) != 0 || !S_ISDIR(dirInfo.st_mode)) {
    Fail("the folder of " + Quoted(out) + " does not exist");
  }
  if (outExists && outInfo.st_dev == srcInfo.st_dev && outInfo.st_ino == srcInfo.st_ino) {
    Fail(Quoted(src) + " and " + Quoted(out) + " are the same file");
  }
  return paths;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

void CheckSignal() {
  switch (caughtSignal) {
    case 0:
      return;
    case SIGHUP:
      Finish(129);
    case SIGINT:
      Finish(130);
    default:
      Finish(143);
  }
}

bool Signalled() { return caughtSignal != 0; }

void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction old {};
    // Signals ignored by whoever started this stay ignored, as in a shell.
    if (sigaction(number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(number, &action, nullptr);
  }
}

int Run(const std::string& program, const std::vector<std::string>& args, int in, int out,
        int err) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();

  sigset_t ending, before;
  sigemptyset(&ending);
  for (int number : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&ending, number);
  sigprocmask(SIG_BLOCK, &ending, &before);
  if (caughtSignal != 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    CheckSignal();
  }
  // vfork: no copy of this process's memory to make and fault back in. The
  // child only makes system calls before it execs.
  const pid_t child = vfork();
  if (child == 0) {
    for (int number : {SIGHUP, SIGINT, SIGTERM}) signal(number, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    if ((in >= 0 && dup2(in, STDIN_FILENO) < 0) || (out >= 0 && dup2(out, STDOUT_FILENO) < 0) ||
        (err >= 0 && dup2(err, STDERR_FILENO) < 0)) {
      _exit(127);
    }
    execv(program.c_str(), argv.data());
    const char* reason = std::strerror(errno);
    const iovec problem[] = {{const_cast<char*>(state.name), std::strlen(state.name)},
                             {const_cast<char*>(": cannot run "), 13},
                             {const_cast<char*>(program.data()), program.size()},
                             {const_cast<char*>(": "), 2},
                             {const_cast<char*>(reason), std::strlen(reason)},
                             {const_cast<char*>("\n"), 1}};
    if (writev(STDERR_FILENO, problem, 6) < 0) _exit(127);
    _exit(127);
  }
  if (child > 0) runningChild = child;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) return 127;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  runningChild = 0;
  CheckSignal();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// The work folder of this run, made the first time one is needed. It holds
// an owner record naming this run, for the next run beside it to remove it
// should this one be killed outright; no folder without one is ever removed.
// The run keeps it open and reaches it through that descriptor, so that
// another account that renames it or puts a link in its place (where the
// folder of OUTPUT lets it) changes nothing of the user's.
const std::string& NeedWorkFolder(const Paths& paths) {
  if (state.workFd >= 0) return state.workPath;
  const auto cannotCreate = [&paths] {
    Fail("cannot create a temporary folder beside " + Quoted(paths.out) +
         " (is the folder writable?)");
  };
  // O_PATH: a folder that lets a run write but not list still takes one.
  state.outDirFd = open(paths.outDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (state.outDirFd < 0) cannotCreate();
  // Only runs that make a folder can leave one, so only they sweep.
  workfolders::Sweep(state.outDirFd, WorkFolderName, workfolders::ProcessGone);
  std::string work = paths.outDir + "/" + state.workPrefix + "XXXXXX";
  if (!mkdtemp(work.data())) cannotCreate();
  const std::string name = work.substr(work.rfind('/') + 1);
  const int fd = workfolders::OpenOwnFolder(state.outDirFd, name.c_str());
  if (fd < 0) cannotCreate();
  if (!workfolders::WriteOwner(fd, workfolders::ProcessRecord())) {
    close(fd);
    Fail("cannot write in the temporary folder beside " + Quoted(paths.out));
  }
  state.workFd = fd;
  state.workName = name;
  // Through the descriptor, for the programs a run starts too, which inherit
  // it; by name only where there is no /proc.
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
  if (fcntl(fd, F_SETFD, 0) == 0 && access(byDescriptor.c_str(), W_OK) == 0) {
    state.workPath = byDescriptor;
  } else {
    state.workPath = work;
  }
  CheckSignal();
  return state.workPath;
}

void PlaceAtTarget(const Paths& paths) {
  const std::string target = platform::JobTarget(), placed = platform::JobPlaced();
  if (target.empty() || placed.empty()) return;
  NeedWorkFolder(paths);
  // The second name first, so that the job never sees the target taken
  // without it.
  constexpr const char* kSecond = "placed";
  if (linkat(AT_FDCWD, paths.outPath.c_str(), state.workFd, kSecond, 0) != 0) return;
  if (renameat(state.workFd, kSecond, AT_FDCWD, placed.c_str()) != 0) {
    unlinkat(state.workFd, kSecond, 0);
    return;
  }
  rename(paths.outPath.c_str(), target.c_str());
}

}  // namespace zopra::adapter
