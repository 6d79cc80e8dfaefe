/*
 * Walks byte strings as UTF-8, converts them to and from Windows-1252, and turns number text into
 * values. SequenceLength is the common step: it gives at least 1 for every byte, so the loops
 * built on it move forward even through malformed input. It judges a sequence by its lead and
 * continuation bytes alone; ValidSequence adds the range checks on the decoded code point, and
 * ValidUtf8 relies on those. Nothing is shared between calls except constant tables and one locale
 * object.
 */
#include "platform/Text.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace zopra::platform::text {
namespace {

// How many bytes a UTF-8 character that starts with |lead| takes; 1 for a
// byte that starts none.
std::size_t LeadLength(unsigned char lead) {
  // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards would pass U+10FFFF, so they
  // count as bytes that start nothing.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Length of the UTF-8 sequence starting at s[i]; 1 for a byte that does not
// begin a well-formed sequence, so that any byte string has a length.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
  const std::size_t n = LeadLength(static_cast<unsigned char>(s[i]));
  // A sequence cut off by the end of the text falls apart into single bytes, which also keeps the
  // loop below from reading past the end.
  if (n == 1 || i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// |n| must be what SequenceLength gave for the same |i|. The masks strip the length marks and
// leave the payload bits: E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
char32_t Decode(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (n) {
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default:
      // A lone byte from 0x80 up turns into U+FFFD, so callers can tell it from ASCII although
      // both have length 1.
      return b(0) < 0x80 ? b(0) : 0xFFFD;
  }
}

// Appends the shortest form and does not check |c| for surrogates or for values past U+10FFFF;
// that is left to the caller.
void Encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned ones.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Byte offset of character |index|, or s.size() past the end.
std::size_t Offset(std::string_view s, std::size_t index) {
  std::size_t i = 0;
  while (index > 0 && i < s.size()) {
    i += SequenceLength(s, i);
    --index;
  }
  return i;
}

}  // namespace

std::size_t Length(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); i += SequenceLength(s, i)) ++count;
  return count;
}

std::string Mid(std::string_view s, std::size_t start, std::size_t count) {
  const std::size_t from = Offset(s, start);
  // Without a count the rest is taken directly, which saves a second walk over the text.
  if (count == std::string_view::npos) return std::string(s.substr(from));
  // Counting starts afresh at |from|, so start + count is never added up and cannot overflow.
  const std::size_t to = from + Offset(s.substr(from), count);
  return std::string(s.substr(from, to - from));
}

std::string Left(std::string_view s, std::size_t count) { return Mid(s, 0, count); }

std::string Right(std::string_view s, std::size_t count) {
  const std::size_t length = Length(s);
  // The comparison comes first because length - count is unsigned and would wrap for a count
  // larger than the text.
  return count >= length ? std::string(s) : Mid(s, length - count);
}

std::string_view TakeUntil(std::string_view& rest, char separator) {
  const auto at = rest.find(separator);
  const std::string_view taken = rest.substr(0, at);
  // With no separator left, at + 1 would wrap to 0 and |rest| would never become empty. The text
  // "a,,b" split at ',' yields "a", "" and "b", so an empty piece does not mean the end; an empty
  // |rest| does.
  rest.remove_prefix(at == std::string_view::npos ? rest.size() : at + 1);
  return taken;
}

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

std::string ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = SequenceLength(utf8, i);
    const char32_t c = Decode(utf8, i, n);
    i += n;
    // From 0xA0 to 0xFF code point and byte are equal. U+0080 to U+009F are left out here because
    // those byte values stand for other characters in Windows-1252; they end up as '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    char byte = '?';
    for (std::size_t k = 0; k < kHigh.size(); ++k) {
      if (kHigh[k] != 0 && kHigh[k] == c) {
        // The position in the table gives the byte: U+2122 is entry 25, so it becomes 0x99.
        byte = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += byte;
  }
  return out;
}

// |i| must lie inside the text. |code| is filled in even when the result is 0, so the result has
// to be tested before the code point is used.
std::size_t ValidSequence(std::string_view s, std::size_t i, char32_t* code) {
  const std::size_t n = SequenceLength(s, i);
  const char32_t c = Decode(s, i, n);
  if (code != nullptr) *code = c;
  // Two-byte forms need no range check, as LeadLength already refuses their overlong leads. E0 80
  // 80 decodes to 0 and fails the 0x800 limit; F4 90 80 80 decodes to 0x110000 and fails the upper
  // one.
  const bool valid = (n == 1 && c < 0x80) || n == 2 ||
                     (n == 3 && c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) ||
                     (n == 4 && c >= 0x10000 && c <= 0x10FFFF);
  return valid ? n : 0;
}

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = ValidSequence(s, i);
    if (n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      Encode(0xFFFD, out);
      // Skips the whole sequence, not one byte, so the surrogate ED A0 80 gives one U+FFFD and not
      // three.
      i += SequenceLength(s, i);
    }
  }
  return out;
}

std::string FromCp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    char32_t c = b;
    // The unassigned bytes turn into U+FFFD and do not survive a round trip: ToCp1252 writes them
    // back as '?'.
    if (b >= 0x80 && b <= 0x9F) c = kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : 0xFFFD;
    Encode(c, out);
  }
  return out;
}

// Copies the accepted characters without blanks into |number| and converts that. " - 1 2.5 e 3x"
// is collected as "-12.5e3" and gives -12500.
double Val(std::string_view s) {
  std::string number;
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
  };
  const auto isDigit = [&] { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  skipBlanks();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    number += s[i++];
    skipBlanks();
  }
  // Set by a digit on either side of the point, so ".5" is a number while "-" and "." give 0.
  bool digits = false;
  while (isDigit() || (i < s.size() && s[i] == ' ')) {
    if (s[i] != ' ') {
      number += s[i];
      digits = true;
    }
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    number += '.';
    ++i;
    while (isDigit() || (i < s.size() && s[i] == ' ')) {
      if (s[i] != ' ') {
        number += s[i];
        digits = true;
      }
      ++i;
    }
  }
  if (!digits) return 0.0;
  // 'd' also marks an exponent; it is stored as 'e', the form strtod_l understands.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    while (j < s.size() && s[j] == ' ') ++j;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
    bool expDigits = false;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ' ')) {
      if (s[j] != ' ') {
        exponent += s[j];
        expDigits = true;
      }
      ++j;
    }
    // An exponent mark without digits is dropped and the number before it stands: "5 em" is 5.
    if (expDigits) number += exponent;
  }
  // Parsed in the "C" locale, whatever locale the windowing module set: the
  // decimal point is always '.'. (from_chars would do too, but it drags the
  // maths library into every start of the program.)
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  // strtod_l leaves errno alone on success, so an old ERANGE would be mistaken for its own.
  errno = 0;
  const double value = strtod_l(number.c_str(), nullptr, c);
  // ERANGE is reported for both extremes. A tiny result becomes 0, while an overflow is returned
  // as infinity.
  if (errno == ERANGE && std::fabs(value) < 1.0) return 0.0;
  return value;
}

std::optional<std::int16_t> ToInt16(double value) {
  // Written as a negation so that NaN, which fails both comparisons, also enters this branch and
  // gives nullopt.
  if (!(value > -32768.5 && value < 32767.5)) {
    // Halves round to even: -32768.5 is -32768 and 32767.5 is 32768.
    if (value != -32768.5) return std::nullopt;
    return static_cast<std::int16_t>(-32768);
  }
  // Exact for values this small: the whole part and the fraction are both
  // representable.
  auto whole = static_cast<std::int32_t>(value);
  // The cast cuts towards zero, so the fraction has the sign of |value| and at most one of the
  // next two lines applies. 2.5 stays 2, 3.5 becomes 4 and -1.5 becomes -2.
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ++whole;
  if (fraction < -0.5 || (fraction == -0.5 && whole % 2 != 0)) --whole;
  if (whole < -32768 || whole > 32767) return std::nullopt;
  return static_cast<std::int16_t>(whole);
}

// The bytes of a broken sequence are replaced one by one, and CR LF gives two marks.
std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = SequenceLength(s, i);
    const auto byte = static_cast<unsigned char>(s[i]);
    if (n > 1) {
      out.append(s.substr(i, n));
    } else if (byte < 0x20 || byte == 0x7F || byte >= 0x80) {
      out += "\xEF\xBF\xBD";
    } else {
      out += static_cast<char>(byte);
    }
    i += n;
  }
  return out;
}

// For "a" followed by E2 82, the second step back finds E2, which wants three bytes but has two,
// so the result is 1. With AC added the sequence is complete and the whole length is returned.
std::size_t CompletePrefix(std::string_view s) {
  // Back over at most three continuation bytes to the lead byte they follow.
  for (std::size_t back = 1; back <= 4 && back <= s.size(); ++back) {
    const auto byte = static_cast<unsigned char>(s[s.size() - back]);
    if ((byte & 0xC0) == 0x80 && back < 4) continue;
    const std::size_t wanted = LeadLength(byte);
    return wanted > back ? s.size() - back : s.size();
  }
  // Reached for an empty text, or for one to three bytes that are all continuation bytes.
  return s.size();
}

}  // namespace zopra::platform::text
