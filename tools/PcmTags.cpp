// The tags of plain WAV and AIFF files, given as the FFmpeg module gives
// them: a WAV file's LIST/INFO (or bext) text hides its ID3v2 tag's, an AIFF
// file's ID3 chunk overrides its NAME chunk but not its ANNO chunk, and an ID3v2 tag's front cover
// is carried either way.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "id3/FrameValues.h"
#include "id3/ID3v2.h"
#include "platform/Text.h"
#include "tools/Bytes.h"
#include "tools/PcmDecoder.h"
#include "tools/SourceTags.h"

namespace zopra::source {
namespace {

namespace v2 = zopra::id3::v2;
using zopra::id3::CarriedTags;

// Larger chunks are not tags worth the memory.
constexpr std::uint32_t kLargestTagChunk = 16u << 20;

std::string Chunk(int fd, const TagChunk& chunk) {
  return zopra::adapter::bytes::ReadString(fd, std::min(chunk.size, kLargestTagChunk), chunk.at);
}

// Text as a RIFF or AIFF chunk holds it, up to its first zero byte: UTF-8
// where it is that, else Windows-1252.
std::string ChunkText(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  const std::string utf8 = platform::text::ValidUtf8(bytes);
  return utf8 == bytes ? utf8 : platform::text::FromCp1252(bytes);
}

// The fields of the INFO list BODY that a carried tag has; the last of a
// field's items wins. Gives whether the list had any items at all.
bool ReadInfo(std::string_view body, CarriedTags* tags) {
  const std::pair<const char*, std::string CarriedTags::*> fields[] = {
      {"INAM", &CarriedTags::title}, {"IART", &CarriedTags::artist},
      {"IPRD", &CarriedTags::album}, {"ICRD", &CarriedTags::date},
      {"IGNR", &CarriedTags::genre}, {"ICMT", &CarriedTags::comment},
      {"ITRK", &CarriedTags::track}, {"IPRT", &CarriedTags::track},
  };
  bool any = false;
  for (std::size_t at = 4; at + 8 <= body.size();) {
    const auto* head = reinterpret_cast<const unsigned char*>(body.data() + at);
    const std::uint32_t size = head[4] | head[5] << 8 | head[6] << 16 | head[7] << 24;
    if (size > body.size() - at - 8) break;
    const std::string_view id = body.substr(at, 4);
    const std::string_view value = body.substr(at + 8, size);
    at += 8 + size + (size & 1);
    if (id == std::string_view("\0\0\0\0", 4)) continue;
    any = true;
    for (const auto& [key, field] : fields) {
      if (id == key) tags->*field = ChunkText(value);
    }
  }
  return any;
}

// A 2.3 tag's year, with the day and month of TDAT and the time of TIME
// where they are whole.
std::string Date(const std::vector<v2::Frame>& frames) {
  std::string date = v2::TextOf(frames, "TDRC");
  if (date.empty()) date = v2::TextOf(frames, "TDRL");
  if (!date.empty()) return date;
  const auto digits = [](const std::string& text, std::size_t count) {
    return text.size() == count &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  date = v2::TextOf(frames, "TYER");
  const std::string day = v2::TextOf(frames, "TDAT"), time = v2::TextOf(frames, "TIME");
  if (!digits(date, 4) || !digits(day, 4)) return date;
  date += "-" + day.substr(2, 2) + "-" + day.substr(0, 2);
  if (digits(time, 4)) date += " " + time.substr(0, 2) + ":" + time.substr(2, 2);
  return date;
}

// The text fields of FRAMES into TAGS: where those are empty, or where
// OVERWRITE says, but for the comment.
void FillFromId3(const std::vector<v2::Frame>& frames, bool overwrite, CarriedTags* tags) {
  const auto fill = [overwrite](std::string& field, std::string value) {
    if (Trimmed(field).empty() || (overwrite && !value.empty())) field = std::move(value);
  };
  const auto user = [&frames](std::string_view a, std::string_view b) {
    std::string value = v2::UserTextOf(frames, a);
    return value.empty() && !b.empty() ? v2::UserTextOf(frames, b) : value;
  };
  fill(tags->title, v2::TextOf(frames, "TIT2"));
  fill(tags->artist, v2::TextOf(frames, "TPE1"));
  fill(tags->album, v2::TextOf(frames, "TALB"));
  fill(tags->date, Date(frames));
  fill(tags->genre, v2::GenreOf(frames));
  if (Trimmed(tags->comment).empty()) tags->comment = v2::CommentOf(frames);
  fill(tags->albumArtist, v2::TextOf(frames, "TPE2"));
  fill(tags->albumArtist, user("albumartist", "album artist"));
  fill(tags->composer, v2::TextOf(frames, "TCOM"));
  fill(tags->track, v2::TextOf(frames, "TRCK"));
  fill(tags->disc, v2::TextOf(frames, "TPOS"));
  fill(tags->trackTotal, user("tracktotal", "totaltracks"));
  fill(tags->discTotal, user("disctotal", "totaldiscs"));
}

// A picture frame's bytes and type, when it names a picture kind FFmpeg
// takes: after the encoding come the MIME type, the type byte, the
// description in the frame's encoding, and the picture.
bool Picture(const v2::Frame& frame, std::string* bytes, bool* front) {
  if (frame.id != "APIC" || frame.flags & (v2::kCompressed | v2::kEncrypted)) return false;
  std::string_view data = frame.data;
  data.remove_prefix(std::min<std::size_t>(
      data.size(), (frame.flags & v2::kGrouped ? 1 : 0) + (frame.flags & v2::kDataLength ? 4 : 0)));
  if (data.size() < 2) return false;
  const bool wide = data[0] == 1 || data[0] == 2;
  const std::size_t mimeEnd = data.find('\0', 1);
  if (mimeEnd == std::string_view::npos || mimeEnd + 1 >= data.size()) return false;
  const std::string_view mime = data.substr(1, mimeEnd - 1);
  if (mime != "image/jpeg" && mime != "image/jpg" && mime != "image/png") return false;
  *front = data[mimeEnd + 1] == 3;
  std::size_t at = mimeEnd + 2;
  if (wide) {
    while (at + 1 < data.size() && (data[at] != '\0' || data[at + 1] != '\0')) at += 2;
    at += 2;
  } else {
    const std::size_t end = data.find('\0', at);
    at = end == std::string_view::npos ? data.size() : end + 1;
  }
  if (at >= data.size()) return false;
  *bytes = std::string(data.substr(at));
  return true;
}

// The front cover, else the first picture, of a kind an MP3's tag may name.
void ReadCover(const std::vector<v2::Frame>& frames, CarriedTags* tags) {
  for (const v2::Frame& frame : frames) {
    std::string bytes;
    bool front = false;
    if (!Picture(frame, &bytes, &front)) continue;
    const std::string mime = PictureKind(bytes);
    if (mime.empty()) continue;
    if (front || tags->cover.empty()) {
      tags->coverMime = mime;
      tags->cover = std::move(bytes);
    }
    if (front) return;
  }
}

std::optional<std::vector<v2::Frame>> Id3Frames(const std::string& chunk) {
  auto tag = v2::ReadTag(chunk);
  if (!tag) return std::nullopt;
  return v2::ReadableFrames(*tag);
}

// The counts of "n/N" fields, and every field without its blanks.
void Tidy(CarriedTags* tags) {
  for (std::string* field : {&tags->title, &tags->artist, &tags->album, &tags->date, &tags->genre,
                             &tags->comment, &tags->albumArtist, &tags->composer}) {
    *field = Trimmed(*field);
  }
  tags->trackTotal = Digits(tags->trackTotal);
  tags->discTotal = Digits(tags->discTotal);
  const std::string track = Trimmed(tags->track), disc = Trimmed(tags->disc);
  SplitCount(track, &tags->track, &tags->trackTotal);
  SplitCount(disc, &tags->disc, &tags->discTotal);
}

}  // namespace

CarriedTags ReadPcmTags(int fd, const PcmLayout& layout) {
  CarriedTags tags;
  const bool wav = layout.format.kind == "wav";
  bool hidden = false;
  std::vector<v2::Frame> id3;
  for (const TagChunk& chunk : layout.tags) {
    const std::string body = Chunk(fd, chunk);
    if (chunk.id == "LIST" && body.starts_with("INFO")) {
      hidden = ReadInfo(body, &tags) || hidden;
    } else if (chunk.id == "bext" && body.size() >= 256) {
      hidden = true;
      if (tags.comment.empty()) tags.comment = ChunkText(std::string_view(body).substr(0, 256));
    } else if (chunk.id == "NAME") {
      tags.title = ChunkText(body);
    } else if (chunk.id == "ANNO") {
      tags.comment = ChunkText(body);
    } else if (chunk.id == "ID3 " || chunk.id == "id3 ") {
      const auto frames = Id3Frames(body);
      if (!frames) continue;
      if (!wav) FillFromId3(*frames, true, &tags);
      id3.insert(id3.end(), frames->begin(), frames->end());
    }
  }
  if (wav && !hidden) FillFromId3(id3, false, &tags);
  ReadCover(id3, &tags);
  Tidy(&tags);
  return tags;
}

}  // namespace zopra::source
