#include "tools/Mp3Tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "id3/ID3.h"
#include "id3/ID3v2.h"
#include "platform/Text.h"

namespace zopra::adapter {
namespace {

namespace v2 = id3::v2;
namespace text = platform::text;

// Up to SIZE bytes of FD from OFFSET; fewer where the file ends or a read fails.
std::string ReadAt(int fd, std::size_t size, off_t offset) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, bytes.data() + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::size_t FileSize(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 text, big-endian unless a byte-order mark says otherwise; each
// string after a zero unit may have a mark of its own. A lone surrogate
// becomes U+FFFD.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  const auto unit = [&](std::size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(bigEndian ? first << 8 | second : second << 8 | first);
  };
  bool stringStart = true;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    char32_t code = unit(at);
    if (stringStart && (code == 0xFEFF || code == 0xFFFE)) {
      if (code == 0xFFFE) bigEndian = !bigEndian;
      continue;
    }
    stringStart = code == 0;
    if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 &&
        unit(at + 2) < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

// The strings of a text field after its encoding byte, as UTF-8. Writers
// that say Latin-1 mostly mean Windows-1252, which holds it.
std::vector<std::string> Strings(char encoding, std::string_view bytes) {
  std::string all;
  if (encoding == 0) all = text::FromCp1252(bytes);
  if (encoding == 1 || encoding == 2) all = FromUtf16(bytes, true);
  if (encoding == 3) all = text::ValidUtf8(bytes);
  std::vector<std::string> strings;
  std::string_view rest = all;
  while (!rest.empty()) strings.emplace_back(text::TakeUntil(rest, '\0'));
  return strings;
}

// The field of FRAME past its encoding byte and what its flags put before
// it; nullopt when it cannot be read (compressed or encrypted).
std::optional<std::string_view> Field(const v2::Frame& frame) {
  if (frame.flags & (v2::kCompressed | v2::kEncrypted)) return std::nullopt;
  std::string_view data = frame.data;
  const std::size_t skip =
      (frame.flags & v2::kGrouped ? 1 : 0) + (frame.flags & v2::kDataLength ? 4 : 0);
  if (data.size() <= skip) return std::nullopt;
  return data.substr(skip);
}

std::string Joined(const std::vector<std::string>& strings, std::size_t from = 0) {
  std::string joined;
  for (std::size_t i = from; i < strings.size(); ++i) {
    if (strings[i].empty()) continue;
    if (!joined.empty()) joined += "; ";
    joined += strings[i];
  }
  return joined;
}

std::string TrimmedEnd(std::string value) {
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// The text of the first readable frame named ID in FRAMES.
std::string TextOf(const std::vector<v2::Frame>& frames, std::string_view id) {
  for (const v2::Frame& frame : frames) {
    if (frame.id != id) continue;
    if (const auto field = Field(frame)) {
      return TrimmedEnd(Joined(Strings((*field)[0], field->substr(1))));
    }
  }
  return {};
}

// The text of the first comment without a description: after the
// encoding byte come a language, the description and the text.
std::string CommentOf(const std::vector<v2::Frame>& frames) {
  for (const v2::Frame& frame : frames) {
    const auto field = frame.id == "COMM" ? Field(frame) : std::nullopt;
    if (!field || field->size() < 4) continue;
    const std::vector<std::string> strings = Strings((*field)[0], field->substr(4));
    const bool described = !strings.empty() && !strings[0].empty();
    if (!described) return TrimmedEnd(Joined(strings, 1));
  }
  return {};
}

std::string GenreName(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  const std::size_t number = std::stoul(std::string(digits));
  return number < id3::kGenres.size() ? std::string(id3::kGenres[number]) : std::string();
}

// A genre as text: a number, alone or in parentheses, gives its name; text
// after "(N)" refines it and is kept instead; "((" starts a text that
// begins with "(".
std::string GenreText(std::string_view genre) {
  if (const std::string name = GenreName(genre); !name.empty()) return name;
  std::string names;
  while (genre.size() > 2 && genre[0] == '(' && genre[1] != '(') {
    const std::size_t close = genre.find(')');
    if (close == std::string_view::npos) break;
    const std::string_view inner = genre.substr(1, close - 1);
    const std::string name = inner == "RX" ? "Remix" : inner == "CR" ? "Cover" : GenreName(inner);
    if (!name.empty()) names += (names.empty() ? "" : "; ") + name;
    genre.remove_prefix(close + 1);
  }
  if (genre.starts_with("((")) genre.remove_prefix(1);
  return genre.empty() ? names : std::string(genre);
}

std::string GenreOf(const std::vector<v2::Frame>& frames) {
  for (const v2::Frame& frame : frames) {
    const auto field = frame.id == "TCON" ? Field(frame) : std::nullopt;
    if (!field) continue;
    std::vector<std::string> genres = Strings((*field)[0], field->substr(1));
    for (std::string& genre : genres) genre = GenreText(genre);
    return TrimmedEnd(Joined(genres));
  }
  return {};
}

// The header of kept tag bytes says where they end: a tag that ends before
// the size it claims (audio in its padding, a footer that is not there)
// loses the footer and claims what is kept.
std::string KeptBytes(std::string bytes, std::size_t length) {
  const std::size_t claimed = v2::TagLength(bytes).value_or(length);
  bytes.resize(length);
  if (length < claimed) {
    if (bytes[3] == 4) bytes[5] = static_cast<char>(bytes[5] & ~0x10);
    const auto size = static_cast<std::uint32_t>(length - v2::kHeaderLength);
    for (int i = 0; i < 4; ++i) bytes[6 + i] = static_cast<char>(size >> (7 * (3 - i)) & 0x7F);
  }
  return bytes;
}

void ReadId3v2(int fd, std::size_t fileSize, Mp3Tags& tags) {
  const std::string head = ReadAt(fd, v2::kHeaderLength, 0);
  const auto length = v2::TagLength(head);
  if (!length) return;
  if (*length > kLargestReadTag) {
    tags.problem = "it is larger than 16 MiB";
    return;
  }
  const std::string bytes = ReadAt(fd, std::min(*length, fileSize), 0);
  auto old = v2::ReadTag(bytes);
  if (!old) {
    tags.problem = "it is cut short, malformed or of a version that is not read";
    return;
  }
  std::vector<v2::Frame> frames = std::move(old->frames);
  frames.insert(frames.end(), old->dropped.begin(), old->dropped.end());
  if (frames.empty()) return;
  tags.title = TextOf(frames, "TIT2");
  tags.artist = TextOf(frames, "TPE1");
  tags.album = TextOf(frames, "TALB");
  tags.date = TextOf(frames, "TDRC");
  if (tags.date.empty()) tags.date = TextOf(frames, "TYER");
  tags.genre = GenreOf(frames);
  tags.comment = CommentOf(frames);
  tags.track = TextOf(frames, "TRCK");
  tags.id3v2 = KeptBytes(bytes, old->length);
}

// An ID3v1 field: Windows-1252 text up to its first zero byte, without the
// spaces that pad it.
std::string BlockText(std::string_view block, std::size_t at, std::size_t width) {
  std::string_view field = block.substr(at, width);
  field = field.substr(0, field.find('\0'));
  return TrimmedEnd(text::FromCp1252(field));
}

// An ID3v1 block, into BLOCK: fields it has that the ID3v2 tag lacks go to
// TAGS. False without one.
bool ReadId3v1(int fd, std::size_t fileSize, Mp3Tags& tags, id3::ID3Tag& block) {
  if (fileSize < id3::kTagBlockLength) return false;
  const std::string bytes =
      ReadAt(fd, id3::kTagBlockLength, static_cast<off_t>(fileSize - id3::kTagBlockLength));
  if (bytes.size() != id3::kTagBlockLength || !bytes.starts_with("TAG")) return false;
  block.Title = BlockText(bytes, 3, 30);
  block.Artist = BlockText(bytes, 33, 30);
  block.Album = BlockText(bytes, 63, 30);
  block.Year = BlockText(bytes, 93, 4);
  // Version 1.1 gives the comment's last byte to the track, after a zero.
  const auto trackByte = static_cast<unsigned char>(bytes[126]);
  const bool hasTrack = bytes[125] == '\0' && trackByte != 0;
  block.Comment = BlockText(bytes, 97, hasTrack ? 28 : 30);
  const auto genreByte = static_cast<unsigned char>(bytes[127]);
  block.Genre = static_cast<std::int16_t>(genreByte);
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
  if (!track.empty()) frames.push_back({"TRCK", 0, "\3" + std::string(track)});
  return frames.empty() ? std::string() : v2::Render(frames, v2::RenderedLength(frames));
}

void PutLittleEndian(std::string& out, std::uint32_t value) {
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
    tags.id3v2 = TagFromBlock(block, tags.track);
  }
  return tags;
}

std::string InfoChunk(const Mp3Tags& tags) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"INAM", &tags.title}, {"IART", &tags.artist}, {"IPRD", &tags.album},
      {"ICRD", &tags.date},  {"IGNR", &tags.genre},  {"ICMT", &tags.comment},
      {"ITRK", &tags.track},
  };
  std::string body = "INFO";
  for (const auto& [id, value] : fields) {
    if (value->empty()) continue;
    body += id;
    PutLittleEndian(body, static_cast<std::uint32_t>(value->size() + 1));
    body += *value;
    body += '\0';
    PadToEven(body);
  }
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
  PadToEven(chunk);
  return chunk;
}

}  // namespace zopra::adapter
