/*
 * Tries each kind of path as encoder and as decoder, with a good file or an empty path on the
 * other side, and expects a sum in which the encoder adds 1 and the decoder 2.
 */
#include <gtest/gtest.h>

#include "dialogs/ToolCheck.h"
#include "tests/support/TestSupport.h"

namespace zopra::dialogs {
namespace {

TEST(MissingTools, CountsOneForTheEncoderAndTwoForTheDecoder) {
  testing::TempFolder dir;
  const std::string present = dir.File("l3enc.exe", "MZ");
  const struct {
    const char* what;
    std::string path;
    bool missing;
  } cases[] = {
      {"empty path", "", true},
      {"spaces only", "   ", true},
      {"folder", dir.Folder("tools"), true},
      {"hidden file", dir.File(".l3enc", "MZ"), true},
      {"FIFO", dir.Fifo("pipe"), true},
      {"device", "/dev/null", true},
      {"no such file", dir.Path() + "/gone.exe", true},
      {"file with spaces around it", "  " + present + " ", true},
      {"existing file", present, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MissingTools(c.path, present), c.missing ? 1 : 0) << "encoder: " << c.what;
    EXPECT_EQ(MissingTools(present, c.path), c.missing ? 2 : 0) << "decoder: " << c.what;
    // The empty decoder path already adds 2, so a missing encoder gives 1 + 2 = 3.
    EXPECT_EQ(MissingTools(c.path, ""), c.missing ? 3 : 2) << "both: " << c.what;
  }
}

}  // namespace
}  // namespace zopra::dialogs
