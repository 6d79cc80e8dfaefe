#include "tools/Adapter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zopra::adapter {
namespace {

const char* g_me = "adapter";
std::string g_prefix;

// The work folder, removed on every way out but being killed outright.
std::string g_work;

// Removes NAME below the folder PARENT, never following a link.
void RemoveTree(int parent, const char* name) {
  if (unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* dir = fdopendir(fd)) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        RemoveTree(fd, entry->d_name);
      }
    }
    closedir(dir);
  } else {
    close(fd);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

// The full path of PROGRAM as the shell would find it on PATH, or "".
std::string Find(const std::string& program) {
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

// The start time of process PID in clock ticks, as its stat line gives it;
// "" when it is gone.
std::string StartedAt(const std::string& pid) {
  const int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  const size_t n = ReadUpTo(fd, buffer, sizeof buffer);
  close(fd);
  if (n == 0) return {};
  std::string_view line(buffer, n);
  line = line.substr(0, line.find('\n'));
  // The name in parentheses may hold blanks and parentheses of its own.
  const size_t close_paren = line.rfind(')');
  if (close_paren == std::string_view::npos) return {};
  line.remove_prefix(close_paren + 1);
  // The start time is the 20th field after the name.
  for (int field = 1;; ++field) {
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    line.remove_prefix(begin);
    const size_t end = line.find_first_of(" \t");
    if (field == 20) return std::string(line.substr(0, end));
    if (end == std::string_view::npos) return {};
    line.remove_prefix(end);
  }
}

std::string_view Trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  text.remove_prefix(begin);
  return text.substr(0, text.find_last_not_of(" \t") + 1);
}

// Whether the work folder NAME in DIR (descriptor) belongs to a run that is
// still going, going by its owner file: "PID START-TIME". A folder without a
// usable owner is taken as live for its first minute, while its run may be
// writing one.
bool OwnerLives(int dir, const char* name, const struct stat& folder) {
  std::string owner, since;
  const int folder_fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd >= 0) {
    struct stat info;
    const int fd = openat(folder_fd, "owner", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      char buffer[256];
      std::string_view line(buffer, ReadUpTo(fd, buffer, sizeof buffer));
      line = Trimmed(line.substr(0, line.find('\n')));
      const size_t blank = line.find_first_of(" \t");
      owner = std::string(line.substr(0, blank));
      if (blank != std::string_view::npos) since = std::string(Trimmed(line.substr(blank)));
    }
    if (fd >= 0) close(fd);
    close(folder_fd);
  }
  if (!AllDigits(owner)) since.clear();
  if (!since.empty()) return StartedAt(owner) == since;
  return std::time(nullptr) - folder.st_mtime <= 60;
}

// A run killed outright leaves its work folder: each run that makes one
// removes those beside OUTPUT whose owner is gone.
void SweepDeadFolders(const std::string& out_dir) {
  const int fd = open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  std::vector<std::string> dead;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != g_prefix.size() + 6 || !name.starts_with(g_prefix)) {
      continue;
    }
    struct stat info;
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != me) {
      continue;
    }
    if (!OwnerLives(fd, entry->d_name, info)) dead.emplace_back(name);
  }
  for (const std::string& name : dead) RemoveTree(fd, name.c_str());
  closedir(dir);
}

// Signals that end the run end its child too and remove the work folder; the
// handler only notes them, the waits and checks act on them.
volatile sig_atomic_t g_signal = 0;
volatile pid_t g_child = 0;

void OnSignal(int number) {
  if (g_signal == 0) g_signal = number;
  if (g_child > 0) kill(g_child, SIGKILL);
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

void Begin(const char* name, std::string_view work_prefix) {
  g_me = name;
  g_prefix = work_prefix;
}
const char* Me() { return g_me; }

void Say(std::string_view text) {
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
  if (!problem.empty()) Say(std::string(g_me) + ": " + problem + "\n");
  Say("usage: " + std::string(g_me) + " " + usage + "\n");
  std::exit(2);
}

[[noreturn]] void Finish(int status) {
  if (!g_work.empty()) RemoveTree(AT_FDCWD, g_work.c_str());
  std::exit(status);
}

[[noreturn]] void Fail(const std::string& problem) {
  Say(std::string(g_me) + ": " + problem + "\n");
  Finish(1);
}

std::string Need(const std::string& program, const std::string& package) {
  std::string found = Find(program);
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
  struct stat src_info;
  if (stat(paths.srcPath.c_str(), &src_info) != 0) Fail(Quoted(src) + " does not exist");
  if (S_ISDIR(src_info.st_mode)) Fail(Quoted(src) + " is a folder, not " + kind + " file");
  if (!S_ISREG(src_info.st_mode)) Fail(Quoted(src) + " is not a regular file");
  if (faccessat(AT_FDCWD, paths.srcPath.c_str(), R_OK, AT_EACCESS) != 0) {
    Fail(Quoted(src) + " cannot be read (permission denied)");
  }
  if (out.ends_with('/')) Fail(Quoted(out) + " names a folder, not an output file");
  struct stat out_info;
  const bool out_exists = stat(paths.outPath.c_str(), &out_info) == 0;
  if (out_exists && S_ISDIR(out_info.st_mode))
    Fail(Quoted(out) + " is a folder, not an output file");
  struct stat dir_info;
  if (stat(paths.outDir.c_str(), &dir_info) != 0 || !S_ISDIR(dir_info.st_mode)) {
    Fail("the folder of " + Quoted(out) + " does not exist");
  }
  if (out_exists && out_info.st_dev == src_info.st_dev && out_info.st_ino == src_info.st_ino) {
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
  switch (g_signal) {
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

bool Signalled() { return g_signal != 0; }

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
  if (g_signal != 0) {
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
    const iovec problem[] = {{const_cast<char*>(g_me), std::strlen(g_me)},
                             {const_cast<char*>(": cannot run "), 13},
                             {const_cast<char*>(program.data()), program.size()},
                             {const_cast<char*>(": "), 2},
                             {const_cast<char*>(reason), std::strlen(reason)},
                             {const_cast<char*>("\n"), 1}};
    if (writev(STDERR_FILENO, problem, 6) < 0) _exit(127);
    _exit(127);
  }
  if (child > 0) g_child = child;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) return 127;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  g_child = 0;
  CheckSignal();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// The work folder of this run, made the first time one is needed. It names
// its owner by process id and start time, for the next run beside it to
// remove it should this one be killed outright.
const std::string& NeedWorkFolder(const Paths& place) {
  if (!g_work.empty()) return g_work;
  // Only runs that make a folder can leave one, so only they sweep.
  SweepDeadFolders(place.outDir);
  std::string work = place.outDir + "/" + g_prefix + "XXXXXX";
  if (!mkdtemp(work.data())) {
    Fail("cannot create a temporary folder beside " + Quoted(place.out) +
         " (is the folder writable?)");
  }
  g_work = work;
  const std::string pid = std::to_string(getpid());
  const std::string owner = pid + " " + StartedAt(pid) + "\n";
  const int fd = open((work + "/owner").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 || write(fd, owner.data(), owner.size()) != static_cast<ssize_t>(owner.size())) {
    Fail("cannot write in the temporary folder beside " + Quoted(place.out));
  }
  close(fd);
  CheckSignal();
  return g_work;
}

}  // namespace zopra::adapter
