// The one piece of the ID3 module that touches a file: placing the block.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "id3/ID3.h"

namespace zopra::id3 {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAt(int fd, const std::string& bytes, off_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAt(int fd, char* out, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteTag(const ID3Tag& tag) {
  // O_NONBLOCK keeps a FIFO or a device from holding up the open; only a
  // regular file goes further. A missing file is created empty and then
  // fails the length check.
  constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool canWrite = true;
  int raw = ::open(tag.Path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  if (raw < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR || errno == ETXTBSY)) {
    canWrite = false;
    raw = ::open(tag.Path.c_str(), O_RDONLY | kFlags);
  }
  if (raw < 0) return false;
  Fd fd(raw);

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const off_t n = st.st_size;
  if (n < kTagBlockLength + 1) return false;
  char head[3];
  if (!ReadAt(fd.get(), head, sizeof head, n - kTagBlockLength)) return false;

  // Without the owner's write bit the file is read-only, even to root.
  if (!canWrite || (st.st_mode & S_IWUSR) == 0) return false;

  if (std::string_view(head, sizeof head) == "TAG") {
    const auto genre = ReplacedGenreByte(tag.Genre);
    std::string bytes = TagTextBytes(tag);
    if (genre) bytes += static_cast<char>(*genre);
    if (!WriteAt(fd.get(), bytes, n - kTagBlockLength + 3)) return false;
    // An unwritable genre leaves the old byte; the text fields are written.
    if (!genre) return false;
  } else {
    if (!WriteAt(fd.get(), TagBlock(tag), n)) return false;
  }
  return fd.Close();
}

}  // namespace zopra::id3
