/*
 * Recognises plain PCM in WAV and AIFF files by walking their chunks, then hands the sound out in
 * blocks. ReadPcmLayout picks a walker from the file's first twelve bytes; the walker has the
 * format chunk checked and notes where the sound and the tag chunks lie. PcmDecoder goes by that
 * PcmLayout alone: Read steps from dataStart to dataEnd and Convert turns the bytes into samples.
 * The layout must come from a ReadPcmLayout that returned true, because Read divides by the frame
 * size, which is zero in a default layout.
 */
#include "tools/PcmDecoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "tools/Bytes.h"

namespace zopra::source {
namespace {

using namespace zopra::adapter::bytes;

// The most sample frames one Read gives; with stereo doubles that is a buffer of 4096 * 16 = 65536
// bytes.
constexpr int kBlockFrames = 4096;


// The tail that the GUIDs of WAVE_FORMAT_EXTENSIBLE's plain sub-formats share.
constexpr unsigned char kSubFormatTail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                            0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// The sample kind of a WAV format chunk of SIZE bytes; false for one the
// module must read. Extensible files are read at their valid bits, as FFmpeg
// reads them, so only those whose valid bits fill the container are taken.
bool WavSamples(const unsigned char* fmt, std::uint32_t size, PcmLayout* layout) {
  std::uint32_t tag = Little16(fmt);
  std::uint32_t bits = Little16(fmt + 14);
  if (tag == 0xfffe) {
    // Below 40 bytes the sub-format GUID is not all there, and the caller's zero-filled buffer
    // would stand in for the rest.
    if (size < 40 || Little16(fmt + 16) < 22 ||
        !StartsWith(fmt + 28, {reinterpret_cast<const char*>(kSubFormatTail), 12}))
      return false;
    const std::uint32_t container = bits;
    if (Little16(fmt + 18) != 0) bits = Little16(fmt + 18);
    // Compared in whole bytes: 20 valid bits in a 24-bit container pass (3 and 3), 24 in a 32-bit
    // one do not (3 and 4).
    if ((bits + 7) / 8 != (container + 7) / 8) return false;
    tag = Little16(fmt + 24);
  }
  const std::uint32_t channels = Little16(fmt + 2);
  const std::uint32_t rate = Little32(fmt + 4);
  const std::uint32_t bytes = (bits + 7) / 8;
  const bool floating = tag == 3;
  if (tag != 1 && tag != 3) return false;
  if (floating ? bits != 32 && bits != 64 : bytes < 1 || bytes > 4) return false;
  if (channels < 1 || channels > 2 || rate == 0 || rate > INT_MAX) return false;
  // Read and Convert step by channels * bytes, so a file whose frames have any other size, such as
  // padded ones, would drift out of place. 16-bit stereo must say 4 here.
  if (Little16(fmt + 12) != channels * bytes) return false;
  layout->format.channels = static_cast<int>(channels);
  layout->format.sampleRate = static_cast<int>(rate);
  layout->format.floating = layout->format.floatPcm = floating;
  layout->bytesPerSample = static_cast<int>(bytes);
  layout->unsignedBytes = bytes == 1;
  return true;
}

// Walks the whole chunk list, past the sound too, since tag chunks may follow it. The first "fmt "
// and the first "data" count, and the format must come before the data.
bool ReadWavLayout(int fd, off_t size, PcmLayout* layout) {
  layout->format.kind = "wav";
  bool haveFormat = false, haveData = false;
  std::uint32_t declared = 0;
  for (off_t at = 12; at + 8 <= size;) {
    unsigned char chunk[8];
    if (ReadAt(fd, chunk, 8, at) != 8) break;
    const std::uint32_t length = Little32(chunk + 4);
    const off_t body = at + 8;
    // Chunks start on even offsets: a body of 5 bytes is followed by one pad byte that its length
    // leaves out.
    at = body + length + (length & 1);
    if (StartsWith(chunk, "fmt ") && !haveFormat) {
      unsigned char fmt[40] = {};
      const std::size_t want = std::min<std::uint32_t>(length, sizeof fmt);
      if (haveData || length < 16 || ReadAt(fd, fmt, want, body) != want) return false;
      if (!WavSamples(fmt, length, layout)) return false;
      haveFormat = true;
    } else if (StartsWith(chunk, "data") && !haveData) {
      declared = length;
      layout->dataStart = body;
      // A length of 0xffffffff means the size was not known, so the sound runs to the end of the
      // file. Any other length is cut to what the file holds.
      layout->dataEnd = length == 0xffffffff ? size : std::min<off_t>(body + length, size);
      // Past a data chunk that runs to the end, nothing is a chunk.
      if (length == 0xffffffff) break;
      haveData = true;
    } else if (StartsWith(chunk, "LIST") || StartsWith(chunk, "bext") || StartsWith(chunk, "id3 ") || StartsWith(chunk, "ID3 ")) {
      layout->tags.push_back({std::string(reinterpret_cast<const char*>(chunk), 4), body, length});
    }
  }
  // Zero can stand for "no data chunk", as the walk starts at 12 and no body can begin before
  // offset 20.
  if (!haveFormat || layout->dataStart == 0) return false;
  const std::uint32_t frameBytes = layout->bytesPerSample * layout->format.channels;
  // Counts the declared length, not the clamped one, so a file cut short still reports its full
  // count: 1000 bytes of 16-bit stereo give 250 frames. With an unknown length the field is left
  // alone.
  if (declared != 0xffffffff) layout->format.frames = declared / frameBytes;
  return true;
}

// An 80-bit extended float, rounded to an integer as FFmpeg rounds it; 0
// where it is out of range.
std::int64_t ExtendedRate(const unsigned char* at) {
  // The mantissa is a 64-bit integer with its top bit worth 2^63, hence the extra 63. For 44100
  // the exponent field is 16398, giving -48, and 0xAC44000000000000 >> 48 is 44100. A set sign bit
  // makes the exponent far too large, so negative rates give 0 as well.
  const int exponent = static_cast<int>(Big16(at)) - 16383 - 63;
  const std::uint64_t mantissa = static_cast<std::uint64_t>(Big32(at + 2)) << 32 | Big32(at + 6);
  if (exponent < -63 || exponent > 63) return 0;
  if (exponent >= 0) return static_cast<std::int64_t>(mantissa << exponent);
  // Adding half of the last place before the shift rounds to nearest, with halves going up.
  return static_cast<std::int64_t>((mantissa + (std::uint64_t{1} << (-exponent - 1))) >> -exponent);
}

// The sample kind of an AIFF or AIFF-C COMM chunk; false for one the module
// must read.
bool AiffSamples(const unsigned char* comm, std::uint32_t length, bool aifc, PcmLayout* layout) {
  const std::uint32_t channels = Big16(comm);
  const std::uint32_t bits = Big16(comm + 6);
  const std::int64_t rate = ExtendedRate(comm + 8);
  // This also turns away the 0 that ExtendedRate gives for a rate out of range.
  if (channels < 1 || channels > 2 || rate <= 0 || rate > INT_MAX) return false;
  if (aifc && length < 22) return false;
  const unsigned char* compression = comm + 18;
  bool floating = false;
  int bytes = static_cast<int>((bits + 7) / 8);
  if (!aifc || StartsWith(compression, "NONE") || StartsWith(compression, "twos")) {
    if (bytes < 1 || bytes > 4) return false;
  } else if (StartsWith(compression, "sowt")) {
    if (bytes != 2) return false;
    // "sowt" holds its samples low byte first, so it undoes the big-endian default that
    // ReadAiffLayout set before the walk.
    layout->bigEndian = false;
  } else if (StartsWith(compression, "fl32") || StartsWith(compression, "FL32")) {
    if (bits != 32) return false;
    floating = true;
  } else if (StartsWith(compression, "fl64")) {
    if (bits != 64) return false;
    bytes = 8;
    floating = true;
  } else {
    return false;
  }
  if (floating) bytes = static_cast<int>(bits / 8);
  layout->format.channels = static_cast<int>(channels);
  layout->format.sampleRate = static_cast<int>(rate);
  layout->format.floating = layout->format.floatPcm = floating;
  layout->format.frames = Big32(comm + 2);
  layout->bytesPerSample = bytes;
  return true;
}

// Unlike the WAV walk, this takes COMM and SSND in either order, and the frame count comes from
// COMM rather than from the sound's length.
bool ReadAiffLayout(int fd, off_t size, bool aifc, PcmLayout* layout) {
  layout->format.kind = "aiff";
  layout->bigEndian = true;
  bool haveFormat = false;
  for (off_t at = 12; at + 8 <= size;) {
    // One read covers the chunk header and the 22 bytes of COMM that matter: 18 of plain AIFF and
    // the 4 of the compression type. Near the end of the file fewer may arrive, so each branch
    // checks how many it got.
    unsigned char chunk[8 + 22] = {};
    const std::size_t got = ReadAt(fd, chunk, sizeof chunk, at);
    if (got < 8) break;
    const std::uint32_t length = Big32(chunk + 4);
    const off_t body = at + 8;
    at = body + length + (length & 1);
    if (StartsWith(chunk, "COMM") && !haveFormat) {
      if (length < 18 || got < 8 + 18 || !AiffSamples(chunk + 8, length, aifc, layout))
        return false;
      haveFormat = true;
    } else if (StartsWith(chunk, "SSND") && layout->dataStart == 0) {
      if (length < 8 || got < 16) return false;
      // The SSND body opens with an offset and a block size, 4 bytes each; the sound starts after
      // both, and further on by the offset.
      layout->dataStart = body + 8 + Big32(chunk + 8);
      layout->dataEnd = std::min<off_t>(body + length, size);
    } else if (StartsWith(chunk, "NAME") || StartsWith(chunk, "ANNO") || StartsWith(chunk, "ID3 ")) {
      layout->tags.push_back({std::string(reinterpret_cast<const char*>(chunk), 4), body, length});
    }
  }
  return haveFormat && layout->dataStart != 0;
}

}  // namespace

// LAYOUT must be fresh: the walkers append to its tags and take a zero dataStart as "not found
// yet". After false it may be partly filled and is not to be used.
bool ReadPcmLayout(int fd, off_t size, std::string_view head, PcmLayout* layout) {
  if (head.size() < 12) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
  if (StartsWith(bytes, "RIFF") && StartsWith(bytes + 8, "WAVE")) return ReadWavLayout(fd, size, layout);
  if (StartsWith(bytes, "FORM") && (StartsWith(bytes + 8, "AIFF") || StartsWith(bytes + 8, "AIFC")))
    return ReadAiffLayout(fd, size, StartsWith(bytes + 8, "AIFC"), layout);
  return false;
}

// The parameter hides the member of the same name and has been moved from, hence this->layout. The
// member is declared before the position, so it is ready when the position is set from it.
PcmDecoder::PcmDecoder(int fd, PcmLayout layout, std::string name)
    : fd(fd), layout(std::move(layout)), name(std::move(name)), at(this->layout.dataStart) {
  format = this->layout.format;
}

PcmDecoder::~PcmDecoder() { close(fd); }

// Read keeps its own position and uses pread, so asking for the tags between two reads does not
// disturb the sound.
zopra::id3::CarriedTags PcmDecoder::Tags() const { return ReadPcmTags(fd, layout); }

// Integers go to the top of 32 bits, floats (doubles too) to float.
void PcmDecoder::Convert(const unsigned char* bytes, int frames, Block* block) const {
  const int width = layout.bytesPerSample;
  const std::size_t samples = static_cast<std::size_t>(frames) * layout.format.channels;
  block->frames = frames;
  block->floating = layout.format.floating;
  if (block->floating) {
    block->floats.resize(samples);
  } else {
    block->ints.resize(samples);
  }
  for (std::size_t i = 0; i < samples; ++i, bytes += width) {
    // Gathers the sample's bytes into one number whatever the file's byte order: 34 12 in a
    // little-endian file and 12 34 in a big-endian one both give 0x1234.
    std::uint64_t value = 0;
    for (int b = 0; b < width; ++b) {
      const int shift = layout.bigEndian ? (width - 1 - b) * 8 : b * 8;
      value |= static_cast<std::uint64_t>(bytes[b]) << shift;
    }
    if (width == 4 && block->floating) {
      float sample;
      const auto bits = static_cast<std::uint32_t>(value);
      std::memcpy(&sample, &bits, sizeof sample);
      block->floats[i] = sample;
    } else if (width == 8) {
      // Only floats can be 8 bytes wide here, as both format checks hold integers to 4.
      double sample;
      std::memcpy(&sample, &value, sizeof sample);
      block->floats[i] = static_cast<float>(sample);
    } else {
      // 16-bit 0x1234 becomes 0x12340000. Unsigned bytes have their middle at 0x80, so flipping
      // the top bit turns 0x80000000 into 0, which is silence.
      auto top = static_cast<std::uint32_t>(value << (32 - width * 8));
      if (layout.unsignedBytes) top ^= 0x80000000u;
      block->ints[i] = static_cast<std::int32_t>(top);
    }
  }
}

// A last sample frame that the file cuts short is left out.
bool PcmDecoder::Read(Block* block) {
  // A read error is final: later calls give false too, and a caller must look at the problem to
  // tell it from the end of the sound.
  if (!problem.empty()) return false;
  const off_t frameBytes = static_cast<off_t>(layout.bytesPerSample) * layout.format.channels;
  // Rounds down to whole frames: 10002 bytes left at 4 bytes a frame give 2500. A dataStart past
  // dataEnd comes out as zero or less and ends the sound.
  const off_t frames = std::min<off_t>(kBlockFrames, (layout.dataEnd - at) / frameBytes);
  if (frames <= 0) return false;
  buffer.resize(static_cast<std::size_t>(frames * frameBytes));
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n =
        pread(fd, buffer.data() + got, buffer.size() - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = name + " cannot be read (" + std::strerror(errno) + ")";
      return false;
    }
    // The file can end sooner than the layout says if it shrank since; the whole frames already
    // read are still given.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const int whole = static_cast<int>(static_cast<off_t>(got) / frameBytes);
  if (whole == 0) return false;
  // Moves on by whole frames only, so the next read starts on a frame boundary even after a short
  // one.
  at += whole * frameBytes;
  Convert(buffer.data(), whole, block);
  return true;
}

}  // namespace zopra::source
