#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace zopra::id3 {

// The calls through which WriteTag changes files, wrapped so that tests can
// make one fail, cut it short or end the process at it.
struct SystemCalls {
  ssize_t (*write)(int fd, const void* bytes, std::size_t count);
  ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t offset);
  ssize_t (*copyFileRange)(int from, loff_t* fromOffset, int to, loff_t* toOffset,
                           std::size_t count, unsigned flags);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
  int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
};

// The system's own calls unless a test put others in.
SystemCalls& Calls();

}  // namespace zopra::id3
