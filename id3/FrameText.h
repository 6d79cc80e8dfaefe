#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The texts inside ID3v2 frames: the encoding byte that comes first and the
// strings after it, each ended by the encoding's terminator. Text outside is
// UTF-8.
namespace zopra::id3::v2::frametext {

inline constexpr char kLatin1 = 0;
inline constexpr char kUtf16 = 1;    // with a byte-order mark
inline constexpr char kUtf16Be = 2;  // 2.4 only
inline constexpr char kUtf8 = 3;     // 2.4 only

// The bytes of |text| in |encoding|, a UTF-16 one with its byte-order mark;
// no terminator.
std::string Encode(std::string_view text, char encoding);
// The one terminator of |encoding|'s strings.
std::string_view Terminator(char encoding);
// ISO-8859-1 when every character of every text has a code there, else
// UTF-16: the encoding version 2.3 writes them in.
char Latin1OrUtf16(const std::vector<std::string>& texts);

// |bytes| (with no encoding byte) read in |encoding|: the strings between
// terminators, the last one whether it has its terminator or not. A stray
// byte-order mark or an odd byte left over is dropped; nullopt for an
// encoding this reader does not know.
std::optional<std::vector<std::string>> Decode(std::string_view bytes, char encoding);
// Where the first string of |bytes| in |encoding| ends, its terminator
// included; |bytes|.size() when it has none.
std::size_t FirstStringEnd(std::string_view bytes, char encoding);

}  // namespace zopra::id3::v2::frametext
