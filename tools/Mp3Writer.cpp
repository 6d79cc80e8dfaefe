#include "tools/Mp3Writer.h"

#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/Adapter.h"
#include "tools/Progress.h"

namespace zopra::encoder {
namespace {

using namespace zopra::adapter;
using zopra::source::Block;
using zopra::source::ReadAhead;

// The file being written and what to say when it cannot be.
struct Output {
  int fd;
  std::string output;

  void Write(const unsigned char* data, size_t size) const {
    while (size > 0) {
      const ssize_t n = write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) WriteFailed(n < 0 ? errno : EIO);
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  void Write(const std::string& bytes) const {
    Write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  void WriteAt(const unsigned char* data, size_t size, off_t at) const {
    while (size > 0) {
      const ssize_t n = pwrite(fd, data, size, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) WriteFailed(n < 0 ? errno : EIO);
      data += n;
      size -= static_cast<size_t>(n);
      at += n;
    }
  }
  [[noreturn]] void WriteFailed(int error) const {
    Fail("cannot write the MP3 beside " + Quoted(output) + " (" + std::strerror(error) + ")");
  }
};

// lame set up as the lame program sets itself up for these switches, but
// for its ReplayGain analysis: a tenth of the encoder's time, for one field
// of the info frame that few players read.
lame_t NewLame(const ReadAhead& source, const Settings& settings) {
  lame_t lame = lame_init();
  if (lame == nullptr) Fail("cannot start the MP3 encoder (out of memory)");
  lame_set_num_channels(lame, source.BlockChannels());
  lame_set_in_samplerate(lame, source.format().sampleRate);
  if (source.format().frames > 0) {
    lame_set_num_samples(lame, static_cast<unsigned long>(source.format().frames));
  }
  lame_set_out_samplerate(lame, settings.mp3Rate);
  lame_set_findReplayGain(lame, 0);
  lame_set_write_id3tag_automatic(lame, 0);
  if (settings.vbrQuality >= 0) {
    lame_set_VBR(lame, vbr_default);
    lame_set_VBR_quality(lame, static_cast<float>(settings.vbrQuality));
  } else if (settings.bitRate > 0) {
    lame_set_brate(lame, settings.bitRate);
  }
  if (settings.mono) lame_set_mode(lame, MONO);
  if (settings.highQuality) lame_set_quality(lame, 2);
  if (settings.crc) lame_set_error_protection(lame, 1);
  if (lame_init_params(lame) < 0) Fail("the MP3 encoder refuses these settings");
  return lame;
}

// Encodes BLOCK into BUFFER; gives the bytes it made.
int EncodeBlock(lame_t lame, Block& block, int channels, float floatScale,
                std::vector<unsigned char>& buffer) {
  buffer.resize(static_cast<size_t>(block.frames) * 5 / 4 + 7200);
  const int size = static_cast<int>(buffer.size());
  if (block.floating && floatScale > 0) {
    block.ints.resize(block.floats.size());
    for (size_t i = 0; i < block.floats.size(); ++i) {
      block.ints[i] = static_cast<std::int32_t>(std::lrintf(block.floats[i] * floatScale));
    }
    block.floating = false;
  }
  // The interleaved calls take two channels; one goes in as its left.
  if (block.floating) {
    const float* samples = block.floats.data();
    return channels == 2 ? lame_encode_buffer_interleaved_ieee_float(lame, samples, block.frames,
                                                                     buffer.data(), size)
                         : lame_encode_buffer_ieee_float(lame, samples, samples, block.frames,
                                                         buffer.data(), size);
  }
  int* samples = block.ints.data();
  return channels == 2
             ? lame_encode_buffer_interleaved_int(lame, samples, block.frames, buffer.data(), size)
             : lame_encode_buffer_int(lame, samples, samples, block.frames, buffer.data(), size);
}

}  // namespace

// The lame program read these files through libsndfile, which scales them
// in single precision by 2^31 over their peak as it measures it, a peak
// 32768/32767 of the largest magnitude.
float PeakScale(double peak) {
  if (peak <= 0) return 0.0f;
  return 2147483648.0f / static_cast<float>(peak * 32768.0 / 32767.0);
}

std::string EncoderText() {
  return std::string("LAME ") + get_lame_os_bitness() + " version " + get_lame_version() + " (" +
         get_lame_url() + ")";
}

void Encode(ReadAhead& source, const Settings& settings, int out, const std::string& tagV2,
            const std::string& tagV1, const std::string& name, const std::string& output) {
  const Output file{out, output};
  lame_t lame = NewLame(source, settings);
  file.Write(tagV2);
  std::vector<unsigned char> buffer;
  std::int64_t frames = 0;
  ProgressReport progress;
  const std::int64_t rate = std::max<std::int64_t>(source.format().sampleRate, 1);
  const std::int64_t totalMs = std::max<std::int64_t>(source.format().frames, 0) * 1000 / rate;
  while (Block* block = source.Next()) {
    CheckSignal();
    if (totalMs > 0) progress.Tell(std::min(frames * 1000 / rate, totalMs), totalMs);
    const int made = EncodeBlock(lame, *block, source.BlockChannels(), settings.floatScale, buffer);
    if (made < 0)
      Fail("the MP3 encoder failed on " + Quoted(name) + " (" + std::to_string(made) + ")");
    file.Write(buffer.data(), static_cast<size_t>(made));
    frames += block->frames;
  }
  CheckSignal();
  if (!source.Problem().empty()) Fail(source.Problem());
  if (frames == 0) Fail(Quoted(name) + " holds no sound");
  progress.Tell(frames * 1000 / rate, frames * 1000 / rate, true);
  buffer.resize(7200);
  const int flushed = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
  if (flushed < 0)
    Fail("the MP3 encoder failed on " + Quoted(name) + " (" + std::to_string(flushed) + ")");
  file.Write(buffer.data(), static_cast<size_t>(flushed));
  file.Write(tagV1);
  // The info frame tells players the length, and lets them seek a VBR file.
  buffer.resize(2880);
  const size_t info = lame_get_lametag_frame(lame, buffer.data(), buffer.size());
  if (info > 0 && info <= buffer.size())
    file.WriteAt(buffer.data(), info, static_cast<off_t>(tagV2.size()));
  lame_close(lame);
}

}  // namespace zopra::encoder
