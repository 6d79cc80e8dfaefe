// The fresh tags of an encoder adapter's MP3, read back by an outside reader
// (mutagen) for the ID3v2 tag and byte by byte for the ID3v1 block.
#include "id3/Carried.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "id3/ID3v2.h"
#include "tests/support/TestSupport.h"

namespace zopra::id3 {
namespace {

using std::string_literals::operator""s;

// Every frame mutagen finds, one sorted line each, 2.3 frames as 2.3 has
// them: "ID=text" (a list joined by "/"), "COMM=lang|desc|text" and
// "APIC=mime|type|desc|hex of the data". A text in an encoding other than
// the one its version should have (UTF-8 in 2.4; ISO-8859-1 in 2.3 when
// every character fits, else UTF-16) adds a line "ENCODING ID n".
const char* const kDump = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], load_v1=False, translate=False)
lines = ["version=%d" % t.version[1]]
for f in t.values():
    texts = [str(x) for x in getattr(f, "text", [])] + [getattr(f, "desc", "")]
    if hasattr(f, "encoding"):
        want = 3 if t.version[1] == 4 else (0 if all(ord(c) < 256 for c in "".join(texts)) else 1)
        if f.encoding != want:
            lines.append("ENCODING %s %d" % (f.FrameID, f.encoding))
    if f.FrameID == "APIC":
        lines.append("APIC=%s|%d|%s|%s" % (f.mime, f.type, f.desc, f.data.hex()))
    elif f.FrameID == "COMM":
        lines.append("COMM=%s|%s|%s" % (f.lang, f.desc, "/".join(f.text)))
    else:
        lines.append("%s=%s" % (f.FrameID, "/".join(str(x) for x in f.text)))
sys.stdout.buffer.write("\n".join(sorted(lines)).encode("utf-8"))
)";

// The script goes to Python as one shell argument, so quoting has to keep its newlines and quotes
// intact. With 2>&1 a Python traceback lands in the returned lines, so a tag mutagen rejects fails
// the comparison and shows its reason. A line feed inside a tag text would split one entry into
// two.
std::vector<std::string> ReadBack(const std::string& path) {
  std::istringstream out(testing::Output("/usr/bin/python3 -c " + testing::Quote(kDump) + " " +
                                         testing::Quote(path) + " 2>&1"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Two lowercase digits a byte, the form Python's bytes.hex() prints, so 0xD8 becomes "d8". The
// loop variable must be unsigned: where char is signed, 0xFF >> 4 would be -1 and index before the
// digit string.
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  return hex;
}

// A picture with the bytes unsynchronisation would change and a zero.
const std::string kJpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\xFF\x00\xFF\xD9"s;
// Each 0xFF here but the last has another after it, a pair unsynchronisation would break up with a
// zero. At over 3000 bytes the picture also needs a frame size above 127, where the 7-bit size
// bytes of 2.4 and the plain ones of 2.3 differ.
const std::string kPng = "\x89PNG\r\n\x1A\n" + std::string(3000, '\xFF');

// One input with the dump lines expected from it, written as the script prints them. Their order
// is free because the test sorts them, and the text in what only labels a failure.
struct TagSet {
  const char* what;
  CarriedTags tags;
  // The frames both versions read back alike, then those of each version.
  std::vector<std::string> common, only24, only23;
};

// The dash lies outside ISO-8859-1, so a 2.3 tag must hold this in UTF-16. It comes after the 70
// letters, so a cut at 30 leaves plain ASCII.
const std::string kLong = std::string(70, 'L') + " – the end";  // past 30 characters

// The strings above must stay defined before this table, which copies them during start-up in
// order of definition. The ID3v1 test picks sets 0, 1 and 2 by position, so new sets belong at the
// end. A full date splits in 2.3: 2024-05-17 gives TYER=2024 and TDAT=1705, day before month,
// while 2001-02 has no day and gives TYER alone.
const TagSet kSets[] = {
    {"Latin-1 text in every field, a full date, a cover and the length",
     {"Café au lait", "Ærøskøbing Band", "Élan", "2024-05-17", "Rock", "Très bien", "3", "12", "1",
      "2", "Various Artists", "Saint-Saëns", "image/jpeg", kJpeg, "3300"},
     {"TIT2=Café au lait", "TPE1=Ærøskøbing Band", "TALB=Élan", "TCON=Rock",
      "COMM=eng||Très bien", "TRCK=3/12", "TPOS=1/2", "TPE2=Various Artists",
      "TCOM=Saint-Saëns", "APIC=image/jpeg|3||" + Hex(kJpeg), "TSSE=l3enc 1.0", "TLEN=3300"},
     {"TDRC=2024-05-17"},
     {"TYER=2024", "TDAT=1705"}},
    {"text beyond Latin-1, a year alone and a PNG cover",
     {"日本語のタイトル", "Ωμέγα", "𝄞 Music", "1999", "J-Pop", "✓ ok", "7", "", "", "", "", "",
      "image/png", kPng},
     {"TIT2=日本語のタイトル", "TPE1=Ωμέγα", "TALB=𝄞 Music", "TCON=J-Pop", "COMM=eng||✓ ok",
      "TRCK=7", "APIC=image/png|3||" + Hex(kPng), "TSSE=l3enc 1.0"},
     {"TDRC=1999"},
     {"TYER=1999"}},
    {"long text stays whole; a month without a day",
     {kLong, kLong + "!", kLong + "?", "2001-02", "", kLong, "", "", "", "", "", "", "", ""},
     {"TIT2=" + kLong, "TPE1=" + kLong + "!", "TALB=" + kLong + "?", "COMM=eng||" + kLong,
      "TSSE=l3enc 1.0"},
     {"TDRC=2001-02"},
     {"TYER=2001"}},
    {"empty fields get no frame, nor a total without its number, nor a date without a year",
     {"Only a title", "", "", "May", "", "", "", "9", "", "3", "", "", "image/png", ""},
     {"TIT2=Only a title", "TSSE=l3enc 1.0"},
     {},
     {}},
};

TEST(FreshTagV2, EveryTagSetReadsBackWholeInBothVersions) {
  testing::TempFolder dir;
  for (const TagSet& set : kSets) {
    for (const TagVersion version : {TagVersion::V23, TagVersion::V24}) {
      const bool v23 = version == TagVersion::V23;
      const std::string what = set.what + std::string(v23 ? " (2.3)" : " (2.4)");
      const std::string tag = FreshTagV2(set.tags, version, "l3enc 1.0", 600);
      // The wanted lines are the shared ones, those of this version and the version line the
      // script puts in. An extra frame or an ENCODING line therefore fails as surely as a lost
      // frame.
      std::vector<std::string> want = set.common;
      const auto& own = v23 ? set.only23 : set.only24;
      want.insert(want.end(), own.begin(), own.end());
      want.push_back(v23 ? "version=3" : "version=4");
      // Python sorts by code point and std::string by unsigned byte. For UTF-8 these orders agree,
      // so both lists line up even with non-ASCII text.
      std::sort(want.begin(), want.end());
      // An MPEG frame header and filler follow the tag, so the reader meets audio bytes where the
      // padding ends.
      EXPECT_EQ(ReadBack(dir.File("fresh.mp3", tag + "\xFF\xFB\x90\x64"s + std::string(400, 'a'))),
                want)
          << what;
      // The padding: at least the room asked for, all zeros.
      const auto frames = v2::ReadTag(tag);
      // This has to be an ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(frames.has_value()) << what;
      // Serves as the offset from the tag's start at which the frames end, so the zero check below
      // begins there.
      const std::size_t used = v2::RenderedLength(frames->frames);
      EXPECT_GE(tag.size(), used + 600) << what;
      EXPECT_EQ(tag.find_first_not_of('\0', used), std::string::npos) << what;
    }
  }
}

TEST(FreshTagV2, NoneGivesNoTagAndAnEmptySetOnlyTheEncoderAndRoom) {
  EXPECT_EQ(FreshTagV2(kSets[0].tags, TagVersion::None, "l3enc", 100), "");
  // FreshTagV2 takes the room alone, but Render takes the whole length: 100 bytes of room plus the
  // 10-byte ID3v2 header make 110.
  const std::string tag = FreshTagV2({}, TagVersion::V24, "", 100);
  EXPECT_EQ(tag, v2::Render({}, 110));
}

TEST(FreshTagV1, TheBlockTakesTheSixFieldsCutAndConvertedAsTagModeDoes) {
  // Builds the expected block: 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the fixed size of an
  // ID3v1 tag. Short fields are filled with spaces, not zeros.
  const auto block = [](const std::string& title, const std::string& artist,
                        const std::string& album, const std::string& year,
                        const std::string& comment, char genre) {
    const auto pad = [](std::string s, std::size_t n) {
      s.resize(n, ' ');
      return s;
    };
    return "TAG" + pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) +
           pad(comment, 30) + genre;
  };
  // Only the genre differs from set 0, in odd case, and must still be found as number 79.
  CarriedTags latin = kSets[0].tags;
  latin.genre = "hARD rOCK";
  CarriedTags unknown = kSets[1].tags;
  // The genre stays empty here. It must become 0xFF, because 0 is a real genre number.
  CarriedTags onlyComment;
  onlyComment.comment = "c";
  // A character that can't be converted gives one '?' however many bytes it has: the
  // eight-character title gives eight, and the four-byte music sign just one. The artist literal
  // is split before "bing" because b is a hex digit and would be read into the \xF8 escape.
  const struct {
    const char* what;
    CarriedTags tags;
    std::string block;
  } cases[] = {
      {"Windows-1252 bytes, the date's year, a genre name regardless of case", latin,
       block("Caf\xE9 au lait", "\xC6r\xF8sk\xF8" "bing Band", "\xC9lan", "2024",
             "Tr\xE8s bien", 79)},
      {"a character outside the code page is '?'; a genre outside the table is none", unknown,
       block("????????", "?????", "? Music", "1999", "? ok", '\xFF')},
      {"text past 30 characters is cut", kSets[2].tags,
       block(kLong.substr(0, 30), kLong.substr(0, 30), kLong.substr(0, 30), "2001",
             kLong.substr(0, 30), '\xFF')},
      {"one field is enough, and no genre is not Blues", onlyComment,
       block("", "", "", "", "c", '\xFF')},
      {"none of the six fields gives no block", CarriedTags{"", "", "", "", "", "", "1", "2", "",
                                                            "", "Band", "", "image/png", "x"},
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FreshTagV1(c.tags), c.block) << c.what;
}

}  // namespace
}  // namespace zopra::id3
