/*
 * Checks the fixed-width text that holds one file's tag and what is read from it. MakeTagString
 * pads or cuts six fields to 30, 30, 30, 4, 30 and 30 characters, 154 in all; SplitTagString takes
 * them apart by position, and HasTagData looks for text in the first three. FieldBlock makes 127
 * characters of an entry by putting a three-wide genre number in place of the genre name. Widths
 * count characters, not bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "id3/ID3.h"
#include "platform/Text.h"

namespace zopra::id3 {
namespace {

std::string Spaces(std::size_t n) { return std::string(n, ' '); }
std::size_t Chars(const std::string& s) { return platform::text::Length(s); }

TEST(MakeTagString, PadsEveryFieldToItsWidth) {
  const std::string entry = MakeTagString({"Hello", "", "", "", "Rock", "x"});
  // The 64 blanks are the empty artist, album and year: 30 + 30 + 4.
  EXPECT_EQ(entry, "Hello" + Spaces(25) + Spaces(64) + "Rock" + Spaces(26) + "x" + Spaces(29));
  EXPECT_EQ(entry.size(), 154u);
}

TEST(MakeTagString, CutsLongFieldsAndCountsCharactersNotBytes) {
  const std::string long40(40, 'T');
  const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC";  // three characters, six bytes
  const std::string entry = MakeTagString({long40, umlauts, " lead", "19985", "Sound Clip", ""});
  // The same entry is 157 bytes long, since three of its characters take two bytes.
  EXPECT_EQ(Chars(entry), 154u);
  const TagFields back = SplitTagString(entry);
  EXPECT_EQ(back.title, std::string(30, 'T'));
  EXPECT_EQ(back.artist, umlauts + Spaces(27));
  EXPECT_EQ(back.album, " lead" + Spaces(25));
  EXPECT_EQ(back.year, "1998");
  EXPECT_EQ(back.genre, "Sound Clip" + Spaces(20));
  EXPECT_EQ(back.comment, Spaces(30));
}

TEST(SplitTagString, ReadsShortEntriesByPosition) {
  const TagFields blank = SplitTagString(BlankEntry());
  EXPECT_EQ(BlankEntry(), Spaces(125));
  EXPECT_EQ(blank.year, Spaces(4));
  EXPECT_EQ(blank.genre, Spaces(30));
  EXPECT_EQ(blank.comment, " ");  // position 125 only

  // Of these 38 characters the title takes 30 and the artist the last eight. Fields past the end
  // come back empty, not padded.
  const TagFields partial = SplitTagString("Title" + Spaces(30) + "Art");
  EXPECT_EQ(partial.title, "Title" + Spaces(25));
  EXPECT_EQ(partial.artist, Spaces(5) + "Art");
  EXPECT_EQ(partial.album, "");
  EXPECT_EQ(partial.comment, "");
}

TEST(HasTagData, NeedsATitleArtistOrAlbumThatIsNotBlank) {
  const struct {
    std::string entry;
    bool tagged;
  } cases[] = {
      {BlankEntry(), false},
      {"", false},
      {MakeTagString({"", "", "", "1998", "Rock", "only the rest"}), false},
      {MakeTagString({"", "", "", "", "Sound Clip", ""}), false},
      {MakeTagString({"Song", "", "", "", "", ""}), true},
      {MakeTagString({"", "   Someone", "", "", "", ""}), true},
      {MakeTagString({"", "", "Album", "", "", ""}), true},
      {Spaces(60) + "A", true},  // a short entry with an album
  };
  for (const auto& c : cases) EXPECT_EQ(HasTagData(c.entry), c.tagged) << '"' << c.entry << '"';
}

TEST(FieldBlock, KeepsTheStoredFieldsAndGivesTheGenreNumberThreeWide) {
  // Names match by case, so "rock" is as unknown as an empty genre and gives -1.
  const struct {
    std::string genre;
    std::string number;
  } genres[] = {
      {"Rock", "17 "},    {"Blues", "0  "}, {"Sound Clip", "37 "}, {"Acapella", "123"},
      {"Unknown", "-1 "}, {"", "-1 "},      {"rock", "-1 "},
  };
  for (const auto& g : genres) {
    const std::string block = FieldBlock(MakeTagString({"Hello", "", "", "", g.genre, ""}));
    EXPECT_EQ(block, "Hello" + Spaces(89) + g.number + Spaces(30)) << g.genre;
  }
}

TEST(FieldBlock, CarriesPaddingAndLeadingSpacesUnchanged) {
  const std::string entry = "  Ti" + Spaces(26) + "Artist" + Spaces(24) + "Album" + Spaces(25) +
                            "98  " + "   Rock   " + Spaces(20) + " comment" + Spaces(22);
  ASSERT_EQ(entry.size(), 154u);
  // Only the genre, at offsets 94 to 123, is replaced. Blanks around its name do not hinder the
  // match.
  EXPECT_EQ(FieldBlock(entry), entry.substr(0, 94) + "17 " + entry.substr(124));
}

TEST(FieldBlock, AlwaysHas127Characters) {
  const std::string wide = "\xE2\x82\xAC";  // one character, three bytes
  std::string title;
  for (int i = 0; i < 30; ++i) title += wide;
  const std::string full = MakeTagString({title, "a", "b", "2000", "Vocal", title});
  EXPECT_EQ(Chars(FieldBlock(full)), 127u);
  EXPECT_EQ(FieldBlock(full).substr(0, title.size()), title);
  // Entries the list holds before any "Okay" are shorter.
  EXPECT_EQ(FieldBlock(BlankEntry()), Spaces(94) + "-1 " + Spaces(30));
  // Missing characters are filled with blanks, so the number starts at offset 94 even for an empty
  // entry. Tag mode finds it by that position.
  EXPECT_EQ(FieldBlock(""), Spaces(94) + "-1 " + Spaces(30));
}

}  // namespace
}  // namespace zopra::id3
