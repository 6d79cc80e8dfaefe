#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "id3/ID3.h"

// The ID3v2.4 tag at the start of an MP3 file as a value: the frames of a
// tag already there, read from its bytes, and the bytes of the tag that takes
// its place. Nothing here touches a file.
namespace zopra::id3::v2 {

inline constexpr std::size_t kHeaderLength = 10;
constexpr std::size_t LongestGenreName() {
  std::size_t longest = 0;
  for (const std::string_view name : kGenres) longest = name.size() > longest ? name.size() : longest;
  return longest;
}
// The room the six frames of WriteTag take at their largest: title, artist,
// album and comment of 30 characters of up to four bytes each, the longest
// genre name, and for the year four characters of four bytes, which is more
// than the four digits it can hold; 583 bytes.
inline constexpr std::size_t kLargestOwnFrames = 3 * (10 + 1 + 4 * 30) + (10 + 1 + 4 * 4) +
                                                 (10 + 1 + LongestGenreName()) +
                                                 (10 + 1 + 3 + 1 + 4 * 30);
static_assert(kLargestOwnFrames == 583);
// The largest tag the header's 28-bit size can describe.
inline constexpr std::size_t kLargestTag = kHeaderLength + (std::size_t{1} << 28) - 1;

// Frame flags in the layout of version 2.4.
inline constexpr std::uint16_t kDiscardOnTagChange = 0x4000;
inline constexpr std::uint16_t kDiscardOnFileChange = 0x2000;
inline constexpr std::uint16_t kReadOnly = 0x1000;
inline constexpr std::uint16_t kGrouped = 0x0040;
inline constexpr std::uint16_t kCompressed = 0x0008;
inline constexpr std::uint16_t kEncrypted = 0x0004;
inline constexpr std::uint16_t kUnsynchronised = 0x0002;
inline constexpr std::uint16_t kDataLength = 0x0001;

// One frame in the layout of version 2.4: its four-character ID, its flags
// and everything after its header (group, method and length bytes
// included), never unsynchronised.
struct Frame {
  std::string id;
  std::uint16_t flags = 0;
  std::string data;
  bool operator==(const Frame&) const = default;
};

// The bytes from the start of a tag that begins |head| (its first ten bytes
// or more) to the first byte after it, footer included; nullopt when |head|
// does not begin with a tag header of any version.
std::optional<std::size_t> TagLength(std::string_view head);

// Whether |head| begins with the header of an MPEG audio frame.
bool StartsWithAudioFrame(std::string_view head);

// A tag read from the start of a file: its frames (as ReadFrames gives them)
// and how many bytes of the file it takes up. That is TagLength, less a
// footer the header announces where none follows (no "3DI" of the same
// version), and only the header and the frames when an MPEG frame sync past
// them, where there should be padding, shows that the header claims bytes of
// the audio.
struct OldTag {
  std::vector<Frame> frames;
  std::size_t length = 0;
  // A 2.3 tag's frames that ReadFrames drops, re-headed the same way, for
  // readers of their values (the year of TYER).
  std::vector<Frame> dropped;
};
// nullopt where ReadFrames gives nullopt.
std::optional<OldTag> ReadTag(std::string_view tag);

// The frames of a whole tag (TagLength bytes) in the layout of version 2.4.
// A 2.3 tag's frames are re-headed, its successors renamed (TORY, IPLS) and
// the frames that 2.4 no longer has dropped (the date pieces TYER, TDAT,
// TIME and TRDA, and TSIZ, EQUA and RVAD); unsynchronisation is undone and
// extended headers are skipped. A frame with flags this reader does not know,
// or one that cannot be re-headed, is dropped. nullopt for a tag that is not
// carried over at all: version 2.2 or above 2.4, unknown header flags, or
// frames that do not fit the tag.
std::optional<std::vector<Frame>> ReadFrames(std::string_view tag);

// The frames that carry |tag|'s fields: TIT2, TPE1, TALB, TDRC, TCON and an
// English COMM without description, in UTF-8, each field without its
// trailing blanks. A blank field gets no frame, nor does a genre outside the
// table or a blank genre, nor a year other than four digits.
std::vector<Frame> OwnFrames(const ID3Tag& tag);

// |own| followed by the frames of |old| that stay: all but the ones |own|
// takes the place of (TIT2, TPE1, TALB, TDRC, TCON and every COMM without
// description, whatever its language) and those marked to be discarded when
// the tag changes.
std::vector<Frame> Replace(std::vector<Frame> own, const std::vector<Frame>& old);

// The bytes of a tag of |frames| without padding.
std::size_t RenderedLength(const std::vector<Frame>& frames);
// The tag: header, frames and zero bytes up to |length| (at least
// RenderedLength, at most kLargestTag).
std::string Render(const std::vector<Frame>& frames, std::size_t length);

}  // namespace zopra::id3::v2
