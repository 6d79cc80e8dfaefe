#include "tools/SourceModule.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace zopra::source {
namespace {

struct Module {
  OpenDecoderFunction open = nullptr;
  std::string problem;
};

// The module is opened once, checked on the descriptor that dlopen then
// loads through, so the file checked is the file loaded: a regular file,
// not a link, that only its owner (root or this user) may change.
void* OpenChecked(const std::string& path, std::string* problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    *problem = std::strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  void* handle = nullptr;
  if (!S_ISREG(info.st_mode)) {
    *problem = "not a regular file";
  } else if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    *problem = "others may change it";
  } else if (info.st_uid != 0 && info.st_uid != geteuid()) {
    *problem = "it belongs to another user";
  } else {
    const std::string through = "/proc/self/fd/" + std::to_string(fd);
    // Never unloaded: its decoders' code must outlive them.
    handle = dlopen(through.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) *problem = dlerror();
  }
  close(fd);
  return handle;
}

Module Load(const std::string& path) {
  Module module;
  void* handle = OpenChecked(path, &module.problem);
  if (handle == nullptr) return module;
  const auto version = reinterpret_cast<ModuleVersionFunction>(dlsym(handle, kModuleVersionSymbol));
  if (version == nullptr || version() != kModuleVersion) {
    module.problem = "it is of another version of l3enc";
    return module;
  }
  module.open = reinterpret_cast<OpenDecoderFunction>(dlsym(handle, kOpenDecoderSymbol));
  if (module.open == nullptr) module.problem = std::string("it has no ") + kOpenDecoderSymbol;
  return module;
}

}  // namespace

std::unique_ptr<Decoder> OpenWithModule(const std::string& folder, const std::string& path,
                                        const std::string& name, std::string* problem) {
  const std::string modulePath = folder + kModuleName;
  static std::map<std::string, Module> loaded;
  if (!loaded.contains(modulePath)) loaded.emplace(modulePath, Load(modulePath));
  const Module& module = loaded.at(modulePath);
  if (module.open == nullptr) {
    *problem = name + " needs the FFmpeg module " + modulePath + ", which cannot be used (" +
               module.problem + ")";
    return nullptr;
  }
  return std::unique_ptr<Decoder>(module.open(path, name, problem));
}

}  // namespace zopra::source
