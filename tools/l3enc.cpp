// l3enc SOURCE OUTPUT -br [RATE] [-dm] [-hq] [-crc] [-vbr Q]
//
// Encodes SOURCE, a WAV, AIFF, FLAC, Ogg (Vorbis, Opus or FLAC), M4A (AAC or
// ALAC) or WavPack file, into the MP3 file OUTPUT, carrying its tags and its
// cover (or the cover picture in its folder) into an ID3v2 tag of the
// version that ZOPRA_ID3V2 gives ("0" none, "3", else 2.4) and an ID3v1
// block. RATE is in bits/s and is rounded to the nearest bit rate that MPEG
// allows at the MP3's sample rate; without it lame picks its own. -vbr Q
// encodes at lame's VBR quality Q (0 to 9) instead. -dm mixes stereo down to
// mono, -hq selects lame's high-quality mode, -crc adds a CRC to every
// frame. A source of more channels is mixed down to stereo. OUTPUT appears
// only when the encode succeeded, whole.
//
// Exit status: 0 done, 1 failed (the message says why), 2 wrong arguments.
//
// An encode job starts this once per file, so it starts no program: it
// encodes with libmp3lame in its own process, frame for frame as the lame
// program would. It reads plain WAV and AIFF itself and loads FFmpeg's
// libraries (l3enc-sources.so, beside it) only for other sources, as they
// cost more to load than a short file costs to encode. Those sources take
// real work to decode, which a second thread does while this one encodes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "id3/Carried.h"
#include "id3/ID3v2.h"
#include "tools/Adapter.h"
#include "tools/Bytes.h"
#include "tools/Mp3Writer.h"
#include "tools/Source.h"

namespace {

using namespace zopra::adapter;
using namespace zopra::adapter::bytes;
using zopra::encoder::Settings;
using zopra::id3::CarriedTags;
using zopra::id3::TagVersion;
using zopra::source::Block;
using zopra::source::Format;
using zopra::source::ReadAhead;
using zopra::source::Source;

constexpr const char* kUsage = "SOURCE OUTPUT -br [RATE] [-dm] [-hq] [-crc] [-vbr Q]";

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
      // A reader that goes through the file once meets the sound before it
      // knows its kind.
      if (haveData) Fail(wav + " has its format chunk after its sound");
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

// Fails the run when FD, SIZE bytes, is a WAV file (called NAME) whose
// header or sound is not whole, which a decoder would take for silence or
// for sound of some default kind. Gives whether it is a WAV file.
bool CheckWav(int fd, off_t size, const std::string& name) {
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
  if (channels == 0) Fail(wav + " has 0 channels");
  if (blockAlign == 0) Fail(wav + " has a block align of 0 in its header");
  if (plain && Little16(format + 14) == 0) Fail(wav + " has 0 bits per sample in its header");
  if (chunks.dataBytes < blockAlign) {
    Fail(wav + " holds no sound: it ends before its first sample frame");
  }
  return true;
}

// Fails the run when FD, SIZE bytes, is an AIFF file (called NAME) of plain
// samples whose sound ends before its first sample frame; decoders count the
// frames its header declares and give silence for them.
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
  int vbrQuality = -1;       // -vbr, 0 to 9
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
    } else if (arg == "-vbr") {
      const std::string_view next = i + 1 < argc ? argv[i + 1] : "";
      if (next.size() != 1 || !AllDigits(next)) {
        Usage(kUsage, "bad VBR quality '" + std::string(next) + "' (one digit, 0 to 9)");
      }
      options.vbrQuality = next[0] - '0';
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

// The checks of a WAV or AIFF file's header that its decoder would let pass.
void CheckHeader(const Paths& paths) {
  const int source = open(paths.srcPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (source < 0 || fstat(source, &info) != 0) {
    Fail(Quoted(paths.src) + " cannot be read (" + std::strerror(errno) + ")");
  }
  if (!S_ISREG(info.st_mode)) Fail(Quoted(paths.src) + " is not a regular file");
  if (info.st_size == 0) Fail(Quoted(paths.src) + " is empty");
  if (!CheckWav(source, info.st_size, paths.src)) CheckAiffSound(source, info.st_size, paths.src);
  close(source);
}

std::unique_ptr<Source> OpenSource(const Paths& paths) {
  std::string problem;
  std::unique_ptr<Source> source = Source::Open(paths.srcPath, Quoted(paths.src), &problem);
  if (!source) Fail(problem);
  return source;
}

// Fails the run unless SOURCE's sample rate is one a recording may have.
void CheckRate(const Source& source, const Paths& paths) {
  // A rate no recording has, 1 Hz say, would make hours of MP3 of a moment.
  const int hertz = source.format().sampleRate;
  if (hertz < 4000 || hertz > 384000) {
    Fail(Quoted(paths.src) + " has a sample rate of " + std::to_string(hertz) +
         " Hz, which no recording has; l3enc encodes 4000 to 384000 Hz");
  }
}

// The scale of floating-point samples, which the lame program took from
// their peak over the whole file: one pass to find it.
float FloatScale(Source& source) {
  double peak = 0;
  Block block;
  while (source.Read(&block)) {
    CheckSignal();
    for (const float sample : block.floats)
      peak = std::max(peak, static_cast<double>(std::fabs(sample)));
  }
  if (!source.Problem().empty()) Fail(source.Problem());
  return zopra::encoder::PeakScale(peak);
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

// The encoder's settings for a source at SAMPLE_RATE Hz, as OPTIONS ask.
// The MP3 keeps the source's sample rate (or the nearest one MPEG has), so
// the bit rates that rate allows decide how the bit rate asked for is
// rounded. lame itself would resample at low bit rates instead.
Settings EncoderSettings(const Options& options, std::int64_t sampleRate) {
  Settings settings;
  const std::int64_t mp3Rate =
      Nearest(sampleRate, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000});
  settings.mp3Rate = static_cast<int>(mp3Rate);
  if (options.vbrQuality >= 0) {
    settings.vbrQuality = options.vbrQuality;
  } else if (!options.bitRate.empty()) {
    settings.bitRate =
        static_cast<int>(Nearest(DigitsValue(options.bitRate), BitRates(mp3Rate)) / 1000);
  }
  settings.mono = options.mono;
  settings.highQuality = options.highQuality;
  settings.crc = options.crc;
  return settings;
}

TagVersion AskedTagVersion() {
  const char* asked = std::getenv("ZOPRA_ID3V2");
  const std::string_view version = asked ? asked : "";
  return version == "0" ? TagVersion::None : version == "3" ? TagVersion::V23 : TagVersion::V24;
}

// The tags the source carries, with the cover of its folder where it has
// none of its own.
CarriedTags SourceTags(const Source& source, const Paths& paths) {
  CarriedTags tags = source.Tags();
  if (tags.cover.empty()) zopra::source::FolderCover(paths.srcPath, &tags.coverMime, &tags.cover);
  return tags;
}

int CreateOutput(const std::string& encoded, const Paths& paths) {
  const int fd = open(encoded.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    Fail("cannot write the MP3 beside " + Quoted(paths.out) + " (" + std::strerror(errno) + ")");
  }
  return fd;
}

void PutInPlace(int fd, const std::string& encoded, const Paths& paths) {
  if (close(fd) != 0) {
    Fail("cannot write the MP3 beside " + Quoted(paths.out) + " (" + std::strerror(errno) + ")");
  }
  if (rename(encoded.c_str(), paths.outPath.c_str()) != 0) {
    Fail("cannot put the result at " + Quoted(paths.out));
  }
  PlaceAtTarget(paths);
}

// Whether a second thread that decodes a source of FORMAT while this one
// encodes gains more than it costs. WAV and AIFF sound takes next to nothing
// to decode, and handing it over block by block costs more than that, which
// shows when every core encodes short files.
bool DecodeAhead(const Format& format) { return format.kind != "wav" && format.kind != "aiff"; }

// Encodes SOURCE into OUT, between TAG_V2 and TAG_V1.
void EncodeSource(Source& source, const Settings& settings, int out, const std::string& tagV2,
                  const std::string& tagV1, const Paths& paths) {
  ReadAhead blocks(source, DecodeAhead(source.format()));
  // A run that fails or is signalled part way ends with the reader stopped.
  BeforeFinish([&blocks] { blocks.Stop(); });
  zopra::encoder::Encode(blocks, settings, out, tagV2, tagV1, paths.src, paths.out);
  BeforeFinish(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  Begin("l3enc", ".l3enc.");
  const Options options = ParseArguments(argc, argv);
  const Paths paths = CheckPaths(options.src, options.out, "a sound");

  // The MP3 is written in a private folder beside OUTPUT, so the finished
  // file is renamed into place and nothing half-written is ever left at
  // OUTPUT.
  CatchEndingSignals();
  const std::string encoded = NeedWorkFolder(paths) + "/encoded.mp3";
  CheckHeader(paths);
  std::unique_ptr<Source> source = OpenSource(paths);
  CheckRate(*source, paths);
  Settings settings = EncoderSettings(options, source->format().sampleRate);
  if (source->format().floatPcm) {
    settings.floatScale = FloatScale(*source);
    source = OpenSource(paths);
  }
  if (source->format().channels > 2) {
    WriteToStandardError("l3enc: " + Quoted(paths.src) + " has " +
                         std::to_string(source->format().channels) +
                         " channels; mixed down to stereo\n");
  }
  CarriedTags tags = SourceTags(*source, paths);
  // The length lame's own tag gave, when the source says how long it is.
  if (source->format().frames > 0 && source->format().sampleRate > 0) {
    tags.length = std::to_string(source->format().frames * 1000 / source->format().sampleRate);
  }
  const std::string tagV2 = zopra::id3::FreshTagV2(
      tags, AskedTagVersion(), zopra::encoder::EncoderText(), zopra::id3::v2::kLargestOwnFrames);
  const int out = CreateOutput(encoded, paths);
  EncodeSource(*source, settings, out, tagV2, zopra::id3::FreshTagV1(tags), paths);
  PutInPlace(out, encoded, paths);
  Finish(0);
}
