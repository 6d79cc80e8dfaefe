/*
 * Checks how genre names turn into numbers and list positions, how two names compare, and what a
 * filled list widget shows. Two orders meet here: the number order, in which FillGenres hands over
 * the names, and the alphabetical order of kAlphabetical, which GenreIndex reports as positions
 * and GenreLess produces in a sorted combo box. Since kAlphabetical is written out in full, a
 * genre added or moved elsewhere must change there too. The widget tests run on FakeToolkit.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "id3/ID3.h"
#include "platform/Controls.h"
#include "platform/FakeToolkit.h"
#include "platform/Window.h"

namespace zopra::id3 {
namespace {

// The order the dialog's genre list must show.
// clang-format off
const std::vector<std::string> kAlphabetical = {
    "Acapella",          "Acid",              "Acid Jazz",         "Acid Punk",
    "Acoustic",          "Alternative",       "AlternRock",        "Ambient",
    "Avantgarde",        "Ballad",            "Bass",              "Bebob",
    "Big Band",          "Bluegrass",         "Blues",             "Booty Bass",
    "Cabaret",           "Celtic",            "Chamber Music",     "Chanson",
    "Chorus",            "Christian Rap",     "Classic Rock",      "Classical",
    "Club",              "Comedy",            "Country",           "Cult",
    "Dance",             "Darkwave",          "Death Metal",       "Disco",
    "Dream",             "Drum Solo",         "Duet",              "Easy Listening",
    "Electronic",        "Ethnic",            "Eurodance",         "Euro-Techno",
    "Fast-Fusion",       "Folk",              "Folklore",          "Folk-Rock",
    "Freestyle",         "Funk",              "Fusion",            "Game",
    "Gangsta",           "Gospel",            "Gothic",            "Gothic Rock",
    "Grunge",            "Hard Rock",         "Hip-Hop",           "House",
    "Humour",            "Industrial",        "Instrumental",      "Instrumental Pop",
    "Instrumental Rock", "Jazz",              "Jazz+Funk",         "Jungle",
    "Latin",             "Lo-Fi",             "Meditative",        "Metal",
    "Musical",           "National Folk",     "Native American",   "New Age",
    "New Wave",          "Noise",             "Oldies",            "Opera",
    "Other",             "Polka",             "Pop",               "Pop/Funk",
    "Pop-Folk",          "Porn Groove",       "Power Ballad",      "Pranks",
    "Primus",            "Progressive Rock",  "Psychedelic",       "Psychedelic Rock",
    "Punk",              "Punk Rock",         "R&B",               "Rap",
    "Rave",              "Reggae",            "Retro",             "Revival",
    "Rhythmic Soul",     "Rock",              "Rock & Roll",       "Samba",
    "Satire",            "Showtunes",         "Ska",               "Slow Jam",
    "Slow Rock",         "Sonata",            "Soul",              "Sound Clip",
    "Soundtrack",        "Southern Rock",     "Space",             "Speech",
    "Swing",             "Symphonic Rock",    "Symphony",          "Tango",
    "Techno",            "Techno-Industrial", "Top 40",            "Trailer",
    "Trance",            "Tribal",            "Trip-Hop",          "Vocal"
};
// clang-format on

TEST(GenreNumber, FindsWholeNamesExactlyAndGivesMinusOneOtherwise) {
  // Names match whole, and case and blanks count: "blues" and "Blues " give -1, as does "Rock &",
  // which is just the beginning of "Rock & Roll".
  const struct {
    const char* name;
    int number;
  } cases[] = {
      {"Blues", 0},      {"Rock", 17},  {"Sound Clip", 37},  {"Psychedelic", 67},
      {"Hard Rock", 79}, {"Folk", 80},  {"Fast-Fusion", 84}, {"Bebob", 85},
      {"Acapella", 123}, {"blues", -1}, {" Blues", -1},      {"Blues ", -1},
      {"Unknown", -1},   {"", -1},      {"Rock &", -1},      {"Pop-Funk", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(GenreNumber(c.name), c.number) << '"' << c.name << '"';
}

TEST(GenreIndex, GivesTheAlphabeticalPositionAndSoundClipOtherwise) {
  // An unknown name yields 107, the position of "Sound Clip" counted from 0, so a caller cannot
  // tell the fallback from the real genre by this result. GenreNumber keeps them apart: 37 against
  // -1.
  const struct {
    const char* name;
    int index;
  } cases[] = {
      {"Acapella", 0},     {"Vocal", 123},   {"Sound Clip", 107}, {"Eurodance", 38},
      {"Euro-Techno", 39}, {"Folklore", 42}, {"Folk-Rock", 43},   {"Pop/Funk", 79},
      {"Pop-Folk", 80},    {"", 107},        {"Unknown", 107},    {"vocal", 107},
      {" Vocal", 107},
  };
  for (const auto& c : cases) EXPECT_EQ(GenreIndex(c.name), c.index) << '"' << c.name << '"';
}

TEST(GenreIndex, AgreesWithTheDialogOrderForEveryName) {
  // Stops before the loop when the list is incomplete; a shorter kAlphabetical would leave the
  // last positions unchecked while the comparisons still passed.
  ASSERT_EQ(kAlphabetical.size(), 124u);
  for (std::size_t i = 0; i < kAlphabetical.size(); ++i) {
    EXPECT_EQ(GenreIndex(kAlphabetical[i]), static_cast<int>(i)) << kAlphabetical[i];
  }
}

TEST(GenreLess, OrdersTheThreePairsUnlikeAPlainCaseInsensitiveCompare) {
  const struct {
    const char* first;
    const char* second;
  } pairs[] = {{"Eurodance", "Euro-Techno"}, {"Folklore", "Folk-Rock"}, {"Pop/Funk", "Pop-Folk"}};
  // The hyphen has a lower character code than letters and the slash, so a plain compare puts
  // "euro-techno" before "eurodance". With hyphens skipped, 'd' against 't' decides, 'l' against
  // 'r' in the folk pair and '/' against 'f' in the pop pair, which gives the order expected here.
  for (const auto& p : pairs) {
    EXPECT_TRUE(GenreLess(p.first, p.second)) << p.first;
    EXPECT_FALSE(GenreLess(p.second, p.first)) << p.second;
    // A comparison of character codes would put the second name first.
    const auto lower = [](std::string s) {
      // tolower is undefined for negative values other than EOF, and a plain char may be negative,
      // hence the cast to unsigned char first.
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    EXPECT_LT(lower(p.second), lower(p.first));
  }
}

TEST(GenreLess, IsAStrictOrderOnNamesThatDifferOnlyInHyphensOrCase) {
  // Demands that exactly one direction holds, without fixing which. If both were false, a sort
  // would count two different names as equal and their order would be left open.
  EXPECT_NE(GenreLess("Pop-Folk", "PopFolk"), GenreLess("PopFolk", "Pop-Folk"));
  EXPECT_NE(GenreLess("rock", "Rock"), GenreLess("Rock", "rock"));
  EXPECT_FALSE(GenreLess("Rock", "Rock"));
  // A name comes before a longer one that begins with it.
  EXPECT_TRUE(GenreLess("Rock", "Rock & Roll"));
  EXPECT_TRUE(GenreLess("Top 40", "Top4"));  // a space before a digit
}

TEST(FillGenres, AppendsInNumberOrderToAnUnsortedList) {
  platform::FakeToolkit kit;
  platform::Window window(kit, "Test", "Test", 100, 100);
  platform::ListBox list(window, "List1", {});
  // Present before the call, this entry shows that FillGenres adds to a list without clearing it:
  // 1 + 124 gives 125 entries, with genre i in row i + 1.
  list.AddItem("kept");
  FillGenres(list);
  ASSERT_EQ(list.ListCount(), 125);
  EXPECT_EQ(list.List(0), "kept");
  for (std::size_t i = 0; i < kGenres.size(); ++i) EXPECT_EQ(list.List(i + 1), kGenres[i]);
}

TEST(FillGenres, ShowsTheDialogOrderInAListSortedByGenreLess) {
  platform::FakeToolkit kit;
  platform::Window window(kit, "Test", "Test", 100, 100);
  platform::ComboBox combo(window, "Combo1", {});
  // The comparison is in place before the first name arrives. FillGenres adds by number, beginning
  // with "Blues", yet "Acapella" must come out on top.
  combo.SetSorted(GenreLess);
  FillGenres(combo);
  EXPECT_EQ(combo.Items(), kAlphabetical);
}

}  // namespace
}  // namespace zopra::id3
