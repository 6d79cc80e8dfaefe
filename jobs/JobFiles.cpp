/*
 * Opens the private folder that holds the jobs' files and does the file work in it through the
 * folder's descriptor. Opening checks owner and write access first, and the resulting StateFolder
 * is what the other calls take. The sweep joins two folders: it looks for work folders in a
 * destination and asks the state folder's locks whether the jobs that made them are dead.
 */
#include "jobs/JobFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ConfigFolder.h"
#include "platform/Files.h"
#include "platform/WorkFolders.h"

namespace zopra::jobs::jobfiles {
namespace {

namespace files = platform::files;
namespace handles = platform::handles;

// What a job's owner record starts with, before its id.
constexpr std::string_view kWorkOwnerMark = "job ";

std::string Refusal(const std::string& path, const std::string& why) {
  return "The folder\n" + path + "\nwhere Zopra keeps the scripts, logs and status of its jobs " +
         why;
}

}  // namespace

std::string StateFolderPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  return files::Join(platform::config::XdgFolder(state != nullptr ? state : "", files::HomeFolder(),
                                                 ".local/state"),
                     "zopra");
}

std::optional<StateFolder> OpenStateFolder(std::string& error) {
  // The result of making the folders is not looked at, since a failure shows when the folder is
  // opened. Owner and permissions are then read from the open descriptor, not the path, so they
  // describe the very folder that is handed out.
  const std::string path = StateFolderPath();
  // Each missing folder on the way is made private, as the base folder for
  // state should be.
  files::MakeFolders(path, 0700);
  Fd fd = handles::OpenFolder(path);
  if (!fd) {
    error = Refusal(path, std::string("cannot be opened: ") + std::strerror(errno) + ".");
    return std::nullopt;
  }
  const auto access = handles::AccessOf(fd.Get());
  if (!access || !access->own) {
    error = Refusal(path, "belongs to another account. Jobs run only from a folder of your own.");
    return std::nullopt;
  }
  // Ownership alone is not enough: write access to a folder lets others replace the files in it,
  // whoever owns those files.
  if (access->othersWrite) {
    error = Refusal(path,
                    "can be written to by other accounts, which could change a job before it "
                    "runs. Make it yours alone (chmod go-w) and try again.");
    return std::nullopt;
  }
  return StateFolder{path, std::move(fd)};
}

Fd CreateNew(const StateFolder& folder, const std::string& name) {
  return handles::CreateNew(folder.fd.Get(), name);
}

Fd OpenAppend(const StateFolder& folder, const std::string& name) {
  return handles::OpenAppend(folder.fd.Get(), name);
}

bool Remove(const StateFolder& folder, const std::string& name) {
  return handles::Remove(folder.fd.Get(), name);
}

bool Alias(const StateFolder& folder, const std::string& name, const std::string& alias) {
  return handles::Alias(folder.fd.Get(), name, alias);
}

std::vector<std::string> Names(const StateFolder& folder, std::string_view suffix) {
  return handles::Names(folder.fd.Get(), suffix);
}

std::string WorkFolderRecord(std::string_view job) {
  return std::string(kWorkOwnerMark) + std::string(job);
}

void SweepWorkFolders(const std::string& destination, const StateFolder& state) {
  // A destination that cannot be opened, for example one removed since, is passed over silently.
  const Fd folder = handles::OpenFolder(destination);
  if (!folder) return;
  // The prefix has 7 characters, so only names of exactly 13 qualify; this merely picks
  // candidates, and the owner record decides.
  const auto ours = [](std::string_view name) {
    return name.size() == kWorkFolderPrefix.size() + 6 && name.starts_with(kWorkFolderPrefix);
  };
  // For "job enc-20250601-140322-4242" the id is what follows the mark, and from its fifth
  // character on it may hold only digits and dashes. The id becomes part of a path below, so a
  // slash or dot in a record must not lead it out of the state folder. The folder counts as dead
  // only when the lock is known to be free; held and undeterminable both leave it in place.
  const auto dead = [&state](std::string_view record) {
    if (!record.starts_with(kWorkOwnerMark)) return false;
    const std::string job(record.substr(kWorkOwnerMark.size()));
    // A job's id: its kind, then digits and dashes.
    if (!(job.starts_with("enc-") || job.starts_with("dec-")) ||
        job.find_first_not_of("0123456789-", 4) != std::string::npos) {
      return false;
    }
    // A job with no status file here may be another state folder's: it stays.
    // Pruning sweeps a job's destination before its status file goes.
    return LockHeld(state.path + "/" + job + ".status") == std::optional<bool>(false);
  };
  platform::workfolders::Sweep(folder.Get(), ours, dead);
}

}  // namespace zopra::jobs::jobfiles
