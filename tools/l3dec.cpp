// l3dec SOURCE OUTPUT [-wav|-snd|-aif|-aic] [-sa] [-ign]
//
// Decodes the MP3 file SOURCE with libmpg123, mpg123's decoder, into OUTPUT
// as a 16-bit WAV (the default), Sun AU (-snd), AIFF (-aif) or AIFF-C (-aic);
// sox writes the last three.
// -sa searches on for the next frame after a loss of synchronisation instead
// of ending there. A decoding error fails the run unless -ign is given, which
// keeps whatever was decoded, provided there is some. OUTPUT appears only when
// the run succeeded, whole.
//
// Exit status: 0 done, 1 failed (the message says why), 2 wrong arguments.
//
// A decode job starts this once per file, so it decodes in its own process,
// starts no program but sox, and does the rest with system calls.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mpg123.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kMe = "l3dec";
constexpr std::string_view kWorkPrefix = ".l3dec.";

void Say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads FD until SIZE bytes or its end; gives how many it read.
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

[[noreturn]] void Usage(const std::string& problem = {}) {
  if (!problem.empty()) Say(std::string(kMe) + ": " + problem + "\n");
  Say(std::string("usage: ") + kMe + " SOURCE OUTPUT [-wav|-snd|-aif|-aic] [-sa] [-ign]\n");
  std::exit(2);
}

// The work folder, removed on every way out but being killed outright.
std::string g_work;
void RemoveTree(int parent, const char* name);

[[noreturn]] void Finish(int status) {
  if (!g_work.empty()) RemoveTree(AT_FDCWD, g_work.c_str());
  std::exit(status);
}

[[noreturn]] void Fail(const std::string& problem) {
  Say(std::string(kMe) + ": " + problem + "\n");
  Finish(1);
}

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

std::string Need(const std::string& program, const std::string& package) {
  std::string found = Find(program);
  if (found.empty()) Fail(program + " not found; install the Debian package " + package);
  return found;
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

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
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
    if (name.size() != kWorkPrefix.size() + 6 || !name.starts_with(kWorkPrefix)) {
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

// Searching the whole stream (-sa) finds frames in any data, so sound files
// of the kinds that hold plain samples are turned away first.
// FD is read from its start and left there.
const char* SoundKind(int fd) {
  unsigned char head[22];
  const size_t got = ReadUpTo(fd, head, sizeof head);
  lseek(fd, 0, SEEK_SET);
  const auto at = [&](size_t offset, const char* text) {
    const size_t length = std::strlen(text);
    return got >= offset + length && std::memcmp(head + offset, text, length) == 0;
  };
  if (got == 22 && at(0, "RIFF") && at(8, "WAVEfmt ") &&
      ((head[21] == 0 && (head[20] == 1 || head[20] == 3)) ||
       (head[20] == 0xfe && head[21] == 0xff))) {
    return "WAV";
  }
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "AIFF";
  if (at(0, ".snd")) return "Sun AU";
  return nullptr;
}

// Signals that end the run end its child too and remove the work folder; the
// handler only notes them, the waits below act on them.
volatile sig_atomic_t g_signal = 0;
volatile pid_t g_child = 0;

void OnSignal(int number) {
  if (g_signal == 0) g_signal = number;
  if (g_child > 0) kill(g_child, SIGKILL);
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

// Runs PROGRAM with ARGS, standard input, output and error from IN, OUT and
// ERR (when not -1), tied to this process so that it dies
// with it even when this one is killed outright. Gives its exit status, as
// the shell would: 128 + the signal that ended it.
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
    const iovec problem[] = {{const_cast<char*>("l3dec: cannot run "), 18},
                             {const_cast<char*>(program.data()), program.size()},
                             {const_cast<char*>(": "), 2},
                             {const_cast<char*>(reason), std::strlen(reason)},
                             {const_cast<char*>("\n"), 1}};
    if (writev(STDERR_FILENO, problem, 5) < 0) _exit(127);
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

// Whether a line of the decoder's messages tells of a decoding error. With -sa a
// resync is asked for and is no error in itself.
bool IsProblem(std::string_view line, bool resync) {
  for (std::string_view prefix : {"[src/", "main: "}) {
    if (line.starts_with(prefix) && line.find("error", prefix.size()) != std::string_view::npos)
      return true;
  }
  if (line.starts_with("Warning: Big change")) return true;
  constexpr std::string_view skipped = "Note: Skipped ";
  const bool resync_note =
      line.starts_with("Note: Illegal Audio-MPEG-Header") ||
      line.starts_with("Note: Trying to resync") ||
      line.starts_with("Note: Hit end of (available) data during resync") ||
      (line.starts_with(skipped) && line.size() > skipped.size() && line[skipped.size()] >= '0' &&
       line[skipped.size()] <= '9' &&
       line.find(" bytes in input", skipped.size() + 1) != std::string_view::npos);
  return resync_note && !resync;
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

void Put16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
void Put32(unsigned char* at, uint32_t value) {
  Put16(at, value & 0xffff);
  Put16(at + 2, value >> 16);
}

// Writes SIZE bytes of DATA at OFFSET in FD; gives errno, or 0.
int WriteAt(int fd, const unsigned char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return 0;
}

// The header of a 16-bit PCM WAV file, as mpg123 writes one; sizes beyond
// what its fields hold are given as their largest.
void WavHeader(unsigned char (&header)[44], long rate, int channels, uint64_t data) {
  const auto size = [](uint64_t value) {
    return static_cast<uint32_t>(value > 0xffffffffu ? 0xffffffffu : value);
  };
  std::memcpy(header, "RIFF", 4);
  Put32(header + 4, size(data + 36));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);
  Put16(header + 20, 1);  // PCM
  Put16(header + 22, static_cast<unsigned>(channels));
  Put32(header + 24, static_cast<uint32_t>(rate));
  Put32(header + 28, static_cast<uint32_t>(rate * channels * 2));
  Put16(header + 32, static_cast<unsigned>(channels * 2));
  Put16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, size(data));
}

struct Decoding {
  std::string error;   // what stopped the decoder early, if anything
  int writeError = 0;  // errno of a failed write
};

// Decodes the MP3 on IN into OUT as a WAV file of 16-bit samples at the
// stream's own rate and channels, byte for byte what mpg123 -w writes. In
// process, since starting mpg123 for each file would cost more than its
// decoding of a short track. The decoder's notes go to LOG.
Decoding Decode(int in, int out, int log, bool resync) {
  Decoding result;
  // libmpg123 writes its notes and errors on standard error.
  const int saved_error = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_error >= 0) dup2(log, STDERR_FILENO);
  int code = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &code);
  if (handle == nullptr) {
    result.error = mpg123_plain_strerror(code);
  } else {
    if (resync) {
      mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0);
    } else {
      mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_NO_RESYNC, 0);
    }
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i) {
      mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    long rate = 0;
    int channels = 0;
    uint64_t data = 0;
    if (mpg123_open_fd(handle, in) != MPG123_OK) result.error = mpg123_strerror(handle);
    static unsigned char buffer[1 << 17];
    while (result.error.empty() && g_signal == 0) {
      size_t done = 0;
      const int status = mpg123_read(handle, buffer, sizeof buffer, &done);
      // Samples that come with a new format are the last of the old one.
      if (done > 0) {
        result.writeError = WriteAt(out, buffer, done, static_cast<off_t>(44 + data));
        if (result.writeError != 0) break;
        data += done;
      }
      if (status == MPG123_NEW_FORMAT) {
        long new_rate = 0;
        int new_channels = 0, encoding = 0;
        mpg123_getformat(handle, &new_rate, &new_channels, &encoding);
        // One WAV file has one format: what follows a change is not kept.
        if (rate != 0 && (new_rate != rate || new_channels != channels)) {
          result.error = "the stream changes its sample rate or channels";
          break;
        }
        rate = new_rate;
        channels = new_channels;
      }
      if (status == MPG123_DONE) break;
      if (status != MPG123_OK && status != MPG123_NEW_FORMAT) result.error = mpg123_strerror(handle);
    }
    mpg123_delete(handle);
    if (rate != 0 && result.writeError == 0) {
      unsigned char header[44];
      WavHeader(header, rate, channels, data);
      result.writeError = WriteAt(out, header, sizeof header, 0);
    }
  }
  if (saved_error >= 0) {
    dup2(saved_error, STDERR_FILENO);
    close(saved_error);
  }
  return result;
}

// OUTPUT as given, for messages, and the folder it goes in.
struct Place {
  std::string out;
  std::string dir;
};

// The work folder of this run, made the first time one is needed. It names
// its owner by process id and start time, for the next run beside it to
// remove it should this one be killed outright.
void NeedWorkFolder(const Place& place) {
  if (!g_work.empty()) return;
  // Only runs that make a folder can leave one, so only they sweep.
  SweepDeadFolders(place.dir);
  std::string work = place.dir + "/" + std::string(kWorkPrefix) + "XXXXXX";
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
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file for a result on its way to OUTPUT. Where the file system allows,
// it has no name, so that it goes with this run however the run ends; else
// it is NAME in the work folder.
struct Scratch {
  int fd = -1;
  std::string path;  // empty while the file has no name
};
bool g_unnamed_files = true;

Scratch MakeScratch(const Place& place, const char* name) {
  if (g_unnamed_files) {
    const int fd = open(place.dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Without /proc such a file could never be given a name.
    if (fd >= 0 && access(FdPath(fd).c_str(), F_OK) == 0) return {fd, {}};
    if (fd >= 0) close(fd);
    g_unnamed_files = false;
  }
  NeedWorkFolder(place);
  Scratch scratch{-1, g_work + "/" + name};
  scratch.fd = open(scratch.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (scratch.fd < 0) Fail("cannot write in the temporary folder beside " + Quoted(place.out));
  return scratch;
}

// Gives RESULT the name OUTPUT (OUT_PATH), replacing a file of that name in
// one step.
void PutInPlace(const Place& place, const Scratch& result, const std::string& out_path) {
  std::string from = result.path;
  if (from.empty()) {
    const std::string fd_path = FdPath(result.fd);
    if (linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, out_path.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return;
    // What is at OUTPUT now stays there until the result replaces it.
    if (errno != EEXIST) Fail("cannot put the result at " + Quoted(place.out));
    NeedWorkFolder(place);
    from = g_work + "/result";
    if (linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, from.c_str(), AT_SYMLINK_FOLLOW) != 0)
      Fail("cannot put the result at " + Quoted(place.out));
  }
  if (rename(from.c_str(), out_path.c_str()) != 0)
    Fail("cannot put the result at " + Quoted(place.out));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Usage();
  const std::string src = argv[1];
  const std::string out = argv[2];
  std::string format;
  bool resync = false;
  bool ignore = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty()) continue;  // no chosen format or an unticked switch
    if (arg == "-wav" || arg == "-snd" || arg == "-aif" || arg == "-aic") {
      if (!format.empty() && format != arg)
        Usage(Quoted(format) + " and " + Quoted(arg) + " both give the format");
      format = arg;
    } else if (arg == "-sa") {
      resync = true;
    } else if (arg == "-ign") {
      ignore = true;
    } else {
      Usage("unknown switch " + Quoted(arg));
    }
  }
  const char* sox_type = format == "-snd"   ? "au"
                         : format == "-aif" ? "aiff"
                         : format == "-aic" ? "aifc"
                                            : nullptr;

  const std::string sox = sox_type ? Need("sox", "sox") : std::string();

  const std::string src_path = src.starts_with('/') ? src : "./" + src;
  const std::string out_path = out.starts_with('/') ? out : "./" + out;
  const size_t slash = out_path.rfind('/');
  const std::string out_dir = slash == 0 ? "/" : out_path.substr(0, slash);

  if (src.empty()) Fail("no source file given");
  if (out.empty()) Fail("no output file given");
  struct stat src_info;
  if (stat(src_path.c_str(), &src_info) != 0) Fail(Quoted(src) + " does not exist");
  if (S_ISDIR(src_info.st_mode)) Fail(Quoted(src) + " is a folder, not an MP3 file");
  if (!S_ISREG(src_info.st_mode)) Fail(Quoted(src) + " is not a regular file");
  if (faccessat(AT_FDCWD, src_path.c_str(), R_OK, AT_EACCESS) != 0) {
    Fail(Quoted(src) + " cannot be read (permission denied)");
  }
  if (out.ends_with('/')) Fail(Quoted(out) + " names a folder, not an output file");
  struct stat out_info;
  const bool out_exists = stat(out_path.c_str(), &out_info) == 0;
  if (out_exists && S_ISDIR(out_info.st_mode))
    Fail(Quoted(out) + " is a folder, not an output file");
  struct stat dir_info;
  if (stat(out_dir.c_str(), &dir_info) != 0 || !S_ISDIR(dir_info.st_mode)) {
    Fail("the folder of " + Quoted(out) + " does not exist");
  }
  if (out_exists && out_info.st_dev == src_info.st_dev && out_info.st_ino == src_info.st_ino) {
    Fail(Quoted(src) + " and " + Quoted(out) + " are the same file");
  }
  const int in = open(src_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail(Quoted(src) + " cannot be read (" + std::strerror(errno) + ")");
  if (const char* kind = SoundKind(in)) {
    Fail(Quoted(src) + " is a" + (kind[0] == 'A' ? "n " : " ") + kind + " file, not an MP3 file");
  }

  // Nothing half-written is ever left at OUTPUT: the results take shape in
  // scratch files beside it and the finished one is put in place in one step.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction old {};
    // Signals ignored by whoever started this stay ignored, as in a shell.
    if (sigaction(number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(number, &action, nullptr);
  }
  const Place place{out, out_dir};
  CheckSignal();

  int log = memfd_create("decoder messages", MFD_CLOEXEC);
  if (log < 0) log = MakeScratch(place, "messages.log").fd;
  const Scratch decoded = MakeScratch(place, "decoded.wav");
  const Decoding decoding = Decode(in, decoded.fd, log, resync);
  close(in);
  CheckSignal();
  if (decoding.writeError != 0) {
    Fail("cannot write the decoded sound beside " + Quoted(out) + " (" +
         std::strerror(decoding.writeError) + ")");
  }

  // The decoder goes on after most errors, saying so on standard error, so
  // its messages decide.
  const std::string messages = ReadAll(log);
  close(log);
  std::string problems;
  for (size_t begin = 0; begin < messages.size();) {
    size_t end = messages.find('\n', begin);
    if (end == std::string::npos) end = messages.size();
    const std::string_view line(messages.data() + begin, end - begin);
    if (IsProblem(line, resync)) problems.append(line).append("\n");
    begin = end + 1;
  }
  if (!decoding.error.empty()) {
    problems += std::string(kMe) + ": decoding stopped: " + decoding.error + "\n";
  }
  // A header alone (44 bytes) holds no samples.
  struct stat decoded_info;
  const bool samples = fstat(decoded.fd, &decoded_info) == 0 && decoded_info.st_size > 44;

  if (!samples) {
    Say(problems);
    Fail("no MPEG audio could be decoded from " + Quoted(src) + " (corrupt or not an MP3 file?)");
  }
  if (!problems.empty()) {
    Say(problems);
    if (!ignore) {
      Fail("decoding errors in " + Quoted(src) +
           "; -sa searches on after a loss of sync, -ign keeps what was decoded");
    }
    Say(std::string(kMe) + ": decoding errors in " + Quoted(src) +
        " ignored; kept what was decoded\n");
  }

  Scratch result = decoded;
  if (sox_type) {
    result = MakeScratch(place, "converted");
    if (lseek(decoded.fd, 0, SEEK_SET) != 0 ||
        Run(sox, {"sox", "-V1", "-t", "wav", "-", "-t", sox_type, "-"}, decoded.fd, result.fd,
            -1) != 0) {
      Fail("sox could not write " + Quoted(out));
    }
  }
  CheckSignal();
  PutInPlace(place, result, out_path);
  Finish(0);
}
