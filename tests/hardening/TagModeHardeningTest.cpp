// Tag mode as the encode script starts it: the real program, copied into a
// program folder of its own, without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "id3/ID3.h"
#include "id3/ID3v2.h"
#include "id3/SystemCalls.h"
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

// Written out by hand, so that ExpectCompleteSettings() also notices an entry that the program
// stops writing.
const char* const kKeys[] = {
    "EncoderPath", "EncLastPath", "EncDestination", "DecoderPath", "DecLastPath", "DecDestination",
    "LoadMode",    "DeleteWatch", "Mono",           "CRC",         "HQ",          "AutoDelete",
    "Resynch",     "Ignore",      "LastTab"};

// Audio stand-in whose bytes differ from file to file and place to place.
std::string Audio(std::size_t size, unsigned seed) {
  // The pattern repeats after 251 bytes and a new seed shifts it: seed 1 starts with 11, 48, 85.
  // No value goes above 250, so 0xFF never appears and the audio holds no MPEG frame header; such
  // files grow by the ID3v1 block alone.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + seed * 11) % 251);
  return bytes;
}

// The program gets path and fields as one argument: the path in quotes, a blank, then the block
// with its fixed widths.
std::string Argument(const std::string& mp3, const std::string& block) {
  return "\"" + mp3 + "\" " + block;
}

// Gives each test a program folder and a music folder of its own. Tests start the copied program
// through Tag(), then look at its status, its log and both folders.
class TagModeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing program is reported
    // once and plainly.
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

  // The run's exit status; Log() then holds only what this run wrote.
  int Tag(const std::string& mp3, const std::string& block = FieldBlock("Title")) {
    // Start() appends to the log, so the old one has to go first. A run that hangs is cut off
    // after five seconds and gives 124, which no test here expects.
    fs::remove(Log());
    return RunWithTimeout(5, {binary_, Argument(mp3, block)}, Log());
  }
  static std::string Refusal(const std::string& mp3, const std::string& reason) {
    return "zopra: cannot tag '" + mp3 + "': " + reason + "\n";
  }

  // Whether the settings file holds each of the fifteen entries once and
  // reads back as the tool paths and the start-up values.
  void ExpectCompleteSettings() {
    // Looks for a line break, the key and an equals sign, so a key counts only at the start of a
    // line. The first line is a section head, so no entry is missed for want of a break before it.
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
    // These equal the start-up values that |read| began with, so they catch a wrong number, while
    // the count above catches a missing entry.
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

  // Declared first because the two folder paths are built from it; SetUp makes the folders.
  TempFolder root_;
  std::string program_ = root_ / "program";
  std::string music_ = root_ / "music";
  std::string binary_;
};

// Fifty processes read and write one settings file together. None may fail, no MP3 may get
// another's title, and the settings must come out whole with no temporary file beside them.
TEST_F(TagModeProgram, FiftyRunsStartedAtOnceTagTheirFilesAndLeaveOneWholeSettingsFile) {
  constexpr int kRuns = 50;
  // Each child closes its own copy of the pipe's writing end and then reads. Once Open() closes
  // the test's copy no writer is left, so the waiting children see the end of file together.
  Gate gate;
  std::vector<pid_t> runs;
  for (int i = 0; i < kRuns; ++i) {
    const std::string mp3 = Music("song " + std::to_string(i) + ".mp3");
    WriteBytes(mp3, Audio(300, i));
    const std::string block = FieldBlock("Song " + std::to_string(i));
    // The limit is 30 seconds here and not the five of Tag(), since fifty runs compete for the
    // machine and for the settings file.
    runs.push_back(Start({"timeout", "30", binary_, Argument(mp3, block)}, Log(), &gate));
  }
  // Must come before the waiting: until the gate opens no child starts its program, and Wait would
  // not return.
  gate.Open();
  for (const pid_t run : runs) EXPECT_EQ(Wait(run), 0) << ReadBytes(Log());

  for (int i = 0; i < kRuns; ++i) {
    const std::string mp3 = ReadBytes(Music("song " + std::to_string(i) + ".mp3"));
    // 300 bytes of audio and a block of 128.
    ASSERT_EQ(mp3.size(), 428u) << i;
    EXPECT_EQ(mp3.substr(0, 300), Audio(300, i)) << i;
    // "TAG" and the title's field: "Song 7" has 6 characters, so 24 blanks follow it.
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
    // Removed and not overwritten, because the previous case may have left the file read-only.
    fs::remove(mp3);
    WriteBytes(mp3, audio, c.mp3Mode);
    chmod(program_.c_str(), 0755);
    fs::remove(Ini());
    WriteBytes(Ini(), "[Locations]\nEncoderPath=" + binary_ + "\nDecoderPath=" + binary_ + "\n",
               c.iniMode);
    const std::string iniBefore = ReadBytes(Ini());
    // The folder's mode comes last, since a folder without write permission would not let the
    // settings file be made in it.
    chmod(program_.c_str(), static_cast<mode_t>(c.folderMode));

    const bool refused = c.mp3Mode == 0444;
    EXPECT_EQ(Tag(mp3), refused ? 1 : 0) << c.what << "\n" << ReadBytes(Log());
    // Without the settings beside the program, a message about the tools
    // comes first.
    const std::string log = ReadBytes(Log());
    // Compared with |refused|, so the check works both ways: the message must end the log of a
    // refused run and must be absent from the others.
    EXPECT_EQ(log.ends_with(Refusal(mp3, "it is read-only")), refused) << c.what << "\n" << log;
    EXPECT_EQ(log.find("cannot tag") != std::string::npos, refused) << c.what << "\n" << log;

    // The mode of the MP3 plays no part here: a run that refuses a read-only MP3 still completes
    // the settings file.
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
    // Gives the permission to write back, so that the next case and the removal of the temporary
    // folder can delete what is inside.
    chmod(program_.c_str(), 0755);
    ExpectProgramFolderClean();
  }
}

// Opening a FIFO to write can wait for a reader without end, and a rename could put an ordinary
// file in place of a device. The run must refuse all three targets with status 1, and the settings
// are still completed.
TEST_F(TagModeProgram, AFifoAFolderOrADeviceInPlaceOfAFileEndsTheRunAtOnce) {
  const std::string fifo = Music("pipe.mp3");
  const std::string folder = Music("folder.mp3");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(folder);
  // With this end open, anything written into the FIFO would wait there to be seen.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::pair<std::string, const char*> cases[] = {{fifo, "it is not a regular file"},
                                                       {folder, "it is a folder"},
                                                       {"/dev/null", "it is not a regular file"}};
  for (const auto& [target, reason] : cases) {
    EXPECT_EQ(Tag(target), 1) << target;
    EXPECT_EQ(ReadBytes(Log()), Refusal(target, reason));
    ExpectCompleteSettings();
  }
  char byte = 0;
  // Bytes written earlier would still be in the pipe, as this end has been open all along. 0 means
  // end of file and -1 that there is nothing to read, so both are fine.
  EXPECT_LE(read(reader, &byte, 1), 0) << "something was written into the FIFO";
  close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Opening a FIFO to read normally waits for a writer, and none ever comes here, so a plain open of
// the settings would run into the five-second limit and give 124.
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

// The blanks stand inside the argument, before its quote, so the command is put together here and
// not by Tag().
TEST_F(TagModeProgram, BlanksBeforeTheOpeningQuoteAreSkipped) {
  const std::string mp3 = Music("song.mp3");
  const std::string audio = Audio(500, 4);
  WriteBytes(mp3, audio);
  const std::string before = ReadBytes(Ini());
  EXPECT_EQ(RunWithTimeout(5, {binary_, "  \t " + Argument(mp3, FieldBlock("Title"))}, Log()), 0)
      << ReadBytes(Log());
  const std::string now = ReadBytes(mp3);
  ASSERT_EQ(now.size(), audio.size() + 128);
  EXPECT_EQ(now.substr(audio.size(), 33), "TAG" + FieldBlock("Title").substr(0, 30));
  // Nothing was made under a name taken from the blanks.
  ExpectProgramFolderClean();
  EXPECT_EQ(fs::directory_iterator(music_)->path(), mp3);
}

TEST_F(TagModeProgram, AnAppendPastTheFileSizeLimitFailsAndLeavesTheFileAsItWas) {
  // ulimit -f counts blocks of 512 bytes; the block would cross the limit
  // after 50 of its 128 bytes.
  const std::string mp3 = Music("song.mp3");
  // The limit is 20 * 512 = 10240 bytes. The audio has 10190, so the tagged file would need 10318,
  // and a write could get part of the block in before failing; that part has to be taken off
  // again.
  const std::string audio = Audio(20 * 512 - 50, 2);
  WriteBytes(mp3, audio);
  // sh gives the words after the command the names $0 and $1, here the program and its argument.
  // The quotes keep the argument in one piece, and exec makes the shell's status the program's
  // own.
  const std::string command = "ulimit -f 20 && exec \"$0\" \"$1\"";
  EXPECT_EQ(
      RunWithTimeout(5, {"sh", "-c", command, binary_, Argument(mp3, FieldBlock("T"))}, Log()), 1)
      << "128 + 25 is SIGXFSZ\n"
      << ReadBytes(Log());
  EXPECT_TRUE(ReadBytes(mp3) == audio);
  EXPECT_EQ(ReadBytes(Log()),
            Refusal(mp3,
                    "its ID3v1 block could not be written: it would grow past the file size "
                    "limit"));
}

TEST_F(TagModeProgram, APathThatNamesNoFileToTagIsRefusedAndNothingIsMade) {
  WriteBytes(Music("short.mp3"), Audio(128, 1));
  // Opening this link to create a file would make gone.mp3 in the music folder, which the
  // comparison of the folder's tree would show.
  fs::create_symlink("gone.mp3", Music("dangling.mp3"));
  // Holds the names and contents of the music folder; after each refusal it must be the same
  // again.
  const std::map<std::string, std::string> before = testing::Tree(music_);
  const struct {
    std::string name;
    // A line break in a name is shown as a question mark, so that the message stays on one line.
    std::string shown;  // as the message names it
    const char* reason;
  } cases[] = {
      {"missing.mp3", "missing.mp3", "no such file"},
      {"two\nlines.mp3", "two?lines.mp3", "no such file"},
      {"no folder/missing.mp3", "no folder/missing.mp3", "no such file"},
      {"dangling.mp3", "dangling.mp3", "no such file"},
      {"short.mp3", "short.mp3", "it is shorter than 129 bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tag(Music(c.name)), 1) << c.shown;
    EXPECT_EQ(ReadBytes(Log()), Refusal(Music(c.shown), c.reason));
    EXPECT_EQ(testing::Tree(music_), before) << c.shown;
    ExpectCompleteSettings();
  }
}

// A job's tag mode gives the MP3 its target's name once it is tagged, in
// place of a file there; what it cannot tag or rename stays where it is, for
// the job. By hand the target is not looked at.
TEST_F(TagModeProgram, AJobsTagModeGivesTheTaggedFileItsTargetsNameAndNothingElse) {
  // Only the first two cases move the file. A folder under the target's name, a file of 100 bytes,
  // and a run without ZOPRA_JOB leave it under its old name.
  const struct {
    const char* what;
    bool job;
    const char* target;  // in the music folder; made as what |there| says
    const char* there;   // "", "file" or "folder"
    std::size_t size;    // of the MP3: too short to tag below 129
    bool moved;
  } cases[] = {
      {"tagged, over an older file", true, "Song.mp3", "file", 4096, true},
      {"tagged, a new name", true, "New.mp3", "", 4096, true},
      {"a folder has the name", true, "Folder.mp3", "folder", 4096, false},
      {"not tagged", true, "Short.mp3", "", 100, false},
      {"by hand", false, "Hand.mp3", "", 4096, false},
  };
  for (const auto& c : cases) {
    const std::string mp3 = Music("1.mp3"), target = Music(c.target);
    WriteBytes(mp3, Audio(c.size, 3));
    if (std::string(c.there) == "file") WriteBytes(target, "OLDER");
    if (std::string(c.there) == "folder") fs::create_directory(target);
    // The program inherits the environment of this process, so both variables are set here and
    // taken away right after the run, before they reach another test.
    if (c.job) setenv("ZOPRA_JOB", "1", 1);
    setenv("ZOPRA_TARGET", target.c_str(), 1);
    // The status is not looked at, because it differs between the cases: the short file is
    // refused. What counts is where the files are afterwards.
    Tag(mp3);
    unsetenv("ZOPRA_JOB");
    unsetenv("ZOPRA_TARGET");
    EXPECT_EQ(fs::exists(mp3), !c.moved) << c.what;
    if (c.moved) {
      // The first 4096 bytes are the new audio, which also shows that the older file's text is
      // gone.
      EXPECT_EQ(ReadBytes(target).substr(0, 4096), Audio(4096, 3)) << c.what;
    } else if (std::string(c.there) == "folder") {
      EXPECT_TRUE(fs::is_directory(target)) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(target)) << c.what;
    }
    // The cases share this name, and a file that was not moved is still there.
    fs::remove(mp3);
  }
}

// ID3v2 is not among the fifteen entries the program writes. It is found in [Options] even where
// LoadMode=99999, too large for sixteen bits, stops the reading of the others, and writing the
// settings must leave its line alone.
TEST_F(TagModeProgram, AHandWrittenEntryTurnsTheId3v2TagOffAndStaysInTheSettingsFile) {
  const struct {
    const char* what;
    std::string options;
    bool id3v2;
  } cases[] = {
      {"no entry", "", true},
      {"turned off", "[Options]\nID3v2=0\n", false},
      {"turned off after an entry that stops the reading", "[Options]\nLoadMode=99999\nID3v2=0\n",
       false},
      {"turned off before it", "[Options]\nID3v2=0\nLoadMode=99999\n", false},
      {"on", "[Options]\nID3v2=1\n", true},
      {"in the wrong section", "[Elsewhere]\nID3v2=0\n", true},
  };
  for (const auto& c : cases) {
    WriteBytes(Ini(), "[Locations]\nEncoderPath=" + binary_ + "\nDecoderPath=" + binary_ + "\n" +
                          c.options);
    const std::string mp3 = Music("song.mp3");
    std::string audio = Audio(3000, 6);
    // Makes the file begin like an MPEG audio frame. Audio() never yields 0xFF, and without such a
    // start the file would not get an ID3v2 tag in front.
    audio.replace(0, 3, "\xFF\xFB\x90");
    WriteBytes(mp3, audio);
    EXPECT_EQ(Tag(mp3), 0) << c.what << "\n" << ReadBytes(Log());
    const std::string now = ReadBytes(mp3);
    EXPECT_EQ(now.compare(0, 3, "ID3") == 0, c.id3v2) << c.what;
    // Whatever becomes of the ID3v2 tag, the ID3v1 block is the last 128 bytes of the file.
    EXPECT_EQ(now.substr(now.size() - 128, 33), "TAG" + FieldBlock("Title").substr(0, 30))
        << c.what;
    if (const auto at = c.options.find("ID3v2="); at != std::string::npos) {
      // Cuts out the entry with its line break, "ID3v2=0\n" for instance. With a break looked for
      // in front of it too, only the whole line matches.
      const std::string line = c.options.substr(at, c.options.find('\n', at) - at + 1);
      EXPECT_NE(ReadBytes(Ini()).find("\n" + line), std::string::npos)
          << c.what << ": the entry is gone from\n"
          << ReadBytes(Ini());
    }
  }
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
      // The path has 18 characters, so its closing quote is at index 19, the blank at 20, and the
      // block begins at 21. A text of exactly 21 characters parses and gives an empty block.
      const std::string block = cut.substr(path.size() + 3);
      EXPECT_EQ(tag->Path, path);
      EXPECT_EQ(tag->Title, block.substr(0, 30)) << length;
      // Three fields of 30 come before the year, so it begins at index 90. A text cut inside it
      // gives the digits that are left.
      EXPECT_EQ(tag->Year, block.size() > 90 ? block.substr(90, 4) : "") << length;
      // The genre text "17 " at positions 95-97, perhaps cut after its "1".
      EXPECT_EQ(tag->Genre, block.size() > 95 ? 17 : block.size() == 95 ? 1 : 0) << length;
      // The comment is the last 30 characters, wherever the text ends. At length 400 the block has
      // 379 characters and the comment is thirty times "x", not the field's own text.
      EXPECT_EQ(tag->Comment, block.substr(block.size() - std::min<std::size_t>(30, block.size())))
          << length;
    }

    // Quotes only, random bytes, and characters of two and three bytes with
    // quotes among them: a result or none, never a crash, widths kept.
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    // Places 3, 10, 17 and so on hold quotes; the other odd places hold a character of two bytes
    // and the even ones a character of three.
    std::string wide;
    for (std::size_t i = 0; i < length; ++i) {
      wide += i % 7 == 3 ? "\"" : i % 2 ? "\xC3\xA9" : "\xE2\x82\xAC";
    }
    for (const std::string& text : {std::string(length, '"'), bytes, wide}) {
      const auto other = id3::ParseTagArgument(text);
      // An empty text or a single character has no room for an opening and a closing quote.
      if (length <= 1) {
        EXPECT_FALSE(other) << length;
      }
      if (!other) continue;
      EXPECT_EQ(other->Path.find('"'), std::string::npos);
      // Length counts characters and not bytes: a title of 30 three-byte characters takes 90 bytes
      // and is still within its width.
      EXPECT_LE(platform::text::Length(other->Title), 30u);
      EXPECT_LE(platform::text::Length(other->Year), 4u);
      EXPECT_LE(platform::text::Length(other->Comment), 30u);
    }
  }
}

TEST(WriteTagLarge, AThreeMegabyteFileChangesOnlyAtItsEnd) {
  TempFolder folder;
  const std::string audio = Audio(3 * 1024 * 1024, 5);
  // 3 + 124 + 1 = 128 bytes, the size of an ID3v1 block.
  const std::string oldBlock = "TAG" + std::string(124, 'o') + '\x2a';
  const id3::ID3Tag tag{"", "Title", "Artist", "Album", "Comment", 17, "1999"};
  const std::string block = id3::TagBlock(tag);
  // A block counts only if "TAG" stands exactly 128 bytes before the end. In the last case it
  // stands 127 before it, so those bytes are kept as audio and the new block goes behind them.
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

// WriteTag killed before each call that changes a file, through the seam.
// The table names those calls in order and what a kill before each leaves.
enum class Left {
  Old,              // the file as it was
  New,              // the file as an uninterrupted run leaves it
  NewBlockOldTag,   // the new ID3v1 block behind the old ID3v2 tag
  OldAndTemporary,  // the old file, and the new one complete under a hidden name
};

std::vector<std::string> trace;
std::size_t killBefore = 0;  // 1-based; 0: no kill
int killSignal = SIGKILL;
// Records the call first and compares afterwards, so |killBefore| 3 means that two calls were
// carried out and the third was not. If the signal is held back, raise() returns and the call goes
// ahead.
void Step(const char* name) {
  trace.push_back(name);
  if (trace.size() == killBefore) raise(killSignal);
}
ssize_t Write(int fd, const void* b, std::size_t n) { return Step("write"), ::write(fd, b, n); }
ssize_t Pwrite(int fd, const void* b, std::size_t n, off_t at) {
  return Step("pwrite"), ::pwrite(fd, b, n, at);
}
ssize_t CopyRange(int a, loff_t* b, int c, loff_t* d, std::size_t n, unsigned f) {
  return Step("copy_file_range"), ::copy_file_range(a, b, c, d, n, f);
}
int Truncate(int fd, off_t n) { return Step("ftruncate"), ::ftruncate(fd, n); }
int Fsync(int fd) { return Step("fsync"), ::fsync(fd); }
int Linkat(int a, const char* b, int c, const char* d, int f) {
  return Step("linkat"), ::linkat(a, b, c, d, f);
}
int Renameat(int a, const char* b, int c, const char* d) {
  return Step("renameat"), ::renameat(a, b, c, d);
}

// Starts with the bytes of an MPEG frame header, so that tagging also puts an ID3v2 tag in front.
std::string Mpeg(std::size_t size) {
  std::string audio = Audio(size, 9);
  audio[0] = '\xFF';
  audio[1] = '\xFB';
  audio[2] = '\x90';
  return audio;
}

// The tag writer's system calls traced, and cut where a test says, while
// it lives.
struct TracedCalls {
  // The table is filled by position, so this order must match the members of SystemCalls.
  TracedCalls() { id3::Calls() = {Write, Pwrite, CopyRange, Truncate, Fsync, Linkat, Renameat}; }
  ~TracedCalls() { id3::Calls() = saved; }
  TracedCalls(const TracedCalls&) = delete;
  TracedCalls& operator=(const TracedCalls&) = delete;
  // Initialised before the constructor's body replaces the table, so it holds the calls that were
  // there and the destructor can put them back.
  const id3::SystemCalls saved = id3::Calls();
};

// An MP3 without a tag in a folder of its own, which tagging writes anew.
struct Untagged {
  // By the time this body runs the members below are ready, in their order: the folder, the tag
  // whose path lies in it, then the contents written here.
  Untagged() { WriteBytes(tag.Path, before); }
  TempFolder folder;
  id3::ID3Tag tag{folder / "song.mp3", "Title", "Artist", "Album", "Comment", 17, "1999"};
  const std::string before = Mpeg(4000);
};

// An uninterrupted run records the calls and the finished file. Then, for each call in turn, the
// old file is put back and a child is killed just before that call; what is on disk must be what
// the table says.
TEST(WriteTagKilled, LeavesTheOldFileOrTheNewOneAtEveryCut) {
  const std::string oldBlock = "TAG" + std::string(124, 'o') + '\x2a';
  // The frame's text is a zero byte for the encoding and the digit 3. The literal is split because
  // "\03" would be read as a single octal character, and the length 2 keeps the zero byte from
  // ending the string.
  const std::vector<id3::v2::Frame> track = {{"TRCK", 0,
                                              std::string("\0"
                                                          "3",
                                                          2)}};
  // The first tag is rendered 900 bytes long, which leaves room to put a longer one in its place.
  // The second is just as long as its content, so the larger new tag forces the file to be written
  // anew.
  const std::string roomy = id3::v2::Render(track, 900);
  const std::string tight = id3::v2::Render(track, id3::v2::RenderedLength(track));
  using enum Left;
  using Cuts = std::vector<std::pair<const char*, Left>>;
  // A file written anew meets the same calls whatever it held before.
  const Cuts anew = {{"pwrite", Old}, {"copy_file_range", Old}, {"pwrite", Old},
                     {"fsync", Old},  {"linkat", Old},          {"renameat", OldAndTemporary},
                     {"fsync", New}};
  // In place, the ID3v1 block is written before the ID3v2 tag, so a kill between them leaves a new
  // block behind the old tag. Written anew, the copy has no name until linkat and vanishes with
  // its process; only a kill before the rename leaves it behind.
  const struct {
    const char* what;
    std::string before;
    Cuts cuts;
  } cases[] = {
      {"in place, a block appended",
       roomy + Mpeg(4000),
       {{"write", Old}, {"pwrite", NewBlockOldTag}}},
      {"in place, over an old block",
       roomy + Mpeg(4000) + oldBlock,
       {{"pwrite", Old}, {"pwrite", NewBlockOldTag}}},
      {"written anew, no tag before", Mpeg(4000), anew},
      {"written anew, a tag without room and an old block", tight + Mpeg(4000) + oldBlock, anew},
  };
  const TracedCalls traced;
  for (const auto& c : cases) {
    TempFolder folder;
    id3::ID3Tag tag{folder / "song.mp3", "Title", "Artist", "Album", "Comment", 17, "1999"};
    WriteBytes(tag.Path, c.before);
    trace.clear();
    killBefore = 0;
    ASSERT_TRUE(id3::WriteTag(tag)) << c.what;
    const std::string after = ReadBytes(tag.Path);
    std::vector<std::string> calls;
    for (const auto& cut : c.cuts) calls.push_back(cut.first);
    // Pins the number and order of the calls. A tag writer that makes other calls fails here
    // first, and the table has to be worked out again for it.
    ASSERT_EQ(trace, calls) << c.what;

    const std::size_t tagLength = id3::v2::TagLength(c.before).value_or(0);
    // One round more than there are calls: in the last one the kill is never reached, and the
    // child must finish with status 0.
    for (std::size_t k = 1; k <= c.cuts.size() + 1; ++k) {
      WriteBytes(tag.Path, c.before);
      const pid_t child = fork();
      if (child == 0) {
        // The child inherits the record of the test's own run. Without clearing it the count would
        // begin too high and the kill would miss its call.
        trace.clear();
        killBefore = k;
        // Leaves without running destructors, so the child does not delete the temporary folder
        // that the test still uses.
        _exit(id3::WriteTag(tag) ? 0 : 1);
      }
      const bool last = k > c.cuts.size();
      const std::string where = std::string(c.what) + ", cut " + std::to_string(k);
      EXPECT_EQ(Wait(child), last ? 0 : 128 + SIGKILL) << where;
      const Left left = last ? New : c.cuts[k - 1].second;
      const std::string now = ReadBytes(tag.Path);
      // Collects what lies beside the MP3 and removes it, so the next cut starts with the MP3
      // alone.
      std::vector<std::string> others;
      for (const auto& entry : fs::directory_iterator(folder.Path())) {
        if (entry.path() == tag.Path) continue;
        others.push_back(ReadBytes(entry.path()));
        fs::remove(entry.path());
      }
      switch (left) {
        case Old:
          EXPECT_TRUE(now == c.before) << where;
          break;
        case New:
          EXPECT_TRUE(now == after) << where;
          break;
        case NewBlockOldTag:
          // The new tag takes exactly the room of the old one, so the uninterrupted file from
          // |tagLength| on is the audio with the new block.
          EXPECT_TRUE(now == c.before.substr(0, tagLength) + after.substr(tagLength)) << where;
          break;
        case OldAndTemporary:
          EXPECT_TRUE(now == c.before) << where;
          ASSERT_EQ(others.size(), 1u) << where;
          EXPECT_TRUE(others[0] == after) << where;
          // This copy was expected; clearing the list lets the check below the switch serve all
          // four outcomes.
          others.clear();
          break;
      }
      EXPECT_TRUE(others.empty()) << where << ": a file was left beside it";
    }
  }
}

// A hang-up, an interrupt or a termination that comes once the copy is to be
// named waits for the rename: the run ends with the new file and nothing
// beside it.
TEST(WriteTagSignalled, AnEndingSignalWaitsUntilTheCopyIsRenamedOverTheFile) {
  const TracedCalls traced;
  Untagged mp3;
  const TempFolder& folder = mp3.folder;
  const id3::ID3Tag& tag = mp3.tag;
  const std::string& before = mp3.before;
  trace.clear();
  killBefore = 0;
  ASSERT_TRUE(id3::WriteTag(tag));
  const std::string after = ReadBytes(tag.Path);
  const std::vector<std::string> steps = trace;
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    for (const char* step : {"linkat", "renameat"}) {
      const std::string where = std::string(strsignal(signal)) + " before " + step;
      WriteBytes(tag.Path, before);
      const pid_t child = fork();
      if (child == 0) {
        trace.clear();
        killSignal = signal;
        // Turns the step's place in the recorded run into the count that Step() uses: renameat is
        // the sixth call, at index 5, so this gives 6.
        killBefore = static_cast<std::size_t>(std::find(steps.begin(), steps.end(), step) -
                                              steps.begin() + 1);
        _exit(id3::WriteTag(tag) ? 0 : 1);
      }
      // The signal is delayed and not swallowed: the run still ends with its status, after the
      // rename has been made.
      EXPECT_EQ(Wait(child), 128 + signal) << where;
      EXPECT_TRUE(ReadBytes(tag.Path) == after) << where;
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename());
        if (entry.path() != tag.Path) fs::remove(entry.path());
      }
      EXPECT_EQ(names, std::vector<std::string>{"song.mp3"}) << where;
    }
  }
}

// A run killed with SIGKILL cannot tidy up, so its named copy stays beside the MP3. The next run
// that writes the same file anew has to remove it.
TEST(WriteTagKilled, TheCopyARunKilledOutrightLeftGoesWithTheNextThatWritesAnew) {
  const TracedCalls traced;
  Untagged mp3;
  const TempFolder& folder = mp3.folder;
  const id3::ID3Tag& tag = mp3.tag;
  const std::string& before = mp3.before;
  const pid_t child = fork();
  if (child == 0) {
    trace.clear();
    killSignal = SIGKILL;
    killBefore = 6;  // the rename, the copy named
    _exit(id3::WriteTag(tag) ? 0 : 1);
  }
  ASSERT_EQ(Wait(child), 128 + SIGKILL);
  // The MP3, still with its old contents, and the copy that had got its name but was not yet
  // renamed.
  ASSERT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(ReadBytes(tag.Path) == before);

  // The child's settings did not reach this process, but the globals may still hold an earlier
  // test's, so they are reset before the uncut run.
  trace.clear();
  killBefore = 0;
  ASSERT_TRUE(id3::WriteTag(tag));
  EXPECT_EQ(fs::directory_iterator(folder.Path())->path(), tag.Path);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zopra::hardening
