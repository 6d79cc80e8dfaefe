/*
 * Pins the tip rows by number, length, ending and prefix, and checks that the link constants point
 * at reserved example domains. Row numbers in the tables count from one, so each lookup subtracts
 * one. Rows that contain a link are checked against the constants themselves, so a changed link
 * needs no new number here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dialogs/Links.h"
#include "dialogs/Tips.h"

namespace zopra::dialogs {
namespace {

TEST(TipRows, HoldsThirtyRowsOfWhichTenAreEmpty) {
  const auto rows = TipRows();
  // Stops the test here if the size is wrong, because the loop below indexes up to rows[29].
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), ""), 10);
  for (int row : {4, 7, 10, 13, 16, 19, 22, 24, 27, 30}) {
    EXPECT_EQ(rows[row - 1], "") << "row " << row;
  }
}

// Eighteen rows are listed; with the ten empty ones that leaves rows 25 and 29, whose length
// depends on the links.
TEST(TipRows, EveryFixedRowHasItsFullLengthTrailingSpacesIncluded) {
  const struct {
    int row;
    std::size_t length;
  } cases[] = {
      {1, 67},  {2, 66},  {3, 63},  {5, 72},  {6, 63},  {8, 65},  {9, 67},  {11, 71}, {12, 33},
      {14, 70}, {15, 37}, {17, 66}, {18, 60}, {20, 71}, {21, 45}, {23, 47}, {26, 32}, {28, 52},
  };
  const auto rows = TipRows();
  ASSERT_EQ(rows.size(), 30u);
  for (const auto& c : cases) {
    EXPECT_EQ(rows[c.row - 1].size(), c.length)
        << "row " << c.row << ": \"" << rows[c.row - 1] << '"';
  }
}

// Trailing spaces are easily lost in an edit, and a length mismatch alone would not show where the
// text changed.
TEST(TipRows, KeepsTheTrailingSpacesOfRowsThatEndInThem) {
  const struct {
    int row;
    const char* ending;
  } cases[] = {
      {2, "walk "}, {5, "right-clicking "}, {9, "program.   "}, {15, "finished.  "}, {17, "MP3's "},
  };
  const auto rows = TipRows();
  for (const auto& c : cases) {
    EXPECT_TRUE(rows[c.row - 1].ends_with(c.ending))
        << "row " << c.row << ": \"" << rows[c.row - 1] << '"';
  }
}

TEST(TipRows, TipsStartWithAStarAndContinuationsWithFourSpaces) {
  const auto rows = TipRows();
  for (int row : {1, 5, 8, 11, 14, 17, 20, 25, 28}) {
    EXPECT_TRUE(rows[row - 1].starts_with(" * ")) << "row " << row;
  }
  for (int row : {2, 3, 6, 9, 12, 15, 18, 21, 26, 29}) {
    EXPECT_TRUE(rows[row - 1].starts_with("    ")) << "row " << row;
    // The fifth character must not be a space, so the indent is exactly four.
    EXPECT_NE(rows[row - 1][4], ' ') << "row " << row;
  }
  // This is row 23: 8 characters plus 39 dashes give the 47 in the length table.
  EXPECT_EQ(rows[22], "---Plugs" + std::string(39, '-'));
}

TEST(TipRows, NameTheHomeAndTavrinPagesFromTheLinks) {
  const auto rows = TipRows();
  EXPECT_EQ(rows[24], std::string(" * Visit ") + HomePageLink + " for the latest versions");
  EXPECT_EQ(rows[28], std::string("    ") + TavrinPageLink + ".");
}

// The domain of a "mailto:" or web link.
std::string Domain(const std::string& link) {
  if (link.starts_with("mailto:")) return link.substr(link.find('@') + 1);
  const auto start = link.find("://") + 3;
  return link.substr(start, link.find('/', start) - start);
}

TEST(Links, PointAtReservedExampleDomainsOnly) {
  const struct {
    std::string link;
    bool mail;
  } cases[] = {
      {HomePageLink, false},        {TavrinPageLink, false},      {AuthorMailLink, true},
      {EncoderMakerMailLink, true}, {EncoderMakerWebLink, false},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.link.starts_with(c.mail ? "mailto:" : "https://")) << c.link;
    const std::string domain = Domain(c.link);
    bool reserved = false;
    for (const std::string example : {"example.org", "example.com", "example.net"}) {
      reserved = reserved || domain == example || domain.ends_with("." + example);
    }
    EXPECT_TRUE(reserved) << c.link;
  }
}

}  // namespace
}  // namespace zopra::dialogs
