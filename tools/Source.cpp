#include "tools/Source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Files.h"
#include "tools/FlacDecoder.h"
#include "tools/PcmDecoder.h"
#include "tools/SourceModule.h"

namespace zopra::source {
namespace {

// The file at PATH, opened for reading, and its first bytes; -1 with
// *PROBLEM set when it is no file to read. O_NONBLOCK: a FIFO in the file's
// place must not hold the run up.
int OpenFile(const std::string& path, const std::string& name, std::string* head, off_t* size,
             std::string* problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    *problem = name + " cannot be read (" + std::strerror(errno) + ")";
  } else if (!S_ISREG(info.st_mode)) {
    *problem = name + " is not a regular file";
  } else if (info.st_size == 0) {
    *problem = name + " is empty";
  } else {
    head->resize(64);
    const ssize_t n = pread(fd, head->data(), head->size(), 0);
    head->resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    *size = info.st_size;
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

// Plain WAV and AIFF sound and FLAC files of one or two channels are read
// here; anything else by the module.
std::unique_ptr<Decoder> OpenDecoder(const std::string& path, const std::string& name,
                                     const Reading& how, std::string* problem) {
  std::string head;
  off_t size = 0;
  const int fd = OpenFile(path, name, &head, &size, problem);
  if (fd < 0) return nullptr;
  PcmLayout layout;
  if (how.ownReader && ReadPcmLayout(fd, size, head, &layout)) {
    return std::make_unique<PcmDecoder>(fd, std::move(layout), name);
  }
  if (how.ownReader && head.starts_with("fLaC")) {
    auto flac = std::make_unique<FlacDecoder>(fd, name);
    if (!flac->problem.empty()) {
      *problem = flac->problem;
      return nullptr;
    }
    if (!flac->HandOver()) return flac;
  } else {
    close(fd);
  }
  const std::string folder =
      how.moduleFolder.empty() ? platform::files::ProgramFolder() : how.moduleFolder;
  return OpenWithModule(folder, path, name, problem);
}

}  // namespace

Source::Source(std::unique_ptr<Decoder> decoder) : decoder(std::move(decoder)) {}
Source::~Source() = default;

std::unique_ptr<Source> Source::Open(const std::string& path, const std::string& name,
                                     std::string* problem, const Reading& how) {
  std::unique_ptr<Decoder> decoder = OpenDecoder(path, name, how, problem);
  if (!decoder) return nullptr;
  return std::unique_ptr<Source>(new Source(std::move(decoder)));
}

const Format& Source::format() const { return decoder->format; }
int Source::BlockChannels() const { return decoder->format.channels > 1 ? 2 : 1; }
bool Source::Read(Block* block) { return decoder->Read(block); }
const std::string& Source::Problem() const { return decoder->problem; }
zopra::id3::CarriedTags Source::Tags() const { return decoder->Tags(); }

}  // namespace zopra::source
