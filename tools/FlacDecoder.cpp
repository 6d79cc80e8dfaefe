/*
 * Decodes a FLAC stream through libFLAC's callbacks and hands it out as blocks of interleaved
 * 32-bit samples. The constructor runs the metadata pass, in which Note gathers the format,
 * comments and cover that Tags later draws on. Each Read then steps libFLAC until Take has filled
 * the caller's block, with Feed supplying the bytes and Damaged hearing of errors. The callbacks
 * leave a failure in problem, where the first one stands and ends further reading.
 */
#include "tools/FlacDecoder.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/Source.h"
#include "tools/SourceTags.h"

namespace zopra::source {
namespace {

constexpr unsigned kFrontCover = 3;

// The client pointer is the decoder object itself, which the constructor passes to libFLAC as
// this.
FlacDecoder& Of(void* client) { return *static_cast<FlacDecoder*>(client); }

FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                           size_t* bytes, void* client) {
  return Of(client).Feed(buffer, bytes);
}
FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const channels[], void* client) {
  return Of(client).Take(frame, channels);
}
void MetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                      void* client) {
  Of(client).Note(metadata);
}
void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                   void* client) {
  Of(client).Damaged(status);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A Vorbis comment's name as FFmpeg's FLAC reader names it, so that a FLAC
// file read here carries what it would carry through the module.
std::string CommentName(std::string_view name) {
  std::string lower = Lower(name);
  if (lower == "albumartist") return "album_artist";
  if (lower == "tracknumber") return "track";
  if (lower == "discnumber") return "disc";
  return lower;
}

std::string DamageText(FLAC__StreamDecoderErrorStatus status) {
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
      return "bytes that are no part of its sound";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
      return "a damaged frame header";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
      return "a frame fails its checksum";
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
      return "a frame of a kind libFLAC does not know";
    default:
      return "damaged metadata";
  }
}

}  // namespace

FlacDecoder::FlacDecoder(int fd, std::string quoted) : fd(fd), name(std::move(quoted)) {
  format.kind = "flac";
  decoder = FLAC__stream_decoder_new();
  if (decoder == nullptr) {
    // The destructor still closes fd after this, and skips the delete because decoder is null.
    Fail("cannot be read (out of memory)");
    return;
  }
  // Every frame's checksum is checked as it is read; the whole sound's MD5
  // sum, which FFmpeg does not check either, would cost a pass over it.
  FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  // By default libFLAC reports only the stream information; other blocks must be asked for before
  // the stream is initialised.
  FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_PICTURE);
  // The null callbacks are seek, tell, length and end of file, as the stream is read forwards
  // only.
  if (FLAC__stream_decoder_init_stream(decoder, ReadCallback, nullptr, nullptr, nullptr, nullptr,
                                       WriteCallback, MetadataCallback, ErrorCallback,
                                       this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    Fail("cannot be read (out of memory)");
    return;
  }
  // A problem that a callback has already noted is more exact than this one, so it is kept.
  if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder) && problem.empty()) {
    problem = "cannot read " + name + " as a sound file (its FLAC metadata is cut short)";
  }
  if (!problem.empty()) return;
  if (format.channels <= 0 || format.sampleRate <= 0) {
    problem = "cannot read " + name + " as a sound file (it has no FLAC stream information)";
  }
}

FlacDecoder::~FlacDecoder() {
  if (decoder != nullptr) FLAC__stream_decoder_delete(decoder);
  close(fd);
}

bool FlacDecoder::Fail(std::string text) {
  // Later problems are dropped, so the message names the first. The result is false so that a
  // caller can return it directly.
  if (problem.empty()) problem = name + " " + std::move(text);
  return false;
}

// On entry *bytes is the room in buffer, on return the count put there. Reading goes on from the
// descriptor's current offset, so nothing else may move it while the decoder is in use.
FLAC__StreamDecoderReadStatus FlacDecoder::Feed(FLAC__byte* buffer, size_t* bytes) {
  for (;;) {
    const ssize_t n = read(fd, buffer, *bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(std::string("cannot be read (") + std::strerror(errno) + ")");
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = static_cast<size_t>(n);
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
}

void FlacDecoder::Note(const FLAC__StreamMetadata* metadata) {
  switch (metadata->type) {
    case FLAC__METADATA_TYPE_STREAMINFO: {
      const auto& info = metadata->data.stream_info;
      format.channels = static_cast<int>(info.channels);
      format.sampleRate = static_cast<int>(info.sample_rate);
      bits = static_cast<int>(info.bits_per_sample);
      // In FLAC a total of zero means that the length is unknown, so frames is then left as it
      // was.
      if (info.total_samples > 0) format.frames = static_cast<std::int64_t>(info.total_samples);
      handOver = format.channels > 2;
      break;
    }
    case FLAC__METADATA_TYPE_VORBIS_COMMENT: {
      const auto& block = metadata->data.vorbis_comment;
      for (FLAC__uint32 i = 0; i < block.num_comments; ++i) {
        const std::string_view entry(reinterpret_cast<const char*>(block.comments[i].entry),
                                     block.comments[i].length);
        const size_t equals = entry.find('=');
        // An entry without '=' or with no name before it cannot be looked up later.
        if (equals == std::string_view::npos || equals == 0) continue;
        const std::string key = CommentName(entry.substr(0, equals));
        const std::string_view value = entry.substr(equals + 1);
        auto same = comments.begin();
        while (same != comments.end() && same->first != key) ++same;
        if (same == comments.end()) {
          comments.emplace_back(key, value);
        } else {
          // ARTIST=A followed by artist=B gives a single entry, artist with the value A;B.
          same->second.append(";").append(value);
        }
      }
      break;
    }
    case FLAC__METADATA_TYPE_PICTURE: {
      const auto& picture = metadata->data.picture;
      const bool front = picture.type == kFrontCover;
      // A front cover replaces a picture of another type kept earlier, but nothing replaces a
      // front cover.
      if (frontCover || (!front && !cover.empty())) break;
      std::string bytes(reinterpret_cast<const char*>(picture.data), picture.data_length);
      // A picture of no recognised kind is passed over before frontCover is set, so a later one
      // can still be taken.
      if (PictureKind(bytes).empty()) break;
      cover = std::move(bytes);
      frontCover = front;
      break;
    }
    default:
      break;
  }
}

void FlacDecoder::Damaged(FLAC__StreamDecoderErrorStatus status) {
  // Bytes after every frame the stream information counts, such as an
  // ID3v1 tag that a tagger appended, are no damage to the sound.
  if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC && format.frames > 0 &&
      decodedFrames >= format.frames) {
    // Read takes this as the end of the sound. With 1000 frames declared, lost sync after all 1000
    // ends it quietly, while after 999 it is a failure.
    ended = true;
    return;
  }
  Fail("cannot be decoded (" + DamageText(status) + ")");
}

FLAC__StreamDecoderWriteStatus FlacDecoder::Take(const FLAC__Frame* frame,
                                                 const FLAC__int32* const channels[]) {
  const int count = static_cast<int>(frame->header.channels);
  const int frameBits = static_cast<int>(frame->header.bits_per_sample);
  // The format was fixed by the stream information, so a frame that differs from it cannot be
  // delivered.
  if (count != format.channels) {
    Fail("changes its number of channels part way");
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // The range also keeps the shift below between 0 and 31.
  if (frameBits != bits || bits < 1 || bits > 32) {
    Fail("changes its sample size part way");
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const int frames = static_cast<int>(frame->header.blocksize);
  // A 16-bit source shifts by 16: the sample 1 becomes 65536, and -32768 becomes the lowest 32-bit
  // value.
  const int shift = 32 - bits;
  Block& block = *filling;
  block.floating = false;
  block.frames = frames;
  block.ints.resize(static_cast<size_t>(frames) * static_cast<size_t>(count));
  std::int32_t* out = block.ints.data();
  // The source's bits at the top of 32, as every reader gives them.
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < count; ++c) {
      *out++ = static_cast<std::int32_t>(static_cast<std::uint32_t>(channels[c][i]) << shift);
    }
  }
  decodedFrames += frames;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

bool FlacDecoder::CheckCount() {
  // With a negative count there is nothing to compare. The result is false on every path; a
  // shortfall shows in problem.
  if (format.frames < 0 || decodedFrames >= format.frames) return false;
  return Fail("is cut short: it holds " + std::to_string(decodedFrames) + " of the " +
              std::to_string(format.frames) + " sample frames its header declares");
}

// False means the end or a failure alike, and problem tells them apart. After either, further
// calls return false without stepping libFLAC again.
bool FlacDecoder::Read(Block* block) {
  if (!problem.empty() || ended) return false;
  // Take writes through this pointer while libFLAC runs, so it must be set before the first step.
  filling = block;
  block->frames = 0;
  // A step can finish without a frame, so it is repeated until Take has set a count.
  while (block->frames == 0) {
    const bool went = FLAC__stream_decoder_process_single(decoder);
    // Tested before the frame count, so that a block filled in the same step as an error is not
    // handed out.
    if (!problem.empty()) return false;
    if (block->frames > 0) break;
    if (ended || FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) {
      ended = true;
      // Notes a problem if fewer frames came than were declared, so that a truncated file does not
      // pass for a complete one.
      CheckCount();
      return false;
    }
    if (!went) return Fail("cannot be decoded (libFLAC stopped)");
  }
  return true;
}

zopra::id3::CarriedTags FlacDecoder::Tags() const {
  // Names are tried in the order given, and a value that is blank once trimmed counts as absent,
  // so the search goes on. The names must have the form that CommentName gives, such as
  // album_artist.
  zopra::id3::CarriedTags tags = NamedTags([this](std::initializer_list<const char*> names) {
    for (const char* wanted : names) {
      for (const auto& [key, value] : comments) {
        if (key != wanted) continue;
        std::string trimmed = Trimmed(value);
        if (!trimmed.empty()) return trimmed;
      }
    }
    return std::string();
  });
  if (!cover.empty()) {
    tags.cover = cover;
    // Note keeps only pictures that PictureKind recognises, so a cover never goes out without its
    // type.
    tags.coverMime = PictureKind(cover);
  }
  return tags;
}

}  // namespace zopra::source
