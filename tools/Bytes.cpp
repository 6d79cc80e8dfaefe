/*
 * Positioned reads that carry on after an interrupted call and leave the descriptor's own offset
 * where it was.
 */
#include "tools/Bytes.h"

#include <unistd.h>

#include <cerrno>

namespace zopra::adapter::bytes {

std::size_t ReadAt(int fd, void* buffer, std::size_t size, off_t at) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n =
        pread(fd, static_cast<char*>(buffer) + got, size - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::string ReadString(int fd, std::size_t size, off_t at) {
  std::string bytes(size, '\0');
  // Cut to what was read, so a short string is the only sign of failure.
  bytes.resize(ReadAt(fd, bytes.data(), size, at));
  return bytes;
}

}  // namespace zopra::adapter::bytes
