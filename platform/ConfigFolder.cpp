#include "platform/ConfigFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"

namespace zopra::platform::config {
namespace {

bool Beside(const std::string& programFolder) {
  return !IsPackageManaged(programFolder) && files::IsWritable(programFolder);
}

SettingsPlace PerUser(const std::string& programFolder, const std::string& configHome,
                      const std::string& app, const std::string& name) {
  return {files::Join(files::Join(configHome, app), name), files::Join(programFolder, name)};
}

bool Under(std::string_view folder, std::string_view root) {
  return folder.substr(0, root.size()) == root &&
         (folder.size() == root.size() || folder[root.size()] == files::kSeparator);
}

// Makes |path| with |contents|, mode 0644 less the umask. Another process's
// reader sees the whole file or none, and a file that another first start
// made meanwhile is kept: the new one is written aside and linked into place,
// which never replaces anything.
bool CreateWhole(const std::string& path, const std::string& contents) {
  const auto slash = path.rfind(files::kSeparator);
  const std::string stem = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." +
                           std::to_string(getpid()) + ".";
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string temp = stem + std::to_string(attempt);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    bool ok = files::WriteAll(fd, contents);
    ok = close(fd) == 0 && ok;
    ok = ok && (link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    unlink(temp.c_str());
    return ok;
  }
  return false;
}

}  // namespace

std::string XdgFolder(std::string_view value, const std::string& home, std::string_view fallback) {
  if (!value.empty() && value.front() == files::kSeparator) {
    return files::TrimSeparator(std::string(value));
  }
  return files::Join(home, std::string(fallback));
}

std::string ConfigHome(std::string_view xdgConfigHome, const std::string& home) {
  return XdgFolder(xdgConfigHome, home, ".config");
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  return ConfigHome(xdg != nullptr ? xdg : "", files::HomeFolder());
}

bool IsPackageManaged(const std::string& folder) {
  return Under(folder, "/usr") && !Under(folder, "/usr/local");
}

std::string SettingsPlace::Prepare() const {
  if (shipped.empty()) return file;
  struct stat st {};
  if (lstat(file.c_str(), &st) == 0) return file;
  const auto contents = files::ReadFile(shipped);
  if (!contents) return file;
  return MakeFolder() && CreateWhole(file, *contents) ? file : shipped;
}

bool SettingsPlace::MakeFolder() const {
  if (shipped.empty()) return true;
  // The XDG rules ask for 0700 on a configuration folder made for the user;
  // the program's own folder takes the umask, as any folder the user makes.
  const std::string folder = files::Parent(file);
  return files::MakeFolders(files::Parent(folder), 0700) && files::MakeFolders(folder, 0755);
}

SettingsPlace LocateSettings(const std::string& programFolder, const std::string& configHome,
                             const std::string& app, const std::string& name) {
  if (Beside(programFolder)) return {files::Join(programFolder, name), {}};
  return PerUser(programFolder, configHome, app, name);
}

SettingsPlace LocateSettings(const std::string& programFolder, const std::string& app,
                             const std::string& name) {
  if (Beside(programFolder)) return {files::Join(programFolder, name), {}};
  return PerUser(programFolder, ConfigHome(), app, name);
}

}  // namespace zopra::platform::config
