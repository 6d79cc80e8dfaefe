// l3dec SOURCE OUTPUT [-wav|-snd|-aif|-aic] [-sa] [-ign]
//
// Decodes the MP3 file SOURCE with libmpg123, mpg123's decoder, into OUTPUT
// as a 16-bit WAV (the default), Sun AU (-snd), AIFF (-aif) or AIFF-C (-aic);
// sox writes the last three.
// -sa searches on for the next frame after a loss of synchronisation instead
// of ending there. A decoding error fails the run unless -ign is given, which
// keeps whatever was decoded, provided there is some. OUTPUT appears only when
// the run succeeded, whole.
//
// Exit status: 0 done, 1 failed (the message says why), 2 wrong arguments.
//
// A decode job starts this once per file, so it decodes in its own process,
// starts no program but sox, and does the rest with system calls.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mpg123.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/Adapter.h"

namespace {

using namespace zopra::adapter;

constexpr const char* kUsage = "SOURCE OUTPUT [-wav|-snd|-aif|-aic] [-sa] [-ign]";

// Searching the whole stream (-sa) finds frames in any data, so sound files
// of the kinds that hold plain samples are turned away first.
// FD is read from its start and left there.
const char* SoundKind(int fd) {
  unsigned char head[22];
  const size_t got = ReadUpTo(fd, head, sizeof head);
  lseek(fd, 0, SEEK_SET);
  const auto at = [&](size_t offset, const char* text) {
    const size_t length = std::strlen(text);
    return got >= offset + length && std::memcmp(head + offset, text, length) == 0;
  };
  if (PlainWavStart(head, got)) return "WAV";
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "AIFF";
  if (at(0, ".snd")) return "Sun AU";
  return nullptr;
}

// Whether a line of the decoder's messages tells of a decoding error. With -sa a
// resync is asked for and is no error in itself.
bool IsProblem(std::string_view line, bool resync) {
  constexpr std::string_view source = "[src/";
  if (line.starts_with(source) && line.find("error", source.size()) != std::string_view::npos)
    return true;
  if (line.starts_with("Warning: Big change")) return true;
  constexpr std::string_view skipped = "Note: Skipped ";
  const bool resync_note =
      line.starts_with("Note: Illegal Audio-MPEG-Header") ||
      line.starts_with("Note: Trying to resync") ||
      line.starts_with("Note: Hit end of (available) data during resync") ||
      (line.starts_with(skipped) && line.size() > skipped.size() && line[skipped.size()] >= '0' &&
       line[skipped.size()] <= '9' &&
       line.find(" bytes in input", skipped.size() + 1) != std::string_view::npos);
  return resync_note && !resync;
}

void Put16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}
void Put32(unsigned char* at, uint32_t value) {
  Put16(at, value & 0xffff);
  Put16(at + 2, value >> 16);
}

// Writes SIZE bytes of DATA at OFFSET in FD; gives errno, or 0.
int WriteAt(int fd, const unsigned char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return 0;
}

// The header of a 16-bit PCM WAV file, as mpg123 writes one; sizes beyond
// what its fields hold are given as their largest.
void WavHeader(unsigned char (&header)[44], long rate, int channels, uint64_t data) {
  const auto size = [](uint64_t value) {
    return static_cast<uint32_t>(value > 0xffffffffu ? 0xffffffffu : value);
  };
  std::memcpy(header, "RIFF", 4);
  Put32(header + 4, size(data + 36));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);
  Put16(header + 20, 1);  // PCM
  Put16(header + 22, static_cast<unsigned>(channels));
  Put32(header + 24, static_cast<uint32_t>(rate));
  Put32(header + 28, static_cast<uint32_t>(rate * channels * 2));
  Put16(header + 32, static_cast<unsigned>(channels * 2));
  Put16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, size(data));
}

struct Decoding {
  std::string error;   // what stopped the decoder early, if anything
  int writeError = 0;  // errno of a failed write
};

// Decodes the MP3 on IN into OUT as a WAV file of 16-bit samples at the
// stream's own rate and channels, byte for byte what mpg123 -w writes. In
// process, since starting mpg123 for each file would cost more than its
// decoding of a short track. The decoder's notes go to LOG.
Decoding Decode(int in, int out, int log, bool resync) {
  Decoding result;
  // libmpg123 writes its notes and errors on standard error.
  const int saved_error = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_error >= 0) dup2(log, STDERR_FILENO);
  int code = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &code);
  if (handle == nullptr) {
    result.error = mpg123_plain_strerror(code);
  } else {
    if (resync) {
      mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0);
    } else {
      mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_NO_RESYNC, 0);
    }
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i) {
      mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    long rate = 0;
    int channels = 0;
    uint64_t data = 0;
    if (mpg123_open_fd(handle, in) != MPG123_OK) result.error = mpg123_strerror(handle);
    static unsigned char buffer[1 << 17];
    while (result.error.empty() && !Signalled()) {
      size_t done = 0;
      const int status = mpg123_read(handle, buffer, sizeof buffer, &done);
      // Samples that come with a new format are the last of the old one.
      if (done > 0) {
        result.writeError = WriteAt(out, buffer, done, static_cast<off_t>(44 + data));
        if (result.writeError != 0) break;
        data += done;
      }
      if (status == MPG123_NEW_FORMAT) {
        long new_rate = 0;
        int new_channels = 0, encoding = 0;
        mpg123_getformat(handle, &new_rate, &new_channels, &encoding);
        // One WAV file has one format: what follows a change is not kept.
        if (rate != 0 && (new_rate != rate || new_channels != channels)) {
          result.error = "the stream changes its sample rate or channels";
          break;
        }
        rate = new_rate;
        channels = new_channels;
      }
      if (status == MPG123_DONE) break;
      if (status != MPG123_OK && status != MPG123_NEW_FORMAT) result.error = mpg123_strerror(handle);
    }
    mpg123_delete(handle);
    if (rate != 0 && result.writeError == 0) {
      unsigned char header[44];
      WavHeader(header, rate, channels, data);
      result.writeError = WriteAt(out, header, sizeof header, 0);
    }
  }
  if (saved_error >= 0) {
    dup2(saved_error, STDERR_FILENO);
    close(saved_error);
  }
  return result;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file for a result on its way to OUTPUT. Where the file system allows,
// it has no name, so that it goes with this run however the run ends; else
// it is NAME in the work folder.
struct Scratch {
  int fd = -1;
  std::string path;  // empty while the file has no name
};
bool g_unnamed_files = true;

Scratch MakeScratch(const Paths& paths, const char* name) {
  if (g_unnamed_files) {
    const int fd = open(paths.outDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Without /proc such a file could never be given a name.
    if (fd >= 0 && access(FdPath(fd).c_str(), F_OK) == 0) return {fd, {}};
    if (fd >= 0) close(fd);
    g_unnamed_files = false;
  }
  Scratch scratch{-1, NeedWorkFolder(paths) + "/" + name};
  scratch.fd = open(scratch.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (scratch.fd < 0) Fail("cannot write in the temporary folder beside " + Quoted(paths.out));
  return scratch;
}

// Gives RESULT the name OUTPUT (OUT_PATH), replacing a file of that name in
// one step.
void PutInPlace(const Paths& paths, const Scratch& result) {
  const std::string& out_path = paths.outPath;
  std::string from = result.path;
  if (from.empty()) {
    const std::string fd_path = FdPath(result.fd);
    if (linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, out_path.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return;
    // What is at OUTPUT now stays there until the result replaces it.
    if (errno != EEXIST) Fail("cannot put the result at " + Quoted(paths.out));
    from = NeedWorkFolder(paths) + "/result";
    if (linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, from.c_str(), AT_SYMLINK_FOLLOW) != 0)
      Fail("cannot put the result at " + Quoted(paths.out));
  }
  if (rename(from.c_str(), out_path.c_str()) != 0)
    Fail("cannot put the result at " + Quoted(paths.out));
}

}  // namespace

int main(int argc, char** argv) {
  Begin("l3dec", ".l3dec.");
  if (argc < 3) Usage(kUsage);
  const std::string src = argv[1];
  const std::string out = argv[2];
  std::string format;
  bool resync = false;
  bool ignore = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty()) continue;  // no chosen format or an unticked switch
    if (arg == "-wav" || arg == "-snd" || arg == "-aif" || arg == "-aic") {
      if (!format.empty() && format != arg)
        Usage(kUsage, Quoted(format) + " and " + Quoted(arg) + " both give the format");
      format = arg;
    } else if (arg == "-sa") {
      resync = true;
    } else if (arg == "-ign") {
      ignore = true;
    } else {
      Usage(kUsage, "unknown switch " + Quoted(arg));
    }
  }
  const char* sox_type = format == "-snd"   ? "au"
                         : format == "-aif" ? "aiff"
                         : format == "-aic" ? "aifc"
                                            : nullptr;

  const std::string sox = sox_type ? Need("sox", "sox") : std::string();

  const Paths paths = CheckPaths(src, out, "an MP3");
  const std::string& src_path = paths.srcPath;
  const int in = open(src_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail(Quoted(src) + " cannot be read (" + std::strerror(errno) + ")");
  if (const char* kind = SoundKind(in)) {
    Fail(Quoted(src) + " is a" + (kind[0] == 'A' ? "n " : " ") + kind + " file, not an MP3 file");
  }

  // Nothing half-written is ever left at OUTPUT: the results take shape in
  // scratch files beside it and the finished one is put in paths in one step.
  CatchEndingSignals();
  CheckSignal();

  int log = memfd_create("decoder messages", MFD_CLOEXEC);
  if (log < 0) log = MakeScratch(paths, "messages.log").fd;
  const Scratch decoded = MakeScratch(paths, "decoded.wav");
  const Decoding decoding = Decode(in, decoded.fd, log, resync);
  close(in);
  CheckSignal();
  if (decoding.writeError != 0) {
    Fail("cannot write the decoded sound beside " + Quoted(out) + " (" +
         std::strerror(decoding.writeError) + ")");
  }

  // The decoder goes on after most errors, saying so on standard error, so
  // its messages decide.
  const std::string messages = ReadAll(log);
  close(log);
  std::string problems;
  for (const std::string_view line : Lines(messages)) {
    if (IsProblem(line, resync)) problems.append(line).append("\n");
  }
  if (!decoding.error.empty()) {
    problems += std::string(Me()) + ": decoding stopped: " + decoding.error + "\n";
  }
  // A header alone (44 bytes) holds no samples.
  struct stat decoded_info;
  const bool samples = fstat(decoded.fd, &decoded_info) == 0 && decoded_info.st_size > 44;

  if (!samples) {
    Say(problems);
    Fail("no MPEG audio could be decoded from " + Quoted(src) + " (corrupt or not an MP3 file?)");
  }
  if (!problems.empty()) {
    Say(problems);
    if (!ignore) {
      Fail("decoding errors in " + Quoted(src) +
           "; -sa searches on after a loss of sync, -ign keeps what was decoded");
    }
    Say(std::string(Me()) + ": decoding errors in " + Quoted(src) +
        " ignored; kept what was decoded\n");
  }

  Scratch result = decoded;
  if (sox_type) {
    result = MakeScratch(paths, "converted");
    if (lseek(decoded.fd, 0, SEEK_SET) != 0 ||
        Run(sox, {"sox", "-V1", "-t", "wav", "-", "-t", sox_type, "-"}, decoded.fd, result.fd,
            -1) != 0) {
      Fail("sox could not write " + Quoted(out));
    }
  }
  CheckSignal();
  PutInPlace(paths, result);
  Finish(0);
}
