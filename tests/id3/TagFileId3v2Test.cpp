// WriteTag with the ID3v2 tag: where it goes, what it keeps, and what is left
// when a step fails. Real files in a fresh folder; failures come through the
// system-call seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "id3/ID3.h"
#include "id3/ID3v2.h"
#include "id3/SystemCalls.h"
#include "tests/support/TestSupport.h"

namespace zopra::id3 {
namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;
using testing::ReadBytes;

// Audio stand-in: an MPEG frame header, then bytes that differ from place to
// place, so that a stray or shifted write shows.
std::string Audio(std::size_t size) {
  std::string bytes = "\xFF\xFB\x90\x64"s;
  for (std::size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>((i * 37 + 11) % 251);
  return bytes;
}

const std::string kOldBlock = "TAG" + std::string(124, 'o') + '\x2a';

ID3Tag Tag(const std::string& path) {
  return {path, "L'été indien", "São Paulo, 1984", "日本語", "✓", 17, "1984"};
}

// The ID3v1 block that WriteTag leaves at the end, over an old one or not.
std::string NewBlock(const ID3Tag& tag) { return TagBlock(tag); }

const v2::Frame kPicture{"APIC", 0, "\0image/png\0\3\0\x89PNG\xFF\xE0"s};
const v2::Frame kTrack{"TRCK", 0, "\0" "3/12"s};

// A tag as lame leaves it: version 2.3, its own two frames, padding.
std::string LameTag(std::size_t padding) {
  const auto frame = [](const std::string& id, const std::string& data) {
    return id + "\0\0\0"s + static_cast<char>(data.size()) + "\0\0"s + data;
  };
  const std::string body = frame("TSSE", "\0LAME 3.100"s) + frame("TLEN", "\0" "1000"s);
  const std::size_t size = body.size() + padding;
  return "ID3\x03\0\0\0\0"s + static_cast<char>(size >> 7) + static_cast<char>(size & 0x7F) +
         body + std::string(padding, '\0');
}
const std::vector<v2::Frame> kLameFrames = {{"TSSE", 0, "\0LAME 3.100"s},
                                            {"TLEN", 0, "\0" "1000"s}};

// A file taken apart: the tag at its start, the bytes after it, and the
// ID3v1 block at its end when there is one.
struct Parts {
  std::string tag, audio, block;
};
Parts Split(const std::string& file) {
  Parts parts;
  const std::size_t tag = v2::TagLength(file).value_or(0);
  const bool block = file.size() >= tag + 128 && file.compare(file.size() - 128, 3, "TAG") == 0;
  parts.tag = file.substr(0, tag);
  parts.audio = file.substr(tag, file.size() - tag - (block ? 128 : 0));
  if (block) parts.block = file.substr(file.size() - 128);
  return parts;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Puts the system's own calls back after a test replaced some.
class SeamTest : public ::testing::Test {
 protected:
  ~SeamTest() override { Calls() = saved_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

  testing::TempFolder dir_;
  SystemCalls saved_ = Calls();
};

using TagFileId3v2 = SeamTest;

// A file to tag: the tag it begins with and the frames of it that stay.
struct Tagged {
  const char* what;
  std::string tag;
  std::vector<v2::Frame> kept;
};

// What every writing leaves, in place or anew: the own frames before the
// kept ones, the audio as it was and the new ID3v1 block. Gives the parts.
Parts ExpectTagged(const std::string& path, const Tagged& c, const std::string& audio) {
  const Parts after = Split(ReadBytes(path));
  EXPECT_EQ(v2::ReadFrames(after.tag), v2::Replace(v2::OwnFrames(Tag(path)), c.kept)) << c.what;
  EXPECT_TRUE(after.audio == audio) << c.what;
  EXPECT_EQ(after.block, NewBlock(Tag(path))) << c.what;
  return after;
}

TEST_F(TagFileId3v2, WritesTheTagInPlaceWhenTheTagThereHasRoom) {
  const std::string earlier =
      v2::Render(v2::Replace(v2::OwnFrames({"", "Old", "Old", "Old", "Old", 3, "1970"}),
                             {kPicture, kTrack}),
                 1200);
  const Tagged cases[] = {
      {"a fresh encoder tag with room for the largest fields", LameTag(v2::kLargestOwnFrames),
       kLameFrames},
      {"a tag of an earlier tagging", earlier, {kPicture, kTrack}},
  };
  const std::string audio = Audio(5000);
  for (const auto& c : cases) {
    for (const std::string& oldBlock : {std::string(), kOldBlock}) {
      const std::string path = dir_.File("a.mp3", c.tag + audio + oldBlock);
      const ino_t inode = Inode(path);
      ASSERT_TRUE(WriteTag(Tag(path))) << c.what;
      const Parts after = ExpectTagged(path, c, audio);
      EXPECT_EQ(Inode(path), inode) << c.what;
      EXPECT_EQ(after.tag.size(), c.tag.size()) << c.what;
    }
  }
}

TEST_F(TagFileId3v2, WritesTheFileAnewWithRoomToSpareWhenTheTagThereHasNone) {
  const std::string full = v2::Render({kPicture, kTrack}, v2::RenderedLength({kPicture, kTrack}));
  const Tagged cases[] = {
      {"audio from the first byte", "", {}},
      {"a tag without padding", full, {kPicture, kTrack}},
      {"a fresh encoder tag with too little padding", LameTag(20), kLameFrames},
  };
  const std::string audio = Audio(70000);
  for (const auto& c : cases) {
    for (const std::string& oldBlock : {std::string(), kOldBlock}) {
      const std::string path = dir_.File("a.mp3", c.tag + audio + oldBlock);
      const ino_t inode = Inode(path);
      ASSERT_TRUE(WriteTag(Tag(path))) << c.what;
      ExpectTagged(path, c, audio);
      EXPECT_NE(Inode(path), inode) << c.what;
      EXPECT_EQ(Names(), std::vector<std::string>{"a.mp3"}) << c.what;

      // The next tagging, with every field at its largest, fits in place.
      ID3Tag largest = Tag(path);
      std::string wide;
      for (int i = 0; i < 30; ++i) wide += "\xF0\x9D\x84\x9E";
      largest.Title = largest.Artist = largest.Album = largest.Comment = wide;
      largest.Year = wide.substr(0, 16);
      const ino_t rewritten = Inode(path);
      ASSERT_TRUE(WriteTag(largest)) << c.what;
      EXPECT_EQ(Inode(path), rewritten) << c.what;
      EXPECT_EQ(v2::ReadFrames(Split(ReadBytes(path)).tag),
                v2::Replace(v2::OwnFrames(largest), c.kept))
          << c.what;
    }
  }
}

TEST_F(TagFileId3v2, TheNewFileKeepsOwnerModeAttributesAndAccessTime) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the file another owner needs root";
  const std::string path = dir_.File("a.mp3", Audio(3000), 0640);
  ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  ASSERT_EQ(setxattr(path.c_str(), "user.zopra", "kept", 4, 0), 0);
  const struct timespec times[2] = {{978307200, 5}, {978307200, 5}};  // 2001
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const std::time_t before = std::time(nullptr);

  ASSERT_TRUE(WriteTag(Tag(path)));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_atim.tv_sec, 978307200);
  // The contents changed, so the modification time says so, as in place.
  EXPECT_GE(st.st_mtim.tv_sec, before);
  char value[8] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.zopra", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
}

// A user who may not give the new file the old one's group: the members of
// the group it gets can do no more with it than anyone could with the old.
TEST_F(TagFileId3v2, TheNewFileOfAGroupTheUserIsNotInGivesThatGroupNoMore) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of a group the user is not in needs root to make";
  const struct {
    mode_t before, after;
  } cases[] = {{0640, 0600}, {0664, 0644}, {0666, 0666}, {02750, 0700}};
  for (const auto& c : cases) {
    testing::TempFolder folder;
    const std::string path = folder.File("a.mp3", Audio(3000), static_cast<int>(c.before));
    const testing::User user = testing::OrdinaryUser(folder.Path());
    if (user.uid == 0 || user.gid == 0) GTEST_SKIP() << "needs an ordinary user";
    // A group the user is not in: root's.
    ASSERT_EQ(lchown(path.c_str(), user.uid, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    ASSERT_EQ(testing::RunAs(user, [&] { return WriteTag(Tag(path)) ? 0 : 1; }), 0) << c.before;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, user.gid) << std::oct << c.before;
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
}

TEST_F(TagFileId3v2, RewritesALinkedFileAtItsTargetAndSplitsAHardLink) {
  const std::string audio = Audio(3000);
  const std::string target = dir_.Folder("store") + "/song.mp3";
  testing::WriteBytes(target, audio);
  const std::string link = dir_ / "link.mp3";
  fs::create_symlink("store/song.mp3", link);
  const std::string hard = dir_ / "hard.mp3";
  fs::create_hard_link(target, hard);

  ASSERT_TRUE(WriteTag(Tag(link)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "store/song.mp3");
  EXPECT_EQ(Split(ReadBytes(target)).audio, audio);
  EXPECT_EQ(Split(ReadBytes(target)).block, NewBlock(Tag(link)));
  EXPECT_EQ(fs::directory_iterator(dir_ / "store")->path().filename(), "song.mp3");
  // The other name keeps the file as it was.
  EXPECT_EQ(ReadBytes(hard), audio);
}

TEST_F(TagFileId3v2, LeavesTheStartAsItIsWhereNoTagIsCarriedOver) {
  std::string noSync = Audio(3000);
  noSync[0] = 'R';
  const std::string v22 = "ID3\x02\0\0\0\0\0\x0A" "TT2\0\0\x04\0abc"s;
  const std::string reaching = "ID3\x04\0\0\0\0\x0C\x00"s + std::string(1536, '\0');
  ID3Tag blank = Tag("");
  blank.Title = blank.Artist = blank.Album = blank.Year = blank.Comment = "";
  blank.Genre = -1;
  const struct {
    const char* what;
    std::string start;
    bool id3v2;
    ID3Tag tag;
  } cases[] = {
      {"neither a tag nor audio", noSync, true, Tag("")},
      {"a version 2.2 tag", v22 + Audio(3000), true, Tag("")},
      {"a tag that reaches into the block's place", reaching.substr(0, 1000), true, Tag("")},
      {"turned off, before audio", Audio(3000), false, Tag("")},
      {"turned off, before a tag", LameTag(600) + Audio(3000), false, Tag("")},
      {"nothing to write and no tag", Audio(3000), true, blank},
  };
  for (const auto& c : cases) {
    ID3Tag tag = c.tag;
    tag.Path = dir_.File("a.mp3", c.start + kOldBlock);
    ASSERT_TRUE(WriteTag(tag, c.id3v2)) << c.what;
    const std::string after = ReadBytes(tag.Path);
    EXPECT_TRUE(after.substr(0, after.size() - 128) == c.start) << c.what;
    EXPECT_EQ(after.substr(after.size() - 128), NewBlock(tag)) << c.what;
  }
}

int failingCall = 0;  // which call of the kind fails, counting from 1
int callCount = 0;
int Fail(int error) {
  errno = error;
  return -1;
}
int FailingRename(int a, const char* b, int c, const char* d) {
  return ++callCount == failingCall ? Fail(EACCES) : ::renameat(a, b, c, d);
}
int FailingFsync(int fd) { return ++callCount == failingCall ? Fail(EIO) : ::fsync(fd); }
ssize_t FailingCopy(int a, loff_t* b, int c, loff_t* d, std::size_t e, unsigned f) {
  return ++callCount == failingCall ? Fail(ENOSPC) : ::copy_file_range(a, b, c, d, e, f);
}

TEST_F(TagFileId3v2, WritesTheBlockAloneWhenTheNewFileCannotTakeTheOldOnesPlace) {
  const struct {
    const char* what;
    void (*fail)(SystemCalls&);
  } cases[] = {
      {"the rename", [](SystemCalls& c) { c.renameat = FailingRename; }},
      {"the flush to disk", [](SystemCalls& c) { c.fsync = FailingFsync; }},
      {"the copy (a full disk)", [](SystemCalls& c) { c.copyFileRange = FailingCopy; }},
  };
  const std::string before = Audio(3000);
  for (const auto& c : cases) {
    for (const std::string& oldBlock : {std::string(), kOldBlock}) {
      const std::string path = dir_.File("a.mp3", before + oldBlock);
      Calls() = saved_;
      c.fail(Calls());
      callCount = 0;
      failingCall = 1;
      EXPECT_FALSE(WriteTag(Tag(path))) << c.what;
      EXPECT_EQ(ReadBytes(path), before + NewBlock(Tag(path))) << c.what;
      EXPECT_EQ(Names(), std::vector<std::string>{"a.mp3"}) << c.what;
    }
  }
}

// Another writer's data, appended between WriteTag's length check and its
// own append.
std::string otherPath;
const std::string kOther = "another writer's bytes";
void AppendOther() {
  const int other = open(otherPath.c_str(), O_WRONLY | O_APPEND);
  if (other < 0) return;
  if (::write(other, kOther.data(), kOther.size()) < 0) ADD_FAILURE() << "no other writer";
  close(other);
}
ssize_t WriteAfterAnother(int fd, const void* bytes, std::size_t count) {
  if (callCount++ == 0) AppendOther();
  return ::write(fd, bytes, count);
}
// Writes 50 bytes, then fails as a full disk or the size limit would; with
// |interleave|, another writer appends between the two.
int failure = 0;
bool interleave = false;
ssize_t WritePartly(int fd, const void* bytes, std::size_t count) {
  if (callCount++ == 0) return ::write(fd, bytes, std::min<std::size_t>(count, 50));
  if (interleave) AppendOther();
  return Fail(failure);
}

using TagFileAppend = SeamTest;

TEST_F(TagFileAppend, KeepsWhatAnotherWriterAppendedMeanwhile) {
  const std::string before = Audio(300);
  otherPath = dir_.File("a.mp3", before);
  Calls().write = WriteAfterAnother;
  callCount = 0;
  ASSERT_TRUE(WriteTag(Tag(otherPath), false));
  EXPECT_EQ(ReadBytes(otherPath), before + kOther + NewBlock(Tag(otherPath)));
}

TEST_F(TagFileAppend, CutsAnAppendThatFailedPartWayBackOff) {
  // Without a tag in front, then with one that has room and is written
  // after the block.
  std::string plain = Audio(300);
  plain[0] = 'R';
  const std::string block = NewBlock(Tag(""));
  const struct {
    const char* what;
    int error;
    bool interleave;
    std::string after;
  } cases[] = {
      {"a full disk", ENOSPC, false, ""},
      {"the file size limit", EFBIG, false, ""},
      // Cutting back would take the other writer's bytes too.
      {"another writer after the part", ENOSPC, true, block.substr(0, 50) + kOther},
  };
  for (const auto& c : cases) {
    for (const std::string& before : {plain, LameTag(600) + Audio(300)}) {
      otherPath = dir_.File("a.mp3", before);
      Calls().write = WritePartly;
      callCount = 0;
      failure = c.error;
      interleave = c.interleave;
      EXPECT_FALSE(WriteTag(Tag(otherPath))) << c.what;
      EXPECT_TRUE(ReadBytes(otherPath) == before + c.after) << c.what;
    }
  }
}

TEST_F(TagFileAppend, FailsWithoutBeingKilledAtTheFileSizeLimit) {
  const std::string before = Audio(300);
  const std::string path = dir_.File("a.mp3", before);
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit limit = {before.size() + 50, before.size() + 50};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(WriteTag(Tag(path), false) ? 3 : 4);
  }
  EXPECT_EQ(testing::Wait(child), 4) << "128 + 25 is SIGXFSZ";
  EXPECT_EQ(ReadBytes(path), before);
}

}  // namespace
}  // namespace zopra::id3
