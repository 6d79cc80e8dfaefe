/*
 * Checks the helpers that split a path at its last separator, fit text to a fixed width and look
 * whether a path exists. The splitters take the separator as an argument, so one table serves both
 * kinds of path once With has rewritten its backslashes. Only the GetShortPath test touches the
 * disk, in a temporary folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "jobs/ZOPRAmodule1.h"
#include "tests/support/TestSupport.h"

namespace zopra::jobs {
namespace {

// The cases are written with '\\'; each runs again with '/' in its place.
std::string With(std::string text, char separator) {
  for (char& c : text) {
    if (c == '\\') c = separator;
  }
  return text;
}

struct PathCase {
  std::string path;
  std::string expected;
};

TEST(GetFolder, KeepsThePathUpToAndIncludingItsLastSeparator) {
  const PathCase cases[] = {
      {"C:\\MP3\\L3ENC.EXE", "C:\\MP3\\"},
      {"L3ENC.EXE", ""},
      {"", ""},
      {"C:\\", "C:\\"},
      {"C:\\MP3\\", "C:\\MP3\\"},
      {"\\", "\\"},
      {"\\\\server\\share\\a b.wav", "\\\\server\\share\\"},
  };
  for (const char separator : {'\\', '/'}) {
    for (const auto& c : cases) {
      const std::string path = With(c.path, separator);
      EXPECT_EQ(GetFolder(path, separator), With(c.expected, separator)) << path;
    }
  }
}

TEST(GetFilename, TakesThePartAfterTheLastSeparatorNotLookingAtTheFinalCharacter) {
  const PathCase cases[] = {
      {"C:\\MP3\\L3ENC.EXE", "L3ENC.EXE"},
      {"L3ENC.EXE", "L3ENC.EXE"},
      {"C:\\MP3\\", "MP3\\"},
      {"\\", "\\"},
      {"A", "A"},
      {"\\A", "A"},
      {"", ""},
      {"C:\\", "C:\\"},
      {"\\\\", "\\"},
      {"C:\\MP3\\my song.wav", "my song.wav"},
  };
  for (const char separator : {'\\', '/'}) {
    for (const auto& c : cases) {
      const std::string path = With(c.path, separator);
      EXPECT_EQ(GetFilename(path, separator), With(c.expected, separator)) << path;
    }
  }
}

// A backslash is a legal character in a Linux file name, so AC\DC.wav must not be split there.
TEST(PathHelpers, TreatTheOtherSlashAsAnOrdinaryCharacter) {
  EXPECT_EQ(GetFolder("C:/MP3/L3ENC.EXE", '\\'), "");
  EXPECT_EQ(GetFilename("C:/MP3/L3ENC.EXE", '\\'), "C:/MP3/L3ENC.EXE");
  EXPECT_EQ(GetFolder("/music/AC\\DC.wav", '/'), "/music/");
  EXPECT_EQ(GetFilename("/music/AC\\DC.wav", '/'), "AC\\DC.wav");
}

// The width counts characters, not bytes: four é at width 3 keep three, which are six bytes, and
// no character is cut in half.
TEST(FixLength, CutsOrPadsWithSpacesToExactlyTheWidth) {
  const std::string e = "\xC3\xA9";  // one character, two bytes
  const struct {
    std::string text;
    int width;
    std::string expected;
  } cases[] = {
      {"17", 3, "17 "},        {"1234", 3, "123"},
      {"", 4, "    "},         {"abc", 3, "abc"},
      {"abc", 0, ""},          {"", 0, ""},
      {"-1", 3, "-1 "},        {" a ", 5, " a   "},
      {e + e, 3, e + e + " "}, {e + e + e + e, 3, e + e + e},
      {"x" + e, 1, "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixLength(c.text, c.width), c.expected) << '"' << c.text << "\" " << c.width;
  }
}

TEST(GetShortPath, GivesAnExistingPathItselfAndNothingForAMissingOne) {
  const testing::TempFolder dir;
  // Blanks, non-ASCII and lengths far past 63 characters are all kept.
  const std::string names[] = {"plain.wav", "my song & more.wav", "Caf\xC3\xA9.wav",
                               std::string(120, 'n') + ".wav"};
  for (const auto& name : names) {
    const std::string path = dir.File(name, "RIFF");
    EXPECT_EQ(GetShortPath(path), path);
  }
  // A folder counts as an existing path too.
  EXPECT_EQ(GetShortPath(dir.Path()), dir.Path());
  EXPECT_EQ(GetShortPath(dir / "missing.wav"), "");
  EXPECT_EQ(GetShortPath(""), "");
}

}  // namespace
}  // namespace zopra::jobs
