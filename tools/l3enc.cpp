// l3enc SOURCE OUTPUT -br [RATE] [-dm] [-hq] [-crc]
//
// Encodes the WAV (or AIFF) file SOURCE into the MP3 file OUTPUT with lame.
// RATE is in bits/s and is rounded to the nearest bit rate that MPEG allows at
// the source's sample rate; without it lame picks its own. -dm mixes stereo
// down to mono, -hq selects lame's high-quality mode, -crc adds a CRC to every
// frame. OUTPUT appears only when the encode succeeded, whole.
//
// Exit status: 0 done, 1 failed (the message says why), 2 wrong arguments.
//
// An encode job starts this once per file, so it starts no program but lame
// (and soxi, for a source other than a plain WAV file) and does the rest
// with system calls.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "id3/ID3v2.h"
#include "tools/Adapter.h"

namespace {

using namespace zopra::adapter;

constexpr const char* kUsage = "SOURCE OUTPUT -br [RATE] [-dm] [-hq] [-crc]";

// The candidate nearest to VALUE; a tie goes to the higher one, so the
// candidates must ascend.
std::int64_t Nearest(std::int64_t value, const std::vector<std::int64_t>& candidates) {
  std::int64_t best = candidates.front();
  const auto distance = [value](std::int64_t to) { return to > value ? to - value : value - to; };
  for (const std::int64_t candidate : candidates) {
    if (distance(candidate) <= distance(best)) best = candidate;
  }
  return best;
}

// What the source is: its kind as soxi names it, its channels and its
// sample rate as text.
struct Sound {
  std::string kind;
  std::string channels;
  std::string rate;
};

std::uint32_t Little16(const unsigned char* at) { return at[0] | at[1] << 8; }
std::uint32_t Little32(const unsigned char* at) { return Little16(at) | Little16(at + 2) << 16; }
std::uint32_t Big16(const unsigned char* at) { return at[0] << 8 | at[1]; }
std::uint32_t Big32(const unsigned char* at) { return Big16(at) << 16 | Big16(at + 2); }

// Whether the bytes AT begin with WHAT.
bool StartsWith(const unsigned char* at, std::string_view what) {
  return std::string_view(reinterpret_cast<const char*>(at), what.size()) == what;
}

// Reads up to SIZE bytes of FD from AT; gives how many it read.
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

[[noreturn]] void CutShort(const std::string& wav) { Fail(wav + " is cut short in its header"); }

// The first 16 bytes of a WAV file's format chunk, and how many bytes of
// sound its data chunk holds.
struct WavChunks {
  unsigned char format[16];
  off_t dataBytes = 0;
};

// Finds fmt, then data, among any other chunks of the WAV file FD (SIZE
// bytes, WAV quoted in messages) from AT on; each chunk takes an even number
// of bytes. Fails the run unless both are there and whole.
WavChunks FindWavChunks(int fd, off_t size, off_t at, const std::string& wav) {
  WavChunks found;
  bool haveFormat = false, haveData = false;
  while (!haveFormat || !haveData) {
    unsigned char chunk[8];
    const std::size_t got = ReadAt(fd, chunk, sizeof chunk, at);
    // The chunks end with the file, the last one's pad byte perhaps missing.
    if (got == 0 && at - size <= 1) break;
    if (got < sizeof chunk) CutShort(wav);
    const off_t body = at + 8;
    const std::uint32_t declared = Little32(chunk + 4);
    at = body + declared + (declared & 1);
    if (StartsWith(chunk, "fmt ") && !haveFormat) {
      // lame stops at the data chunk and takes all it has not read for
      // sound of its own default kind.
      if (haveData) Fail(wav + " has its format chunk after its sound, which lame cannot read");
      if (declared < sizeof found.format) {
        Fail(wav + " has a format chunk of only " + std::to_string(declared) + " bytes");
      }
      if (ReadAt(fd, found.format, sizeof found.format, body) != sizeof found.format) {
        CutShort(wav);
      }
      haveFormat = true;
    } else if (StartsWith(chunk, "data") && !haveData) {
      // A size larger than the file, as a recorder that never finished may
      // leave it, means the sound goes on to its end.
      const off_t rest = size - body;
      if (declared == 0) Fail(wav + " holds no sound: its data chunk is empty");
      found.dataBytes = std::min<off_t>(declared, rest);
      if (declared == 0xffffffff || declared > rest) at = size;
      haveData = true;
    }
  }
  if (!haveFormat) Fail(wav + " has no format chunk (fmt)");
  if (!haveData) Fail(wav + " has no data chunk");
  return found;
}

// A WAV file (FD, SIZE bytes, called NAME in messages) checked chunk by
// chunk, since lame encodes one without a format chunk or without a whole
// sample frame as silence and reports success. Gives false for a file of
// another kind, and for a WAV file whose samples are not plain (PCM,
// floating point or the extensible kind), which soxi then describes.
bool ReadWav(int fd, off_t size, const std::string& name, Sound* sound) {
  unsigned char head[12];
  const std::size_t got = ReadAt(fd, head, sizeof head, 0);
  if (got < 4 || !StartsWith(head, "RIFF") ||
      (got == sizeof head && !StartsWith(head + 8, "WAVE"))) {
    return false;
  }
  const std::string wav = Quoted(name);
  if (got < sizeof head) CutShort(wav);
  const WavChunks chunks = FindWavChunks(fd, size, sizeof head, wav);

  const unsigned char* format = chunks.format;
  const std::uint32_t tag = Little16(format);
  const std::uint32_t channels = Little16(format + 2);
  const std::uint32_t blockAlign = Little16(format + 12);
  const bool plain = tag == 1 || tag == 3 || tag == 0xfffe;
  if (channels == 0) Fail(wav + " has 0 channels; l3enc encodes mono or stereo");
  if (blockAlign == 0) Fail(wav + " has a block align of 0 in its header");
  if (plain && Little16(format + 14) == 0) Fail(wav + " has 0 bits per sample in its header");
  if (chunks.dataBytes < blockAlign) {
    Fail(wav + " holds no sound: it ends before its first sample frame");
  }
  if (!plain) return false;
  sound->kind = "wav";
  sound->channels = std::to_string(channels);
  sound->rate = std::to_string(Little32(format + 4));
  return true;
}

// Fails the run when FD, SIZE bytes, is an AIFF file (called NAME) of plain
// samples whose sound ends before its first sample frame. soxi counts the
// frames its header declares, and lame encodes such a file as silence.
void CheckAiffSound(int fd, off_t size, const std::string& name) {
  unsigned char head[12];
  if (ReadAt(fd, head, sizeof head, 0) != sizeof head || !StartsWith(head, "FORM") ||
      (!StartsWith(head + 8, "AIFF") && !StartsWith(head + 8, "AIFC"))) {
    return;
  }
  std::uint32_t frameBytes = 0;
  off_t soundBytes = -1;
  for (off_t at = sizeof head; frameBytes == 0 || soundBytes < 0;) {
    // The chunk's id and size, then COMM's channels, frames, sample size,
    // rate and (in AIFF-C) compression, or SSND's offset and block size.
    unsigned char chunk[30] = {};
    const std::size_t got = ReadAt(fd, chunk, sizeof chunk, at);
    if (got < 8) return;
    const off_t body = at + 8;
    const std::uint32_t declared = Big32(chunk + 4);
    at = body + declared + (declared & 1);
    if (StartsWith(chunk, "SSND") && got < 16) {
      soundBytes = 0;
    } else if (got < 16) {
      return;
    } else if (StartsWith(chunk, "COMM")) {
      const bool plain = StartsWith(head + 8, "AIFF") || StartsWith(chunk + 26, "NONE") ||
                         StartsWith(chunk + 26, "sowt") || StartsWith(chunk + 26, "twos");
      if (!plain) return;
      frameBytes = Big16(chunk + 8) * ((Big16(chunk + 14) + 7) / 8);
      if (frameBytes == 0) return;
    } else if (StartsWith(chunk, "SSND")) {
      soundBytes =
          std::max<off_t>(std::min<off_t>(declared, size - body) - 8 - Big32(chunk + 8), 0);
    }
  }
  if (soundBytes < frameBytes) {
    Fail(Quoted(name) + " holds no sound: it ends before its first sample frame");
  }
}

// Runs soxi with ARGS and gives its output; its messages go to LOG.
bool AskSoxi(const std::string& soxi, std::vector<std::string> args, int log, std::string* said) {
  const int out = memfd_create("soxi output", MFD_CLOEXEC);
  if (out < 0) return false;
  args.insert(args.begin(), {"soxi", "-V1"});
  const bool ran = Run(soxi, args, -1, out, log) == 0;
  *said = ReadAll(out);
  close(out);
  return ran;
}

// Anything but a plain WAV file (AIFF, other chunks first) is asked of soxi:
// the type, then channels and rate from one summary.
Sound AskSoxiAbout(const std::string& soxi, const Paths& paths) {
  const int log = memfd_create("soxi messages", MFD_CLOEXEC);
  Sound sound;
  std::string summary;
  if (log < 0 || !AskSoxi(soxi, {"-t", paths.srcPath}, log, &sound.kind) ||
      !AskSoxi(soxi, {paths.srcPath}, log, &summary)) {
    if (log >= 0) WriteToStandardError(ReadAll(log));
    Fail("cannot read " + Quoted(paths.src) + " as a sound file (corrupt or not a WAV file?)");
  }
  close(log);
  while (!sound.kind.empty() && sound.kind.back() == '\n') sound.kind.pop_back();
  for (const std::string_view line : Lines(summary)) {
    const std::size_t colon = line.rfind(": ");
    const std::string value(colon == std::string_view::npos ? line : line.substr(colon + 2));
    if (line.starts_with("Channels ")) sound.channels = value;
    if (line.starts_with("Sample Rate ")) sound.rate = value;
  }
  return sound;
}

// DIGITS as a number; past twelve digits it is simply "very high".
std::int64_t DigitsValue(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 12) return 999999999999;
  return std::stoll(std::string(digits));
}

// What the arguments ask for.
struct Options {
  std::string src, out;
  std::string bitRate;       // digits, in bits/s; "" leaves the choice to lame
  bool mono = false;         // -dm
  bool highQuality = false;  // -hq
  bool crc = false;          // -crc
};

// The arguments, or the end of the run with a usage message.
Options ParseArguments(int argc, char** argv) {
  if (argc < 3) Usage(kUsage);
  Options options;
  options.src = argv[1];
  options.out = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A missing rate or an unticked switch may reach us as an empty piece.
    if (arg.empty()) continue;
    if (arg == "-br") {
      const std::string_view next = i + 1 < argc ? argv[i + 1] : "";
      if (next.empty() || next.starts_with('-')) continue;
      if (!AllDigits(next)) {
        Usage(kUsage, "bad rate '" + std::string(next) + "' (bits/s, digits only)");
      }
      options.bitRate = next;
      ++i;
    } else if (arg == "-dm") {
      options.mono = true;
    } else if (arg == "-hq") {
      options.highQuality = true;
    } else if (arg == "-crc") {
      options.crc = true;
    } else {
      Usage(kUsage, "unknown switch '" + std::string(arg) + "'");
    }
  }
  return options;
}

// What SOURCE holds: read from its header when it is a plain WAV file, else
// asked of soxi once the header has been checked as far as lame needs.
Sound DescribeSource(const std::string& soxi, const Paths& paths) {
  const int source = open(paths.srcPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (source < 0 || fstat(source, &info) != 0) {
    Fail(Quoted(paths.src) + " cannot be read (" + std::strerror(errno) + ")");
  }
  if (info.st_size == 0) Fail(Quoted(paths.src) + " is empty");
  Sound sound;
  const bool wav = ReadWav(source, info.st_size, paths.src, &sound);
  if (!wav) CheckAiffSound(source, info.st_size, paths.src);
  close(source);
  if (!wav) sound = AskSoxiAbout(soxi, paths);
  return sound;
}

// Fails the run unless SOURCE is a WAV or AIFF file, mono or stereo, at a
// sample rate a recording may have; gives that rate in Hz.
std::int64_t CheckSource(const std::string& soxi, const Paths& paths) {
  const Sound sound = DescribeSource(soxi, paths);
  const std::string quotedSource = Quoted(paths.src);
  if (sound.kind != "wav" && sound.kind != "aiff" && sound.kind != "aifc") {
    Fail(quotedSource + " is a '" + sound.kind + "' file; l3enc encodes WAV or AIFF files");
  }
  if (sound.channels != "1" && sound.channels != "2") {
    Fail(quotedSource + " has " + sound.channels + " channels; l3enc encodes mono or stereo");
  }
  const std::string rateText = sound.rate.substr(0, sound.rate.find('.'));
  if (!AllDigits(rateText)) {
    Fail(quotedSource + " has an unusable sample rate '" + rateText + "'");
  }
  // A rate no recording has, 1 Hz say, would make hours of MP3 of a moment.
  const std::int64_t hertz = DigitsValue(rateText);
  if (hertz < 4000 || hertz > 384000) {
    Fail(quotedSource + " has a sample rate of " + rateText +
         " Hz, which no recording has; l3enc encodes 4000 to 384000 Hz");
  }
  return hertz;
}

// The bit rates, in bits/s and ascending, that MPEG allows at MP3_RATE, one
// of its sample rates.
std::vector<std::int64_t> BitRates(std::int64_t mp3Rate) {
  std::vector<std::int64_t> kbps;
  if (mp3Rate >= 32000) {
    kbps = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  } else if (mp3Rate >= 16000) {
    kbps = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  } else {
    kbps = {8, 16, 24, 32, 40, 48, 56, 64};
  }
  std::vector<std::int64_t> bitsPerSecond;
  for (const std::int64_t rate : kbps) bitsPerSecond.push_back(rate * 1000);
  return bitsPerSecond;
}

// HERTZ, one of MPEG's sample rates, in kHz as lame takes it.
std::string Kilohertz(std::int64_t hertz) {
  return hertz == 11025   ? "11.025"
         : hertz == 22050 ? "22.05"
         : hertz == 44100 ? "44.1"
                          : std::to_string(hertz / 1000);
}

// lame's arguments for encoding SRC_PATH, at SAMPLE_RATE Hz, into ENCODED as
// OPTIONS ask. The MP3 keeps the source's sample rate (or the nearest one
// MPEG has), so the bit rates that rate allows decide how the bit rate asked
// for is rounded. lame itself would resample at low bit rates instead.
std::vector<std::string> LameArguments(const Options& options, std::int64_t sampleRate,
                                       const std::string& srcPath, const std::string& encoded) {
  const std::int64_t mp3Rate =
      Nearest(sampleRate, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000});
  // Room in the ID3v2 tag at the start for the one Zopra's tag mode writes
  // there, so tagging a fresh MP3 changes it in place instead of writing it
  // anew, beside the encoder and length frames lame puts in that tag itself.
  const std::string tagRoom = std::to_string(zopra::id3::v2::kLargestOwnFrames);
  std::vector<std::string> args = {
      "lame", "--nohist", "--resample", Kilohertz(mp3Rate), "--pad-id3v2-size", tagRoom};
  if (!options.bitRate.empty()) {
    const std::int64_t bitRate = Nearest(DigitsValue(options.bitRate), BitRates(mp3Rate));
    args.insert(args.end(), {"-b", std::to_string(bitRate / 1000)});
  }
  if (options.mono) args.insert(args.end(), {"-m", "m"});
  if (options.highQuality) args.insert(args.end(), {"-q", "2"});
  if (options.crc) args.emplace_back("-p");
  // In a log file the progress bar is just noise.
  if (!isatty(STDERR_FILENO)) args.emplace_back("-S");
  args.insert(args.end(), {srcPath, encoded});
  return args;
}

// Runs lame with ARGS; fails the run unless it made ENCODED, not empty.
void Encode(const std::string& lame, const std::vector<std::string>& args,
            const std::string& encoded, const Paths& paths) {
  struct stat info;
  if (Run(lame, args, -1, -1, -1) != 0 || stat(encoded.c_str(), &info) != 0 || info.st_size == 0) {
    Fail("lame could not encode " + Quoted(paths.src));
  }
}

void PutInPlace(const std::string& encoded, const Paths& paths) {
  if (rename(encoded.c_str(), paths.outPath.c_str()) != 0) {
    Fail("cannot put the result at " + Quoted(paths.out));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Begin("l3enc", ".l3enc.");
  const Options options = ParseArguments(argc, argv);
  const std::string lame = Need("lame", "lame");
  const std::string soxi = Need("soxi", "sox");
  const Paths paths = CheckPaths(options.src, options.out, "a WAV");

  // lame writes into a private folder beside OUTPUT, so the finished file is
  // renamed into place and nothing half-written is ever left at OUTPUT.
  CatchEndingSignals();
  const std::string encoded = NeedWorkFolder(paths) + "/encoded.mp3";
  const std::int64_t sampleRate = CheckSource(soxi, paths);
  Encode(lame, LameArguments(options, sampleRate, paths.srcPath, encoded), encoded, paths);
  PutInPlace(encoded, paths);
  Finish(0);
}
