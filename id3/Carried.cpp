#include "id3/Carried.h"

#include <algorithm>
#include <vector>

#include "id3/ID3.h"
#include "id3/ID3v2.h"
#include "platform/Text.h"

namespace zopra::id3 {
namespace {

namespace text = platform::text;

bool Digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "n/N", or "n" without a total; "" without n.
std::string Position(const std::string& number, const std::string& total) {
  if (number.empty()) return {};
  return total.empty() ? number : number + "/" + total;
}

// The date's frames: the whole date in 2.4 (as far as it reads as one), its
// year and, with month and day, its DDMM in 2.3. None for a date that does
// not begin with a year of four digits.
void AddDate(std::vector<v2::Frame>& frames, std::string_view date, TagVersion version) {
  if (date.size() < 4 || !Digits(date.substr(0, 4))) return;
  std::string_view kept = date.substr(0, 4);
  std::string month, day;
  if (date.size() >= 7 && date[4] == '-' && Digits(date.substr(5, 2))) {
    month = date.substr(5, 2);
    kept = date.substr(0, 7);
    if (date.size() >= 10 && date[7] == '-' && Digits(date.substr(8, 2))) {
      day = date.substr(8, 2);
      kept = date.substr(0, 10);
    }
  }
  if (version == TagVersion::V24) {
    frames.push_back(v2::TextFrame("TDRC", std::string(kept), version));
    return;
  }
  frames.push_back(v2::TextFrame("TYER", std::string(date.substr(0, 4)), version));
  if (!day.empty()) frames.push_back(v2::TextFrame("TDAT", day + month, version));
}

v2::Frame Picture(const CarriedTags& tags, TagVersion version) {
  // Encoding, MIME type, picture type 3 (front cover), an empty description.
  const char encoding = version == TagVersion::V24 ? 3 : 0;
  std::string data(1, encoding);
  data += tags.coverMime;
  data += '\0';
  data += '\x03';
  data += '\0';
  return {"APIC", 0, data + tags.cover};
}

}  // namespace

bool CarriedTags::Empty() const {
  for (const std::string* field :
       {&title, &artist, &album, &date, &genre, &comment, &track, &trackTotal, &disc, &discTotal,
        &albumArtist, &composer, &cover}) {
    if (!field->empty()) return false;
  }
  return true;
}

std::string FreshTagV2(const CarriedTags& tags, TagVersion version, std::string_view encoder,
                       std::size_t room) {
  if (version == TagVersion::None) return {};
  std::vector<v2::Frame> frames;
  const auto add = [&](const char* id, const std::string& value) {
    if (!value.empty()) frames.push_back(v2::TextFrame(id, text::ValidUtf8(value), version));
  };
  add("TIT2", tags.title);
  add("TPE1", tags.artist);
  add("TALB", tags.album);
  AddDate(frames, tags.date, version);
  add("TCON", tags.genre);
  if (!tags.comment.empty())
    frames.push_back(v2::CommentFrame(text::ValidUtf8(tags.comment), version));
  add("TRCK", Position(tags.track, tags.trackTotal));
  add("TPOS", Position(tags.disc, tags.discTotal));
  add("TPE2", tags.albumArtist);
  add("TCOM", tags.composer);
  const bool cover = !tags.cover.empty() && !tags.coverMime.empty();
  if (cover) frames.push_back(Picture(tags, version));
  add("TSSE", std::string(encoder));
  add("TLEN", tags.length);
  std::size_t length = v2::RenderedLength(frames) + room;
  // A cover too large for any tag is left out rather than the whole tag.
  if (length > v2::kLargestTag && cover) {
    frames.erase(std::find_if(frames.begin(), frames.end(),
                              [](const v2::Frame& f) { return f.id == "APIC"; }));
    length = v2::RenderedLength(frames) + room;
  }
  return v2::Render(frames, std::min(length, v2::kLargestTag), version);
}

std::string FreshTagV1(const CarriedTags& tags) {
  if (tags.title.empty() && tags.artist.empty() && tags.album.empty() && tags.date.empty() &&
      tags.comment.empty() && tags.genre.empty()) {
    return {};
  }
  ID3Tag tag;
  tag.Title = tags.title;
  tag.Artist = tags.artist;
  tag.Album = tags.album;
  tag.Year = tags.date;
  tag.Comment = tags.comment;
  const std::int16_t genre = GenreNumberAnyCase(text::Trim(tags.genre));
  // A genre the table lacks, or none, is no genre (255): 0 would say Blues.
  tag.GenreBlank = genre < 0;
  tag.Genre = genre < 0 ? 255 : genre;
  return TagBlock(tag);
}

}  // namespace zopra::id3
