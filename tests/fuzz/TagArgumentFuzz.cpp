// ParseTagArgument over any argument text. Every result must be pieces of
// the text in their places; for plain ASCII text a byte-level reading of the
// layout must agree field by field.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "id3/TagMode.h"
#include "platform/Text.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

namespace text = zopra::platform::text;
using zopra::fuzz::Expect;
using zopra::id3::ID3Tag;

bool Ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string Piece(std::string_view s, std::size_t from, std::size_t count) {
  return from >= s.size() ? std::string() : std::string(s.substr(from, count));
}

// The layout read byte by byte, which is character by character in ASCII.
std::optional<ID3Tag> AsciiReading(std::string_view argument) {
  const std::size_t quote = argument.find('"', 1);
  if (quote == std::string_view::npos || quote + 1 >= argument.size()) return std::nullopt;
  const std::string_view block = argument.substr(quote + 2);
  const auto genre = text::ToInt16(text::Val(Piece(block, 94, 3)));
  if (!genre) return std::nullopt;
  ID3Tag tag;
  tag.Path = std::string(argument.substr(1, quote - 1));
  tag.Title = Piece(block, 0, 30);
  tag.Artist = Piece(block, 30, 30);
  tag.Album = Piece(block, 60, 30);
  tag.Year = Piece(block, 90, 4);
  tag.Genre = *genre;
  tag.GenreBlank = text::Trim(Piece(block, 94, 3)).empty();
  tag.Comment = std::string(block.substr(block.size() > 30 ? block.size() - 30 : 0));
  return tag;
}

bool Same(const std::optional<ID3Tag>& a, const std::optional<ID3Tag>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->Path == b->Path && a->Title == b->Title && a->Artist == b->Artist &&
         a->Album == b->Album && a->Year == b->Year && a->Genre == b->Genre && a->GenreBlank == b->GenreBlank &&
         a->Comment == b->Comment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tag = zopra::id3::ParseTagArgument(text);
  // Blanks before the opening quote are skipped; the rest is read as it is.
  const std::string_view argument = text.substr(std::min(text.find_first_not_of(" \t"), size));
  if (Ascii(argument)) Expect(Same(tag, AsciiReading(argument)), "the layout read by characters");
  if (argument.size() <= 1) Expect(!tag, "one character is no argument text");
  if (!tag) return 0;

  Expect(tag->Path.find('"') == std::string::npos, "the path stops at the closing quote");
  // The first character, one to four bytes, is not examined.
  std::size_t start = 1;
  while (start <= 4 && argument.compare(start, tag->Path.size() + 1, tag->Path + '"') != 0) {
    ++start;
  }
  Expect(start <= 4, "the path and its closing quote follow the first character");
  const std::size_t quote = start + tag->Path.size();
  Expect(quote + 1 < argument.size(), "something follows the closing quote");

  Expect(text::Length(tag->Title) <= 30 && text::Length(tag->Artist) <= 30 &&
             text::Length(tag->Album) <= 30 && text::Length(tag->Year) <= 4 &&
             text::Length(tag->Comment) <= 30,
         "each field keeps to its width");
  const std::string front = tag->Title + tag->Artist + tag->Album + tag->Year;
  const std::size_t at = argument.find(front, quote + 2);
  Expect(at != std::string_view::npos && at <= quote + 5,
         "title, artist, album and year lie side by side after the skipped character");
  Expect(argument.size() >= tag->Comment.size() &&
             argument.substr(argument.size() - tag->Comment.size()) == tag->Comment,
         "the comment ends the text");
  return 0;
}
