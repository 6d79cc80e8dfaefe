/*
 * Gathers the tags of an MP3 file and renders them as chunks. ReadMp3Tags reads the ID3v2 tag at
 * the start first, then lets an ID3v1 block at the end fill the fields still empty, so ID3v2 wins
 * where both have a value. It also keeps a whole ID3v2 tag as bytes, built from the ID3v1 block
 * where the file gave none. InfoChunk carries the text fields and Id3Chunk the kept bytes; each
 * gives an empty string when it has nothing to carry.
 */
#include "tools/Mp3Tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "id3/FrameValues.h"
#include "id3/ID3.h"
#include "id3/ID3v2.h"
#include "platform/Text.h"
#include "tools/Bytes.h"

namespace zopra::adapter {
namespace {

namespace v2 = id3::v2;
namespace bytes = adapter::bytes;
namespace text = platform::text;

std::size_t FileSize(int fd) {
  // Zero also stands for a failed fstat, and then no ID3v1 block is looked for.
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

std::string TrimmedEnd(std::string value) {
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// The header of kept tag bytes says where they end: a tag that ends before
// the size it claims (audio in its padding, a footer that is not there)
// loses the footer and claims what is kept.
std::string KeptBytes(std::string bytes, std::size_t length) {
  const std::size_t claimed = v2::TagLength(bytes).value_or(length);
  bytes.resize(length);
  if (length < claimed) {
    // Only version 2.4 has the footer flag, bit 0x10 of the flags byte.
    if (bytes[3] == 4) bytes[5] = static_cast<char>(bytes[5] & ~0x10);
    const auto size = static_cast<std::uint32_t>(length - v2::kHeaderLength);
    // ID3v2 sizes hold seven bits to a byte, highest first: 257 is 2 * 128 + 1 and is written 0,
    // 0, 2, 1.
    for (int i = 0; i < 4; ++i) bytes[6 + i] = static_cast<char>(size >> (7 * (3 - i)) & 0x7F);
  }
  return bytes;
}

void ReadId3v2(int fd, std::size_t fileSize, Mp3Tags& tags) {
  const std::string head = bytes::ReadString(fd, v2::kHeaderLength, 0);
  const auto length = v2::TagLength(head);
  // No header means no tag, which is not a problem to report.
  if (!length) return;
  if (*length > kLargestReadTag) {
    tags.problem = "it is larger than 16 MiB";
    return;
  }
  // The header's claim is capped by the file's size, so a false one cannot ask for more memory
  // than the file could fill.
  const std::string bytes = bytes::ReadString(fd, std::min(*length, fileSize), 0);
  auto old = v2::ReadTag(bytes);
  if (!old) {
    tags.problem = "it is cut short, malformed or of a version that is not read";
    return;
  }
  const std::vector<v2::Frame> frames = v2::ReadableFrames(*old);
  // Leaves id3v2 empty, so that ReadMp3Tags may still build a tag from an ID3v1 block.
  if (frames.empty()) return;
  tags.title = v2::TextOf(frames, "TIT2");
  tags.artist = v2::TextOf(frames, "TPE1");
  tags.album = v2::TextOf(frames, "TALB");
  tags.date = v2::TextOf(frames, "TDRC");
  // TDRC is the date of version 2.4, TYER the year of the versions 2.3 and before it.
  if (tags.date.empty()) tags.date = v2::TextOf(frames, "TYER");
  tags.genre = v2::GenreOf(frames);
  tags.comment = v2::CommentOf(frames);
  tags.track = v2::TextOf(frames, "TRCK");
  tags.id3v2 = KeptBytes(bytes, old->length);
}

// An ID3v1 field: Windows-1252 text up to its first zero byte, without the
// spaces that pad it.
std::string BlockText(std::string_view block, std::size_t at, std::size_t width) {
  std::string_view field = block.substr(at, width);
  // Without a zero byte find gives npos, and the field keeps its full width.
  field = field.substr(0, field.find('\0'));
  return TrimmedEnd(text::FromCp1252(field));
}

// An ID3v1 block, into BLOCK: fields it has that the ID3v2 tag lacks go to
// TAGS. False without one.
bool ReadId3v1(int fd, std::size_t fileSize, Mp3Tags& tags, id3::ID3Tag& block) {
  // Also keeps the subtraction below from wrapping round.
  if (fileSize < id3::kTagBlockLength) return false;
  const std::string bytes =
      bytes::ReadString(fd, id3::kTagBlockLength, static_cast<off_t>(fileSize - id3::kTagBlockLength));
  if (bytes.size() != id3::kTagBlockLength || !bytes.starts_with("TAG")) return false;
  block.Title = BlockText(bytes, 3, 30);
  block.Artist = BlockText(bytes, 33, 30);
  block.Album = BlockText(bytes, 63, 30);
  block.Year = BlockText(bytes, 93, 4);
  // Version 1.1 gives the comment's last byte to the track, after a zero.
  const auto trackByte = static_cast<unsigned char>(bytes[126]);
  // Bytes 125 and 126 holding 0 and 7 mean track 7 and a comment of 28 bytes; any other value at
  // 125 makes both part of a 30-byte comment.
  const bool hasTrack = bytes[125] == '\0' && trackByte != 0;
  block.Comment = BlockText(bytes, 97, hasTrack ? 28 : 30);
  const auto genreByte = static_cast<unsigned char>(bytes[127]);
  block.Genre = static_cast<std::int16_t>(genreByte);
  // A byte beyond the genre table means no genre, and GenreBlank then keeps it from being used as
  // an index below.
  block.GenreBlank = genreByte >= id3::kGenres.size();
  const auto fill = [](std::string& field, const std::string& value) {
    if (field.empty()) field = value;
  };
  fill(tags.title, block.Title);
  fill(tags.artist, block.Artist);
  fill(tags.album, block.Album);
  fill(tags.date, block.Year);
  fill(tags.genre, block.GenreBlank ? "" : std::string(id3::kGenres[genreByte]));
  fill(tags.comment, block.Comment);
  fill(tags.track, hasTrack ? std::to_string(trackByte) : "");
  return true;
}

// The ID3v2 tag of an MP3 that has only an ID3v1 block.
std::string TagFromBlock(const id3::ID3Tag& block, std::string_view track) {
  std::vector<v2::Frame> frames = v2::OwnFrames(block);
  // The leading byte 3 marks the frame's text as UTF-8.
  if (!track.empty()) frames.push_back({"TRCK", 0, "\3" + std::string(track)});
  return frames.empty() ? std::string() : v2::Render(frames, v2::RenderedLength(frames));
}

void PutLittleEndian(std::string& out, std::uint32_t value) {
  // Lowest byte first, as RIFF sizes are: 258 becomes 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
}

void PadToEven(std::string& chunk) {
  if (chunk.size() % 2 != 0) chunk += '\0';
}

}  // namespace

Mp3Tags ReadMp3Tags(int fd) {
  Mp3Tags tags;
  const std::size_t fileSize = FileSize(fd);
  ReadId3v2(fd, fileSize, tags);
  id3::ID3Tag block;
  const bool hadId3v2 = !tags.id3v2.empty();
  if (ReadId3v1(fd, fileSize, tags, block) && !hadId3v2) {
    // Without a kept ID3v2 tag no field was filled before the block was read, so tags.track is the
    // block's own.
    tags.id3v2 = TagFromBlock(block, tags.track);
  }
  return tags;
}

std::string InfoChunk(const Mp3Tags& tags) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"INAM", &tags.title}, {"IART", &tags.artist},  {"IPRD", &tags.album}, {"ICRD", &tags.date},
      {"IGNR", &tags.genre}, {"ICMT", &tags.comment}, {"ITRK", &tags.track},
  };
  std::string body = "INFO";
  for (const auto& [id, value] : fields) {
    if (value->empty()) continue;
    body += id;
    // The size counts the closing zero but not the padding: AB is written with size 3, then padded
    // to four bytes.
    PutLittleEndian(body, static_cast<std::uint32_t>(value->size() + 1));
    body += *value;
    body += '\0';
    PadToEven(body);
  }
  // Only the four letters of INFO are there, so no field had a value.
  if (body.size() == 4) return {};
  std::string chunk = "LIST";
  PutLittleEndian(chunk, static_cast<std::uint32_t>(body.size()));
  return chunk + body;
}

std::string Id3Chunk(const Mp3Tags& tags) {
  if (tags.id3v2.empty()) return {};
  std::string chunk = "ID3 ";
  PutBigEndian(chunk, static_cast<std::uint32_t>(tags.id3v2.size()));
  chunk += tags.id3v2;
  // Padding comes after the size is written, so the size covers the tag alone.
  PadToEven(chunk);
  return chunk;
}

}  // namespace zopra::adapter
