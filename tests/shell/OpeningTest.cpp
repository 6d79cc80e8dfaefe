/*
 * Checks how SortPaths divides the given paths between two panels and how StatusOf words the
 * outcome. One test sends a mixed list through in a single call, the other gives one folder at a
 * time, with and without a chosen panel. Both run on the folder tree that SetUp builds anew for
 * each test.
 */
#include "shell/Opening.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace zopra::shell {
namespace {

// Sources and MP3 files in two folders each, a folder of MP3 files only and
// a file neither panel lists.
class OpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a/one.wav", "a/two.FLAC", "a/three.mp3", "b/four.opus",
                             "b/five.mp3", "mp3s/six.mp3", "a/notes.txt", "a/.hidden.wav"}) {
      const std::string path = name;
      // The part before the slash is the folder, so "a/one.wav" gives "a". It has to exist before
      // the file is made in it, and "a" is asked for five times.
      root.Folder(path.substr(0, path.find('/')));
      root.File(name);
    }
    root.Folder("empty");
  }
  std::string At(const std::string& name) const { return root / name; }

  testing::TempFolder root;
};

TEST_F(OpeningTest, EachPanelTakesItsKindInTheFirstFolderGivenToIt) {
  // The order matters: a/one.wav ties the first panel to a, and b/five.mp3 ties the second to b.
  const Opening opening =
      SortPaths({At("a/one.wav"), At("b/five.mp3"), At("b/four.opus"), At("a/two.FLAC"),
                 At("a/three.mp3"), At("gone.wav"), At("a/notes.txt"), At("a/.hidden.wav")},
                "/");
  // Stops the test here if a panel is unset, as the next lines dereference both.
  ASSERT_TRUE(opening.panels[0] && opening.panels[1]);
  EXPECT_EQ(opening.panels[0]->folder, At("a"));
  EXPECT_EQ(opening.panels[0]->names, (std::vector<std::string>{"one.wav", "two.FLAC"}));
  EXPECT_EQ(opening.panels[1]->folder, At("b"));
  EXPECT_EQ(opening.panels[1]->names, (std::vector<std::string>{"five.mp3"}));
  EXPECT_EQ(opening.first, Panel::Encoder);
  // four.opus and three.mp3 lie outside their panel's folder.
  EXPECT_EQ(opening.otherFolders, 2);
  EXPECT_EQ(opening.missing, (std::vector<std::string>{At("gone.wav")}));
  EXPECT_EQ(opening.untaken, (std::vector<std::string>{At("a/notes.txt"), At("a/.hidden.wav")}));
  // The 1 passed in becomes "1 file is not in the list". Of the two untaken paths only the first
  // is named, the other counted as "1 more".
  EXPECT_EQ(StatusOf(opening, 1),
            "Encoder: 2 files selected in " + At("a") + ". Decoder: 1 file selected in " +
                At("b") + ". 2 paths in other folders left out: a panel shows one folder. 1 file "
                "is not in the list. Not found: " + At("gone.wav") +
                ". Neither a sound file nor an MP3 file: " + At("a/notes.txt") + " and 1 more");
}

TEST_F(OpeningTest, AFolderGoesToThePanelOfItsFilesOrToTheOneItWasDroppedOn) {
  // Folder a holds both kinds and goes to the encoder, as does the empty one. The last two cases
  // show the drop target overriding the contents.
  const struct {
    const char* folder;
    std::optional<Panel> droppedOn;
    Panel panel;
  } cases[] = {
      {"a", std::nullopt, Panel::Encoder},  {"mp3s", std::nullopt, Panel::Decoder},
      {"empty", std::nullopt, Panel::Encoder}, {"a", Panel::Decoder, Panel::Decoder},
      {"mp3s", Panel::Encoder, Panel::Encoder},
  };
  for (const auto& c : cases) {
    // Relative to the working folder, as on a command line.
    const Opening opening = SortPaths({std::string(c.folder) + "/"}, root.Path(), c.droppedOn);
    ASSERT_EQ(opening.first, c.panel) << c.folder;
    const auto& taken = opening.panels[static_cast<int>(c.panel)];
    // The path went in as "a/" and comes out absolute, without the closing slash.
    EXPECT_EQ(taken->folder, At(c.folder));
    EXPECT_TRUE(taken->names.empty());
    // The panels have the values 0 and 1, so 1 minus one gives the other, which must stay unset.
    EXPECT_FALSE(opening.panels[1 - static_cast<int>(c.panel)]);
    EXPECT_EQ(StatusOf(opening, 0), At(c.folder) + " opened");
  }
}

}  // namespace
}  // namespace zopra::shell
