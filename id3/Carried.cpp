// A plain rendering of the fresh tags: enough for the encoder adapter and
// its tests.
#include "id3/Carried.h"

#include <cctype>
#include <cstdint>

#include "id3/ID3.h"

namespace zopra::id3 {
namespace {

// The code points of UTF-8 TEXT; a byte that starts no character stands
// for itself.
std::u32string CodePoints(std::string_view text) {
  std::u32string points;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80       ? 1
                       : byte >> 5 == 6  ? 2
                       : byte >> 4 == 14 ? 3
                       : byte >> 3 == 30 ? 4
                                         : 1;
    char32_t point = length == 1 ? byte : byte & (0x3f >> (length - 1));
    for (int k = 1; k < length && i + k < text.size(); ++k)
      point = point << 6 | (text[i + k] & 0x3f);
    points.push_back(point);
    i += static_cast<size_t>(length);
  }
  return points;
}

bool Latin1(std::string_view text) {
  for (const char32_t point : CodePoints(text)) {
    if (point > 0xff) return false;
  }
  return true;
}

std::string ToLatin1(std::string_view text) {
  std::string out;
  for (const char32_t point : CodePoints(text))
    out.push_back(point > 0xff ? '?' : static_cast<char>(point));
  return out;
}

// UTF-16 with a byte order mark, little-endian.
std::string ToUtf16(std::string_view text) {
  std::string out = "\xff\xfe";
  const auto unit = [&out](unsigned value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
  };
  for (char32_t point : CodePoints(text)) {
    if (point >= 0x10000) {
      point -= 0x10000;
      unit(0xd800 | (point >> 10));
      unit(0xdc00 | (point & 0x3ff));
    } else {
      unit(point);
    }
  }
  return out;
}

std::string Size(std::size_t value, bool syncsafe) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>(syncsafe ? value & 0x7f : value & 0xff);
    value >>= syncsafe ? 7 : 8;
  }
  return out;
}

class Frames {
 public:
  explicit Frames(TagVersion version) : v24(version == TagVersion::V24) {}

  // The encoding byte and TEXT as it takes, with a terminator when ENDED.
  std::string Encoded(std::string_view text, bool ended) const {
    if (v24) return "\x03" + std::string(text) + (ended ? std::string(1, '\0') : "");
    if (Latin1(text))
      return std::string(1, '\0') + ToLatin1(text) + (ended ? std::string(1, '\0') : "");
    return "\x01" + ToUtf16(text) + (ended ? std::string(2, '\0') : "");
  }
  void Add(const char* id, const std::string& data) {
    bytes += id + Size(data.size(), v24) + std::string(2, '\0') + data;
  }
  void Text(const char* id, const std::string& text) {
    if (!text.empty()) Add(id, Encoded(text, false));
  }

  bool v24;
  std::string bytes;
};

std::string Count(const std::string& number, const std::string& total) {
  return number.empty() || total.empty() ? number : number + "/" + total;
}

std::string Field(const std::string& text, size_t width) {
  std::string field = ToLatin1(text).substr(0, width);
  field.resize(width, '\0');
  return field;
}

unsigned char GenreNumber(const std::string& name) {
  for (size_t i = 0; i < kGenres.size(); ++i) {
    const std::string_view genre = kGenres[i];
    if (genre.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) {
      same = std::tolower(static_cast<unsigned char>(name[k])) ==
             std::tolower(static_cast<unsigned char>(genre[k]));
    }
    if (same) return static_cast<unsigned char>(i);
  }
  return 255;
}

}  // namespace

bool CarriedTags::Empty() const {
  return title.empty() && artist.empty() && album.empty() && date.empty() && genre.empty() &&
         comment.empty() && track.empty() && trackTotal.empty() && disc.empty() &&
         discTotal.empty() && albumArtist.empty() && composer.empty() && cover.empty();
}

std::string FreshTagV2(const CarriedTags& tags, TagVersion version, std::string_view encoder,
                       std::size_t room) {
  if (version == TagVersion::None) return {};
  Frames frames(version);
  frames.Text("TIT2", tags.title);
  frames.Text("TPE1", tags.artist);
  frames.Text("TALB", tags.album);
  if (frames.v24) {
    frames.Text("TDRC", tags.date);
  } else if (tags.date.size() >= 4) {
    frames.Text("TYER", tags.date.substr(0, 4));
  }
  frames.Text("TCON", tags.genre);
  frames.Text("TRCK", Count(tags.track, tags.trackTotal));
  frames.Text("TPOS", Count(tags.disc, tags.discTotal));
  frames.Text("TPE2", tags.albumArtist);
  frames.Text("TCOM", tags.composer);
  if (!tags.comment.empty()) {
    const std::string encoded = frames.Encoded(tags.comment, false);
    std::string data = encoded.substr(0, 1) + "eng";
    data += frames.Encoded("", true).substr(1) + encoded.substr(1);
    frames.Add("COMM", data);
  }
  if (!tags.cover.empty()) {
    frames.Add("APIC", std::string(1, '\0') + tags.coverMime + std::string(1, '\0') + "\x03" +
                           std::string(1, '\0') + tags.cover);
  }
  if (!encoder.empty()) frames.Add("TSSE", std::string(1, '\0') + ToLatin1(encoder));
  const std::string header =
      std::string("ID3") + (frames.v24 ? '\x04' : '\x03') + std::string(2, '\0');
  return header + Size(frames.bytes.size() + room, true) + frames.bytes + std::string(room, '\0');
}

std::string FreshTagV1(const CarriedTags& tags) {
  if (tags.title.empty() && tags.artist.empty() && tags.album.empty() && tags.date.empty() &&
      tags.genre.empty() && tags.comment.empty()) {
    return {};
  }
  std::string block = "TAG" + Field(tags.title, 30) + Field(tags.artist, 30) +
                      Field(tags.album, 30) + Field(tags.date, 4) + Field(tags.comment, 28) +
                      std::string(1, '\0');
  const int track = tags.track.empty() || tags.track.size() > 3 ? 0 : std::stoi(tags.track);
  block.push_back(static_cast<char>(track <= 255 ? track : 0));
  block.push_back(static_cast<char>(GenreNumber(tags.genre)));
  return block;
}

}  // namespace zopra::id3
