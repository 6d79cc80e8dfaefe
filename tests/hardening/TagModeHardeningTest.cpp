// Tag mode as the encode script starts it: the real program, copied into a
// program folder of its own, without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "id3/ID3.h"
#include "id3/TagMode.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "shell/Settings.h"
#include "tests/hardening/HardeningSupport.h"

namespace zopra::hardening {
namespace {

namespace profile = platform::profile;
using testing::Mode;
using testing::ReadBytes;
using testing::TempFolder;
using testing::Wait;
using testing::WriteBytes;

const char* const kKeys[] = {
    "EncoderPath", "EncLastPath", "EncDestination", "DecoderPath", "DecLastPath", "DecDestination",
    "LoadMode",    "DeleteWatch", "Mono",           "CRC",         "HQ",          "AutoDelete",
    "Resynch",     "Ignore",      "LastTab"};

// Audio stand-in whose bytes differ from file to file and place to place.
std::string Audio(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + seed * 11) % 251);
  return bytes;
}

std::string Argument(const std::string& mp3, const std::string& block) {
  return "\"" + mp3 + "\" " + block;
}

class TagModeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(fs::path(ZOPRA_BINARY_DIR) / "zopra")) << "the program is not built";
    fs::create_directory(program_);
    fs::create_directory(music_);
    binary_ = CopyProgram(program_);
    // Both tools name an existing file, so start-up reports nothing.
    WriteBytes(Ini(), "[Locations]\nEncoderPath=" + binary_ + "\nDecoderPath=" + binary_ + "\n");
  }

  std::string Ini() const { return program_ + "/" + shell::kSettingsFileName; }
  std::string Log() const { return root_ / "log"; }
  std::string Music(const std::string& name) const { return music_ + "/" + name; }

  int Tag(const std::string& mp3, const std::string& block = FieldBlock("Title")) {
    return RunWithTimeout(5, {binary_, Argument(mp3, block)}, Log());
  }

  // Whether the settings file holds each of the fifteen entries once and
  // reads back as the tool paths and the start-up values.
  void ExpectCompleteSettings() {
    const std::string text = ReadBytes(Ini());
    for (const char* key : kKeys) {
      std::size_t count = 0;
      for (std::size_t at = 0;
           (at = text.find(std::string("\n") + key + "=", at)) != std::string::npos; ++at) {
        ++count;
      }
      EXPECT_EQ(count, 1u) << key << " in\n" << text;
    }
    shell::Settings read = shell::StartupValues("<none>");
    shell::ReadSettings(Ini(), read);
    EXPECT_EQ(read.EncoderPath, binary_);
    EXPECT_EQ(read.DecoderPath, binary_);
    EXPECT_NE(read.EncLastPath, "<none>");
    EXPECT_EQ(read.LoadMode, 1);
    EXPECT_EQ(read.CRC, 1);
    EXPECT_EQ(read.AutoDelete, 0);
    EXPECT_EQ(read.LastTab, 0);
  }

  // Only what was there and the settings file: no temporary file is left.
  void ExpectProgramFolderClean() {
    for (const auto& entry : fs::directory_iterator(program_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "zopra" || name == "libzopra-qt.so" || name == shell::kSettingsFileName)
          << name;
    }
  }

  TempFolder root_;
  std::string program_ = root_ / "program";
  std::string music_ = root_ / "music";
  std::string binary_;
};

TEST_F(TagModeProgram, FiftyRunsStartedAtOnceTagTheirFilesAndLeaveOneWholeSettingsFile) {
  constexpr int kRuns = 50;
  Gate gate;
  std::vector<pid_t> runs;
  for (int i = 0; i < kRuns; ++i) {
    const std::string mp3 = Music("song " + std::to_string(i) + ".mp3");
    WriteBytes(mp3, Audio(300, i));
    const std::string block = FieldBlock("Song " + std::to_string(i));
    runs.push_back(Start({"timeout", "30", binary_, Argument(mp3, block)}, Log(), &gate));
  }
  gate.Open();
  for (const pid_t run : runs) EXPECT_EQ(Wait(run), 0) << ReadBytes(Log());

  for (int i = 0; i < kRuns; ++i) {
    const std::string mp3 = ReadBytes(Music("song " + std::to_string(i) + ".mp3"));
    ASSERT_EQ(mp3.size(), 428u) << i;
    EXPECT_EQ(mp3.substr(0, 300), Audio(300, i)) << i;
    EXPECT_EQ(mp3.substr(300, 33), "TAG" + FieldBlock("Song " + std::to_string(i)).substr(0, 30))
        << i;
  }
  ExpectCompleteSettings();
  ExpectProgramFolderClean();
}

TEST_F(TagModeProgram, ReadOnlyFilesKeepTheirContentsAndTheOtherFileIsStillWritten) {
  const struct {
    const char* what;
    int iniMode, mp3Mode, folderMode;
  } cases[] = {
      {"read-only settings file", 0444, 0644, 0755},
      {"read-only program folder", 0644, 0644, 0555},
      {"read-only MP3", 0644, 0444, 0755},
      {"both read-only", 0444, 0444, 0755},
  };
  const std::string audio = Audio(1000, 7);
  for (const auto& c : cases) {
    const std::string mp3 = Music("song.mp3");
    fs::remove(mp3);
    WriteBytes(mp3, audio, c.mp3Mode);
    chmod(program_.c_str(), 0755);
    fs::remove(Ini());
    WriteBytes(Ini(), "[Locations]\nEncoderPath=" + binary_ + "\nDecoderPath=" + binary_ + "\n",
               c.iniMode);
    const std::string iniBefore = ReadBytes(Ini());
    chmod(program_.c_str(), static_cast<mode_t>(c.folderMode));

    EXPECT_EQ(Tag(mp3), 0) << c.what << "\n" << ReadBytes(Log());

    const bool iniWritable = c.iniMode == 0644 && c.folderMode == 0755;
    const std::string now = ReadBytes(mp3);
    if (c.mp3Mode == 0444) {
      EXPECT_TRUE(now == audio) << c.what;
    } else {
      EXPECT_EQ(now.size(), audio.size() + 128) << c.what;
      EXPECT_TRUE(now.compare(0, audio.size(), audio) == 0) << c.what;
    }
    EXPECT_EQ(Mode(mp3), c.mp3Mode) << c.what;
    if (iniWritable) {
      ExpectCompleteSettings();
    } else {
      EXPECT_EQ(ReadBytes(Ini()), iniBefore) << c.what;
      EXPECT_EQ(Mode(Ini()), c.iniMode) << c.what;
    }
    chmod(program_.c_str(), 0755);
    ExpectProgramFolderClean();
  }
}

TEST_F(TagModeProgram, AFifoAFolderOrADeviceInPlaceOfAFileEndsTheRunAtOnce) {
  const std::string fifo = Music("pipe.mp3");
  const std::string folder = Music("folder.mp3");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(folder);
  // With this end open, anything written into the FIFO would wait there to be seen.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const std::string& target : {fifo, folder, std::string("/dev/null")}) {
    EXPECT_EQ(Tag(target), 0) << target << "\n" << ReadBytes(Log());
    ExpectCompleteSettings();
  }
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0) << "something was written into the FIFO";
  close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(TagModeProgram, ASettingsFileThatIsAFifoIsNeitherWaitedForNorReplaced) {
  fs::remove(Ini());
  ASSERT_EQ(mkfifo(Ini().c_str(), 0644), 0);
  const std::string mp3 = Music("song.mp3");
  WriteBytes(mp3, Audio(200, 3));
  // Without settings both tools are missing; the Problem Manager has no
  // window to show and goes on.
  EXPECT_EQ(Tag(mp3), 0) << ReadBytes(Log());
  EXPECT_TRUE(fs::is_fifo(Ini()));
  EXPECT_EQ(fs::file_size(mp3), 328u);
  ExpectProgramFolderClean();
}

// The closing quote's place decides everything: the text below is the
// encode job's layout cut to every length, in characters.
TEST(TagArgument, TextsOfEveryLengthUpTo400ParseOrAreRejectedWithoutHarm) {
  const std::string path = "/music/My Song.mp3";
  const std::string layout = Argument(path, FieldBlock("Title")) + std::string(300, 'x');
  std::mt19937 random(99);
  for (std::size_t length = 0; length <= 400; ++length) {
    const std::string cut = layout.substr(0, length);
    const auto tag = id3::ParseTagArgument(cut);
    // Something must follow the closing quote at index path.size() + 1.
    const bool parses = length >= path.size() + 3;
    ASSERT_EQ(tag.has_value(), parses) << length;
    if (parses) {
      const std::string block = cut.substr(path.size() + 3);
      EXPECT_EQ(tag->Path, path);
      EXPECT_EQ(tag->Title, block.substr(0, 30)) << length;
      EXPECT_EQ(tag->Year, block.size() > 90 ? block.substr(90, 4) : "") << length;
      // The genre text "17 " at positions 95-97, perhaps cut after its "1".
      EXPECT_EQ(tag->Genre, block.size() > 95 ? 17 : block.size() == 95 ? 1 : 0) << length;
      EXPECT_EQ(tag->Comment, block.substr(block.size() - std::min<std::size_t>(30, block.size())))
          << length;
    }

    // Quotes only, random bytes, and characters of two and three bytes with
    // quotes among them: a result or none, never a crash, widths kept.
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    std::string wide;
    for (std::size_t i = 0; i < length; ++i) {
      wide += i % 7 == 3 ? "\"" : i % 2 ? "\xC3\xA9" : "\xE2\x82\xAC";
    }
    for (const std::string& text : {std::string(length, '"'), bytes, wide}) {
      const auto other = id3::ParseTagArgument(text);
      if (length <= 1) {
        EXPECT_FALSE(other) << length;
      }
      if (!other) continue;
      EXPECT_EQ(other->Path.find('"'), std::string::npos);
      EXPECT_LE(platform::text::Length(other->Title), 30u);
      EXPECT_LE(platform::text::Length(other->Year), 4u);
      EXPECT_LE(platform::text::Length(other->Comment), 30u);
    }
  }
}

TEST(WriteTagLarge, AThreeMegabyteFileChangesOnlyAtItsEnd) {
  TempFolder folder;
  const std::string audio = Audio(3 * 1024 * 1024, 5);
  const std::string oldBlock = "TAG" + std::string(124, 'o') + '\x2a';
  const id3::ID3Tag tag{"", "Title", "Artist", "Album", "Comment", 17, "1999"};
  const std::string block = id3::TagBlock(tag);
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"without a block", audio, audio + block},
      {"ending in a block", audio + oldBlock, audio + "TAG" + block.substr(3)},
      {"with a block one byte short of the end", audio + oldBlock.substr(0, 127),
       audio + oldBlock.substr(0, 127) + block},
  };
  for (const auto& c : cases) {
    id3::ID3Tag file = tag;
    file.Path = folder / "big.mp3";
    WriteBytes(file.Path, c.before);
    EXPECT_TRUE(id3::WriteTag(file)) << c.what;
    EXPECT_TRUE(ReadBytes(file.Path) == c.after) << c.what;
  }
}

}  // namespace
}  // namespace zopra::hardening
