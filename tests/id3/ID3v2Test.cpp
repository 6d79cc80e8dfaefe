/*
 * Checks the path of an ID3v2 tag in both directions: OwnFrames turns the fields of an ID3Tag into
 * frames, Replace merges them with the frames of an old tag, Render writes them as bytes, and
 * ReadFrames and ReadTag turn bytes back into frames. Frames are held in the layout of version
 * 2.4, so version 2.3 input must come out converted. Most input for the readers is put together by
 * the helpers below and not by Render, so a mistake shared by writer and reader still shows. The
 * last test covers the two functions that judge a file by its first bytes.
 */
#include "id3/ID3v2.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zopra::id3::v2 {

// Frames print as their ID and data, so that a mismatch can be read.
void PrintTo(const Frame& frame, std::ostream* out) {
  *out << frame.id << "/" << std::hex << frame.flags << "/" << ::testing::PrintToString(frame.data);
}

namespace {

using std::string_literals::operator""s;

// Plain size as in 2.3 frame headers, highest byte first: 300 gives 00 00 01 2C.
std::string BigEndian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// Seven bits to a byte with the top bit clear, so a size never looks like a frame sync: 300 is 2 *
// 128 + 44 and gives 00 00 02 2C. Four bytes hold 28 bits; higher ones are lost here.
std::string Syncsafe(std::uint32_t v) {
  return {static_cast<char>(v >> 21 & 0x7F), static_cast<char>(v >> 14 & 0x7F),
          static_cast<char>(v >> 7 & 0x7F), static_cast<char>(v & 0x7F)};
}
std::string Flags(std::uint16_t f) { return {static_cast<char>(f >> 8), static_cast<char>(f)}; }

// Tags built by hand, byte by byte, as another writer would make them.
std::string Frame23(const std::string& id, const std::string& data, std::uint16_t flags = 0) {
  // The size counts the data without the ten bytes of the frame header.
  return id + BigEndian(static_cast<std::uint32_t>(data.size())) + Flags(flags) + data;
}
// Passing false for syncsafe imitates writers that put plain sizes into 2.4 tags. Below 128 both
// forms have the same bytes, so a case needs longer data to tell them apart.
std::string Frame24(const std::string& id, const std::string& data, std::uint16_t flags = 0,
                    bool syncsafe = true) {
  const auto size = static_cast<std::uint32_t>(data.size());
  return id + (syncsafe ? Syncsafe(size) : BigEndian(size)) + Flags(flags) + data;
}
std::string Tag(int version, const std::string& body, std::uint8_t flags = 0,
                std::size_t padding = 0) {
  // The size in the header takes in body and padding but not the ten header bytes, nor a footer,
  // which a test has to append itself.
  return "ID3"s + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         Syncsafe(static_cast<std::uint32_t>(body.size() + padding)) + body +
         std::string(padding, '\0');
}

// The s suffix keeps the zero byte; as a plain C string this literal would be empty.
const std::string kLatin = "\0"s;  // encoding byte of ISO-8859-1 text
const std::string kUtf8 = "\3"s;

ID3Tag Fields(const std::string& title, const std::string& artist, const std::string& album,
              const std::string& year, std::int16_t genre, const std::string& comment) {
  // The members of ID3Tag come in another order than the parameters: path first, left empty here,
  // then comment and genre ahead of the year.
  return {"", title, artist, album, comment, genre, year};
}

// Blanks are cut at the end of a field but stay in front, except around a year. The comment's data
// is the encoding byte, the language "eng", an empty description with its closing zero, and then
// the text.
TEST(ID3v2OwnFrames, CarryEachFieldInUtf8WithoutItsPadding) {
  const struct {
    const char* what;
    ID3Tag tag;
    std::vector<Frame> frames;
  } cases[] = {
      {"every field in full Unicode, padded as tag mode gets them",
       Fields("L'été indien                  ", "São Paulo, 1984               ",
              "日本語                           ", "1984", 17,
              "✓                             "),
       {{"TIT2", 0, kUtf8 + "L'été indien"},
        {"TPE1", 0, kUtf8 + "São Paulo, 1984"},
        {"TALB", 0, kUtf8 + "日本語"},
        {"TDRC", 0, kUtf8 + "1984"},
        {"TCON", 0, kUtf8 + "Rock"},
        {"COMM", 0, kUtf8 + "eng\0"s + "✓"}}},
      {"blanks a user typed in front stay",
       Fields("  – ", "", "", "", -1, " x"),
       {{"TIT2", 0, kUtf8 + "  –"}, {"COMM", 0, kUtf8 + "eng\0"s + " x"}}},
      {"blank fields and a genre outside the table get no frame",
       Fields("T", "   ", std::string(30, ' '), "    ", 124, ""), {{"TIT2", 0, kUtf8 + "T"}}},
      {"genre 0 is a genre", Fields("", "", "", "", 0, ""), {{"TCON", 0, kUtf8 + "Blues"}}},
      {"a byte that is no UTF-8 becomes U+FFFD", Fields("a\xff", "", "", "", -1, ""),
       {{"TIT2", 0, kUtf8 + "a\xEF\xBF\xBD"}}},
      // A reader would take "197" for the year 197.
      {"a year of fewer than four digits", Fields("T", "", "", "197 ", -1, ""),
       {{"TIT2", 0, kUtf8 + "T"}}},
      {"a year that is not four digits", Fields("T", "", "", "19x4", -1, ""),
       {{"TIT2", 0, kUtf8 + "T"}}},
      {"a year of four digits between blanks", Fields("", "", "", " 1984 ", -1, ""),
       {{"TDRC", 0, kUtf8 + "1984"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(OwnFrames(c.tag), c.frames) << c.what;

  // Genre 0 would give a "Blues" frame, as the table above shows; GenreBlank overrides the number.
  ID3Tag blankGenre = Fields("", "", "", "", 0, "");
  blankGenre.GenreBlank = true;
  EXPECT_TRUE(OwnFrames(blankGenre).empty());
}

TEST(ID3v2OwnFrames, TheLargestFieldsFitTheRoomTheEncoderAdapterReserves) {
  std::string wide;  // 30 characters of four bytes each
  for (int i = 0; i < 30; ++i) wide += "\xF0\x9D\x84\x9E";
  // At 17 characters no genre name in the table is longer, so this is the largest genre frame.
  const auto genre = static_cast<std::int16_t>(GenreNumber("Techno-Industrial"));
  const auto frames = OwnFrames(Fields(wide, wide, wide, "1984", genre, wide));
  // A field that was dropped would make the sum below too small. Title, artist and album take 10 +
  // 1 + 120 = 131 bytes each, the comment 135, the year 15 and the genre 28: 571 in all, and 583
  // with the 12 added.
  ASSERT_EQ(frames.size(), 6u);
  // The encoder adapter reserves kLargestOwnFrames itself, 12 bytes more
  // than a year of four digits takes.
  EXPECT_EQ(RenderedLength(frames) - kHeaderLength + 12, kLargestOwnFrames);
}

TEST(ID3v2Render, WritesAVersion24HeaderSyncsafeSizesAndZeroPadding) {
  const std::string data(200, 'x');
  // The second argument is the length of the whole tag. The header's size is 300 - 10 = 290, or 2
  // * 128 + 34, written 02 22; the frame's 200 is 128 + 72, written 01 48. Header, frame header
  // and data fill 220 bytes, which leaves 80 for padding.
  const std::string tag = Render({{"TXXX", kReadOnly | kGrouped, data}}, 300);
  EXPECT_EQ(tag, "ID3\x04\x00\x00"s + "\x00\x00\x02\x22"s + "TXXX" + "\x00\x00\x01\x48"s +
                     "\x10\x40"s + data + std::string(80, '\0'));
  EXPECT_EQ(RenderedLength({{"TXXX", 0, data}}), 220u);
}

TEST(ID3v2ReadFrames, ReadsBackWhatRenderWrote) {
  // The bytes that go with a flag, such as the group and data length before "abcde", are part of a
  // frame's data. The picture holds FF 00 without being flagged as unsynchronised, so the reader
  // must leave that zero in.
  const std::vector<Frame> frames = {
      {"TIT2", 0, kUtf8 + "日本語"},
      {"APIC", kDiscardOnFileChange, "\0image/png\0\3\0\xFF\xE0\xFF\x00\xFF"s},
      {"XYZ1", kGrouped | kDataLength, "\x07\x00\x00\x00\x05" "abcde"s},
  };
  EXPECT_EQ(ReadFrames(Render(frames, 500)), frames);
  // Without padding, the reader has to stop at the exact end of the tag.
  EXPECT_EQ(ReadFrames(Render(frames, RenderedLength(frames))), frames);
  // A tag of nothing but padding is valid and gives an empty list, which differs from the nullopt
  // of a refused tag.
  EXPECT_EQ(ReadFrames(Render({}, 20)), std::vector<Frame>{});
}

TEST(ID3v2ReadFrames, ReheadsVersion23FramesForVersion24) {
  const std::string payload = "\0payload"s;
  // Version 2.3 puts the added bytes in the order size, method, group, and 2.4 in the order group,
  // method, length. The plain size 300, 00 00 01 2C, must become 00 00 02 2C; 1 << 28 needs a 29th
  // bit and cannot be converted. Frames whose ID has no counterpart in 2.4 are left out.
  const struct {
    const char* what;
    std::string frame;
    std::optional<Frame> read;  // nullopt: not carried over
  } cases[] = {
      {"a text frame", Frame23("TPE2", payload), Frame{"TPE2", 0, payload}},
      {"status flags one bit lower", Frame23("TPE2", payload, 0xE000),
       Frame{"TPE2", kDiscardOnTagChange | kDiscardOnFileChange | kReadOnly, payload}},
      {"compressed: the size becomes a data length", Frame23("TPE2", BigEndian(300) + payload, 0x0080),
       Frame{"TPE2", kCompressed | kDataLength, Syncsafe(300) + payload}},
      {"encrypted", Frame23("TPE2", "\x81" + payload, 0x0040),
       Frame{"TPE2", kEncrypted, "\x81" + payload}},
      {"grouped", Frame23("TPE2", "\x05" + payload, 0x0020),
       Frame{"TPE2", kGrouped, "\x05" + payload}},
      {"all three: size, method, group become group, method, length",
       Frame23("TPE2", BigEndian(300) + "\x81\x05" + payload, 0x00E0),
       Frame{"TPE2", kGrouped | kEncrypted | kCompressed | kDataLength,
             "\x05\x81" + Syncsafe(300) + payload}},
      {"a size too large for a data length", Frame23("TPE2", BigEndian(1u << 28) + payload, 0x0080),
       std::nullopt},
      {"too short for its added bytes", Frame23("TPE2", "\x01\x02", 0x0080), std::nullopt},
      {"an unknown flag", Frame23("TPE2", payload, 0x0010), std::nullopt},
      {"TORY becomes TDOR", Frame23("TORY", "\0" "1971"s), Frame{"TDOR", 0, "\0" "1971"s}},
      {"IPLS becomes TIPL", Frame23("IPLS", payload), Frame{"TIPL", 0, payload}},
      {"TYER", Frame23("TYER", "\0" "1984"s), std::nullopt},
      {"TDAT", Frame23("TDAT", "\0" "0101"s), std::nullopt},
      {"TIME", Frame23("TIME", "\0" "1200"s), std::nullopt},
      {"TRDA", Frame23("TRDA", payload), std::nullopt},
      {"TSIZ", Frame23("TSIZ", payload), std::nullopt},
      {"EQUA", Frame23("EQUA", payload), std::nullopt},
      {"RVAD", Frame23("RVAD", payload), std::nullopt},
      {"an empty frame", Frame23("TPE2", ""), std::nullopt},
  };
  // Follows the tested frame in each case, so a frame that is left out must still be stepped over
  // by its full length and must not cost the tag its other frames.
  const Frame after{"TRCK", 0, "\0" "3/12"s};
  for (const auto& c : cases) {
    std::vector<Frame> expected;
    if (c.read) expected.push_back(*c.read);
    expected.push_back(after);
    // Seven bytes of padding are fewer than a frame header takes, so the reader must accept a rest
    // that is too short for one.
    EXPECT_EQ(ReadFrames(Tag(3, c.frame + Frame23("TRCK", after.data), 0, 7)), expected) << c.what;
  }
}

TEST(ID3v2ReadTag, KeepsTheVersion23FramesThatVersion24DropsApart) {
  // TYER can be converted but has no place in 2.4; TDAT carries an unknown flag on top of that.
  const auto old = ReadTag(Tag(3, Frame23("TYER", "\0" "1984"s) + Frame23("TIT2", "\0" "Title"s) +
                                      Frame23("TDAT", "\0" "0101"s, 0x0010)));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->frames, (std::vector<Frame>{{"TIT2", 0, "\0" "Title"s}}));
  // A dropped frame that cannot be re-headed is not kept apart either.
  EXPECT_EQ(old->dropped, (std::vector<Frame>{{"TYER", 0, "\0" "1984"s}}));
}

TEST(ID3v2ReadFrames, UndoesUnsynchronisationAndSkipsExtendedHeaders) {
  const std::string picture = "\0image/jpeg\0\3\0\xFF\xD8\xFF\xE0\xFF"s;
  // A zero follows each FF, also the last one, which would otherwise touch whatever comes next.
  const std::string unsynced = "\0image/jpeg\0\3\0\xFF\x00\xD8\xFF\x00\xE0\xFF\x00"s;
  const Frame apic{"APIC", 0, picture};
  const Frame title{"TIT2", 0, kLatin + "A"};
  // Unsynchronisation reaches into 2.3 frame headers: a size of 255 bytes.
  const std::string big(255, 'b');
  // The size 255 ends in FF, so the unsynchronised header of this frame has eleven bytes. The
  // reader must undo the whole 2.3 tag before it looks for frames, or all later positions shift.
  const std::string body23 = Frame23("TIT2", kLatin + "A") + Frame23("APIC", picture) +
                             Frame23("TXXX", big);
  std::string unsynced23;
  for (const char c : body23) {
    unsynced23 += c;
    if (static_cast<unsigned char>(c) == 0xFF) unsynced23 += '\0';
  }
  const Frame txxx{"TXXX", 0, big};
  // The extended header's size leaves out its own four bytes in 2.3 (10 = 2 flag bytes + 4 for
  // padding + 4 for the CRC) but includes them in 2.4 (6 = 4 + 2). The plain size 255 has a byte
  // FF, which no syncsafe size can contain. The unsynchronised flag is gone from the frames read,
  // since their data is restored.
  const struct {
    const char* what;
    std::string tag;
    std::vector<Frame> frames;
  } cases[] = {
      {"2.3, the whole tag unsynchronised", Tag(3, unsynced23, 0x80, 10), {title, apic, txxx}},
      {"2.3 with an extended header and its CRC",
       Tag(3, BigEndian(10) + "\x80\x00"s + BigEndian(0) + "CRC!" + body23, 0x40),
       {title, apic, txxx}},
      {"2.4, one frame unsynchronised",
       Tag(4, Frame24("TIT2", kLatin + "A") + Frame24("APIC", unsynced, kUnsynchronised)),
       {title, apic}},
      {"2.4, every frame by the header's flag", Tag(4, Frame24("APIC", unsynced), 0x80, 4),
       {apic}},
      {"2.4 with an extended header",
       Tag(4, Syncsafe(6) + "\x01\x00"s + Frame24("TIT2", kLatin + "A"), 0x40), {title}},
      {"2.4 with plain sizes", Tag(4, Frame24("TXXX", big, 0, false) + Frame24("TIT2", kLatin + "A", 0, false)),
       {txxx, title}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TagLength(c.tag), c.tag.size()) << c.what;
    EXPECT_EQ(ReadFrames(c.tag), c.frames) << c.what;
  }
  // A footer repeats the header after the frames.
  const std::string body = Frame24("TIT2", kLatin + "A");
  std::string footed = Tag(4, body, 0x10);
  // Copies version, flags and size from the header. The size leaves the footer out, so TagLength
  // must add ten for it: 10 + 12 + 10 = 32 bytes.
  footed += "3DI" + footed.substr(3, 7);
  EXPECT_EQ(TagLength(footed), footed.size());
  EXPECT_EQ(ReadFrames(footed), std::vector<Frame>{title});
}

TEST(ID3v2ReadFrames, RefusesTagsItCannotCarryOver) {
  // One fault makes the whole tag unreadable: nullopt and not the frames before the fault, so a
  // caller cannot mistake a partial list for the full one. The shortened frame still claims two
  // bytes of data where one is left.
  const std::string frame = Frame24("TIT2", kLatin + "A");
  const struct {
    const char* what;
    std::string tag;
  } cases[] = {
      {"version 2.2", "ID3\x02\x00\x00"s + Syncsafe(10) + "TT2\x00\x00\x04\x00" "abc"s},
      {"version 2.5", Tag(5, frame)},
      {"an unknown 2.4 header flag", Tag(4, frame, 0x08)},
      {"an unknown 2.3 header flag", Tag(3, Frame23("TIT2", kLatin + "A"), 0x10)},
      {"a frame that runs past the tag", Tag(4, frame.substr(0, frame.size() - 1))},
      {"a frame ID that is not one", Tag(4, Frame24("tit2", kLatin + "A"))},
      {"bytes after the frames that are neither frame nor padding", Tag(4, frame + "junk")},
      {"a frame header cut short", Tag(4, frame + "TALB\x00")},
      {"an extended header longer than the tag", Tag(4, Syncsafe(60) + "\x01\x00"s, 0x40)},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadFrames(c.tag), std::nullopt) << c.what;
}

TEST(ID3v2Replace, KeepsEveryFrameButTheSixItWritesAndThoseToBeDiscarded) {
  // Artist, album and year are blank and give no frame, yet the old TPE1, TALB and TDRC must go
  // all the same, or the tag would show values the user has cleared.
  const std::vector<Frame> own = OwnFrames(Fields("New", "", "", "", 17, "new"));
  const Frame picture{"APIC", 0, "\0image/png\0\3\0PNG"s};
  const Frame track{"TRCK", 0, kLatin + "3/12"};
  const Frame lyrics{"USLT", 0, kLatin + "eng\0la la"s};
  // A description makes this a comment of another kind, so it stays. Those with an empty
  // description go whatever their language or encoding.
  const Frame described{"COMM", 0, kLatin + "eng" + "iTunNORM\0 0000"s};
  // The group byte comes before the encoding byte and has to be skipped to find the description
  // "d".
  const Frame grouped{"COMM", kGrouped, "\x01" + kLatin + "eng" + "d\0x"s};
  // The description is inside the compressed data and cannot be read there, so the frame is kept.
  const Frame compressed{"COMM", kCompressed | kDataLength, "\0\0\0\x09xyz"s};
  const std::vector<Frame> old = {
      {"TIT2", 0, kLatin + "Old"},
      picture,
      track,
      {"COMM", 0, kLatin + "eng\0old"s},
      {"COMM", 0, kLatin + "deu\0alt"s},
      {"COMM", 0, "\1eng\xFF\xFE\0\0o\0"s},  // UTF-16, empty description
      {"COMM", 0, "\2eng\0\0o\0"s},
      {"COMM", kGrouped | kDataLength, "\x01\0\0\0\x05"s + kLatin + "eng\0x"s},
      described,
      grouped,
      compressed,
      lyrics,
      {"TXXX", kDiscardOnTagChange, kLatin + "stale\0x"s},
      {"TCON", 0, kLatin + "(17)"},
      {"TDRC", 0, kLatin + "2001"},
      {"TPE1", 0, kLatin + "Old"},
      {"TALB", 0, kLatin + "Old"},
  };
  std::vector<Frame> expected = own;
  // The own frames come first, then the kept ones in the order they had in the old tag.
  for (const Frame& kept : {picture, track, described, grouped, compressed, lyrics}) {
    expected.push_back(kept);
  }
  EXPECT_EQ(Replace(own, old), expected);
}

TEST(ID3v2Start, TellsATagHeaderAndAnAudioFrameFromOtherBytes) {
  // Ten bytes are enough to know a tag's length. The size 02 01 means 2 * 128 + 1 = 257, and a
  // size byte of 80 has its top bit set, so that is no tag. In the audio heads, eleven set bits
  // are followed by two for the version and two for the layer: FB is 111 11 01 1, EB has version
  // 01 and F9 has layer 00. In the third byte, F0 has bit rate index 15 and 9C has 11 as its
  // sample rate.
  const struct {
    std::string head;
    std::optional<std::size_t> tag;
    bool audio;
  } cases[] = {
      {"ID3\x04\x00\x00\x00\x00\x02\x01"s, 10 + 257, false},
      {"ID3\x03\x00\x10\x00\x00\x00\x05"s, 15, false},  // the footer bit is 2.4's only
      {"ID3\x04\x00\x10\x00\x00\x00\x05"s, 25, false},
      {"ID3\x02\x00\x00\x00\x00\x00\x05"s, 15, false},  // a tag, though not one carried over
      {"ID3\x04\x00\x00\x00\x00\x80\x05"s, std::nullopt, false},
      {"ID3\xFF\x00\x00\x00\x00\x00\x05"s, std::nullopt, false},
      {"ID3\x04"s, std::nullopt, false},
      {"\xFF\xFB\x90\x64"s, std::nullopt, true},   // MPEG-1 layer III, 128 kbit/s
      {"\xFF\xF3\x40\x00"s, std::nullopt, true},   // MPEG-2
      {"\xFF\xE3\x40\x00"s, std::nullopt, true},   // MPEG-2.5
      {"\xFF\xEB\x90\x64"s, std::nullopt, false},  // the reserved version
      {"\xFF\xF9\x90\x64"s, std::nullopt, false},  // the reserved layer
      {"\xFF\xFB\xF0\x64"s, std::nullopt, false},  // bit rate index 15
      {"\xFF\xFB\x9C\x64"s, std::nullopt, false},  // the reserved sample rate
      {"\xFF\xDB\x90\x64"s, std::nullopt, false},  // no 11-bit sync
      {"RIFF"s, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TagLength(c.head), c.tag) << ::testing::PrintToString(c.head);
    EXPECT_EQ(StartsWithAudioFrame(c.head), c.audio) << ::testing::PrintToString(c.head);
  }
}

}  // namespace
}  // namespace zopra::id3::v2
