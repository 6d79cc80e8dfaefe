/*
 * Checks, on real files in a temporary folder, how WriteTag puts a 128-byte ID3v1 block on an MP3:
 * "TAG", 124 bytes of text and one genre byte. In a file longer than 128 bytes, a final block that
 * begins with exactly "TAG" has its other 125 bytes overwritten; without one, a whole block is
 * appended. The tests build the old bytes, call WriteTag or WriteTagProblem and compare the
 * complete file, so damage to the audio shows as well as a wrong tag. Targets that must be refused
 * are checked to stay as they were.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "id3/ID3.h"
#include "tests/support/TestSupport.h"

namespace zopra::id3 {
namespace {

namespace fs = std::filesystem;

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// Audio stand-in whose bytes differ from place to place, so a stray write shows.
std::string Audio(std::size_t size) {
  std::string bytes(size, '\0');
  // Starts 11, 48, 85 and repeats only after 251 bytes, because 251 is prime.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) % 251);
  return bytes;
}

constexpr char kOldGenre = 42;
// A block written by some other tagger.
std::string OldBlock(const std::string& head = "TAG") {
  // 3 + 124 + 1 = 128 bytes. A |head| that is not three bytes long would move the block's start.
  return head + std::string(124, 'o') + kOldGenre;
}

const std::string kLongArtist = "An artist whose name runs well past thirty";

// The empty strings are album and comment. The default genre 17 is the '\x11' that the
// expectations append.
ID3Tag Tag(const std::string& path, std::int16_t genre = 17) {
  return ID3Tag{path, "Song", kLongArtist, "", "", genre, "98"};
}

// The five text fields of Tag() as they must reach the disk.
std::string ExpectedText() {
  // Title, artist and album 30 each, year 4 and comment 30 make 124 bytes, padded with blanks and
  // not NULs.
  return "Song" + Spaces(26) + kLongArtist.substr(0, 30) + Spaces(30) + "98  " + Spaces(30);
}

class WriteTagTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string Fixture(const std::string& name, const std::string& bytes) const {
    return dir_.File(name, bytes);
  }
  static std::optional<std::string> Read(const std::string& path) {
    return testing::TryReadBytes(path);
  }

  testing::TempFolder dir_;
};

// 129 is the shortest length that gets a tag. The last 128 bytes begin with 48 and not 'T', so a
// block is appended and the file ends at 257 bytes.
TEST_F(WriteTagTest, AppendsABlockToA129ByteFileWithoutOne) {
  const std::string audio = Audio(129);
  const std::string path = Fixture("a.mp3", audio);
  ASSERT_TRUE(WriteTag(Tag(path)));
  EXPECT_EQ(Read(path), audio + "TAG" + ExpectedText() + '\x11');
}

TEST_F(WriteTagTest, ReplacesTheLast125BytesOfAnExistingBlock) {
  const std::string audio = Audio(300);
  const std::string path = Fixture("a.mp3", audio + OldBlock());
  ASSERT_TRUE(WriteTag(Tag(path)));
  EXPECT_EQ(Read(path), audio + "TAG" + ExpectedText() + '\x11');
}

// One byte before the block is enough for it to be replaced, and the length stays 129.
TEST_F(WriteTagTest, ReplacesAnExactlyTAGBlockInA129ByteFile) {
  const std::string path = Fixture("a.mp3", "x" + OldBlock());
  ASSERT_TRUE(WriteTag(Tag(path, 0)));
  EXPECT_EQ(Read(path), "xTAG" + ExpectedText() + '\0');
}

TEST_F(WriteTagTest, AppendsAfterABlockThatDoesNotBeginWithExactlyTAG) {
  // The three bytes must match exactly: case counts, and so does position. The explicit length 3
  // keeps the NUL in its string.
  const std::string heads[] = {"Tag", "tag", "TAg", std::string("TA\0", 3), " TA"};
  for (const std::string& head : heads) {
    const std::string before = Audio(200) + OldBlock(head);
    const std::string path = Fixture("a.mp3", before);
    ASSERT_TRUE(WriteTag(Tag(path))) << head;
    EXPECT_EQ(Read(path), before + "TAG" + ExpectedText() + '\x11') << head;
  }
}

TEST_F(WriteTagTest, LeavesFilesOf128BytesOrLessUnchanged) {
  // The last entry is a whole block with nothing before it. It begins with "TAG" and is still
  // refused, because the length limit holds for tagged files too.
  for (const std::string& bytes : {std::string(), Audio(1), Audio(127), OldBlock()}) {
    const std::string path = Fixture("short.mp3", bytes);
    EXPECT_FALSE(WriteTag(Tag(path))) << bytes.size();
    EXPECT_EQ(Read(path), bytes);
  }
}

// Outside -1 to 255, appending stores 0 while replacing fails. Plain truncation is ruled out: the
// low byte of -2 is 254 and that of 32767 is 255, yet both append 0.
TEST_F(WriteTagTest, MapsTheGenreToItsByteInBothWaysOfWriting) {
  const struct {
    std::int16_t genre;
    char appended;
    std::optional<char> replaced;  // nullopt: the write fails and the old byte stays
  } cases[] = {
      {-1, 0, 0},
      {0, 0, 0},
      {123, 123, 123},
      {255, static_cast<char>(255), static_cast<char>(255)},
      {256, 0, std::nullopt},
      {-2, 0, std::nullopt},
      {32767, 0, std::nullopt},
      {-32768, 0, std::nullopt},
  };
  const std::string audio = Audio(200);
  for (const auto& c : cases) {
    const std::string fresh = Fixture("new.mp3", audio);
    EXPECT_TRUE(WriteTag(Tag(fresh, c.genre))) << c.genre;
    EXPECT_EQ(Read(fresh), audio + "TAG" + ExpectedText() + c.appended) << c.genre;

    const std::string tagged = Fixture("old.mp3", audio + OldBlock());
    EXPECT_EQ(WriteTagProblem(Tag(tagged, c.genre)),
              c.replaced ? "" : "genre " + std::to_string(c.genre) +
                                    " does not fit its ID3v1 block, which keeps its old genre")
        << c.genre;
    // The text fields are written before the genre byte fails.
    EXPECT_EQ(Read(tagged), audio + "TAG" + ExpectedText() + c.replaced.value_or(kOldGenre))
        << c.genre;
  }
}

TEST_F(WriteTagTest, WritesOneWindows1252BytePerCharacter) {
  ID3Tag tag = Tag("");
  tag.Title = "Caf\xC3\xA9 \xE2\x82\xAC";                   // "Café €"
  tag.Artist = "\xE6\x97\xA5\xE6\x9C\xAC";                  // two characters outside it
  // The ñ is character 30 but takes bytes 30 and 31, so a cut at 30 bytes would leave half of it.
  tag.Comment = std::string(29, 'c') + "\xC3\xB1" + "cut";  // the 30th character is ñ
  const std::string text = std::string("Caf\xE9 \x80") + Spaces(24) + "??" + Spaces(28) +
                           Spaces(30) + "98  " + std::string(29, 'c') + '\xF1';
  const std::string audio = Audio(150);

  tag.Path = Fixture("new.mp3", audio);
  ASSERT_TRUE(WriteTag(tag));
  EXPECT_EQ(Read(tag.Path), audio + "TAG" + text + '\x11');

  tag.Path = Fixture("old.mp3", audio + OldBlock());
  ASSERT_TRUE(WriteTag(tag));
  EXPECT_EQ(Read(tag.Path), audio + "TAG" + text + '\x11');
}

TEST_F(WriteTagTest, LeavesAFileWithoutItsOwnerWriteBitUnchanged) {
  // Root may write such a file; it is read-only all the same.
  for (const std::string& bytes : {Audio(200), Audio(200) + OldBlock()}) {
    const std::string path = Fixture("ro.mp3", bytes);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(WriteTag(Tag(path))) << bytes.size();
    EXPECT_EQ(Read(path), bytes);
    chmod(path.c_str(), 0644);
  }
}

TEST_F(WriteTagTest, ReturnsAtOnceFromAFifoWithoutWritingIntoIt) {
  const std::string path = Path("pipe.mp3");
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  // While this end is open, anything written stays in the pipe to be seen.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // std::launch::async forces a second thread; a deferred call would run only inside get() and
  // could hang there.
  auto pending = std::async(std::launch::async, [&] { return WriteTag(Tag(path)); });
  if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "WriteTag waits on a FIFO";
    // A call stuck opening the pipe for reading is released when a writer appears; without that,
    // get() below would not return.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets it go on
    if (writer >= 0) close(writer);
  }
  EXPECT_FALSE(pending.get());
  char byte = 0;
  // 0 means that no writer holds the pipe, -1 that nothing has been written; a stray byte would
  // give 1.
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);
  EXPECT_TRUE(fs::is_fifo(path));
}

TEST_F(WriteTagTest, FailsOnAFolderOrADevice) {
  const std::string folder = Path("folder.mp3");
  fs::create_directory(folder);
  EXPECT_FALSE(WriteTag(Tag(folder)));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  // The device would take the bytes without an error, so the refusal must come from the kind of
  // file.
  EXPECT_FALSE(WriteTag(Tag("/dev/null")));
}

TEST_F(WriteTagTest, MakesNothingAtAPathThatNamesNothing) {
  // An open that creates files would follow this link and make target.mp3, which the listing below
  // would show.
  fs::create_symlink("target.mp3", Path("dangling.mp3"));
  for (const std::string name : {"missing.mp3", "no-folder/missing.mp3", "dangling.mp3"}) {
    EXPECT_EQ(WriteTagProblem(Tag(Path(name))), "no such file") << name;
  }
  EXPECT_EQ(testing::Tree(dir_.Path()),
            (std::map<std::string, std::string>{{"dangling.mp3", "<link>target.mp3"}}));
}

// Root may write where permissions stop others, so the user is someone else.
TEST_F(WriteTagTest, SaysPermissionDeniedForAFileOfAnotherAccount) {
  const testing::User user = testing::OrdinaryUser(dir_.Path());
  const std::string before = Audio(300);
  const std::string path = Fixture("theirs.mp3", before);
  if (user.uid == geteuid()) {
    GTEST_SKIP() << "a file of another account needs root to make";
  }
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  EXPECT_EQ(testing::RunAs(user, [&] { return WriteTagProblem(Tag(path)) == "permission denied"; }),
            1);
  EXPECT_EQ(Read(path), before);
}

}  // namespace
}  // namespace zopra::id3
