/*
 * Converts a tag between its forms: six loose fields, the padded tag string, the shorter field
 * block and the 128-byte ID3v1 block. One table of spans drives the cutting and padding, so
 * strings built by MakeTagString come apart in SplitTagString at the same places, and FieldBlock
 * goes through that split before it swaps the genre name for its number. TagBlock starts from an
 * ID3Tag instead and ends in bytes. Genres have two numberings, the index in kGenres and the place
 * in the alphabetical order GenreLess defines; mixing them up picks a wrong genre.
 */
#include "id3/ID3.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "jobs/ZOPRAmodule1.h"
#include "platform/Text.h"

namespace zopra::id3 {
namespace {

namespace text = platform::text;
using jobs::FixLength;

// An alphabetical position, not a genre number: in kGenres "Sound Clip" is number 37.
constexpr std::int16_t kSoundClipIndex = 107;

// Where a character sorts in the genre order: punctuation and space first,
// then digits, then letters regardless of case, then anything else.
std::pair<int, unsigned char> SortKey(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return {2, static_cast<unsigned char>(c - 'A' + 'a')};
  if (c >= 'a' && c <= 'z') return {2, c};
  if (c >= '0' && c <= '9') return {1, c};
  if (c < 0x80) return {0, c};
  return {3, c};
}

// The alphabetical position of every genre number.
const std::array<std::int16_t, kGenres.size()>& PositionsByNumber() {
  // Sorted once, on the first call, and kept for the rest of the run.
  static const auto positions = [] {
    std::array<std::int16_t, kGenres.size()> order{};
    std::iota(order.begin(), order.end(), std::int16_t{0});
    std::sort(order.begin(), order.end(), [](std::int16_t a, std::int16_t b) {
      return GenreLess(std::string(kGenres[a]), std::string(kGenres[b]));
    });
    // order maps position to number, and this inverts it: "Acapella", number 123, sorts first, so
    // order[0] is 123 and byNumber[123] is 0.
    std::array<std::int16_t, kGenres.size()> byNumber{};
    for (std::size_t i = 0; i < order.size(); ++i) {
      byNumber[order[i]] = static_cast<std::int16_t>(i);
    }
    return byNumber;
  }();
  return positions;
}

// The character fields of an entry: 1-based start, width.
struct FieldSpan {
  std::size_t start;
  std::size_t width;
};
// The spans adjoin without gaps (1 + 30 = 31, 91 + 4 = 95) and end at 154, so the functions that
// join all six fields must keep this order.
constexpr FieldSpan kTitle{1, 30}, kArtist{31, 30}, kAlbum{61, 30}, kYear{91, 4}, kGenre{95, 30},
    kComment{125, 30};

std::string Field(std::string_view entry, FieldSpan span) {
  return text::Mid(entry, span.start - 1, span.width);
}

std::string Fixed(std::string_view value, FieldSpan span) {
  return FixLength(value, static_cast<int>(span.width));
}

}  // namespace

bool GenreLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    while (i < a.size() && a[i] == '-') ++i;
    while (j < b.size() && b[j] == '-') ++j;
    // Tested after the hyphens are skipped, so trailing hyphens count as the end of a name.
    if (i == a.size() || j == b.size()) break;
    const auto x = SortKey(static_cast<unsigned char>(a[i]));
    const auto y = SortKey(static_cast<unsigned char>(b[j]));
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  // When just one name has run out, it is the shorter one and goes first: "Folk" before
  // "Folk-Rock".
  if ((i == a.size()) != (j == b.size())) return i == a.size();
  // Names that differ only in case or hyphens still need a strict order.
  return a < b;
}

std::int16_t GenreNumber(std::string_view name) {
  const auto found = std::find(kGenres.begin(), kGenres.end(), name);
  return found == kGenres.end() ? std::int16_t{-1}
                                : static_cast<std::int16_t>(found - kGenres.begin());
}

std::int16_t GenreNumberAnyCase(std::string_view name) {
  const auto lower = [](char c) {
    // Folds ASCII letters only, whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < kGenres.size(); ++i) {
    // Giving both ends makes lengths count too, so "Rock" does not match "Rock & Roll". Hyphens
    // count here, unlike in GenreLess.
    if (std::equal(name.begin(), name.end(), kGenres[i].begin(), kGenres[i].end(),
                   [&](char a, char b) { return lower(a) == lower(b); })) {
      return static_cast<std::int16_t>(i);
    }
  }
  return -1;
}

std::int16_t GenreIndex(std::string_view name) {
  const std::int16_t number = GenreNumber(name);
  // The sign test comes first because -1 must not index the table.
  return number < 0 ? kSoundClipIndex : PositionsByNumber()[number];
}

std::string MakeTagString(const TagFields& fields) {
  return Fixed(fields.title, kTitle) + Fixed(fields.artist, kArtist) + Fixed(fields.album, kAlbum) +
         Fixed(fields.year, kYear) + Fixed(fields.genre, kGenre) + Fixed(fields.comment, kComment);
}

TagFields SplitTagString(std::string_view entry) {
  return TagFields{Field(entry, kTitle), Field(entry, kArtist), Field(entry, kAlbum),
                   Field(entry, kYear),  Field(entry, kGenre),  Field(entry, kComment)};
}

std::string BlankEntry() { return std::string(kBlankEntryLength, ' '); }

bool HasTagData(std::string_view entry) {
  for (const FieldSpan span : {kTitle, kArtist, kAlbum}) {
    if (!text::Trim(Field(entry, span)).empty()) return true;
  }
  return false;
}

std::string FieldBlock(std::string_view tagString) {
  const TagFields fields = SplitTagString(tagString);
  // The stored name is padded to 30 characters and the lookup is exact, hence the trim. "Rock"
  // becomes "17", a blank or unknown name "-1"; the highest number, 123, just fills the three
  // characters.
  const std::string genre = std::to_string(GenreNumber(text::Trim(fields.genre)));
  return Fixed(fields.title, kTitle) + Fixed(fields.artist, kArtist) + Fixed(fields.album, kAlbum) +
         Fixed(fields.year, kYear) + FixLength(genre, 3) + Fixed(fields.comment, kComment);
}

std::string TagTextBytes(const ID3Tag& tag) {
  // Both count the same units, so every character becomes exactly one byte.
  return text::ToCp1252(Fixed(tag.Title, kTitle) + Fixed(tag.Artist, kArtist) +
                        Fixed(tag.Album, kAlbum) + Fixed(tag.Year, kYear) +
                        Fixed(tag.Comment, kComment));
}

std::uint8_t AppendedGenreByte(std::int16_t genre) {
  return genre < 0 || genre > 255 ? std::uint8_t{0} : static_cast<std::uint8_t>(genre);
}

// Differs from AppendedGenreByte only outside -1..255: 300 gives nullopt here but 0 there, so the
// caller can tell that the genre was not writable.
std::optional<std::uint8_t> ReplacedGenreByte(std::int16_t genre) {
  if (genre == -1) return std::uint8_t{0};
  if (genre < 0 || genre > 255) return std::nullopt;
  return static_cast<std::uint8_t>(genre);
}

std::string TagBlock(const ID3Tag& tag) {
  // 3 + 124 bytes, so the genre lands at offset 127, the last of the block.
  std::string block = "TAG" + TagTextBytes(tag);
  block += static_cast<char>(AppendedGenreByte(tag.Genre));
  return block;
}

}  // namespace zopra::id3
