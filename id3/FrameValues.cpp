// The values of ID3v2 frames as both adapters read them.
#include "id3/FrameValues.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "id3/FrameText.h"
#include "id3/ID3.h"
#include "platform/Text.h"

namespace zopra::id3::v2 {
namespace {

namespace text = platform::text;

// The strings of a text field after its encoding byte, as UTF-8. Writers
// that say Latin-1 mostly mean Windows-1252, which holds it.
std::vector<std::string> Strings(char encoding, std::string_view bytes) {
  if (encoding != frametext::kLatin1) {
    return frametext::Decode(bytes, encoding).value_or(std::vector<std::string>{});
  }
  const std::string all = text::FromCp1252(bytes);
  std::vector<std::string> strings;
  std::string_view rest = all;
  while (!rest.empty()) strings.emplace_back(text::TakeUntil(rest, '\0'));
  return strings;
}

// The field of FRAME past its encoding byte and what its flags put before
// it; nullopt when it cannot be read (compressed or encrypted).
std::optional<std::string_view> FrameField(const Frame& frame) {
  if (frame.flags & (kCompressed | kEncrypted)) return std::nullopt;
  std::string_view data = frame.data;
  const std::size_t skip = (frame.flags & kGrouped ? 1 : 0) + (frame.flags & kDataLength ? 4 : 0);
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

bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string TextOf(const std::vector<Frame>& frames, std::string_view id) {
  for (const Frame& frame : frames) {
    if (frame.id != id) continue;
    if (const auto field = FrameField(frame)) {
      return TrimmedEnd(Joined(Strings((*field)[0], field->substr(1))));
    }
  }
  return {};
}

std::string CommentOf(const std::vector<Frame>& frames) {
  for (const Frame& frame : frames) {
    const auto field = frame.id == "COMM" ? FrameField(frame) : std::nullopt;
    if (!field || field->size() < 4) continue;
    const std::vector<std::string> strings = Strings((*field)[0], field->substr(4));
    const bool described = !strings.empty() && !strings[0].empty();
    if (!described) return TrimmedEnd(Joined(strings, 1));
  }
  return {};
}

std::string GenreOf(const std::vector<Frame>& frames) {
  for (const Frame& frame : frames) {
    const auto field = frame.id == "TCON" ? FrameField(frame) : std::nullopt;
    if (!field) continue;
    std::vector<std::string> genres = Strings((*field)[0], field->substr(1));
    for (std::string& genre : genres) genre = GenreText(genre);
    return TrimmedEnd(Joined(genres));
  }
  return {};
}

std::string UserTextOf(const std::vector<Frame>& frames, std::string_view description) {
  for (const Frame& frame : frames) {
    const auto field = frame.id == "TXXX" ? FrameField(frame) : std::nullopt;
    if (!field) continue;
    const std::vector<std::string> strings = Strings((*field)[0], field->substr(1));
    if (strings.size() >= 2 && EqualNoCase(strings[0], description)) {
      return TrimmedEnd(Joined(strings, 1));
    }
  }
  return {};
}

}  // namespace zopra::id3::v2
