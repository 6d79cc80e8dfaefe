#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "id3/Carried.h"
#include "id3/ID3.h"

// The ID3v2 tag (version 2.3 or 2.4) at the start of an MP3 file as a value:
// the frames of a tag already there, read from its bytes, and the bytes of
// the tag that takes its place. Nothing here touches a file.
namespace zopra::id3::v2 {

inline constexpr std::size_t kHeaderLength = 10;
constexpr std::size_t LongestGenreName() {
  std::size_t longest = 0;
  for (const std::string_view name : kGenres)
    longest = name.size() > longest ? name.size() : longest;
  return longest;
}
// The room the six frames of WriteTag take at their largest: title, artist,
// album and comment of 30 characters of up to four bytes each, the longest
// genre name, and for the year four characters of four bytes, which is more
// than the four digits it can hold; 583 bytes. Version 2.3's UTF-16 needs
// one byte less.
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
// The same in the layout of version 2.3.
inline constexpr std::uint16_t kDiscardOnTagChange23 = 0x8000;
inline constexpr std::uint16_t kDiscardOnFileChange23 = 0x4000;
inline constexpr std::uint16_t kReadOnly23 = 0x2000;
inline constexpr std::uint16_t kCompressed23 = 0x0080;
inline constexpr std::uint16_t kEncrypted23 = 0x0040;
inline constexpr std::uint16_t kGrouped23 = 0x0020;

// One frame in the layout of its tag's version: its four-character ID, its
// flags and everything after its header (the bytes its flags add included),
// never unsynchronised.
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

// A tag read from the start of a file: its version (3 or 4), its frames in
// that version's layout and how many bytes of the file it takes up. That is TagLength, less a
// footer the header announces where none follows (no "3DI" of the same
// version), and only the header and the frames when an MPEG frame sync past
// them, where there should be padding, shows that the header claims bytes of
// the audio.
struct OldTag {
  std::vector<Frame> frames;
  std::size_t length = 0;
  int version = 4;
};
// The frames of a 2.3 tag as it holds them, empty frames left out, so that a
// 2.3 tag written again keeps every one; a 2.4 tag's as ReadFrames gives
// them. nullopt where ReadFrames gives nullopt.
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

// What a frame of a |version| tag holds after the bytes its flags add;
// nullopt when it is compressed or encrypted, or too short for them.
std::optional<std::string_view> Content(const Frame& frame, int version);

// 2.3 frames in the layout of 2.4, as ReadFrames carries them over.
std::vector<Frame> To24(const std::vector<Frame>& frames23);
// A tag's frames for reading their values, in the layout of 2.4: a 2.3 tag's
// as To24 gives them, and its date pieces (TYER, TDAT, TIME), which 2.4 has
// not, re-headed the same way under their own names.
std::vector<Frame> ReadableFrames(const OldTag& tag);
// 2.4 frames in the layout of 2.3: status and format flags and the bytes they
// add put back, UTF-8 and UTF-16BE text written again in ISO-8859-1 or
// UTF-16, a list of texts joined by "/", TDRC split into TYER, TDAT and TIME,
// TDOR becoming TORY and TIPL IPLS. Dropped: the frames 2.3 has no place for
// (TDEN, TDRL, TDTG, TMCL, TMOO, TPRO, TSOA, TSOP, TSOT, TSST, ASPI, EQU2,
// RVA2, SEEK, SIGN), a compressed frame without its data length, and text
// that cannot be read because it is compressed or encrypted or in a frame
// whose layout this converter does not know.
std::vector<Frame> To23(const std::vector<Frame>& frames24);

// The version a tag is written in: a 2.3 tag stays 2.3; a 2.4 tag, or audio
// without a tag, takes |wanted| (2.4 for TagVersion::None).
TagVersion WriteVersion(std::optional<int> oldVersion, TagVersion wanted);

// The frames that carry |tag|'s fields: TIT2, TPE1, TALB, the year (TDRC in
// 2.4, TYER in 2.3), TCON and an English COMM without description, each
// field without its trailing blanks; in UTF-8 for 2.4, in ISO-8859-1 or
// UTF-16 for 2.3. A blank field gets no frame, nor does a genre outside the
// table or a blank genre, nor a year other than four digits.
std::vector<Frame> OwnFrames(const ID3Tag& tag, TagVersion version = TagVersion::V24);

// A text frame holding |value|, and an English COMM without description; in
// UTF-8 for 2.4, in ISO-8859-1 or UTF-16 for 2.3.
Frame TextFrame(std::string_view id, const std::string& value, TagVersion version);
Frame CommentFrame(const std::string& value, TagVersion version);

// The tag fields as ID3v2 frames hold them.
enum class Field { Title, Artist, Album, Date, Genre, Comment };
// The fields whose old frames a tagging keeps: those its field block leaves
// blank when it merges with the tags a job's MP3 carries.
struct Kept {
  bool title = false, artist = false, album = false, date = false, genre = false, comment = false;
  bool Has(Field field) const;
};

// The field a frame of a |version| tag carries, if it is one of them: TIT2,
// TPE1, TALB, the date (TDRC; TYER, TDAT and TIME in 2.3), TCON or a COMM
// without description, whatever its language.
std::optional<Field> FieldOf(const Frame& frame, int version);

// |own| followed by the frames of |old| (both in |version|'s layout) that
// stay: all but those of the six fields, unless |kept| keeps the field, and
// those marked to be discarded when the tag changes.
std::vector<Frame> Replace(std::vector<Frame> own, const std::vector<Frame>& old,
                           TagVersion version = TagVersion::V24, Kept kept = {});

// The text of |field| in |frames| of a |version| tag, as one line: the first
// such frame's texts joined by "/", a COMM's text after its description, a
// 2.3 date its year; nullopt when no frame holds it readably.
std::optional<std::string> FieldText(const std::vector<Frame>& frames, int version, Field field);

// The bytes of a tag of |frames| without padding.
std::size_t RenderedLength(const std::vector<Frame>& frames);
// The tag: header, frames and zero bytes up to |length| (at least
// RenderedLength, at most kLargestTag).
std::string Render(const std::vector<Frame>& frames, std::size_t length,
                   TagVersion version = TagVersion::V24);

}  // namespace zopra::id3::v2
