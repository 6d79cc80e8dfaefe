#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text is held as UTF-8. Fixed-width fields count characters (code points);
// files written for other programs may need the Windows-1252 code page.
namespace zopra::platform::text {

// Characters in |s|; a byte that does not start a valid UTF-8 sequence counts as one.
std::size_t Length(std::string_view s);
// Characters |start| (0-based) to |start| + |count|, clipped to the text.
std::string Mid(std::string_view s, std::size_t start, std::size_t count = std::string_view::npos);
std::string Left(std::string_view s, std::size_t count);
std::string Right(std::string_view s, std::size_t count);

// The text of |rest| up to its first |separator|, or all of it; that text
// and the separator are taken off |rest|.
std::string_view TakeUntil(std::string_view& rest, char separator);

// |s| as one line of valid text for a window: control characters, line
// breaks among them, and bytes that begin no valid UTF-8 sequence each
// become U+FFFD.
std::string Printable(std::string_view s);
// The bytes of |s| up to an unfinished UTF-8 sequence at its very end (one
// whose other bytes are still to come); all of it when there is none.
std::size_t CompletePrefix(std::string_view s);

// Removes leading and trailing spaces (U+0020 only).
std::string Trim(std::string_view s);

// One byte per character in Windows-1252; '?' for a character outside it.
std::string ToCp1252(std::string_view utf8);
// Every byte read as a Windows-1252 character.
std::string FromCp1252(std::string_view bytes);
// Well-formed UTF-8 for readers that refuse anything else: each character
// that is not (a stray byte, an overlong form, a surrogate, a value past
// U+10FFFF) becomes one U+FFFD, so no character grows past four bytes.
std::string ValidUtf8(std::string_view s);
// The length of the well-formed UTF-8 character at s[i], or 0 when the bytes
// there are not one by the same rules; its code point goes to |code|.
std::size_t ValidSequence(std::string_view s, std::size_t i, char32_t* code = nullptr);

// The numeric value of a text: optional sign, digits, decimal point and
// exponent, blanks anywhere ignored, read up to the first character that
// cannot continue the number; 0 when it does not begin with one.
double Val(std::string_view s);
// Rounds to the nearest integer, an exact half to the even one; nullopt
// outside -32768..32767.
std::optional<std::int16_t> ToInt16(double value);

}  // namespace zopra::platform::text
