/*
 * Checks how ParseTagArgument turns one text, a quoted path followed by a block of fixed-width
 * fields, into an ID3Tag. After leading blanks one character is taken as the opening quote, the
 * path runs to the next quote, and one more character is dropped. The rest is cut by character
 * position: title, artist and album 30 each, year 4, genre 3. The comment is read from the end
 * instead. A missing closing quote, nothing after it or a genre beyond sixteen bits gives no tag.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "id3/TagMode.h"

namespace zopra::id3 {
namespace {

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// A field block as the encode job writes it.
std::string Block(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, const std::string& genre, const std::string& comment) {
  // The widths add up to 127. A value longer than its field would make n - s.size() wrap round and
  // the string constructor throw. Sizes are bytes, so this suits ASCII values only.
  const auto pad = [](std::string s, std::size_t n) { return s + Spaces(n - s.size()); };
  return pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) + pad(genre, 3) +
         pad(comment, 30);
}

TEST(ParseTagArgument, TakesThePathAndTheFieldsOfAFullBlock) {
  const std::string block = Block("Title", "Artist", "Album", "1998", "17", "Comment");
  const auto tag = ParseTagArgument("\"/music/my song.mp3\" " + block);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->Path, "/music/my song.mp3");
  EXPECT_EQ(tag->Title, "Title" + Spaces(25));
  EXPECT_EQ(tag->Artist, "Artist" + Spaces(24));
  EXPECT_EQ(tag->Album, "Album" + Spaces(25));
  EXPECT_EQ(tag->Year, "1998");
  EXPECT_EQ(tag->Genre, 17);
  EXPECT_EQ(tag->Comment, "Comment" + Spaces(23));
}

TEST(ParseTagArgument, ReadsTheGenreAsANumber) {
  // Blanks inside the number are skipped, so "1 7" is 17. A half goes to the even neighbour: 2.5
  // gives 2 and 3.5 gives 4. Text after the number is ignored, text before it gives 0, and nothing
  // limits the value to a byte.
  const struct {
    std::string text;
    int genre;
  } cases[] = {
      {"5  ", 5}, {"37 ", 37}, {"-1 ", -1}, {"   ", 0},  {"123", 123}, {"1 7", 17},
      {"2.5", 2}, {"3.5", 4},  {"x12", 0},  {"12x", 12}, {"+9 ", 9},   {"999", 999},
  };
  for (const auto& c : cases) {
    const auto tag = ParseTagArgument("\"a.mp3\" " + Block("T", "", "", "", c.text, ""));
    ASSERT_TRUE(tag) << c.text;
    EXPECT_EQ(tag->Genre, c.genre) << '"' << c.text << '"';
    // Only a blank genre text leaves the ID3v2 tag without a genre.
    EXPECT_EQ(tag->GenreBlank, c.text == "   ") << '"' << c.text << '"';
  }
}

TEST(ParseTagArgument, FailsOnAGenreOutsideSixteenBits) {
  // Three characters pass the limit of 32767 only with an exponent: 4e4 is 40000, while 999 is the
  // largest plain number.
  for (const std::string genre : {"1e5", "9e9", "4e4"}) {
    EXPECT_FALSE(ParseTagArgument("\"a.mp3\" " + Block("T", "", "", "", genre, ""))) << genre;
  }
}

TEST(ParseTagArgument, TakesTheCommentFromTheEndOfABlockOfAnyLength) {
  const std::string digits = "1234567890";
  std::string block120;
  for (int i = 0; i < 12; ++i) block120 += digits;
  // The first block has 127 + 30 = 157 characters. A text shorter than 30 is returned whole.
  const struct {
    std::string block;
    std::string comment;
  } cases[] = {
      // Longer than 127: the last 30, not positions 98-127.
      {Block("", "", "", "", "", "") + "tail-of-the-block-ABCDEFGHIJKL",
       "tail-of-the-block-ABCDEFGHIJKL"},
      {block120, block120.substr(90)},  // positions 91-120
      {"short", "short"},
  };
  for (const auto& c : cases) {
    const auto tag = ParseTagArgument("\"a.mp3\" " + c.block);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->Comment, c.comment);
  }
}

TEST(ParseTagArgument, GivesEmptyFieldsWhenOneCharacterFollowsTheQuote) {
  // The last entry is two bytes but one character, so it is dropped whole and no half of it
  // reaches the title.
  for (const std::string after : {" ", "x", "\xC3\xA9"}) {
    const auto tag = ParseTagArgument("\"C:\\A.MP3\"" + after);
    ASSERT_TRUE(tag) << after;
    EXPECT_EQ(tag->Path, "C:\\A.MP3");
    EXPECT_EQ(tag->Title, "");
    EXPECT_EQ(tag->Year, "");
    EXPECT_EQ(tag->Comment, "");
    EXPECT_EQ(tag->Genre, 0);
  }
}

TEST(ParseTagArgument, SkipsBlanksBeforeTheOpeningQuote) {
  for (const std::string blanks : {" ", "   ", "\t", " \t "}) {
    const auto tag = ParseTagArgument(blanks + "\"/m/a b.mp3\" Title");
    ASSERT_TRUE(tag) << '"' << blanks << '"';
    EXPECT_EQ(tag->Path, "/m/a b.mp3");
    EXPECT_EQ(tag->Title, "Title");
  }
  EXPECT_FALSE(ParseTagArgument("   "));
}

TEST(ParseTagArgument, SkipsWhateverCharacterFollowsTheQuote) {
  const auto tag = ParseTagArgument("\"a.mp3\"XTitle");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->Title, "Title");
}

TEST(ParseTagArgument, RejectsATextWithoutAClosingQuoteOrWithNothingAfterIt) {
  for (const std::string text : {"", "\"", "\"\"", "\"a.mp3", "\"a.mp3 Title", "x", "\"a.mp3\""}) {
    EXPECT_FALSE(ParseTagArgument(text)) << text;
  }
}

TEST(ParseTagArgument, EndsThePathAtTheFirstQuoteAfterTheFirstCharacter) {
  // In the first case the path ends after "my ", the 's' is the dropped character and later quotes
  // are plain title text. In the last case the third quote is dropped, which leaves the blank in
  // the title.
  const struct {
    std::string text;
    std::string path;
    std::string title;
  } cases[] = {
      {"\"my \"song\".mp3", "my ", "ong\".mp3"},
      {"x/a.mp3\" Title", "/a.mp3", "Title"},  // the first character is not examined
      {"\"\" Title", "", "Title"},
      {"\"\"\" Title", "", " Title"},
  };
  for (const auto& c : cases) {
    const auto tag = ParseTagArgument(c.text);
    ASSERT_TRUE(tag) << c.text;
    EXPECT_EQ(tag->Path, c.path) << c.text;
    EXPECT_EQ(tag->Title, c.title) << c.text;
  }
}

TEST(ParseTagArgument, CountsCharactersOfNonAsciiText) {
  const std::string e = "\xC3\xA9";         // é, two bytes
  const std::string euro = "\xE2\x82\xAC";  // €, three bytes
  std::string title, comment;
  for (int i = 0; i < 30; ++i) title += e;
  for (int i = 0; i < 30; ++i) comment += euro;
  // 30 characters of title, 30 of artist, 37 blanks for album, year and genre, and 30 of comment
  // make 127.
  const std::string block = title + "Art" + e + Spaces(26) + Spaces(30 + 4 + 3) + comment;
  const auto tag = ParseTagArgument("\"/m/" + e + "t" + e + ".mp3\" " + block);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->Path, "/m/" + e + "t" + e + ".mp3");
  EXPECT_EQ(tag->Title, title);
  // Five bytes are four characters here, as the é takes two.
  EXPECT_EQ(tag->Artist.substr(0, 5), "Art" + e);
  EXPECT_EQ(tag->Comment, comment);
  EXPECT_EQ(tag->Genre, 0);
}

TEST(ParseTagArgument, KeepsCharactersAShellWouldActOn) {
  // These quotes come after the one that closed the path, so they end nothing.
  const std::string title = "A&B %PATH% > | \"q\" $x `y`";
  const auto tag = ParseTagArgument("\"a.mp3\" " + Block(title, "", "", "", "17", ""));
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->Title, title + Spaces(30 - title.size()));
}

}  // namespace
}  // namespace zopra::id3
