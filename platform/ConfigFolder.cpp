#include "platform/ConfigFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Profile.h"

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

// Why the settings may not be kept in |path|, a folder holding them or the
// file itself; empty when they may, or when nothing is there.
std::string Unsafe(const std::string& path, bool folder) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  const std::string what = folder ? "The folder\n" + path + "\nwhere Zopra keeps your settings "
                                  : "The settings file\n" + path + "\n";
  if (st.st_uid != geteuid()) {
    return what + "belongs to another account. Settings are kept only in " +
           (folder ? "a folder" : "a file") +
           " of your own: Zopra starts with its default settings and saves none there.";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return what +
           "can be written to by other accounts, which could choose the programs Zopra runs. "
           "Zopra starts with its default settings and saves none there. Make it yours alone "
           "(chmod go-w) and try again.";
  }
  return {};
}

// Whether |contents| gives any of |names| a value.
bool Names(const std::string& contents, const std::vector<EntryName>& names) {
  const profile::Index index(contents);
  for (const EntryName& name : names) {
    const auto value = index.Lookup(name.section, name.key, 0);
    if (value && !value->empty()) return true;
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

std::string SettingsPlace::Refusal() const {
  if (shipped.empty()) return {};
  std::string path = file;
  // Each link on the way lies in a folder that must be safe too: whoever can
  // change the link chooses the file written.
  for (int hop = 0; hop < 40; ++hop) {
    if (std::string why = Unsafe(files::Parent(path), true); !why.empty()) return why;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) return Unsafe(path, false);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
    target.resize(static_cast<std::size_t>(n));
    path = files::CleanPath(
        target.front() == files::kSeparator ? target : files::Join(files::Parent(path), target));
  }
  return {};  // a loop, which nothing is read from or written through
}

std::string SettingsPlace::Prepare(const std::vector<EntryName>& needed,
                                   std::string* refusal) const {
  if (shipped.empty()) return file;
  if (std::string why = Refusal(); !why.empty()) {
    if (refusal != nullptr) *refusal = std::move(why);
    return shipped;
  }
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0) {
    const auto contents = files::ReadFile(shipped);
    if (!contents) return file;
    return MakeFolder() && CreateWhole(file, *contents) ? file : shipped;
  }
  const auto own = files::ReadFile(file);
  if (own && (needed.empty() || Names(*own, needed))) return file;
  // A start that found a link to nothing, or no shipped file to copy, leaves
  // a file that names no tool; it takes the shipped ones.
  const auto contents = files::ReadFile(shipped);
  if (!contents || (own && !Names(*contents, needed))) return file;
  const bool updated = files::UpdateFile(file, [&](std::string text) {
    if (text.empty()) return *contents;
    if (Names(text, needed)) return text;  // another start was first
    for (const EntryName& name : needed) {
      const auto value = profile::Lookup(*contents, name.section, name.key, 0);
      if (value && !value->empty()) {
        text = profile::Apply(std::move(text), {name.section, name.key, *value});
      }
    }
    return text;
  });
  return updated || own ? file : shipped;
}

bool SettingsPlace::MakeFolder() const {
  if (shipped.empty()) return true;
  // The XDG rules ask for 0700 on a configuration folder made for the user;
  // the program's own folder takes the umask, as any folder the user makes.
  // Judged once it is there: another account may have made it first.
  const std::string folder = files::Parent(file);
  return files::MakeFolders(files::Parent(folder), 0700) && files::MakeFolders(folder, 0755) &&
         Refusal().empty();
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
