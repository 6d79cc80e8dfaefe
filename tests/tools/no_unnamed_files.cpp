// Preloaded into an adapter's test: open() refuses to make a file without a
// name, as FAT and other file systems do, so the adapter takes its other way
// of holding a result until it is whole.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using Open = int (*)(const char*, int, ...);

bool Refused(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

int Forward(const char* name, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & O_CREAT) || Refused(flags) ? va_arg(args, mode_t) : 0;
  if (Refused(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
  return real(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Forward("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Forward("open64", path, flags, args);
  va_end(args);
  return fd;
}

}  // extern "C"
