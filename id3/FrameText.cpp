/*
 * Converts text between UTF-8, which the callers use, and the four text encodings of ID3v2 frames.
 * Encode turns one string into frame bytes and adds no terminator; Terminator supplies that
 * separately. Decode goes the other way, cutting the bytes with FirstStringEnd and converting each
 * piece by itself. Malformed input does not stop a conversion: bad sequences become a replacement
 * character, and only an unknown encoding makes Decode give up.
 */
#include "id3/FrameText.h"

#include "platform/Text.h"

namespace zopra::id3::v2::frametext {
namespace {

namespace text = platform::text;

constexpr char32_t kReplacement = 0xFFFD;

// The code points of |utf8|; a byte that begins no valid character is U+FFFD.
std::u32string CodePoints(std::string_view utf8) {
  std::u32string codes;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t code = kReplacement;
    const std::size_t length = text::ValidSequence(utf8, i, &code);
    codes += length == 0 ? kReplacement : code;
    // A bad byte is skipped alone, so the loop keeps moving and the next byte gets its own chance
    // to start a character.
    i += length == 0 ? 1 : length;
  }
  return codes;
}

// Puts the top bits in the lead byte and six bits in each byte after it: U+00E9 becomes 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9. Surrogates are not checked here; FromUtf16 replaces them
// beforehand.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUnit(std::string& out, char32_t unit, bool bigEndian) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += bigEndian ? high : low;
  out += bigEndian ? low : high;
}

// A byte order mark overrides |bigEndian| and is not part of the result. An odd last byte is
// ignored.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
      bigEndian = b0 == 0xFE;
      bytes.remove_prefix(2);
    }
  }
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t next = unit(i + 2);
      if (next >= 0xDC00 && next < 0xE000) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner has no valid UTF-8 form.
    AppendUtf8(out, u >= 0xD800 && u < 0xE000 ? kReplacement : u);
  }
  return out;
}

bool Wide(char encoding) { return encoding == kUtf16 || encoding == kUtf16Be; }

}  // namespace

std::string Encode(std::string_view utf8, char encoding) {
  std::string out;
  switch (encoding) {
    case kLatin1:
      // A malformed byte also ends up as '?', since CodePoints has made it U+FFFD.
      for (const char32_t c : CodePoints(utf8)) out += static_cast<char>(c < 0x100 ? c : '?');
      return out;
    case kUtf8:
      return text::ValidUtf8(utf8);
    default: {
      const bool bigEndian = encoding == kUtf16Be;
      // kUtf16 is written little-endian with a mark that says so; kUtf16Be gets no mark.
      if (!bigEndian) out = "\xFF\xFE";
      for (const char32_t c : CodePoints(utf8)) {
        if (c < 0x10000) {
          AppendUnit(out, c, bigEndian);
        } else {
          AppendUnit(out, 0xD800 + ((c - 0x10000) >> 10), bigEndian);
          AppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), bigEndian);
        }
      }
      return out;
    }
  }
}

std::string_view Terminator(char encoding) {
  // The lengths are given because a view made from the bare literal would stop at the first NUL
  // and be empty.
  return Wide(encoding) ? std::string_view("\0\0", 2) : std::string_view("\0", 1);
}

// One wide character in any of the texts decides for all of them. A malformed byte counts as
// U+FFFD and so picks kUtf16 too.
char Latin1OrUtf16(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    for (const char32_t c : CodePoints(t)) {
      if (c >= 0x100) return kUtf16;
    }
  }
  return kLatin1;
}

// Returns the offset just past the first terminator, or the full size when there is none.
std::size_t FirstStringEnd(std::string_view bytes, char encoding) {
  if (!Wide(encoding)) {
    const std::size_t at = bytes.find('\0');
    return at == std::string_view::npos ? bytes.size() : at + 1;
  }
  // Steps by whole units, as two zero bytes may belong to neighbours: 41 00 00 01 is U+0041 and
  // U+0100 in little-endian, not an end.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == '\0' && bytes[i + 1] == '\0') return i + 2;
  }
  return bytes.size();
}

std::optional<std::vector<std::string>> Decode(std::string_view bytes, char encoding) {
  if (encoding < kLatin1 || encoding > kUtf8) return std::nullopt;
  std::vector<std::string> strings;
  // In Latin-1, "a" NUL "b" gives two strings, and "a" NUL gives one, with no empty string after
  // it. Empty input gives an empty list, not nullopt.
  while (!bytes.empty()) {
    const std::size_t end = FirstStringEnd(bytes, encoding);
    const bool terminated =
        end >= Terminator(encoding).size() && bytes.substr(0, end).ends_with(Terminator(encoding));
    const std::string_view raw =
        bytes.substr(0, terminated ? end - Terminator(encoding).size() : end);
    bytes.remove_prefix(end);
    switch (encoding) {
      case kLatin1: {
        std::string utf8;
        for (const char c : raw) AppendUtf8(utf8, static_cast<unsigned char>(c));
        strings.push_back(std::move(utf8));
        break;
      }
      case kUtf8:
        strings.push_back(text::ValidUtf8(raw));
        break;
      default:
        // A mark counts for its own string only; without one, kUtf16 is read as little-endian.
        strings.push_back(FromUtf16(raw, encoding == kUtf16Be));
    }
  }
  return strings;
}

}  // namespace zopra::id3::v2::frametext
