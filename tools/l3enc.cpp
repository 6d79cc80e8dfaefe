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

#include <cstdint>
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

// A plain PCM WAV file tells its channels and rate in its first 28 bytes.
bool ReadWavHeader(const std::string& path, Sound* sound) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[28];
  const std::size_t got = ReadUpTo(fd, head, sizeof head);
  close(fd);
  if (got != sizeof head || !PlainWavStart(head, got)) return false;
  sound->kind = "wav";
  sound->channels = std::to_string(head[22] | head[23] << 8);
  sound->rate = std::to_string(static_cast<std::uint32_t>(head[24]) | head[25] << 8 |
                               head[26] << 16 | static_cast<std::uint32_t>(head[27]) << 24);
  return true;
}

// Runs soxi with ARGS and gives its output; its messages go to LOG.
bool AskSoxi(const std::string& soxi, std::vector<std::string> args, int log,
             std::string* said) {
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
    if (log >= 0) Say(ReadAll(log));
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
std::int64_t Number(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 12) return 999999999999;
  return std::stoll(std::string(digits));
}

}  // namespace

int main(int argc, char** argv) {
  Begin("l3enc", ".l3enc.");
  if (argc < 3) Usage(kUsage);
  const std::string src = argv[1];
  const std::string out = argv[2];
  std::string rate;
  bool mono = false, hq = false, crc = false;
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
      rate = next;
      ++i;
    } else if (arg == "-dm") {
      mono = true;
    } else if (arg == "-hq") {
      hq = true;
    } else if (arg == "-crc") {
      crc = true;
    } else {
      Usage(kUsage, "unknown switch '" + std::string(arg) + "'");
    }
  }

  const std::string lame = Need("lame", "lame");
  const std::string soxi = Need("soxi", "sox");
  const Paths paths = CheckPaths(src, out, "a WAV");

  // lame writes into a private folder beside OUTPUT, so the finished file is
  // renamed into place and nothing half-written is ever left at OUTPUT.
  CatchEndingSignals();
  const std::string encoded = NeedWorkFolder(paths) + "/encoded.mp3";

  Sound sound;
  if (!ReadWavHeader(paths.srcPath, &sound)) sound = AskSoxiAbout(soxi, paths);
  if (sound.kind != "wav" && sound.kind != "aiff" && sound.kind != "aifc") {
    Fail(Quoted(src) + " is a '" + sound.kind + "' file; l3enc encodes WAV or AIFF files");
  }
  if (sound.channels != "1" && sound.channels != "2") {
    Fail(Quoted(src) + " has " + sound.channels + " channels; l3enc encodes mono or stereo");
  }
  const std::string in_rate = sound.rate.substr(0, sound.rate.find('.'));
  if (!AllDigits(in_rate)) {
    Fail(Quoted(src) + " has an unusable sample rate '" + in_rate + "'");
  }

  // The MP3 keeps the source's sample rate (or the nearest one MPEG has), so
  // the bit rates that rate allows decide how RATE is rounded. lame itself
  // would resample at low bit rates instead.
  const std::int64_t mp3_rate =
      Nearest(Number(in_rate), {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000});
  std::vector<std::int64_t> kbps;
  if (mp3_rate >= 32000) {
    kbps = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  } else if (mp3_rate >= 16000) {
    kbps = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  } else {
    kbps = {8, 16, 24, 32, 40, 48, 56, 64};
  }
  const std::string khz = mp3_rate == 11025   ? "11.025"
                          : mp3_rate == 22050 ? "22.05"
                          : mp3_rate == 44100 ? "44.1"
                                              : std::to_string(mp3_rate / 1000);

  // Room in the ID3v2 tag at the start for the one Zopra's tag mode writes
  // there, so tagging a fresh MP3 changes it in place instead of writing it
  // anew, beside the encoder and length frames lame puts in that tag itself.
  std::vector<std::string> args = {"lame", "--nohist", "--resample", khz, "--pad-id3v2-size",
                                   std::to_string(zopra::id3::v2::kLargestOwnFrames)};
  if (!rate.empty()) {
    std::vector<std::int64_t> bps;
    for (const std::int64_t k : kbps) bps.push_back(k * 1000);
    args.insert(args.end(), {"-b", std::to_string(Nearest(Number(rate), bps) / 1000)});
  }
  if (mono) args.insert(args.end(), {"-m", "m"});
  if (hq) args.insert(args.end(), {"-q", "2"});
  if (crc) args.emplace_back("-p");
  // In a log file the progress bar is just noise.
  if (!isatty(STDERR_FILENO)) args.emplace_back("-S");
  args.insert(args.end(), {paths.srcPath, encoded});

  struct stat info;
  if (Run(lame, args, -1, -1, -1) != 0 || stat(encoded.c_str(), &info) != 0 || info.st_size == 0) {
    Fail("lame could not encode " + Quoted(src));
  }
  if (rename(encoded.c_str(), paths.outPath.c_str()) != 0) {
    Fail("cannot put the result at " + Quoted(out));
  }
  Finish(0);
}
