/*
 * Checks how INI text is looked up and edited, first on strings and then on a real file. Lookup
 * and Index get the same questions and must agree. Apply takes a text and one entry and returns
 * the new text, which the tests feed back through Lookup or Holds to see that it reads as written.
 * The ProfileFile tests at the end go through Write and Read on a path in a temporary folder,
 * where file and folder permissions come into play as well.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "tests/support/TestSupport.h"

namespace zopra::platform::profile {
namespace {

// Section and key names match whatever their case, and blanks around a key or value are dropped.
// One enclosing pair of quotes goes after that, so the blanks inside Quoted survive, while the
// lone quote of Half stays. The first equals sign splits the line, so Eq=a=b gives a=b. An empty
// value is found as an empty string, but a line without an equals sign is no key and gives
// nullopt.
TEST(Profile, LookupFollowsThePrivateProfileRules) {
  const std::string file =
      "; a comment line\n"
      "[locations]\r\n"
      "encoderpath = C:\\L3\\L3ENC.EXE \r\n"
      "Quoted=\"  spaced  \"\n"
      "Half=\"open\n"
      "Empty=\n"
      "Eq=a=b\n"
      "no equals sign\n"
      "[Options]\n"
      "Mono=1\n"
      "Mono=0\n"
      "[Locations]\n"
      "Late=second section\n";
  const struct {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"Locations", "EncoderPath", "C:\\L3\\L3ENC.EXE"},
      {"LOCATIONS", "QUOTED", "  spaced  "},
      {"Locations", "Half", "\"open"},
      {"Locations", "Empty", ""},
      {"Locations", "Eq", "a=b"},
      {"Locations", "no equals sign", std::nullopt},
      {"Options", "Mono", "1"},            // the first of duplicate keys
      {"Locations", "Late", std::nullopt},  // the first of duplicate sections
      {"Options", "EncoderPath", std::nullopt},
      {"Missing", "Mono", std::nullopt},
  };
  const Index index(file);
  for (const auto& c : cases) {
    EXPECT_EQ(Lookup(file, c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(index.Lookup(c.section, c.key), c.value) << c.section << "/" << c.key;
  }
}

// The limit counts bytes of the value. By default 300 bytes are cut to 254; with a limit of 122,
// the 120 letters and one two-byte é fill it exactly and the other two é are dropped.
TEST(Profile, LookupCutsAValueToTheBuffer) {
  const std::string file = "[S]\nK=" + std::string(300, 'x') + "\n";
  EXPECT_EQ(Lookup(file, "S", "K")->size(), 254u);
  EXPECT_EQ(Lookup("[S]\nK=" + std::string(120, 'a') + std::string("ééé") + "\n", "S", "K", 122),
            std::string(120, 'a') + "é");
}

// A replaced line is rewritten whole, with the entry's spelling and no blanks, so "mono = 0 "
// becomes "Mono=1". A new key goes below the section's last line with text, before the blank line
// that parts it from the next section; a missing section is added at the end. A last line without
// a break gets one first, in the style of the text, so "A=1\r" in a CR LF text is completed rather
// than given a second break.
TEST(Profile, ApplyReplacesInPlaceAppendsToTheSectionAndKeepsOtherLines) {
  const struct {
    const char* before;
    Entry entry;
    const char* after;
  } cases[] = {
      {"", {"Options", "Mono", "1"}, "[Options]\nMono=1\n"},
      {"[Options]\nmono = 0 \n; kept\n", {"Options", "Mono", "1"}, "[Options]\nMono=1\n; kept\n"},
      {"[Options]\nA=1\n\n[Locations]\nB=2\n", {"Options", "C", "3"},
       "[Options]\nA=1\nC=3\n\n[Locations]\nB=2\n"},
      {"[Options]\r\nA=1\r\n", {"Options", "B", "2"}, "[Options]\r\nA=1\r\nB=2\r\n"},
      {"[Options]\nA=1", {"Options", "B", "2"}, "[Options]\nA=1\nB=2\n"},
      {"[Options]\r\nA=1\r", {"Options", "B", "2"}, "[Options]\r\nA=1\r\nB=2\r\n"},
      {"x  = y\n[Options]\nA=1\n", {"Locations", "K", "v"},
       "x  = y\n[Options]\nA=1\n[Locations]\nK=v\n"},
      {"junk without newline", {"S", "K", "v"}, "junk without newline\n[S]\nK=v\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Apply(c.before, c.entry), c.after) << c.before;
    // Holds tells whether applying the entry would leave the text as it is, so it has to be false
    // before the edit and true after it.
    EXPECT_FALSE(Index(c.before).Holds(c.entry)) << c.before;
    EXPECT_TRUE(Index(c.after).Holds(c.entry)) << c.after;
  }
  // Written as it would be, but for the case of the key: a change.
  EXPECT_FALSE(Index("[Options]\nmono=1\n").Holds({"Options", "Mono", "1"}));
  // The section's case does not count as a change, unlike the key's, and Mono=2 is ignored because
  // the first matching section decides.
  EXPECT_TRUE(Index("[options]\nMono=1\n[Options]\nMono=2\n").Holds({"Options", "Mono", "1"}));
}

// |text| with each LF made |ending| and |mark| in front.
std::string Styled(const std::string& text, const std::string& ending, const std::string& mark) {
  std::string styled = mark;
  for (const char c : text) styled += c == '\n' ? ending : std::string(1, c);
  return styled;
}

TEST(Profile, EveryLineBreakAndAByteOrderMarkReadAlikeAndAreKeptOnWrite) {
  const std::string file = "[Locations]\nEncoderPath=/opt/l3enc\n\n[Options]\nMono=1\n";
  // In order: a value replaced, a key added to the last section, a key added to a section that a
  // blank line follows, and a section that does not exist yet.
  const Entry entries[] = {{"Locations", "EncoderPath", "/new"},
                           {"Options", "HQ", "0"},
                           {"Locations", "DecoderPath", "/d"},
                           {"Extra", "Key", "v"}};
  std::string lf = file;
  for (const auto& entry : entries) lf = Apply(lf, entry);
  // This literal anchors the loop below: once the LF result is known to be right, the other styles
  // are compared with it through Styled.
  ASSERT_EQ(lf,
            "[Locations]\nEncoderPath=/new\nDecoderPath=/d\n\n[Options]\nMono=1\nHQ=0\n"
            "[Extra]\nKey=v\n");
  // Editing a styled text must equal styling the edited one, for four breaks with and without the
  // mark. LF CR counts as one break, not two, or blank lines would appear between the entries.
  for (const char* ending : {"\n", "\r\n", "\r", "\n\r"}) {
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
      const std::string styled = Styled(file, ending, mark);
      const Index index(styled);
      EXPECT_EQ(index.Lookup("Locations", "EncoderPath"), "/opt/l3enc") << styled;
      EXPECT_EQ(index.Lookup("Options", "Mono"), "1") << styled;
      std::string written = styled;
      for (const auto& entry : entries) written = Apply(written, entry);
      EXPECT_EQ(written, Styled(lf, ending, mark)) << styled;
    }
  }
  // A mark alone, or a file cut in the middle of its own line break.
  EXPECT_EQ(Apply("\xEF\xBB\xBF", {"S", "K", "v"}), "\xEF\xBB\xBF[S]\nK=v\n");
  // Lines here break with LF CR, so the lone LF at the end is half a break and gets its CR before
  // K=v is added.
  EXPECT_EQ(Apply("[S]\n\rA=1\n", {"S", "K", "v"}), "[S]\n\rA=1\n\rK=v\n\r");
  // A mark anywhere else is text.
  EXPECT_EQ(Lookup("\xEF\xBB\xBF\xEF\xBB\xBF[S]\nK=v\n", "S", "K"), std::nullopt);
}

// Reading trims outer blanks and strips one enclosing pair of quotes, so a value with either needs
// an extra pair around it: "quoted" is written with two quotes on both sides and loses just the
// outer ones when read. A quote at one end, inside the value or on its own is no pair, so it is
// written bare.
TEST(Profile, AValueReadingWouldChangeIsWrittenInQuotesAndReadsBackExactly) {
  const struct {
    const char* value;
    const char* line;
  } cases[] = {
      {"/home/me/music ", "K=\"/home/me/music \""},
      {" lead", "K=\" lead\""},
      {"\ttab\t", "K=\"\ttab\t\""},
      {"\"quoted\"", "K=\"\"quoted\"\""},
      {"\"\"", "K=\"\"\"\""},
      {"  ", "K=\"  \""},
      {"\"open", "K=\"open"},
      {"in\"side", "K=in\"side"},
      {"\"", "K=\""},
      {"", "K="},
      {"/plain", "K=/plain"},
  };
  for (const auto& c : cases) {
    const std::string written = Apply("[S]\nK=old\n", {"S", "K", c.value});
    EXPECT_EQ(written, std::string("[S]\n") + c.line + "\n") << c.value;
    EXPECT_EQ(Lookup(written, "S", "K"), c.value) << c.value;
    EXPECT_TRUE(Index(written).Holds({"S", "K", c.value})) << c.value;
  }
}

// Written as it stands, the third value would plant an [Options] section with Mono=1 in the file.
// Apply returns its input instead, and for an empty text does not even add the section header.
TEST(Profile, AnEntryHoldingALineBreakIsNeverWritten) {
  const std::string file = "[Locations]\r\nEncLastPath=/old\r\n";
  for (const char* value : {"/a\nb", "/a\rb", "/x\n[Options]\nMono=1", "\n"}) {
    const Entry entry{"Locations", "EncLastPath", value};
    EXPECT_FALSE(Writable(entry));
    EXPECT_EQ(Apply(file, entry), file);
    EXPECT_EQ(Apply("", entry), "");
    EXPECT_TRUE(Index(file).Holds(entry));  // writing it would change nothing
  }
}

class ProfileFile : public ::testing::Test {
 protected:
  testing::TempFolder dir_;
  // Built from dir_, so it must stay declared after it. Nothing exists at this path until a test
  // writes it.
  std::string path_ = dir_ / "zopra.ini";
};

TEST_F(ProfileFile, WriteCreatesTheFileAndReadFindsItAgain) {
  ASSERT_TRUE(Write(path_, {{"Locations", "EncoderPath", "/opt/l3enc"}, {"Options", "Mono", "1"}}));
  EXPECT_EQ(Read(path_, "locations", "encoderpath"), "/opt/l3enc");
  EXPECT_EQ(*files::ReadFile(path_), "[Locations]\nEncoderPath=/opt/l3enc\n[Options]\nMono=1\n");
  EXPECT_EQ(Read(path_, "Options", "CRC"), std::nullopt);
  // A file that does not exist reads like a missing key, not as an error of its own.
  EXPECT_EQ(Read(path_ + ".missing", "Options", "Mono"), std::nullopt);
}

TEST_F(ProfileFile, ReadOnlyFileOrFolderStaysUnchanged) {
  ASSERT_TRUE(Write(path_, "Options", "Mono", "0"));
  ::chmod(path_.c_str(), 0444);
  EXPECT_FALSE(Write(path_, "Options", "Mono", "1"));
  EXPECT_EQ(Read(path_, "Options", "Mono"), "0");

  ::chmod(path_.c_str(), 0644);
  ::chmod(dir_.Path().c_str(), 0555);
  // The file is writable again by now, so the folder's mode alone has to make this fail.
  EXPECT_FALSE(Write(path_, "Options", "Mono", "1"));
  EXPECT_EQ(Read(path_, "Options", "Mono"), "0");
  // One entry means that the failed writes left no temporary file beside the profile.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

TEST_F(ProfileFile, ReplacingKeepsThePermissionBits) {
  ASSERT_TRUE(Write(path_, "Options", "Mono", "0"));
  ::chmod(path_.c_str(), 0600);
  ASSERT_TRUE(Write(path_, "Options", "Mono", "1"));
  struct stat st {};
  ::stat(path_.c_str(), &st);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace zopra::platform::profile
