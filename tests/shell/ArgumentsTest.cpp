#include "shell/Arguments.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace zopra::shell {
namespace {

// Joined as the host joins them.
Start Read(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  return ReadArguments(arguments, text);
}

TEST(Arguments, TellTagModeFromPathsOptionsAndNothing) {
  testing::TempFolder folder;
  const std::string quoted = folder.File("\"odd\".wav");
  const std::string dashed = folder.File("-x.wav");
  const std::string block = std::string(127, ' ');
  const struct {
    std::vector<std::string> arguments;
    StartKind kind;
    std::vector<std::string> paths;
  } cases[] = {
      {{}, StartKind::Window, {}},
      {{"\"/m/a.mp3\" " + block}, StartKind::TagMode, {}},
      // Split by a shell, tag mode's text still starts with its quote.
      {{"\"/m/a.mp3\"", "Title"}, StartKind::TagMode, {}},
      {{"  \"/m/a.mp3\" " + block}, StartKind::TagMode, {}},
      // A malformed tag text is still tag mode's, which refuses it.
      {{"\"no closing quote"}, StartKind::TagMode, {}},
      // A file manager's path that happens to start with a quote.
      {{quoted}, StartKind::Window, {quoted}},
      {{"a.wav", "x"}, StartKind::Window, {"a.wav", "x"}},
      {{"--help"}, StartKind::Help, {}},
      {{"a.wav", "-h"}, StartKind::Help, {}},
      {{"--version"}, StartKind::Version, {}},
      {{"--", "--help", "-"}, StartKind::Window, {"--help", "-"}},
      {{dashed}, StartKind::Window, {dashed}},
      {{"--frobnicate"}, StartKind::Refused, {}},
  };
  for (const auto& c : cases) {
    const Start start = Read(c.arguments);
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(start.kind, c.kind) << shown;
    EXPECT_EQ(start.paths, c.paths) << shown;
  }
  EXPECT_EQ(Read({"--frobnicate"}).refusal,
            "zopra: unknown option '--frobnicate'\nTry 'zopra --help' for more information.\n");
}

}  // namespace
}  // namespace zopra::shell
