/*
 * Gives tests scratch files to work on, child processes to run and facts about files to compare.
 * TempFolder makes its entries below one mkdtemp folder and its destructor deletes them.
 * WriteBytes stores bytes, while Tree and MostAtOnce get theirs through ReadBytes, for which a
 * file that cannot be opened counts as empty. OrdinaryUser picks a user and hands over the folder,
 * RunAs forks a job as that user, and Wait turns the child's end into one number. Fill a folder
 * before calling OrdinaryUser, which changes only the entries it finds.
 */
#include "tests/support/TestSupport.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace zopra::testing {

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "zopra-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
  // string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // Folders without the owner's write or search bit would keep their entries.
  std::error_code ignored;
  const auto all = fs::perms::owner_all;
  fs::permissions(path_, all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so the second test keeps the permission change from reaching a
    // folder outside. The bits must be added before the increment, which opens this folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TempFolder::File(const std::string& name, const std::string& bytes, int mode) const {
  const std::string path = *this / name;
  if (!WriteBytes(path, bytes, mode)) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string TempFolder::Folder(const std::string& name) const {
  const std::string path = *this / name;
  std::error_code error;
  fs::create_directories(path, error);
  // Only the outcome counts, so a folder that already exists is accepted.
  if (!fs::is_directory(path)) throw std::runtime_error("cannot make folder " + path);
  return path;
}

std::string TempFolder::Fifo(const std::string& name, int mode) const {
  const std::string path = *this / name;
  if (mkfifo(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    throw std::runtime_error("cannot make FIFO " + path);
  }
  return path;
}

bool WriteBytes(const std::string& path, const std::string& bytes, int mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes the buffer, so a write that fails late still shows in fail() below.
  out.close();
  return !out.fail() && chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

std::optional<std::string> TryReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Start, start, end, start counts 1, 2, 1, 2 and gives 2. Any line but "start" counts as an end;
// an empty file gives 0.
int MostAtOnce(const std::string& path) {
  int running = 0, most = 0;
  std::istringstream in(ReadBytes(path));
  for (std::string line; std::getline(in, line);) {
    running += line == "start" ? 1 : -1;
    most = std::max(most, running);
  }
  return most;
}

int Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    const auto status = entry.symlink_status();
    // Links are tested first, on a status that does not follow them, so a dangling link is
    // recorded too.
    if (fs::is_symlink(status)) {
      tree[name] = "<link>" + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      tree[name] = "<dir>";
    } else if (fs::is_regular_file(status)) {
      tree[name] = ReadBytes(entry.path().string());
    } else if (fs::is_fifo(status)) {
      tree[name] = "<fifo>";
    } else {
      tree[name] = "<other>";
    }
  }
  return tree;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int Wait(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

User OrdinaryUser(const std::string& folder) {
  if (getuid() != 0) return {getuid(), getgid()};
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) throw std::runtime_error("no user nobody");
  const User user{nobody->pw_uid, nobody->pw_gid};
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // lchown changes a link itself, not its target.
    if (lchown(entry.path().c_str(), user.uid, user.gid) != 0) {
      throw std::runtime_error("cannot give " + entry.path().string() + " to nobody");
    }
  }
  if (chown(folder.c_str(), user.uid, user.gid) != 0) {
    throw std::runtime_error("cannot give " + folder + " to nobody");
  }
  return user;
}

int RunAs(const User& user, const std::function<int()>& job) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The user goes last: once root is given up, the groups can no longer be changed.
    if (getuid() != user.uid &&
        (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) {
      _exit(3);
    }
    // _exit skips the exit handlers and stream buffers copied from the parent. Only the low 8 bits
    // arrive, so 256 reads as 0.
    _exit(job());
  }
  return Wait(child);
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::map<std::string, std::string> Mp3Info(const std::string& mp3) {
  std::map<std::string, std::string> info;
  std::istringstream lines(Output("/usr/bin/python3 " ZOPRA_SOURCE_DIR "/tests/app/mp3info.py " +
                                  Quote(mp3) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first '=', so a value may hold more of them; a repeated key keeps its last
    // value.
    const auto eq = line.find('=');
    if (eq != std::string::npos) info[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return info;
}

}  // namespace zopra::testing
