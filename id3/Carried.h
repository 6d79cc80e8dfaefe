#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The tag data a source file carries into the MP3 made from it, and the tags
// that a fresh MP3 starts with. The encoder adapter fills CarriedTags from
// the source; nothing here touches a file.
namespace zopra::id3 {

struct CarriedTags {
  std::string title, artist, album, date, genre, comment;
  // Digits as the source has them; "" when it has none.
  std::string track, trackTotal, disc, discTotal;
  std::string albumArtist, composer;
  // The front cover: "image/jpeg" or "image/png", and its bytes; "" for none.
  std::string coverMime, cover;
  // Not carried but known to the encoder: the sound's length in whole
  // milliseconds, for players that read it from the tag; "" when unknown.
  std::string length;

  bool Empty() const;
};

// Which ID3v2 tag a fresh MP3 gets, as the job hands it to the adapter.
enum class TagVersion { None, V23, V24 };

// The ID3v2 tag a fresh MP3 starts with: the carried frames, with text kept
// whole, an encoder frame (TSSE) holding |encoder| unless it is empty, the
// length (TLEN) when known, and
// then at least |room| bytes of padding, so that tag mode can later rewrite
// it in place. "" for TagVersion::None.
std::string FreshTagV2(const CarriedTags& tags, TagVersion version, std::string_view encoder,
                       std::size_t room);

// The 128-byte ID3v1 block of the carried tags, converted and cut as tag
// mode converts its fields; "" when the tags have none of its six fields.
std::string FreshTagV1(const CarriedTags& tags);

}  // namespace zopra::id3
