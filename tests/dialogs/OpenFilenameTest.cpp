/*
 * Feeds NUL-separated filter strings to ParseFilter and compares the parsed pairs, then runs
 * OpenFilename against a fake toolkit that records every file request and answers from a preset
 * list. The fixture is rebuilt for each test, but the cases inside one test share it, so each loop
 * resets the part of the toolkit it looks at. Parsed and requested filters both go through Pairs
 * before comparison.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialogs/OpenFilename.h"
#include "platform/FakeToolkit.h"
#include "platform/Window.h"

namespace zopra::dialogs {
namespace {

using namespace std::string_literals;

struct Pair {
  std::string description;
  std::string pattern;
  friend bool operator==(const Pair&, const Pair&) = default;
};

// Copies the two text fields into a type with a defaulted ==, so whole lists compare in one
// EXPECT_EQ.
std::vector<Pair> Pairs(const std::vector<platform::FileFilter>& filters) {
  std::vector<Pair> pairs;
  for (const auto& filter : filters) pairs.push_back({filter.description, filter.pattern});
  return pairs;
}

TEST(ParseFilter, PairsDescriptionsWithPatternsUpToTheDoubleNul) {
  // The s suffix keeps the embedded NULs; built from a plain literal, a std::string would end at
  // the first one.
  const struct {
    const char* what;
    std::string filter;
    std::vector<Pair> pairs;
  } cases[] = {
      {"two pairs",
       "Executables (*.exe)\0*.exe\0All files (*.*)\0*.*\0\0"s,
       {{"Executables (*.exe)", "*.exe"}, {"All files (*.*)", "*.*"}}},
      {"one pair", "Wave files\0*.wav\0\0"s, {{"Wave files", "*.wav"}}},
      {"no closing NULs", "Wave files\0*.wav"s, {{"Wave files", "*.wav"}}},
      {"a description without a pattern",
       "Wave files\0*.wav\0Broken\0\0"s,
       {{"Wave files", "*.wav"}}},
      {"text after the double NUL", "A\0*.a\0\0B\0*.b\0\0"s, {{"A", "*.a"}}},
      {"several patterns in one part", "Sound\0*.wav;*.snd\0\0"s, {{"Sound", "*.wav;*.snd"}}},
      {"empty", "", {}},
      {"only NULs", "\0\0"s, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pairs(ParseFilter(c.filter)), c.pairs) << c.what;
  }
}

class OpenFilenameTest : public ::testing::Test {
 protected:
  std::string Open(const std::optional<std::string>& initDir) {
    return OpenFilename(kit, owner, "Programs\0*.exe\0\0"s, initDir, "/opt/zopra/");
  }

  platform::FakeToolkit kit;
  // Built from kit, so it must stay declared after it.
  platform::Window owner{kit, "Form1", "Zopra", 640, 480};
};

TEST_F(OpenFilenameTest, StartsInTheProgramFolderUnlessToldOtherwise) {
  const struct {
    std::optional<std::string> initDir;
    std::string startFolder;
  } cases[] = {
      {std::nullopt, "/opt/zopra/"},
      {"", ""},  // left to the dialog
      {"/home/user/tools/", "/home/user/tools/"},
  };
  for (const auto& c : cases) {
    // Without this, the second case would find two requests and index 0 would still be the first
    // case's.
    kit.fileRequests.clear();
    Open(c.initDir);
    ASSERT_EQ(kit.fileRequests.size(), 1u);
    const auto& request = kit.fileRequests[0];
    EXPECT_EQ(request.initialDir, c.startFolder);
    EXPECT_EQ(request.title, "Open");
    EXPECT_EQ(request.maxPathLength, 254);
    EXPECT_EQ(Pairs(request.filters), (std::vector<Pair>{{"Programs", "*.exe"}}));
  }
  // Clearing fileRequests does not reset this count, so it covers all three cases.
  EXPECT_EQ(kit.Count("open Open"), 3);
}

TEST_F(OpenFilenameTest, ReturnsTheChosenPathOrEmptyWhenNoneFits) {
  // One slash plus 253 letters makes 254 characters, the maxPathLength requested above; with "b"
  // added it is 255 and the result is empty.
  const std::string longest = "/" + std::string(253, 'a');
  const struct {
    std::string answer;
    std::string result;
  } cases[] = {
      {"/home/user/tools/l3enc.exe", "/home/user/tools/l3enc.exe"},
      {"", ""},  // cancelled
      {longest, longest},
      {longest + "b", ""},
  };
  for (const auto& c : cases) {
    kit.files = {c.answer};
    EXPECT_EQ(Open(std::nullopt), c.result) << c.answer.size() << " characters";
  }
}

}  // namespace
}  // namespace zopra::dialogs
