// l3dec SOURCE OUTPUT [-wav|-snd|-aif|-aic] [-sa] [-ign]
//
// Decodes the MP3 file SOURCE with libmpg123, mpg123's decoder, into OUTPUT
// as a 16-bit WAV (the default), Sun AU (-snd), AIFF (-aif) or AIFF-C (-aic);
// sox writes the last three. A WAV file gets the MP3's tags as a LIST chunk
// of INFO text, an AIFF file its ID3v2 tag as an "ID3 " chunk.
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
#include <mpg123.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/Adapter.h"
#include "tools/Mp3Tags.h"
#include "tools/Progress.h"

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
  const bool resyncNote =
      line.starts_with("Note: Illegal Audio-MPEG-Header") ||
      line.starts_with("Note: Trying to resync") ||
      line.starts_with("Note: Hit end of (available) data during resync") ||
      (line.starts_with(skipped) && line.size() > skipped.size() && line[skipped.size()] >= '0' &&
       line[skipped.size()] <= '9' &&
       line.find(" bytes in input", skipped.size() + 1) != std::string_view::npos);
  return resyncNote && !resync;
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

// A decoder of 16-bit samples at any rate MPEG has, which searches on after
// a loss of sync (RESYNC) or ends there; nullptr, with ERROR, when there is
// none.
mpg123_handle* NewDecoder(bool resync, std::string* error) {
  int code = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &code);
  if (handle == nullptr) {
    *error = mpg123_plain_strerror(code);
    return nullptr;
  }
  if (resync) {
    mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0);
  } else {
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_NO_RESYNC, 0);
  }
  // The tags are read apart; the decoder's own reading of a malformed one
  // would count as a decoding error.
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_SKIP_ID3V2, 0);
  mpg123_format_none(handle);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) {
    mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  return handle;
}

// Decodes the MP3 on IN with HANDLE into OUT, the samples after room for
// the WAV header, and writes that header once they are all there.
Decoding DecodeStream(mpg123_handle* handle, int in, int out) {
  Decoding result;
  ProgressReport progress;
  long rate = 0;
  int channels = 0;
  uint64_t dataBytes = 0;
  std::int64_t totalMs = 0;
  const auto doneMs = [&] {
    return rate == 0 ? 0 : static_cast<std::int64_t>(dataBytes / (2 * channels) * 1000 / rate);
  };
  if (mpg123_open_fd(handle, in) != MPG123_OK) result.error = mpg123_strerror(handle);
  static unsigned char buffer[1 << 17];
  while (result.error.empty() && !Signalled()) {
    size_t done = 0;
    const int status = mpg123_read(handle, buffer, sizeof buffer, &done);
    // Samples that come with a new format are the last of the old one.
    if (done > 0) {
      result.writeError = WriteAt(out, buffer, done, static_cast<off_t>(44 + dataBytes));
      if (result.writeError != 0) break;
      dataBytes += done;
    }
    if (status == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0, encoding = 0;
      mpg123_getformat(handle, &newRate, &newChannels, &encoding);
      // One WAV file has one format: what follows a change is not kept.
      if (rate != 0 && (newRate != rate || newChannels != channels)) {
        result.error = "the stream changes its sample rate or channels";
        break;
      }
      rate = newRate;
      channels = newChannels;
      // Known from the stream's header or its size; a guess can fall short.
      const off_t samples = mpg123_length(handle);
      if (samples > 0) totalMs = static_cast<std::int64_t>(samples) * 1000 / rate;
    }
    if (rate != 0 && totalMs > 0) progress.Tell(std::min(doneMs(), totalMs), totalMs);
    if (status == MPG123_DONE) break;
    if (status != MPG123_OK && status != MPG123_NEW_FORMAT) result.error = mpg123_strerror(handle);
  }
  if (rate != 0 && result.writeError == 0) {
    if (result.error.empty() && !Signalled()) progress.Tell(doneMs(), doneMs(), true);
    unsigned char header[44];
    WavHeader(header, rate, channels, dataBytes);
    result.writeError = WriteAt(out, header, sizeof header, 0);
  }
  return result;
}

// Decodes the MP3 on IN into OUT as a WAV file of 16-bit samples at the
// stream's own rate and channels, byte for byte what mpg123 -w writes. In
// process, since starting mpg123 for each file would cost more than its
// decoding of a short track. The decoder's notes go to LOG.
Decoding Decode(int in, int out, int log, bool resync) {
  Decoding result;
  // libmpg123 writes its notes and errors on standard error.
  const int savedError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (savedError >= 0) dup2(log, STDERR_FILENO);
  if (mpg123_handle* handle = NewDecoder(resync, &result.error)) {
    result = DecodeStream(handle, in, out);
    mpg123_delete(handle);
  }
  if (savedError >= 0) {
    dup2(savedError, STDERR_FILENO);
    close(savedError);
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
// Whether the folder of OUTPUT takes files without a name, until one fails.
bool unnamedFilesWork = true;

Scratch MakeScratch(const Paths& paths, const char* name) {
  if (unnamedFilesWork) {
    const int fd = open(paths.outDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Without /proc such a file could never be given a name.
    if (fd >= 0 && access(FdPath(fd).c_str(), F_OK) == 0) return {fd, {}};
    if (fd >= 0) close(fd);
    unnamedFilesWork = false;
  }
  Scratch scratch{-1, NeedWorkFolder(paths) + "/" + name};
  scratch.fd = open(scratch.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (scratch.fd < 0) Fail("cannot write in the temporary folder beside " + Quoted(paths.out));
  return scratch;
}

// Gives RESULT the name OUTPUT, replacing a file of that name in one step,
// or the target the job names.
void PutInPlace(const Paths& paths, const Scratch& result) {
  std::string from = result.path;
  if (from.empty()) {
    const std::string unnamed = FdPath(result.fd);
    if (linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, paths.outPath.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      PlaceAtTarget(paths);
      return;
    }
    // What is at OUTPUT now stays there until the result replaces it.
    if (errno != EEXIST) Fail("cannot put the result at " + Quoted(paths.out));
    from = NeedWorkFolder(paths) + "/result";
    if (linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, from.c_str(), AT_SYMLINK_FOLLOW) != 0)
      Fail("cannot put the result at " + Quoted(paths.out));
  }
  if (rename(from.c_str(), paths.outPath.c_str()) != 0)
    Fail("cannot put the result at " + Quoted(paths.out));
  PlaceAtTarget(paths);
}

// What the arguments ask for.
struct Options {
  std::string src, out;
  // What sox is to write, by its name for the type; nullptr for a WAV file,
  // which the decoder writes itself.
  const char* soxType = nullptr;
  bool resync = false;        // -sa
  bool ignoreErrors = false;  // -ign
};

// The arguments, or the end of the run with a usage message.
Options ParseArguments(int argc, char** argv) {
  if (argc < 3) Usage(kUsage);
  Options options;
  options.src = argv[1];
  options.out = argv[2];
  std::string format;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty()) continue;  // no chosen format or an unticked switch
    if (arg == "-wav" || arg == "-snd" || arg == "-aif" || arg == "-aic") {
      if (!format.empty() && format != arg)
        Usage(kUsage, Quoted(format) + " and " + Quoted(arg) + " both give the format");
      format = arg;
    } else if (arg == "-sa") {
      options.resync = true;
    } else if (arg == "-ign") {
      options.ignoreErrors = true;
    } else {
      Usage(kUsage, "unknown switch " + Quoted(arg));
    }
  }
  options.soxType = format == "-snd"   ? "au"
                    : format == "-aif" ? "aiff"
                    : format == "-aic" ? "aifc"
                                       : nullptr;
  return options;
}

// SOURCE, open, once it is known not to be a sound file of another kind.
int OpenSource(const Paths& paths) {
  const int source = open(paths.srcPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) Fail(Quoted(paths.src) + " cannot be read (" + std::strerror(errno) + ")");
  if (const char* kind = SoundKind(source)) {
    Fail(Quoted(paths.src) + " is a" + (kind[0] == 'A' ? "n " : " ") + kind +
         " file, not an MP3 file");
  }
  return source;
}

// The decoded WAV file, and the decoder's messages that tell of errors
// together with what stopped it early, one a line.
struct Decoded {
  Scratch wav;
  std::string problems;
};

// The decoder goes on after most errors, saying so on standard error, so
// its messages decide.
std::string Problems(std::string_view messages, const Decoding& decoding, bool resync) {
  std::string problems;
  for (const std::string_view line : Lines(messages)) {
    if (IsProblem(line, resync)) problems.append(line).append("\n");
  }
  if (!decoding.error.empty()) {
    problems += std::string(ProgramName()) + ": decoding stopped: " + decoding.error + "\n";
  }
  return problems;
}

// Decodes SOURCE, which it closes, into a scratch file; fails the run when
// that cannot be written.
Decoded DecodeSource(const Paths& paths, int source, bool resync) {
  int log = memfd_create("decoder messages", MFD_CLOEXEC);
  if (log < 0) log = MakeScratch(paths, "messages.log").fd;
  Decoded decoded{MakeScratch(paths, "decoded.wav"), {}};
  const Decoding decoding = Decode(source, decoded.wav.fd, log, resync);
  close(source);
  CheckSignal();
  if (decoding.writeError != 0) {
    Fail("cannot write the decoded sound beside " + Quoted(paths.out) + " (" +
         std::strerror(decoding.writeError) + ")");
  }
  const std::string messages = ReadAll(log);
  close(log);
  decoded.problems = Problems(messages, decoding, resync);
  return decoded;
}

// Fails the run when DECODED holds no samples, or tells of decoding errors
// that OPTIONS do not ignore; errors it ignores it reports.
void CheckDecoded(const Decoded& decoded, const Options& options) {
  // A header alone (44 bytes) holds no samples.
  struct stat info;
  const bool samples = fstat(decoded.wav.fd, &info) == 0 && info.st_size > 44;
  const std::string source = Quoted(options.src);
  if (!samples) {
    WriteToStandardError(decoded.problems);
    Fail("no MPEG audio could be decoded from " + source + " (corrupt or not an MP3 file?)");
  }
  if (decoded.problems.empty()) return;
  WriteToStandardError(decoded.problems);
  if (!options.ignoreErrors) {
    Fail("decoding errors in " + source +
         "; -sa searches on after a loss of sync, -ign keeps what was decoded");
  }
  WriteToStandardError(std::string(ProgramName()) + ": decoding errors in " + source +
                       " ignored; kept what was decoded\n");
}

// The WAV file DECODED converted by SOX into the type OPTIONS ask for.
Scratch Convert(const std::string& sox, const Options& options, const Paths& paths,
                const Scratch& decoded) {
  const Scratch converted = MakeScratch(paths, "converted");
  if (lseek(decoded.fd, 0, SEEK_SET) != 0 ||
      Run(sox, {"sox", "-V1", "-t", "wav", "-", "-t", options.soxType, "-"}, decoded.fd,
          converted.fd, -1) != 0) {
    Fail("sox could not write " + Quoted(paths.out));
  }
  return converted;
}

// The chunk that carries TAGS into the file OPTIONS ask for; "" for a
// type that takes none.
std::string TagChunk(const Options& options, const Mp3Tags& tags) {
  if (options.soxType == nullptr) return InfoChunk(tags);
  if (std::strcmp(options.soxType, "aiff") == 0) return Id3Chunk(tags);
  return {};
}

bool KeepsTags(const Options& options) {
  return options.soxType == nullptr || std::strcmp(options.soxType, "aiff") == 0;
}

// Puts CHUNK at the end of the RIFF (little-endian) or FORM (big-endian)
// file on FD and makes the size in its header count it; gives errno, or 0.
// A file whose header could not count it is left as it is.
int AppendChunk(int fd, std::string chunk, bool bigEndian) {
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  // Chunks start at even offsets.
  if (info.st_size % 2 != 0) chunk.insert(0, 1, '\0');
  const uint64_t size = static_cast<uint64_t>(info.st_size) + chunk.size() - 8;
  if (size > 0xffffffffu) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
  if (const int error = WriteAt(fd, bytes, chunk.size(), info.st_size)) return error;
  unsigned char field[4];
  Put32(field, static_cast<uint32_t>(size));
  if (bigEndian) std::reverse(field, field + 4);
  return WriteAt(fd, field, sizeof field, 4);
}

// Gives RESULT the tags of SOURCE, as far as its type takes them.
void AddTags(const Options& options, const Paths& paths, const Mp3Tags& tags,
             const Scratch& result) {
  if (!tags.problem.empty()) {
    WriteToStandardError(std::string(ProgramName()) + ": the ID3v2 tag of " + Quoted(options.src) +
                         " is not kept: " + tags.problem + "\n");
  }
  const std::string chunk = TagChunk(options, tags);
  if (chunk.empty()) return;
  if (const int error = AppendChunk(result.fd, chunk, options.soxType != nullptr)) {
    Fail("cannot write the tags into the result beside " + Quoted(paths.out) + " (" +
         std::strerror(error) + ")");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Begin("l3dec", ".l3dec.");
  const Options options = ParseArguments(argc, argv);
  const std::string sox = options.soxType ? Need("sox", "sox") : std::string();
  const Paths paths = CheckPaths(options.src, options.out, "an MP3");
  const int source = OpenSource(paths);
  const Mp3Tags tags = KeepsTags(options) ? ReadMp3Tags(source) : Mp3Tags{};

  // Nothing half-written is ever left at OUTPUT: the results take shape in
  // scratch files beside it and the finished one is put in place in one step.
  CatchEndingSignals();
  CheckSignal();
  const Decoded decoded = DecodeSource(paths, source, options.resync);
  CheckDecoded(decoded, options);
  const Scratch result = options.soxType ? Convert(sox, options, paths, decoded.wav) : decoded.wav;
  AddTags(options, paths, tags, result);
  CheckSignal();
  PutInPlace(paths, result);
  Finish(0);
}
