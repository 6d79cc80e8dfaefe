#include "tools/ffmpeg/FfmpegDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/opt.h>
}

namespace zopra::source {

struct Container {
  const char* demuxer = nullptr;
  const char* kind = nullptr;
};

namespace {

constexpr int kIoBufferSize = 64 * 1024;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

int ReadFd(void* opaque, std::uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  for (;;) {
    const ssize_t n = read(fd, buffer, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
  }
}

std::int64_t SeekFd(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat info;
    return fstat(fd, &info) == 0 ? info.st_size : AVERROR(errno);
  }
  const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// The container that HEAD, the first bytes of a file, begins, as FFmpeg's
// demuxer is named, and our name for it; an ID3v2 tag before a FLAC stream
// is skipped, as FFmpeg skips it.
Container Recognise(std::string_view head) {
  if (head.size() >= 10 && head.starts_with("ID3")) {
    const auto byte = [&head](size_t at) { return static_cast<unsigned char>(head[at]) & 0x7f; };
    const size_t tag = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9));
    if (head.size() >= tag + 4 && head.substr(tag, 4) == "fLaC") return {"flac", "flac"};
    return {};
  }
  const auto at = [&head](size_t offset, std::string_view what) {
    return head.size() >= offset + what.size() && head.substr(offset, what.size()) == what;
  };
  if (at(0, "RIFF") && at(8, "WAVE")) return {"wav", "wav"};
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return {"aiff", "aiff"};
  if (at(0, "fLaC")) return {"flac", "flac"};
  if (at(0, "OggS")) return {"ogg", "ogg"};
  if (at(4, "ftyp")) return {"mov", "m4a"};
  if (at(0, "wvpk")) return {"wv", "wv"};
  return {};
}

// The kind of file HEAD begins as FFmpeg would guess it, for the message
// that turns it away; "" when it has no good guess.
std::string Guess(const std::string& head) {
  std::string padded = head;
  padded.append(AVPROBE_PADDING_SIZE, '\0');
  AVProbeData probe{};
  probe.buf = reinterpret_cast<unsigned char*>(padded.data());
  probe.buf_size = static_cast<int>(head.size());
  probe.filename = "";
  int score = 0;
  const AVInputFormat* guessed = av_probe_input_format3(&probe, 1, &score);
  if (guessed == nullptr || score <= AVPROBE_SCORE_EXTENSION) return {};
  const std::string name = guessed->name;
  return name.substr(0, name.find(','));
}

// Whether the decoder of ID is one the adapter takes: the plain and ADPCM
// samples of WAV and AIFF and the codecs of the other kinds.
bool Decodable(AVCodecID id) {
  if (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_AMR_NB) return true;
  switch (id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_WAVPACK:
      return true;
    default:
      return false;
  }
}

bool FloatPcm(AVCodecID id) {
  return id == AV_CODEC_ID_PCM_F32LE || id == AV_CODEC_ID_PCM_F32BE ||
         id == AV_CODEC_ID_PCM_F64LE || id == AV_CODEC_ID_PCM_F64BE;
}

bool FloatSamples(int format) {
  const auto sampleFormat = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format));
  return sampleFormat == AV_SAMPLE_FMT_FLT || sampleFormat == AV_SAMPLE_FMT_DBL;
}

// Sample I of channel C of FRAME, as 32-bit integer or as float.
std::int32_t IntSample(const AVFrame* frame, int c, int i) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  const int channels = frame->ch_layout.nb_channels;
  const std::uint8_t* data = frame->extended_data[planar ? c : 0];
  const int at = planar ? i : i * channels + c;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      return static_cast<std::int32_t>((static_cast<std::uint32_t>(data[at]) ^ 0x80u) << 24);
    case AV_SAMPLE_FMT_S16:
      return static_cast<std::int32_t>(
          static_cast<std::uint32_t>(reinterpret_cast<const std::int16_t*>(data)[at]) << 16);
    default:
      return reinterpret_cast<const std::int32_t*>(data)[at];
  }
}
float FloatSample(const AVFrame* frame, int c, int i) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  const std::uint8_t* data = frame->extended_data[planar ? c : 0];
  const int at = planar ? i : i * frame->ch_layout.nb_channels + c;
  if (av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_DBL) {
    return static_cast<float>(reinterpret_cast<const double*>(data)[at]);
  }
  return reinterpret_cast<const float*>(data)[at];
}

}  // namespace

FfmpegDecoder::~FfmpegDecoder() {
  swr_free(&resampler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&demuxer);
  if (io != nullptr) av_freep(&io->buffer);
  avio_context_free(&io);
  if (fd >= 0) close(fd);
}

bool FfmpegDecoder::Fail(std::string text) {
  problem = name + " " + std::move(text);
  return false;
}

bool FfmpegDecoder::Unreadable(const std::string& reason) {
  problem = "cannot read " + name + " as a sound file (" + reason + ")";
  return false;
}

// O_NONBLOCK: a FIFO in the file's place must not hold the run up.
bool FfmpegDecoder::OpenFile(const std::string& path, std::string* head) {
  fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0)
    return Fail(std::string("cannot be read (") + std::strerror(errno) + ")");
  if (!S_ISREG(info.st_mode)) return Fail("is not a regular file");
  if (info.st_size == 0) return Fail("is empty");
  head->resize(4096);
  size_t got = 0;
  while (got < head->size()) {
    const ssize_t n = pread(fd, head->data() + got, head->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head->resize(got);
  return true;
}

// The demuxer may open nothing but the file it is given, and only the one
// its first bytes name.
bool FfmpegDecoder::OpenContainer(const Container& container) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  io =
      buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, &fd, ReadFd, nullptr, SeekFd) : nullptr;
  demuxer = avformat_alloc_context();
  if (io == nullptr || demuxer == nullptr) return Fail("cannot be read (out of memory)");
  demuxer->pb = io;
  demuxer->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  const int opened =
      avformat_open_input(&demuxer, nullptr, av_find_input_format(container.demuxer), &options);
  av_dict_free(&options);
  if (opened < 0) return Unreadable(AvError(opened));
  // Some demuxers (FLAC's) leave the channels and the rate to a look at the
  // stream itself.
  int best = av_find_best_stream(demuxer, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (best < 0) {
    const int found = avformat_find_stream_info(demuxer, nullptr);
    if (found < 0) return Unreadable(AvError(found));
    best = av_find_best_stream(demuxer, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  }
  if (best < 0) return Fail("holds no sound: it has no audio stream");
  stream = demuxer->streams[best];
  return true;
}

// Errors are errors: a lossless source that fails a checksum or a lossy one
// with a damaged frame stops the encode rather than giving a damaged MP3.
bool FfmpegDecoder::OpenCodec() {
  const AVCodecParameters* parameters = stream->codecpar;
  const AVCodec* found =
      Decodable(parameters->codec_id) ? avcodec_find_decoder(parameters->codec_id) : nullptr;
  if (found == nullptr) {
    return Fail("holds sound of a kind l3enc does not decode (" +
                std::string(avcodec_get_name(parameters->codec_id)) + ")");
  }
  codec = avcodec_alloc_context3(found);
  packet = av_packet_alloc();
  frame = av_frame_alloc();
  if (codec == nullptr || packet == nullptr || frame == nullptr)
    return Fail("cannot be decoded (out of memory)");
  avcodec_parameters_to_context(codec, parameters);
  codec->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_EXPLODE;
  codec->thread_count = 1;
  const int opened = avcodec_open2(codec, found, nullptr);
  if (opened < 0) return Fail("cannot be decoded (" + AvError(opened) + ")");
  return true;
}

void FfmpegDecoder::Describe(const Container& container) {
  format.kind = container.kind;
  format.channels = codec->ch_layout.nb_channels;
  format.sampleRate = codec->sample_rate;
  format.floating = FloatSamples(codec->sample_fmt);
  format.floatPcm = FloatPcm(codec->codec_id);
  if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
    format.frames =
        av_rescale_q(stream->duration, stream->time_base, AVRational{1, format.sampleRate});
  }
  // Only an index or a stream header counts frames; a WAV or AIFF file's
  // data size may be a recorder's guess, and sound cut short there is taken.
  const std::string_view kind = container.kind;
  indexed = kind != "wav" && kind != "aiff";
  exactCount = kind == "flac" || kind == "wv";
}

bool FfmpegDecoder::Open(const std::string& path, const std::string& quoted) {
  name = quoted;
  std::string head;
  if (!OpenFile(path, &head)) return false;
  const Container container = Recognise(head);
  if (container.demuxer == nullptr) {
    const std::string guess = Guess(head);
    if (guess.empty()) return Unreadable("corrupt, or not of a kind l3enc encodes?");
    return Fail("is a '" + guess +
                "' file; l3enc encodes WAV, AIFF, FLAC, Ogg, Opus, M4A and WavPack files");
  }
  if (!OpenContainer(container) || !OpenCodec()) return false;
  Describe(container);
  if (format.channels <= 0) return Fail("has no channels");
  if (format.sampleRate <= 0) return Fail("has no sample rate");
  return true;
}

// More than two channels go through libswresample's standard matrix, into
// floats.
bool FfmpegDecoder::MixDown(Block* block) {
  if (resampler == nullptr) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout in{};
    if (av_channel_layout_copy(&in, &frame->ch_layout) < 0 || in.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_uninit(&in);
      av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    }
    const int made = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                         &in, static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (made < 0 || swr_init(resampler) < 0) return Fail("cannot be mixed down to stereo");
  }
  block->floating = true;
  block->floats.resize(static_cast<size_t>(frame->nb_samples) * 2);
  auto* out = reinterpret_cast<std::uint8_t*>(block->floats.data());
  const int converted =
      swr_convert(resampler, &out, frame->nb_samples,
                  const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  if (converted < 0) return Fail("cannot be mixed down to stereo");
  block->frames = converted;
  block->floats.resize(static_cast<size_t>(converted) * 2);
  return true;
}

bool FfmpegDecoder::Convert(Block* block) {
  const int channels = frame->ch_layout.nb_channels;
  if (channels != format.channels) return Fail("changes its number of channels part way");
  if (channels > 2) return MixDown(block);
  const size_t samples = static_cast<size_t>(frame->nb_samples) * static_cast<size_t>(channels);
  block->frames = frame->nb_samples;
  block->floating = FloatSamples(frame->format);
  if (block->floating) {
    block->floats.resize(samples);
    for (int i = 0; i < frame->nb_samples; ++i) {
      for (int c = 0; c < channels; ++c)
        block->floats[static_cast<size_t>(i * channels + c)] = FloatSample(frame, c, i);
    }
  } else {
    block->ints.resize(samples);
    for (int i = 0; i < frame->nb_samples; ++i) {
      for (int c = 0; c < channels; ++c)
        block->ints[static_cast<size_t>(i * channels + c)] = IntSample(frame, c, i);
    }
  }
  return true;
}

// Feeds the decoder the next packet of the sound; false at the end of the
// file (then the decoder is drained) or on an error.
bool FfmpegDecoder::FeedPacket() {
  for (;;) {
    const int got = av_read_frame(demuxer, packet);
    if (got == AVERROR_EOF) {
      avcodec_send_packet(codec, nullptr);
      drained = true;
      return true;
    }
    if (got < 0) return Fail("cannot be read (" + AvError(got) + ")");
    const bool ours = packet->stream_index == stream->index;
    // A WAV or AIFF file's sound may end part way; an indexed file's may not.
    const bool corrupt = indexed && (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    const int sent = ours && !corrupt ? avcodec_send_packet(codec, packet) : 0;
    av_packet_unref(packet);
    if (ours && corrupt)
      return Fail("is cut short or damaged: a packet of its sound is incomplete");
    if (sent < 0 && sent != AVERROR(EAGAIN))
      return Fail("cannot be decoded (" + AvError(sent) + ")");
    if (ours) return true;
  }
}

// A container that counts its frames and gives fewer is cut short; AAC's
// priming and padding make M4A counts a little higher than what decodes.
bool FfmpegDecoder::CheckCount() {
  if (format.frames < 0 || !indexed) return true;
  const std::int64_t slack = exactCount ? 0 : 4096;
  if (decodedFrames + slack >= format.frames) return true;
  return Fail("is cut short: it holds " + std::to_string(decodedFrames) + " of the " +
              std::to_string(format.frames) + " sample frames its header declares");
}

bool FfmpegDecoder::Read(Block* block) {
  if (!problem.empty()) return false;
  for (;;) {
    const int received = avcodec_receive_frame(codec, frame);
    if (received == 0) {
      const bool converted = Convert(block);
      decodedFrames += frame->nb_samples;
      av_frame_unref(frame);
      if (!converted) return false;
      if (block->frames > 0) return true;
      continue;
    }
    if (received == AVERROR_EOF) {
      CheckCount();
      return false;
    }
    if (received != AVERROR(EAGAIN)) return Fail("cannot be decoded (" + AvError(received) + ")");
    if (drained) {
      CheckCount();
      return false;
    }
    if (!FeedPacket()) return false;
  }
}

}  // namespace zopra::source

// The module's entry points.
extern "C" {

__attribute__((visibility("default"))) int zopra_sources_version() {
  return zopra::source::kModuleVersion;
}

__attribute__((visibility("default"))) zopra::source::Decoder* zopra_sources_open(
    const std::string& path, const std::string& name, std::string* problem) {
  av_log_set_level(AV_LOG_QUIET);
  auto decoder = std::make_unique<zopra::source::FfmpegDecoder>();
  if (!decoder->Open(path, name)) {
    *problem = decoder->problem;
    return nullptr;
  }
  return decoder.release();
}
}
